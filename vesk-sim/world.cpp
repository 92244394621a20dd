/*
 * Builds a running world from a map, steps it through time, applies commands to it and turns it
 * back into a map for saving. The clock, speed, carried value and two random states sit in World
 * beside the SimState, so create fills them and to_save writes the first three back; resume_state
 * carries the random states. Most calls go through with_state to free functions that work on the
 * state. Where a rule can question the player, update, ask_player and the Answer command work
 * together: a step that meets an unanswered question is undone, then run again once the answer is
 * in.
 */
#include "vesk-sim/world.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/convert/convert.hpp"
#include "vesk-sim/convert/rebuild.hpp"
#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/scenario/editor.hpp"
#include "vesk-sim/tick/company_life.hpp"
#include "vesk-sim/tick/new_game.hpp"
#include "vesk-sim/tick/new_game_fill.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kelvo::sim {

using formats::Map;

namespace {

constexpr std::size_t OPTIONS_SETTINGS_MIN = 50;

SimState make_state(const Map& map, const formats::DataTables& tables) {
  SimState s(formats::pool_records_clone(map), tables);
  // Taken from the map as it starts; resume may later replace it with the value from an earlier
  // session.
  s.industry_capacity_at_start = s.map.pool(PoolKind::Industry).capacity;
  // Marks stay pending until refresh_pending_marks or a save needs them. The far corner is the map
  // size less 2, so a 100 by 80 map gives (98, 78).
  s.pending_marks =
      TileRect{0, 0, static_cast<std::int32_t>(map.width) - 2, static_cast<std::int32_t>(map.height) - 2};
  return s;
}

// The counter a save's cars imply: one past the serial of the newest car
// (the allocation order's tail), or past the highest serial where the pool
// keeps no order. Exact unless the newest car has since been released.
std::int32_t car_serial_after_load(const Map& map) {
  namespace car = formats::car_record;
  const formats::RecordPool& cars = map.pool(PoolKind::Car);
  if (cars.records.empty()) return 0;
  // If the tail id finds no record, the scan below takes over. A newest serial of 41 gives 42.
  if (const formats::PoolRecord* newest = cars.linked ? cars.get(cars.tail) : nullptr)
    return formats::get_padded(newest->bytes, car::SERIAL) + 1;
  // Starting at 0 means a pool with cars in it yields at least 1 from this scan.
  std::int32_t highest = 0;
  for (const formats::PoolRecord& r : cars.records)
    highest = std::max<std::int32_t>(highest, formats::get_padded(r.bytes, car::SERIAL));
  return highest + 1;
}

// The rows of a pool's records in iteration order.
template <typename Id, typename Row>
std::vector<Row> summary_rows(SimState& s, PoolKind kind, Row (*summary)(Id, Bytes)) {
  std::vector<Row> out;
  const formats::RecordPool& pool = s.map.pool(kind);
  // An id in the order list that has no record is skipped, so the result can be shorter than the
  // list.
  for (std::uint64_t id : pool.order_ids)
    if (const formats::PoolRecord* r = pool.find(id)) out.push_back(summary(static_cast<Id>(id), r->bytes));
  return out;
}

// Takes an id it doesn't use, only to fit the function pointer that summary_rows expects.
TerritorySummary territory_summary_of(std::uint32_t, Bytes record) {
  return territory_summary(record);
}

// Works once: the reset makes a second call do nothing. Its counts go into the live counters,
// unlike those of to_save.
void refresh_pending_marks(SimState& s) {
  if (!s.pending_marks) return;
  tiles_refresh_marks(s.counters, s.map, *s.pending_marks);
  s.pending_marks.reset();
}

}  // namespace

NewGameOptions new_game_options(const Map& map, Bytes name, bool campaign, std::int32_t seed) {
  NewGameOptions o;
  o.settings = map.settings;
  const Bytes tail =
      core::sub(Bytes(map.header), map.layout[formats::layout::HEADER_LESS_198], NEW_GAME_HEADER_BYTES);
  o.header_tail.assign(tail.begin(), tail.end());
  o.name.assign(name.begin(), name.end());
  o.seed = seed;
  o.campaign = campaign ? 1 : 0;
  return o;
}

// A negative step is stored as its byte pattern, so -1 becomes 255; command casts it back to a
// signed byte when the change is relative.
WorldCommand WorldCommand::set_speed(bool relative, std::int8_t value) {
  return {Kind::SetSpeed, std::uint8_t{relative}, static_cast<std::uint8_t>(value), 0, {}};
}

