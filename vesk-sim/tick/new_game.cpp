/*
 * Turns a loaded map into the starting state of a game by rewriting its byte records in a series
 * of passes. new_game_setup settles the players first, so the later passes work on the persons and
 * companies that remain, then resets territories and options before start_date sets the clock and
 * the dated fields. A start year of 0 skips the whole start_date pass and leaves the map's own
 * dates in place. Several passes draw from the shared world.random, so changing their order or
 * number of draws changes every later draw. Triggers fire near the end, when the set-up they may
 * look at is complete.
 */
#include "vesk-sim/tick/new_game.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/persona.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/settings.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/build/building_dates.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/convert/rebuild.hpp"
#include "vesk-sim/economy/market.hpp"
#include "vesk-sim/economy/towns.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/tick/board_review.hpp"
#include "vesk-sim/tick/clock.hpp"
#include "vesk-sim/tick/new_game_fill.hpp"
#include "vesk-sim/tick/year_end.hpp"
#include "vesk-sim/trains/image_values.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace g = formats::global_field;
namespace h = formats::header_field;
namespace co = formats::company_record;
namespace ind = formats::industry_record;
namespace per = formats::person_record;
namespace pr = formats::persona_row;
namespace pl = formats::place_record;
namespace se = formats::settings_field;
namespace st = formats::station_record;
namespace ter = formats::territory_record;
namespace trk = formats::track_record;
namespace tr = formats::train_record;
using formats::get;
using formats::put;

constexpr std::string_view NEW_GAME = "new-game set-up";
constexpr std::uint8_t TRIGGER_BRIEFING = 6;
constexpr std::uint8_t TRIGGER_START_OF_YEAR = 0;
constexpr std::uint8_t TRIGGER_START_OF_MONTH = 2;
constexpr std::uint8_t START_SPEED = 3;
constexpr std::uint32_t IMAGE_TEMPER_A_VA = 0x535390;
constexpr std::uint32_t IMAGE_TEMPER_B_VA = 0x5375D8;
// Place dates are set this far ahead of the start: a game that begins in 1850 gives them 1854.
constexpr GameClock PLACE_OFFSET = 4 * MINUTES_PER_YEAR;
constexpr std::size_t TERRITORY_LISTED = 80;
constexpr std::size_t TERRITORY_ROW_CLEARED_AT = 5;  // the row's bytes cleared from +5 to its end
constexpr std::size_t TERRITORY_ROW_SIZE = 493;

void clear(MutBytes b, std::size_t offset, std::size_t n) {
  const MutBytes s = core::sub(b, offset, n);
  std::fill(s.begin(), s.end(), 0);
}

// Turns an address in the image into an offset by taking off the base. The address must not lie
// below the base, as the unsigned difference would wrap.
double image_f64(const SimState& state, std::uint32_t va) {
  return core::get_f64(state.tables.image.bytes(), va - formats::DATA_IMAGE_BASE);
}

template <typename T>
std::uint32_t persona_va(std::uint32_t persona, formats::Field<T> f) {
  // Finds the row by its number and then adds the field's offset. The result is still an image
  // address, which the image's read functions take as it is, unlike image_f64, which subtracts the
  // base itself. Callers choose the read width to suit the field.
  return pr::TABLE_VA + pr::SIZE * persona + static_cast<std::uint32_t>(f.offset);
}

// One byte per character: the code point modulo 256, at most `max` of them.
void store_text(MutBytes b, std::size_t at, std::size_t max, std::string_view text) {
  // One byte more than the text can fill, so a zero always ends it and nothing of a longer earlier
  // text is left behind.
  clear(b, at, max + 1);
  std::size_t n = 0;
  while (!text.empty() && n < max) {
    const std::optional<core::Utf8Char> c = core::decode_utf8(text);
    // A byte that does not decode is copied as it stands and skipped alone, so the loop always
    // moves forward.
    const std::size_t len = c ? c->len : 1;
    // The two UTF-8 bytes of U+00E9 become the single byte E9, while U+0142 keeps just its low
    // byte and becomes 42.
    b[at + n++] = c ? static_cast<std::uint8_t>(c->cp & 0xFF) : static_cast<std::uint8_t>(text[0]);
    text.remove_prefix(len);
  }
}

