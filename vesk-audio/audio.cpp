/*
 * Loads the game's sounds and music list, then drives an AudioEngine with them. Audio::create
 * reads the archives, builds the sound table, lists the music and starts the engine; the
 * constructor then hands the sounds to the engine as clips. Effects go straight from play_sfx to
 * the engine. Music is decided by MusicPlayer, whose Stop and Play commands run_music carries out,
 * and poll_music must be called regularly so that delayed tracks start and ended ones are
 * followed. current_music_ holds the one stream the service still controls.
 */
#include "vesk-audio/audio.hpp"

#include "vesk-audio/sdl_engine.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-core/try.hpp"
#include "vesk-formats/qba.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace kelvo::audio {

// Zero is handled first because log10(0) is minus infinity. 50 gives about -6 dB and 1 gives -40
// dB, so the step from 1 to 0 jumps down to SILENT_DB.
float percent_to_db(std::uint8_t percent) {
  if (percent == 0) return SILENT_DB;
  if (percent >= 100) return 0.0f;
  return 20.0f * std::log10(static_cast<float>(percent) / 100.0f);
}

std::uint64_t audio_clock_ms(std::chrono::steady_clock::duration elapsed) {
  // A negative count would wrap to a huge value in the unsigned conversion below. Parts of a
  // millisecond are cut off: 1999 microseconds give 1.
  if (elapsed.count() < 0) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::duration<std::uint64_t, std::milli>>(elapsed);
  return ms.count();
}

std::uint64_t wall_clock_seed(std::chrono::system_clock::time_point now) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  if (ns < 0) return 0x12345678;
  return static_cast<std::uint64_t>(ns);
}

namespace {

using core::ByteVec;

struct ArchiveFile {
  std::filesystem::path path;
  ByteVec bytes;
};

// Every archive file of the game folder, newest patch first. Only the base
// archive must exist.
std::expected<std::vector<ArchiveFile>, AudioError> read_archives(const std::filesystem::path& game_dir) {
  std::vector<ArchiveFile> files;
  for (std::string_view name : formats::ARCHIVE_NAMES) {
    // The base archive is the last name in the list, which also puts it behind the patches in the
    // result.
    const bool base = name == formats::ARCHIVE_NAMES[std::size(formats::ARCHIVE_NAMES) - 1];
    std::filesystem::path path = game_dir / "data" / name;
    auto bytes = core::read_file(path);
    // Only a patch that does not exist is skipped. One that exists but cannot be read ends the
    // start with an Io error, like a missing base archive.
    if (!bytes && bytes.error().missing && !base) continue;
    if (!bytes) return std::unexpected(AudioError{AudioError::Io{bytes.error().reason}});
    files.push_back({std::move(path), std::move(*bytes)});
  }
  return files;
}

// Parsed in the same order; a broken one is labelled by its position among
// the archives read.
std::expected<formats::ArchiveSet, AudioError> parse_archives(std::vector<ArchiveFile> files) {
  formats::ArchiveSet set;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The position counts the files that were read, not the known names: if the first patch is
    // absent, the second one is labelled "#0".
    auto added = set.add(std::move(files[i].path), std::move(files[i].bytes));
    if (!added)
      return std::unexpected(AudioError{AudioError::Archive{fmt::format("#{}", i), added.error().text()}});
  }
  return set;
}

std::expected<std::unique_ptr<AudioEngine>, AudioError> start_engine(const EngineFactory& make_engine) {
  auto engine = make_engine();
  if (!engine) return std::unexpected(AudioError{AudioError::Backend{engine.error()}});
  // Both sub-mixes are added before the engine is handed on, since clips and streams play on them.
  // If either is refused, the engine is destroyed on return.
  for (auto [bus, capacity] : {std::pair{Bus::Effects, EFFECT_SOUNDS}, std::pair{Bus::Music, MUSIC_SOUNDS}}) {
    auto added = (*engine)->add_sub_mix(bus, capacity);
    if (!added) return std::unexpected(AudioError{AudioError::Backend{added.error()}});
  }
  return std::move(*engine);
}

AudioError music_error(const MusicTrack& track, std::string text) {
  return AudioError{AudioError::MusicFile{track.name, std::move(text)}};
}

}  // namespace

std::expected<Audio, AudioError> Audio::create(const std::filesystem::path& game_dir) {
  return create(game_dir, AudioHooks{.make_engine = open_mixer_engine});
}

