/*
 * Checks that the tables decoded from the game executable match what the synthetic game generator
 * wrote. Data goes from a generated data image, through an executable built around it, into the
 * parser and then the table loader. The tests either load the finished game folder or change
 * single bytes in a fresh data image first, so that one rule at a time decides the result. The row
 * decoders are also run directly on small buffers, without an executable.
 */
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/records/industry_type.hpp"

#include "tools/make-game/exe_writer.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-core/try.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <limits>

namespace kelvo::formats {
namespace {

// Wraps the data image in an executable, parses it and loads the tables. A parse failure comes
// back as the same kind of error as a load failure, so callers check one result.
std::expected<DataTables, DataError> load_from(Bytes data_image) {
  KELVO_TRY(exe, ExeImage::parse(mkgame::make_exe(data_image)));
  return load_data_tables(exe);
}

// Loads the tables from the generated game folder. A file that can't be read is recorded as a
// failure, and empty bytes go to the parser in its place, because there is no value to move out of
// the failed read.
DataTables load_game() {
  auto bytes = read_file(std::filesystem::path(KELVO_TEST_GAME) / "VESK_KRAN.EXE");
  EXPECT_TRUE(bytes.has_value());
  auto exe = ExeImage::parse(bytes ? std::move(*bytes) : ByteVec{});
  EXPECT_TRUE(exe.has_value());
  auto tables = load_data_tables(*exe);
  EXPECT_TRUE(tables.has_value()) << tables.error().text();
  return std::move(*tables);
}

std::uint32_t model_va(std::uint32_t k) {
  return MODEL_TABLE_VA + MODEL_ROW_SIZE * k;
}

// Writes the three model row fields that the derived engine field depends on: the kind at +46, the
// signed engine number at +47, where -1 names no engine, and a 16-bit value at +26. image_offset
// turns the virtual address into an index into the data buffer.
void set_model(ByteVec& data, std::uint32_t k, std::uint8_t kind, std::int8_t engine, std::uint16_t at26) {
  put_le<std::uint8_t>(data, image_offset(model_va(k) + 46), kind);
  put_le<std::int8_t>(data, image_offset(model_va(k) + 47), engine);
  put_le<std::uint16_t>(data, image_offset(model_va(k) + 26), at26);
}

TEST(DataTables, EqualWhatTheGeneratorWrote) {
  const DataTables t = load_game();
  for (std::size_t i = 0; i < SPEED_FACTOR_COUNT; ++i)
    EXPECT_EQ(t.speed_factors[i], mkgame::SYNTHETIC_SPEED_FACTORS[i]);

  const auto& engines = mkgame::synthetic_engines();
  ASSERT_EQ(t.engines.size(), ENGINE_COUNT);
  // The table has a fixed number of rows, while the generator may list fewer engines. Rows past
  // its list must still exist but be marked as not present.
  for (std::size_t e = 0; e < ENGINE_COUNT; ++e) {
    const EngineRecord& r = t.engines[e];
    if (e >= engines.size()) {
      EXPECT_FALSE(r.present) << e;
      continue;
    }
    EXPECT_TRUE(r.present);
    EXPECT_EQ(r.first_year, engines[e].first_year);  // the decoded table keeps the file's year
    EXPECT_EQ(r.last_year, engines[e].last_year);
    EXPECT_EQ(r.reliability, engines[e].reliability);
    EXPECT_EQ(r.price, engines[e].price);
    EXPECT_EQ(r.top_speed, engines[e].top_speed);
    EXPECT_EQ(r.engine_class, engines[e].kind);
    // This value isn't decoded from the engine row, where the decoder leaves it at 0. The loader
    // derives it from the model rows, and for generated data it comes to the engine's weight plus
    // its tender's.
    EXPECT_EQ(r.second_allowance, static_cast<std::int32_t>(engines[e].weight + engines[e].tender_weight))
        << e;
    // The image's derived field agrees with the decoded one.
    EXPECT_EQ(t.image.read_u32(ENGINE_TABLE_VA + ENGINE_ROW_SIZE * e + 46),
              static_cast<std::uint32_t>(r.second_allowance));
    EXPECT_LT(r.reliability, t.engine_factors.size());
  }

  const auto& cargos = mkgame::synthetic_cargos();
  ASSERT_EQ(t.cargo_rows.size(), CARGO_COUNT);
  for (std::size_t c = 0; c < cargos.size(); ++c) {
    // The price is scaled by 1.4 and cut toward zero, not rounded: 12 becomes 16.8 and is stored
    // as 16.
    EXPECT_EQ(t.cargo_rows[c].price, static_cast<std::int32_t>(cargos[c].price * 1.4));
    EXPECT_EQ(t.cargo_rows[c].days, static_cast<std::int32_t>(cargos[c].lifetime_days));
    EXPECT_EQ(t.cargo_rows[c].minutes, static_cast<std::int32_t>(cargos[c].lifetime_days * 1440));
    EXPECT_EQ(t.cargo_rows[c].first_year, static_cast<std::int16_t>(cargos[c].first_year));
  }

  ASSERT_EQ(t.model_rows.size(), MODEL_COUNT);
  ASSERT_EQ(t.industry_rows[0].size(), INDUSTRY_TYPE_COUNT);
  ASSERT_EQ(t.industry_rows[1].size(), INDUSTRY_TYPE_COUNT);
  // Every cargo a slot names has a cargo row.
  for (const auto& set : t.industry_rows)
    for (const IndustryRow& row : set)
      for (const CargoSlot& s : row.slots)
        EXPECT_TRUE(s.output_cargo == industry_type_row::NO_CARGO || s.output_cargo < cargos.size());
  // Every car type names an existing engine or none, and carries a cargo that exists.
  for (const ModelRow& m : t.model_rows) {
    // Kinds 0 and 1 must name an engine, so -1 is refused here. Kinds above 2 must carry a cargo,
    // and kind 2 is held to neither rule.
    if (m.kind <= 1) {
      EXPECT_TRUE(m.engine >= 0 && static_cast<std::size_t>(m.engine) < engines.size());
    }
    if (m.kind > 2) {
      EXPECT_LT(m.at48, cargos.size());
    }
  }

  EXPECT_EQ(t.monthly_values.size(), 8u);
  EXPECT_TRUE(t.extra_words.empty());
  EXPECT_EQ(t.condition_rows.size(), CONDITION_COUNT);
  EXPECT_EQ(t.condition_rows[30].at0, 30);
  EXPECT_EQ(t.condition_rows[30].flags, (std::array<bool, 4>{false, true, true, false}));
  EXPECT_EQ(t.condition_rows[5].min(), -127);
  EXPECT_EQ(t.condition_rows[5].max(), 127);
  EXPECT_TRUE(t.condition_rows[5].flag11);
  EXPECT_EQ(t.growth.rows.size(), GROWTH_COUNT);
  EXPECT_EQ(t.growth.type_values.size(), BUILDING_TYPE_COUNT);
  EXPECT_EQ(t.growth.town_bonus[0], t.monthly_values[0]);

  // Footprints: station type 8 (size 1, facing 0) is three wide and three
  // deep: the track row with the entrance in its middle, the building in
  // the two rows behind it, its picture cell last.
  ASSERT_EQ(t.track_tables.footprints.size(), BUILDING_TYPE_COUNT);
  const Footprint& fp = t.track_tables.footprints[8];
  EXPECT_EQ(fp[0][0], 0x04);
  EXPECT_EQ(fp[0][1], 0x10);
  EXPECT_EQ(fp[1][0], 0x09);
  EXPECT_EQ(fp[2][2], 0x21);
  // Cells just outside the three by three area must stay zero, in both directions.
  EXPECT_EQ(fp[0][3], 0);
  EXPECT_EQ(fp[3][0], 0);
  // A flag is false exactly where the byte is 99.
  EXPECT_TRUE(t.track_tables.flags_a[0x11]);
  EXPECT_FALSE(t.track_tables.flags_a[0x07]);
  EXPECT_TRUE(t.track_tables.flags_b[0x22]);
  EXPECT_FALSE(t.track_tables.flags_b[0x12]);
  // The paused speed stands still; every other speed moves.
  EXPECT_EQ(t.speed_factors[0], 0.0f);
  for (std::size_t i = 1; i < t.speed_factors.size(); ++i) EXPECT_GT(t.speed_factors[i], 0.0f);
}

// Shows how an engine's derived field is put together: the +26 value of its last kind 0 model,
// plus that of its kind 1 model. An engine without a kind 0 model uses model 0 instead.
TEST(DataTables, DerivedEngineFieldFromTheModelRows) {
  ByteVec data = mkgame::make_data_image();
  // Every row is first made neutral, with no engine and a value of 0, so the generator's own links
  // can't add to the sums below.
  for (std::uint32_t k = 0; k < MODEL_COUNT; ++k) set_model(data, k, 2, -1, 0);
  set_model(data, 0, 2, -1, 7);    // model 0: the fallback first model
  set_model(data, 10, 0, 1, 100);  // engine 1: kind 0 twice, the later row wins
  set_model(data, 11, 0, 1, 200);
  set_model(data, 12, 1, 1, 30);    // and a second model
  set_model(data, 13, 1, 2, 40);    // engine 2: only a second model
  set_model(data, 14, 0, -1, 500);  // names no engine: skipped in the field, patched into the image
  auto t = load_from(data);
  ASSERT_TRUE(t) << t.error().text();
  // Row 11 replaces row 10 as the first model, and row 12 is the second: 200 + 30.
  EXPECT_EQ(t->engines[1].second_allowance, 230);
  // No kind 0 row names engine 2, so model 0 gives 7 and row 13 adds 40.
  EXPECT_EQ(t->engines[2].second_allowance, 47);
  // No row names engine 5 at all, which leaves the 7 of model 0 alone.
  EXPECT_EQ(t->engines[5].second_allowance, 7);
  // The engine number is used as a signed index, so -1 lands one row before the engine table. Byte
  // 44 there receives model number 14.
  EXPECT_EQ(t->image.read_u8(ENGINE_TABLE_VA - ENGINE_ROW_SIZE + 44), 14);
  // The image link follows the same order as the sum: row 11 overwrites the 10 written by the
  // earlier row.
  EXPECT_EQ(t->image.read_u8(ENGINE_TABLE_VA + ENGINE_ROW_SIZE + 44), 11);
}

// Each case keeps one byte less than a read needs, and the error must give the start and full
// length of that read. Since loading stops at the first failure, this also pins the order in which
// the tables are read.
TEST(DataTables, FirstUnbackedReadIsReported) {
  ByteVec data = mkgame::make_data_image();
  struct Case {
    std::size_t keep;  // bytes of the data area the file holds
    Unmapped error;
  };
  // Cargo rows are read one at a time, so a cut inside row 10 is reported at that row and not at
  // the start of the table.
  const std::uint32_t row10 = CARGO_TABLE_VA + CARGO_ROW_SIZE * 10;
  const Case cases[] = {
      {image_offset(SPEED_FACTORS_VA) + 43, {SPEED_FACTORS_VA, 44}},
      {image_offset(row10) + 32, {row10, 33}},
      {image_offset(INDUSTRY_TABLE_VA) + 143,
       {INDUSTRY_TABLE_VA, 144}},  // read before the models, which lie inside
  };
  for (const Case& c : cases) {
    auto t = load_from(Bytes(data).first(c.keep));
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), DataError{c.error}) << t.error().text();
  }
  // Word by word reads report the word.
  auto exe = ExeImage::parse(mkgame::build_exe(
      {.image_base = 0x400000,
       .magic = 0x10B,
       .sections = {{.va = DATA_IMAGE_BASE,
                     .bytes = ByteVec(data.begin(), data.begin() + image_offset(0x540AA0 + 192 * 5 + 2)),
                     .raw_size = std::nullopt,
                     .file_offset = std::nullopt},
                    {.va = 0x541AE0,
                     .bytes = ByteVec(data.begin() + image_offset(0x541AE0), data.end()),
                     .raw_size = std::nullopt,
                     .file_offset = std::nullopt}}}));
  ASSERT_TRUE(exe);
  // The first section ends two bytes into the word at 0x540E60 and the next begins further on. The
  // error must cover the whole four-byte word, not just its absent half.
  EXPECT_EQ(load_data_tables(*exe).error(), (DataError{Unmapped{0x540AA0 + 192 * 5, 4}}));
}