// Takes the map as it stands, with no conversion, so older maps must be converted first. The two
// seeds feed separate random states.
World World::create(const Map& map, const formats::DataTables& tables, std::uint32_t seed,
                    std::uint32_t game_seed) {
  World w;
  w.state = DeepBox<SimState>(make_state(map, tables));
  w.clock = map.clock_minutes;
  w.random = seed;
  w.game_random = game_seed;
  w.carried = map.carried;
  w.speed = map.speed;
  // A map stored while paused has speed 0, which would leave TogglePause nothing to return to.
  w.remembered_speed = map.speed != 0 ? map.speed : DEFAULT_REMEMBERED_SPEED;
  industry_rebuild_inputs(*w.state, map.year);
  return w;
}

World World::from_loaded(const Map& map, const formats::DataTables& tables, std::uint32_t seed) {
  // A 9032 save is taken as stored; older ones are converted and rebuilt.
  if (map.version >= formats::MAP_VERSION_9032) {
    World w = create(map, tables, seed, seed);
    // Counted from the world's own records; resume can overwrite it with the exact counter
    // afterwards.
    w.state->carry.car_serial = car_serial_after_load(w.state->map);
    refresh_pending_marks(*w.state);
    return w;
  }
  std::uint32_t rng = seed;
  // The conversion takes rng by reference, so the world goes on from whatever value it leaves,
  // while game_random gets the untouched seed.
  const Map converted = convert_map(map, rng);
  World w = create(converted, tables, rng, seed);
  // Passes the version of the map as loaded, not that of the converted copy. The serial and the
  // marks come after this, so that they are worked out from the rebuilt records.
  w.with_state([&](SimState& s) { rebuild_after_load(s, w, map.version); });
  w.state->carry.car_serial = car_serial_after_load(w.state->map);
  refresh_pending_marks(*w.state);
  return w;
}

World World::from_scenario(const Map& map, const NewGameOptions& options, const formats::DataTables& tables,
                           std::uint32_t seed) {
  std::uint32_t rng = seed;
  Map m = convert_map(map, rng);
  if (map.version > 9031) upgrade_map(m);
  m.carried =
      core::get_i32(core::sub(Bytes(options.settings), 0, OPTIONS_SETTINGS_MIN), formats::SETTINGS_CARRIED);
  // Settings and carried value must be in place before create, which copies both into the new
  // world.
  m.settings = options.settings;
  // Here game_random comes from the options' seed, while random continues from the conversion.
  World w = create(m, tables, rng, static_cast<std::uint32_t>(options.seed));
  w.with_state([&](SimState& s) {
    rebuild_after_load(s, w, map.version);
    new_game_setup(s, w, options);
  });
  return w;
}

std::optional<TileRect> World::take_drawn_changes() {
  if (!state) return std::nullopt;
  // The stored rectangle is cleared even when the result is empty, so each change is handed out
  // once.
  const std::optional<TileRect> r = std::exchange(state->drawn_changes, std::nullopt);
  if (!r || state->map.width == 0 || state->map.height == 0) return std::nullopt;
  const auto last_x = static_cast<std::int64_t>(state->map.width) - 1;
  const auto last_y = static_cast<std::int64_t>(state->map.height) - 1;
  // Both corners are inclusive. On a 100 by 100 map, (-3, 5) to (120, 9) becomes (0, 5) to (99,
  // 9); one that starts at x 100 ends up with x0 above x1 and gives nothing.
  const std::int64_t x0 = std::max<std::int64_t>(r->x0, 0), y0 = std::max<std::int64_t>(r->y0, 0);
  const std::int64_t x1 = std::min<std::int64_t>(r->x1, last_x), y1 = std::min<std::int64_t>(r->y1, last_y);
  if (x0 > x1 || y0 > y1) return std::nullopt;
  return TileRect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
                  static_cast<std::int32_t>(y1)};
}

// Tells update whether a step needs a snapshot at all. It reads state without a check, so the
// caller must know that there is one. The size test keeps the four-byte read inside short records.
bool World::rules_can_ask() const {
  return std::any_of(state->map.rules.begin(), state->map.rules.end(), [](const formats::EventFileRecord& r) {
    return r.fixed.size() >= RULE_PRESENTATION + 4 &&
           core::get_u32(r.fixed, RULE_PRESENTATION) == QUESTION_PRESENTATION;
  });
}

