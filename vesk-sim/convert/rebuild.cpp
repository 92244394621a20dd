/*
 * Brings a loaded state into the shape the simulation steps on, and tests whether an engine type
 * can be had at a date. rebuild_after_load drives the first part: it frees the routes of older
 * trains, derives the option flags, marks the tiles, feeds the marks to rebuild_terrain, and then
 * runs the repairs of legacy_fixups and, for old versions, the relinking of stations. These steps
 * share one TrainStepView over the state, and the repairs work on tiles the terrain rebuild has
 * already stored. The engine tests stand apart: they only read the data image and the scenario's
 * global block.
 */
#include "vesk-sim/convert/rebuild.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/engine.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/rule.hpp"
#include "vesk-formats/records/settings.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/build/construction.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/scenario/lang.hpp"
#include "vesk-sim/trains/trains.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

using formats::PoolKind;

constexpr std::uint32_t TOWN_LAYER = 4;
constexpr std::uint8_t TILE_OWNED = 0x02;  // tile byte 6
constexpr std::size_t TILE_TERRAIN_BYTE = 6;

// Trains of converted saves whose routes are freed: both route fields set.
void free_train_routes(TrainStepView& view) {
  namespace tr = formats::train_record;
  const formats::RecordPool& trains = view.state().map.pool(PoolKind::Train);
  if (trains.live_count == 0) return;
  // The pool's walk is bounded by its record count, so a looping chain ends.
  for (std::uint64_t id : trains.order()) {
    const auto t = static_cast<std::int32_t>(id);
    if (t <= 0 || !view.record_exists(PoolKind::Train, t)) continue;
    // Both fields must be nonzero; a train with only one of them set keeps its record as it was
    // loaded.
    if (view.record_get(PoolKind::Train, t, tr::RING_SIZE) != 0 &&
        view.record_get(PoolKind::Train, t, tr::PATH_VALID) != 0)
      train_route_free(view, t);
  }
}

// Unpacks one settings byte: bits 3 to 5 give v, bits 0 to 2 give w, and the top two bits are
// ignored. With 0x11, v is 2 and w is 1, so the flags become 1, 1, 1, 1, 0, 0, 1. The order of the
// array is the order of the OPTION_FLAGS slots.
void store_option_flags(formats::Map& map) {
  const std::uint8_t u = get(Bytes(map.settings), formats::settings_field::RULE_OPTIONS);
  const unsigned v = (u >> 3) & 7;
  const unsigned w = u & 7;
  const std::array<std::uint8_t, 7> flags{
      v >= 2, v >= 2, v >= 1, v >= 1, w >= 2, w == 0, static_cast<std::uint8_t>(w)};
  for (std::size_t i = 0; i < flags.size(); ++i)
    put(MutBytes(map.global), formats::global_field::OPTION_FLAGS.at(i), flags[i]);
}

