/*
 * Checks how virtual addresses in a 32-bit Windows executable are turned into file bytes, and how
 * the fixed data image is built from them. Small executables are built from section plans, parsed
 * and then read at chosen addresses, with failures compared down to the exact address and length.
 * The later tests build the data image from such an executable or from raw bytes, and check the
 * links patched between engine and model rows. Reads through the executable return errors, while
 * reads outside the finished image end the process.
 */
#include "vesk-formats/exe.hpp"

#include "tools/make-game/exe_writer.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-formats/data_tables.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace kelvo::formats {
namespace {

using mkgame::build_exe;
using mkgame::ExePlan;
using mkgame::ExeSectionPlan;

// Plans a section that holds real bytes. Raw size and file offset stay unset here; the truncated
// section test sets them by hand to describe data the file doesn't have.
ExeSectionPlan section(std::uint32_t va, ByteVec bytes) {
  return {.va = va, .bytes = std::move(bytes), .raw_size = std::nullopt, .file_offset = std::nullopt};
}

// Bytes 0, 1, 2, ... of the given length.
ByteVec counting(std::size_t n) {
  ByteVec v(n);
  // The values run 1, 8, 15 and so on, cut to eight bits. As 7 is odd, no value repeats within 256
  // bytes, so a read from a wrong offset there gives a different byte.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return v;
}

ExeImage parse_ok(ByteVec bytes) {
  auto exe = ExeImage::parse(std::move(bytes));
  EXPECT_TRUE(exe.has_value()) << exe.error().text();
  return std::move(*exe);
}

// Success gives the word "parsed", which matches no expected message, so an image that parses by
// mistake fails the comparison.
std::string parse_error(ByteVec bytes) {
  auto exe = ExeImage::parse(std::move(bytes));
  return exe ? std::string("parsed") : exe.error().text();
}

TEST(ExeImage, HeaderFaultsAreNamed) {
  ByteVec good = build_exe({});
  // Forty bytes are enough for the MZ mark but not for the PE header offset, which is stored at
  // 0x3C.
  ByteVec mz40(40, 0);
  mz40[0] = 'M';
  mz40[1] = 'Z';
  ByteVec far = good;
  // The offset points exactly at the end of the file, where no signature can be read.
  put_le<std::uint32_t>(far, 0x3C, static_cast<std::uint32_t>(good.size()));
  ByteVec huge_lfanew = good;
  // An offset this close to the 32-bit limit would wrap if a header size were added to it in 32
  // bits, so it must be refused like any other offset past the end.
  put_le<std::uint32_t>(huge_lfanew, 0x3C, 0xFFFFFFF0u);
  // The signature and COFF header together take 24 bytes from 0x40, and only 20 are kept.
  ByteVec cut_coff(good.begin(), good.begin() + 0x40 + 20);
  // These 50 bytes reach 26 bytes into the optional header. Its magic is there and correct, so the
  // fault must be the truncation and not the format.
  ByteVec cut_optional(good.begin(), good.begin() + 0x40 + 50);
  // 0x20B is the magic of the 64-bit format.
  ByteVec sixty_four = build_exe({.image_base = 0x400000, .magic = 0x20B, .sections = {}});

  struct Case {
    ByteVec bytes;
    const char* text;
  };
  const Case cases[] = {
      {ByteVec{'M'}, "not a PE32 image: missing MZ"},
      {ByteVec{'Z', 'M', 0, 0}, "not a PE32 image: missing MZ"},
      {mz40, "not a PE32 image: truncated header"},
      {far, "not a PE32 image: missing PE signature"},
      {huge_lfanew, "not a PE32 image: missing PE signature"},
      {cut_coff, "not a PE32 image: truncated header"},
      {sixty_four, "not a PE32 image: not PE32"},
      {cut_optional, "not a PE32 image: truncated header"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.bytes), c.text);
}

TEST(ExeImage, SectionHeadersMustHaveTheirUsedBytes) {
  ByteVec exe =
      build_exe({.image_base = 0x400000, .magic = 0x10B, .sections = {section(0x401000, counting(16))}});
  // The section table follows the PE header offset, 24 bytes of signature and COFF header, and a
  // 0xE0 byte optional header.
  const std::size_t table = 0x40 + 24 + 0xE0;
  EXPECT_EQ(parse_error(ByteVec(exe.begin(), exe.begin() + table + 23)),
            "not a PE32 image: truncated header");
  // A section header is 40 bytes long, but the file offset of its data ends at byte 24 and nothing
  // later is needed. The section's own data is gone too, and the image still parses, because
  // absent data matters only when it is read.
  ExeImage img = parse_ok(ByteVec(exe.begin(), exe.begin() + table + 24));
  ASSERT_EQ(img.sections().size(), 1u);
  EXPECT_EQ(img.sections()[0].va, 0x401000u);
  EXPECT_EQ(img.image_base(), 0x400000u);
}

TEST(ExeImage, NoSectionsParsesAndEveryReadIsUnmapped) {
  ExeImage img = parse_ok(build_exe({}));
  auto r = img.read_bytes(0x536508, 44);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (DataError{Unmapped{0x536508, 44}}));
  EXPECT_EQ(r.error().text(), "virtual range 0x536508..+0x2c is not backed by file data");
}

