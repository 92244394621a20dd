#pragma once
// Fields of the car-type table's 57-byte rows in the data image.

#include "vesk-formats/exe.hpp"

#include <cstdint>

namespace kelvo::sim::car_type {

inline constexpr std::uint32_t LENGTH = 6;         // u16, whole units
inline constexpr std::uint32_t FIRST_YEAR = 28;    // u16, first year the type runs
inline constexpr std::uint32_t LAST_YEAR = 30;     // u16
inline constexpr std::uint32_t POINT_OFFSET = 38;  // i8, units added before the in-tile point
inline constexpr std::uint32_t PUFF_FLAG = 43;     // u8: emits puffs, counts odometer B
inline constexpr std::uint32_t KIND = 46;          // u8: kind 2 is weighed on its own
inline constexpr std::uint32_t ENGINE = 47;        // i8: the engine type of an engine car
inline constexpr std::uint32_t CARGO = 48;         // u8: the cargo the car carries
inline constexpr std::uint32_t ODOMETER_A = 49;    // i32 interval, 16.16
inline constexpr std::uint32_t ODOMETER_B = 53;    // i32 interval, 16.16

inline std::uint32_t field_va(std::uint8_t type, std::uint32_t offset) {
  return formats::MODEL_TABLE_VA + formats::MODEL_ROW_SIZE * type + offset;
}

}  // namespace kelvo::sim::car_type
