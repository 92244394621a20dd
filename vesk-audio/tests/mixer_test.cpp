// The mixer engine on SDL's dummy output, which mixes in real time without a
// device. Kept few and short: the tunes last a few seconds.

#include "tools/make-game/music.hpp"
#include "vesk-audio/audio.hpp"
#include "vesk-audio/sdl_engine.hpp"
#include "vesk-audio/tests/fixture.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <chrono>
#include <thread>

namespace kelvo::audio {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path GAME = KELVO_TEST_GAME;

void use_dummy_driver() {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST(MixerEngine, ClipsAndEveryTrackOpen) {
  use_dummy_driver();
  auto engine = open_mixer_engine();
  ASSERT_TRUE(engine) << engine.error();
  AudioEngine& e = **engine;
  ASSERT_TRUE(e.add_sub_mix(Bus::Effects, 256));
  ASSERT_TRUE(e.add_sub_mix(Bus::Music, 8));
  e.set_gain(Bus::Main, -6.0f, 10);

  auto frames = std::make_shared<std::vector<StereoFrame>>(1000, StereoFrame{0.25f, -0.25f});
  auto clip = e.load_clip({frames, 11025});
  ASSERT_TRUE(clip) << clip.error();
  EXPECT_TRUE(e.play_clip(*clip, 0.0f, false));
  EXPECT_TRUE(e.play_clip(*clip, -60.0f, true));
  EXPECT_FALSE(e.play_clip(*clip + 1, 0.0f, false));
  EXPECT_FALSE(e.load_clip({std::make_shared<std::vector<StereoFrame>>(), 11025}));

  for (const mkgame::TuneSpec& tune : mkgame::tunes()) {
    auto stream = e.open_stream(GAME / "data2" / tune.name);
    EXPECT_TRUE(stream) << tune.name << ": " << stream.error();
  }
  auto bad = e.open_stream(GAME / "VESK_KRAN.EXE");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().empty());
}

TEST(MixerEngine, ServicePlaysATrackToItsEndAndStartsTheNext) {
  use_dummy_driver();
  auto audio = Audio::create(GAME);
  ASSERT_TRUE(audio) << audio.error().text();
  audio->set_volumes({});
  audio->play_sfx(0);

  ASSERT_TRUE(audio->run_music(audio->player().set_category(GAME_MUSIC, audio->clock_ms())));
  const auto first = audio->current_music();
  ASSERT_TRUE(first);
  const auto started = std::chrono::steady_clock::now();
  while (audio->current_music() == first && std::chrono::steady_clock::now() - started < 10s) {
    ASSERT_TRUE(audio->poll_music());
    std::this_thread::sleep_for(20ms);
  }
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(audio->current_music());
  EXPECT_NE(audio->current_music(), first);
  // The in-game tunes last two seconds and are not cut short.
  EXPECT_GT(took, 1500ms);
}

}  // namespace
}  // namespace kelvo::audio
