#include "vesk-audio/sdl_engine.hpp"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace kelvo::audio {

namespace {

static_assert(sizeof(StereoFrame) == 2 * sizeof(float), "clip frames are interleaved f32 pairs");

constexpr int CHUNK_FRAMES = 2048;
constexpr float MIXER_SILENT_DB = -60.0f;

// The mixer has no decibels: its volumes run from 0 to 128, and -60 dB or
// less is true silence.
double linear(float db) {
  return db <= MIXER_SILENT_DB ? 0.0 : std::pow(10.0, db / 20.0);
}
int mixer_volume(double gain) {
  return static_cast<int>(std::clamp<long>(std::lround(MIX_MAX_VOLUME * gain), 0, MIX_MAX_VOLUME));
}
int clamp_ms(std::uint64_t ms) {
  return static_cast<int>(std::min<std::uint64_t>(ms, std::numeric_limits<int>::max()));
}

std::string sdl_error() {
  return SDL_GetError();
}

struct Clip {
  std::vector<Uint8> pcm;  // in the device's format; the chunk points into it
  Mix_Chunk* chunk = nullptr;
};

class MixerEngine final : public AudioEngine {
 public:
  MixerEngine(int rate, Uint16 format, int channels) : rate_(rate), format_(format), channels_(channels) {}
  ~MixerEngine() override;
  MixerEngine(const MixerEngine&) = delete;
  MixerEngine& operator=(const MixerEngine&) = delete;

  std::expected<void, std::string> add_sub_mix(Bus bus, std::uint32_t capacity) override;
  void set_gain(Bus bus, float db, std::uint32_t transition_ms) override;
  std::expected<ClipId, std::string> load_clip(const SoundClip& clip) override;
  std::expected<void, std::string> play_clip(ClipId clip, float db, bool loop) override;
  std::expected<StreamId, std::string> open_stream(const std::filesystem::path& file) override;
  std::expected<void, std::string> play_stream(StreamId stream, bool loop, std::uint64_t fade_in_ms) override;
  void stop_stream(StreamId stream, std::uint64_t fade_out_ms) override;
  bool stream_stopped(StreamId stream) override;

 private:
  void apply_music_volume() { Mix_VolumeMusic(mixer_volume(linear(music_db_) * linear(main_db_))); }
  void apply_channel_volume(int channel) {
    Mix_Volume(channel, mixer_volume(linear(channel_db_[channel]) * linear(effects_db_)));
  }
  void free_streams_except(StreamId keep);