// Row by row, index r * w + c, which is the layout rebuild_terrain takes apart again with % and /.
ByteVec mark_grid(OpContext& ctx, std::int32_t w, std::int32_t h) {
  ByteVec marks(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (std::int32_t r = 0; r < h; ++r)
    for (std::int32_t c = 0; c < w; ++c)
      marks[static_cast<std::size_t>(r) * static_cast<std::size_t>(w) + static_cast<std::size_t>(c)] =
          tile_track_blocked(ctx, c, r);
  return marks;
}

// Stations of files that predate the links are taken out of the chains and
// placed again. A stored id that names no station is passed over: a damaged
// save still loads.
void relink_stations(OpContext& ctx) {
  TrainStepView& view = ctx.view;
  // The ids are gathered before the first station is touched, so the loop below does not walk the
  // pool's records while unlinking and placing work on the state.
  std::vector<std::int32_t> ids;
  for (const formats::PoolRecord& r : view.state().map.pool(PoolKind::Station).records)
    ids.push_back(static_cast<std::int32_t>(get(Bytes(r.bytes), formats::station_record::OWN_ID)));
  for (std::int32_t id : ids) {
    if (!view.record_exists(PoolKind::Station, id)) continue;
    // Unlinking comes first, since placing after it starts from cleared link fields and cannot
    // leave the station in a chain twice because of an old link.
    station_unlink_industries(view, id);
    station_footprint_place(ctx, id);
  }
}

// The defaults go in only when every limit is zero. A single nonzero limit counts as a deliberate
// setting and leaves the others at zero.
void fix_limits(formats::Map& map) {
  namespace g = formats::global_field;
  MutBytes b(map.global);
  for (std::size_t i = 0; i < g::LIMITS.count; ++i)
    if (get(Bytes(b), g::LIMITS.at(i)) != 0) return;
  const std::array<std::uint32_t, 4> values{9999, 9999, 0xFFFFFFFF, 0xFFFFFFFF};
  for (std::size_t i = 0; i < values.size(); ++i) put(b, g::LIMITS.at(i), values[i]);
}

// A territory that shows its border maps to itself; any other keeps a remap from 1 to live - 1 and
// otherwise gets 1. With 5 live territories a stored 4 stays, while 0 or 5 becomes 1. The loop
// takes ids from 1 to the live count and passes over those without a record.
void fix_territory_remaps(TrainStepView& view) {
  namespace t = formats::territory_record;
  const auto live = static_cast<std::int64_t>(view.state().map.pool(PoolKind::Territory).live_count);
  for (std::int64_t id = 1; id <= live; ++id) {
    const auto i = static_cast<std::int32_t>(id);
    if (!view.record_exists(PoolKind::Territory, i)) continue;
    std::uint8_t remap = view.record_get(PoolKind::Territory, i, t::REMAP);
    if (view.record_get(PoolKind::Territory, i, t::SHOWS_BORDER) != 0)
      remap = static_cast<std::uint8_t>(id);
    else if (remap < 1 || remap > live - 1)
      remap = 1;
    view.record_put(PoolKind::Territory, i, t::REMAP, remap);
  }
}

// Zero replaces a bound that lies outside 1800 to 2100 or on the wrong side of the reference year.
// With a reference of 1850, a not-after year of 1860 is cleared but a not-before year of 1860
// stays. A bound equal to the reference is kept.
void fix_years(formats::Map& map) {
  namespace h = formats::header_field;
  MutBytes b(map.header);
  const std::int32_t reference = get(Bytes(b), h::YEAR_REFERENCE);
  auto in_range = [](std::int32_t y) { return y >= 1800 && y <= 2100; };
  const std::int32_t not_after = get(Bytes(b), h::YEAR_NOT_AFTER);
  if (!in_range(not_after) || not_after > reference) put(b, h::YEAR_NOT_AFTER, 0);
  const std::int32_t not_before = get(Bytes(b), h::YEAR_NOT_BEFORE);
  if (!in_range(not_before) || not_before < reference) put(b, h::YEAR_NOT_BEFORE, 0);
}

void fix_owned_tiles(TrainStepView& view) {
  formats::Map& map = view.state().map;
  const auto w = static_cast<std::int32_t>(map.width);
  const auto h = static_cast<std::int32_t>(map.height);
  for (std::int32_t r = 0; r < h; ++r) {
    for (std::int32_t c = 0; c < w; ++c) {
      const bool owned = view.tile_owner(c, r) != 0;
      std::uint8_t& b =
          map.tile(static_cast<std::size_t>(r) * map.width + static_cast<std::size_t>(c))[TILE_TERRAIN_BYTE];
      // Only the owned bit changes: 0x41 becomes 0x43 on an owned tile, and 0x43 goes back to 0x41
      // on one without an owner. Clearing matters as much as setting, because the stored bit may
      // be stale.
      b = static_cast<std::uint8_t>(owned ? b | TILE_OWNED : b & ~TILE_OWNED);
    }
  }
}

// The first train is the chain head in a linked pool and the first stored record otherwise.
// Without trains, or when that train has no stops, the bytes in the global block stay as loaded.
void copy_first_stop(TrainStepView& view) {
  formats::Map& map = view.state().map;
  const formats::RecordPool& trains = map.pool(PoolKind::Train);
  if (trains.live_count == 0 || trains.records.empty()) return;
  const std::uint64_t first = trains.linked ? trains.head : trains.records.front().id;
  const auto id = static_cast<std::int32_t>(first);
  if (id <= 0 || !view.record_exists(PoolKind::Train, id)) return;
  if (view.record_get(PoolKind::Train, id, formats::train_record::STOP_COUNT) == 0) return;
  // Stop entries live outside the train record, in the extras, and are found by train id.
  // STOP_COUNT alone does not prove they are there, hence the check before the copy.
  const auto it = std::ranges::find(map.train_extras, first, &formats::TrainExtras::train_id);
  core::check_invariant(
      it != map.train_extras.end() && it->stops.size() >= formats::global_field::FIRST_STOP_SIZE,
      "a train with stops holds its first stop entry");
  std::ranges::copy(core::sub(Bytes(it->stops), 0, formats::global_field::FIRST_STOP_SIZE),
                    map.global.begin() + formats::global_field::FIRST_STOP);
}

// A scenario recognised by its size, players, year, companies and rules.
struct ScenarioKey {
  std::uint64_t width, height;
  std::int32_t players;  // -1: any
  std::int32_t companies;
  // A negative year matches any, and so does a negative company count.
  std::int32_t year;
  // Also the guard for indexing: a key that asks for 14 rules makes rule index 13 valid in the
  // block behind it. Raise it when a patch reaches for a higher rule.
  std::size_t min_rules;
};

bool matches(const formats::Map& m, const ScenarioKey& k) {
  namespace g = formats::global_field;
  const Bytes gb(m.global);
  if (m.width != k.width || m.height != k.height || m.rules.size() < k.min_rules) return false;
  if (k.players >= 0 && get(gb, g::PLAYER_COUNT) != k.players) return false;
  if (k.year >= 0 && get(gb, g::YEAR) != k.year) return false;
  // The count is widened as an unsigned number, so a stored 0xFFFFFFFF compares as 4294967295 and
  // not as -1.
  if (k.companies >= 0 &&
      static_cast<std::int64_t>(static_cast<std::uint32_t>(get(gb, g::COMPANY_COUNT))) != k.companies)
    return false;
  return true;
}

// The index counts from 0 and is not checked here; callers rely on a match with a large enough
// min_rules.
Bytes rule(const formats::Map& m, std::size_t index) {
  return m.rules[index].fixed;
}
MutBytes rule_mut(formats::Map& m, std::size_t index) {
  return m.rules[index].fixed;
}

// Here the number counts from 1, unlike the index of rule and rule_mut: number 7 is rules[6]. The
// text is read from the data image at the given address.
void set_condition(TrainStepView& view, std::uint32_t number, std::uint32_t address) {
  rule_set_condition(view.state().map.rules, number, read_image_text(view.state().tables.image, address));
}

// Known faults in the rules of six shipped scenarios.
void patch_scenario_rules(TrainStepView& view) {
  namespace r = formats::rule_field;
  // Size, players and year narrow the choice, and the field tests inside each block then make sure
  // the rule still holds the expected content, so an edited scenario of the same shape is left
  // alone.
  formats::Map& m = view.state().map;
  if (matches(m, {300, 300, 1, 1, 1847, 14})) {
    const auto* place = m.pool(PoolKind::Place).get(84);
    const Bytes x = rule(m, 13);
    if (place && get(x, r::USES_COMPANY) != 0 && get(x, r::HUMAN_COMPANIES) != 0 &&
        get(x, r::EFFECT_105) == 0xEF) {
      // This write also makes the test above fail from now on, so a save of the patched scenario
      // is not patched again when it is loaded.
      put(rule_mut(m, 13), r::EFFECT_105, 0x11);
      set_condition(view, 7, 0x559A2C);
      put(MutBytes(m.pool(PoolKind::Place).get(84)->bytes), formats::place_record::FLAG_45, 0);
    }
  }
  if (matches(m, {350, 350, 3, 3, 1850, 28})) {
    const Bytes x = rule(m, 27);
    if (get(x, r::USES_COMPANY) != 0 && get(x, r::HUMAN_COMPANIES) == 0 && get(x, r::EFFECT_150) != 0)
      put(rule_mut(m, 27), r::ONLY_ONCE, 0);
  }
  if (matches(m, {275, 275, 4, 4, 1957, 23})) {
    const Bytes x = rule(m, 22);
    if (get(x, r::USES_COMPANY) != 0 && get(x, r::HUMAN_COMPANIES) != 0 && get(x, r::EFFECT_117) == 10 &&
        get(x, r::EFFECT_121) == 10) {
      set_condition(view, 2, 0x559B48);
      set_condition(view, 3, 0x559B94);
      set_condition(view, 3, 0x559BE0);
    }
  }
  if (matches(m, {360, 350, 1, -1, 1960, 18})) {
    const Bytes x = rule(m, 1);
    if (get(x, r::USES_COMPANY) != 0 && get(x, r::HUMAN_COMPANIES) != 0 &&
        get(rule(m, 17), r::EFFECT_195) == 20)
      set_condition(view, 2, 0x559A98);
  }
  if (matches(m, {400, 300, 5, -1, 1860, 24}) && get(rule(m, 23), r::EFFECT_349) == 100) {
    constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 5> fixes{
        {{24, 0x5598BC}, {1, 0x5598E4}, {2, 0x559964}, {3, 0x5599E4}, {14, 0x559A1C}}};
    // Numbers count from 1, so the trigger of rule 24 is at index 23, the last one that the 24
    // rules asked for above guarantee.
    for (auto [number, address] : fixes) {
      set_condition(view, number, address);
      put(rule_mut(m, number - 1), r::TRIGGER, 0);
    }
  }
  // With players, companies and year left open, the key says little more than the size. The number
  // of places, the column of the first place and the token count of the fourth rule make up for
  // it.
  constexpr std::uint64_t BIG_PLACES = 203;
  constexpr std::int16_t BIG_FIRST_PLACE = 237;
  const formats::RecordPool& places = m.pool(PoolKind::Place);
  if (matches(m, {500, 500, -1, -1, -1, 4}) && places.live_count == BIG_PLACES && !places.order_ids.empty()) {
    const auto* first = places.get(places.order_ids.front());
    if (first && get(Bytes(first->bytes), formats::place_record::COLUMN) == BIG_FIRST_PLACE &&
        get(rule(m, 3), r::TOKEN_COUNT) == 11) {
      put(rule_mut(m, 3), r::ONLY_ONCE, 1);
      put(rule_mut(m, 3), r::FIRED, 1);
    }
  }
}

}  // namespace

