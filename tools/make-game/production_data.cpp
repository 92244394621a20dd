#include "tools/make-game/production_data.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/settings.hpp"

namespace kelvo::mkgame {

namespace {

namespace ind = formats::industry_record;

constexpr std::int32_t DAY = 1440;

void fill_industry(core::MutBytes b, std::uint64_t id, std::int32_t now) {
  // Behind by up to four days: most slots fall due at the first week end.
  for (std::size_t h = 0; h < ind::PRODUCTION_CLOCKS.count; ++h)
    formats::put(b, ind::PRODUCTION_CLOCKS.at(h),
                 static_cast<std::uint32_t>(now - DAY * static_cast<std::int32_t>((id + h) % 5)));
  // Every other industry holds its inputs; the rest produce at the base rate.
  const float stock = id % 2 == 0 ? 3.0f : 0.0f;
  for (std::size_t p = 0; p < ind::INPUT_STOCKS.count; ++p) formats::put(b, ind::INPUT_STOCKS.at(p), stock);
  formats::put(b, ind::LOT_BUDGET, static_cast<std::uint8_t>((id % 2 == 0 ? 0x80 : 0) | (3 + id % 5)));
  if (id % 4 == 0) formats::put(b, ind::TERRITORY, std::uint8_t{0xFF});  // in no territory
  formats::put(b, ind::RATING, 0.5f);
}

}  // namespace

void add_production_data(formats::Map& map, const MapPlan& plan) {
  // Every industry record names itself; its lots carry that id.
  for (auto& r : map.pool(formats::PoolKind::Industry).records)
    formats::put(r.bytes, ind::OWN_ID, static_cast<std::uint16_t>(r.id));
  if (!plan.save || plan.version != formats::MAP_VERSION_9032) return;
  for (auto& r : map.pool(formats::PoolKind::Industry).records)
    if (formats::get(core::Bytes(r.bytes), ind::INDUSTRY_TYPE) != 0)
      fill_industry(r.bytes, r.id, map.clock_minutes);
  // A company's revenue factor starts at 1 when it is founded.
  for (auto& r : map.pool(formats::PoolKind::Company).records)
    formats::put(r.bytes, formats::company_record::PROFIT_FACTOR, 1.0f);
  formats::put(map.settings, formats::settings_field::REVENUE_A, std::uint8_t{5});
  formats::put(map.settings, formats::settings_field::REVENUE_B, std::uint8_t{3});
}

}  // namespace kelvo::mkgame
