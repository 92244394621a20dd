#include "vesk-sim/build/building_dates.hpp"

namespace kelvo::sim {

std::array<std::int32_t, 4> building_type_dates(std::uint32_t&, Bytes, std::uint16_t, GameClock, bool,
                                                OpCounters& counters) {
  record_missing_step(counters, "building_type_dates", "construction");
  return {};
}

}  // namespace kelvo::sim
