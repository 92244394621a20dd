// The service on the recording engine: creation from a game folder, its
// errors, volumes, sound effects and the music commands.

#include "vesk-audio/audio.hpp"

#include "tools/make-game/music.hpp"
#include "tools/make-game/sounds.hpp"
#include "vesk-audio/tests/fixture.hpp"
#include "vesk-formats/pcm.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace kelvo::audio {
namespace {

using namespace std::chrono_literals;
using testing::FakeAudio;
using testing::pcm16;
using testing::TempGame;
namespace fs = std::filesystem;

const fs::path GAME = KELVO_TEST_GAME;

// The decibel value is 20·log10(p/100), so 50 gives 20·log10(0.5) = -6.0206 and 1 gives -40. Zero
// has no logarithm and maps to a floor of -60 dB, and percentages above 100 are held at 0 dB.
TEST(PercentToDb, Table) {
  const std::pair<std::uint8_t, float> cases[] = {{0, -60.0f}, {1, -40.0f}, {50, -6.0206f}, {90, -0.9151f},
                                                  {100, 0.0f}, {150, 0.0f}, {255, 0.0f}};
  for (auto [p, db] : cases) EXPECT_NEAR(percent_to_db(p), db, 1e-4) << int{p};
}

TEST(AudioClocks, MillisecondsAndSeed) {
  // Part of a millisecond is cut off, not rounded: 1999999999 ns is 1999.999999 ms and reads 1999.
  // A time before zero reads 0 instead of wrapping to a huge unsigned value.
  EXPECT_EQ(audio_clock_ms(1999999999ns), 1999u);
  EXPECT_EQ(audio_clock_ms(0ns), 0u);
  EXPECT_EQ(audio_clock_ms(-5ms), 0u);
  using Wall = std::chrono::system_clock::time_point;
  // The seed counts nanoseconds since the epoch, so 1500 ms gives 1,500,000,000. One nanosecond
  // before the epoch already selects the fixed seed, while the epoch itself is an ordinary 0.
  EXPECT_EQ(wall_clock_seed(Wall(1500ms)), 1'500'000'000u);
  EXPECT_EQ(wall_clock_seed(Wall(-1ns)), 0x12345678u);
  EXPECT_EQ(wall_clock_seed(Wall(0ns)), 0u);
}

// The fake's clip id of each loaded slot, from the order the service loaded them.
std::optional<std::size_t> slot_of(const Audio& audio, const FakeEngine& engine, ClipId clip) {
  // Matching goes by the shared frames pointer, not by sample values, so slots with identical
  // sound data are still told apart. PlaySfx depends on this, because its four sounds are the same
  // silence.
  for (const auto& load : engine.calls_of<fake::ClipLoad>()) {
    if (load.clip != clip) continue;
    for (std::size_t id = 0; id < SOUND_SLOTS; ++id)
      if (audio.sounds()[id] && audio.sounds()[id]->frames == load.sound.frames) return id;
  }
  return std::nullopt;
}

TEST(Audio, SyntheticGameFolder) {
  FakeAudio fa;
  auto audio = fa.create(GAME);
  ASSERT_TRUE(audio) << audio.error().text();

  // Every sound the archives hold, the patch archive's copy first.
  std::size_t filled = 0;
  for (const auto& slot : audio->sounds()) filled += slot.has_value();
  EXPECT_EQ(filled, std::size(mkgame::SOUNDS));
  // The expected samples are generated again at the patched pitch and compared by content, so a
  // copy of slot 1 at another pitch would fail here.
  auto patched = formats::pcm_to_i16(11025, 1, 16, mkgame::make_tone(11025, 16, mkgame::PATCHED_HZ, 120));
  EXPECT_EQ(*audio->sounds()[1]->frames, *pcm16_to_frames(*patched).frames);
  EXPECT_EQ(audio->sounds()[5]->sample_rate, 22050u);

  std::vector<std::string> names;
  std::vector<std::uint8_t> categories;
  for (const MusicTrack& t : audio->player().tracks()) {
    names.push_back(t.name);
    categories.push_back(t.category);
  }
  // The order ignores case, which puts harvest.mp3 between Crossing.mp3 and lowlands.mp3. Plain
  // byte order would move Westward.mp3 ahead of all the lower-case names.
  EXPECT_EQ(names, (std::vector<std::string>{"Anthem.mp3", "Crossing.mp3", "harvest.mp3", "lowlands.mp3",
                                             "riverbend.mp3", "Westward.mp3"}));
  EXPECT_EQ(categories, (std::vector<std::uint8_t>{0, 2, 1, 1, 1, 3}));
  EXPECT_EQ(audio->music_dir(), GAME / "data2");

  // The sub-mixes come first, then one prepared clip per filled slot.
  ASSERT_GE(fa.engine->calls.size(), 2u);
  // Both sub-mixes have to exist before anything can be routed to them, so their position in the
  // call log is checked and not just their presence.
  EXPECT_EQ(std::get<fake::SubMix>(fa.engine->calls[0]), (fake::SubMix{Bus::Effects, 256}));
  EXPECT_EQ(std::get<fake::SubMix>(fa.engine->calls[1]), (fake::SubMix{Bus::Music, 8}));
  EXPECT_EQ(fa.engine->calls_of<fake::ClipLoad>().size(), filled);
  EXPECT_EQ(fa.engine->calls_of<fake::StreamOpen>().size(), 0u);  // nothing plays yet
}

TEST(Audio, SynthesisedTracksAreConstantRateMonoMp3) {
  for (const mkgame::TuneSpec& tune : mkgame::tunes()) {
    auto bytes = core::read_file(GAME / "data2" / tune.name);
    ASSERT_TRUE(bytes) << tune.name;
    ASSERT_GT(bytes->size(), 1000u);
    const auto& b = *bytes;
    // MPEG-2 Layer III frame header: 32 kbit/s, 22050 Hz, single channel.
    EXPECT_EQ(b[0], 0xFF) << tune.name;
    // The mask drops the lowest bit, which only tells whether a checksum follows the header. The
    // mask on the next byte likewise drops the padding and private bits, which may differ between
    // frames of the same format.
    EXPECT_EQ(b[1] & 0xFE, 0xF2) << tune.name;
    EXPECT_EQ(b[2] & 0xFC, 0x40) << tune.name;
    EXPECT_EQ(b[3] >> 6, 3) << tune.name;
    const std::string head(b.begin(), b.begin() + 200);
    // Encoders put one of these tags into a leading information frame. Finding neither near the
    // start means that the file begins directly with sound.
    EXPECT_EQ(head.find("Xing"), std::string::npos);
    EXPECT_EQ(head.find("Info"), std::string::npos);
  }
}

TEST(Audio, SetVolumes) {
  FakeAudio fa;
  auto audio = fa.create(GAME);
  ASSERT_TRUE(audio);
  // The calls recorded during creation are dropped, so the gains counted below come from the two
  // set_volumes calls, three from each.
  fa.engine->calls.clear();
  audio->set_volumes({.master = 100, .music = 80, .sfx = 100, .mute = true});
  audio->set_volumes({.master = 150, .music = 0, .sfx = 50, .mute = false});
  auto gains = fa.engine->calls_of<fake::Gain>();
  ASSERT_EQ(gains.size(), 6u);
  // Mute wins over a master of 100 and sends Main to -60 dB, while the music and effects gains are
  // still set from their own percentages: 80 gives -1.9382. In the second call the master of 150
  // is held at 0 dB.
  const std::pair<Bus, float> expected[] = {{Bus::Main, -60.0f},  {Bus::Music, -1.9382f},
                                            {Bus::Effects, 0.0f}, {Bus::Main, 0.0f},
                                            {Bus::Music, -60.0f}, {Bus::Effects, -6.0206f}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(gains[i].bus, expected[i].first) << i;
    EXPECT_NEAR(gains[i].db, expected[i].second, 1e-4) << i;
    EXPECT_EQ(gains[i].transition_ms, 10u) << i;
  }
}

TEST(Audio, PlaySfx) {
  TempGame game;
  // The archive spells one name ANNCL61m.raw, and slot 111 is still filled from it, because names
  // are looked up without regard to case.
  game.archive("VESK.QBA", {{"buttu61m.raw", pcm16(4)},
                            {"scro261m.raw", pcm16(4)},
                            {"trdtl61m.raw", pcm16(4)},
                            {"ANNCL61m.raw", pcm16(4)}});
  FakeAudio fa;
  auto audio = fa.create(game.path());
  ASSERT_TRUE(audio) << audio.error().text();
  struct Case {
    std::uint8_t kind;
    std::size_t slot;
    float db;
    bool loop;
  };
  // Volumes come from the event table: kind 3 plays at 90 percent, which is -0.9151 dB. Kinds from
  // 56 up share slot 111, so 56 and 255 expect the same result. Kind 0 comes twice to show that a
  // sound can be started again.
  const Case cases[] = {{0, 1, 0.0f, false},    {3, 4, -0.9151f, false}, {43, 35, -6.0206f, true},
                        {56, 111, 0.0f, false}, {255, 111, 0.0f, false}, {0, 1, 0.0f, false}};
  for (const Case& c : cases) audio->play_sfx(c.kind);
  audio->play_sfx(1);   // buttd61m.raw: in no archive
  audio->play_sfx(46);  // clock82m.raw: in no archive
  auto plays = fa.engine->calls_of<fake::ClipPlay>();
  // The two sounds without data must have left no play behind, and this equal count is also what
  // lets the loop below pair plays and cases by index.
  ASSERT_EQ(plays.size(), std::size(cases));
  for (std::size_t i = 0; i < plays.size(); ++i) {
    EXPECT_EQ(slot_of(*audio, *fa.engine, plays[i].clip), cases[i].slot) << i;
    EXPECT_NEAR(plays[i].db, cases[i].db, 1e-4) << i;
    EXPECT_EQ(plays[i].loop, cases[i].loop) << i;
  }
}

TEST(Audio, CreationErrors) {
  {
    TempGame game;  // no VESK.QBA
    auto audio = FakeAudio().create(game.path());
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.error().text(), std::strerror(ENOENT));
  }
  // Sixteen bytes that claim one entry with hash 0, offset 0 and size 50. Data starts after the
  // 16-byte directory, so the entry would span 16 to 16 + 50 = 66 in a file that ends at 16.
  const auto broken = [](const TempGame& g, const std::string& name) {
    g.write("data/" + name, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0, 0});
  };
  {
    TempGame game;
    game.archive("VESK.QBA", {});
    broken(game, "VESK_06.QBA");
    auto audio = FakeAudio().create(game.path());
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.error().text(),
              "archive #0: entry 0 (hash 0x00000000) spans 16..66, past end of archive (16 bytes)");
    // Archive numbers follow the search order. The added VESK_11CR.QBA is searched ahead of
    // VESK_06.QBA, so the same broken file moves from #0 to #1.
    game.archive("VESK_11CR.QBA", {});
    EXPECT_TRUE(FakeAudio().create(game.path()).error().text().starts_with("archive #1: entry 0"));
  }
  {
    TempGame game;
    game.archive("VESK.QBA", {{"scrol61m.raw", pcm16(2)}, {"buttu61m.raw", {1, 2, 3}}});
    auto audio = FakeAudio().create(game.path());
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.error().text(),
              "sound buttu61m.raw: blob of 3 bytes is not a whole number of 2-byte frames");
  }
  {
    TempGame game;
    game.archive("VESK.QBA", {});
    AudioHooks hooks{.make_engine = []() -> std::expected<std::unique_ptr<AudioEngine>, std::string> {
      return std::unexpected("no output device");
    }};
    EXPECT_EQ(Audio::create(game.path(), hooks).error().text(), "audio backend: no output device");
    // Here the engine itself opens and the failure comes later, from adding a sub-mix. Creation
    // still fails as a whole, under the same "audio backend" prefix.
    hooks.make_engine = []() -> std::expected<std::unique_ptr<AudioEngine>, std::string> {
      auto fake = std::make_unique<FakeEngine>();
      fake->fail_sub_mix = "too many channels";
      return fake;
    };
    EXPECT_EQ(Audio::create(game.path(), hooks).error().text(), "audio backend: too many channels");
  }
}