// Runs for files of every version, so each repair decides from the data itself whether there is
// something to change.
void legacy_fixups(TrainStepView& view) {
  formats::Map& m = view.state().map;
  fix_limits(m);
  fix_territory_remaps(view);
  fix_years(m);
  fix_owned_tiles(view);
  copy_first_stop(view);
  patch_scenario_rules(view);
}

// The order counts: the blocked test in mark_grid runs after tiles_mark_area has covered the whole
// map, and the terrain needs those marks. The version picks two steps: 9027 gets its routes freed
// and its stations relinked, 9030 only the former, 9032 neither.
void rebuild_after_load(SimState& state, World& world, std::uint32_t version) {
  OpRun run(state, world.clock, world.random, world.game_random);
  TrainStepView& view = run.view();
  if (version < formats::MAP_VERSION_9032) free_train_routes(view);
  store_option_flags(state.map);
  const auto w = static_cast<std::int32_t>(state.map.width);
  const auto h = static_cast<std::int32_t>(state.map.height);
  tiles_mark_area(run.ctx(), 0, 0, w - 1, h - 1);
  const ByteVec marks = mark_grid(run.ctx(), w, h);
  ByteVec town_area = rebuild_terrain(view, marks);
  legacy_fixups(view);
  if (version < LINKED_STATIONS_VERSION) relink_stations(run.ctx());
  run.finish();
  state.town_area = std::move(town_area);
}

