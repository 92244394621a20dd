#pragma once
// One game in progress as the screens see it: the simulation state in its
// box, the game clock, the two random generators, the speed control and the
// yes/no questions that scenario rules put to the player.

#include "vesk-formats/records/rule.hpp"
#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/commands.hpp"
#include "vesk-sim/deep_box.hpp"
#include "vesk-sim/economy/ballots.hpp"
#include "vesk-sim/hooks.hpp"
#include "vesk-sim/scenario/editor.hpp"
#include "vesk-sim/state.hpp"

#include <array>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvo::sim {

inline constexpr std::uint8_t MAX_SPEED = 10;
inline constexpr std::uint8_t DEFAULT_REMEMBERED_SPEED = 3;
inline constexpr std::uint32_t QUESTION_PRESENTATION = 2;
inline constexpr std::size_t RULE_PRESENTATION = formats::rule_field::OUTPUT_KIND.offset;

// A copy of the rule message that asks a question.
struct Prompt {
  std::array<std::string, 3> texts;
  std::uint64_t value64 = 0;
  std::uint32_t value32 = 0;
  std::uint8_t presentation = 0;
  std::uint8_t flag = 0;
  bool operator==(const Prompt&) const = default;
};

struct WorldCommand {
  enum class Kind : std::uint8_t {
    SetSpeed,
    TogglePause,
    SeedRandom,
    SeedGameRandom,
    Player,
    FoundCompany,
    Finance,
    Answer
  };
  Kind kind{};
  std::uint8_t arg1 = 0;
  std::uint8_t arg2 = 0;
  std::int32_t value = 0;  // the seed, or the question id
  std::variant<std::monostate, PlayerCommand, FoundingRequest, FinanceCommand> payload;

  static WorldCommand set_speed(bool relative, std::int8_t value);
  static WorldCommand toggle_pause() { return {Kind::TogglePause, 0, 0, 0, {}}; }
  static WorldCommand seed_random(std::int32_t seed) { return {Kind::SeedRandom, 0, 0, seed, {}}; }
  static WorldCommand seed_game_random(std::int32_t seed) { return {Kind::SeedGameRandom, 0, 0, seed, {}}; }
  static WorldCommand player(const PlayerCommand& c) { return {Kind::Player, 0, 0, 0, c}; }
  static WorldCommand found_company(const FoundingRequest& r) { return {Kind::FoundCompany, 0, 0, 0, r}; }
  static WorldCommand finance(const FinanceCommand& c) { return {Kind::Finance, 0, 0, 0, c}; }
  static WorldCommand answer(bool yes, std::int32_t id) {
    return {Kind::Answer, std::uint8_t{yes}, 0, id, {}};
  }
};

// What the place editor sends for one place.
struct PlaceEdit {
  std::string name;
  std::vector<std::uint16_t> weights;  // per industry type; empty keeps them
  std::uint16_t id = 0;
  std::uint8_t type = 0;  // 0 city, 1 region, 2 label
  std::uint8_t size = 0;
  std::uint8_t architecture = 0;
  std::uint8_t trend = 0;  // a signed byte
};

// What the territory editor sends for one territory.
struct TerritoryEdit {
  std::string name;
  std::array<std::uint8_t, 4> rights{};
  std::array<std::uint8_t, 4> buyable{};
  std::uint16_t goodwill = 0;
  std::uint8_t border_visible = 0;
  std::uint8_t remap_right_click = 0;
  std::uint8_t separate_purchases = 0;
  std::uint8_t remap_to = 0;
  std::uint8_t id = 0;
};

// A new territory's id, or the code of the refusal.
struct TerritoryAdded {
  bool refused = false;
  std::uint8_t code = 0;
  std::uint32_t id = 0;
  bool operator==(const TerritoryAdded&) const = default;
};

