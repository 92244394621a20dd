#pragma once
// Music of the synthetic game: short tunes made here from tones and simple
// melodies, encoded as MPEG Layer III (22050 Hz mono, 32 kbit/s constant
// rate) into data2/.

#include "tools/make-game/make_game.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kelvo::mkgame {

struct TuneSpec {
  std::string_view name;                // the file in data2/
  std::span<const std::uint8_t> notes;  // MIDI note numbers; 0 is a rest
  std::uint32_t note_ms;
};

// The six tracks: the menu tune (smallest name in byte order), one whose
// name begins with C and one with W, and three in-game tunes.
std::span<const TuneSpec> tunes();

inline constexpr std::uint32_t MUSIC_RATE = 22050;

// The samples of a tune at MUSIC_RATE, mono.
std::vector<std::int16_t> synthesise_tune(const TuneSpec& tune);
// Mono samples at MUSIC_RATE as an MP3 stream without a VBR tag.
std::expected<core::ByteVec, std::string> encode_mp3(std::span<const std::int16_t> samples);

// Step: writes every tune into data2/.
std::expected<void, std::string> write_music(GameFolder& folder);

}  // namespace kelvo::mkgame