TEST(ExeImage, ReadsByVirtualAddress) {
  ExeImage img = parse_ok(
      build_exe({.image_base = 0x400000, .magic = 0x10B, .sections = {section(0x410000, counting(64))}}));
  auto b = img.read_bytes(0x410010, 4);
  ASSERT_TRUE(b);
  EXPECT_EQ((*b)[0], counting(64)[16]);
  EXPECT_EQ(*img.read_u32(0x410000), get_u32(counting(64), 0));
  auto words = img.read_u32s(0x410008, 3);
  ASSERT_TRUE(words);
  EXPECT_EQ(words->at(2), get_u32(counting(64), 16));
  // The section covers 0x410000 to 0x41003F. A read of exactly that range works, but the same
  // length one byte later, or a single byte before the start, fails.
  EXPECT_TRUE(img.read_bytes(0x410000, 64));
  EXPECT_EQ(img.read_bytes(0x410001, 64).error(), (DataError{Unmapped{0x410001, 64}}));
  EXPECT_EQ(img.read_bytes(0x40FFFF, 1).error(), (DataError{Unmapped{0x40FFFF, 1}}));
  // Three words are checked as one range of 12 bytes, which would end at 0x410044. The error
  // covers all of them, although the first two words are there.
  EXPECT_EQ(img.read_u32s(0x410038, 3).error(), (DataError{Unmapped{0x410038, 12}}));
}

TEST(ExeImage, ARangeAcrossTwoAdjacentSectionsIsUnmapped) {
  ExeImage img = parse_ok(
      build_exe({.image_base = 0x400000,
                 .magic = 0x10B,
                 .sections = {section(0x410000, counting(0x100)), section(0x410100, counting(0x100))}}));
  EXPECT_TRUE(img.read_bytes(0x4100FC, 4));
  EXPECT_TRUE(img.read_bytes(0x410100, 4));
  // Two bytes lie in each section. Sections aren't joined, even when their addresses touch, so a
  // read must fit inside one of them.
  EXPECT_EQ(img.read_bytes(0x4100FE, 4).error(), (DataError{Unmapped{0x4100FE, 4}}));
}

// The first section whose claimed range holds the whole read decides the result, even if the file
// lacks its bytes.
TEST(ExeImage, ATruncatedSectionDoesNotFallThrough) {
  // Section 0 claims raw data past the end of the file; section 1 maps the
  // same addresses with real bytes.
  ExeSectionPlan cut = section(0x410000, {});
  cut.raw_size = 0x100;
  cut.file_offset = 0x100000;
  ExeImage img = parse_ok(build_exe(
      {.image_base = 0x400000, .magic = 0x10B, .sections = {cut, section(0x410000, counting(0x100))}}));
  EXPECT_EQ(img.read_bytes(0x410000, 4).error(), (DataError{Unmapped{0x410000, 4}}));
  // A range the cut section does not hold reaches the second one.
  ExeSectionPlan small = cut;
  // With only 0x10 bytes claimed, a read of 0x20 doesn't fit in the first section and the search
  // goes on.
  small.raw_size = 0x10;
  ExeImage img2 = parse_ok(build_exe(
      {.image_base = 0x400000, .magic = 0x10B, .sections = {small, section(0x410000, counting(0x100))}}));
  EXPECT_TRUE(img2.read_bytes(0x410000, 0x20));
}