// Everything read from disk comes before the engine, so a broken game folder is reported without
// opening an audio backend.
std::expected<Audio, AudioError> Audio::create(const std::filesystem::path& game_dir, AudioHooks hooks) {
  KELVO_TRY(files, read_archives(game_dir));
  KELVO_TRY(archives, parse_archives(std::move(files)));
  KELVO_TRY(sounds, load_sound_table(archives.archives()));

  // A folder that cannot be listed is an empty playlist.
  std::filesystem::path music_dir = game_dir / "data2";
  std::vector<std::string> names = list_music(music_dir).value_or(std::vector<std::string>{});

  KELVO_TRY(engine, start_engine(hooks.make_engine));

  // The clock value passes through one generator step before it seeds the player. A fixed wall
  // hook therefore gives the same track choices for the same playlist and the same calls.
  const std::uint64_t seed = AudioRng(wall_clock_seed(hooks.wall())).next_u64();
  MusicPlayer player = MusicPlayer::create(std::move(names), AudioRng(seed));
  return Audio(std::move(engine), std::move(sounds), std::move(player), std::move(music_dir),
               std::move(hooks));
}

// started_ is set by calling a hook, so it must stay declared after hooks_ in the class: members
// are initialized in declaration order.
Audio::Audio(std::unique_ptr<AudioEngine> engine, SoundSlots sounds, MusicPlayer player,
             std::filesystem::path music_dir, AudioHooks hooks)
    : engine_(std::move(engine)),
      sounds_(std::move(sounds)),
      player_(std::move(player)),
      music_dir_(std::move(music_dir)),
      hooks_(std::move(hooks)),
      started_(hooks_.now()) {
  // The engine prepares each clip once; a clip it cannot take stays silent.
  for (std::size_t id = 0; id < SOUND_SLOTS; ++id) {
    if (!sounds_[id]) continue;
    auto clip = engine_->load_clip(*sounds_[id]);
    if (clip) clips_[id] = *clip;
  }
}

// Mute acts on the main bus alone; music and effects keep their own gains, so unmuting needs no
// other value restored.
void Audio::set_volumes(const AudioSettings& settings) {
  const std::uint8_t master = settings.mute ? 0 : std::min<std::uint8_t>(settings.master, 100);
  engine_->set_gain(Bus::Main, percent_to_db(master), VOLUME_TRANSITION_MS);
  engine_->set_gain(Bus::Music, percent_to_db(settings.music), VOLUME_TRANSITION_MS);
  engine_->set_gain(Bus::Effects, percent_to_db(settings.sfx), VOLUME_TRANSITION_MS);
}

void Audio::play_sfx(std::uint8_t kind) {
  const SoundEvent event = sound_event(kind);
  // The id is used as an index only after sfx_row has accepted it. An empty clip means the slot
  // had no sound or the engine refused it.
  if (!sfx_row(event.sound_id) || !clips_[event.sound_id]) return;
  // A refused play is dropped: effects report nothing.
  (void)engine_->play_clip(*clips_[event.sound_id], percent_to_db(event.volume), event.loop);
}

void Audio::stop_music(std::uint64_t fade_ms) {
  if (!current_music_) return;
  // The id is cleared as it is handed over, so a second stop does nothing and a commanded stop is
  // not taken for a track's end in poll_music.
  engine_->stop_stream(*std::exchange(current_music_, std::nullopt), fade_ms);
}

// The old stream is cut before the new one is opened, so if opening or playing fails there is no
// current music. Special tracks are started looping; the others run to their end, which poll_music
// then notices.
std::expected<void, AudioError> Audio::play_track(std::size_t index, std::uint64_t fade_in_ms) {
  stop_music(CUT_MS);
  core::check_invariant(index < player_.tracks().size(), "the player plays one of its own tracks");
  const MusicTrack& track = player_.tracks()[index];
  auto stream = engine_->open_stream(music_dir_ / track.name);
  if (!stream) return std::unexpected(music_error(track, stream.error()));
  auto played = engine_->play_stream(*stream, track.special, fade_in_ms);
  if (!played) return std::unexpected(music_error(track, played.error()));
  current_music_ = *stream;
  return {};
}

std::expected<void, AudioError> Audio::run_music(const MusicCommands& commands) {
  for (const MusicCommand& command : commands) {
    if (const auto* stop = std::get_if<MusicCommand::Stop>(&command.value)) {
      // After this stop no stream is current, so the cut at the head of a later play_track has no
      // effect and the fade-out runs on undisturbed.
      stop_music(stop->fade_ms);
      continue;
    }
    const auto& play = std::get<MusicCommand::Play>(command.value);
    auto played = play_track(play.track, play.fade_in_ms);
    if (!played) return played;
  }
  return {};
}

std::expected<void, AudioError> Audio::poll_music() {
  MusicCommands commands = player_.tick(clock_ms());
  if (current_music_ && engine_->stream_stopped(*current_music_)) {
    // Cleared before the player is asked, so one ending is reported once and the next play does
    // not stop a stream that has already ended.
    current_music_.reset();
    MusicCommands next = player_.on_track_end();
    commands.insert(commands.end(), next.begin(), next.end());
  }
  return run_music(commands);
}

}  // namespace kelvo::audio
