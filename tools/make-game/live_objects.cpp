#include "tools/make-game/live_objects.hpp"

#include "tools/make-game/train_line.hpp"
#include "vesk-formats/records/anim.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/train.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace kelvo::mkgame {

namespace {

using core::ByteVec;
using formats::Map;
using formats::PoolKind;
namespace cr = formats::car_record;
namespace an = formats::anim_record;
namespace st = formats::struct_record;

constexpr std::int32_t TILE_CENTRE = 32;  // in 1/64 of a tile
constexpr std::int32_t HEADING_EAST = 2;
constexpr std::uint8_t STRUCT_KIND_ANIM = 1;

struct Puff {
  std::uint8_t kind;
  std::uint8_t image;  // of the smoke sheet's four
  std::uint8_t frame;  // 0 to 15
  std::uint8_t offset_x;
  std::uint16_t rise;  // native pixels above the engine
};
// Older puffs are larger, higher and drift back along the train.
constexpr std::array<Puff, 4> PUFFS{{
    {an::KIND_DRIFTING, 0, 2, 40, 14},
    {an::KIND_DRIFTING, 1, 6, 30, 24},
    {an::KIND_STILL, 2, 10, 18, 34},
    {an::KIND_STILL, 3, 14, 4, 46},
}};

// A mark at the head of a tile's structure chain.
void head_chain(Map& map, std::int32_t col, std::int32_t row, std::uint8_t kind, std::uint32_t value) {
  core::MutBytes tile = map.tile(static_cast<std::size_t>(row) * map.width + static_cast<std::size_t>(col));
  ByteVec mark(st::STORED_SIZE, 0);
  formats::put(mark, st::KIND, kind);
  formats::put(mark, st::VALUE, static_cast<std::int32_t>(value));
  formats::put(mark, st::NEXT, formats::get(core::Bytes(tile), formats::tile_field::CHAIN));
  const std::uint32_t id = add_record(map, PoolKind::Struct, std::move(mark));
  formats::put(map.tile(static_cast<std::size_t>(row) * map.width + static_cast<std::size_t>(col)),
               formats::tile_field::CHAIN, static_cast<std::uint16_t>(id));
}

struct Spot {
  std::int32_t col;
  std::int32_t row;
};

// The line's middle, from its two end stations (the last two laid).
std::optional<Spot> line_middle(const Map& map) {
  const formats::RecordPool& stations = map.pool(PoolKind::Station);
  if (stations.records.size() < 2) return std::nullopt;
  namespace sr = formats::station_record;
  const ByteVec& a = stations.records[stations.records.size() - 2].bytes;
  const ByteVec& b = stations.records.back().bytes;
  if (formats::get(a, sr::ROW) != formats::get(b, sr::ROW)) return std::nullopt;
  return Spot{static_cast<std::int32_t>((formats::get(a, sr::COLUMN) + formats::get(b, sr::COLUMN)) / 2),
              static_cast<std::int32_t>(formats::get(a, sr::ROW))};
}

void add_puffs(Map& map, Spot engine) {
  for (const Puff& p : PUFFS) {
    ByteVec rec(an::STORED_SIZE, 0);
    formats::put(rec, an::KIND, p.kind);
    formats::put(rec, an::PHASE, p.frame);
    formats::put(rec, an::SUB_KIND, p.image);
    formats::put(rec, an::COLUMN, static_cast<std::int16_t>(engine.col));
    formats::put(rec, an::ROW, static_cast<std::int16_t>(engine.row));
    formats::put(rec, an::OFFSET_X, p.offset_x);
    formats::put(rec, an::OFFSET_Y, static_cast<std::uint8_t>(TILE_CENTRE));
    formats::put(rec, an::HEIGHT, p.rise);
    formats::put(rec, an::START_HEIGHT, p.rise);
    formats::put(rec, an::BIRTH, map.clock_minutes);
    head_chain(map, engine.col, engine.row, STRUCT_KIND_ANIM,
               add_record(map, PoolKind::Anim, std::move(rec)));
  }
}

}  // namespace

void stand_demo_train(Map& map) {
  const formats::RecordPool& trains = map.pool(PoolKind::Train);
  const auto middle = line_middle(map);
  if (trains.records.empty() || !middle) return;
  std::int32_t car = formats::get(trains.records.back().bytes, formats::train_record::FIRST_CAR);
  Spot at = *middle;
  bool engine = true;
  for (std::size_t n = 0; car > 0 && n < map.pool(PoolKind::Car).records.size(); ++n) {
    formats::PoolRecord* rec = map.pool(PoolKind::Car).get(static_cast<std::uint64_t>(car));
    if (!rec || formats::get(rec->bytes, cr::PLACED) != 0) return;
    ByteVec& c = rec->bytes;
    formats::put(c, cr::COLUMN, static_cast<std::int16_t>(at.col));
    formats::put(c, cr::ROW, static_cast<std::int16_t>(at.row));
    formats::put(c, cr::POINT_X, TILE_CENTRE);
    formats::put(c, cr::POINT_Y, TILE_CENTRE);
    formats::put(c, cr::HEADING, HEADING_EAST);
    formats::put(c, cr::PLACED, 1);
    const std::int32_t behind = formats::get(c, cr::BEHIND);
    if (engine) add_puffs(map, at);
    engine = false;
    car = behind;
    --at.col;
  }
}

}  // namespace kelvo::mkgame