TEST(ExeImage, SectionAddressWrapsAround) {
  ExeImage img = parse_ok(
      build_exe({.image_base = 0xFFFF0000u, .magic = 0x10B, .sections = {section(0x535000, counting(16))}}));
  // The relative address is 0x535000 - 0xFFFF0000 (mod 2^32); base plus it wraps back.
  ASSERT_EQ(img.sections()[0].va, 0x535000u);
  // The relative address is 0x545000. Added to the base it gives 0x100535000, and dropping the
  // carry leaves 0x535000.
  EXPECT_TRUE(img.read_bytes(0x535000, 16));
}

// -------------------------------------------------------------- data image

ByteVec game_exe() {
  auto bytes = read_file(std::filesystem::path(KELVO_TEST_GAME) / "VESK_KRAN.EXE");
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::move(*bytes) : ByteVec{};
}

TEST(DataImage, BuildsFromTheSyntheticExecutable) {
  ExeImage exe = parse_ok(game_exe());
  auto image = DataImage::build(exe);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->bytes().size(), DATA_IMAGE_SIZE);
  // The image is 0x30000 bytes long from 0x535000, which makes 0x564FFF its last address.
  EXPECT_EQ(image->read_u8(0x564FFF), image->bytes().back());
  EXPECT_EQ(image->read_f32(0x536508), mkgame::SYNTHETIC_SPEED_FACTORS[0]);

  for (std::uint32_t k = 0; k < MODEL_COUNT; ++k) {
    const std::uint32_t row = MODEL_TABLE_VA + MODEL_ROW_SIZE * k;
    // Bytes 8 to 23 and 34 to 37 of a model row must be zero once the image is built.
    for (std::uint32_t i = 8; i < 24; ++i)
      ASSERT_EQ(image->read_u8(row + i), 0) << "model " << k << " +" << i;
    for (std::uint32_t i = 34; i < 38; ++i)
      ASSERT_EQ(image->read_u8(row + i), 0) << "model " << k << " +" << i;
  }
  const std::uint32_t eng3 = ENGINE_TABLE_VA + 3 * ENGINE_ROW_SIZE;
  ASSERT_EQ(eng3, 0x53CF6Eu);
  EXPECT_EQ(image->read_u16(eng3 + 1), 1955);
  // Byte 44 of an engine row holds the number of its model. The first year must be the same at
  // both ends of that link.
  EXPECT_EQ(image->read_u16(MODEL_TABLE_VA + MODEL_ROW_SIZE * image->read_u8(eng3 + 44) + 28), 1955);
}

TEST(DataImage, PatchLinksEnginesAndModels) {
  ExeImage exe = parse_ok(game_exe());
  DataImage image = *DataImage::build(exe);
  const auto& engines = mkgame::synthetic_engines();
  for (std::uint32_t e = 0; e < engines.size(); ++e) {
    const std::uint32_t row = ENGINE_TABLE_VA + ENGINE_ROW_SIZE * e;
    const std::uint32_t model = MODEL_TABLE_VA + MODEL_ROW_SIZE * image.read_u8(row + 44);
    EXPECT_EQ(image.read_u8(model + 46), 0) << e;
    // The link runs both ways: the engine row names the model, and the model row names the engine.
    EXPECT_EQ(static_cast<std::int8_t>(image.read_u8(model + 47)), static_cast<std::int8_t>(e));
    // Byte 43 is 1 for an engine whose tender has weight and 0 for one without.
    EXPECT_EQ(image.read_u8(row + 43), engines[e].tender_weight != 0 ? 1 : 0);
    EXPECT_EQ(image.read_u32(row + 46), engines[e].weight + engines[e].tender_weight) << e;
    // Engine 3 is left out because the image holds 1955 for it, as checked in the test above,
    // whatever year the generator lists.
    if (e != 3) {
      EXPECT_EQ(image.read_u16(model + 28), engines[e].first_year);
    }
    EXPECT_EQ(image.read_u16(model + 30), engines[e].last_year);
  }
}

