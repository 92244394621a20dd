#pragma once
// The memory the simulation's operations run against: the record pools by
// kind and id, the train extras, the tile grid with its structure chains, and
// the data image, with references to the world's generators and counters.
// Every raw record access goes through here; readers answer 0 for an absent
// record, writers stop the program on one.

#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/field.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/state.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/trains/tile_path.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace kelvo::sim {

class World;

class TrainStepView {
 public:
  // Moves the events and the removed-car archive out of the state and takes
  // its carry values, leaving them empty and 0 there.
  TrainStepView(SimState& state, std::uint32_t& random, std::uint32_t& game_random, GameClock clock);
  ~TrainStepView() { write_back(); }
  TrainStepView(const TrainStepView&) = delete;
  TrainStepView& operator=(const TrainStepView&) = delete;

  // Puts the events, archive and carry values back into the state; whatever
  // the state gathered meanwhile is dropped.
  void write_back();

  // Records by kind and id.
  template <core::LeValue T>
  T record_get(PoolKind kind, std::int32_t id, std::size_t offset) const {
    const std::optional<Bytes> r = record_find(kind, id);
    return r ? core::get_le<T>(*r, offset) : T{0};
  }
  // A named field of the record; 0 for an absent record.
  template <core::LeValue T>
  T record_get(PoolKind kind, std::int32_t id, formats::Field<T> field) const {
    return record_get<T>(kind, id, field.offset);
  }
  template <core::LeValue T>
  void record_put(PoolKind kind, std::int32_t id, formats::Field<T> field, std::type_identity_t<T> value) {
    record_put<T>(kind, id, field.offset, value);
  }
  std::uint8_t record_u8(PoolKind kind, std::int32_t id, std::size_t offset) const {
    return record_get<std::uint8_t>(kind, id, offset);
  }
  std::uint16_t record_u16(PoolKind kind, std::int32_t id, std::size_t offset) const {
    return record_get<std::uint16_t>(kind, id, offset);
  }
  std::uint32_t record_u32(PoolKind kind, std::int32_t id, std::size_t offset) const {
    return record_get<std::uint32_t>(kind, id, offset);
  }
  std::int32_t record_i32(PoolKind kind, std::int32_t id, std::size_t offset) const {
    return static_cast<std::int32_t>(record_u32(kind, id, offset));
  }
  std::int16_t record_i16(PoolKind kind, std::int32_t id, std::size_t offset) const {
    return static_cast<std::int16_t>(record_u16(kind, id, offset));
  }
  void record_write(PoolKind kind, std::int32_t id, std::size_t offset, Bytes bytes);
  template <core::LeValue T>
  void record_put(PoolKind kind, std::int32_t id, std::size_t offset, T value) {
    core::put_le<T>(record_mut(kind, id), offset, value);
  }
  ByteVec record_bytes(PoolKind kind, std::int32_t id) const;
  // The record's bytes to write in place; a missing record stops the program.
  MutBytes record_mut(PoolKind kind, std::int32_t id) {
    const std::optional<MutBytes> r = record_find_mut(kind, id);
    if (!r) missing_record(kind, id);
    return *r;
  }
  bool record_exists(PoolKind kind, std::int32_t id) const { return find(kind, id) != nullptr; }
  // The record's bytes to read several fields of; none for an absent record.
  std::optional<Bytes> record_find(PoolKind kind, std::int32_t id) const {
    if (id <= 0) return std::nullopt;
    return pools_[static_cast<std::size_t>(kind)]->records.find_bytes(static_cast<std::uint64_t>(id));
  }
  // The same where an absent record reads as zeros, as record_get reads it.
  Bytes record_or_zeros(PoolKind kind, std::int32_t id) const {
    static constexpr std::array<std::uint8_t, std::size_t{1} << 16> ZEROS{};
    return record_find(kind, id).value_or(Bytes(ZEROS));
  }
  std::optional<MutBytes> record_find_mut(PoolKind kind, std::int32_t id) {
    if (id <= 0) return std::nullopt;
    return pools_[static_cast<std::size_t>(kind)]->records.find_bytes(static_cast<std::uint64_t>(id));
  }
  void view_remove_record(PoolKind kind, std::int32_t id);

