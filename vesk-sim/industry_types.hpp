#pragma once
// The runtime industry type table: one 160-byte row per industry type, made
// from the data tables' rows and adjusted to the year, read through a typed
// view of its production slots.

#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/records/industry_type.hpp"

#include <array>
#include <cstdint>

namespace kelvo::sim {

using IndustryTypeRow = std::array<std::uint8_t, formats::industry_type_row::SIZE>;

struct SlotInput {
  float amount = 0;
  float weight = 0;
  std::uint8_t cargo = formats::industry_type_row::NO_CARGO;
  std::uint8_t extra = 0;
  std::uint8_t position = 0;
  bool operator==(const SlotInput&) const = default;
};

struct ProductionSlot {
  std::array<SlotInput, formats::industry_type_row::INPUT_COUNT> inputs{};
  float rate = 0;
  std::int16_t first_year = 0;
  std::int16_t last_year = 0;
  std::uint8_t fixed_rate = 0;
  std::uint8_t output_cargo = formats::industry_type_row::NO_CARGO;
  bool operator==(const ProductionSlot&) const = default;
};

// Slot k (0..3) of a row; k beyond the slots is a broken invariant.
ProductionSlot industry_type_slot(const IndustryTypeRow& row, std::size_t k);
void industry_type_slot_put(IndustryTypeRow& row, std::size_t k, const ProductionSlot& slot);

// The runtime row of a data tables' row: its slots, stock map and weights.
IndustryTypeRow industry_type_row_of(const formats::IndustryRow& row);

}  // namespace kelvo::sim
