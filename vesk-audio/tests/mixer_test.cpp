// The mixer engine on SDL's dummy output, which mixes in real time without a
// device, and on its file output, which mixes as fast as it can.

#include "tools/make-game/music.hpp"
#include "vesk-audio/audio.hpp"
#include "vesk-audio/sdl_engine.hpp"
#include "vesk-audio/tests/fixture.hpp"

#include <SDL_mixer.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>
#include <chrono>
#include <thread>

namespace kelvo::audio {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path MIXER_GAME = KELVO_TEST_GAME;

void use_dummy_driver() {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// Mixed into a file with no pause between buffers: a track plays to its end
// in a fraction of its length, and the file's size tells how much was mixed.
void use_file_driver(const fs::path& file) {
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ::setenv("SDL_DISKAUDIODELAY", "0", 1);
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
    auto stream = e.open_stream(MIXER_GAME / "data2" / tune.name);
    EXPECT_TRUE(stream) << tune.name << ": " << stream.error();
  }
  auto bad = e.open_stream(MIXER_GAME / "VESK_KRAN.EXE");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().empty());
}

TEST(MixerEngine, ServicePlaysATrackToItsEndAndStartsTheNext) {
  const fs::path out = fs::temp_directory_path() / fmt::format("kelvo-mix-{}.raw", ::getpid());
  use_file_driver(out);
  auto audio = Audio::create(MIXER_GAME);
  ASSERT_TRUE(audio) << audio.error().text();
  audio->set_volumes({});
  audio->play_sfx(0);

  ASSERT_TRUE(audio->run_music(audio->player().set_category(GAME_MUSIC, audio->clock_ms())));
  const auto first = audio->current_music();
  ASSERT_TRUE(first);
  const auto started = std::chrono::steady_clock::now();
  while (audio->current_music() == first && std::chrono::steady_clock::now() - started < 10s) {
    ASSERT_TRUE(audio->poll_music());
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(audio->current_music());
  EXPECT_NE(audio->current_music(), first);
  // The in-game tunes last two seconds and are not cut short: at least 1.5 s
  // of output was mixed before the next one started.
  int rate = 0;
  int channels = 0;
  Uint16 format = 0;
  ASSERT_NE(Mix_QuerySpec(&rate, &format, &channels), 0);
  const auto bytes_per_second = static_cast<std::uintmax_t>(rate) * static_cast<std::uintmax_t>(channels) *
                                static_cast<std::uintmax_t>(SDL_AUDIO_BITSIZE(format) / 8);
  std::error_code ec;
  EXPECT_GT(fs::file_size(out, ec) * 2, bytes_per_second * 3);
  fs::remove(out, ec);
}

}  // namespace
}  // namespace kelvo::audio