void persona_texts(SimState& state, MutBytes b, std::uint32_t persona, const NewGameOptions& options) {
  // Without a text table the name and biography already in the record stay, and the gap is
  // recorded.
  if (!options.texts) {
    record_gap(state.counters, "player_persona_texts",
               "the persona name and biography were not filled because no text table was given", NEW_GAME);
    return;
  }
  const formats::DataImage& image = state.tables.image;
  // An id missing from the table gives an empty text, which store_text turns into a field of
  // zeros.
  const auto text = [&](std::uint16_t id) { return options.texts->get(id).value_or(std::string_view{}); };
  store_text(b, per::NAME.offset, per::NAME_CHARS, text(image.read_u16(persona_va(persona, pr::NAME_TEXT))));
  store_text(b, per::BIOGRAPHY.offset, per::BIOGRAPHY_CHARS,
             text(image.read_u16(persona_va(persona, pr::BIOGRAPHY_TEXT))));
}

void take_part(SimState& state, MutBytes b, std::size_t slot, const NewGameOptions& options) {
  const Bytes settings = state.map.settings;
  const std::uint8_t persona = get(settings, se::SLOT_PERSONA.at(slot));
  // The upper half of the control byte's range means a computer player: 127 is human, 128 is
  // computer.
  const bool computer = get(settings, se::SLOT_CONTROL.at(slot)) >= 128;
  put(b, per::HUMAN, computer ? 0 : 1);
  put(b, per::COMPUTER, computer ? -1 : 0);
  put(b, per::PERSONA_VALUE, state.tables.image.read_u8(persona_va(persona, pr::VALUE)));
  // Stored as a signed byte, so persona 200 is held as -56; person_tempers casts it back to
  // unsigned before it finds the row.
  put(b, per::PERSONA, static_cast<std::int8_t>(persona));
  persona_texts(state, b, persona, options);
  put(b, per::FOUNDINGS, 0);
}

// From the last listed player to the first, so that removals do not shift
// the slots still to be read. A slot the block does not hold is passed over.
void players(SimState& state, World& world, const NewGameOptions& options) {
  // The position in this list is also the settings slot, so list and settings must keep the same
  // order.
  const auto ids = collect_pool_ids(state.map.global, 0, player_list_count(state.map.global));
  for (std::size_t i = ids.size(); i-- > 0;) {
    if (state.map.settings.size() < se::SLOT_USE.at(i).end()) continue;
    formats::PoolRecord* p = record(state, PoolKind::Person, ids[i]);
    if (!p) continue;
    // Just the lowest bit says whether the slot is used.
    if ((get(Bytes(state.map.settings), se::SLOT_USE.at(i)) & 1) == 0)
      player_remove(state, world.clock, ids[i]);
    else
      take_part(state, p->bytes, i, options);
    // Looked up again because player_remove may have taken the record away, and the earlier
    // pointer must not be used after it. Players who take part are cleared here too.
    if (formats::PoolRecord* still = record(state, PoolKind::Person, ids[i]))
      clear(still->bytes, per::START_CLEARED.offset, per::START_CLEARED.count);
  }
}

// The parts of a territory record that the company reset needs, read once and then applied to each
// listed company.
struct TerritoryEntry {
  std::size_t index = 0;
  std::uint16_t goodwill = 0;
  std::uint8_t mode = 0;
  std::array<std::uint8_t, 4> access{};
};

