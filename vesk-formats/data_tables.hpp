#pragma once
// The game's rule and object tables, decoded once from the executable, and
// the patched data image that the simulation reads by address.

#include "vesk-core/bytes.hpp"
#include "vesk-formats/exe.hpp"
#include "vesk-formats/records/engine.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <vector>

namespace kelvo::formats {

inline constexpr std::uint32_t SPEED_FACTORS_VA = 0x536508;
inline constexpr std::size_t SPEED_FACTOR_COUNT = 11;
inline constexpr std::uint32_t CARGO_TABLE_VA = 0x5404B1;
inline constexpr std::uint32_t CARGO_ROW_SIZE = 33;
inline constexpr std::uint32_t CARGO_COUNT = 46;
inline constexpr std::uint32_t INDUSTRY_TABLE_VA = 0x541AE0;
inline constexpr std::uint32_t INDUSTRY_ROW_SIZE = 144;
inline constexpr std::uint32_t INDUSTRY_TYPE_COUNT = 53;
inline constexpr std::uint32_t ENGINE_FACTORS_VA = 0x55C52C;
inline constexpr std::uint32_t CLASS_VALUES_VA = 0x540AA0;
inline constexpr std::uint32_t CLASS_VALUE_STRIDE = 192;
inline constexpr std::uint32_t TERRAIN_CLASS_COUNT = 19;
inline constexpr std::uint32_t BUILDING_TYPE_VA =
    0x5457EF;  // the type's word; its row proper starts 9 bytes on
inline constexpr std::uint32_t BUILDING_ROW_SIZE = 340;
inline constexpr std::uint32_t BUILDING_TYPE_COUNT = 122;
inline constexpr std::uint32_t FOOTPRINT_VA = 0x5458C5;  // cell (r, c) at - 20 r - 2 c
inline constexpr std::uint32_t TRACK_COSTS_VA = 0x53CE60;
inline constexpr std::uint32_t TRACK_FACTORS_VA = 0x5504A8;
inline constexpr std::uint32_t CATCHMENT_VA = 0x54FD9C;
inline constexpr std::uint32_t FLAGS_A_VA = 0x5365E8;
inline constexpr std::uint32_t FLAGS_B_VA = 0x5367E8;
inline constexpr std::uint32_t MATRIX_FIVE_VA = 0x5504D0;
inline constexpr std::uint32_t MATRIX_VA = 0x550074;
inline constexpr std::uint32_t MONTHLY_VALUES_VA = 0x53A4B0;
inline constexpr std::uint32_t MANAGER_TABLE_VA = 0x54FDAD;  // row +0: i32 salary
inline constexpr std::uint32_t MANAGER_ROW_SIZE = 17;
inline constexpr std::uint32_t MANAGER_COUNT = 40;
inline constexpr std::uint32_t CONDITION_TABLE_VA = 0x550550;
inline constexpr std::uint32_t CONDITION_COUNT = 350;
inline constexpr std::uint32_t GROWTH_TABLE_VA = 0x535C38;
inline constexpr std::uint32_t GROWTH_ROW_SIZE = 39;
inline constexpr std::uint32_t GROWTH_COUNT = 53;

// One cargo type, decoded from its 33-byte row.
struct CargoRow {
  std::int32_t price = 0;            // the row's i32 at +0 times 1.4, truncated, saturating
  std::int32_t days = 0;             // +4: days the cargo allows
  std::int32_t minutes = 0;          // days times 1440, wrapping
  float distance_weight = 0;         // +12
  std::int32_t value_at_24 = 0;      // carried along
  std::int32_t improvement_bit = 0;  // +28: the station improvement that halves the waiting days, 0 = none
  std::int16_t first_year = 0;       // +16
  std::int16_t year_limit_a = 0;     // +20
  std::int16_t year_limit_b = 0;     // +22
  bool operator==(const CargoRow&) const = default;
};
// Decodes a cargo row of at least 32 bytes.
CargoRow cargo_table_rows(Bytes row);

// One input of a packed production slot: 11 bytes at +10 or +21.
struct SlotInputRow {
  std::uint8_t cargo = 0;     // +0, 127 = none
  std::uint8_t extra = 0;     // +1, carried along
  float amount = 0;           // +2
  std::uint8_t position = 0;  // +6: stock position
  float weight = 0;           // +7
  bool operator==(const SlotInputRow&) const = default;
};
// One packed 32-byte production slot of an industry type record.
struct CargoSlot {
  std::int16_t first_year = 0;           // +0
  std::int16_t last_year = 0;            // +2
  std::uint8_t fixed_rate = 0;           // +4
  std::uint8_t output_cargo = 0;         // +5
  float rate = 0;                        // +6
  std::array<SlotInputRow, 2> inputs{};  // +10, +21
  bool operator==(const CargoSlot&) const = default;
};
// Decodes slot k (32 bytes at 32 k) of an industry row that holds it.
CargoSlot cargo_slot_lookup(Bytes row, std::size_t k);

struct IndustryRow {
  std::array<CargoSlot, 4> slots{};
  std::array<std::uint8_t, 16> tail{};  // +128..+143
  bool operator==(const IndustryRow&) const = default;
};

struct ModelRow {
  std::uint16_t at24 = 0;
  std::uint16_t at26 = 0;  // summed into the engine's derived field
  std::uint8_t kind = 0;   // +46
  std::int8_t engine = 0;  // +47
  std::uint8_t at48 = 0;
  bool operator==(const ModelRow&) const = default;
};

struct ViewArrays {
  std::array<std::uint32_t, 10> at550524{};
  std::array<std::uint32_t, 6> at55050c{};
  std::array<std::uint32_t, 5> at5504bc{};
  std::array<std::uint32_t, 11> at550448{};
  std::array<std::uint32_t, 11> at55041c{};
  std::array<std::uint32_t, 5> production_factors{};  // 0x550494, f32 bits
  bool operator==(const ViewArrays&) const = default;
};

using Footprint = std::array<std::array<std::uint8_t, 10>, 10>;

struct TrackTables {
  std::array<std::uint32_t, TERRAIN_CLASS_COUNT> class_values{};
  std::vector<Footprint> footprints;  // one per building type
  std::array<std::uint32_t, 12> twelve{};
  std::array<std::uint32_t, 5> five{};
  std::array<std::uint32_t, 3> three{};
  std::array<bool, 256> flags_a{};
  std::array<bool, 256> flags_b{};
  bool operator==(const TrackTables&) const = default;
};

inline constexpr std::size_t VALUATION_ROWS = 5;  // one per company age 0..4

struct MatrixTables {
  std::array<std::uint32_t, 5> five{};  // the economy factors (f32) by economy state 0..4
  std::array<std::array<std::uint32_t, 4>, VALUATION_ROWS> grid{};  // valuation weights (i32) by age
  bool operator==(const MatrixTables&) const = default;
};

struct ConditionRow {
  std::uint16_t at0 = 0;
  std::uint16_t at12 = 0;
  std::uint16_t at14 = 0;
  std::array<bool, 4> flags{};  // bytes +2..+5
  bool flag11 = false;
  // The lowest and highest value the rules editor offers: the signed bytes in at12.
  std::int8_t min() const { return static_cast<std::int8_t>(at12 & 0xFF); }
  std::int8_t max() const { return static_cast<std::int8_t>(at12 >> 8); }
  bool operator==(const ConditionRow&) const = default;
};

// How towns grow one industry type: its weight, size, first year and the
// sites its buildings accept.
struct GrowthRow {
  std::int32_t weight_percent = 0;
  std::uint16_t size = 0;
  std::int32_t first_year = 0;
  std::uint8_t cover_min = 0;  // cover and roughness classes 0..2 a site may have
  std::uint8_t cover_max = 0;
  std::uint8_t roughness_min = 0;
  std::uint8_t roughness_max = 0;
  std::array<bool, 19> terrain{};  // by terrain class 0..18: buildings may stand on it
  bool operator==(const GrowthRow&) const = default;
};

// The towns' tables. The f32 tables are kept as their bits.
struct GrowthTables {
  std::vector<GrowthRow> rows;                   // by industry type
  std::vector<std::uint32_t> type_values;        // base value of each building type
  std::vector<std::uint8_t> type_kinds;          // industry type each building type makes
  std::array<std::uint32_t, 10> city_sizes{};    // f32 by size class * 2 + pass (1 business, 0 houses)
  std::array<std::uint32_t, 9> region_sizes{};   // f32 by trend + 2
  std::array<std::uint32_t, 5> search_radius{};  // i32 by size class: the town placement's largest
  std::array<std::uint32_t, 5>
      town_radius_sq{};                         // i32 by size class: farthest squared distance of a town tile
  std::array<std::uint32_t, 5> town_bonus{};    // the first five monthly values
  std::array<std::uint32_t, 5> city_factors{};  // f32 by economic state 0..4
  std::array<std::uint32_t, 5> region_factors{};  // f32 by economic state 0..4
  bool operator==(const GrowthTables&) const = default;
};

struct DataTables {
  std::array<float, SPEED_FACTOR_COUNT> speed_factors{};
  std::vector<CargoRow> cargo_rows;
  std::array<std::vector<IndustryRow>, 2> industry_rows;
  std::vector<ModelRow> model_rows;
  std::vector<EngineRecord> engines;
  std::array<std::uint32_t, 11> engine_factors{};
  std::array<std::array<std::uint32_t, 3>, 2> triples{};
  ViewArrays view_arrays;
  TrackTables track_tables;
  MatrixTables matrix_tables;
  std::vector<std::uint32_t> monthly_values;
  DataImage image;
  std::vector<std::uint32_t> extra_words;
  std::vector<ConditionRow> condition_rows;
  GrowthTables growth;
  bool operator==(const DataTables&) const = default;
};

std::expected<DataTables, DataError> load_data_tables(const ExeImage& exe);

}  // namespace kelvo::formats
