/*
 * Turns a small event number into a sound to play, and archive entries into stereo float clips an
 * engine can load. One table maps an event kind to a sound id, a volume and a loop flag; the other
 * maps a sound id to an archive file name, to which sfx_row adds the sample format.
 * load_sound_table walks the ids in order, looks each name up, converts the bytes and leaves the
 * result in the slot of the same id. Sound ids and event kinds are positions in these tables, so
 * inserting or reordering a row silently changes what later numbers mean.
 */
#include "vesk-audio/sfx.hpp"

namespace kelvo::audio {

namespace {

// File names by sound id, written as the program holds them; the archive
// lookup ignores ASCII case.
constexpr std::string_view SOUND_FILES[SOUND_SLOTS] = {"",
                                                       "buttu61m.raw",
                                                       "buttd61m.raw",
                                                       "scrol61m.raw",
                                                       "scro261m.raw",
                                                       "clock82m.raw",
                                                       "birds61m.raw",
                                                       "waves61m.raw",
                                                       "swamp61m.raw",
                                                       "river61m.raw",
                                                       "blizz61m.raw",
                                                       "jungL61m.raw",
                                                       "paget61m.raw",
                                                       "page261m.raw",
                                                       "addbu61m.raw",
                                                       "chain61m.raw",
                                                       "bulld61m.raw",
                                                       "swtch61m.raw",
                                                       "tab__61m.raw",
                                                       "chug161m.raw",
                                                       "chug261m.raw",
                                                       "chug361m.raw",
                                                       "chug461m.raw",
                                                       "chug561m.raw",
                                                       "chug661m.raw",
                                                       "whis161m.raw",
                                                       "whis261m.raw",
                                                       "whis361m.raw",
                                                       "whis461m.raw",
                                                       "whis561m.raw",
                                                       "whis661m.raw",
                                                       "whis761m.raw",
                                                       "whis861m.raw",
                                                       "whis961m.raw",
                                                       "horse61m.raw",
                                                       "trdtl61m.raw",
                                                       "cargo61m.raw",
                                                       "radio61m.raw",
                                                       "nexts61m.raw",
                                                       "brake61m.raw",
                                                       "brak261m.raw",
                                                       "brak361m.raw",
                                                       "brak461m.raw",
                                                       "LUMBR61M.RAW",
                                                       "PAPER61M.RAW",
                                                       "GRAVL61M.RAW",
                                                       "CMINE61M.RAW",
                                                       "STEEL61M.RAW",
                                                       "CATTL61M.RAW",
                                                       "LOGGI61M.RAW",
                                                       "cemnt61M.RAW",
                                                       "auto_61M.RAW",
                                                       "caner61M.RAW",
                                                       "grain61M.RAW",
                                                       "nuker61M.RAW",
                                                       "textl61M.RAW",
                                                       "elect61M.RAW",
                                                       "baux_61M.RAW",
                                                       "MEATP61M.RAW",
                                                       "LANDF61M.RAW",
                                                       "STATN61M.RAW",
                                                       "SHEEP61M.RAW",
                                                       "TIREF62M.RAW",
                                                       "OILRF61M.RAW",
                                                       "BAKER61M.RAW",
                                                       "alum_61M.RAW",
                                                       "uran_61m.raw",
                                                       "sugar61m.raw",
                                                       "oilwl61m.raw",
                                                       "port_61m.raw",
                                                       "dairp61m.raw",
                                                       "fert_61m.raw",
                                                       "chin161m.raw",
                                                       "chin261m.raw",
                                                       "chin361m.raw",
                                                       "laytr61m.raw",
                                                       "tr_in61m.raw",
                                                       "layrv61m.raw",
                                                       "addtr61m.raw",
                                                       "raise61m.raw",
                                                       "buckt61m.raw",
                                                       "bella61m.raw",
                                                       "bellb61m.raw",
                                                       "adds161m.raw",
                                                       "adds261m.raw",
                                                       "adds361m.raw",
                                                       "whtab61m.raw",
                                                       "hawk_61m.raw",
                                                       "cargr61m.raw",
                                                       "book_61m.raw",
                                                       "noteb61m.raw",
                                                       "buybu61m.raw",
                                                       "brush61m.raw",
                                                       "resou61m.raw",
                                                       "trdtd61m.raw",
                                                       "papfl61m.raw",
                                                       "papnw61m.raw",
                                                       "stock61m.raw",
                                                       "roost61m.raw",
                                                       "trdte61m.raw",
                                                       "LOCKC61m.raw",
                                                       "LOCKO61m.raw",
                                                       "GEESE61m.raw",
                                                       "AFRIC61m.raw",
                                                       "GAMES61m.raw",
                                                       "pigeo61m.raw",
                                                       "ENBRE61m.raw",
                                                       "ENBR261m.raw",
                                                       "ENCRA61m.raw",
                                                       "ENFIR61m.raw",
                                                       "ENROB61m.raw",
                                                       "ANNCL61m.raw",
                                                       "ENBR361m.raw",
                                                       "CMBKG61m.raw",
                                                       "",
                                                       "STOCS61m.raw",
                                                       "campg61m.raw",
                                                       "cmbk261m.raw",
                                                       "barrk61m.raw",
                                                       "Distl61m.raw",
                                                       "geoc_61m.raw",
                                                       "Munit61m.raw",
                                                       "weapf61m.raw",
                                                       "airpt61m.raw",
                                                       "flyby61m.raw"};

// Every file is 11025 Hz mono 16-bit except the clock's tick.
constexpr std::uint8_t CLOCK_SOUND = 5;

// Indexed by event kind, so a row's position is its meaning; the kind and file name in the
// trailing comments are for readers and nothing checks them. Each sound id here has a named file,
// yet its slot can still be empty when the archives lack that file. Too many rows would not
// compile, but too few would: the missing ones become sound 0 at volume 0. Example: kind 28 gives
// sound 115 at 82 percent, played once, and kind 46 gives the clock at 70 percent, looping.
constexpr SoundEvent SOUND_EVENT_TABLE[SOUND_EVENTS] = {
    {1, 100, false},    // 0 "buttu61m.raw"
    {2, 100, false},    // 1 "buttd61m.raw"
    {3, 100, false},    // 2 "scrol61m.raw"
    {4, 90, false},     // 3 "scro261m.raw"
    {18, 100, false},   // 4 "tab__61m.raw"
    {12, 100, false},   // 5 "paget61m.raw"
    {13, 100, false},   // 6 "page261m.raw"
    {95, 100, false},   // 7 "papfl61m.raw"
    {96, 100, false},   // 8 "papnw61m.raw"
    {89, 100, false},   // 9 "book_61m.raw"
    {37, 100, false},   // 10 "radio61m.raw"
    {36, 100, false},   // 11 "cargo61m.raw"
    {88, 100, false},   // 12 "cargr61m.raw"
    {100, 100, false},  // 13 "LOCKC61m.raw"
    {101, 100, false},  // 14 "LOCKO61m.raw"
    {116, 100, false},  // 15 "campg61m.raw"
    {93, 100, false},   // 16 "resou61m.raw"
    {14, 100, false},   // 17 "addbu61m.raw"
    {16, 100, false},   // 18 "bulld61m.raw"
    {15, 100, false},   // 19 "chain61m.raw"
    {78, 100, false},   // 20 "addtr61m.raw"
    {75, 100, false},   // 21 "laytr61m.raw"
    {77, 100, false},   // 22 "layrv61m.raw"
    {79, 100, false},   // 23 "raise61m.raw"
    {92, 100, false},   // 24 "brush61m.raw"
    {80, 100, false},   // 25 "buckt61m.raw"
    {91, 100, false},   // 26 "buybu61m.raw"
    {97, 100, false},   // 27 "stock61m.raw"
    {115, 82, false},   // 28 "STOCS61m.raw"
    {104, 85, false},   // 29 "GAMES61m.raw"
    {81, 70, false},    // 30 "bella61m.raw"
    {82, 70, false},    // 31 "bellb61m.raw"
    {106, 100, false},  // 32 "ENBRE61m.raw"
    {108, 100, false},  // 33 "ENCRA61m.raw"
    {110, 100, false},  // 34 "ENROB61m.raw"
    {107, 100, true},   // 35 "ENBR261m.raw"
    {112, 100, true},   // 36 "ENBR361m.raw"
    {109, 100, true},   // 37 "ENFIR61m.raw"
    {38, 100, false},   // 38 "nexts61m.raw"
    {34, 100, false},   // 39 "horse61m.raw"
    {83, 100, false},   // 40 "adds161m.raw"
    {84, 100, false},   // 41 "adds261m.raw"
    {85, 100, false},   // 42 "adds361m.raw"
    {35, 50, true},     // 43 "trdtl61m.raw"
    {94, 50, true},     // 44 "trdtd61m.raw"
    {99, 50, true},     // 45 "trdte61m.raw"
    {5, 70, true},      // 46 "clock82m.raw"
    {113, 75, true},    // 47 "CMBKG61m.raw"
    {117, 75, true},    // 48 "cmbk261m.raw"
    {87, 100, false},   // 49 "hawk_61m.raw"
    {102, 100, false},  // 50 "GEESE61m.raw"
    {124, 100, false},  // 51 "flyby61m.raw"
    {98, 100, false},   // 52 "roost61m.raw"
    {103, 100, false},  // 53 "AFRIC61m.raw"
    {105, 100, false},  // 54 "pigeo61m.raw"
    {76, 90, false},    // 55 "tr_in61m.raw"
};

// Sound 111 is "ANNCL61m.raw", which no row of the event table uses, so among these events it is
// heard only for kinds outside the table.
constexpr SoundEvent DEFAULT_EVENT = {111, 100, false};

}  // namespace

// Builds the row on each call from the name table and two fixed formats. The file name is a view
// of a string literal, so it stays valid for the whole run and may be kept without a copy.
std::optional<SoundFile> sfx_row(std::uint8_t sound_id) {
  // The range test must come first: an id can be as high as 255, and the name lookup after it
  // would read past the table. A slot without a name is treated just like an id out of range.
  if (sound_id >= SOUND_SLOTS || SOUND_FILES[sound_id].empty()) return std::nullopt;
  // Both formats take 22050 bytes for one second of mono sound (22050 x 1 here, 11025 x 2 below).
  // The length of an entry therefore does not show that the wrong format was chosen; the sound
  // would just come out garbled.
  if (sound_id == CLOCK_SOUND) return SoundFile{SOUND_FILES[sound_id], 22050, sound_id, 1, 8};
  return SoundFile{SOUND_FILES[sound_id], 11025, sound_id, 1, 16};
}

// Total over its argument: every kind gives a playable record, so callers need no error path. Kind
// 55 is the last one read from the table; 56 to 255 fall back to the default.
SoundEvent sound_event(std::uint8_t kind) {
  return kind < SOUND_EVENTS ? SOUND_EVENT_TABLE[kind] : DEFAULT_EVENT;
}

// Two kinds of trouble are kept apart: a file that is absent leaves its slot empty and loading
// goes on, while a file that is present but cannot be converted ends the load, and the slots
// filled so far are discarded. Callers must test a slot before they play it.
std::expected<SoundSlots, AudioError> load_sound_table(std::span<const formats::QbaArchive> archives) {
  SoundSlots slots;
  // The cast below loses nothing while the slot count stays within 256. Beyond that, ids would
  // wrap round and later slots would be filled with the sounds of the first ones.
  for (std::size_t id = 0; id < SOUND_SLOTS; ++id) {
    auto row = sfx_row(static_cast<std::uint8_t>(id));
    if (!row) continue;
    // The whole span goes into each lookup, so which archive wins when several hold the same name
    // is decided there and not in this loop.
    auto bytes = formats::qba_find(archives, row->file);
    if (!bytes) continue;
    // The sample format comes from the row alone; nothing is read from the entry to confirm it.
    auto pcm = formats::pcm_to_i16(row->sample_rate, row->channels, row->bits, *bytes);
    // The name is copied into a string of its own, so the error does not depend on the table's
    // view, and the converter's own error travels with it to say why that file failed.
    if (!pcm) return std::unexpected(AudioError{AudioError::Sound{std::string(row->file), pcm.error()}});
    slots[id] = pcm16_to_frames(*pcm);
  }
  // Success does not promise any sound: a table with every slot empty is returned in the same way.
  return slots;
}

// The frames sit in a shared vector, so the clip can be handed on without copying its samples. The
// sample rate passes through unchanged; the mixer engine resamples when it loads the clip.
SoundClip pcm16_to_frames(const formats::PcmSamples& pcm) {
  auto frames = std::make_shared<std::vector<StereoFrame>>();
  const std::size_t channels = pcm.channels;
  // Guards the division below. With zero channels the clip gets an empty vector, not a null
  // pointer, and the mixer engine's load_clip refuses it as an empty clip.
  if (channels > 0) {
    // Integer division drops an incomplete last frame: 7 samples in 2 channels give 3 frames, and
    // the seventh sample is never read.
    const std::size_t count = pcm.samples.size() / channels;
    frames->reserve(count);
    for (std::size_t f = 0; f < count; ++f) {
      // Dividing by 32768 maps the 16-bit range onto -1.0 up to just below 1.0: -32768 becomes
      // -1.0 and 16384 becomes 0.5.
      const float left = pcm.samples[f * channels] / 32768.0f;
      // Mono must not take the second index: it would fetch the next frame's sample, and on the
      // last frame read past the end. With 3 channels, frame 2 uses samples 6 and 7 and skips 8.
      const float right = channels == 1 ? left : pcm.samples[f * channels + 1] / 32768.0f;
      frames->push_back({left, right});
    }
  }
  return SoundClip{std::move(frames), pcm.sample_rate};
}

}  // namespace kelvo::audio
