/*
 * Finds a record by id in the map's pools, cuts out the fixed window that holds its name and
 * decodes it as Latin-1. The three public name functions differ only in the pool and the window
 * they pass to record_name.
 */
#include "vesk-game/info.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"

#include <algorithm>

namespace kelvo::game {
namespace {

using formats::PoolKind;

// The window from `at`, `length` bytes long or up to the record's end.
core::Bytes name_window(core::Bytes record, std::size_t at, std::size_t length) {
  // This test keeps the subtraction below from wrapping. A 10-byte record read at 6 for 8 bytes
  // yields its last 4.
  if (record.size() <= at) return {};
  return record.subspan(at, std::min(length, record.size() - at));
}

// Gives "-" for a world without a state too, so callers can print the result without checking
// anything first.
std::string record_name(const sim::World& world, PoolKind kind, std::uint64_t id, std::size_t at,
                        std::size_t length) {
  if (!world.state) return "-";
  const formats::PoolRecord* record = world.state->map.pool(kind).get(id);
  if (record == nullptr) return "-";
  std::string name = cstr_text(name_window(record->bytes, at, length));
  return name.empty() ? "-" : name;
}

}  // namespace

std::string cstr_text(core::Bytes window) {
  return core::latin1_field(window);
}

std::string place_label(const sim::World& world, std::uint64_t place) {
  return record_name(world, PoolKind::Place, place, formats::place_record::TEXT.offset,
                     formats::place_record::NAME_WINDOW);
}

std::string company_name(const sim::World& world, std::uint64_t company) {
  return record_name(world, PoolKind::Company, company, formats::company_record::NAME.offset,
                     formats::company_record::NAME.count);
}

std::string station_name(const sim::World& world, std::uint64_t station) {
  return record_name(world, PoolKind::Station, station, formats::station_record::NAME_AT,
                     formats::station_record::NAME_LENGTH);
}

}  // namespace kelvo::game
