#pragma once
// Sound effects of the synthetic game: short procedurally made tones stored
// as headerless PCM entries, and a patch archive that replaces one of them.

#include "tools/make-game/make_game.hpp"

#include <cstdint>
#include <string_view>

namespace kelvo::mkgame {

struct SoundPlan {
  std::string_view name;
  std::uint32_t rate;
  std::uint8_t bits;  // 8 (unsigned) or 16 (signed little-endian); always one channel
  double hz;          // the tone's pitch
};
inline constexpr SoundPlan SOUNDS[] = {
    {"buttu61m.raw", 11025, 16, 880},  {"buttd61m.raw", 11025, 16, 660}, {"scrol61m.raw", 11025, 16, 520},
    {"scro261m.raw", 11025, 16, 500},  {"clock82m.raw", 22050, 8, 1200}, {"tab__61m.raw", 11025, 16, 740},
    {"paget61m.raw", 11025, 16, 330},  {"page261m.raw", 11025, 16, 350}, {"papfl61m.raw", 11025, 16, 300},
    {"papnw61m.raw", 11025, 16, 280},  {"bulld61m.raw", 11025, 16, 90},  {"laytr61m.raw", 11025, 16, 160},
    {"whis161m.raw", 11025, 16, 1500}, {"chug161m.raw", 11025, 16, 70},  {"ANNCL61m.raw", 11025, 16, 440},
};
// The sound that data/VESK_06.QBA holds again, with a different tone.
inline constexpr std::string_view PATCHED_SOUND = "buttu61m.raw";
inline constexpr double PATCHED_HZ = 990;

// A decaying tone of `ms` milliseconds in the given sample format.
core::ByteVec make_tone(std::uint32_t rate, std::uint8_t bits, double hz, std::uint32_t ms);

// Step: adds the sounds to VESK.QBA and the patched one to VESK_06.QBA.
std::expected<void, std::string> add_sounds(GameFolder& folder);

}  // namespace kelvo::mkgame