TEST(Audio, BareFolderAndOldClock) {
  TempGame game;
  game.archive("VESK.QBA", {});
  FakeAudio fa;
  auto audio = fa.create(game.path());
  ASSERT_TRUE(audio) << audio.error().text();
  // The folder has no data2 at all at this point. That means an empty playlist, not a creation
  // error.
  EXPECT_TRUE(audio->player().tracks().empty());
  EXPECT_EQ(audio->player().set_category(0, 0), MusicCommands{});

  // A wall clock before 1970 seeds the generator from a fixed value.
  for (const char* name : {"a.mp3", "p.mp3", "q.mp3", "r.mp3"}) game.touch(std::string("data2/") + name);
  AudioHooks hooks = fa.hooks();
  hooks.wall = [] { return std::chrono::system_clock::time_point(-10s); };
  auto old = Audio::create(game.path(), hooks);
  ASSERT_TRUE(old) << old.error().text();
  // The seed goes through two generators: the first is made from the fixed value, and one draw
  // from it seeds the player. Names and categories do not depend on the seed, so it is the random
  // stamps that make this comparison meaningful.
  auto expected =
      MusicPlayer::create({"a.mp3", "p.mp3", "q.mp3", "r.mp3"}, AudioRng(AudioRng(0x12345678).next_u64()));
  EXPECT_EQ(old->player().tracks(), expected.tracks());
}

