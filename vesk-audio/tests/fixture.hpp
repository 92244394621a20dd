#pragma once
// Test helpers: a throw-away game folder, and a service on the recording
// engine with a clock the test moves.

#include "tools/make-game/qba_writer.hpp"
#include "vesk-audio/audio.hpp"
#include "vesk-audio/fake_engine.hpp"
#include "vesk-core/atomic_file.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kelvo::audio::testing {

namespace fs = std::filesystem;

// A folder removed when the test ends, named after the running test.
class TempGame {
 public:
  TempGame() {
    path_ = fs::temp_directory_path() / ("kelvo-audio-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_ / "data");
  }
  ~TempGame() { fs::remove_all(path_); }
  TempGame(const TempGame&) = delete;
  TempGame& operator=(const TempGame&) = delete;

  const fs::path& path() const { return path_; }
  void write(const std::string& rel, const core::ByteVec& bytes) const {
    fs::create_directories((path_ / rel).parent_path());
    ASSERT_TRUE(core::write_file_atomic(path_ / rel, bytes));
  }
  // data/<archive> holding the entries.
  void archive(const std::string& name, const std::vector<mkgame::ArchiveEntry>& entries) const {
    write("data/" + name, mkgame::qba_write(entries));
  }
  // An empty file, for names a listing should see.
  void touch(const std::string& rel) const { write(rel, {}); }

 private:
  fs::path path_;
};

// `count` frames of 16-bit mono silence.
inline core::ByteVec pcm16(std::size_t count) {
  return core::ByteVec(count * 2, 0);
}

// The service on a FakeEngine, with a clock that the test sets.
struct FakeAudio {
  FakeEngine* engine = nullptr;  // owned by the service
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>();

  AudioHooks hooks() {
    return AudioHooks{
        .make_engine = [this]() -> std::expected<std::unique_ptr<AudioEngine>, std::string> {
          auto fake = std::make_unique<FakeEngine>();
          engine = fake.get();
          return fake;
        },
        .now = [clock = now] { return *clock; },
    };
  }
  std::expected<Audio, AudioError> create(const fs::path& game_dir) {
    return Audio::create(game_dir, hooks());
  }
  void advance(std::chrono::milliseconds ms) { *now += ms; }
};

}  // namespace kelvo::audio::testing
