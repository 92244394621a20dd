#pragma once
// The simulation's two random generators. Both are plain 32-bit states kept
// in the World, so a copied world draws the same numbers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvo::sim {

// The range generator: state × 1103515245 + 12345. hi == lo returns lo
// without stepping; hi < lo is a broken invariant.
std::int32_t rng_range(std::uint32_t& state, std::int32_t lo, std::int32_t hi);

// The game's own generator: state × 214013 + 2531011; a draw is 15 bits.
// Inline: every smoke object makes four to eight draws.
inline constexpr std::uint32_t GAME_RNG_MUL = 214013u;
inline constexpr std::uint32_t GAME_RNG_ADD = 2531011u;
inline std::uint32_t game_rng_draw(std::uint32_t& state) {
  state = state * GAME_RNG_MUL + GAME_RNG_ADD;
  return (state >> 16) & 0x7FFFu;
}
// A draw in 0..n: one draw for n below 32768, else two combined.
std::uint32_t game_rng_upto(std::uint32_t& state, std::uint16_t n);
// The same from draws already made; `second` counts only for n of 32768 and over.
inline std::uint32_t game_rng_upto_of(std::uint32_t first, std::uint32_t second, std::uint16_t n) {
  const std::uint32_t m = std::uint32_t{n} + 1u;
  return (n < 32768 ? first : first * 32768u + second) % m;
}

// The state after `steps` draws, worked out by doubling the step instead of
// making them: a run of smoke objects whose draws nothing reads jumps the
// whole run.
inline constexpr std::uint32_t game_rng_after(std::uint32_t state, std::uint64_t steps) {
  std::uint32_t mul = GAME_RNG_MUL;
  std::uint32_t add = GAME_RNG_ADD;
  for (; steps != 0; steps >>= 1) {
    if ((steps & 1) != 0) state = state * mul + add;
    add = add * mul + add;  // the step taken twice
    mul *= mul;
  }
  return state;
}

// The game generator stepped i + 1 times from a state is state × mul[i] + add[i].
struct GameRngJumps {
  std::array<std::uint32_t, 8> mul{};
  std::array<std::uint32_t, 8> add{};
};
inline constexpr GameRngJumps GAME_RNG_JUMPS = [] {
  GameRngJumps j;
  std::uint32_t mul = 1;
  std::uint32_t add = 0;
  for (std::size_t i = 0; i < j.mul.size(); ++i) {
    mul *= GAME_RNG_MUL;
    add = add * GAME_RNG_MUL + GAME_RNG_ADD;
    j.mul[i] = mul;
    j.add[i] = add;
  }
  return j;
}();

// The game generator's next few draws, each worked out from the state by
// its own jump rather than one after another: a run of draws then waits on
// one multiplication instead of a chain of them (a smoke object makes a run
// of four to eight). Gives exactly what game_rng_draw gives in turn.
class GameRngRun {
 public:
  static constexpr std::size_t MAX = GAME_RNG_JUMPS.mul.size();
  // `count` at most MAX.
  explicit GameRngRun(std::size_t count);
  std::size_t count() const { return count_; }
  // Draws count() in turn into out[0, count()) and steps the state past them.
  void draw(std::uint32_t& state, std::span<std::uint32_t, MAX> out) const {
    for (std::size_t i = 0; i < MAX; ++i) out[i] = at(state, i);
    skip(state);
  }
  // The i-th draw (i below MAX) of a run from `state`, alone.
  static std::uint32_t at(std::uint32_t state, std::size_t i) {
    return ((state * GAME_RNG_JUMPS.mul[i] + GAME_RNG_JUMPS.add[i]) >> 16) & 0x7FFFu;
  }
  // Steps the state past the run without drawing.
  void skip(std::uint32_t& state) const {
    state = state * GAME_RNG_JUMPS.mul[count_ - 1] + GAME_RNG_JUMPS.add[count_ - 1];
  }

 private:
  std::size_t count_;
};

}  // namespace kelvo::sim