TEST(DataImage, ARangeThatEndsEarlyIsUnmapped) {
  ByteVec data = mkgame::make_data_image();
  data.resize(DATA_IMAGE_SIZE - 0x1000);
  ExeImage exe = parse_ok(mkgame::make_exe(data));
  // The image is copied as two ranges. The first still fits, while the second needs data up to
  // 0x565000 and the file stops at 0x564000.
  EXPECT_EQ(DataImage::build(exe).error(), (DataError{Unmapped{0x539000, 0x2C000}}));
  // Every decoded table lies below the cut, yet the load fails on the image.
  EXPECT_EQ(load_data_tables(exe).error(), (DataError{Unmapped{0x539000, 0x2C000}}));

  ExeImage none = parse_ok(build_exe({}));
  // Without sections the first range fails first, which shows the order of the two copies.
  EXPECT_EQ(DataImage::build(none).error(), (DataError{Unmapped{0x535000, 0x4000}}));
}

TEST(DataImage, TwoSectionsSplitAtTheSecondRange) {
  ByteVec data = mkgame::make_data_image();
  const std::size_t split = DATA_IMAGE_SPLIT - DATA_IMAGE_BASE;
  ExeImage two = parse_ok(
      build_exe({.image_base = 0x400000,
                 .magic = 0x10B,
                 .sections = {section(DATA_IMAGE_BASE, ByteVec(data.begin(), data.begin() + split)),
                              section(DATA_IMAGE_SPLIT, ByteVec(data.begin() + split, data.end()))}}));
  ExeImage one = parse_ok(mkgame::make_exe(data));
  auto a = DataImage::build(two);
  ASSERT_TRUE(a);
  // Each of the two ranges lies inside one section, so the split file gives the same image as the
  // file with a single section.
  EXPECT_EQ(*a, *DataImage::build(one));
  EXPECT_FALSE(two.read_bytes(DATA_IMAGE_SPLIT - 2, 4));
}

TEST(DataImage, AModelRowNamingAnEngineOutsideTheTableIsRefused) {
  // Only -1 may stand for no engine. The other values tried lie below it or past the end of the
  // table.
  for (std::int8_t bad : {std::int8_t{66}, std::int8_t{-2}, std::int8_t{127}}) {
    ByteVec data = mkgame::make_data_image();
    const std::uint32_t row = MODEL_TABLE_VA + MODEL_ROW_SIZE * 5;
    put_le<std::uint8_t>(data, image_offset(row + 46), 1);
    put_le<std::int8_t>(data, image_offset(row + 47), bad);
    auto image = DataImage::from_raw(data);
    ASSERT_FALSE(image);
    // The error points at the engine byte itself, at +47, not at the start of the row.
    EXPECT_EQ(image.error(), (DataError{BadIndex{"the engine of a model row", row + 47, bad}}));
    EXPECT_EQ(
        image.error().text(),
        fmt::format("table value {} at {:#x} is out of range for the engine of a model row", bad, row + 47));
  }
}

using DataImageDeathTest = ::testing::Test;

TEST(DataImageDeathTest, ReadsOutsideTheImageStop) {
  // The threadsafe style runs the test program again for each death check instead of continuing in
  // a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DataImage image = *DataImage::from_raw(mkgame::make_data_image());
  EXPECT_DEATH(image.read_u32(0x534FFF), "VA below the data image");
  // The first byte exists, but a 16-bit read also needs the one after the end.
  EXPECT_DEATH(image.read_u16(0x564FFF), "beyond a block");
}

}  // namespace
}  // namespace kelvo::formats
