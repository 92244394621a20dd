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
// f64: the yearly price factor a new game starts its index with, and the
// input threshold V of a station's supply.
inline constexpr std::uint32_t PRICE_FACTOR_AND_INPUT_THRESHOLD_VA = 0x5350B8;
// f64: the supply threshold of the target speed, and the demand share of
// industry type 18.
inline constexpr std::uint32_t SUPPLY_THRESHOLD_AND_SHARE_18_VA = 0x5350C8;
// f64: the stored trip time at which a new trip time is split over the
// stops, and the demand share of industry type 39.
inline constexpr std::uint32_t TRIP_PER_STOP_AND_SHARE_39_VA = 0x535198;
// f32: the grade of a train with no car on the track, and the delivery
// threshold T of a station's level.
inline constexpr std::uint32_t DEFAULT_GRADE_AND_DELIVERY_THRESHOLD_VA = 0x53500C;

}  // namespace kelvo::sim
