#include "tools/make-game/construction_data.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"

#include <set>

namespace kelvo::mkgame {

namespace {

namespace h = formats::header_field;
namespace co = formats::company_record;
namespace g = formats::global_field;
using formats::PoolKind;

constexpr std::uint8_t NO_CARGO = 127;
constexpr std::size_t SLOT_SIZE = 32;
constexpr std::int32_t TRACK_ALLOWANCE = 5000;
constexpr double HUMAN_CASH = 1000000.0;
constexpr std::uint8_t RIGHT_TRAINS = 0x01, RIGHT_TRACK = 0x02;
constexpr std::size_t EQUITY_ENTRY = 7;

// One working slot: cargo 2 made from cargo 4. The record's years are
// ignored by the game, which derives them from the cargos.
void own_industry_type(formats::Map& map) {
  if (map.header.size() < h::OWN_INDUSTRY_TYPE.end()) return;
  MutBytes rec = core::sub(MutBytes(map.header), h::OWN_INDUSTRY_TYPE.offset, h::OWN_INDUSTRY_TYPE.count);
  for (std::size_t k = 0; k < 4; ++k) {
    MutBytes slot = core::sub(rec, SLOT_SIZE * k, SLOT_SIZE);
    core::put_le<std::int16_t>(slot, 0, 1700);
    core::put_le<std::int16_t>(slot, 2, 1710);
    slot[5] = k == 0 ? 2 : NO_CARGO;
    core::put_le<float>(slot, 6, k == 0 ? 2.0f : 0.0f);
    slot[10] = k == 0 ? 4 : NO_CARGO;
    core::put_le<float>(slot, 12, 1.0f);
    core::put_le<float>(slot, 17, 10.0f);
    slot[21] = NO_CARGO;
  }
  formats::put(map.header, h::PRODUCTION_LEVEL, 1);
}

// The territories of the tiles whose track the company owns.
std::set<std::uint8_t> track_territories(const formats::Map& map, std::uint8_t company) {
  std::set<std::uint8_t> out;
  const formats::RecordPool& tracks = map.pool(PoolKind::Track);
  for (std::size_t i = 0; i < map.width * map.height; ++i) {
    const Bytes t = map.tile(i);
    const formats::PoolRecord* r = tracks.get(formats::get(t, formats::tile_field::TRACK));
    if (r != nullptr && formats::get(Bytes(r->bytes), formats::track_record::OWNER) == company)
      out.insert(formats::get(t, formats::tile_field::TERRITORY));
  }
  return out;
}

void grant_rights(formats::Map& map, formats::PoolRecord& company, std::uint8_t rights) {
  for (std::uint8_t t : track_territories(map, static_cast<std::uint8_t>(company.id)))
    if (t < co::TERRITORY_ACCESS.count) company.bytes[co::TERRITORY_ACCESS.at(t).offset] |= rights;
}

// The lines laid without an owner become the computer company's own track.
void computer_track(formats::Map& map, std::uint64_t company) {
  formats::RecordPool& tracks = map.pool(PoolKind::Track);
  for (std::size_t i = 0; i < map.width * map.height; ++i) {
    formats::PoolRecord* r = tracks.get(formats::get(Bytes(map.tile(i)), formats::tile_field::TRACK));
    if (r != nullptr && formats::get(Bytes(r->bytes), formats::track_record::OWNER) == 0)
      formats::put(r->bytes, formats::track_record::OWNER, static_cast<std::uint8_t>(company));
  }
}

// The human company starts with a round million; the equity entry keeps
// the balance entries' sum.
void human_cash(ByteVec& c) {
  const double before = formats::get(Bytes(c), co::CASH);
  formats::put(c, co::CASH, HUMAN_CASH);
  formats::put(c, co::ACCOUNTS.at(EQUITY_ENTRY),
               formats::get(Bytes(c), co::ACCOUNTS.at(EQUITY_ENTRY)) - (HUMAN_CASH - before));
}

}  // namespace

void add_construction_data(formats::Map& map, bool save) {
  own_industry_type(map);
  if (!save) return;
  formats::RecordPool& companies = map.pool(PoolKind::Company);
  // Records of older layouts end before the allowance.
  const auto field = co::TRACK_CELLS_LEFT;
  if (!companies.records.empty() && companies.records.front().bytes.size() >= field.end())
    formats::put(companies.records.front().bytes, field, TRACK_ALLOWANCE);
  if (map.version != formats::MAP_VERSION_9032 || companies.records.size() < 2) return;
  formats::PoolRecord& human = companies.records.front();
  human_cash(human.bytes);
  grant_rights(map, human, RIGHT_TRACK);
  computer_track(map, companies.records[1].id);
  grant_rights(map, companies.records[1], RIGHT_TRAINS | RIGHT_TRACK);
  // A human player starts new track only beside his own.
  formats::put(map.global, g::HUMAN_TRACK_ANYWHERE, std::uint8_t{0});
  formats::put(map.global, g::HUMAN_TRACK_ON_ANY, std::uint8_t{0});
}

}  // namespace kelvo::mkgame