// Time stands still while a question is pending. Say a step asks two questions: the first call
// stops at question one and rolls back; after its answer the second call replays that answer and
// stops at question two; after that answer the third call replays both and the step stands.
// Answers are matched by position alone, so the repeated calls should pass the same minutes.
void World::update(std::int32_t minutes) {
  if (pending_question) return;
  if (look_ahead == 0 || !state || !rules_can_ask()) {
    advance(minutes);
    return;
  }
  // Must be taken before the step, as it also restores the random states and so lets the repeat
  // run take the same course.
  World snapshot = clone();
  replay_position = 0;
  look_ahead_running = 1;
  advance(minutes);
  look_ahead_running = 0;
  std::optional<Prompt> raised = std::exchange(raised_question, std::nullopt);
  // No open question, so the step is kept. The used answers are dropped, or the next step would
  // replay them for its own questions.
  if (!raised) {
    answers.clear();
    replay_position = 0;
    return;
  }
  // The step raised a question: go back to the world before the step and
  // keep only the question fields of the run.
  std::vector<bool> kept_answers = std::move(answers);
  // Read out before the snapshot is moved in, because that assignment overwrites these members
  // too.
  const std::int32_t next_id = next_question_id;
  const std::uint8_t kept_look_ahead = look_ahead;
  *this = std::move(snapshot);
  answers = std::move(kept_answers);
  raised_question.reset();
  pending_question = std::move(raised);
  replay_position = 0;
  // The Answer command must carry this id. With next_id 7 the question gets 7 and the next one 8.
  pending_question_id = next_id;
  next_question_id = next_id + 1;
  look_ahead = kept_look_ahead;
  look_ahead_running = 0;
}

// Without a state only the clock moves; with one, the whole step is left to the hook.
void World::advance(std::int32_t minutes) {
  if (!state) {
    clock = core::wrap_add(clock, minutes);
    return;
  }
  with_state([&](SimState& s) { hooks.advance(s, *this, minutes); });
}

void World::command(const WorldCommand& c) {
  using K = WorldCommand::Kind;
  switch (c.kind) {
    case K::SetSpeed: {
      // A relative change reads the byte as signed and stops at 0: speed 2 with byte 255 gives 1,
      // and speed 0 stays 0. An absolute one takes the byte as 0 to 255. The upper limit is
      // applied below.
      const std::int32_t wanted =
          c.arg1 != 0 ? std::max<std::int32_t>(0, speed + static_cast<std::int8_t>(c.arg2)) : c.arg2;
      // Keeps the last nonzero speed, so setting speed 0 acts as a pause that TogglePause can end.
      if (speed != 0) remembered_speed = speed;
      speed = static_cast<std::uint8_t>(std::min<std::int32_t>(wanted, MAX_SPEED));
      break;
    }
    case K::TogglePause:
      if (speed != 0) {
        remembered_speed = speed;
        speed = 0;
      } else {
        // The limit matters because create copies the map's speed without capping it.
        speed = std::min(remembered_speed, MAX_SPEED);
      }
      break;
    case K::SeedRandom:
      random = static_cast<std::uint32_t>(c.value);
      break;
    case K::SeedGameRandom:
      game_random = static_cast<std::uint32_t>(c.value);
      break;
    case K::Player:
      // A payload that doesn't match the kind is ignored, and the result is dropped; run is the
      // way to get an outcome back.
      if (const auto* p = std::get_if<PlayerCommand>(&c.payload)) player_command(*p);
      break;
    case K::FoundCompany:
      if (const auto* f = std::get_if<FoundingRequest>(&c.payload)) found_company(*f);
      break;
    case K::Finance:
      if (const auto* f = std::get_if<FinanceCommand>(&c.payload)) finance_run(*f);
      break;
    case K::Answer:
      // An answer with another id, or one sent twice, has no effect. An accepted answer unblocks
      // update, which replays it in the next run.
      if (pending_question && pending_question_id == c.value) {
        pending_question.reset();
        answers.push_back(c.arg1 != 0);
      }
      break;
  }
}

Bytes World::outcome_text() const {
  if (!state || !state->rules) return {};
  return state->rules->outcome_text;
}

// Needs a state. The date, speed and carried value are written from World's members, since those
// are the current ones during play.
Map World::to_save() const {
  core::check_invariant(state != nullptr, "World::to_save needs from_save");
  Map m = formats::pool_records_clone(state->map);
  write_date(m, clock);
  m.speed = speed;
  m.carried = carried;
  m.store_clock();
  // Steps on the copy count into a scratch set: saving leaves the world as it was.
  OpCounters scratch;
  save_fixups(m);
  // The live world's marks stay pending, as only the copy is refreshed.
  if (state->pending_marks) tiles_refresh_marks(scratch, m, *state->pending_marks);
  return m;
}