std::vector<TerritoryEntry> territory_list(const SimState& state) {
  std::vector<TerritoryEntry> out;
  const formats::RecordPool& pool = state.map.pool(PoolKind::Territory);
  for (std::uint64_t id : pool.order()) {
    const formats::PoolRecord* r = id == 0 ? nullptr : pool.get(id);
    if (!r) continue;
    const Bytes b = r->bytes;
    // Checked before the field reads below, so a short record stops the set-up here.
    core::check_invariant(b.size() >= TERRITORY_LISTED, "territory record holds its access bytes");
    TerritoryEntry e;
    // A negative id counts as index 0, so the conversion to an unsigned index cannot wrap.
    e.index = static_cast<std::size_t>(std::max(static_cast<std::int32_t>(get(b, ter::ID)), 0));
    e.goodwill = get(b, ter::EDITOR_78);
    e.mode = get(b, ter::FLAG_67);
    for (std::size_t j = 0; j < 4; ++j) e.access[j] = get(b, ter::ACCESS_A.at(j));
    out.push_back(e);
  }
  return out;
}

// Builds a four-bit mask. In mode 0 the first access byte decides all four bits; in other modes
// each byte sets its own, so 1, 0, 1, 0 gives 5. The global no-consequences switch grants all four
// and overrides both.
std::uint8_t access_byte(const TerritoryEntry& e, bool all) {
  if (all) return 15;
  if (e.mode == 0) return e.access[0] != 0 ? 15 : 0;
  std::uint8_t v = 0;
  for (std::size_t j = 0; j < 4; ++j)
    if (e.access[j] != 0) v = static_cast<std::uint8_t>(v | (1u << j));
  return v;
}

// Only the company's 32 territory blocks are written; a larger index would
// run into the company's money.
void reset_company_territories(SimState& state, MutBytes b, const std::vector<TerritoryEntry>& list) {
  const bool all = get(Bytes(state.map.global), g::NO_CONSEQUENCES) != 0;
  // Both start true and are lost at the first territory that does not grant them, so an empty list
  // leaves them set.
  bool track = true, trains = true;
  for (const TerritoryEntry& e : list) {
    if (e.index >= co::TERRITORY_ACCESS.count) {
      // There is no block to hold this territory's access, so the company cannot be said to have
      // track or trains everywhere.
      track = trains = false;
      continue;
    }
    // Maps goodwill to a rating around zero: 2500 gives 0, 3000 gives 1000 and 5000 gives 5000. A
    // goodwill of 0 means unset and gives 5000, not -5000.
    put(b, co::SERVICE_RATINGS.at(e.index),
        static_cast<std::int16_t>(e.goodwill != 0 ? 2 * e.goodwill - 5000 : 5000));
    // Clears 488 bytes of the row. Of the five bytes before them, the first gets the access mask
    // just below and the other four keep their values.
    clear(b, co::TERRITORY_ACCESS.at(e.index).offset + TERRITORY_ROW_CLEARED_AT,
          TERRITORY_ROW_SIZE - TERRITORY_ROW_CLEARED_AT);
    const std::uint8_t v = access_byte(e, all);
    put(b, co::TERRITORY_ACCESS.at(e.index), v);
    // Bit 1 stands for track and bit 0 for trains, so a mask of 5 keeps the trains flag but drops
    // the track flag.
    track = track && (v & 2) != 0;
    trains = trains && (v & 1) != 0;
  }
  put(b, co::SERVICE_RATING, 5000);
  put(b, co::TRACK_ANYWHERE, std::uint8_t{track});
  put(b, co::RUN_TRAINS_EVERYWHERE, std::uint8_t{trains});
  clear(b, co::START_CLEARED.offset, co::START_CLEARED.count);
}

void companies(SimState& state) {
  const std::vector<TerritoryEntry> list = territory_list(state);
  for (std::uint64_t id : global_u16_ids(state.map.global, 0, company_list_count(state.map.global)))
    if (formats::PoolRecord* c = record(state, PoolKind::Company, id))
      reset_company_territories(state, c->bytes, list);
}

