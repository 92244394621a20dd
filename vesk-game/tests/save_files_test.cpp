/*
 * Checks how a save is written, listed, rotated and removed as three files sharing one stem: the
 * .GAM, a .toml side file and an optional .png. Small helpers build the metadata, pixels and
 * header bytes, and the tests put them through the real functions in a temporary folder, then look
 * at what is on disk. The checksums link the three: the side file records that of the .GAM and
 * that of the picture, so files left over from different saves can be told apart. The first tests
 * need no folder, as they cover the rules for names, autosave numbers and time text.
 */
#include "vesk-game/app/save_files.hpp"

#include "temp_dir.hpp"
#include "vesk-core/png.hpp"
#include "vesk-formats/map.hpp"
#include "vesk-game/app/save_list.hpp"

#include <png.h>

#include <gtest/gtest.h>

#include <chrono>

namespace kelvo::game {
namespace {

using testing::read_text;
using testing::TempDir;
namespace fs = std::filesystem;

// The checksums are not set here, because write_save_files fills them in. Compare what was read
// back with written(meta_at(...), ...), not with this value itself.
SaveMeta meta_at(std::uint64_t saved_at, SaveKind kind = SaveKind::manual) {
  return SaveMeta{1, kind, "Demo Valley", "Fenmoor Rail", 1851, 3, 7, 1234, saved_at, {}, {}, {}};
}

// Three bytes a pixel, each 13 more than the last modulo 256: byte 19 is 247 and byte 20 is 4.
// Pictures of different sizes compare unequal, so a test can tell whose picture it got back.
Thumbnail picture(std::uint32_t w, std::uint32_t h) {
  Thumbnail t{w, h, core::ByteVec(std::size_t{w} * h * 3)};
  for (std::size_t i = 0; i < t.rgb.size(); ++i) t.rgb[i] = static_cast<std::uint8_t>(i * 13);
  return t;
}

// The first bytes of a save: its version and the checksum its header holds.
core::ByteVec save_bytes(std::uint32_t checksum) {
  // Zeros fill the rest of the header, which is enough for writing and listing but does not make a
  // map that can be drawn.
  core::ByteVec b(formats::MAP_CHECKSUM_BYTES, 0);
  formats::put(b, formats::header_field::VERSION, formats::MAP_VERSION_9032);
  formats::put(b, formats::header_field::CHECKSUM, checksum);
  return b;
}

// The 77 is repeated in written(), so the two must change together.
const core::ByteVec SAVE = save_bytes(77);

// What the side file holds: the meta given, with the checksums of the files written.
SaveMeta written(SaveMeta meta, std::optional<std::uint32_t> picture_checksum) {
  meta.checksum = 77;
  meta.picture_checksum = picture_checksum;
  return meta;
}

// Keeps the order of the entries, so comparing stems also checks the sorting.
std::vector<std::string> stems(const std::vector<SaveFileEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.stem);
  return out;
}

// Takes Unix seconds. The file clock may count from another epoch, so the time is converted rather
// than used as it is.
void set_mtime(const fs::path& p, std::int64_t seconds) {
  auto sys = std::chrono::sys_seconds(std::chrono::seconds(seconds));
  fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
}

// Dots and spaces go from both ends, unwanted characters become "_", and the result holds at most
// 60 bytes. "../../etc/passwd" loses its leading dots, then each slash is replaced, giving
// "_.._etc_passwd". With 59 letters and " b", the cut at 60 leaves a space at the end, which must
// be trimmed as well, so 59 remain.
TEST(SaveStem, TypedNamesBecomeSafeStems) {
  struct Case {
    std::string typed;
    std::string stem;
  } cases[] = {
      {"  ..My:Game*  ", "My_Game_"},
      {" . . ", "save"},
      {" . . . ", "save"},  // trimmed until no end is a dot or a space
      {". . x . .", "x"},
      {"", "save"},
      {"a/b\\c:d*e?f\"g<h>i|j\tk", "a_b_c_d_e_f_g_h_i_j_k"},
      {"Caf\xc3\xa9 (2) #1 & 'x', y! +z@w=v", "Caf\xc3\xa9 (2) #1 & 'x', y! +z@w=v"},
      {"Price \xe2\x82\xac 5", "Price _ 5"},  // the euro sign is a symbol
      {"\xd0\x9c\xd0\xbe\xd1\x8f \xe6\xb8\xb8\xe6\x88\x8f \xd9\xa3",
       "\xd0\x9c\xd0\xbe\xd1\x8f \xe6\xb8\xb8\xe6\x88\x8f \xd9\xa3"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"bad\xff", "bad_"},
      {std::string(70, 'a'), std::string(60, 'a')},
      {std::string(59, 'a') + " b", std::string(59, 'a')},
      {std::string(59, 'a') + std::string(2, '\xc3'), std::string(59, 'a') + "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(save_file_stem(c.typed), c.stem) << c.typed;
  // The two-byte letter lies wholly beyond the limit here, so the cut still gives exactly 60.
  EXPECT_EQ(save_file_stem(std::string(70, 'e') + "\xc3\xa9").size(), 60u);
  // The zero bytes are part of the name and count towards the limit. Code that took the name as a
  // C string would stop at 30.
  EXPECT_EQ(save_file_stem(std::string(30, 'x') + std::string(40, '\0')).size(), 60u);
}

TEST(SaveStem, CharacterFilterMapsOneToOne) {
  EXPECT_EQ(filename_char_filter(U'\u00e9'), U'\u00e9');
  EXPECT_EQ(filename_char_filter(U'\u0663'), U'\u0663');  // a digit of another script
  EXPECT_EQ(filename_char_filter(U'\u2167'), U'\u2167');  // a letter number
  EXPECT_EQ(filename_char_filter(U'\u20ac'), U'_');
  EXPECT_EQ(filename_char_filter(U'\u3000'), U'_');
  EXPECT_EQ(filename_char_filter(U'\t'), U'_');
  EXPECT_EQ(filename_char_filter(U'='), U'=');
}

// The prefix must match in case, and one plus sign and leading zeros are allowed. The number must
// fit 32 bits: 4294967295 is accepted and 4294967296 is not.
TEST(SaveStem, AutosaveNumbers) {
  struct Case {
    const char* stem;
    std::optional<std::uint32_t> n;
  } cases[] = {
      {"autosave-7", 7},
      {"autosave-0007", 7},
      {"autosave-+7", 7},
      {"autosave-4294967295", 4294967295u},
      {"autosave-", std::nullopt},
      {"autosave--7", std::nullopt},
      {"autosave-7a", std::nullopt},
      {"Autosave-7", std::nullopt},
      {"autosave-4294967296", std::nullopt},
      {"autosave-+", std::nullopt},
      {"autosave- 7", std::nullopt},
      {"autosave-++7", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(autosave_number(c.stem), c.n) << c.stem;
}

// Times are in UTC with the seconds dropped, so 86399, one second before midnight, reads 23:59.
// Zero stands for an unknown time and gives no text. The last two cases are one second apart and
// cross into a five-digit year.
TEST(SaveFiles, SavedAtText) {
  struct Case {
    std::uint64_t s;
    const char* text;
  } cases[] = {
      {0, ""},
      {86399, "1970-01-01 23:59"},
      {951782400, "2000-02-29 00:00"},
      {1772874300, "2026-03-07 09:05"},
      {253402300799, "9999-12-31 23:59"},
      {253402300800, "10000-01-01 00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(saved_at_text(c.s), c.text) << c.s;
  // The exact text for such a value is left open; it just has to return something.
  EXPECT_FALSE(saved_at_text(UINT64_MAX).empty());
}

TEST(SaveFiles, WritesReadsAndRewritesTheTrio) {
  TempDir t;
  // Neither level exists yet, so the write has to create both.
  fs::path folder = t / "deep/saves";
  auto game = write_save_files(folder, "My Game", SAVE, meta_at(100), picture(7, 5));
  ASSERT_TRUE(game) << game.error().text();
  EXPECT_EQ(*game, folder / "My Game.GAM");
  EXPECT_EQ(read_text(*game), std::string(SAVE.begin(), SAVE.end()));
  const auto png = core::read_file(thumbnail_path(folder, "My Game"));
  ASSERT_TRUE(png);
  // The picture's checksum is taken over the PNG file's bytes, not over its pixels, so the file is
  // read back first.
  const SaveMeta side = written(meta_at(100), formats::map_checksum(*png));
  EXPECT_EQ(read_text(folder / "My Game.toml"), save_meta_text(side));
  EXPECT_EQ(read_thumbnail(*game), picture(7, 5));
  EXPECT_EQ(read_thumbnail(folder / "My Game.toml"), picture(7, 5));  // any sibling's path
  EXPECT_EQ(read_thumbnail(*game, side.picture_checksum), picture(7, 5));
  EXPECT_EQ(read_thumbnail(*game, *side.picture_checksum + 1), std::nullopt);

  auto listed = list_saves_dir(folder);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].side_meta, side);
  EXPECT_EQ(listed[0].stem, "My Game");

  // Saved again without a picture: the old one goes. Nothing else is left.
  ASSERT_TRUE(write_save_files(folder, "My Game", SAVE, meta_at(200), std::nullopt));
  EXPECT_FALSE(fs::exists(thumbnail_path(folder, "My Game")));
  EXPECT_EQ(read_thumbnail(*game), std::nullopt);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++files;
  // The .GAM and the .toml; a forgotten temporary file would raise the count.
  EXPECT_EQ(files, 2u);
}

// A save killed part way leaves the new .GAM beside the last save's side
// file or picture: neither is taken for the new save's.
TEST(SaveFiles, ASideFileOrPictureOfAnotherSaveIsNotUsed) {
  TempDir t;
  const fs::path& f = t.path();
  ASSERT_TRUE(write_save_files(f, "s", save_bytes(2), meta_at(200), picture(2, 2)));
  const core::ByteVec first_picture = core::read_file(f / "s.png").value();

  // Killed after the next save's .GAM: the side file names the first one.
  ASSERT_TRUE(write_via_tmp(f / "s.GAM", save_bytes(3)));
  auto list = list_saves_dir(f);
  ASSERT_EQ(list.size(), 1u);
  // The save stays in the list and loses just its metadata, since the side file says 2 and the
  // header now says 3.
  EXPECT_FALSE(list[0].side_meta);
  EXPECT_FALSE(read_matching_side_meta(f / "s.GAM", 3));
  // The .GAM on disk holds 3 by now, yet asking for 2 succeeds: the side file is compared with the
  // number passed in, not with the .GAM.
  EXPECT_TRUE(read_matching_side_meta(f / "s.GAM", 2));

  // The .GAM and side file of one save beside the first save's picture: the picture is not shown.
  ASSERT_TRUE(write_save_files(f, "s", save_bytes(4), meta_at(300), picture(3, 3)));
  ASSERT_TRUE(write_via_tmp(f / "s.png", first_picture));
  list = list_saves_dir(f);
  ASSERT_EQ(list.size(), 1u);
  ASSERT_TRUE(list[0].side_meta);
  EXPECT_EQ(save_list_entry(list[0]).thumbnail, std::nullopt);  // and the .GAM is no map to draw
  // Without an expected checksum the picture beside the save is returned whoever it belongs to.
  // Callers that need the right one must pass the checksum, as in the trio test above.
  EXPECT_EQ(read_thumbnail(list[0].path), picture(2, 2));
}

TEST(SaveFiles, WriteFailuresNameThePath) {
  TempDir t;
  // A plain file stands where a parent folder is needed, so creating the folder fails.
  t.write("file", "x");
  auto blocked = write_save_files(t / "file/saves", "s", SAVE, meta_at(1), std::nullopt);
  ASSERT_FALSE(blocked);
  // The chain holds the path first and the reason second, and text() joins them with a colon.
  ASSERT_EQ(blocked.error().chain.size(), 2u);
  EXPECT_EQ(blocked.error().chain[0], (t / "file/saves").string());
  EXPECT_EQ(blocked.error().text(), blocked.error().chain[0] + ": " + blocked.error().chain[1]);

  // A picture of zero width cannot be written. The failure comes after the .GAM is in place, which
  // fixes the order of the writes.
  auto empty_picture = write_save_files(t / "saves", "s", SAVE, meta_at(1), Thumbnail{0, 4, {}});
  ASSERT_FALSE(empty_picture);
  EXPECT_TRUE(fs::exists(t / "saves/s.GAM"));  // what was done before stays

  fs::create_directories(t / "ro");
  fs::create_directories(t / "ro/s.GAM");  // a folder where the save should go
  auto over_dir = write_via_tmp(t / "ro/s.GAM", SAVE);
  ASSERT_FALSE(over_dir);
  EXPECT_EQ(over_dir.error().chain[0], (t / "ro/s.GAM").string());
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(t / "ro")) ++files;
  // The one entry is the folder s.GAM itself.
  EXPECT_EQ(files, 1u);  // no temporary file left behind

  // The save itself cannot take its place: neither do its side file and picture.
  auto trio = write_save_files(t / "ro", "s", SAVE, meta_at(1), Thumbnail{1, 1, {1, 2, 3}});
  ASSERT_FALSE(trio);
  EXPECT_EQ(trio.error().chain[0], (t / "ro/s.GAM").string());
  files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(t / "ro")) ++files;
  EXPECT_EQ(files, 1u);
}

// The times used are c 900, old 700, a and b 500, zero 300 and broken 100. The tie at 500 is
// settled by stem, and b is written before a so that creation order cannot give the right answer
// by chance. A lower-case .gam counts as a save, while a .bak file and a folder named x.GAM do
// not.
TEST(SaveFiles, ListsNewestFirstAndSkipsWhatIsNotASave) {
  TempDir t;
  const fs::path& f = t.path();
  ASSERT_TRUE(write_save_files(f, "b", SAVE, meta_at(500), std::nullopt));
  ASSERT_TRUE(write_save_files(f, "a", SAVE, meta_at(500), std::nullopt));
  ASSERT_TRUE(write_save_files(f, "c", SAVE, meta_at(900), std::nullopt));
  t.write("old.gam", "x");  // no side file: placed by its file time
  set_mtime(f / "old.gam", 700);
  ASSERT_TRUE(write_save_files(f, "zero", SAVE, meta_at(0), std::nullopt));
  set_mtime(f / "zero.GAM", 300);  // saved_at 0: the file time counts
  t.write("broken.GAM", "x");
  t.write("broken.toml", "version = 1\n");  // incomplete side file
  set_mtime(f / "broken.GAM", 100);
  t.write("Game.gam.bak", "x");
  fs::create_directories(f / "x.GAM");
  t.write(".killed.GAM.tmp-Ab3dE9", "partial");  // a save killed while it was written
  // Dated far in the past, so this covers an old leftover, which listing the folder deletes.
  set_mtime(f / ".killed.GAM.tmp-Ab3dE9", 100);

  auto list = list_saves_dir(f);
  EXPECT_EQ(stems(list), (std::vector<std::string>{"c", "old", "a", "b", "zero", "broken"}));
  EXPECT_FALSE(fs::exists(f / ".killed.GAM.tmp-Ab3dE9"));
  EXPECT_FALSE(list[1].side_meta);
  EXPECT_EQ(list[1].modified, 700u);
  EXPECT_FALSE(list[5].side_meta);
  // A folder that does not exist gives an empty list rather than an error.
  EXPECT_TRUE(list_saves_dir(f / "missing").empty());
}

TEST(SaveFiles, AutosavesAreNumberedAndRotated) {
  TempDir t;
  const fs::path& f = t.path();
  for (const char* stem : {"autosave-0003", "autosave-0009", "autosave-0012", "keep me"})
    ASSERT_TRUE(write_save_files(f, stem, SAVE, meta_at(10, SaveKind::autosave), picture(1, 1)));
  // The next number follows the highest, 12, and does not fill the gaps. Keeping 2 leaves 13 and
  // 12. "keep me" survives although its kind is autosave, because rotation goes by the file name.
  auto written = write_autosave(f, 2, SAVE, meta_at(20, SaveKind::autosave), picture(2, 2));
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(*written, f / "autosave-0013.GAM");
  EXPECT_EQ(stems(list_saves_dir(f)),
            (std::vector<std::string>{"autosave-0013", "autosave-0012", "keep me"}));
  for (const char* gone :
       {"autosave-0003.GAM", "autosave-0003.toml", "autosave-0003.png", "autosave-0009.png"})
    EXPECT_FALSE(fs::exists(f / gone)) << gone;

  // Keep 0 keeps one; a manual save named like an autosave takes part.
  ASSERT_TRUE(write_save_files(f, "autosave-0050", SAVE, meta_at(5), std::nullopt));
  ASSERT_TRUE(write_autosave(f, 0, SAVE, meta_at(30, SaveKind::autosave), std::nullopt));
  EXPECT_EQ(stems(list_saves_dir(f)), (std::vector<std::string>{"autosave-0051", "keep me"}));
}

// One past 4294967295 would wrap to 0 in 32 bits, hence the look for autosave-0000 at the end. The
// refusal must come before rotation: with 1 to keep, an existing save would otherwise be lost for
// nothing.
TEST(SaveFiles, AutosaveRefusesWhenNoNumberIsLeft) {
  TempDir t;
  const fs::path& f = t.path();
  ASSERT_TRUE(write_save_files(f, "autosave-4294967295", SAVE, meta_at(1), std::nullopt));
  ASSERT_TRUE(write_save_files(f, "autosave-0001", SAVE, meta_at(2), std::nullopt));
  auto r = write_autosave(f, 1, SAVE, meta_at(3, SaveKind::autosave), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("no autosave number is left"), std::string::npos);
  EXPECT_EQ(list_saves_dir(f).size(), 2u);  // nothing written, nothing deleted
  EXPECT_FALSE(fs::exists(f / "autosave-0000.GAM"));
}

TEST(SaveFiles, RemovesTheTrioByItsPath) {
  TempDir t;
  const fs::path& f = t.path();
  // The byte 0xFF is not valid UTF-8, so the listed stem shows U+FFFD in its place. A path rebuilt
  // from that stem would miss the files, so removal has to use the entry's own path.
  fs::path odd = f / "odd\xff";
  ASSERT_TRUE(write_save_files(f, odd.filename().string(), SAVE, meta_at(1), picture(1, 1)));
  auto list = list_saves_dir(f);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].stem, "odd\xef\xbf\xbd");
  ASSERT_TRUE(remove_save_files(list[0]));
  EXPECT_TRUE(fs::is_empty(f));

  t.write("lonely.toml", "x");
  // With no .GAM to delete, removal fails before it reaches the side file.
  auto missing = remove_save_files(SaveFileEntry{std::nullopt, f / "lonely.GAM", "lonely", 0});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain[0], (f / "lonely.GAM").string());
  EXPECT_TRUE(fs::exists(f / "lonely.toml"));  // nothing else touched
}

