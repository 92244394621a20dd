/*
 * Hangs town buildings on the places nearest to them. For an industry record of type 25 to 32 it
 * finds the closest qualifying place, stores that place's id in the record and makes the record
 * the new head of the place's linked chain. Both pools must already hold their records and
 * coordinates.
 */
#include "tools/make-game/town_building_data.hpp"

#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"

#include <limits>
#include <optional>

namespace kelvo::mkgame {

namespace {

namespace ind = formats::industry_record;
namespace pl = formats::place_record;
using formats::PoolKind;

constexpr std::uint8_t TOWN = 0;  // place kind of a town
constexpr std::uint8_t FIRST_HOUSE_TYPE = 25, LAST_HOUSE_TYPE = 32;

std::optional<std::uint64_t> nearest_town(const formats::Map& map, std::int32_t x, std::int32_t y) {
  std::optional<std::uint64_t> best;
  std::int64_t best_d = std::numeric_limits<std::int64_t>::max();
  for (const formats::PoolRecord& p : map.pool(PoolKind::Place).records) {
    const core::Bytes b = p.bytes;
    if (formats::get(b, pl::SIZE_CLASS) != TOWN) continue;
    const std::int64_t dx = formats::get(b, pl::COLUMN) - x, dy = formats::get(b, pl::ROW) - y;
    // The strict comparison keeps the earlier place in pool order when two are equally far.
    if (dx * dx + dy * dy < best_d) best_d = dx * dx + dy * dy, best = p.id;
  }
  return best;
}

}  // namespace

void add_town_building_data(formats::Map& map, const MapPlan& plan) {
  if (!plan.save || map.version != formats::MAP_VERSION_9032) return;
  for (formats::PoolRecord& r : map.pool(PoolKind::Industry).records) {
    const std::uint8_t type = formats::get(core::Bytes(r.bytes), ind::TYPE);
    if (type < FIRST_HOUSE_TYPE || type > LAST_HOUSE_TYPE) continue;
    const auto town = nearest_town(map, formats::get(core::Bytes(r.bytes), ind::X),
                                   formats::get(core::Bytes(r.bytes), ind::Y));
    // The search result is empty for one house only if it is empty for all, so nothing has been
    // linked yet.
    if (!town) return;
    core::MutBytes t = map.pool(PoolKind::Place).get(*town)->bytes;
    formats::put(r.bytes, ind::PLACE, static_cast<std::uint16_t>(*town));
    // The old head has to be saved here before the next line overwrites it; houses 4 and then 9
    // give the chain 9, 4.
    formats::put(r.bytes, ind::NEXT_IN_PLACE, formats::get(core::Bytes(t), pl::INDUSTRIES));
    formats::put(t, pl::INDUSTRIES, static_cast<std::uint16_t>(r.id));
  }
}

}  // namespace kelvo::mkgame