void reset_territories_and_stations(SimState& state) {
  for (formats::PoolRecord& r : state.map.pool(PoolKind::Territory).records) {
    const MutBytes b = r.bytes;
    clear(b, ter::START_CLEARED.offset, ter::START_CLEARED.count);
    put(b, ter::COUNT_PAIR, 0);
    put(b, ter::VALUE_86, 0);
    clear(b, ter::MODIFIER_BYTES.offset, ter::MODIFIER_BYTES.count);
  }
  for (formats::PoolRecord& r : state.map.pool(PoolKind::Station).records)
    put(MutBytes(r.bytes), st::START_CLEARED, 0);
}

void model_levels(SimState& state, World& world) {
  const MutBytes global = state.map.global;
  // A low speed is raised in the map and in both world fields together, so they agree; a higher
  // one is left alone in all three.
  if (get(Bytes(global), g::SPEED_WORD) <= 2) {
    put(global, g::SPEED_WORD, START_SPEED);
    world.speed = world.remembered_speed = START_SPEED;
  }
  // Holds two levels of three bits each, in bits 0 to 2 and bits 3 to 5. A value of 0x13 means 3
  // in the lower and 2 in the upper, which sets flags 0, 2 and 4, clears flag 5 and stores 3 in
  // flag 6.
  const std::uint8_t f = get(Bytes(state.map.settings), se::RULE_OPTIONS);
  const auto flag = [&](std::size_t k, bool v) { put(global, g::OPTION_FLAGS.at(k), std::uint8_t{v}); };
  flag(0, (f & 0x38) >= 0x10);
  flag(2, (f & 0x38) != 0);
  put(global, g::OPTION_FLAGS.at(6), static_cast<std::uint8_t>(f & 7));
  flag(4, (f & 7) >= 2);
  flag(5, (f & 7) == 0);
  put(global, g::THEFT_PERCENT, static_cast<std::int16_t>(get(Bytes(global), g::THEFT_TARGET)));
  // Flags 1 and 3 mirror flags 0 and 2, so these copies must come after those are set.
  put(global, g::OPTION_FLAGS.at(1), get(Bytes(global), g::OPTION_FLAGS.at(0)));
  put(global, g::OPTION_FLAGS.at(3), get(Bytes(global), g::OPTION_FLAGS.at(2)));
}

void date_triple(MutBytes global, formats::FieldArray<std::uint16_t> at, const GameDate& d) {
  put(global, at.at(0), d.year);
  // Packs the day above the month, so 15 March is 0x0F03; the next word packs the minute above the
  // hour. start_date reads the same layout back byte by byte.
  put(global, at.at(1), static_cast<std::uint16_t>(d.day << 8 | d.month));
  put(global, at.at(2), static_cast<std::uint16_t>(d.minute << 8 | d.hour));
}

void start_globals(SimState& state, GameClock u) {
  const MutBytes global = state.map.global;
  const GameDate d = GameDate::of(u);
  put(global, g::PRICE_INDEX,
      static_cast<float>(image_f64(state, PRICE_FACTOR_AND_INPUT_THRESHOLD_VA) *
                         get(Bytes(state.map.header), h::PRICE_BASE)));
  // Replaces the start triple too, which is safe for start_date because it has already taken its
  // parts out.
  for (auto at : {g::CYCLE_TRIPLE, g::DATE_TRIPLE_22, g::START_TRIPLE}) date_triple(global, at, d);
  put(global, g::ECONOMY_MOMENTUM, 0);
  put(global, g::HEADLINE_FLAG, 0);
  put(global, g::VALUE_4, 0);
  put(global, g::VALUE_8, 0);
  put(global, g::PRIME_RATE, 0.08f);
  put(global, g::ECONOMY_STATE, 2);
  put(global, g::ECONOMY_DRIFT, 0);
  put(global, g::START_CLOCK, u);
}