// The town layer has to be in the grid before rebuild_all, which works on the layers present and
// is handed the view's random state. The borders come after that and before the store, so that the
// tiles receive both. Cells beyond the end of the marks count as unmarked.
ByteVec rebuild_terrain(TrainStepView& view, Bytes marks) {
  formats::Map& map = view.state().map;
  formats::TerrainGrid grid = formats::ground_grid_new(map.width, map.height, map);
  const std::size_t cells = grid.cells().size();
  const auto w = static_cast<std::int64_t>(map.width);
  for (std::size_t i = 0; i < std::min(cells, marks.size()); ++i)
    if (marks[i] != 0)
      grid.insert_layer(static_cast<std::int64_t>(i) % w, static_cast<std::int64_t>(i) / w, TOWN_LAYER);
  grid.rebuild_all(view.random);
  // Read from the rebuilt grid, not from the marks: a cell gets 1 when the low three bits of one
  // of its layer entries are zero, else 0.
  ByteVec town(cells);
  for (std::size_t i = 0; i < cells; ++i)
    town[i] = std::ranges::any_of(grid.cells()[i].layers, [](std::uint32_t e) { return (e & 7) == 0; });
  // Cells without a tile keep territory 0.
  ByteVec territories(cells);
  for (std::size_t i = 0; i < std::min(cells, map.tile_count()); ++i)
    territories[i] = get(map.tile(i), formats::tile_field::TERRITORY);
  formats::territory_border_pass_b(grid, 0, 0, w - 1, static_cast<std::int64_t>(map.height) - 1, territories,
                                   map.pool(PoolKind::Territory));
  formats::terrain_grid_store(grid, map.tiles);
  return town;
}

