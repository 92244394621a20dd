#pragma once
// Single values of the data image that several train rules read. The game
// keeps one copy of a constant that many of its formulas share, so one
// address serves rules that have nothing else in common; each has one name.

#include <cstdint>

namespace kelvo::sim {

// f64 one half: the trip-time floor and the addend of the average speed, the
// supply B a tile uses, the target speed of a class-0 engine short of supply
// C, and the loading and dwell factor of station improvement flag 0x8.
inline constexpr std::uint32_t HALF_F64_VA = 0x535128;
// f64: the loading and dwell factor of station improvement flag 0x10.
inline constexpr std::uint32_t SERVICE_0X10_FACTOR_VA = 0x535228;
// f64: the lower bound of the loading and acceleration modifiers; the
// arrival bonus of station flag 0x20 takes it as its share too.
inline constexpr std::uint32_t MODIFIER_FLOOR_VA = 0x535178;
// f32: the modifier used below that bound.
inline constexpr std::uint32_t MODIFIER_FALLBACK_VA = 0x5377DC;

}  // namespace kelvo::sim
