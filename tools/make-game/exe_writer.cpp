#include "tools/make-game/exe_writer.hpp"

#include "tools/make-game/rule_builder.hpp"

#include "tools/make-game/building_cells.hpp"
#include "tools/make-game/incident_data.hpp"
#include "tools/make-game/main_window_data.hpp"
#include "tools/make-game/shuttle_data.hpp"
#include "tools/make-game/text_table_writer.hpp"
#include "tools/make-game/town_growth_data.hpp"
#include "tools/make-game/track_geometry.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/exe.hpp"
#include "vesk-formats/records/engine.hpp"
#include "vesk-formats/records/industry_type.hpp"
#include "vesk-formats/records/persona.hpp"

#include <fmt/format.h>
#include <bit>
#include <tuple>

namespace kelvo::mkgame {

using core::ByteVec;
using core::put_le;

// ---------------------------------------------------------------- file layout

namespace {

constexpr std::uint32_t PE_OFFSET = 0x40;
constexpr std::uint32_t FILE_ALIGN = 0x200;
constexpr std::uint32_t SECTION_ALIGN = 0x1000;

std::uint32_t align_up(std::uint64_t v, std::uint32_t a) {
  return static_cast<std::uint32_t>((v + a - 1) / a * a);
}

}  // namespace

ByteVec build_exe(const ExePlan& plan) {
  const bool pe32 = plan.magic == 0x10B;
  const std::uint16_t optional_size = pe32 ? 0xE0 : 0xF0;
  const std::uint32_t table = PE_OFFSET + 24 + optional_size;
  const std::uint32_t headers = align_up(table + 40ull * plan.sections.size(), FILE_ALIGN);

  std::uint64_t end = headers;
  std::vector<std::uint32_t> offsets;
  for (const ExeSectionPlan& s : plan.sections) {
    offsets.push_back(static_cast<std::uint32_t>(end));
    end = align_up(end + s.bytes.size(), FILE_ALIGN);
  }
  ByteVec out(end, 0);

  put_le<std::uint16_t>(out, 0, 0x5A4D);
  put_le<std::uint32_t>(out, 0x3C, PE_OFFSET);
  put_le<std::uint32_t>(out, PE_OFFSET, 0x4550);
  put_le<std::uint16_t>(out, PE_OFFSET + 4, pe32 ? 0x14C : 0x8664);  // machine
  put_le<std::uint16_t>(out, PE_OFFSET + 6, static_cast<std::uint16_t>(plan.sections.size()));
  put_le<std::uint16_t>(out, PE_OFFSET + 20, optional_size);
  put_le<std::uint16_t>(out, PE_OFFSET + 22, 0x010F);  // executable, 32-bit machine
  const std::uint32_t opt = PE_OFFSET + 24;
  put_le<std::uint16_t>(out, opt, plan.magic);
  if (pe32)
    put_le<std::uint32_t>(out, opt + 28, plan.image_base);
  else
    put_le<std::uint64_t>(out, opt + 24, plan.image_base);
  put_le<std::uint32_t>(out, opt + 32, SECTION_ALIGN);
  put_le<std::uint32_t>(out, opt + 36, FILE_ALIGN);
  put_le<std::uint32_t>(out, opt + 60, headers);  // size of headers
  put_le<std::uint16_t>(out, opt + 68, 2);        // windowed subsystem

  std::uint32_t image_end = SECTION_ALIGN;
  for (std::size_t i = 0; i < plan.sections.size(); ++i) {
    const ExeSectionPlan& s = plan.sections[i];
    const std::uint32_t h = table + 40 * static_cast<std::uint32_t>(i);
    const std::string name = fmt::format(".data{}", i == 0 ? std::string() : std::to_string(i));
    for (std::size_t c = 0; c < name.size() && c < 8; ++c) out[h + c] = static_cast<std::uint8_t>(name[c]);
    const std::uint32_t rva = s.va - plan.image_base;
    put_le<std::uint32_t>(out, h + 8, static_cast<std::uint32_t>(s.bytes.size()));  // virtual size
    put_le<std::uint32_t>(out, h + 12, rva);
    put_le<std::uint32_t>(out, h + 16, s.raw_size.value_or(static_cast<std::uint32_t>(s.bytes.size())));
    put_le<std::uint32_t>(out, h + 20, s.file_offset.value_or(offsets[i]));
    put_le<std::uint32_t>(out, h + 36, 0xC0000040);  // initialised data, read, write
    std::copy(s.bytes.begin(), s.bytes.end(), out.begin() + offsets[i]);
    image_end =
        std::max(image_end, align_up(static_cast<std::uint64_t>(rva) + s.bytes.size(), SECTION_ALIGN));
  }
  put_le<std::uint32_t>(out, opt + 56, image_end);  // size of image
  return out;
}

ByteVec make_exe(core::Bytes data_image) {
  ExePlan plan;
  plan.sections.push_back({.va = formats::DATA_IMAGE_BASE,
                           .bytes = ByteVec(data_image.begin(), data_image.end()),
                           .raw_size = std::nullopt,
                           .file_offset = std::nullopt});
  return build_exe(plan);
}

// ---------------------------------------------------------------- content

const std::vector<SyntheticEngine>& synthetic_engines() {
  // first, last, kind, reliability, price, upkeep, top speed, power, accel days, weight, tender weight
  static const std::vector<SyntheticEngine> engines = {
      {1830, 1865, 0, 6, 18000, 1500, 25, 60, 6, 12, 6},
      {1840, 1880, 0, 5, 26000, 1900, 35, 110, 5, 18, 8},
      {1855, 1900, 0, 5, 34000, 2300, 45, 180, 5, 24, 10},
      {1955, 2000, 1, 8, 160000, 7000, 90, 1800, 3, 90, 0},  // the table fixes engine 3 at 1955
      {1870, 1915, 0, 4, 42000, 2700, 55, 300, 5, 35, 12},
      {1885, 1930, 0, 4, 52000, 3100, 60, 450, 4, 45, 14},
      {1900, 1945, 0, 3, 65000, 3600, 70, 700, 4, 60, 16},
      {1905, 1950, 2, 7, 90000, 4200, 65, 800, 3, 55, 0},
      {1915, 1955, 0, 3, 78000, 4000, 80, 1000, 4, 75, 18},
      {1925, 1960, 0, 2, 92000, 4500, 90, 1400, 4, 95, 20},
      {1930, 1970, 1, 7, 110000, 5200, 70, 900, 3, 70, 0},
      {1935, 1975, 2, 8, 125000, 5000, 90, 1500, 3, 80, 0},
      {1938, 1958, 0, 2, 105000, 5200, 100, 1800, 4, 110, 22},
      {1945, 1985, 1, 8, 140000, 6000, 80, 1500, 3, 85, 0},
      {1950, 1990, 2, 9, 175000, 6200, 110, 2500, 2, 90, 0},
      {1960, 2000, 1, 9, 190000, 7200, 100, 2400, 2, 100, 0},
      {1965, 2000, 2, 9, 240000, 7800, 125, 3600, 2, 95, 0},
      {1975, 2000, 1, 10, 230000, 8500, 110, 3200, 2, 110, 0},
      {1980, 2000, 2, 10, 320000, 9000, 150, 5000, 2, 100, 0},
      {1990, 2000, 2, 10, 420000, 10500, 180, 7000, 1, 110, 0},
      {1835, 1875, 0, 6, 20000, 1600, 30, 80, 6, 14, 7},
      {1860, 1905, 0, 5, 38000, 2400, 40, 260, 5, 30, 11},
      {1895, 1940, 0, 4, 60000, 3300, 50, 600, 5, 65, 15},
      {1920, 1955, 0, 3, 85000, 4300, 60, 1200, 4, 100, 20},
      {1940, 1980, 1, 7, 130000, 5800, 70, 1700, 3, 105, 0},
      {1970, 2000, 1, 9, 210000, 8000, 90, 3000, 2, 120, 0},
  };
  return engines;
}

const std::vector<SyntheticCargo>& synthetic_cargos() {
  static const std::vector<SyntheticCargo> cargos = [] {
    std::vector<SyntheticCargo> v;
    for (std::uint32_t i = 0; i < SYNTHETIC_CARGO_COUNT; ++i) {
      // Prices per carload, 6,000 to 35,400 before the distance, speed and
      // era terms. Aimed proportions: a carload of cargo 2 over the demo's
      // 14-tile line earns about 1,500 in its first years (about ten times
      // that over 30 tiles), so the line's cargo pays more than its train's
      // fuel, engine and car upkeep and its track upkeep together; a busy
      // line earns a new engine (18,000 to 26,000 in those years) within a
      // few years, and a line without cargo only costs its upkeep.
      v.push_back({.price = static_cast<std::int32_t>(600 * (10 + (i * 37) % 50)),
                   .lifetime_days = 30 + (i * 53) % 200,
                   .distance_weight = 0.8f + 0.1f * static_cast<float>(i % 9),
                   .first_year = static_cast<std::uint16_t>(i < 30 ? 1800 : 1850 + (i - 30) * 10)});
    }
    return v;
  }();
  return cargos;
}

namespace {

// Writes values into the data area by virtual address.
class ImageWriter {
 public:
  ImageWriter() : bytes_(formats::DATA_IMAGE_SIZE, 0) {}
  void u8(std::uint32_t va, std::uint8_t v) { put_le(bytes_, formats::image_offset(va), v); }
  void i8(std::uint32_t va, std::int8_t v) { put_le(bytes_, formats::image_offset(va), v); }
  void u16(std::uint32_t va, std::uint16_t v) { put_le(bytes_, formats::image_offset(va), v); }
  void u32(std::uint32_t va, std::uint32_t v) { put_le(bytes_, formats::image_offset(va), v); }
  void i32(std::uint32_t va, std::int32_t v) { put_le(bytes_, formats::image_offset(va), v); }
  void f32(std::uint32_t va, float v) { put_le(bytes_, formats::image_offset(va), v); }
  void f64(std::uint32_t va, double v) { put_le(bytes_, formats::image_offset(va), v); }
  void text(std::uint32_t va, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
      u8(static_cast<std::uint32_t>(va + i), static_cast<std::uint8_t>(s[i]));
  }
  template <typename T, std::size_t N>
  void run(std::uint32_t va, const T (&values)[N]) {
    for (std::size_t i = 0; i < N; ++i) put_le(bytes_, formats::image_offset(va) + sizeof(T) * i, values[i]);
  }
  ByteVec take() { return std::move(bytes_); }

