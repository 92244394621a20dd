#pragma once
// The audio engine behind the service: a main output with two sub-mixes,
// clips held in memory and music streamed from a file. The service speaks
// only to this interface, so its logic runs against a recording fake in tests
// and against the mixer library in the program.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kelvo::audio {

enum class Bus : std::uint8_t { Main, Effects, Music };

struct StereoFrame {
  float left = 0;  // -1 .. 1
  float right = 0;
  bool operator==(const StereoFrame&) const = default;
};

// A decoded sound: its frames are shared by every play of it.
struct SoundClip {
  std::shared_ptr<const std::vector<StereoFrame>> frames;
  std::uint32_t sample_rate = 0;
};

using ClipId = std::uint32_t;
using StreamId = std::uint64_t;

// Failures carry the engine's own error text.
class AudioEngine {
 public:
  virtual ~AudioEngine() = default;

  // Adds the effects or music sub-mix with room for `capacity` sounds at once.
  virtual std::expected<void, std::string> add_sub_mix(Bus bus, std::uint32_t capacity) = 0;
  // Moves a bus's gain to `db` by a linear transition over `transition_ms`.
  virtual void set_gain(Bus bus, float db, std::uint32_t transition_ms) = 0;

  // Prepares a clip once, so that each play only shares it.
  virtual std::expected<ClipId, std::string> load_clip(const SoundClip& clip) = 0;
  // Plays a clip on the effects sub-mix at `db`, over and over when `loop`.
  virtual std::expected<void, std::string> play_clip(ClipId clip, float db, bool loop) = 0;

  // Opens a music file to be decoded while it plays.
  virtual std::expected<StreamId, std::string> open_stream(const std::filesystem::path& file) = 0;
  // Starts an opened stream on the music sub-mix, fading in from silence over
  // `fade_in_ms` (0: at full level), repeating the whole file when `loop`.
  virtual std::expected<void, std::string> play_stream(StreamId stream, bool loop,
                                                       std::uint64_t fade_in_ms) = 0;
  // Stops a stream with a linear fade-out; the caller lets go of it.
  virtual void stop_stream(StreamId stream, std::uint64_t fade_out_ms) = 0;
  // True once the stream has stopped (reached its end or was stopped).
  virtual bool stream_stopped(StreamId stream) = 0;
};

}  // namespace kelvo::audio
