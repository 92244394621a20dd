#pragma once
// The context one mutating operation runs in: the rule constants, the
// working lists the game's routines share, and the train-step view. Building
// it moves the state's events, removed-car archive and carry values into the
// view; ending it moves them back.

#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/hooks.hpp"
#include "vesk-sim/rules_const.hpp"
#include "vesk-sim/view.hpp"

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kelvo::sim {

// Tag 1: a scenario trigger, kind in byte 1. Tag 0: an investment notice
// with two 32-bit values at bytes 4 and 8.
struct OutcomeEntry {
  std::array<std::uint8_t, 12> bytes{};
  static OutcomeEntry trigger(std::uint8_t kind) {
    OutcomeEntry e;
    e.bytes[0] = 1;
    e.bytes[1] = kind;
    return e;
  }
};

// The image's i32 at this offset is the electrification price per tile.
inline constexpr std::size_t CONTEXT_IMAGE_VALUE = 124096;

struct OpContext {
  struct AreaBuffer {
    ByteVec bytes;
    std::array<std::int32_t, 4> values{};
  };
  // The tiles that were track-blocked before an operation changed them.
  struct BlockedSnapshot {
    TileRect rect;
    std::optional<ByteVec> grid;  // one byte per tile of rect, row by row
  };
  // A vertex whose height levelling changed, with its height before.
  struct VertexChange {
    std::int32_t vertex = 0;
    std::int32_t old_height = 0;
    bool operator==(const VertexChange&) const = default;
  };

  explicit OpContext(TrainStepView& v);
  // Ends the context: the carried f32 goes back to the view and the working
  // lists are released.
  void drop();

  RuleConstants rules;
  std::vector<OutcomeEntry> outcomes;
  std::vector<std::uint8_t> triggers;
  std::vector<std::int32_t> persons;  // the computer persons who trade shares this month
  std::vector<std::uint32_t> words;
  std::optional<std::vector<std::pair<std::int32_t, std::int32_t>>> route_pairs;
  std::optional<AreaBuffer> area;
  std::optional<ByteVec> work;
  std::optional<std::vector<VertexChange>> elevation_changes;
  BlockedSnapshot blocked;
  std::optional<ByteVec> keep_grid;  // set only while a company is liquidated
  std::uint8_t classification = 0;
  TrainStepView& view;
  std::shared_ptr<void> shared;
  // The tiles whose marks wait for a refresh.
  std::uint32_t pending_set = 0;
  TileRect pending;
  std::int32_t acting_company = 0;
  float carried_f32 = 0;
  // Track options of a laying operation and its prices.
  std::int32_t bridge_type = 1;
  std::int32_t piece_price = 2000;
  std::int32_t electrification_price = 0;
  std::uint8_t single_track = 0;
  std::uint8_t electric = 0;
  std::uint8_t deferred_rebuild = 0;
  std::uint8_t refresh_suppressed = 0;  // read by bulldozing; nothing sets it
  std::uint8_t double_track = 0;        // set for the computer companies' operations
  // Set in the computer players' turns: steep steps cost more in a search.
  std::uint8_t computer_company = 0;
  // What the last route search with a count owner walked, and how much of
  // it lay off that owner's track.
  std::int32_t off_owner_count = 0;
  std::int32_t walked_count = 0;
};

// One run: the view over the state, the context over the view. finish()
// ends the context and writes the view back into the state; the destructor
// does so if nobody did.
class OpRun {
 public:
  OpRun(SimState& state, GameClock clock, std::uint32_t& random, std::uint32_t& game_random);
  ~OpRun() { finish(); }
  OpRun(const OpRun&) = delete;
  OpRun& operator=(const OpRun&) = delete;
  OpContext& ctx() { return ctx_; }
  TrainStepView& view() { return view_; }
  void finish();

 private:
  TrainStepView view_;
  OpContext ctx_;  // built after the view it borrows
  bool finished_ = false;
};

// The finishing step of a context: a deferred network rebuild becomes the view's
// carried flag, queued trigger kinds become outcome entries, and the outcome
// list is taken out.
std::vector<OutcomeEntry> ai_context_finish(OpContext& ctx);

// Runs a player's command in a fresh context and fires the trigger kinds it
// queued once the state is written back.
CommandResult run_player_command(SimState& state, World& world, const PlayerCommand& command);
// Only the check of a player's command: VALIDATION_ALLOWED or the refusal code.
std::uint8_t check_player_command(SimState& state, World& world, const PlayerCommand& command);

// Operations run one each in a fresh context; what they queue is dropped.
TrackEndObstacle with_view_track_obstacle(SimState& state, GameClock clock, std::uint32_t& random,
                                          std::uint32_t& game_random, std::int32_t company, std::int32_t x1,
                                          std::int32_t y1, std::int32_t x2, std::int32_t y2);
bool with_view_placement_check(SimState& state, GameClock clock, std::uint32_t& random,
                               std::uint32_t& game_random, std::int32_t x, std::int32_t y, std::int32_t type,
                               const SimHooks& hooks = default_hooks());
void effect_confiscate_1_2(SimState& state, GameClock clock, std::uint32_t& random,
                           std::uint32_t& game_random, std::uint32_t a, std::int32_t b);
void effect_confiscate_any(SimState& state, GameClock clock, std::uint32_t& random,
                           std::uint32_t& game_random, std::uint32_t a, std::int32_t b, std::uint8_t c,
                           std::uint8_t d);
void effect_confiscate_4(SimState& state, GameClock clock, std::uint32_t& random, std::uint32_t& game_random,
                         std::uint32_t a, std::int32_t b);
void effect_train_delete(SimState& state, GameClock clock, std::uint32_t& random, std::uint32_t& game_random,
                         std::int32_t train);
void effect_station_op(SimState& state, GameClock clock, std::uint32_t& random, std::uint32_t& game_random,
                       std::int32_t a, std::uint8_t b, std::uint8_t c, std::int32_t d);

}  // namespace kelvo::sim