// Result codes of the place and territory editing methods.
inline constexpr std::uint8_t EDIT_NO_STATE = 19;
inline constexpr std::uint8_t EDIT_OFF_MAP = 20;
inline constexpr std::uint8_t EDIT_PLACE_COVERED = 21;
inline constexpr std::uint8_t EDIT_UNKNOWN_PLACE = 22;
inline constexpr std::uint8_t EDIT_TOO_MANY_TERRITORIES = 23;
inline constexpr std::uint8_t EDIT_UNKNOWN_TERRITORY = 24;
inline constexpr std::uint8_t EDIT_DONE = 255;
// A refused 32-bit answer: low byte 1, the code in the second byte.
inline constexpr std::uint32_t edit_refusal(std::uint8_t code) {
  return std::uint32_t{code} << 8 | 1;
}

// The options of a new game, made from the scenario map.
NewGameOptions new_game_options(const formats::Map& map, Bytes name, bool campaign, std::int32_t seed);

// What a running game keeps beside its records and a save file has no room
// for: the two generators, the car serial counter, the released-car memory
// and the Industry pool's size when the game was opened (past it, new
// buildings show the allocator's fill). A save's side file carries it, so
// that a reopened game goes on as it would have.
struct ResumeState {
  std::uint32_t random = 0;
  std::uint32_t game_random = 0;
  std::int32_t car_serial = 0;
  std::uint64_t industry_capacity_at_start = 0;
  std::map<std::uint32_t, ByteVec> released_cars;
  bool operator==(const ResumeState&) const = default;
};

class World {
 public:
  // Copies are deep: the state box copies the state whole.

  static World create(const formats::Map& map, const formats::DataTables& tables, std::uint32_t seed,
                      std::uint32_t game_seed);
  // A world from a save; saves older than 9032 are converted and rebuilt.
  static World from_loaded(const formats::Map& map, const formats::DataTables& tables, std::uint32_t seed);
  // A new game from a scenario map of any version the reader accepts.
  static World from_scenario(const formats::Map& map, const NewGameOptions& options,
                             const formats::DataTables& tables, std::uint32_t seed);
  // A full copy: state, pools, tables, questions and all.
  World clone() const { return *this; }

  void update(std::int32_t minutes);
  void advance(std::int32_t minutes);
  void command(const WorldCommand& command);
  Bytes outcome_text() const;
  formats::Map to_save() const;
  ResumeState resume_state() const;
  // The tiles whose picture may have changed since the last call, clipped
  // to the map (see SimState::drawn_changes); none when nothing changed.
  std::optional<TileRect> take_drawn_changes();
  // Takes up a game where its save left it; without a state only the generators are set.
  void resume(const ResumeState& r);
  bool ask_player(const Prompt& message);

  // The program's one way to have the player's commands checked or carried out.
  Outcome run(const Command& command, Mode mode);

  // The steps `run` takes, in the game's own words: the 36-byte record and
  // its result word, the founding, and the finance entries.
  CommandResult player_command(const PlayerCommand& command);
  CommandResult found_company(const FoundingRequest& request);
  bool check_placement(std::int32_t x, std::int32_t y, std::int32_t type);
  // Which rule for the two ends of new track refuses it, if one does.
  TrackEndObstacle track_obstacle(std::int32_t company, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                  std::int32_t y2);
  void prepare_map_save();
  // The finance entries take a command only from the local player (the
  // first active human person) for himself or the company he chairs.
  FinanceRefusal finance_check(const FinanceCommand& command);
  FinanceOutcome finance_execute(const FinanceCommand& command);
  FinanceOutcome finance_run(const FinanceCommand& command);
  std::optional<ManagerQuote> manager_quote(std::int32_t company, std::int32_t slot);
  DividendLimitQuote dividend_limit_quote(std::int32_t company);
  std::vector<BondRepayRow> bond_repay_quote_list(std::int32_t company);
  BondIssueQuote bond_issue_quote(std::int32_t company);
  StockQuote stock_issue_quote(std::int32_t company);
  ShareTradeQuote share_trade_quote(std::int32_t person, std::int32_t company);
  StockQuote buyback_quote(std::int32_t company);
  ChairmanQuote chairman_quote(std::int32_t person, std::int32_t company);
  std::vector<BallotRow> finance_list();
  std::optional<PlaceSummary> place_info(std::uint16_t id);
  std::vector<PlaceSummary> place_list();
  std::vector<TerritorySummary> territory_list();

