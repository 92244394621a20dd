#pragma once
// The simulation state of one game: the map record with its pools in the
// game's layouts and everything the operations keep beside it. The World
// owns it in a box; operations borrow it.

#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/map.hpp"
#include "vesk-sim/commands.hpp"
#include "vesk-sim/counters.hpp"
#include "vesk-sim/industry_types.hpp"
#include "vesk-sim/scenario/event.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvo::sim {

using core::Bytes;
using core::ByteVec;
using core::MutBytes;
using formats::PoolKind;

// Game minutes: 1440 a day, 28-day months, 12-month years, from minute 0 of
// day 1 of month 1 of year 0.
using GameClock = std::int32_t;
inline constexpr std::int32_t MINUTES_PER_DAY = 1440;
inline constexpr std::int32_t MINUTES_PER_MONTH = 40320;
inline constexpr std::int32_t MINUTES_PER_YEAR = 483840;

struct GameDate {
  std::int32_t minutes = 0;
  std::uint16_t year = 0;
  std::uint8_t month = 1;  // 1 to 12
  std::uint8_t day = 1;    // 1 to 28
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;

  // A clock below 0 (only a damaged file holds one) gives the date of minute 0
  // with the minutes kept as they are.
  static GameDate of(GameClock t);
  bool operator==(const GameDate&) const = default;
};

// Stores the date of t into the map's clock fields and, when the global state
// block holds the date bytes, into that block.
void write_date(formats::Map& map, GameClock t);

inline constexpr std::size_t SIM_EVENT_SIZE = 128;

// One message of the simulation to the application: a tagged raw record and
// the texts it carries. Its fields are named in event_fields.hpp.
struct SimEvent {
  std::array<std::uint8_t, SIM_EVENT_SIZE> bytes{};
  std::vector<std::string> texts;
  std::optional<VoteTally> tally;  // the count of a merger or election result
  std::uint8_t kind() const { return bytes[0]; }
  bool operator==(const SimEvent&) const = default;
};

// Values that operations carry from one run to the next.
struct CarryValues {
  float carried_f32 = 0;
  std::int32_t car_serial = 0;               // stamped on every new car, then counted up
  std::int32_t consist_refresh_pending = 0;  // asks for a refresh pass over all trains
  std::uint8_t flag = 0;
  bool operator==(const CarryValues&) const = default;
};

struct TileRect {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  bool operator==(const TileRect&) const = default;
};

// Grows `pending` to cover `r`; the first rectangle sets all four bounds.
void tile_rect_take_in(std::optional<TileRect>& pending, const TileRect& r);

struct SimState;

// Notes tiles whose picture may have changed (see SimState::drawn_changes).
void mark_drawn(SimState& state, const TileRect& r);
void mark_drawn(SimState& state, std::int32_t x, std::int32_t y);
// The whole map: after an operation that rewrites all of it.
void mark_drawn_all(SimState& state);

// The track-blocked byte of every tile of a rectangle (x, y, width,
// height), row by row: what town placement and farm fields test against.
struct TownScan {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  ByteVec bytes;
  // The byte of a map tile; 0 outside the rectangle or past the bytes.
  std::uint8_t at(std::int64_t col, std::int64_t row) const;
  bool operator==(const TownScan&) const = default;
};

// The scenario's rules once prepared for running.
struct RuleState {
  std::vector<ScenarioEvent> working;  // in the order of the stored rules
  std::vector<formats::ConditionRow> effect_rows;
  ByteVec outcome_text;
  std::uint8_t won = 0;
  std::uint8_t outcome = 0;
  bool operator==(const RuleState&) const = default;
};

struct SimState {
  SimState(formats::Map m, formats::DataTables t) : map(std::move(m)), tables(std::move(t)) {}

  formats::Map map;
  std::vector<SimEvent> events;
  std::map<std::uint32_t, ByteVec> removed_cars;
  CarryValues carry;
  std::optional<RuleState> rules;
  formats::DataTables tables;
  std::vector<IndustryTypeRow> industry_types;  // built for the year by industry_rebuild_inputs
  OpCounters counters;
  std::uint64_t industry_capacity_at_start = 0;
  std::optional<TileRect> pending_marks;
  // The tiles whose picture may have changed since the map view last took
  // them: terrain kind, trees and road, track, heights and the buildings
  // standing on them. Corners count by the tile they are the top left of.
  std::optional<TileRect> drawn_changes;
  // The field-flags cache: one byte per tile, 1 where a field lies.
  std::optional<ByteVec> town_area;
  // The scan slot: filled for the length of a town year step.
  std::optional<TownScan> scratch;
  // While present, the messages of the rules that fire are written here
  // instead of being queued or asked.
  std::optional<ByteVec> transcript;
};

}  // namespace kelvo::sim
