#pragma once
// A recording audio engine for tests: every call is kept with its values,
// and a test decides when a stream ends and which opens fail.

#include "vesk-audio/engine.hpp"

#include <optional>
#include <set>
#include <variant>

namespace kelvo::audio {

namespace fake {
struct SubMix {
  Bus bus;
  std::uint32_t capacity;
  bool operator==(const SubMix&) const = default;
};
struct Gain {
  Bus bus;
  float db;
  std::uint32_t transition_ms;
};
struct ClipLoad {
  ClipId clip;
  SoundClip sound;
};
struct ClipPlay {
  ClipId clip;
  float db;
  bool loop;
};
struct StreamOpen {
  StreamId stream;
  std::filesystem::path file;
  bool operator==(const StreamOpen&) const = default;
};
struct StreamPlay {
  StreamId stream;
  bool loop;
  std::uint64_t fade_in_ms;
  bool operator==(const StreamPlay&) const = default;
};
struct StreamStop {
  StreamId stream;
  std::uint64_t fade_out_ms;
  bool operator==(const StreamStop&) const = default;
};
using Call = std::variant<SubMix, Gain, ClipLoad, ClipPlay, StreamOpen, StreamPlay, StreamStop>;
}  // namespace fake

class FakeEngine final : public AudioEngine {
 public:
  std::vector<fake::Call> calls;
  // Failure texts a test sets up.
  std::optional<std::string> fail_sub_mix;
  std::optional<std::string> fail_open;
  std::optional<std::string> fail_play_stream;

  // Lets a playing stream reach its end.
  void end_stream(StreamId stream) { ended_.insert(stream); }
  // The calls of one kind, in order.
  template <typename T>
  std::vector<T> calls_of() const {
    std::vector<T> out;
    for (const fake::Call& c : calls)
      if (const T* t = std::get_if<T>(&c)) out.push_back(*t);
    return out;
  }

  std::expected<void, std::string> add_sub_mix(Bus bus, std::uint32_t capacity) override;
  void set_gain(Bus bus, float db, std::uint32_t transition_ms) override;
  std::expected<ClipId, std::string> load_clip(const SoundClip& clip) override;
  std::expected<void, std::string> play_clip(ClipId clip, float db, bool loop) override;
  std::expected<StreamId, std::string> open_stream(const std::filesystem::path& file) override;
  std::expected<void, std::string> play_stream(StreamId stream, bool loop, std::uint64_t fade_in_ms) override;
  void stop_stream(StreamId stream, std::uint64_t fade_out_ms) override;
  bool stream_stopped(StreamId stream) override;

 private:
  ClipId next_clip_ = 0;
  StreamId next_stream_ = 1;
  std::set<StreamId> ended_;
};

}  // namespace kelvo::audio