// Drives the service with one menu track, Anthem.mp3, and two game tracks. The files are empty,
// which is enough because the recording engine does not decode them. Time starts at zero and moves
// only through fa_.advance.
class AudioMusic : public ::testing::Test {
 protected:
  void SetUp() override {
    game_.archive("VESK.QBA", {});
    for (const char* name : {"Anthem.mp3", "harvest.mp3", "lowlands.mp3"})
      game_.touch(std::string("data2/") + name);
    auto created = fa_.create(game_.path());
    ASSERT_TRUE(created) << created.error().text();
    audio_.emplace(std::move(*created));
  }
  FakeEngine& engine() { return *fa_.engine; }
  // Takes the two steps a caller takes: the player decides on commands for the current time, then
  // run_music carries them out on the engine.
  std::expected<void, AudioError> category(std::uint32_t c) {
    return audio_->run_music(audio_->player().set_category(c, audio_->clock_ms()));
  }
  fs::path track(std::string_view name) { return game_.path() / "data2" / name; }
  std::string opened_name(std::size_t i) {
    return engine().calls_of<fake::StreamOpen>().at(i).file.filename();
  }

  // Members are destroyed in reverse order, so the service goes away before the folder that holds
  // its files is removed.
  TempGame game_;
  FakeAudio fa_;
  std::optional<Audio> audio_;
};

