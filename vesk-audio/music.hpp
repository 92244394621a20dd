#pragma once
// The music playlist: the MP3 files of the game folder's data2, sorted, a few
// marked as special, and the choice of what plays next. The player never
// touches the engine: each operation returns the commands to carry out.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace kelvo::audio {

inline constexpr std::size_t MAX_TRACKS = 60;
inline constexpr std::size_t MAX_TRACK_NAME = 40;  // bytes
inline constexpr std::uint64_t FADE_OUT_MS = 1300;
inline constexpr std::uint64_t FADE_IN_MS = 500;
inline constexpr std::uint64_t CUT_MS = 10;  // a track replaced while it still plays

// xorshift64*: the music's own generator, for its choices only.
class AudioRng {
 public:
  explicit AudioRng(std::uint64_t v) : state_((v ^ 0x9E3779B97F4A7C15ull) | 1) {}
  std::uint64_t next_u64();
  // 0 .. n-1 for n >= 1.
  std::uint32_t below(std::uint32_t n);
  std::uint64_t state() const { return state_; }

 private:
  std::uint64_t step();
  std::uint64_t state_;
};

struct MusicTrack {
  std::string name;         // file name without folder
  std::uint32_t stamp = 0;  // larger: played more recently
  bool special = false;     // repeats while it plays; a category of its own
  std::uint8_t category = 1;
  bool operator==(const MusicTrack&) const = default;
};

// Categories: 0 the menu music, 1 the rotation during a game, 2 and 3 the
// first track whose name begins with C or W.
inline constexpr std::uint8_t MENU_MUSIC = 0;
inline constexpr std::uint8_t GAME_MUSIC = 1;

struct MusicCommand {
  struct Stop {
    std::uint64_t fade_ms = 0;
    bool operator==(const Stop&) const = default;
  };
  struct Play {
    std::size_t track = 0;
    std::uint64_t fade_in_ms = 0;  // 0: at full level
    bool operator==(const Play&) const = default;
  };
  std::variant<Stop, Play> value;
  bool operator==(const MusicCommand&) const = default;
};
using MusicCommands = std::vector<MusicCommand>;

struct PendingTrack {
  std::size_t track = 0;
  std::uint64_t due = 0;  // audio clock, ms
  bool operator==(const PendingTrack&) const = default;
};

class MusicPlayer {
 public:
  static MusicPlayer create(std::vector<std::string> names, AudioRng rng);

  // The track to play next in category c (every track when c has none), or
  // none without tracks. Stamps the track it returns.
  std::optional<std::size_t> pick(std::uint8_t category);

  MusicCommands set_category(std::uint32_t category, std::uint64_t now);
  // Moves on to another track.
  MusicCommands start(std::uint64_t now);
  // Starts a pending track that is due.
  MusicCommands tick(std::uint64_t now);
  // What follows a track that reached its end.
  MusicCommands on_track_end();

  const std::vector<MusicTrack>& tracks() const { return tracks_; }
  std::optional<std::size_t> current() const { return current_; }
  std::optional<PendingTrack> pending() const { return pending_; }
  std::optional<std::uint8_t> category() const { return category_; }
  std::uint32_t next_stamp() const { return next_stamp_; }

 private:
  explicit MusicPlayer(AudioRng rng) : rng_(rng) {}
  MusicCommands start_track(std::size_t track, std::uint64_t now);
  std::vector<std::size_t> eligible(std::uint8_t category) const;
  std::optional<std::size_t> latest(std::uint8_t category) const;
  std::uint8_t wanted() const { return category_.value_or(GAME_MUSIC); }

  std::optional<std::size_t> current_;
  std::optional<PendingTrack> pending_;
  std::vector<MusicTrack> tracks_;
  AudioRng rng_;
  std::uint32_t next_stamp_ = 2000;
  std::optional<std::uint8_t> category_;
};

// The names of the MP3 files of a folder, in listing order. Entries are not
// checked for being files.
std::expected<std::vector<std::string>, std::error_code> list_music(const std::filesystem::path& dir);

}  // namespace kelvo::audio