// Resets the founding fields, prices the share from the reset record, then fills in the rest. The
// price must come after the first part, since it is worked out from the state.
void start_company(SimState& state, World& world, std::uint64_t id, std::int32_t y, GameClock u) {
  formats::PoolRecord* r = record(state, PoolKind::Company, id);
  if (!r) return;
  {
    const MutBytes b = r->bytes;
    put(b, co::FOUNDING_YEAR, y);
    put(b, co::FOUNDING_DATE, u);
    put(b, co::CHAIRMAN_SINCE, static_cast<std::int16_t>(y));
    put(b, co::BONUS_YEAR, 0);
    put(b, co::COUNTER_362, 0);
    put(b, co::BANKRUPTCY_YEAR, 0);
    put(b, co::LOST_VOTE_YEAR, 0);
    put(b, co::COUNTER_16972, 0);
    put(b, co::COUNTER_340, 0);
    put(b, co::COUNTER_332, 0);
    put(b, co::VALUE_16965, 0);
    put(b, co::VALUE_16963, 0);
    put(b, co::SCORE, 0);
    put(b, co::DEMAND, 0.0f);
  }
  const std::int32_t s = company_share_price(state, u, static_cast<std::int32_t>(id), true);
  // Fetched again after the price calculation, which had the whole state in hand; the earlier byte
  // view ends with its block.
  const MutBytes b = record(state, PoolKind::Company, id)->bytes;
  put(b, co::FOUNDING_PRICE, static_cast<float>(s));
  // Zeroed once more, so it starts at 0 whatever the price calculation left there.
  put(b, co::COUNTER_332, 0);
  put(b, co::START_348, 15);
  put(b, co::START_352, 1800);
  for (std::size_t k = 0; k < co::START_SWITCHES.count; ++k) put(b, co::START_SWITCHES.at(k), k < 2 ? 1 : 0);
  const std::int32_t r2 = rng_range(world.random, 0, 0x7FFF);
  for (std::size_t k = 0; k < co::COUNTERS_414.count; ++k) put(b, co::COUNTERS_414.at(k), 0);
  // Between 30 and 90 days after the start: a draw of 100 leaves 39, which makes 69 days.
  put(b, co::TURN_DATE, core::wrap_add((r2 % 61 + 30) * MINUTES_PER_DAY, u));
  for (std::size_t k = 0; k < co::INCOME_OF_YEAR.count; ++k) put(b, co::INCOME_OF_YEAR.at(k), 0.0);
}

void start_persons(SimState& state, World& world) {
  for (std::uint64_t id : state.map.pool(PoolKind::Person).order()) {
    // Drawn before the record is looked up, so each listed id uses one number whether or not its
    // record exists.
    const std::int32_t r = rng_range(world.random, 0, 0x7FFF);
    // Gives a delay of 60 to 450 days.
    if (formats::PoolRecord* p = record(state, PoolKind::Person, id))
      put(MutBytes(p->bytes), per::TURN_DELAY, (r % 391 + 60) * MINUTES_PER_DAY);
  }
}

void start_trains(SimState& state, std::int32_t y, GameClock u) {
  for (std::uint64_t id : state.map.pool(PoolKind::Train).order()) {
    formats::PoolRecord* t = record(state, PoolKind::Train, id);
    if (!t) continue;
    const MutBytes b = t->bytes;
    const MutBytes rows = core::sub(b, tr::INCOME_THIS_YEAR.offset, 4 * tr::INCOME_ROW_SIZE);
    // Shifts the yearly rows down by one, so A, B, C, D becomes A, A, B, C, and the clear below
    // empties the first. The copy runs from the back because the ranges overlap; a forward copy
    // would spread the first row over all of them.
    std::copy_backward(rows.begin(), rows.end() - tr::INCOME_ROW_SIZE, rows.end());
    clear(b, tr::INCOME_THIS_YEAR.offset, tr::INCOME_ROW_SIZE);
    put(b, tr::ENGINE_YEAR, static_cast<std::uint16_t>(y));
    put(b, tr::CREATION_YEAR, static_cast<std::int16_t>(y));
    for (auto f : {tr::STEP_RATE, tr::TIME_CURSOR, tr::DWELL_END, tr::CONSIST_MARK}) put(b, f, 0);
    put(b, tr::LAST_UPDATE, u);
    put(b, tr::DEPARTURE, u);
  }
}

