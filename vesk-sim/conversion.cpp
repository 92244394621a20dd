/*
 * Three steps that change neither map nor state and only record a gap in the counters; the
 * overloads in convert.cpp that take just a Map do change it.
 */
#include "vesk-sim/conversion.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view CONVERSION = "version conversion and post-load rebuild";

}  // namespace

void upgrade_map(OpCounters& counters, formats::Map&) {
  record_missing_step(counters, "upgrade_map", CONVERSION);
}
void save_fixups(OpCounters& counters, formats::Map&) {
  record_missing_step(counters, "save_fixups", CONVERSION);
}
void rebuild_after_load(SimState& state, World&, std::uint32_t) {
  record_missing_step(state.counters, "rebuild_after_load", CONVERSION);
}

}  // namespace kelvo::sim
