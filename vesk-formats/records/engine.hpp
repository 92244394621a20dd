#pragma once
// Rows of the engine table in the data image: 58 bytes per engine type, at
// ENGINE_TABLE_VA + ENGINE_ROW_SIZE × type (exe.hpp).

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::engine_row {

inline constexpr Field<std::uint8_t> PRESENT{0};  // not 0: the engine exists
inline constexpr Field<std::uint16_t> FIRST_YEAR{1};
inline constexpr Field<std::uint16_t> LAST_YEAR{3};
// Non-zero where the editor's engine set 0, 1 or 2 offers the engine.
inline constexpr FieldArray<std::uint8_t> IN_SET{5, 3};
inline constexpr Field<std::uint32_t> RELIABILITY{8};  // index into the reliability table
inline constexpr Field<std::int32_t> PRICE{12};        // the base price
inline constexpr Field<std::int32_t> UPKEEP{16};
// The top speed; the computer players' yearly pick ranks engines by it too.
inline constexpr Field<std::int32_t> TOP_SPEED{20};
inline constexpr Field<std::int32_t> POWER{24};
inline constexpr Field<std::int32_t> ACCELERATION_DAYS{28};
inline constexpr Field<std::int32_t> ALLOWANCE{32};  // the first weight allowance
inline constexpr Field<std::int32_t> FUEL_USE{36};
// 2 runs only on electrified track; also selects the fuel and the price modifiers.
inline constexpr Field<std::uint8_t> CLASS{40};
inline constexpr Field<std::uint8_t> SECOND_CAR{43};  // not 0: a second car comes with the engine
inline constexpr Field<std::uint8_t> CAR_TYPE{44};    // of the engine car
inline constexpr Field<std::uint8_t> SECOND_CAR_TYPE{45};
// The weights of the engine's cars, which the image patch writes here.
inline constexpr Field<std::int32_t> SECOND_ALLOWANCE{46};
inline constexpr Field<std::uint8_t> EXHAUST{50};  // 1 smoke, 2 exhaust
inline constexpr Field<std::int32_t> EMISSION_INTERVAL{54};

// The bytes the decoded form needs.
inline constexpr std::size_t DECODED_SIZE = CLASS.end();

}  // namespace kelvo::formats::engine_row

namespace kelvo::formats {

// One engine row, decoded: what the data tables, the train physics and the
// purchase offers read.
struct EngineRecord {
  bool present = false;
  std::uint16_t first_year = 0;
  std::uint16_t last_year = 0;
  std::uint32_t reliability = 0;
  std::int32_t price = 0;
  std::int32_t upkeep = 0;
  std::int32_t top_speed = 0;
  std::int32_t power = 0;
  std::int32_t acceleration_days = 0;
  std::int32_t allowance = 0;
  std::int32_t fuel_use = 0;
  std::uint8_t engine_class = 0;
  // Not decoded (0): the data tables sum it from the model rows, the train
  // step reads it from the patched image.
  std::int32_t second_allowance = 0;

  // Needs DECODED_SIZE bytes; fewer is a broken invariant.
  static EngineRecord decode(Bytes row) {
    namespace e = engine_row;
    return {.present = get(row, e::PRESENT) != 0,
            .first_year = get(row, e::FIRST_YEAR),
            .last_year = get(row, e::LAST_YEAR),
            .reliability = get(row, e::RELIABILITY),
            .price = get(row, e::PRICE),
            .upkeep = get(row, e::UPKEEP),
            .top_speed = get(row, e::TOP_SPEED),
            .power = get(row, e::POWER),
            .acceleration_days = get(row, e::ACCELERATION_DAYS),
            .allowance = get(row, e::ALLOWANCE),
            .fuel_use = get(row, e::FUEL_USE),
            .engine_class = get(row, e::CLASS),
            .second_allowance = 0};
  }
  bool operator==(const EngineRecord&) const = default;
};

}  // namespace kelvo::formats