// One production context serves the whole loop and must be closed by end_reset_context after the
// last industry, so an early return between the two would leave it open.
void start_industries(SimState& state, World& world, std::uint16_t y, GameClock u) {
  ProductionContext ctx = reset_context(state, u, y);
  for (std::uint64_t id : state.map.pool(PoolKind::Industry).order()) {
    formats::PoolRecord* r = record(state, PoolKind::Industry, id);
    if (!r) continue;
    core::check_invariant(r->bytes.size() >= ind::INACTIVE.end(), "industry record holds its yearly bytes");
    // Inactive industries are passed over before any dates are drawn, so they use no random
    // numbers.
    if (get(Bytes(r->bytes), ind::INACTIVE) != 0) continue;
    // Edits go to a copy that replaces the record's bytes in one move. clear_industry_station
    // works on the stored record, so it has to come after that move.
    ByteVec copy = r->bytes.vec();
    const MutBytes b = copy;
    clear(b, ind::DELIVERIES.offset, ind::DELIVERIES.count);
    const auto dates =
        building_type_dates(world.random, industry_type_row(state, get(Bytes(b), ind::INDUSTRY_TYPE)), y, u,
                            get(Bytes(b), ind::DATES_FLAG) != 0);
    for (std::size_t k = 0; k < dates.size(); ++k) put(b, ind::LIFE_DATES.at(k), dates[k]);
    industry_recount_piles(b, state.map.pool(PoolKind::Lot), ctx);
    put(b, ind::STARTED_YEAR, static_cast<std::int16_t>(y));
    state.map.pool(PoolKind::Industry).get(id)->bytes = std::move(copy);
    clear_industry_station(state, state.map.pool(PoolKind::Industry).get(id)->bytes);
  }
  end_reset_context(state, ctx);
  count_op(state.counters, "building_set_date");
}

void start_places_and_track(SimState& state, GameClock u) {
  const std::vector<std::uint64_t> places = state.map.pool(PoolKind::Place).order();
  // Shifts the local start moment for the places; the track loop below does not use it.
  if (!places.empty()) u = core::wrap_add(u, PLACE_OFFSET);
  for (std::uint64_t id : places) {
    if (formats::PoolRecord* p = record(state, PoolKind::Place, id)) {
      const MutBytes b = p->bytes;
      put(b, pl::BONUS, 0);
      put(b, pl::VALUE_62, 0);
      put(b, pl::VALUE_46, 100);
      put(b, pl::START_DATE, u);
    }
    // Inside the loop, so a map without places keeps its global value.
    put(MutBytes(state.map.global), g::PLACE_VALUE, 0.0f);
  }
  for (formats::PoolRecord& r : state.map.pool(PoolKind::Track).records) {
    put(MutBytes(r.bytes), trk::LAST_WEAR, 0);
    put(MutBytes(r.bytes), trk::WEAR, 0);
  }
}

// Called from start_date for the starting year and month, and again at the end of new_game_setup
// for the date then on the clock.
void engine_availability(SimState& state, std::int32_t year, std::int32_t month) {
  for (std::uint32_t e = 0; e < g::ENGINE_AVAILABLE.count; ++e)
    put(MutBytes(state.map.global), g::ENGINE_AVAILABLE.at(e),
        std::uint8_t{scenario_engine_available(state, e, year, month)});
}

