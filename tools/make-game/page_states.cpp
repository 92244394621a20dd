#include "tools/make-game/page_states.hpp"

#include "tools/make-game/train_line.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/train.hpp"

#include <algorithm>

namespace kelvo::mkgame {

namespace {

using formats::PoolKind;
namespace co = formats::company_record;
namespace ind = formats::industry_record;
namespace tr = formats::train_record;

// The last two trains: the first ones run the lines the simulation's
// measurements follow.
void stop_and_break_trains(formats::Map& map) {
  auto& trains = map.pool(PoolKind::Train).records;
  if (trains.size() < 2) return;
  formats::put(trains[trains.size() - 1].bytes, tr::HALTED, std::uint8_t{1});
  formats::put(trains[trains.size() - 2].bytes, tr::BREAKDOWN_HOLD, BREAKDOWN_DAYS);
}

// A company long gone: a record of its own, out of play, without shares,
// chairman or assets, and in no list of the companies in play.
void defunct_company(formats::Map& map) {
  const std::uint32_t id = add_record(map, PoolKind::Company);
  core::ByteVec& b = map.pool(PoolKind::Company).get(id)->bytes;
  formats::put(b, co::OWN_ID, id);
  formats::put(b, co::IN_PLAY, 0);
  std::ranges::copy(DEFUNCT_COMPANY_NAME, b.begin() + static_cast<std::ptrdiff_t>(co::NAME.offset));
}

// The first industry proper becomes the human company's, with its price.
void bought_industry(formats::Map& map) {
  const auto& companies = map.pool(PoolKind::Company).records;
  if (companies.empty()) return;
  for (formats::PoolRecord& r : map.pool(PoolKind::Industry).records) {
    if (formats::get(core::Bytes(r.bytes), ind::INDUSTRY_TYPE) == 0) continue;
    formats::put(r.bytes, ind::OWNER_ID, static_cast<std::uint16_t>(companies.front().id));
    formats::put(r.bytes, ind::PRICE_PAID, BOUGHT_INDUSTRY_PRICE);
    return;
  }
}

}  // namespace

void add_page_states(formats::Map& map, const MapPlan& plan) {
  if (!plan.save || !plan.large || plan.version != formats::MAP_VERSION_9032) return;
  stop_and_break_trains(map);
  defunct_company(map);
  bought_industry(map);
}

}  // namespace kelvo::mkgame