// Clears the station's own link fields, then searches each industry's chain for the link whose
// value is the station. In a chain 5, 8, 12, removing 8 makes 5 point to 12, while removing 5
// makes 8 the industry's new head. Station 0 is ignored.
void station_unlink_industries(TrainStepView& view, std::int32_t station) {
  if (station == 0) return;
  namespace st = formats::station_record;
  namespace in = formats::industry_record;
  namespace ln = formats::link_record;
  view.record_put(PoolKind::Station, station, st::LINKS_A, 0);
  view.record_put(PoolKind::Station, station, st::LINKS_B, 0);
  const formats::RecordPool& links = view.state().map.pool(PoolKind::Link);
  for (std::uint64_t iid : view.state().map.pool(PoolKind::Industry).order()) {
    const auto industry = static_cast<std::int32_t>(iid);
    if (!view.record_exists(PoolKind::Industry, industry)) continue;
    std::int32_t link = view.record_get(PoolKind::Industry, industry, in::LINKS);
    if (link <= 0) continue;
    std::int32_t prev = 0;
    // A damaged chain may loop: no walk takes more steps than there are links.
    for (std::size_t steps = 0; link > 0 && steps <= links.records.size(); ++steps) {
      if (!view.record_exists(PoolKind::Link, link)) break;
      // Read before the removal below, because the rest of the chain can be reached only through
      // this field.
      const std::int32_t next = view.record_get(PoolKind::Link, link, ln::NEXT);
      if (view.record_get(PoolKind::Link, link, ln::VALUE) == station) {
        view.view_remove_record(PoolKind::Link, link);
        if (prev == 0)
          view.record_put(PoolKind::Industry, industry, in::LINKS, next);
        else
          view.record_put(PoolKind::Link, prev, ln::NEXT, next);
        // The industry's count goes down together with the chain, once per removed link, so the
        // two stay in step. The walk then ends, leaving later links of this industry untouched.
        view.record_put(PoolKind::Industry, industry, in::LINKED_STATIONS,
                        static_cast<std::uint8_t>(
                            view.record_get(PoolKind::Industry, industry, in::LINKED_STATIONS) - 1));
        break;
      }
      prev = link;
      link = next;
    }
  }
}

// The text is compiled before anything is written, so a failure leaves the old condition whole.
// After that the fixed fields, the text, its raw bytes, the tokens and the operands are replaced
// together; they describe the same condition and must not drift apart.
void rule_set_condition(std::vector<formats::EventFileRecord>& rules, std::uint32_t number,
                        std::string_view text) {
  if (number < 1 || number > rules.size()) return;
  auto compiled = lang_compile(text);
  if (!compiled) return;
  namespace r = formats::rule_field;
  formats::EventFileRecord& rule = rules[number - 1];
  MutBytes f(rule.fixed);
  put(f, r::TOKEN_COUNT, static_cast<std::int32_t>(compiled->tokens.size()));
  put(f, r::TERRITORY_SCOPE, 0);
  put(f, r::COMPANY_SCOPE, 0);
  put(f, r::PLAYER_SCOPE, 0);
  // Taken before the tokens and operands are moved out of the compiled result. The scope fields
  // were reset above, but the USES fields are only ever raised here: a rule that already used a
  // company keeps that flag under a condition without company scope.
  const ConditionScope scope = condition_scope(*compiled);
  if (scope.territory) {
    put(f, r::TERRITORY_SCOPE, 1);
    put(f, r::USES_TERRITORY, 1);
  }
  if (scope.company) {
    put(f, r::COMPANY_SCOPE, 1);
    put(f, r::USES_COMPANY, 1);
  }
  if (scope.player) {
    put(f, r::PLAYER_SCOPE, 1);
    put(f, r::USES_PLAYER, 1);
  }
  rule.condition = std::string(text);
  rule.condition_raw.assign(text.begin(), text.end());
  // The raw form carries the closing zero byte, the string form does not.
  rule.condition_raw.push_back(0);
  rule.tokens = std::move(compiled->tokens);
  rule.operands = std::move(compiled->operands);
}