void year_limits(SimState& state, std::int32_t year) {
  const auto& rows = state.tables.growth.rows;
  // Stops at the shorter of the field list and the table. A row whose first year equals the given
  // year already counts as reached.
  for (std::size_t k = 0; k < g::YEAR_LIMITS.count && k < rows.size(); ++k)
    put(MutBytes(state.map.global), g::YEAR_LIMITS.at(k), std::uint8_t{year >= rows[k].first_year});
}

void start_date(SimState& state, World& world) {
  const std::int32_t y = get(Bytes(state.map.settings), se::START_YEAR);
  // Year 0 means no start date was chosen: the clock, companies, trains and industries all stay as
  // loaded.
  if (y == 0) return;
  const Bytes global = state.map.global;
  // Month and hour are the low bytes, day and minute the high ones, matching date_triple. They are
  // read before start_globals rewrites the triple.
  const std::int32_t month = core::get_u8(global, g::START_TRIPLE.at(1).offset);
  const std::int32_t day = core::get_u8(global, g::START_TRIPLE.at(1).offset + 1);
  const std::int32_t hour = core::get_u8(global, g::START_TRIPLE.at(2).offset);
  const std::int32_t minute = core::get_u8(global, g::START_TRIPLE.at(2).offset + 1);
  // Months and days count from 1, so one of each is taken off: 1 January at 00:00 gives exactly
  // the year times its minutes. The year's product is made in 64 bits, so the sum cannot overflow
  // before the final cast.
  const GameClock u = static_cast<GameClock>(std::int64_t{y} * MINUTES_PER_YEAR + month * MINUTES_PER_MONTH +
                                             day * MINUTES_PER_DAY + hour * 60 + minute -
                                             (MINUTES_PER_MONTH + MINUTES_PER_DAY));
  world.clock = u;
  write_date(state.map, u);
  start_globals(state, u);
  // Companies, persons and industries draw random numbers in this order, so swapping the calls
  // gives a different start from the same seed.
  for (std::uint64_t id : state.map.pool(PoolKind::Company).order()) start_company(state, world, id, y, u);
  start_persons(state, world);
  start_trains(state, y, u);
  start_industries(state, world, static_cast<std::uint16_t>(y), u);
  start_places_and_track(state, u);
  engine_availability(state, y, month);
  year_limits(state, y);
}

// Runs even when the start year is 0, and replaces the turn delay that start_persons set. It reads
// each record's persona, so it has to follow players.
void person_tempers(SimState& state, World& world) {
  const double k1 = image_f64(state, IMAGE_TEMPER_A_VA), k2 = image_f64(state, IMAGE_TEMPER_B_VA);
  const std::uint8_t f = get(Bytes(state.map.settings), se::RULE_OPTIONS);
  // Adds the two three-bit levels, giving 0 to 14; 0x13 gives 3 + 2 = 5.
  const std::int32_t levels = (f & 7) + ((f >> 3) & 7);
  for (formats::PoolRecord& r : state.map.pool(PoolKind::Person).records) {
    const std::int32_t d1 = rng_range(world.random, 0, 0x7FFF);
    const std::int32_t d2 = rng_range(world.random, 0, 0x7FFF);
    const std::int32_t d3 = rng_range(world.random, 0, 0x7FFF);
    const MutBytes b = r.bytes;
    // Joins two 15-bit draws into a 30-bit number and brings it into the range -32767 to 32767.
    put(b, per::TEMPER, ((d1 << 15 | d2) % 65535) - 32767);
    const auto persona = static_cast<std::uint8_t>(get(Bytes(b), per::PERSONA));
    const auto q = static_cast<std::int32_t>(state.tables.image.read_u32(persona_va(persona, pr::RATING)));
    put(b, per::LAST_FOUNDING, 0);
    const std::int64_t t =
        std::clamp<std::int64_t>(core::trunc_sat(((d3 % 161) - 20 + (200 - q) * k1) * k2), 72000, 576000);
    put(b, per::TURN_DELAY, static_cast<std::int32_t>(t + 80 * (4 - levels)));
  }
}