TEST(SaveFiles, ThumbnailsOtherThanEightBitRgbAreIgnored) {
  TempDir t;
  auto write_png = [&](const char* name, png_uint_32 format, std::size_t channel_bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 2;
    image.format = format;
    // Four pixels, every byte 9: 16 bytes for RGBA, 24 for 16-bit RGB and 12 for 8-bit RGB.
    core::ByteVec px(4 * PNG_IMAGE_SAMPLE_CHANNELS(format) * channel_bytes, 9);
    // The first 0 keeps 16-bit samples from being reduced to 8, without which deep.png would not
    // test what it should. The second means rows are packed without gaps.
    ASSERT_TRUE(png_image_write_to_file(&image, (t / name).c_str(), 0, px.data(), 0, nullptr));
  };
  write_png("rgba.png", PNG_FORMAT_RGBA, 1);
  write_png("deep.png", PNG_FORMAT_LINEAR_RGB, 2);
  write_png("rgb.png", PNG_FORMAT_RGB, 1);
  t.write("junk.png", "not a png");
  // None of these .GAM files exists; the path serves just to find the .png beside it.
  EXPECT_EQ(read_thumbnail(t / "rgba.GAM"), std::nullopt);
  EXPECT_EQ(read_thumbnail(t / "deep.GAM"), std::nullopt);
  EXPECT_EQ(read_thumbnail(t / "junk.GAM"), std::nullopt);
  EXPECT_EQ(read_thumbnail(t / "none.GAM"), std::nullopt);
  auto rgb = read_thumbnail(t / "rgb.GAM");
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->rgb, core::ByteVec(12, 9));
}

}  // namespace
}  // namespace kelvo::game