// The closing zero is not part of the result. Bytes from 0x80 up take two bytes in UTF-8, so the
// result can be longer than the stored text.
std::string read_image_text(const formats::DataImage& image, std::uint32_t address) {
  ByteVec bytes;
  for (std::uint32_t a = address;; ++a) {
    const std::uint8_t b = image.read_u8(a);
    if (b == 0) break;
    bytes.push_back(b);
  }
  return core::latin1_to_utf8(bytes);
}

// Two lookups: the engine row holds a one-byte model index, and the model row holds both years as
// 16-bit values. Engine types with the same index therefore share their years.
EngineYears engine_model_years(const formats::DataImage& image, std::uint32_t type) {
  constexpr std::size_t MODEL_FIRST_YEAR = 28;
  constexpr std::size_t MODEL_LAST_YEAR = 30;
  const std::uint32_t row = formats::ENGINE_TABLE_VA + formats::ENGINE_ROW_SIZE * type;
  const std::uint32_t model =
      formats::MODEL_TABLE_VA +
      formats::MODEL_ROW_SIZE * image.read_u8(row + formats::engine_row::CAR_TYPE.offset);
  return {image.read_u16(model + MODEL_FIRST_YEAR), image.read_u16(model + MODEL_LAST_YEAR)};
}

namespace {

constexpr std::uint8_t ELECTRIC_KIND = 2;

// An engine reaches the market in month 6 of its first year.
bool engine_years_open(EngineYears y, std::int32_t year, std::int32_t month) {
  constexpr std::int32_t MID_YEAR_MONTH = 6;
  return (y.first < year && year <= y.last) || (year == y.first && month >= MID_YEAR_MONTH && year <= y.last);
}

// The scenario's own offer of an engine whose figure is 0.
bool engine_offered(const formats::DataImage& image, Bytes global, std::uint32_t type, std::int32_t year,
                    std::int32_t month) {
  // The PRESENT byte in the image and the scenario's own list entry must both be nonzero before
  // the dates are looked at.
  const std::uint32_t row = formats::ENGINE_TABLE_VA + formats::ENGINE_ROW_SIZE * type;
  const formats::Field<std::uint8_t> listed = formats::global_field::ENGINE_ALLOWED.at(type);
  if (image.read_u8(row + formats::engine_row::PRESENT.offset) == 0 ||
      formats::get_or_zero(global, listed) == 0)
    return false;
  return engine_years_open(engine_model_years(image, type), year, month);
}

}  // namespace

// The electric test stands first, so in pass 0 not even a positive figure lets such an engine in.
// A negative figure skips the offer and can succeed only in pass 2. That last test has no month
// rule and leaves out the first year: 1900 to 1910 passes from 1901 on.
bool engine_qualifies(const formats::DataImage& image, Bytes global, std::uint32_t type, std::int32_t figure,
                      std::int32_t pass, std::int32_t year, std::int32_t month) {
  const std::uint32_t row = formats::ENGINE_TABLE_VA + formats::ENGINE_ROW_SIZE * type;
  if (pass == 0 && image.read_u8(row + formats::engine_row::CLASS.offset) == ELECTRIC_KIND) return false;
  if (figure > 0) return true;
  if (figure == 0 && engine_offered(image, global, type, year, month)) return true;
  const EngineYears y = engine_model_years(image, type);
  return pass == 2 && y.first < year && year <= y.last;
}

bool scenario_engine_available(const SimState& state, std::uint32_t type, std::int32_t year,
                               std::int32_t month) {
  namespace gf = formats::global_field;
  const Bytes g(state.map.global);
  // Each type has two bytes, in one of two blocks. The offset is 2 * type in both, so the high
  // block's base is counted as if type 0 were stored there too.
  const std::size_t at =
      (type < gf::ENGINE_OVERRIDES_SPLIT ? gf::ENGINE_OVERRIDES : gf::ENGINE_OVERRIDES_HIGH) +
      2 * std::size_t{type};
  const std::uint8_t a = core::get_u8(g, at);
  const std::uint8_t b = core::get_u8(g, at + 1);
  // The top bit of the second byte refuses the engine, whatever the first byte holds. Any other
  // nonzero pair allows it without a look at the dates: 1, 0 allows, 0xFF, 0xFF refuses. Only 0, 0
  // falls through to the scenario's offer.
  if (b & 0x80) return false;
  if (a != 0 || b != 0) return true;
  return engine_offered(state.tables.image, g, type, year, month);
}

}  // namespace kelvo::sim