TEST(DataTables, RowDecoders) {
  ByteVec cargo(33, 0);
  put_le<std::int32_t>(cargo, 0, -10);
  put_le<std::uint32_t>(cargo, 4, 3000000);  // times 1440 wraps
  put_le<std::uint16_t>(cargo, 22, 0xBEEF);
  put_le<float>(cargo, 12, 0.25f);
  const CargoRow c = cargo_table_rows(cargo);
  EXPECT_EQ(c.price, -14);
  // The product 4,320,000,000 doesn't fit in 32 bits. What remains after the wrap is 25,032,704.
  EXPECT_EQ(c.minutes, static_cast<std::int32_t>(3000000ull * 1440));
  EXPECT_EQ(c.year_limit_b, static_cast<std::int16_t>(0xBEEF));
  EXPECT_EQ(c.distance_weight, 0.25f);
  // Unlike the minutes, the price is clamped: 2.8 billion is above the largest signed 32-bit
  // value.
  put_le<std::int32_t>(cargo, 0, 2000000000);  // times 1.4 saturates
  EXPECT_EQ(cargo_table_rows(cargo).price, std::numeric_limits<std::int32_t>::max());

  ByteVec industry(144, 0);
  // Slot 1 begins at byte 32 of the row. Its output cargo is at +5, and its second input has the
  // cargo at +21 and the weight seven bytes later.
  industry[32 + 5] = 9;
  industry[32 + 21] = 3;
  put_le<std::uint32_t>(industry, 32 + 21 + 7, 0x01020304);
  const CargoSlot s = cargo_slot_lookup(industry, 1);
  EXPECT_EQ(s.output_cargo, 9);
  EXPECT_EQ(s.inputs[1].cargo, 3);
  // The weight is compared by its bits, which checks the byte order without depending on the float
  // value.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(s.inputs[1].weight), 0x01020304u);

  ByteVec engine(41, 0);
  // The presence byte is a flag in which 2 counts as true, not only 1.
  engine[0] = 2;
  put_le<std::uint16_t>(engine, 1, 1901);
  put_le<std::uint32_t>(engine, 36, 77);
  engine[40] = 5;
  const EngineRecord e = EngineRecord::decode(engine);
  EXPECT_TRUE(e.present);
  EXPECT_EQ(e.first_year, 1901);
  EXPECT_EQ(e.fuel_use, 77);
  EXPECT_EQ(e.engine_class, 5);
  EXPECT_EQ(e.second_allowance, 0);
}

TEST(DataTables, CopiesAreWhole) {
  const DataTables t = load_game();
  DataTables copy = t;
  EXPECT_EQ(copy, t);
  // Flipping a byte in the copy must leave the original alone, so the copy has to own its image
  // bytes.
  copy.image.bytes_mut()[0] ^= 1;
  EXPECT_NE(copy.image, t.image);
}

}  // namespace
}  // namespace kelvo::formats
