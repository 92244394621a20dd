/*
 * Prepares industry type rows in two stages. The scenario stage sets new rates in one row and
 * replaces another with a row built from the header bytes. The year stage then numbers the input
 * cargos of the slots that run and sums their weights. It reads the years and cargos that the
 * first stage may have changed, so it has to come second. Slots are handled as copies, and a
 * change counts only once the slot is put back into its row.
 */
#include "vesk-sim/build/cargo.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/header.hpp"

#include <algorithm>
#include <array>

namespace kelvo::sim {

namespace {

namespace row = formats::industry_type_row;

constexpr std::int16_t OWN_FIRST_YEAR = 1800;
constexpr std::int16_t OWN_LAST_YEAR = 9999;
// Rates of slots 0, 2 and 3 of type 18 by production level 0, 1, 2 and up.
constexpr std::array<std::array<float, 3>, 3> LEVEL_RATES{
    {{0.6f, 0.5f, 0.4f}, {0.5f, 0.4f, 0.3f}, {0.5f, 0.4f, 0.2f}}};
constexpr std::array<std::size_t, 3> LEVELLED_SLOTS{0, 2, 3};

void apply_production_level(IndustryTypeRow& r, std::uint8_t level) {
  // Level 2 and above share the last line: level 5 gives 0.5, 0.4 and 0.2 to slots 0, 2 and 3.
  const auto& rates = LEVEL_RATES[std::min<std::size_t>(level, 2)];
  for (std::size_t i = 0; i < LEVELLED_SLOTS.size(); ++i) {
    ProductionSlot s = industry_type_slot(r, LEVELLED_SLOTS[i]);
    s.rate = rates[i];
    industry_type_slot_put(r, LEVELLED_SLOTS[i], s);
  }
}

std::int16_t cargo_first_year(const formats::DataTables& tables, std::uint8_t cargo) {
  // A cargo id past the table answers 1800, which never delays a slot because slots already start
  // there.
  return cargo < tables.cargo_rows.size() ? tables.cargo_rows[cargo].first_year : OWN_FIRST_YEAR;
}

// The map's own type has one input per slot and runs from the years its
// cargos exist, whatever years its record gives.
IndustryTypeRow own_industry_type(Bytes packed, const formats::DataTables& tables) {
  formats::IndustryRow source;
  for (std::size_t k = 0; k < row::SLOT_COUNT; ++k) source.slots[k] = formats::cargo_slot_lookup(packed, k);
  for (std::size_t i = 0; i < source.tail.size(); ++i) source.tail[i] = packed[row::SLOT_COUNT * 32 + i];
  IndustryTypeRow out = industry_type_row_of(source);
  for (std::size_t k = 0; k < row::SLOT_COUNT; ++k) {
    ProductionSlot s = industry_type_slot(out, k);
    s.inputs[1].cargo = row::NO_CARGO;
    s.first_year = OWN_FIRST_YEAR;
    // The latest year wins: an output from 1830 with an input from 1850 starts the slot in 1850.
    if (s.output_cargo != row::NO_CARGO)
      s.first_year = std::max(s.first_year, cargo_first_year(tables, s.output_cargo));
    // With a nonzero fixed rate the input does not hold back the start.
    if (s.fixed_rate == 0 && s.inputs[0].cargo != row::NO_CARGO)
      s.first_year = std::max(s.first_year, cargo_first_year(tables, s.inputs[0].cargo));
    s.last_year = OWN_LAST_YEAR;
    industry_type_slot_put(out, k, s);
  }
  return out;
}

bool runs_in(const ProductionSlot& s, std::uint16_t year) {
  return s.first_year <= year && year <= s.last_year;
}

}  // namespace

void industry_types_apply_scenario(std::vector<IndustryTypeRow>& rows, Bytes header,
                                   const formats::DataTables& tables) {
  const auto own = formats::header_field::OWN_INDUSTRY_TYPE;
  // A table long enough for row 28 also has row 18, so this one test covers both writes below.
  if (header.size() < own.end() || rows.size() <= OWN_INDUSTRY_TYPE) return;
  apply_production_level(rows[LEVELLED_INDUSTRY_TYPE],
                         formats::get(header, formats::header_field::PRODUCTION_LEVEL));
  rows[OWN_INDUSTRY_TYPE] = own_industry_type(core::sub(header, own.offset, own.count), tables);
}

void industry_type_stock_positions(IndustryTypeRow& r, std::uint16_t year) {
  std::array<std::uint8_t, row::STOCK_MAP.count> map;
  map.fill(row::NO_CARGO);
  std::size_t next = 0;
  for (std::size_t k = 0; k < row::SLOT_COUNT; ++k) {
    ProductionSlot s = industry_type_slot(r, k);
    if (!runs_in(s, year)) continue;
    for (SlotInput& in : s.inputs) {
      if (in.cargo == row::NO_CARGO) continue;
      // Inputs of the same cargo share a position: cargos 5, 7, 5 get 0, 1, 0. Empty inputs were
      // skipped above, so this cannot match a free entry.
      const auto at = std::find(map.begin(), map.end(), in.cargo);
      if (at != map.end()) {
        in.position = static_cast<std::uint8_t>(at - map.begin());
      } else if (next < map.size()) {
        map[next] = in.cargo;
        in.position = static_cast<std::uint8_t>(next++);
      }  // a map's own type may name more inputs than there are positions: those keep theirs
    }
    industry_type_slot_put(r, k, s);
  }
  std::array<std::uint8_t, row::STOCK_WEIGHTS.count> weights{};
  for (std::size_t k = 0; k < row::SLOT_COUNT; ++k) {
    const ProductionSlot s = industry_type_slot(r, k);
    if (!runs_in(s, year)) continue;
    for (const SlotInput& in : s.inputs)
      if (in.cargo != row::NO_CARGO && in.position < weights.size())
        weights[in.position] = core::trunc_low<std::uint8_t>(double{in.weight + float(weights[in.position])});
  }
  // Unused positions are written too, as no cargo with weight 0, so nothing from an earlier year
  // stays in the row.
  for (std::size_t p = 0; p < map.size(); ++p) {
    formats::put(core::MutBytes(r), row::STOCK_MAP.at(p), map[p]);
    formats::put(core::MutBytes(r), row::STOCK_WEIGHTS.at(p), weights[p]);
  }
}

}  // namespace kelvo::sim
