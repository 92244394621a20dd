#pragma once
// The audio service of the window mode: the game's sound effects from its
// archives and its music from data2, played through an AudioEngine. Created
// once before the window loop runs; used only on the main thread.

#include "vesk-audio/engine.hpp"
#include "vesk-audio/error.hpp"
#include "vesk-audio/music.hpp"
#include "vesk-audio/settings.hpp"
#include "vesk-audio/sfx.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelvo::audio {

inline constexpr std::uint32_t EFFECT_SOUNDS = 256;  // playing at once
inline constexpr std::uint32_t MUSIC_SOUNDS = 8;
inline constexpr std::uint32_t VOLUME_TRANSITION_MS = 10;
inline constexpr float SILENT_DB = -60.0f;

// -60 dB at 0 %, 0 dB at 100 % or more, else 20 log10(p / 100) in single precision.
float percent_to_db(std::uint8_t percent);

// Whole milliseconds of an elapsed time, saturating.
std::uint64_t audio_clock_ms(std::chrono::steady_clock::duration elapsed);
// Nanoseconds since 1970 (wrapping), or 0x12345678 for a clock before 1970.
std::uint64_t wall_clock_seed(std::chrono::system_clock::time_point now);

using EngineFactory = std::function<std::expected<std::unique_ptr<AudioEngine>, std::string>()>;

// What the program takes from its surroundings; tests replace each.
struct AudioHooks {
  EngineFactory make_engine;
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  std::function<std::chrono::system_clock::time_point()> wall = std::chrono::system_clock::now;
};

class Audio {
 public:
  // The service of a game folder on the mixer engine.
  static std::expected<Audio, AudioError> create(const std::filesystem::path& game_dir);
  static std::expected<Audio, AudioError> create(const std::filesystem::path& game_dir, AudioHooks hooks);

  void set_volumes(const AudioSettings& settings);
  // Plays a sound event on the effects sub-mix; a missing sound or a refused
  // play is silent.
  void play_sfx(std::uint8_t kind);
  // Carries out the player's commands in order; the first failure ends them.
  std::expected<void, AudioError> run_music(const MusicCommands& commands);
  // Once a frame: starts a due track and follows a track that ended.
  std::expected<void, AudioError> poll_music();

  // Milliseconds since the service was created.
  std::uint64_t clock_ms() const { return audio_clock_ms(hooks_.now() - started_); }
  MusicPlayer& player() { return player_; }
  const SoundSlots& sounds() const { return sounds_; }
  const std::filesystem::path& music_dir() const { return music_dir_; }
  std::optional<StreamId> current_music() const { return current_music_; }

 private:
  Audio(std::unique_ptr<AudioEngine> engine, SoundSlots sounds, MusicPlayer player,
        std::filesystem::path music_dir, AudioHooks hooks);
  std::expected<void, AudioError> play_track(std::size_t track, std::uint64_t fade_in_ms);
  void stop_music(std::uint64_t fade_ms);

  std::unique_ptr<AudioEngine> engine_;
  SoundSlots sounds_;
  std::array<std::optional<ClipId>, SOUND_SLOTS> clips_;  // the engine's copy of each slot
  MusicPlayer player_;
  std::filesystem::path music_dir_;
  std::optional<StreamId> current_music_;
  AudioHooks hooks_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace kelvo::audio
