#pragma once
// Train records, the 14-byte stops of a train's route and its path ring.

#include "vesk-formats/records/field.hpp"

#include <array>
#include <cstdint>

namespace kelvo::formats::train_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 333;
inline constexpr Field<std::int32_t> FIRST_CAR{0};  // the engine first; 0 = no cars
inline constexpr Field<std::int32_t> LAST_CAR{4};
inline constexpr Field<std::int32_t> VALUE{8};          // price paid for the current engine
inline constexpr Field<std::int32_t> CONSIST_MARK{47};  // cleared after consist and stop changes
inline constexpr Field<std::int32_t> ROUTE_LENGTH{51};
inline constexpr std::size_t NAME_AT = 12;  // the zero-ended name window
inline constexpr std::size_t NAME_LENGTH = 43;
inline constexpr Field<std::uint8_t> STOP_COUNT{59};
inline constexpr Field<std::int8_t> CURRENT_STOP{60};  // -1 (255) = none
inline constexpr Field<std::int32_t> OWN_ID{61};       // lanes and P80 records keep its low 16 bits
inline constexpr Field<std::int32_t> OWNER{65};
inline constexpr Field<std::int32_t> RING_SIZE{89};
inline constexpr Field<std::int32_t> RING_HEAD{93};  // newest step; -1 after a reset
inline constexpr Field<std::int32_t> VALID_COUNT{97};
inline constexpr Field<std::uint32_t> PATH_VALID{101};  // non-zero while the ring holds a path
inline constexpr Field<std::int32_t> SPEED{105};
inline constexpr Field<std::int16_t> SPEED_MPH{107};  // the high half of SPEED, as shown
inline constexpr Field<std::int32_t> LAST_UPDATE{109};
inline constexpr Field<std::int32_t> DWELL_END{113};  // 0 = none
inline constexpr Field<std::uint16_t> TRIP_GOAL{123};
inline constexpr Field<std::int16_t> TILES_SINCE_RESET{125};
inline constexpr Field<std::int16_t> OWN_TRACK_TILES{127};
inline constexpr Field<std::uint8_t> FOREIGN_OWNER_COUNT{129};
inline constexpr FieldArray<std::int16_t> FOREIGN_OWNERS{130, 4};
inline constexpr FieldArray<std::int16_t> FOREIGN_TILES{138, 4};
inline constexpr Field<std::uint8_t> NO_PATH{146};
inline constexpr Field<std::uint8_t> RETRY{147};
inline constexpr Field<std::uint8_t> ATTACHING{148};
inline constexpr Field<std::int16_t> HELD_NEWEST{149};  // -1 = nothing held
inline constexpr Field<std::int16_t> HELD_OLDEST{151};
inline constexpr Field<std::uint8_t> HALTED{153};
inline constexpr Field<std::uint8_t> HALT_REASON{154};
inline constexpr Field<std::uint8_t> CONFLICT{155};
inline constexpr Field<std::uint8_t> PLACED{156};
inline constexpr Field<std::uint8_t> PLACEMENT_ALLOWED{157};
inline constexpr Field<std::uint16_t> LAST_STATION{158};
inline constexpr Field<std::int16_t> INCIDENT_TILES{160};
inline constexpr Field<std::int32_t> USAGE_A{162};
inline constexpr Field<std::uint8_t> RESET_DUE{166};
inline constexpr Field<std::uint8_t> BASE_PRIORITY{167};
inline constexpr Field<std::uint8_t> PRIORITY{168};
inline constexpr Field<std::int16_t> CREATION_YEAR{169};
inline constexpr Field<std::uint32_t> UPGRADE_CLEARED{171};  // zeroed for every started scenario
inline constexpr Field<std::int32_t> TRAIN_WEIGHT{175};
inline constexpr Field<std::int32_t> KIND2_WEIGHT{179};
inline constexpr Field<std::int32_t> COSTS_SINCE_UNLOAD{183};
inline constexpr Field<std::uint8_t> FLAGS{187};
inline constexpr Field<std::uint8_t> ROBBERY_HOLD{188};
inline constexpr Field<std::uint16_t> ENGINE_YEAR{189};
inline constexpr Field<std::int32_t> STEP_RATE{191};    // 16.16 distance per minute
inline constexpr Field<std::int32_t> TIME_CURSOR{195};  // 0 between steps
inline constexpr Field<std::int32_t> DEPARTURE{199};
inline constexpr Field<std::int16_t> LAST_LEAD_COLUMN{203};
inline constexpr Field<std::int16_t> LAST_LEAD_ROW{205};
inline constexpr Field<float> SUPPLY_A{207};
inline constexpr Field<float> SUPPLY_B{211};
inline constexpr Field<float> SUPPLY_C{215};
inline constexpr Field<float> SPEED_FIGURE{219};
inline constexpr Field<std::uint16_t> STOP_YEAR{223};
inline constexpr Field<std::int32_t> USAGE_B{225};
inline constexpr Field<std::int32_t> TRIP_START{229};
inline constexpr Field<float> TRIP_TIME{233};
inline constexpr Field<std::uint8_t> BREAKDOWN_HOLD{237};
inline constexpr Field<std::uint32_t> HOLD_END{238};
inline constexpr Field<std::uint8_t> WRECKED{242};
inline constexpr Field<std::uint8_t> TERRITORY{243};  // 1 in new trains and trains converted from 9020
inline constexpr Field<std::uint8_t> DELETION_MARK{244};
inline constexpr Field<std::uint16_t> TRANSFER_STATION{245};
inline constexpr Field<std::int32_t> TRANSFER_MINUTE{247};
inline constexpr Field<std::uint8_t> SAVED_REASON{251};
inline constexpr Field<std::uint8_t> CONVERTED_ZERO{252};  // 0 in trains converted from 9020
inline constexpr FieldArray<std::int32_t> INCOME_THIS_YEAR{253, 4};
inline constexpr FieldArray<std::int32_t> INCOME_LAST_YEAR{269, 4};
inline constexpr FieldArray<std::int32_t> INCOME_TWO_YEARS{285, 4};
inline constexpr FieldArray<std::int32_t> INCOME_THREE_YEARS{301, 4};
inline constexpr FieldArray<std::int32_t> INCOME_LIFETIME{317, 4};
inline constexpr std::size_t INCOME_ROW_SIZE = 16;
inline constexpr std::size_t MIN_SIZE = record_reach(STORED_SIZE, {INCOME_LIFETIME.end()});