  int rate_;
  Uint16 format_;
  int channels_;
  float main_db_ = 0, effects_db_ = 0, music_db_ = 0;
  std::vector<float> channel_db_;  // the gain of the clip each channel plays
  std::vector<Clip> clips_;
  std::map<StreamId, Mix_Music*> streams_;
  std::optional<StreamId> playing_;
  StreamId next_stream_ = 1;
};

MixerEngine::~MixerEngine() {
  Mix_HaltChannel(-1);
  Mix_HaltMusic();
  for (auto& [id, music] : streams_) Mix_FreeMusic(music);
  for (Clip& clip : clips_) Mix_FreeChunk(clip.chunk);
  Mix_CloseAudio();
  Mix_Quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::expected<void, std::string> MixerEngine::add_sub_mix(Bus bus, std::uint32_t capacity) {
  // The music sub-mix is the mixer's one music: the service plays one track
  // at a time.
  if (bus != Bus::Effects) return {};
  const int channels = static_cast<int>(capacity);
  if (Mix_AllocateChannels(channels) != channels) return std::unexpected(sdl_error());
  channel_db_.assign(capacity, 0.0f);
  for (int c = 0; c < channels; ++c) apply_channel_volume(c);
  return {};
}

// The mixer changes volumes at once; the transition time is not kept.
void MixerEngine::set_gain(Bus bus, float db, std::uint32_t) {
  switch (bus) {
    case Bus::Main:
      main_db_ = db;
      Mix_MasterVolume(mixer_volume(linear(db)));
      apply_music_volume();
      break;
    case Bus::Music:
      music_db_ = db;
      apply_music_volume();
      break;
    case Bus::Effects:
      effects_db_ = db;
      for (int c = 0; c < static_cast<int>(channel_db_.size()); ++c) apply_channel_volume(c);
      break;
  }
}

// Converted once to the device's format, so a play only shares the chunk.
std::expected<ClipId, std::string> MixerEngine::load_clip(const SoundClip& clip) {
  if (!clip.frames || clip.frames->empty()) return std::unexpected("empty clip");
  if (clip.sample_rate == 0 || clip.sample_rate > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
    return std::unexpected("bad sample rate");
  SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_F32SYS, 2, static_cast<int>(clip.sample_rate), format_,
                                               static_cast<Uint8>(channels_), rate_);
  if (!stream) return std::unexpected(sdl_error());
  const auto bytes = clip.frames->size() * sizeof(StereoFrame);
  Clip loaded;
  const bool put = bytes <= static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
                   SDL_AudioStreamPut(stream, clip.frames->data(), static_cast<int>(bytes)) == 0 &&
                   SDL_AudioStreamFlush(stream) == 0;
  if (put) {
    loaded.pcm.resize(static_cast<std::size_t>(SDL_AudioStreamAvailable(stream)));
    const int got = SDL_AudioStreamGet(stream, loaded.pcm.data(), static_cast<int>(loaded.pcm.size()));
    loaded.pcm.resize(static_cast<std::size_t>(std::max(got, 0)));
  }
  SDL_FreeAudioStream(stream);
  if (!put) return std::unexpected(sdl_error());
  if (loaded.pcm.empty()) return std::unexpected("empty clip");
  loaded.chunk = Mix_QuickLoad_RAW(loaded.pcm.data(), static_cast<Uint32>(loaded.pcm.size()));
  if (!loaded.chunk) return std::unexpected(sdl_error());
  // The chunk points into the vector's buffer, which keeps its address when
  // the vector is moved.
  clips_.push_back(std::move(loaded));
  return static_cast<ClipId>(clips_.size() - 1);
}

std::expected<void, std::string> MixerEngine::play_clip(ClipId clip, float db, bool loop) {
  if (clip >= clips_.size()) return std::unexpected("no such clip");
  // The channel's volume is set before it starts, so the clip never plays
  // at another level.
  const int channel = Mix_GroupAvailable(-1);
  if (channel < 0 || channel >= static_cast<int>(channel_db_.size()))
    return std::unexpected("all channels busy");
  channel_db_[channel] = db;
  apply_channel_volume(channel);
  if (Mix_PlayChannel(channel, clips_[clip].chunk, loop ? -1 : 0) < 0) return std::unexpected(sdl_error());
  return {};
}

std::expected<StreamId, std::string> MixerEngine::open_stream(const std::filesystem::path& file) {
  Mix_Music* music = Mix_LoadMUS(file.c_str());
  if (!music) return std::unexpected(sdl_error());
  const StreamId id = next_stream_++;
  streams_.emplace(id, music);
  return id;
}

void MixerEngine::free_streams_except(StreamId keep) {
  for (auto it = streams_.begin(); it != streams_.end();) {
    if (it->first == keep) {
      ++it;
      continue;
    }
    Mix_FreeMusic(it->second);
    it = streams_.erase(it);
  }
}

// The mixer plays one music: a new track halts the old one at once (freeing
// a music that fades out would wait for its fade).
std::expected<void, std::string> MixerEngine::play_stream(StreamId stream, bool loop,
                                                          std::uint64_t fade_in_ms) {
  auto it = streams_.find(stream);
  if (it == streams_.end()) return std::unexpected("no such stream");
  Mix_HaltMusic();
  playing_.reset();
  free_streams_except(stream);
  apply_music_volume();
  const int loops = loop ? -1 : 0;
  const int played = fade_in_ms > 0 ? Mix_FadeInMusic(it->second, loops, clamp_ms(fade_in_ms))
                                    : Mix_PlayMusic(it->second, loops);
  if (played < 0) return std::unexpected(sdl_error());
  playing_ = stream;
  return {};
}

void MixerEngine::stop_stream(StreamId stream, std::uint64_t fade_out_ms) {
  if (playing_ != stream) {
    // Opened but never played: nothing to fade.
    if (auto it = streams_.find(stream); it != streams_.end()) {
      Mix_FreeMusic(it->second);
      streams_.erase(it);
    }
    return;
  }
  // Freed by the next play, once it has faded.
  if (fade_out_ms == 0 || Mix_FadeOutMusic(clamp_ms(fade_out_ms)) == 0) Mix_HaltMusic();
}

bool MixerEngine::stream_stopped(StreamId stream) {
  return playing_ != stream || Mix_PlayingMusic() == 0;
}

}  // namespace

std::expected<std::unique_ptr<AudioEngine>, std::string> open_mixer_engine() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) return std::unexpected(sdl_error());
  // Without MP3 support opening a track fails later, with the mixer's text.
  Mix_Init(MIX_INIT_MP3);
  if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, CHUNK_FRAMES) < 0) {
    std::string text = sdl_error();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return std::unexpected(text);
  }
  int rate = 0, channels = 0;
  Uint16 format = 0;
  Mix_QuerySpec(&rate, &format, &channels);
  return std::make_unique<MixerEngine>(rate, format, channels);
}

}  // namespace kelvo::audio