ResumeState World::resume_state() const {
  if (!state) return {random, game_random, 0, 0, {}};
  return {random, game_random, state->carry.car_serial, state->industry_capacity_at_start,
          state->removed_cars};
}

// Call it after the world is built, since building sets its own values for these fields. Without a
// state only the random states are restored.
void World::resume(const ResumeState& r) {
  random = r.random;
  game_random = r.game_random;
  if (!state) return;
  state->carry.car_serial = r.car_serial;
  state->industry_capacity_at_start = r.industry_capacity_at_start;
  state->removed_cars = r.released_cars;
}

// Replays stored answers in order, then records the first question that has none. From there on it
// returns false just to let the run finish, as update throws that run away. With look_ahead off,
// false is the final answer.
bool World::ask_player(const Prompt& message) {
  if (look_ahead != 1) return false;
  if (replay_position < answers.size()) return answers[replay_position++];
  if (look_ahead_running == 1 && !raised_question) raised_question = message;
  return false;
}

CommandResult World::player_command(const PlayerCommand& command) {
  return with_state(COMMAND_NO_GAME, [&](SimState& s) { return run_player_command(s, *this, command); });
}

namespace {

// The payload of the tags that answer with a cost; the others answer with a new id.
bool answers_cost(const PlayerAction& a) {
  return std::holds_alternative<LayTrack>(a) || std::holds_alternative<Bulldoze>(a) ||
         std::holds_alternative<StationImprovements>(a);
}

// The command word holds either a refusal code or a payload, and cost tells which field the
// payload belongs in.
Outcome outcome_of(CommandResult word, bool cost) {
  Outcome o;
  o.refused = command_refused(word);
  if (o.refused) {
    o.code = command_code(word);
  } else {
    (cost ? o.cost : o.id) = command_payload(word);
  }
  return o;
}

Outcome refused_with(std::int32_t code) {
  Outcome o;
  o.refused = true;
  o.code = code;
  return o;
}

Outcome finance_outcome(FinanceOutcome answer) {
  Outcome o;
  // The code must be read before the move below, since r points into answer. A refusal object can
  // also mean allowed, which is what a passed check returns.
  if (const auto* r = answer.as<FinanceRefusal>(); r != nullptr && !r->allowed()) o = refused_with(r->code);
  o.finance = std::move(answer);
  return o;
}

}  // namespace

// Exec carries the command out; the other mode only runs the checks and reports whether it would
// be refused. An allowed check gives a default Outcome, with no cost or id.
Outcome World::run(const Command& command, Mode mode) {
  if (const auto* action = std::get_if<PlayerAction>(&command)) {
    const PlayerCommand record = encode(*action);
    if (mode == Mode::Exec) return outcome_of(player_command(record), answers_cost(*action));
    const std::uint8_t code =
        with_state(REFUSAL_MISSING, [&](SimState& s) { return check_player_command(s, *this, record); });
    return code == VALIDATION_ALLOWED ? Outcome{} : refused_with(code);
  }
  if (const auto* finance = std::get_if<FinanceCommand>(&command))
    return finance_outcome(mode == Mode::Exec ? finance_run(*finance)
                                              : FinanceOutcome{finance_check(*finance)});
  const auto& request = std::get<FoundingRequest>(command);
  if (mode == Mode::Exec) return outcome_of(found_company(request), false);
  const std::uint8_t code = with_state(REFUSAL_MISSING, [&](SimState& s) {
    // No refusal is mapped to the allowed code, so that both check paths end in the same
    // comparison.
    return founding_refusal(s, *this, request).value_or(VALIDATION_ALLOWED);
  });
  return code == VALIDATION_ALLOWED ? Outcome{} : refused_with(code);
}

CommandResult World::found_company(const FoundingRequest& request) {
  return with_state(COMMAND_NO_GAME, [&](SimState& s) { return company_found(s, *this, request); });
}

bool World::check_placement(std::int32_t x, std::int32_t y, std::int32_t type) {
  return with_state(false, [&](SimState& s) {
    return with_view_placement_check(s, clock, random, game_random, x, y, type, hooks);
  });
}

TrackEndObstacle World::track_obstacle(std::int32_t company, std::int32_t x1, std::int32_t y1,
                                       std::int32_t x2, std::int32_t y2) {
  return with_state(TrackEndObstacle::None, [&](SimState& s) {
    return with_view_track_obstacle(s, clock, random, game_random, company, x1, y1, x2, y2);
  });
}