  // Train extras: the path ring by table (N = max(0, ring size) steps per
  // table) and the route's 14-byte stops. A train without extras stops the
  // program; an index beyond the bytes is a bounds failure.
  // One train's path ring, found once for several reads (valid until the
  // ring or the train list changes).
  struct Ring {
    Bytes bytes;
    std::size_t n;
    std::uint16_t column(std::uint32_t i) const {
      return core::get_u16(bytes, formats::path_ring::column_at(n, i));
    }
    std::uint16_t row(std::uint32_t i) const {
      return core::get_u16(bytes, formats::path_ring::row_at(n, i));
    }
    std::uint8_t entry_side(std::uint32_t i) const {
      return core::get_u8(bytes, formats::path_ring::entry_at(n, i));
    }
    std::uint8_t exit_side(std::uint32_t i) const {
      return core::get_u8(bytes, formats::path_ring::exit_at(n, i));
    }
    std::uint8_t flags(std::uint32_t i) const {
      return core::get_u8(bytes, formats::path_ring::flags_at(n, i));
    }
    // The track kind of the step, kept in its flags.
    std::uint8_t track_kind(std::uint32_t i) const { return (flags(i) >> 1) & 3; }
    // The step's whole-unit path length as 16.16.
    std::int64_t path_length(const formats::DataImage& image, std::uint32_t i) const {
      return std::int64_t{tile_path_length(image, entry_side(i), exit_side(i), track_kind(i))} * 65536;
    }
  };
  Ring ring(std::int32_t train) const {
    const Bytes bytes = extras(train).ring;
    return {bytes, ring_size(train)};
  }
  // The same with the train's record in hand.
  Ring ring(std::int32_t train, Bytes train_record) const {
    const Bytes bytes = extras(train).ring;
    return {bytes, ring_size_of(train_record)};
  }
  // Inline: the moves of every car read the ring all the time.
  std::uint16_t ring_step_column(std::int32_t train, std::uint32_t i) const { return ring(train).column(i); }
  std::uint16_t ring_step_row(std::int32_t train, std::uint32_t i) const { return ring(train).row(i); }
  std::uint8_t ring_step_entry_side(std::int32_t train, std::uint32_t i) const {
    return ring(train).entry_side(i);
  }
  std::uint8_t ring_step_exit_side(std::int32_t train, std::uint32_t i) const {
    return ring(train).exit_side(i);
  }
  std::uint8_t ring_step_flags(std::int32_t train, std::uint32_t i) const { return ring(train).flags(i); }
  void ring_step_flags_set(std::int32_t train, std::uint32_t i, std::uint8_t value);
  // The same with the train's ring in hand, found by ring(train) with the
  // train's ring size unchanged since: the size is not looked up again.
  void ring_step_flags_set(std::int32_t train, const Ring& ring, std::uint32_t i, std::uint8_t value) {
    core::put_le<std::uint8_t>(extras(train).ring, formats::path_ring::flags_at(ring.n, i), value);
  }
  void ring_step_set(std::int32_t train, std::uint32_t i, std::uint16_t column, std::uint16_t row,
                     std::uint8_t entry, std::uint8_t exit);
  // Inline: every stop of every train asks for its flags and station.
  std::uint8_t stop_field_u8(std::int32_t train, std::uint32_t stop, std::size_t offset) const {
    return core::get_u8(extras(train).stops, stop * formats::route_stop::SIZE + offset);
  }
  std::uint16_t stop_field_u16(std::int32_t train, std::uint32_t stop, std::size_t offset) const {
    return core::get_u16(extras(train).stops, stop * formats::route_stop::SIZE + offset);
  }
  // The train's first n stops, n = its stop count.
  std::vector<formats::RouteStop> route_stops_load(std::int32_t train) const;
  void extras_entry_remove(std::int32_t train);