TEST_F(AudioMusic, MenuLoopsGameTracksFollowEachOther) {
  ASSERT_TRUE(category(0));
  EXPECT_EQ(engine().calls_of<fake::StreamOpen>(), (std::vector<fake::StreamOpen>{{1, track("Anthem.mp3")}}));
  EXPECT_EQ(engine().calls_of<fake::StreamPlay>(), (std::vector<fake::StreamPlay>{{1, true, 500}}));
  ASSERT_TRUE(audio_->poll_music());
  EXPECT_EQ(engine().calls_of<fake::StreamOpen>().size(), 1u);

  // Into a game: the menu track fades out, the game track starts after it.
  fa_.advance(100ms);
  ASSERT_TRUE(category(1));
  // The fade is asked for at 100 ms and lasts 1300 ms, so the next track is due at 1400 ms. The
  // two advances below test 1399, where nothing opens yet, and then exactly 1400.
  EXPECT_EQ(engine().calls_of<fake::StreamStop>(), (std::vector<fake::StreamStop>{{1, 1300}}));
  EXPECT_EQ(audio_->current_music(), std::nullopt);
  fa_.advance(1299ms);
  ASSERT_TRUE(audio_->poll_music());
  EXPECT_EQ(engine().calls_of<fake::StreamOpen>().size(), 1u);
  fa_.advance(1ms);
  ASSERT_TRUE(audio_->poll_music());
  ASSERT_EQ(engine().calls_of<fake::StreamOpen>().size(), 2u);
  const std::string first = opened_name(1);
  EXPECT_TRUE(first == "harvest.mp3" || first == "lowlands.mp3");
  EXPECT_EQ(engine().calls_of<fake::StreamPlay>().back(), (fake::StreamPlay{2, false, 500}));

  // Its end starts the other one at once, without a fade.
  engine().end_stream(2);
  ASSERT_TRUE(audio_->poll_music());
  ASSERT_EQ(engine().calls_of<fake::StreamOpen>().size(), 3u);
  EXPECT_NE(opened_name(2), first);
  EXPECT_EQ(engine().calls_of<fake::StreamPlay>().back(), (fake::StreamPlay{3, false, 0}));
  EXPECT_EQ(audio_->current_music(), 3u);
}