// Changes the live state, so call it before to_save if the saved copy is to hold the results.
void World::prepare_map_save() {
  with_state([](SimState& s) {
    town_tiles_assign(s);
    territory_land_count(s);
  });
}

FinanceRefusal World::finance_check(const FinanceCommand& command) {
  return with_state(FinanceRefusal{REFUSED_UNKNOWN}, [&](SimState& s) {
    if (!finance_command_is_local(s, command)) return FinanceRefusal{REFUSED_UNKNOWN};
    return finance_command_check(s, clock, command);
  });
}

// Tests only that the command is local and skips finance_command_check; finance_run is the variant
// that checks first.
FinanceOutcome World::finance_execute(const FinanceCommand& command) {
  return with_state(FinanceOutcome::refused(REFUSED_UNKNOWN), [&](SimState& s) {
    if (!finance_command_is_local(s, command)) return FinanceOutcome::refused(REFUSED_UNKNOWN);
    return finance_command_execute(s, *this, command);
  });
}

// Check and execution share one with_state call, so a refused command returns its reason before
// anything is executed.
FinanceOutcome World::finance_run(const FinanceCommand& command) {
  return with_state(FinanceOutcome::refused(REFUSED_UNKNOWN), [&](SimState& s) {
    if (!finance_command_is_local(s, command)) return FinanceOutcome::refused(REFUSED_UNKNOWN);
    const FinanceRefusal check = finance_command_check(s, clock, command);
    if (!check.allowed()) return FinanceOutcome{check};
    return finance_command_execute(s, *this, command);
  });
}

std::optional<ManagerQuote> World::manager_quote(std::int32_t company, std::int32_t slot) {
  // The sim:: prefix is needed here and in the quotes below, because the member of the same name
  // hides the free function.
  return with_state(std::optional<ManagerQuote>{},
                    [&](SimState& s) { return sim::manager_quote(s, company, slot); });
}
DividendLimitQuote World::dividend_limit_quote(std::int32_t company) {
  return with_state(DividendLimitQuote{},
                    [&](SimState& s) { return sim::dividend_limit_quote(s, clock, company); });
}
std::vector<BondRepayRow> World::bond_repay_quote_list(std::int32_t company) {
  return with_state(std::vector<BondRepayRow>{},
                    [&](SimState& s) { return sim::bond_repay_quote_list(s, clock, company); });
}
BondIssueQuote World::bond_issue_quote(std::int32_t company) {
  return with_state(BondIssueQuote{}, [&](SimState& s) { return sim::bond_issue_quote(s, clock, company); });
}
StockQuote World::stock_issue_quote(std::int32_t company) {
  return with_state(StockQuote{}, [&](SimState& s) { return sim::stock_issue_quote(s, clock, company); });
}
ShareTradeQuote World::share_trade_quote(std::int32_t person, std::int32_t company) {
  return with_state(ShareTradeQuote{},
                    [&](SimState& s) { return sim::share_trade_quote(s, clock, person, company); });
}
StockQuote World::buyback_quote(std::int32_t company) {
  return with_state(StockQuote{}, [&](SimState& s) { return sim::buyback_quote(s, clock, company); });
}
ChairmanQuote World::chairman_quote(std::int32_t person, std::int32_t company) {
  return with_state(ChairmanQuote{}, [&](SimState& s) { return sim::chairman_quote(s, person, company); });
}
std::vector<BallotRow> World::finance_list() {
  return with_state(std::vector<BallotRow>{}, [&](SimState& s) { return pending_ballots(s, *this); });
}

// An id without a record gives an empty result, not a blank summary.
std::optional<PlaceSummary> World::place_info(std::uint16_t id) {
  return with_state(std::optional<PlaceSummary>{}, [&](SimState& s) -> std::optional<PlaceSummary> {
    const formats::PoolRecord* r = s.map.pool(PoolKind::Place).get(id);
    if (!r) return std::nullopt;
    return place_summary(id, r->bytes);
  });
}

std::vector<PlaceSummary> World::place_list() {
  return with_state(std::vector<PlaceSummary>{},
                    [](SimState& s) { return summary_rows(s, PoolKind::Place, place_summary); });
}

std::vector<TerritorySummary> World::territory_list() {
  return with_state(std::vector<TerritorySummary>{},
                    [](SimState& s) { return summary_rows(s, PoolKind::Territory, territory_summary_of); });
}

}  // namespace kelvo::sim