  // Tiles.
  // The tile's bytes, to read several of its fields with one look-up; a
  // tile off the grid is a bounds failure, as with the readers below.
  Bytes tile(std::int32_t column, std::int32_t row) const { return tile_at(column, row); }
  // Inline, as the ring steps.
  std::uint8_t tile_byte(std::int32_t column, std::int32_t row, std::uint32_t k) const {
    if (k > 9) unmodelled_tile_byte(k);
    return tile_at(column, row)[k];
  }
  std::uint16_t tile_track_id(std::int32_t column, std::int32_t row) const {
    return formats::get(tile_at(column, row), formats::tile_field::TRACK);
  }
  std::uint16_t tile_link(std::int32_t column, std::int32_t row, std::uint8_t kind) const;
  std::int32_t tile_owner(std::int32_t column, std::int32_t row) const;
  std::uint32_t tile_mark_add(std::int32_t column, std::int32_t row, std::uint8_t kind, std::int32_t value);
  void tile_mark_remove(std::int32_t column, std::int32_t row, std::uint8_t kind, std::int32_t value);
  // The mark leaves the first tile for the second (a remove, then an add).
  void tile_mark_move(std::int32_t from_column, std::int32_t from_row, std::int32_t column, std::int32_t row,
                      std::uint8_t kind, std::int32_t value);
  std::int16_t tile_corner_height(std::int32_t column, std::int32_t row, std::uint32_t corner) const;
  bool territory_access_allowed(std::int32_t company, std::int32_t column, std::int32_t row) const;
  // Whether the company's access byte for the tile's territory shares a bit
  // with the mask, or else the tile is water.
  bool view_tile_query(std::int32_t company, std::uint8_t mask, std::int32_t column, std::int32_t row) const;
  bool view_tile_test(std::int32_t column, std::int32_t row) const;

  // Territory ids come from files; a company record holds blocks for 0..31
  // only. The offset of the company's block for the territory, none for any
  // other id: such a territory grants no rights and its block is never written.
  static std::optional<std::size_t> company_territory_block(std::int64_t territory);
  // The company's access-rights byte for the territory; 0 without a block or record.
  std::uint8_t company_territory_rights(std::int32_t company, std::int64_t territory) const;

  // Economy and data.
  // Both book nothing for company 0 (editor stations, bulldozing without an
  // owner) and stop on any other missing company.
  void company_book_amount(std::int32_t company, std::uint64_t account, double amount);
  // Books on an account: this year's and the lifetime entry, cash and its
  // counter-entry.
  void company_book_ledger(std::int32_t company, std::uint64_t account, double amount);
  void company_pay_industry(std::int32_t company, std::int32_t industry);
  std::int64_t industry_price(std::int32_t industry, std::int32_t company) const;
  float view_cost_factor(std::uint32_t k, std::int32_t company, std::int32_t person,
                         std::int32_t territory) const;
  double company_cash(std::int32_t company) const;
  std::uint32_t car_half_length(std::uint8_t model) const;
  std::string read_c_string(std::int32_t place, std::size_t first, std::size_t end) const;
  std::uint16_t view_supply_value(std::int32_t industry, std::uint32_t n) const;
  std::uint32_t company_station_nth(bool filter, std::int32_t company, std::uint32_t index) const;
  // Inline, as the ring steps. An absent car reads as all zero.
  std::uint32_t car_step_length(std::int32_t car) const {
    return car_step_length(record_or_zeros(PoolKind::Car, car));
  }
  bool car_stop_half_step_pending(std::int32_t car, std::int32_t train) const {
    return car >= 1 && car_stop_half_step_pending(record_or_zeros(PoolKind::Car, car), train);
  }
  // The same of a car's record in hand.
  std::uint32_t car_step_length(Bytes car) const {
    namespace car_field = formats::car_record;
    const std::int32_t length =
        tile_path_length(state_.tables.image, formats::get(car, car_field::ENTRY_SIDE),
                         formats::get(car, car_field::EXIT_SIDE), formats::get(car, car_field::TRACK_KIND));
    return static_cast<std::uint32_t>(length) * 65536u;
  }
  bool car_stop_half_step_pending(Bytes car, std::int32_t train) const {
    return car_stop_half_step_pending(car, ring(train));
  }
  // With the car's train's ring in hand.
  static bool car_stop_half_step_pending(Bytes car, const Ring& ring) {
    namespace car_field = formats::car_record;
    const auto index = static_cast<std::uint16_t>(formats::get(car, car_field::RING_INDEX));
    if ((ring.flags(index) & 1) == 0) return false;
    return formats::get(car, car_field::COLUMN) != formats::get(car, car_field::HALF_STEP_COLUMN) ||
           formats::get(car, car_field::ROW) != formats::get(car, car_field::HALF_STEP_ROW);
  }
  // The thief gangs (0 to 3) that are active and not after this year.
  std::vector<std::uint64_t> thief_gangs_active() const;
  // The greatest row of all laid track.
  std::int32_t track_bbox_max_row() const;
  // One draw of the game's own generator.
  std::uint32_t game_draw();

