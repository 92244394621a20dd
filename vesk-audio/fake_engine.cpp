/*
 * Stands in for a real engine by recording calls in order and handing out ids, without producing
 * sound. Tests read the record, set failure texts in advance and end streams by hand; stop_stream
 * and end_stream share the set that stream_stopped looks in.
 */
#include "vesk-audio/fake_engine.hpp"

namespace kelvo::audio {

std::expected<void, std::string> FakeEngine::add_sub_mix(Bus bus, std::uint32_t capacity) {
  calls.push_back(fake::SubMix{bus, capacity});
  // The call is recorded even when it fails, unlike a failing open_stream or play_stream, which
  // leaves no record.
  if (fail_sub_mix) return std::unexpected(*fail_sub_mix);
  return {};
}

void FakeEngine::set_gain(Bus bus, float db, std::uint32_t transition_ms) {
  calls.push_back(fake::Gain{bus, db, transition_ms});
}

std::expected<ClipId, std::string> FakeEngine::load_clip(const SoundClip& clip) {
  calls.push_back(fake::ClipLoad{next_clip_, clip});
  return next_clip_++;
}

std::expected<void, std::string> FakeEngine::play_clip(ClipId clip, float db, bool loop) {
  calls.push_back(fake::ClipPlay{clip, db, loop});
  return {};
}

std::expected<StreamId, std::string> FakeEngine::open_stream(const std::filesystem::path& file) {
  // A failed open uses up no id, so the next successful one gets the number it would have had.
  if (fail_open) return std::unexpected(*fail_open);
  calls.push_back(fake::StreamOpen{next_stream_, file});
  return next_stream_++;
}

std::expected<void, std::string> FakeEngine::play_stream(StreamId stream, bool loop,
                                                         std::uint64_t fade_in_ms) {
  if (fail_play_stream) return std::unexpected(*fail_play_stream);
  calls.push_back(fake::StreamPlay{stream, loop, fade_in_ms});
  return {};
}

void FakeEngine::stop_stream(StreamId stream, std::uint64_t fade_out_ms) {
  calls.push_back(fake::StreamStop{stream, fade_out_ms});
  // A stopped stream counts as stopped at once; the fade time is recorded but not waited for.
  ended_.insert(stream);
}

bool FakeEngine::stream_stopped(StreamId stream) {
  return ended_.contains(stream);
}

}  // namespace kelvo::audio
