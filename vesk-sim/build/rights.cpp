/*
 * Changes companies' rights in territories, one byte of rights bits per company and territory. A
 * call first repeats itself for the territories tied to the given one, then may set the
 * territory's default status, then rewrites the byte of each company it applies to. Each of those
 * writes also refreshes the company's two everywhere flags and, if the right to run trains flips,
 * drops all train routes.
 */
#include "vesk-sim/build/rights.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-sim/build/network.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/economy/figures.hpp"

#include <bit>
#include <vector>

namespace kelvo::sim {

namespace {

namespace territory = formats::territory_record;
namespace company = formats::company_record;
using formats::PoolKind;

// Companies' rights are kept by this number from the record, not by the record's pool id. Ids
// below 1 give 0.
std::int32_t territory_number(const TrainStepView& v, std::int32_t t) {
  if (t < 1) return 0;
  return static_cast<std::int32_t>(v.record_get(PoolKind::Territory, t, territory::ID));
}

std::vector<std::int32_t> territory_ids(const TrainStepView& v) {
  std::vector<std::int32_t> ids;
  for (std::uint64_t id : v.state().map.pool(PoolKind::Territory).order())
    ids.push_back(static_cast<std::int32_t>(id));
  return ids;
}

// Territories that count as m and share its rights, in pool order.
std::vector<std::int32_t> tied_territories(const TrainStepView& v, std::int32_t m) {
  std::vector<std::int32_t> tied;
  for (std::int32_t u : territory_ids(v)) {
    // The territory itself is left out by its number, as is any other record with the same number.
    if (u < 1 || territory_number(v, u) == m) continue;
    if (v.record_get(PoolKind::Territory, u, territory::SEPARATE_RIGHTS) != 0) continue;
    if (v.record_get(PoolKind::Territory, u, territory::REMAP) == m) tied.push_back(u);
  }
  return tied;
}

// A company has a right everywhere only while every territory grants it.
void everywhere_flags_refresh(TrainStepView& v, std::int32_t c) {
  // Both flags start at 1 and one refusal clears them: rights 3, 3 and 1 leave trains at 1 and
  // track at 0. With no territories both stay 1.
  std::uint8_t track = 1;
  std::uint8_t trains = 1;
  for (std::int32_t u : territory_ids(v)) {
    const std::uint8_t rights = v.company_territory_rights(c, territory_number(v, u));
    if ((rights & RIGHT_LAY_TRACK) == 0) track = 0;
    if ((rights & RIGHT_RUN_TRAINS) == 0) trains = 0;
  }
  v.record_put(PoolKind::Company, c, company::TRACK_ANYWHERE, track);
  v.record_put(PoolKind::Company, c, company::RUN_TRAINS_EVERYWHERE, trains);
}

void company_rights_set(OpContext& ctx, std::int32_t c, std::int32_t m, std::uint8_t mask,
                        std::uint8_t grant) {
  TrainStepView& v = ctx.view;
  const std::uint8_t old = v.company_territory_rights(c, m);
  // With old rights 3, withdrawing mask 2 leaves 1 and granting mask 8 gives 11; bits outside the
  // mask keep their value.
  const auto changed = static_cast<std::uint8_t>(grant != 0 ? old | mask : old & ~mask);
  // A territory number outside the company's blocks has no byte to write.
  if (const auto block = TrainStepView::company_territory_block(m))
    v.record_put<std::uint8_t>(PoolKind::Company, c, *block, changed);
  // Routes are dropped only when the right to run trains really flips, so granting it a second
  // time does not make trains plan again.
  if ((mask & RIGHT_RUN_TRAINS) != 0 && ((old ^ changed) & RIGHT_RUN_TRAINS) != 0) {
    station_routes_refresh(ctx);
    trains_replan_all(ctx);
  }
  // Must follow the write, since it reads this company's rights in all territories again.
  everywhere_flags_refresh(v, c);
}

}  // namespace

void territory_rights_set(OpContext& ctx, std::int32_t t, std::uint8_t mask, std::uint8_t grant,
                          std::int32_t company_id, bool tied) {
  TrainStepView& v = ctx.view;
  const std::int32_t m = territory_number(v, t);
  // Tied territories are handled with tied = true, so they do not look up ties of their own.
  // Without this, two territories remapped to each other would call one another for ever.
  if (!tied) {
    const std::vector<std::int32_t> others = tied_territories(v, m);
    for (auto u = others.rbegin(); u != others.rend(); ++u)
      territory_rights_set(ctx, *u, mask, grant, company_id, true);
  }
  // Only a single right has a default status; the territory id may come
  // from a scenario file, so an absent record has none to write.
  if (company_id == 0 && std::popcount(mask) == 1 && std::countr_zero(mask) < 4 &&
      v.record_exists(PoolKind::Territory, t))
    v.record_put(PoolKind::Territory, t,
                 territory::ACCESS_A.at(static_cast<std::size_t>(std::countr_zero(mask))), grant);
  for (std::uint16_t c : global_id_list_577(v.state())) {
    const auto own = static_cast<std::int32_t>(v.record_get(PoolKind::Company, c, company::OWN_ID));
    // Company 0 lets every company in play through; otherwise the record's own id is compared, not
    // its pool id.
    if (company_id != 0 && own != company_id) continue;
    company_rights_set(ctx, c, m, mask, grant);
  }
}

}  // namespace kelvo::sim