  SimState& state() { return state_; }
  const SimState& state() const { return state_; }
  core::Bytes image() const { return state_.tables.image.bytes(); }
  OpCounters& counters() { return state_.counters; }

  // Moved in for the run.
  std::vector<SimEvent> events;
  std::map<std::uint32_t, ByteVec> removed_cars;
  CarryValues carry;

  std::uint32_t& random;
  std::uint32_t& game_random;
  GameClock clock;
  std::int16_t year;
  std::uint8_t option_a;
  std::uint8_t option_b;
  // Objects gone within the step that makes them (smoke) churn the Anim
  // pool and the marks' Struct pool; the runs last the pass.
  formats::PoolChurn anim_churn;
  formats::PoolChurn mark_churn;
  MarkChurnMemo mark_churn_check;
  // The data image's smoke constants, read for the first object a pass
  // makes and kept while the view lives: the image does not change meanwhile.
  struct SmokeConstants {
    double drift_scale = 0;
    double spread_scale = 0;
    double special_factor = 0;
    double still_rise = 0;
    float age_scale = 0;
    float age_threshold = 0;
    // Whether every object of a rule set (by plain, drift and sub kind) is
    // over at its first step while young: 0 not yet worked out, 1 no, 2 yes.
    // It follows from these constants and the lifetimes, which the pass
    // does not change either.
    std::array<std::uint8_t, 1024> over_when_young{};
  };
  std::optional<SmokeConstants> smoke_constants;

  // The price factors a train's speed rules read (see train_speed_inputs),
  // by owner, territory and engine class. A linear pass keeps them: its
  // object and train steps write no chairman and no price percentage of the
  // game, a company, a person or a territory, and add or remove no company,
  // person or territory, so a train's factors stay what they were at the
  // pass's start. Without the table (every other use of a view), each step
  // works them out afresh; a view is made often, so the table is made only
  // for a pass.
  struct SpeedFactorSlot {
    std::int32_t company = 0;
    std::int32_t territory = 0;
    std::int32_t engine_class = -1;  // -1 while empty
    std::array<float, 6> factors{};
  };
  // A slot is picked by the top byte of a hash of the key.
  static constexpr std::size_t SPEED_FACTOR_SLOTS = 256;
  std::vector<SpeedFactorSlot> speed_factors;
  void keep_speed_factors() { speed_factors.assign(SPEED_FACTOR_SLOTS, {}); }

