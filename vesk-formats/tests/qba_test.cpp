/*
 * Checks the QBA archive reader from the name hash up to a set of archives on disk. The lower
 * tests build archives in memory, either field by field for broken directories or through
 * qba_write for valid ones, then parse them and look names up by their case-folded hash. The
 * fixture tests write real files under a scratch folder and let open_archive_set find, order and
 * parse them. Lookups return views, so the buffers behind them have to outlive every result that
 * is read.
 */
#include "vesk-formats/qba.hpp"

#include "tools/make-game/qba_writer.hpp"
#include "vesk-core/atomic_file.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

namespace kelvo::formats {
namespace {

namespace fs = std::filesystem;
using mkgame::ArchiveEntry;
using mkgame::qba_write;

ByteVec text_bytes(std::string_view s) {
  return ByteVec(s.begin(), s.end());
}

TEST(QbaNameHash, KnownValuesAndCaseFolding) {
  // An empty name feeds nothing into the hash, so 7 is what remains before the first byte.
  EXPECT_EQ(qba_name_hash(""), 7u);
  EXPECT_EQ(qba_name_hash("ground.imb"), 0x9f2c528fu);
  EXPECT_EQ(qba_name_hash("GROUND.IMB"), 0x9f2c528fu);
  EXPECT_EQ(qba_name_hash("PALT0007.PAL"), 0x46aaa97du);
  EXPECT_EQ(qba_name_hash("bpraisea.win"), 0x5183b20bu);
  // Bytes 0xF0..0xFF fold like ASCII letters; 0xE0..0xEF do not.
  EXPECT_EQ(qba_name_hash("\xF5"), qba_name_hash("\xD5"));
  // Each of these pairs differs by 0x20, just like 'a' and 'A'. Folding that flipped the bit
  // without a range check would make them collide.
  EXPECT_EQ(qba_name_hash("\xE5"), 0xcc6c5620u);
  EXPECT_NE(qba_name_hash("\xE5"), qba_name_hash("\xC5"));
  // Only letters fold: '{' (0x7B) and '`' (0x60) stay apart from '[' and '@'.
  EXPECT_NE(qba_name_hash("{"), qba_name_hash("["));
  EXPECT_NE(qba_name_hash("`"), qba_name_hash("@"));
}

// A directory of hand-made entries over a data area of `data` bytes.
ByteVec archive_with(std::vector<QbaEntry> entries, std::size_t data) {
  ByteWriter w;
  // The layout is a 32-bit count, then 12 bytes per entry, then the data, so data starts at 4 + 12
  // * count. Offsets and sizes are written unchecked, which lets a test describe entries that do
  // not fit.
  w.u32(static_cast<std::uint32_t>(entries.size()));
  for (const QbaEntry& e : entries) w.u32(e.hash).u32(e.offset).u32(e.size);
  w.zeros(data);
  return w.take();
}

TEST(QbaArchive, CorruptDirectoriesFailWithTheirTexts) {
  ByteVec big_count(100, 0);
  // The count claims 1000 entries, so the directory alone needs 4 + 1000 * 12 = 12004 bytes and
  // parsing has to stop before reading any entry.
  put_le<std::uint32_t>(big_count, 0, 1000);
  struct Case {
    const char* what;
    ByteVec bytes;
    QbaError error;
    const char* text;
  };
  // Spans in the errors are positions in the whole archive, not in the data area. With two entries
  // data starts at 28, so offset 2 and size 4 give 30..34 against 28 + 5 = 33 bytes. In the last
  // case 32-bit sums would wrap to 15..14 and appear to fit in 16 bytes, so the sums must be
  // 64-bit.
  const Case cases[] = {
      {"3 bytes", ByteVec(3, 0), {QbaError::Truncated{4, 3}}, "archive is truncated: need 4 bytes, have 3"},
      {"empty", ByteVec{}, {QbaError::Truncated{4, 0}}, "archive is truncated: need 4 bytes, have 0"},
      {"count too large",
       big_count,
       {QbaError::Truncated{12004, 100}},
       "archive is truncated: need 12004 bytes, have 100"},
      {"entry one byte past the end",
       archive_with({{1, 0, 2}, {7, 2, 4}}, 5),
       {QbaError::EntryOutOfBounds{1, 7, 30, 34, 33}},
       "entry 1 (hash 0x00000007) spans 30..34, past end of archive (33 bytes)"},
      {"offset near 2^32 does not wrap",
       archive_with({{0xABCDEF01, 0xFFFFFFFF, 0xFFFFFFFF}}, 0),
       {QbaError::EntryOutOfBounds{0, 0xABCDEF01, 16 + 0xFFFFFFFFull, 16 + 2 * 0xFFFFFFFFull, 16}},
       "entry 0 (hash 0xabcdef01) spans 4294967311..8589934606, past end of archive (16 bytes)"},
  };
  for (const Case& c : cases) {
    auto parsed = QbaArchive::parse(c.bytes);
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_EQ(parsed.error(), c.error) << c.what;
    EXPECT_EQ(parsed.error().text(), c.text) << c.what;
  }
}

TEST(QbaArchive, EmptyEntriesAndSharedData) {
  // Four zero bytes are a count of 0 and the smallest valid archive. The buffer is a temporary, so
  // only the entries and base are looked at afterwards, never entry data.
  auto none = QbaArchive::parse(ByteVec(4, 0));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->entries.empty());
  EXPECT_EQ(none->base, 4u);