 private:
  ByteVec bytes_;
};

constexpr std::uint8_t NO_CARGO = 0xFF;
constexpr std::uint8_t CARGO_NONE_MODEL = 127;  // a model row that carries no cargo
constexpr std::uint8_t RESTAURANT = 44;
constexpr std::uint8_t CABOOSE = 45;

void write_engines(ImageWriter& w) {
  namespace en = formats::engine_row;
  const auto& engines = synthetic_engines();
  for (std::uint32_t e = 0; e < engines.size(); ++e) {
    const SyntheticEngine& s = engines[e];
    const std::uint32_t row = formats::ENGINE_TABLE_VA + formats::ENGINE_ROW_SIZE * e;
    const auto at = [row](auto field) { return row + static_cast<std::uint32_t>(field.offset); };
    w.u8(at(en::PRESENT), 1);
    w.u16(at(en::FIRST_YEAR), s.first_year);
    w.u16(at(en::LAST_YEAR), s.last_year);
    // The first two engine sets each leave out a third of the engines, the
    // third offers all.
    for (std::uint32_t set = 0; set < 3; ++set)
      w.u8(at(en::IN_SET.at(set)), set == 2 || e % 3 != set + 1 ? 1 : 0);
    w.u32(at(en::RELIABILITY), s.reliability);
    w.i32(at(en::PRICE), s.price);
    w.i32(at(en::UPKEEP), s.upkeep);
    w.i32(at(en::TOP_SPEED), s.top_speed);
    w.i32(at(en::POWER), s.power);
    w.i32(at(en::ACCELERATION_DAYS), s.accel_days);
    w.i32(at(en::ALLOWANCE), s.weight);
    w.i32(at(en::FUEL_USE), 10 + s.power / 100);
    w.u8(at(en::CLASS), s.kind);
    w.u8(at(en::EXHAUST), s.kind == 0 ? 1 : 2);
    w.i32(at(en::EMISSION_INTERVAL), s.kind == 0 ? 6 : 12);  // always positive
  }
}

void write_model(ImageWriter& w, std::uint32_t k, std::string_view name, std::uint8_t kind,
                 std::int8_t engine, std::uint8_t cargo, std::uint16_t empty, std::uint16_t loaded,
                 std::uint16_t first, std::uint16_t last) {
  const std::uint32_t row = formats::MODEL_TABLE_VA + formats::MODEL_ROW_SIZE * k;
  w.text(row, name);
  w.u16(row + 6, kind <= 1 ? 20 : 16);  // length
  w.u16(row + 24, empty);
  w.u16(row + 26, loaded);
  w.u16(row + 28, first);
  w.u16(row + 30, last);
  w.u8(row + 43, kind == 0 && engine >= 0 && synthetic_engines()[engine].kind == 0 ? 1 : 0);  // puffs smoke
  w.i8(row + 44, 4);
  w.u8(row + 45, 10);
  w.u8(row + 46, kind);
  w.i8(row + 47, engine);
  w.u8(row + 48, cargo);
  w.i32(row + 49, 30 << 16);  // odometer intervals (16.16), always positive
  w.i32(row + 53, 90 << 16);
}

// The vehicle sprite (a sheet name stem the art step draws) of a model row.
std::string_view engine_sprite(std::uint32_t e) {
  const SyntheticEngine& s = synthetic_engines()[e];
  if (s.kind == 0) return e % 2 == 0 ? "stm01" : "stm02";
  return s.kind == 1 ? "dsl01" : "elc01";
}
std::string_view cargo_car_sprite(std::uint32_t c) {
  static constexpr std::string_view CARS[] = {"cpass", "cmail", "cbox_", "chopr", "ctank", "cflat", "crefr"};
  return CARS[c % std::size(CARS)];
}

// Engine cars and tenders, then one car type per cargo, the two special cars,
// and unused rows of a kind that names no engine.
void write_models(ImageWriter& w) {
  std::uint32_t k = 0;
  const auto& engines = synthetic_engines();
  for (std::uint32_t e = 0; e < engines.size(); ++e) {
    const SyntheticEngine& s = engines[e];
    const auto ei = static_cast<std::int8_t>(e);
    write_model(w, k++, engine_sprite(e), 0, ei, CARGO_NONE_MODEL, s.weight, s.weight, 0, 0);
    if (s.tender_weight != 0)
      write_model(w, k++, "chopr", 1, ei, CARGO_NONE_MODEL, s.tender_weight, s.tender_weight, 0, 0);
  }
  for (std::uint32_t c = 0; c < SYNTHETIC_CARGO_COUNT; ++c)
    write_model(w, k++, cargo_car_sprite(c), 3, -1, static_cast<std::uint8_t>(c), 8, 20,
                synthetic_cargos()[c].first_year, 2100);
  write_model(w, k++, "cpass", 2, -1, RESTAURANT, 10, 12, 1860, 2100);
  write_model(w, k++, "cabse", 2, -1, CABOOSE, 6, 6, 1850, 2100);
  while (k < formats::MODEL_COUNT) write_model(w, k++, "cbox_", 2, -1, CARGO_NONE_MODEL, 0, 0, 0, 0);
}

void write_cargos(ImageWriter& w) {
  for (std::uint32_t c = 0; c < formats::CARGO_COUNT; ++c) {
    const std::uint32_t row = formats::CARGO_TABLE_VA + formats::CARGO_ROW_SIZE * c;
    const SyntheticCargo s =
        c < SYNTHETIC_CARGO_COUNT ? synthetic_cargos()[c] : SyntheticCargo{5, 365, 1.0f, 1850};
    w.i32(row + 0, s.price);
    w.u32(row + 4, s.lifetime_days);
    w.u32(row + 8, s.lifetime_days * 1440);
    w.f32(row + 12, s.distance_weight);
    w.u16(row + 16, s.first_year);
    w.u16(row + 20, 1950);
    w.u16(row + 22, 1990);
    w.f32(row + 24, 1.0f + 0.05f * static_cast<float>(c % 7));
    w.u32(row + 28, c % 4 == 0 ? 1u : 0u);
  }
}

// A town's houses (type 18) make passengers (cargo 0) in slot 0 and mail
// (cargo 1) in slot 2, at fixed yearly rates; a scenario's production level
// sets those rates again when a game starts.
constexpr std::uint8_t PASSENGERS = 0, MAIL = 1;
constexpr float HOUSE_PASSENGERS_RATE = 0.6f, HOUSE_MAIL_RATE = 0.5f;

void write_house_slots(ImageWriter& w, std::uint32_t row) {
  for (auto [slot, cargo, rate] :
       {std::tuple{0u, PASSENGERS, HOUSE_PASSENGERS_RATE}, {2u, MAIL, HOUSE_MAIL_RATE}}) {
    w.u16(row + 32 * slot + 0, 1800);
    w.u16(row + 32 * slot + 2, 2100);
    w.u8(row + 32 * slot + 4, 1);
    w.u8(row + 32 * slot + 5, cargo);
    w.f32(row + 32 * slot + 6, rate);
  }
}

// Industry types 1..43 each make one cargo; from type 20 on they also need an
// input cargo made by an earlier type. Types 18 and 39 are town buildings that
// take cargo; the houses (18) also make passengers and mail. The second set
// produces a fifth more.
void write_industries(ImageWriter& w) {
  for (std::uint32_t g = 0; g < 2; ++g) {
    for (std::uint32_t j = 0; j < formats::INDUSTRY_TYPE_COUNT; ++j) {
      const std::uint32_t row =
          formats::INDUSTRY_TABLE_VA + formats::INDUSTRY_ROW_SIZE * (formats::INDUSTRY_TYPE_COUNT * g + j);
      for (std::uint32_t k = 0; k < 4; ++k) {
        w.u8(row + 32 * k + 5, formats::industry_type_row::NO_CARGO);
        w.u8(row + 32 * k + 10, formats::industry_type_row::NO_CARGO);
        w.u8(row + 32 * k + 21, formats::industry_type_row::NO_CARGO);
      }
      if (j == 0 || j > 43) continue;
      const bool town = j == 18 || j == 39;
      if (j == 18) write_house_slots(w, row);
      if (!town) {
        w.u16(row + 0, 1800);
        w.u16(row + 2, 2100);
        w.u8(row + 4, 1);
        w.u8(row + 5, static_cast<std::uint8_t>(j - 1));
        // Lots a year: 11 to 53, about what one train carries; the lots no
        // train takes expire.
        w.f32(row + 6, static_cast<float>((10 + j) * (g == 0 ? 5 : 6) / 5));
      }
      if (town || j >= 20) {
        const std::uint32_t input = town ? (j == 18 ? 5 : 12) : (j - 20) % 19;
        w.u8(row + 10, static_cast<std::uint8_t>(input));
        w.u8(row + 11, 1);
        w.f32(row + 12, 2.0f);  // input amount
      }
      w.u8(row + 128, static_cast<std::uint8_t>(j - 1));
    }
  }
}

// Industry type 25 changes its recipe around the saves' year 1851: slot 1
// (cargo 7 into 30) ends with it, slot 2 (cargos 8 and 7 into 31) starts the
// year after, so the year end moves cargo 7 to another stock position.
constexpr std::uint32_t CHANGING_TYPE = 25;

void write_slot(ImageWriter& w, std::uint32_t slot, std::array<std::int16_t, 2> years, std::uint8_t output,
                std::array<std::uint8_t, 2> inputs) {
  w.u16(slot, static_cast<std::uint16_t>(years[0]));
  w.u16(slot + 2, static_cast<std::uint16_t>(years[1]));
  w.u8(slot + 5, output);
  w.f32(slot + 6, 40.0f);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const std::uint32_t input = slot + 10 + 11 * i;
    w.u8(input, inputs[i]);
    if (inputs[i] == formats::industry_type_row::NO_CARGO) continue;
    w.f32(input + 2, 1.0f);
    w.f32(input + 7, 2.0f);
  }
}

void write_changing_slots(ImageWriter& w) {
  constexpr std::uint8_t NONE = formats::industry_type_row::NO_CARGO;
  for (std::uint32_t g = 0; g < 2; ++g) {
    const std::uint32_t row = formats::INDUSTRY_TABLE_VA +
                              formats::INDUSTRY_ROW_SIZE * (formats::INDUSTRY_TYPE_COUNT * g + CHANGING_TYPE);
    write_slot(w, row + 32, {1800, 1851}, 30, {7, NONE});
    write_slot(w, row + 64, {1852, 2100}, 31, {8, 7});
  }
}

// Industry type 46 (the warehouses) opens its one slot after the saves'
// year, so its buildings make nothing yet.
constexpr std::uint32_t LATE_TYPE = 46;
constexpr std::int16_t LATE_FIRST_YEAR = 1860;
constexpr std::uint8_t LATE_CARGO = 19;

void write_late_slot(ImageWriter& w) {
  constexpr std::uint8_t NONE = formats::industry_type_row::NO_CARGO;
  for (std::uint32_t g = 0; g < 2; ++g)
    write_slot(w,
               formats::INDUSTRY_TABLE_VA +
                   formats::INDUSTRY_ROW_SIZE * (formats::INDUSTRY_TYPE_COUNT * g + LATE_TYPE),
               {LATE_FIRST_YEAR, 2100}, LATE_CARGO, {NONE, NONE});
}

// Station types 0..23 are facing + 8 * size class; the rest are industry and
// town buildings of one to three tiles square.
void write_building_types(ImageWriter& w) {
  for (std::uint32_t t = 0; t < formats::BUILDING_TYPE_COUNT; ++t) {
    const std::uint32_t word = formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * t;
    const bool station = t < STATION_TYPE_COUNT;
    const BuildingShape s = building_shape(t);
    const auto price = station ? static_cast<std::int32_t>(20000 * (s.size_class + 1))
                               : static_cast<std::int32_t>(5000 + 1500 * t);
    w.i32(word, t == MEDIUM_STATION_TYPE ? MEDIUM_STATION_PRICE : price);
    w.u8(word + 9, building_kind(t));
    w.u8(word + 10, s.size_class);
    w.u8(word + 11, s.facing);
    w.u8(word + 12, s.wide);
    w.u8(word + 13, s.deep);
    for (std::uint32_t r = 0; r < 10; ++r)
      for (std::uint32_t c = 0; c < 10; ++c)
        if (s.cells[r][c] != 0)
          w.u16(formats::FOOTPRINT_VA + formats::BUILDING_ROW_SIZE * t - 20 * r - 2 * c, s.cells[r][c]);
  }
}

void write_managers(ImageWriter& w) {
  for (std::uint32_t b = 0; b < 40; ++b) {
    const std::uint32_t row = 0x54FDAD + 17 * b;
    w.i32(row, static_cast<std::int32_t>(20000 + 2500 * b));
    for (std::uint32_t i = 0; i < 4; ++i) {
      w.u8(row + 4 + 2 * i, static_cast<std::uint8_t>(1 + (7 * b + 3 * i) % 30));
      w.i8(row + 5 + 2 * i, static_cast<std::int8_t>(5 * (static_cast<int>((b + i) % 5) - 1)));
    }
  }
}

// The unread tail of the last row overlaps the radius tables at 0x5503F4;
// nothing here writes into it.
void write_improvements(ImageWriter& w) {
  for (std::uint32_t i = 0; i < 30; ++i) {
    const std::uint32_t row = 0x5500CF + 27 * i;
    w.u32(row, 5000 + 2000 * i);
    w.u32(row + 4, 1830 + 5 * i);
    w.u32(row + 8, 2100);
    w.u32(row + 12, 1);
    // The sizes replace each other, and improvement 8 replaces 7.
    w.u32(row + 16, i < 3 ? (0x7u & ~(1u << i)) : i == 7 ? 1u << 8 : 0u);
  }
}

void write_personas(ImageWriter& w) {
  for (std::uint32_t p = 0; p < 41; ++p) {
    const std::uint32_t row = 0x551E89 + 35 * p;
    w.u8(row, static_cast<std::uint8_t>(p % 8));
    w.u8(row + formats::persona_row::REGION.offset, static_cast<std::uint8_t>(p % 3));
    w.i32(row + 2, static_cast<std::int32_t>(40 + p));
    w.i32(row + 6, static_cast<std::int32_t>(50 + p % 30));
    w.i32(row + 10, static_cast<std::int32_t>(20 + p % 10));
    w.i32(row + 14, static_cast<std::int32_t>(30 + p % 20));
    // The computer companies' building budget (-100 to 100), network pace
    // and investment appetite (0 to 300; persona 7 builds every month).
    w.i32(row + 18, static_cast<std::int32_t>(5 * p) - 100);
    w.i32(row + 22, p == 7 ? 300 : static_cast<std::int32_t>(37 * p % 300));
    w.i32(row + 26, static_cast<std::int32_t>(53 * p % 301));
    w.u16(row + 30, static_cast<std::uint16_t>(PERSONA_TEXTS + 2 * p));
    w.u16(row + 32, static_cast<std::uint16_t>(PERSONA_TEXTS + 1 + 2 * p));
  }
}

// The track-combination tables. A piece is a track end (one direction) or
// joins two directions that are not neighbours; piece n is the pair
// (n / 2, n % 2) of the pair table, which names row n / 2 of the combination
// table. Route ends take ends and straight pieces only. The corner table
// lists every corner set, in rows 14 to 17. Rows 18 to 20 name nothing, and
// the combination rows end where the pair table begins.
constexpr std::uint32_t COMBINATION_VA = 0x536594;
constexpr std::uint32_t COMBINATION_ROWS = 21;
constexpr std::uint32_t CORNER_PAIRS_VA = 0x5369E8;
constexpr std::uint8_t NONE = 99;

bool track_piece(std::uint32_t n) {
  if (std::popcount(n) == 1) return true;
  if (std::popcount(n) != 2) return false;
  const std::uint32_t turned = ((n << 1) | (n >> 7)) & 0xFF;  // each direction one step on
  return (n & turned) == 0;
}

void write_track_pieces(ImageWriter& w) {
  for (std::uint32_t a = 0; a < COMBINATION_ROWS; ++a)
    for (std::uint32_t b = 0; b < 4; ++b)
      w.u8(COMBINATION_VA + 4 * a + b, a < 18 ? static_cast<std::uint8_t>(4 * a + b) : NONE);
  std::uint8_t piece = 0;
  for (std::uint32_t n = 0; n < 256; ++n) {
    const bool listed = track_piece(n);
    const bool end_piece =
        listed && (std::popcount(n) == 1 || n == 0x11 || n == 0x22 || n == 0x44 || n == 0x88);
    const std::uint8_t a = listed ? static_cast<std::uint8_t>(piece / 2) : NONE;
    const std::uint8_t b = listed ? static_cast<std::uint8_t>(piece % 2) : NONE;
    w.u8(formats::FLAGS_A_VA + 2 * n, a);
    w.u8(formats::FLAGS_A_VA + 2 * n + 1, b);
    w.u8(formats::FLAGS_B_VA + 2 * n, end_piece ? a : NONE);
    w.u8(formats::FLAGS_B_VA + 2 * n + 1, end_piece ? b : NONE);
    if (listed) ++piece;
  }
  w.u8(CORNER_PAIRS_VA, NONE);
  w.u8(CORNER_PAIRS_VA + 1, NONE);
  for (std::uint32_t c = 1; c < 16; ++c) {
    w.u8(CORNER_PAIRS_VA + 2 * c, static_cast<std::uint8_t>(14 + c / 4));
    w.u8(CORNER_PAIRS_VA + 2 * c + 1, static_cast<std::uint8_t>(c % 4));
  }
}

void write_rule_tables(ImageWriter& w) {
  w.run(formats::SPEED_FACTORS_VA, SYNTHETIC_SPEED_FACTORS);
  w.run<std::int32_t>(formats::TRACK_COSTS_VA,
                      {500, 1500, 800, 2400, 2000, 6000, 3000, 9000, 4000, 12000, 6000, 18000});
  for (std::uint32_t c = 0; c < formats::TERRAIN_CLASS_COUNT; ++c)
    w.f32(formats::CLASS_VALUES_VA + formats::CLASS_VALUE_STRIDE * c,
          c == 18 ? 4.0f : 1.0f + 0.1f * static_cast<float>(c));
  w.run<std::int32_t>(formats::CATCHMENT_VA, {2, 3, 4});
  w.run<std::int32_t>(formats::MATRIX_VA,
                      {100, 80, 60, 40, 90, 75, 55, 35, 80, 70, 50, 30, 70, 60, 45, 25, 60, 50, 40, 20});
  w.run<float>(formats::MATRIX_FIVE_VA, {0.8f, 1.0f, 1.2f});
  w.run<std::int32_t>(0x5503F4, {3, 4, 5, 6, 8});      // near radius by size class
  w.run<std::int32_t>(0x550408, {9, 16, 25, 36, 64});  // squared town radius
  w.run<float>(0x55041C, {1.0f, 1.0f, 0.9f, 0.9f, 0.8f, 0.8f, 0.7f, 0.7f, 0.6f, 0.6f, 0.5f});
  w.run<float>(0x550448, {1.2f, 1.1f, 1.0f, 1.0f, 0.9f, 0.9f, 0.8f, 0.8f, 0.7f, 0.7f, 0.6f});
  w.run<float>(0x550494, {0.6f, 0.8f, 1.0f, 1.15f, 1.3f});  // production by economy state
  w.run<float>(formats::TRACK_FACTORS_VA, {1.3f, 1.15f, 1.0f, 0.9f, 0.8f});
  w.run<float>(0x5504BC, {0.7f, 0.85f, 1.0f, 1.1f, 1.2f});
  w.run<float>(0x5504E4, {0.5f, 0.75f, 1.0f, 1.25f, 1.5f});
  w.run<float>(0x5504F8, {0.6f, 0.8f, 1.0f, 1.2f, 1.4f});
  w.run<float>(0x55050C, {1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f});
  w.run<float>(0x550524, {1.0f, 0.95f, 0.9f, 0.85f, 0.8f, 0.75f, 0.7f, 0.65f, 0.6f, 0.55f});
  w.run<std::int32_t>(formats::MONTHLY_VALUES_VA,
                      {25000, 50000, 75000, 100000, 150000, 200000, 250000, 300000});
  w.run<float>(0x552AE8, {0.8f, 1.0f, 1.25f});  // fuel price by level
  w.run<float>(0x552AF4, {0.9f, 1.0f, 1.2f});   // upkeep by level
  // Reliability by an engine's reliability index: the chance of an incident
  // per tile run, before the age, load and speed terms. About one incident
  // in fifteen years for a computer company's engine of middle age, a fifth
  // of them crashes; larger values wreck a fleet within a few years.
  w.run<float>(formats::ENGINE_FACTORS_VA, {0.55e-4f, 0.6e-4f, 0.65e-4f, 0.7e-4f, 0.75e-4f, 0.8e-4f, 0.85e-4f,
                                            0.9e-4f, 0.93e-4f, 0.96e-4f, 1.0e-4f});
  w.run<std::int32_t>(0x55C558, {0, 1, 2, 3});  // track class rank
  for (std::uint32_t i = 0; i < 64; ++i) w.i32(0x55C3D8 + 4 * i, i % 3 == 0 ? 1 : 0);
  for (std::uint32_t n = 0; n < formats::CONDITION_COUNT; ++n) {
    const std::uint32_t row = formats::CONDITION_TABLE_VA + 16 * n;
    const auto [lowest, highest] = effect_range(n);
    w.u16(row, static_cast<std::uint16_t>(n));
    w.u8(row + 2, effect_listed(n));
    w.u8(row + 3, n % 3 == 0);
    w.u8(row + 4, n % 5 == 0);
    w.u8(row + 5, n % 7 == 0);
    w.u8(row + 11, effect_one_shot(n));
    w.u8(row + 12, static_cast<std::uint8_t>(lowest));
    w.u8(row + 13, static_cast<std::uint8_t>(highest));
    w.u16(row + 14, static_cast<std::uint16_t>(effect_listed(n) ? EFFECT_NAMES_BASE + n : 0));
  }
  for (std::uint32_t i = 0; i < formats::ENGINE_COUNT; ++i)
    w.u16(0x5534F4 + 2 * i, static_cast<std::uint16_t>(2000 + i));
  for (std::uint32_t i = 0; i < SYNTHETIC_CARGO_COUNT; ++i)
    w.u16(0x553630 + 2 * i, static_cast<std::uint16_t>(2100 + i));
  for (std::uint32_t j = 0; j < 6; ++j) w.u16(0x5537D4 + 2 * j, static_cast<std::uint16_t>(2200 + j));
  for (std::uint32_t j = 0; j < 4; ++j) w.u16(0x553998 + 2 * j, static_cast<std::uint16_t>(2210 + j));
  w.i32(0x5534C0, 5000);  // electrification price per tile
}

// Single rule constants; several serve more than one rule, so each is a
// plain, positive value.
// The computer companies' manager score: what a bonus point is worth
// against assets, revenue, debt and trains.
void write_manager_score_rules(ImageWriter& w) {
  constexpr std::uint32_t BASE = formats::DATA_IMAGE_BASE;
  w.f64(BASE + 232, 0.3);
  w.f64(BASE + 992, 1.5);
  w.f64(BASE + 1104, 0.2);
  w.f64(BASE + 1120, 0.2);
  w.f64(BASE + 1152, 0.1);
  w.f64(BASE + 1168, 0.05);
  w.f64(BASE + 1184, 0.1);
  w.f64(BASE + 1200, 0.5);
  w.f64(BASE + 1216, 1.0);
}

void write_constants(ImageWriter& w) {
  w.f32(0x53500C, 0.5f);
  w.f64(0x535010, 1.0);
  w.f64(0x5350B8, 1.02);  // yearly price index factor
  w.f64(0x5350C8, 0.5);
  w.f64(0x5350F8, 1.2);
  w.f64(0x535108, 1.1);
  w.f32(0x535078, 1.0f);  // delivered amount per lot
  w.f64(0x5350D8, 0.1);   // cargo-0 station bonus shares
  w.f64(0x535470, 0.5);
  w.f64(0x5356D0, 0.25);
  w.f64(0x535128, 0.5);
  w.f64(0x535138, 1.0);
  w.f64(0x535178, 0.25);
  w.f64(0x535198, 2.0);
  w.f64(0x5351A8, 4.0);
  w.f64(0x5351B8, 8.0);
  w.f64(0x5351C8, 0.5);
  w.f64(0x5351D8, 1.0);
  w.f64(0x5351E8, 1.0);
  w.f64(0x5351F8, 0.5);
  w.f64(0x535228, 1.0);
  w.f32(0x5352F8, 1.0f);
  w.f64(0x535390, 1.0);
  w.f64(0x535B70, 0.5);
  w.f32(0x5375B4, 1.0f);  // station cargo level scale
  w.f64(0x5375D8, 1.0);
  w.f64(0x537758, 1.0 / 7.0);  // a young station's level: weights 2..6 and 5..1 in sevenths
  w.f64(0x537768, 0.5);
  // A new train's speed figure (85) times this scale is 1, so the high half
  // of a train's speed word is its speed in mph, as the train lists show it.
  w.f32(0x5377D4, 1.0f / 85.0f);
  w.f32(0x5377DC, 0.25f);
  w.f64(0x537800, 0.01105);  // distance per speed unit and minute: the demo line in about a day and a half
  w.f32(0x53780C, 1.0f);
  w.f32(0x537814, 40.0f);  // priority threshold, below every usual speed figure
}

// The economy factors by economy state 0..4 that scale ratings and valuations.
void write_finance_tables(ImageWriter& w) {
  w.run<float>(formats::MATRIX_FIVE_VA, {0.8f, 1.0f, 1.2f, 0.9f, 0.7f});
}

}  // namespace

ByteVec make_data_image() {
  ImageWriter w;
  // Fixed order: where two tables overlap, the later one's bytes stand.
  write_rule_tables(w);
  write_finance_tables(w);
  write_track_pieces(w);
  write_engines(w);
  write_models(w);
  write_cargos(w);
  write_industries(w);
  write_changing_slots(w);
  write_late_slot(w);
  write_building_types(w);
  write_managers(w);
  write_improvements(w);
  write_personas(w);
  write_manager_score_rules(w);
  write_constants(w);
  ByteVec image = w.take();
  write_town_growth_image(image);
  write_track_geometry(image);
  write_shuttle_image(image);
  write_incident_image(image);
  return image;
}

std::expected<void, std::string> write_exe_step(GameFolder& folder) {
  const ByteVec image = make_data_image();
  return folder.write("VESK_KRAN.EXE", make_exe(image));
}

}  // namespace kelvo::mkgame