  // The engine table's row of `engine`, decoded once while the view lives:
  // the data image does not change meanwhile, and a step asks for its
  // train's row several times.
  EngineRow engine_row(std::int32_t engine) const {
    EngineRowSlot& s = engine_rows_[static_cast<std::uint32_t>(engine) % engine_rows_.size()];
    if (!s.filled || s.engine != engine) s = {engine, true, engine_row_load(state_.tables.image, engine)};
    return s.row;
  }

 private:
  struct EngineRowSlot {
    std::int32_t engine = 0;
    bool filled = false;
    EngineRow row;
  };
  const formats::PoolRecord* find(PoolKind kind, std::int32_t id) const {
    if (id <= 0) return nullptr;
    return formats::pool_record_search(*pools_[static_cast<std::size_t>(kind)],
                                       static_cast<std::uint64_t>(id));
  }
  formats::PoolRecord& find_for_write(PoolKind kind, std::int32_t id) {
    auto* r = const_cast<formats::PoolRecord*>(find(kind, id));
    if (!r) missing_record(kind, id);
    return *r;
  }
  [[noreturn]] static void missing_record(PoolKind kind, std::int32_t id);
  [[noreturn]] static void unmodelled_tile_byte(std::uint32_t k);
  const formats::TrainExtras& extras(std::int32_t train) const { return train_extras_of(state_.map, train); }
  formats::TrainExtras& extras(std::int32_t train) {
    return const_cast<formats::TrainExtras&>(train_extras_of(state_.map, train));
  }
  std::uint32_t ring_size(std::int32_t train) const {
    const auto* r = find(PoolKind::Train, train);
    return r ? ring_size_of(r->bytes) : 0;
  }
  static std::uint32_t ring_size_of(Bytes train_record) {
    const std::int32_t n = formats::get(train_record, formats::train_record::RING_SIZE);
    return n > 0 ? static_cast<std::uint32_t>(n) : 0;
  }
  std::size_t tile_index(std::int32_t column, std::int32_t row) const {
    const auto& m = state_.map;
    // Negative or too large coordinates give an index beyond the grid, which
    // the tile access turns into a bounds failure.
    if (column < 0 || row < 0) return m.tile_count();
    return static_cast<std::size_t>(row) * m.width + static_cast<std::size_t>(column);
  }
  Bytes tile_at(std::int32_t column, std::int32_t row) const {
    return state_.map.tile(tile_index(column, row));
  }

  // The company's access flags for the tile's territory; 0 without a record.
  std::uint8_t territory_access(std::int32_t company, Bytes tile) const;

  SimState& state_;
  std::array<formats::RecordPool*, formats::POOL_KIND_COUNT> pools_{};
  bool written_back_ = false;
  mutable std::array<EngineRowSlot, 16> engine_rows_{};
};

// The price factor of cost kind k: the game's percentage, then the company's,
// the person's (the company's chairman when person is 0) and the territory's
// where their records exist. Also what the interface shows, so it reads the
// state without a view; bytes past a short record's end count as 0.
float state_cost_factor(const SimState& state, std::uint32_t k, std::int32_t company, std::int32_t person,
                        std::int32_t territory);

// The records state_cost_factor reads for one company, person and
// territory, found once for the several cost kinds a step asks about.
class CostFactors {
 public:
  CostFactors(const SimState& state, std::int32_t company, std::int32_t person, std::int32_t territory);
  // state_cost_factor of cost kind k for these records.
  float of(std::uint32_t k) const;

 private:
  const SimState& state_;
  const formats::PoolRecord* company_ = nullptr;
  const formats::PoolRecord* person_ = nullptr;
  const formats::PoolRecord* territory_ = nullptr;
};

// The date fields of a clock packed: year bits 0-15, month 16-23, day 24-31,
// hour 32-39, minute 40-47.
std::uint64_t game_date_of(GameClock clock);
// The clock of a packed date; the inverse of game_date_of for every valid date.
GameClock packed_date_to_minutes(std::uint64_t packed);

}  // namespace kelvo::sim
