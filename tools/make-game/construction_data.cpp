#include "tools/make-game/construction_data.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/header.hpp"

namespace kelvo::mkgame {

namespace {

namespace h = formats::header_field;

constexpr std::uint8_t NO_CARGO = 127;
constexpr std::size_t SLOT_SIZE = 32;
constexpr std::int32_t TRACK_ALLOWANCE = 5000;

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

}  // namespace

void add_construction_data(formats::Map& map, bool save) {
  own_industry_type(map);
  if (!save) return;
  formats::RecordPool& companies = map.pool(formats::PoolKind::Company);
  // Records of older layouts end before the allowance.
  const auto field = formats::company_record::TRACK_CELLS_LEFT;
  if (!companies.records.empty() && companies.records.front().bytes.size() >= field.end())
    formats::put(companies.records.front().bytes, field, TRACK_ALLOWANCE);
}

}  // namespace kelvo::mkgame