void text_records(SimState& state) {
  const MutBytes global = state.map.global;
  for (std::size_t i = 0; i < g::TEXT_RECORDS.count; ++i) {
    const Bytes text = core::sub(Bytes(global), g::TEXT_RECORDS.at(i).offset, g::TEXT_RECORD_TEXT);
    // Counts up to the first zero; a text without one counts at its full size.
    const auto length = static_cast<std::size_t>(std::find(text.begin(), text.end(), 0) - text.begin());
    // Rebuilds the low two bits and keeps the others. Flags of 7 become 4 for a text of one
    // character and 6 for a text of two or more.
    std::uint8_t flags = get(Bytes(global), g::TEXT_RECORD_FLAGS.at(i)) & ~3u;
    if (length >= 2) flags |= 2;
    put(global, g::TEXT_RECORD_FLAGS.at(i), flags);
  }
}

void game_name(SimState& state, const NewGameOptions& options) {
  // A longer name is cut, and the terminator goes right after the last byte copied; header bytes
  // beyond it are not touched.
  const std::size_t n = std::min(options.name.size(), h::GAME_NAME_MAX);
  const MutBytes into = core::sub(MutBytes(state.map.header), h::GAME_NAME.offset, n + 1);
  std::copy_n(options.name.begin(), n, into.begin());
  into[n] = 0;
}

// Runs before the passes that read or write single header fields, such as the price base, so those
// see the supplied bytes and later writes win over them.
void header_record(SimState& state, const NewGameOptions& options) {
  core::check_invariant(options.header_tail.size() == NEW_GAME_HEADER_BYTES,
                        "new-game company record is 134 bytes");
  const MutBytes into = core::sub(MutBytes(state.map.header),
                                  state.map.layout[formats::layout::HEADER_LESS_198], NEW_GAME_HEADER_BYTES);
  std::copy(options.header_tail.begin(), options.header_tail.end(), into.begin());
}

}  // namespace

// The order of the calls is part of the result: the date must stand before the town and week steps
// run, and the triggers come after the records, names and flags are filled in.
void new_game_setup(SimState& state, World& world, const NewGameOptions& options) {
  players(state, world, options);
  companies(state);
  reset_territories_and_stations(state);
  header_record(state, options);
  model_levels(state, world);
  start_date(state, world);
  town_tiles_assign(state);
  territory_land_count(state);
  town_year_step(state, world, true);
  world.hooks.calendar.week_end(state, world);
  for (formats::PoolRecord& r : state.map.pool(PoolKind::Company).records)
    put(MutBytes(r.bytes), co::PROFIT_FACTOR, 1.0f);
  person_tempers(state, world);
  clear(state.map.global, g::START_CLEARED.offset, g::START_CLEARED.count);
  text_records(state);
  game_name(state, options);
  put(MutBytes(state.map.global), g::VALUE_14900, 0.0f);
  // Fired in this order: briefing, start of year, start of month.
  for (std::uint8_t kind : {TRIGGER_BRIEFING, TRIGGER_START_OF_YEAR, TRIGGER_START_OF_MONTH})
    world.hooks.fire_trigger(state, world, kind);
  const GameDate now = GameDate::of(world.clock);
  // Worked out again from the clock after the triggers have run, which also covers a start year of
  // 0, where start_date returned before its own call.
  engine_availability(state, now.year, now.month);
  put(MutBytes(state.map.header), h::SAVE_FLAG_SOURCE, options.campaign);
  // Takes the pending area and empties it in one step, so it is refreshed once. Done after the
  // triggers, it also covers marks left pending by the steps before it.
  if (const std::optional<TileRect> marks = std::exchange(state.pending_marks, std::nullopt))
    tiles_refresh_marks(state.counters, state.map, *marks);
  count_op(state.counters, "new_game_setup");
}

}  // namespace kelvo::sim
