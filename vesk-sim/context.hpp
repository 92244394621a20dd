#pragma once
// The context one mutating operation runs in: the rule constants, the
// working lists the game's routines share, and the train-step view. Building
// it moves the state's events, removed-car archive and carry values into the
// view; ending it moves them back.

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

// The image's i32 at this offset is copied into every context.
inline constexpr std::size_t CONTEXT_IMAGE_VALUE = 124096;

struct OpContext {
  struct AreaBuffer {
    ByteVec bytes;
    std::array<std::int32_t, 4> values{};
  };
  enum Flag : std::size_t { Flag1, Flag2, NetworkRebuildDue, NetworkRebuildDeferred, ComputerTurn };

  explicit OpContext(TrainStepView& v);
  // Ends the context: the carried f32 goes back to the view and the working
  // lists are released.
  void drop();

  RuleConstants rules;
  std::vector<OutcomeEntry> outcomes;
  std::vector<std::uint8_t> triggers;
  std::vector<std::uint32_t> words;
  std::optional<std::vector<std::pair<std::int32_t, std::int32_t>>> route_pairs;
  std::optional<AreaBuffer> area;
  std::optional<ByteVec> work;
  TrainStepView& view;
  std::shared_ptr<void> shared;
  std::int32_t changed_area_set = 0;
  TileRect changed_area;
  std::int32_t acting_company = 0;
  float carried_f32 = 0;
  std::array<std::int32_t, 4> route_search{0, 0, 1, 2000};
  std::int32_t image_value = 0;
  std::array<std::uint8_t, 5> flags{};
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

// The finishing step of a context: a due network rebuild becomes the view's
// carried flag, queued trigger kinds become outcome entries, and the outcome
// list is taken out.
std::vector<OutcomeEntry> ai_context_finish(OpContext& ctx);

// Runs a player's command in a fresh context and fires the trigger kinds it
// queued once the state is written back.
CommandResult run_player_command(SimState& state, World& world, const PlayerCommand& command);

// Operations run one each in a fresh context; what they queue is dropped.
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