// Bits of FLAGS.
inline constexpr std::uint8_t FLAG_SPECIAL_A = 0x01;  // a car of the special cargo kind 44 runs
inline constexpr std::uint8_t FLAG_SPECIAL_B = 0x02;  // a car of the special cargo kind 45 runs
inline constexpr std::uint8_t FLAG_TRACTION = 0x08;
inline constexpr std::uint8_t FLAG_UPGRADE = 0x10;  // goes with UPGRADE_CLEARED
inline constexpr std::uint8_t FLAG_CARGO_UPDATE = 0x20;

// Halt reasons (HALT_REASON).
inline constexpr std::uint8_t HALT_BLOCKED = 1;
inline constexpr std::uint8_t HALT_UNLOADED = 2;
inline constexpr std::uint8_t HALT_LOADING = 3;
inline constexpr std::uint8_t HALT_LOAD_WAIT = 4;
inline constexpr std::uint8_t HALT_NO_PRIORITY = 5;
inline constexpr std::uint8_t HALT_CONSIST = 6;
inline constexpr std::uint8_t HALT_NO_ROUTE = 7;
inline constexpr std::uint8_t HALT_ARRIVED = 9;

}  // namespace kelvo::formats::train_record

namespace kelvo::formats::route_stop {

inline constexpr std::size_t SIZE = 14;
inline constexpr std::size_t MAX_STOPS = 128;  // the current stop is a signed byte
inline constexpr std::size_t CARGO_SLOTS = 6;
inline constexpr Field<std::uint16_t> STATION{0};
inline constexpr Field<std::uint8_t> SLOT_COUNT{2};
inline constexpr Field<std::uint8_t> FLAGS{3};
inline constexpr FieldArray<std::uint8_t> CARGO{4, CARGO_SLOTS};
inline constexpr Field<std::int16_t> COLUMN{10};  // waypoints only
inline constexpr Field<std::int16_t> ROW{12};
inline constexpr std::uint8_t FLAG_WAYPOINT = 0x08;
inline constexpr std::uint8_t EMPTY_SLOT = 255;

}  // namespace kelvo::formats::route_stop

namespace kelvo::formats::path_ring {

// A ring of STEPS steps stored as five tables over the ring index i.
inline constexpr std::int32_t STEPS = 32;
inline constexpr std::size_t STEP_SIZE = 8;
inline constexpr std::size_t column_at(std::size_t, std::size_t i) {
  return 2 * i;
}
inline constexpr std::size_t row_at(std::size_t n, std::size_t i) {
  return 2 * n + 2 * i;
}
inline constexpr std::size_t entry_at(std::size_t n, std::size_t i) {
  return 4 * n + i;
}
inline constexpr std::size_t exit_at(std::size_t n, std::size_t i) {
  return 5 * n + i;
}
inline constexpr std::size_t flags_at(std::size_t n, std::size_t i) {
  return 6 * n + 2 * i;
}
inline constexpr std::uint8_t FLAG_STOP_HALF_STEP = 0x01;

}  // namespace kelvo::formats::path_ring

namespace kelvo::formats {

// One stop of a train's route, decoded.
struct RouteStop {
  std::uint16_t station = 0;
  std::uint8_t slot_count = 0;
  std::uint8_t flags = 0;
  std::array<std::uint8_t, route_stop::CARGO_SLOTS> cargo{};
  std::int16_t column = 0;
  std::int16_t row = 0;

  static RouteStop decode(Bytes b) {
    RouteStop s;
    s.station = get(b, route_stop::STATION);
    s.slot_count = get(b, route_stop::SLOT_COUNT);
    s.flags = get(b, route_stop::FLAGS);
    for (std::size_t i = 0; i < s.cargo.size(); ++i) s.cargo[i] = get(b, route_stop::CARGO.at(i));
    s.column = get(b, route_stop::COLUMN);
    s.row = get(b, route_stop::ROW);
    return s;
  }
  void encode(MutBytes b) const {
    put(b, route_stop::STATION, station);
    put(b, route_stop::SLOT_COUNT, slot_count);
    put(b, route_stop::FLAGS, flags);
    for (std::size_t i = 0; i < cargo.size(); ++i) put(b, route_stop::CARGO.at(i), cargo[i]);
    put(b, route_stop::COLUMN, column);
    put(b, route_stop::ROW, row);
  }
  bool operator==(const RouteStop&) const = default;
};

}  // namespace kelvo::formats
