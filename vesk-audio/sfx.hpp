#pragma once
// Sound effects: the program's sound-file table (125 slots, each a headerless
// PCM entry of the archives) and its sound-event table (what each event kind
// plays, how loud, whether it loops).

#include "vesk-audio/engine.hpp"
#include "vesk-audio/error.hpp"
#include "vesk-formats/pcm.hpp"
#include "vesk-formats/qba.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace kelvo::audio {

inline constexpr std::size_t SOUND_SLOTS = 125;
inline constexpr std::size_t SOUND_EVENTS = 56;

struct SoundFile {
  std::string_view file;  // the archive entry's name
  std::uint32_t sample_rate = 0;
  std::uint8_t sound_id = 0;
  std::uint8_t channels = 0;
  std::uint8_t bits = 0;  // per sample: 8 or 16
  bool operator==(const SoundFile&) const = default;
};

struct SoundEvent {
  std::uint8_t sound_id = 0;
  std::uint8_t volume = 0;  // percent
  bool loop = false;
  bool operator==(const SoundEvent&) const = default;
};

// One slot per sound id; empty when no archive holds the file.
using SoundSlots = std::array<std::optional<SoundClip>, SOUND_SLOTS>;

// The row of a sound id, or none for ids 0, 114 and above 124.
std::optional<SoundFile> sfx_row(std::uint8_t sound_id);
// The record of an event kind; kinds above 55 get the default record.
SoundEvent sound_event(std::uint8_t kind);

// Decodes every sound the archives (newest patch first) hold. One file that
// does not fit its row fails the whole table.
std::expected<SoundSlots, AudioError> load_sound_table(std::span<const formats::QbaArchive> archives);

// Stereo frames of converted samples: mono is copied to both sides; of more
// channels the first two are kept and a partial last frame is dropped.
SoundClip pcm16_to_frames(const formats::PcmSamples& pcm);

}  // namespace kelvo::audio