  // Entry 0 is empty at the very end; entries 1 and 2 overlap.
  ByteVec bytes = archive_with({{1, 3, 0}, {2, 0, 2}, {3, 1, 2}}, 3);
  // Three entries put the data at 4 + 3 * 12 = 40. Entry 0 starts and ends at 43, the archive's
  // size, which is allowed because nothing lies past the end.
  bytes[40] = 'a';
  bytes[41] = 'b';
  bytes[42] = 'c';
  auto a = QbaArchive::parse(bytes);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->entries.size(), 3u);
  EXPECT_EQ(a->base, 40u);
  EXPECT_EQ(a->entries[1], (QbaEntry{2, 0, 2}));
  EXPECT_TRUE(a->entry_bytes(a->entries[0]).empty());
  Bytes one = a->entry_bytes(a->entries[1]);
  Bytes two = a->entry_bytes(a->entries[2]);
  EXPECT_EQ(ByteVec(one.begin(), one.end()), text_bytes("ab"));
  EXPECT_EQ(ByteVec(two.begin(), two.end()), text_bytes("bc"));
}

TEST(QbaFind, NewestArchiveAndFirstEntryWin) {
  ByteVec patch = qba_write(std::vector<ArchiveEntry>{{"Shared.BIN", text_bytes("patch")}});
  // "only-base" and "ONLY-BASE" fold to the same hash, so this directory holds a duplicate and the
  // earlier entry must win.
  ByteVec base = qba_write(std::vector<ArchiveEntry>{{"only-base", text_bytes("base only")},
                                                     {"shared.bin", text_bytes("base")},
                                                     {"ONLY-BASE", text_bytes("second")}});
  // Position in the vector is the priority: the patch comes first and hides the base's entry of
  // the same name. Both buffers stay alive as locals because the parsed archives refer to them.
  std::vector<QbaArchive> set{QbaArchive::parse(patch).value(), QbaArchive::parse(base).value()};

  auto view = [&](std::string_view name) -> std::optional<std::string> {
    auto b = qba_find(set, name);
    if (!b) return std::nullopt;
    return std::string(b->begin(), b->end());
  };
  EXPECT_EQ(view("shared.bin"), "patch");
  EXPECT_EQ(view("only-base"), "base only");
  EXPECT_EQ(view("missing"), std::nullopt);
  EXPECT_EQ(qba_find(std::span<const QbaArchive>{}, "shared.bin"), std::nullopt);
  // The result is a view into the archive's own bytes.
  EXPECT_EQ(qba_find(set, "shared.bin")->data(), patch.data() + 16);
}

class ArchiveSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs out of each other's folders. Removing the
    // folder first clears what an aborted run with the same id may have left.
    dir_ = fs::temp_directory_path() / ("kelvo-qba-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void put(std::string_view name, const ByteVec& bytes) {
    // A failed ASSERT returns only from this helper. The test is marked as failed but carries on
    // with its next line.
    ASSERT_TRUE(write_file_atomic(dir_ / "data" / name, bytes));
  }
  fs::path dir_;
};

TEST_F(ArchiveSetTest, SearchOrderSkipsMissingPatches) {
  put("VESK.QBA",
      qba_write(std::vector<ArchiveEntry>{{"a", text_bytes("base a")}, {"b", text_bytes("base b")}}));
  put("VESK_09HM.QBA", qba_write(std::vector<ArchiveEntry>{{"a", text_bytes("09 a")}}));
  put("VESK_11CR.QBA", qba_write(std::vector<ArchiveEntry>{{"b", text_bytes("11 b")}}));
  auto set = open_archive_set(dir_);
  ASSERT_TRUE(set) << set.error().text();
  // Only archives that exist are listed, from newest patch to base.
  ASSERT_EQ(set->paths().size(), 3u);
  EXPECT_EQ(set->paths()[0], dir_ / "data" / "VESK_11CR.QBA");
  EXPECT_EQ(set->paths()[2], dir_ / "data" / "VESK.QBA");

  // The 11CR patch has no "a", so the search falls through to 09HM, which still comes before the
  // base.
  Bytes a = set->find("A").value();
  EXPECT_EQ(std::string(a.begin(), a.end()), "09 a");
  // Moving the set keeps every view valid.
  ArchiveSet moved = std::move(*set);
  Bytes b = moved.find("b").value();
  EXPECT_EQ(std::string(b.begin(), b.end()), "11 b");
  // Equal pointers show that the move left the file bytes where they were, so `a`, taken before
  // it, can still be read.
  EXPECT_EQ(moved.find("a")->data(), a.data());
}

TEST_F(ArchiveSetTest, MissingBaseArchiveNamesItsPath) {
  // Patches are optional but the base is not: a valid patch alone cannot make a set.
  put("VESK_06.QBA", qba_write(std::vector<ArchiveEntry>{}));
  auto set = open_archive_set(dir_);
  ASSERT_FALSE(set);
  const auto* io = std::get_if<ArchiveOpenError::Io>(&set.error().value);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, dir_ / "data" / "VESK.QBA");
  EXPECT_EQ(set.error().text(),
            "cannot read " + (dir_ / "data" / "VESK.QBA").string() + ": No such file or directory");
}

TEST_F(ArchiveSetTest, BadPatchDirectoryFailsTheSet) {
  put("VESK.QBA", qba_write(std::vector<ArchiveEntry>{}));
  // A patch that exists but does not parse fails the whole set instead of being skipped like a
  // missing one. Its message carries just the file name, while the I/O error gives the full path.
  put("VESK_06.QBA", ByteVec{1, 0, 0});
  auto set = open_archive_set(dir_);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().text(), "VESK_06.QBA is not a valid QBA: archive is truncated: need 4 bytes, have 3");
}

TEST_F(ArchiveSetTest, UnreadablePatchIsAnIoError) {
  put("VESK.QBA", qba_write(std::vector<ArchiveEntry>{}));
  // The path exists, so it must not pass for a missing patch and be skipped silently.
  fs::create_directories(dir_ / "data" / "VESK_09HM.QBA");  // a folder where a file should be
  auto set = open_archive_set(dir_);
  ASSERT_FALSE(set);
  EXPECT_TRUE(std::holds_alternative<ArchiveOpenError::Io>(set.error().value)) << set.error().text();
}

}  // namespace
}  // namespace kelvo::formats