  // Map editing. Without a state each answers its own code and changes nothing.
  std::uint32_t editor_add_player(const formats::TextTable& texts);
  std::uint8_t editor_pick_persona(const formats::TextTable& texts, std::uint16_t id, std::int32_t value);
  bool editor_fill(std::int32_t column, std::int32_t row, std::uint8_t cls, FillMatch match, bool adjacent);
  void editor_road(std::int32_t x, std::int32_t y, bool on);
  void editor_paint_terrain(std::int32_t x, std::int32_t y, std::int32_t r, std::uint8_t cls);
  void editor_river(std::int32_t x, std::int32_t y, bool on);
  void editor_trees(std::int32_t x, std::int32_t y, std::int32_t radius, std::uint8_t kind,
                    std::int32_t amount);
  void editor_reserve_cells(std::int32_t x, std::int32_t y, std::int32_t r);
  void editor_restore(formats::Map snapshot);
  void editor_height_brush(HeightBrushMode mode, std::int32_t column, std::int32_t row, std::int32_t radius,
                           std::int32_t strength);
  void editor_paint_mixed(std::int32_t x, std::int32_t y, std::int32_t r, std::uint8_t mix);
  void editor_paint_territory(std::int32_t x, std::int32_t y, std::int32_t r, std::uint8_t territory);
  void editor_apply_heightmap(const PcxImage& image, std::int32_t scale);
  std::uint8_t editor_remove_territory(std::uint32_t id);
  std::uint32_t editor_add_place(std::int32_t x, std::int32_t y, std::uint8_t kind, Bytes name);
  std::uint8_t editor_edit_place(const PlaceEdit& edit);
  std::uint8_t editor_remove_place(std::uint16_t id);
  TerritoryAdded editor_add_territory(Bytes name);
  std::uint8_t editor_edit_territory(const TerritoryEdit& edit);
  std::uint64_t editor_op(std::uint32_t type, std::uint8_t rotation, std::int32_t column, std::int32_t row);
  std::uint16_t editor_bulldoze(std::int32_t x, std::int32_t y, std::int32_t size);

  bool has_state() const { return state != nullptr; }

  // Pending ballots; copied with the World, never saved.
  std::vector<MergerBallot> merger_votes;
  std::vector<ElectionBallot> election_votes;
  std::vector<bool> answers;
  std::optional<Prompt> raised_question;
  std::optional<Prompt> pending_question;
  std::int32_t pending_question_id = 0;
  std::uint64_t replay_position = 0;
  std::int32_t next_question_id = 0;
  std::uint8_t look_ahead = 0;
  std::uint8_t look_ahead_running = 0;
  DeepBox<SimState> state;
  GameClock clock = 0;
  std::uint32_t random = 0;
  std::uint32_t game_random = 0;
  std::int32_t carried = 0;
  std::uint8_t speed = 0;
  std::uint8_t remembered_speed = DEFAULT_REMEMBERED_SPEED;
  // The steps a running World calls; tests put their own in.
  SimHooks hooks;

 private:
  // Takes the state out for the call and puts it back; without a state the
  // answer is `none`.
  template <typename R, typename F>
  R with_state(R none, F&& f) {
    if (!state) return none;
    DeepBox<SimState> taken = std::move(state);
    R r = f(*taken);
    state = std::move(taken);
    return r;
  }
  template <typename F>
  void with_state(F&& f) {
    if (!state) return;
    DeepBox<SimState> taken = std::move(state);
    f(*taken);
    state = std::move(taken);
  }
  bool rules_can_ask() const;
};

}  // namespace kelvo::sim
