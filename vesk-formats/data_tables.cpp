/*
 * Decodes fixed-layout tables from the executable into one DataTables value and pairs them with
 * the patched data image. load_data_tables sends its table reads through a single TableReader, and
 * the row decoders take the returned bytes apart at fixed offsets. The reader remembers the first
 * failed read, so failures are checked at two points: before the image is built and again at the
 * end. Engines and models must both be decoded before fill_derived can join them.
 */
#include "vesk-formats/data_tables.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/try.hpp"
#include "vesk-formats/records/cargo_row.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>

namespace kelvo::formats {

namespace {

// Drops the fraction, then clamps to the i32 range: 4.2 gives 4, and 2.8e9 gives 2147483647.
std::int32_t saturate_i32(double v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      trunc_sat(v), std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

CargoRow cargo_table_rows(Bytes row) {
  namespace cr = cargo_row;
  const std::int32_t days = get(row, cr::DAYS);
  // The price is scaled as a double, so a large value cannot overflow before it is saturated:
  // 2000000000 times 1.4 is 2.8e9, which then clamps.
  return {
      .price = saturate_i32(static_cast<double>(get(row, cr::PRICE)) * 1.4),
      .days = days,
      .minutes = wrap_mul<std::int32_t>(days, 1440),
      .distance_weight = get(row, cr::DISTANCE_WEIGHT),
      .value_at_24 = get(row, cr::VALUE_AT_24),
      .improvement_bit = get(row, cr::IMPROVEMENT_BIT),
      .first_year = get(row, cr::FIRST_YEAR),
      .year_limit_a = get(row, cr::YEAR_LIMIT_A),
      .year_limit_b = get(row, cr::YEAR_LIMIT_B),
  };
}

namespace {

SlotInputRow slot_input_read(Bytes in) {
  // The packed layout puts the floats at offsets 2 and 7, so their bits are read as integers and
  // cast, with no need for float alignment.
  return {.cargo = get_u8(in, 0),
          .extra = get_u8(in, 1),
          .amount = std::bit_cast<float>(get_u32(in, 2)),
          .position = get_u8(in, 6),
          .weight = std::bit_cast<float>(get_u32(in, 7))};
}

}  // namespace

CargoSlot cargo_slot_lookup(Bytes row, std::size_t k) {
  // Slots lie back to back, so slot 3 covers bytes 96 to 127. The two inputs start at 10 and 21
  // and take 11 bytes each, which fills the slot exactly to 32.
  const Bytes s = sub(row, 32 * k, 32);
  return {
      .first_year = get_i16(s, 0),
      .last_year = get_i16(s, 2),
      .fixed_rate = get_u8(s, 4),
      .output_cargo = get_u8(s, 5),
      .rate = std::bit_cast<float>(get_u32(s, 6)),
      .inputs = {slot_input_read(sub(s, 10, 11)), slot_input_read(sub(s, 21, 11))},
  };
}

namespace {

// Reads through the executable, keeping the first failure. After a failure
// every read answers zero bytes, so the decoders run on without checks and
// the caller returns that first failure.
class TableReader {
 public:
  explicit TableReader(const ExeImage& exe) : exe_(exe) {}

  // On success the result is a view into the executable's bytes. After a failure it is a view of
  // zeros_, which the next call overwrites and may reallocate, so finish with each result before
  // reading again.
  Bytes bytes(std::uint32_t va, std::size_t n) {
    if (!failure_) {
      auto b = exe_.read_bytes(va, n);
      if (b) return *b;
      failure_ = b.error();
    }
    zeros_.assign(n, 0);
    return zeros_;
  }
  std::uint32_t word(std::uint32_t va) { return get_u32(bytes(va, 4), 0); }
  std::uint8_t byte(std::uint32_t va) { return get_u8(bytes(va, 1), 0); }
  // Fetches the table as one range, so all 4 * N bytes must lie in one section.
  template <std::size_t N>
  std::array<std::uint32_t, N> words(std::uint32_t va) {
    const Bytes b = bytes(va, 4 * N);
    std::array<std::uint32_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = get_u32(b, 4 * i);
    return out;
  }
  // Looks up each word on its own, so the table may run across a section boundary as long as no
  // single word does.
  template <std::size_t N>
  std::array<std::uint32_t, N> words_one_by_one(std::uint32_t va) {
    std::array<std::uint32_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = word(static_cast<std::uint32_t>(va + 4 * i));
    return out;
  }
  const std::optional<DataError>& failure() const { return failure_; }

 private:
  const ExeImage& exe_;
  std::optional<DataError> failure_;
  ByteVec zeros_;
};

// The engine index is signed: a byte of 0xFF becomes -1, which fill_derived passes over.
ModelRow model_row(Bytes r) {
  return {.at24 = get_u16(r, 24),
          .at26 = get_u16(r, 26),
          .kind = get_u8(r, 46),
          .engine = static_cast<std::int8_t>(get_u8(r, 47)),
          .at48 = get_u8(r, 48)};
}

IndustryRow industry_row(Bytes r) {
  IndustryRow row;
  // Four 32-byte slots end at 128, where the 16-byte tail begins; together they fill the 144-byte
  // row.
  for (std::size_t k = 0; k < row.slots.size(); ++k) row.slots[k] = cargo_slot_lookup(r, k);
  for (std::size_t i = 0; i < row.tail.size(); ++i) row.tail[i] = get_u8(r, 128 + i);
  return row;
}

ConditionRow condition_row(Bytes r) {
  return {.at0 = get_u16(r, 0),
          .at12 = get_u16(r, 12),
          .at14 = get_u16(r, 14),
          .flags = {get_u8(r, 2) != 0, get_u8(r, 3) != 0, get_u8(r, 4) != 0, get_u8(r, 5) != 0},
          .flag11 = get_u8(r, 11) != 0};
}

GrowthRow growth_row(Bytes r) {
  GrowthRow row{.weight_percent = static_cast<std::int32_t>(get_u32(r, 2)),
                .size = get_u16(r, 10),
                .first_year = static_cast<std::int32_t>(get_u32(r, 12)),
                .cover_min = get_u8(r, 16),
                .cover_max = get_u8(r, 17),
                .roughness_min = get_u8(r, 18),
                .roughness_max = get_u8(r, 19)};
  // The 19 terrain bytes from offset 20 end exactly at the row size of 39, so a longer array would
  // read past the row.
  for (std::size_t i = 0; i < row.terrain.size(); ++i) row.terrain[i] = get_u8(r, 20 + i) != 0;
  return row;
}

// Flag n of a 512-byte block: the byte at 2 n is not 99.
std::array<bool, 256> flag_block(Bytes b) {
  std::array<bool, 256> out{};
  for (std::size_t n = 0; n < out.size(); ++n) out[n] = get_u8(b, 2 * n) != 99;
  return out;
}

TrackTables track_tables(TableReader& rd) {
  TrackTables t;
  for (std::uint32_t c = 0; c < TERRAIN_CLASS_COUNT; ++c)
    t.class_values[c] = rd.word(CLASS_VALUES_VA + CLASS_VALUE_STRIDE * c);
  t.footprints.resize(BUILDING_TYPE_COUNT);
  // Cells run backwards in memory, two bytes apart: for type 0, cell (0, 0) is at 0x5458C5 and
  // cell (9, 9) is 9 * 20 + 9 * 2 = 198 bytes lower, at 0x5457FF.
  for (std::uint32_t type = 0; type < BUILDING_TYPE_COUNT; ++type)
    for (std::uint32_t r = 0; r < 10; ++r)
      for (std::uint32_t c = 0; c < 10; ++c)
        t.footprints[type][r][c] = rd.byte(FOOTPRINT_VA + BUILDING_ROW_SIZE * type - 20 * r - 2 * c);
  t.twelve = rd.words<12>(TRACK_COSTS_VA);
  t.five = rd.words<5>(TRACK_FACTORS_VA);
  t.three = rd.words<3>(CATCHMENT_VA);
  t.flags_a = flag_block(rd.bytes(FLAGS_A_VA, 512));
  t.flags_b = flag_block(rd.bytes(FLAGS_B_VA, 512));
  return t;
}

GrowthTables growth_tables(TableReader& rd) {
  GrowthTables g;
  for (std::uint32_t i = 0; i < GROWTH_COUNT; ++i)
    g.rows.push_back(growth_row(rd.bytes(GROWTH_TABLE_VA + GROWTH_ROW_SIZE * i, GROWTH_ROW_SIZE)));
  // Both lists get one entry per pass, so the same building type indexes them.
  for (std::uint32_t t = 0; t < BUILDING_TYPE_COUNT; ++t) {
    g.type_values.push_back(rd.word(BUILDING_TYPE_VA + BUILDING_ROW_SIZE * t));
    g.type_kinds.push_back(rd.byte(BUILDING_TYPE_VA + 9 + BUILDING_ROW_SIZE * t));
  }
  g.city_sizes = rd.words<10>(0x53A464);
  g.region_sizes = rd.words<9>(0x53A48C);
  g.search_radius = rd.words_one_by_one<5>(0x5503F4);
  g.town_radius_sq = rd.words_one_by_one<5>(0x550408);
  g.town_bonus = rd.words_one_by_one<5>(MONTHLY_VALUES_VA);
  g.city_factors = rd.words<5>(0x5504E4);
  g.region_factors = rd.words<5>(0x5504F8);
  return g;
}

// Each engine's first model (of kind 0) and second model (kind 1); the later
// row wins, rows naming no engine of the table are passed over.
void fill_derived(std::vector<EngineRecord>& engines, const std::vector<ModelRow>& models) {
  std::vector<std::optional<std::size_t>> first(engines.size()), second(engines.size());
  for (std::size_t k = 0; k < models.size(); ++k) {
    const int e = models[k].engine;
    if (e < 0 || static_cast<std::size_t>(e) >= engines.size()) continue;
    if (models[k].kind == 1) second[e] = k;
    if (models[k].kind == 0) first[e] = k;
  }
  for (std::size_t e = 0; e < engines.size(); ++e) {
    // An engine without a first model falls back to model row 0, so models must not be empty. With
    // at26 values of 300 and 200 the allowance is 500; without a second model it is 300.
    std::uint32_t sum = models[first[e].value_or(0)].at26;
    if (second[e]) sum += models[*second[e]].at26;
    engines[e].second_allowance = static_cast<std::int32_t>(sum);
  }
}

}  // namespace

std::expected<DataTables, DataError> load_data_tables(const ExeImage& exe) {
  TableReader rd(exe);

  std::array<float, SPEED_FACTOR_COUNT> speed{};
  const Bytes sb = rd.bytes(SPEED_FACTORS_VA, 4 * SPEED_FACTOR_COUNT);
  for (std::size_t i = 0; i < speed.size(); ++i) speed[i] = get_f32(sb, 4 * i);

  std::vector<CargoRow> cargo;
  for (std::uint32_t i = 0; i < CARGO_COUNT; ++i)
    cargo.push_back(cargo_table_rows(rd.bytes(CARGO_TABLE_VA + CARGO_ROW_SIZE * i, CARGO_ROW_SIZE)));

  // The table holds two full sets of 53 types, one after the other, so set 1 starts 53 * 144 =
  // 7632 bytes in.
  std::array<std::vector<IndustryRow>, 2> industries;
  for (std::uint32_t g = 0; g < 2; ++g)
    for (std::uint32_t j = 0; j < INDUSTRY_TYPE_COUNT; ++j)
      industries[g].push_back(industry_row(rd.bytes(
          INDUSTRY_TABLE_VA + INDUSTRY_ROW_SIZE * (INDUSTRY_TYPE_COUNT * g + j), INDUSTRY_ROW_SIZE)));

  std::vector<ModelRow> models;
  for (std::uint32_t k = 0; k < MODEL_COUNT; ++k)
    models.push_back(model_row(rd.bytes(MODEL_TABLE_VA + MODEL_ROW_SIZE * k, MODEL_ROW_SIZE)));

  // These rows come from the executable itself, not from the patched image built further down, so
  // what patch_image writes is not in the bytes decoded here.
  std::vector<EngineRecord> engines;
  for (std::uint32_t e = 0; e < ENGINE_COUNT; ++e)
    engines.push_back(EngineRecord::decode(rd.bytes(ENGINE_TABLE_VA + ENGINE_ROW_SIZE * e, ENGINE_ROW_SIZE)));
  fill_derived(engines, models);

  const auto engine_factors = rd.words<11>(ENGINE_FACTORS_VA);
  const std::array<std::array<std::uint32_t, 3>, 2> triples{rd.words<3>(0x552AE8), rd.words<3>(0x552AF4)};
  ViewArrays views;
  views.at550524 = rd.words<10>(0x550524);
  views.at55050c = rd.words<6>(0x55050C);
  views.at5504bc = rd.words<5>(0x5504BC);
  views.at550448 = rd.words<11>(0x550448);
  views.at55041c = rd.words<11>(0x55041C);
  views.production_factors = rd.words<5>(0x550494);
  TrackTables track = track_tables(rd);

  MatrixTables matrix;
  matrix.five = rd.words<5>(MATRIX_FIVE_VA);
  // A row is four words, hence the step of 16 bytes.
  for (std::uint32_t r = 0; r < VALUATION_ROWS; ++r)
    for (std::uint32_t c = 0; c < 4; ++c) matrix.grid[r][c] = rd.word(MATRIX_VA + 16 * r + 4 * c);

  const auto monthly = rd.words_one_by_one<8>(MONTHLY_VALUES_VA);
  // After a failed read the tables above hold values decoded from zero bytes, so they must not get
  // past this point. Checking before the build also makes an earlier table failure win over one
  // found while building the image.
  if (rd.failure()) return std::unexpected(*rd.failure());

  KELVO_TRY(image, DataImage::build(exe));

  std::vector<ConditionRow> conditions;
  // All 350 rows are fetched as one block of 5600 bytes, which must lie in one section. The block
  // is decoded before growth_tables reads again, because a failed read would leave cb pointing at
  // the reader's zero buffer.
  const Bytes cb = rd.bytes(CONDITION_TABLE_VA, 16 * CONDITION_COUNT);
  for (std::uint32_t n = 0; n < CONDITION_COUNT; ++n)
    conditions.push_back(condition_row(sub(cb, 16 * n, 16)));

  GrowthTables growth = growth_tables(rd);
  // The reader is still the same one, so this covers the condition table as well as the growth
  // tables.
  if (rd.failure()) return std::unexpected(*rd.failure());

  return DataTables{
      .speed_factors = speed,
      .cargo_rows = std::move(cargo),
      .industry_rows = std::move(industries),
      .model_rows = std::move(models),
      .engines = std::move(engines),
      .engine_factors = engine_factors,
      .triples = triples,
      .view_arrays = views,
      .track_tables = std::move(track),
      .matrix_tables = matrix,
      .monthly_values = std::vector<std::uint32_t>(monthly.begin(), monthly.end()),
      .image = std::move(image),
      .extra_words = {},
      .condition_rows = std::move(conditions),
      .growth = std::move(growth),
  };
}

}  // namespace kelvo::formats