TEST_F(AudioMusic, PlayCutsTheTrackThatStillPlays) {
  ASSERT_TRUE(audio_->run_music({{MusicCommand::Play{1, 0}}}));
  ASSERT_TRUE(audio_->run_music({{MusicCommand::Play{2, 500}}}));
  // Starting a track over another one stops the old stream with a short 10 ms fade, although no
  // Stop command was given.
  EXPECT_EQ(engine().calls_of<fake::StreamStop>(), (std::vector<fake::StreamStop>{{1, 10}}));
  // A stop with nothing playing asks nothing of the engine.
  ASSERT_TRUE(audio_->run_music({{MusicCommand::Stop{1300}}, {MusicCommand::Stop{1300}}}));
  // The two recorded stops are the 10 ms cut and the first Stop command. The second Stop found
  // nothing playing.
  EXPECT_EQ(engine().calls_of<fake::StreamStop>().size(), 2u);
}

TEST_F(AudioMusic, FailuresNameTheTrack) {
  engine().fail_open = "cannot decode";
  auto played = category(0);
  ASSERT_FALSE(played);
  EXPECT_EQ(played.error().text(), "music file Anthem.mp3: cannot decode");
  // The player keeps the track as current without a sound; polls stay quiet.
  EXPECT_EQ(audio_->player().current(), 0u);
  EXPECT_TRUE(audio_->poll_music());

  engine().fail_open.reset();
  engine().fail_play_stream = "refused";
  // Later commands are not carried out after a failure.
  auto refused = audio_->run_music({{MusicCommand::Play{1, 0}}, {MusicCommand::Play{2, 0}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "music file harvest.mp3: refused");
  // The one recorded open belongs to harvest.mp3: the earlier failed open left no record, and the
  // second Play was not reached. A stream that opened but would not play does not become the
  // current music.
  EXPECT_EQ(engine().calls_of<fake::StreamOpen>().size(), 1u);
  EXPECT_EQ(audio_->current_music(), std::nullopt);
}

}  // namespace
}  // namespace kelvo::audio
