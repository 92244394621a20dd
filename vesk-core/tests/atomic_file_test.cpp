/*
 * Exercises atomic writes, whole and partial reads, and the clearing of leftover temporaries on
 * real files. The fixture gives each test a folder of its own, so a listing of that folder shows
 * exactly what a call made, kept or removed. Temporaries are told by name: a dot, the target's
 * name, ".tmp-" and six characters. Failures come back as values, whose text and missing flag are
 * checked.
 */
#include "vesk-core/atomic_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace kelvo::core {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes running side by side out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("kelvo-atomic-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died earlier under the same process id may have left files here, which would
    // upset the entry counts.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(AtomicFile, WritesReplacesAndLeavesNoTemporaryFile) {
  fs::path target = dir_ / "a.bin";
  ByteVec one{1, 2, 3};
  ASSERT_TRUE(write_file_atomic(target, one));
  EXPECT_EQ(read_file(target).value(), one);
  ByteVec two{9};
  ASSERT_TRUE(write_file_atomic(target, two));
  EXPECT_EQ(read_file(target).value(), two);
  ASSERT_TRUE(write_file_atomic(target, one, Flush::No));
  EXPECT_EQ(read_file(target).value(), one);
  // One entry is the target itself, so none of the three writes left a temporary beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(AtomicFile, AWriteRemovesWhatKilledWritesOfItsTargetLeft) {
  const fs::path target = dir_ / "A.GAM";
  // The stream is a temporary object, so the file is written and closed before the next statement.
  auto touch = [&](const char* name) { std::ofstream(dir_ / name) << "partial"; };
  touch(".A.GAM.tmp-k3Zq9a");  // killed writes of the target
  touch(".A.GAM.tmp-000000");
  touch(".B.GAM.tmp-k3Zq9a");  // another save's
  touch(".A.GAM.tmp-short");   // not a name a write makes
  touch("A.GAM.tmp-k3Zq9a");
  // The name fits the pattern, but a folder must survive the clean-up.
  fs::create_directory(dir_ / ".A.GAM.tmp-dirdir");
  ASSERT_TRUE(write_file_atomic(target, ByteVec{7}));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"A.GAM", ".B.GAM.tmp-k3Zq9a", ".A.GAM.tmp-short", "A.GAM.tmp-k3Zq9a",
                                         ".A.GAM.tmp-dirdir"}));
  for (const char* name : {".A.GAM.tmp-k3Zq9a", ".x.png.tmp-abcdef"})
    EXPECT_TRUE(is_write_temporary(name)) << name;
  // ".tmp-abcdef" fails because no target name stands before the suffix.
  for (const char* name : {"A.GAM", ".tmp-abcdef", ".A.GAM.tmp-short", "A.GAM.tmp-k3Zq9a", ""})
    EXPECT_FALSE(is_write_temporary(name)) << name;
}

TEST_F(AtomicFile, AFolderLosesOnlyItsAbandonedTemporaries) {
  auto touch = [&](const char* name, std::chrono::minutes ago) {
    std::ofstream(dir_ / name) << "partial";
    // The time is set after the stream has closed, since a later write would make the file look
    // new again.
    fs::last_write_time(dir_ / name, fs::file_time_type::clock::now() - ago);
  };
  touch(".A.GAM.tmp-k3Zq9a", std::chrono::minutes(5));  // a killed write
  touch(".B.png.tmp-000000", std::chrono::minutes(5));
  touch(".C.GAM.tmp-abcdef", std::chrono::minutes(0));  // a write under way
  touch("D.GAM", std::chrono::minutes(5));
  // Files 300 seconds old pass the 60 second limit and go; D.GAM is as old but has no temporary's
  // name.
  remove_abandoned_temporaries(dir_, std::chrono::seconds(60));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{".C.GAM.tmp-abcdef", "D.GAM"}));
}

TEST_F(AtomicFile, FailureKeepsTheTargetAndNamesThePath) {
  fs::path target = dir_ / "sub";
  fs::create_directories(target / "child");  // a non-empty folder cannot be replaced by a file
  auto r = write_file_atomic(target, ByteVec{1});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find(target.string()), std::string::npos);
  EXPECT_TRUE(fs::is_directory(target / "child"));
  // Only "sub" remains, so the failed write cleared its own temporary.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  // Missing parent folders are an error; the write does not create them.
  auto missing = write_file_atomic(dir_ / "no" / "such" / "f", ByteVec{1});
  ASSERT_FALSE(missing);
}

TEST_F(AtomicFile, ReadErrorsAreValues) {
  auto r = read_file(dir_ / "missing");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("missing"), std::string::npos);
  EXPECT_TRUE(r.error().missing);
  auto folder = read_file(dir_);  // a folder is not a file, but it is there
  ASSERT_FALSE(folder);
  EXPECT_FALSE(folder.error().missing);
}

TEST_F(AtomicFile, AFilesStartComesWithTheWholeFilesSize) {
  const fs::path target = dir_ / "a.bin";
  ASSERT_TRUE(write_file_atomic(target, ByteVec{1, 2, 3, 4, 5}));
  const auto head = read_file_start(target, 2);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->bytes, (ByteVec{1, 2}));
  EXPECT_EQ(head->size, 5U);
  // A limit past the end is no error: 9 bytes asked for, the 5 there are returned.
  const auto all = read_file_start(target, 9);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->bytes, (ByteVec{1, 2, 3, 4, 5}));
  EXPECT_TRUE(read_file_start(dir_ / "missing", 4).error().missing);
  EXPECT_FALSE(read_file_start(dir_, 4));  // a folder is there but is not a file
}

}  // namespace
}  // namespace kelvo::core
