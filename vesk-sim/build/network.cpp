/*
 * Works out which stations are joined by track and keeps what depends on it in step. A rebuild
 * zeroes all station labels, gives out new ones by walks over the track, and fills an array of
 * counters by label. The later steps read both to set serving counts, pay town bonuses and record
 * each company's main network, so their order matters. After a track change the rebuild runs at
 * once or is left to a flag, but trains lose their routes and are asked to plan again either way.
 * Choosing the place a tile belongs to stands apart from this and only reads.
 */
#include "vesk-sim/build/network.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/trains/trains.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace kelvo::sim {

namespace {

namespace station = formats::station_record;
namespace company = formats::company_record;
namespace place = formats::place_record;
using formats::PoolKind;

constexpr std::uint64_t INCOME_MISCELLANEOUS = 4;
constexpr std::uint8_t PLACE_TOWN = 0;
constexpr std::uint8_t PLACE_REGION = 1;

using Counters = std::array<std::int32_t, NETWORK_COUNTERS>;

// Copies the pool's order into a list of its own, so callers can write records while they go
// through the ids.
std::vector<std::int32_t> pool_ids(const OpContext& ctx, PoolKind kind) {
  std::vector<std::int32_t> ids;
  for (std::uint64_t id : ctx.view.state().map.pool(kind).order())
    ids.push_back(static_cast<std::int32_t>(id));
  return ids;
}

// 0 means the station is in no network; label_stations gives out labels from 1.
std::uint16_t label_of(const OpContext& ctx, std::int32_t s) {
  return ctx.view.record_get(PoolKind::Station, s, station::NETWORK);
}

// Stations of the list by the cell they stand on, for the cells a walk reaches.
class StationCells {
 public:
  // A station whose tile has no cell in the reach gets no entry in at_ and stays unplaced. It can
  // still start a network of its own, but no walk can take it in.
  StationCells(const OpContext& ctx, TrackReach& reach, const std::vector<std::int32_t>& stations) {
    for (std::size_t j = 0; j < stations.size(); ++j) {
      const auto [x, y] = tile_of_station(ctx, stations[j]);
      if (const std::optional<std::size_t> cell = reach.cell_of(x, y)) {
        at_.emplace_back(*cell, j);
        reach.want(*cell);
      }
    }
    // Sorting by cell and then list index is what lets each_at search by halves and visit a cell's
    // stations in list order.
    std::ranges::sort(at_);
    placed_.assign(stations.size(), false);
    for (const auto& entry : at_) placed_[entry.second] = true;
  }
  // Whether a walk can reach the station's cell at all.
  bool placed(std::size_t j) const { return placed_[j]; }
  // Counts stations, not cells: two stations on one cell count twice, which matches label_stations
  // taking one off for each station.
  std::size_t count() const { return at_.size(); }
  // The list indices of the stations on the cell, in list order.
  template <typename Visit>
  void each_at(std::size_t cell, Visit visit) const {
    // List index 0 is the lowest, so the search lands on the cell's first entry. With entries
    // (5,2), (9,0), (9,3) and cell 9 it visits 0 and then 3.
    auto it = std::ranges::lower_bound(at_, std::pair{cell, std::size_t{0}});
    for (; it != at_.end() && it->first == cell; ++it) visit(it->second);
  }

 private:
  static std::pair<std::int32_t, std::int32_t> tile_of_station(const OpContext& ctx, std::int32_t s) {
    return {static_cast<std::int32_t>(ctx.view.record_get(PoolKind::Station, s, station::COLUMN)),
            static_cast<std::int32_t>(ctx.view.record_get(PoolKind::Station, s, station::ROW))};
  }

  std::vector<std::pair<std::size_t, std::size_t>> at_;  // (cell, list index), sorted
  std::vector<bool> placed_;
};

// Each open station in list order starts a network and takes into it every
// later unlabelled station that the track leads to from it. Being led to is
// neither symmetric (a line may be one-way) nor transitive, so a network is
// exactly what its first station reaches; one walk from that station answers
// the question for all later stations at once.
void label_stations(OpContext& ctx, const std::vector<std::int32_t>& stations, Counters& counters) {
  TrainStepView& v = ctx.view;
  TrackReach reach(ctx);
  const StationCells cells(ctx, reach, stations);
  // Unlabelled stations after the current one that a walk could reach: a
  // walk stops once none is left.
  std::size_t waiting = cells.count();
  std::uint16_t label = 1;
  for (std::size_t i = 0; i < stations.size(); ++i) {
    const std::int32_t c = stations[i];
    const bool unlabelled = label_of(ctx, c) == 0;
    // A station stops waiting when its turn comes, whether or not it is closed, because walks
    // ignore list indices up to i. With three placed open stations A, B, C the count goes 3, then
    // 2 at A; if A's walk takes in C it is 1, and at B it is 0, so B gets label 2 without a walk.
    if (cells.placed(i) && unlabelled) --waiting;
    // A closed station starts no network, though an earlier station's walk may have taken it in.
    // If none did, its label stays 0.
    if (!unlabelled || v.record_get(PoolKind::Station, c, station::CLOSED) != 0) continue;
    v.record_put(PoolKind::Station, c, station::NETWORK, label);
    // The slot is the label mod 100, so networks 1 and 101 add to the same counter.
    ++counters[label % NETWORK_COUNTERS];
    if (waiting != 0) {
      const auto x = static_cast<std::int32_t>(v.record_get(PoolKind::Station, c, station::COLUMN));
      const auto y = static_cast<std::int32_t>(v.record_get(PoolKind::Station, c, station::ROW));
      reach.walk(x, y, [&](std::size_t cell) {
        cells.each_at(cell, [&](std::size_t j) {
          const std::int32_t b = stations[j];
          // Earlier stations have had their turn and are left as they are. The label test keeps a
          // station from being counted twice, which would also take the unsigned waiting count
          // below zero.
          if (j <= i || label_of(ctx, b) != 0) return;
          v.record_put(PoolKind::Station, b, station::NETWORK, label);
          ++counters[label % NETWORK_COUNTERS];
          --waiting;
        });
        return waiting == 0;
      });
    }
    ++label;
  }
}

// Sets how many companies in play serve each station: those that own it or whose main network
// carries its label. An owner whose main network it is counts once. With owner 2 and label 3,
// companies 2 and 5 on network 3 and company 7 on network 1 give 2.
void count_serving(OpContext& ctx, const std::vector<std::int32_t>& stations) {
  TrainStepView& v = ctx.view;
  struct Serving {
    std::int32_t own = 0;
    std::int32_t network = 0;
  };
  // Counting writes stations only: the companies' ids and networks stay put.
  std::vector<Serving> in_play;
  for (std::uint16_t k : global_id_list_577(v.state()))
    in_play.push_back({static_cast<std::int32_t>(v.record_get(PoolKind::Company, k, company::OWN_ID)),
                       v.record_get(PoolKind::Company, k, company::MAIN_NETWORK)});
  for (std::int32_t s : stations) {
    v.record_put(PoolKind::Station, s, station::SERVING, 0);
    if (v.record_get(PoolKind::Station, s, station::CLOSED) != 0) continue;
    const std::int32_t owner = v.record_get(PoolKind::Station, s, station::COMPANY);
    const std::int32_t label = label_of(ctx, s);
    std::int32_t n = 0;
    for (const Serving& k : in_play)
      if (k.own == owner || k.network == label) ++n;
    // An open station counts at least one company, even when its owner is not in play and no main
    // network matches. Closed stations keep the 0 written above.
    v.record_put(PoolKind::Station, s, station::SERVING, std::max(n, 1));
  }
}

// Goes from the station to its building's Industry record and reads the place there; callers take
// 0 as no place.
std::int32_t building_place(const OpContext& ctx, std::int32_t s) {
  const std::int32_t building = ctx.view.record_get(PoolKind::Station, s, station::BUILDING);
  return ctx.view.record_get(PoolKind::Industry, building, formats::industry_record::PLACE);
}

// Whether another station of s's network stands in a town other than P.
bool other_town_in_network(const OpContext& ctx, const std::vector<std::int32_t>& network, std::int32_t s,
                           std::int32_t p) {
  const TrainStepView& v = ctx.view;
  for (std::int32_t t : network) {
    if (t == s) continue;
    const std::int32_t building = v.record_get(PoolKind::Station, t, station::BUILDING);
    // A station whose building has no record says nothing about a town, so it is passed over
    // before its place is read.
    if (!v.record_exists(PoolKind::Industry, building)) continue;
    const std::int32_t q = building_place(ctx, t);
    if (q == 0 || q == p) continue;
    // A place id without a record counts as another town. Testing that first also keeps the kind
    // from being read from an absent record.
    if (!v.record_exists(PoolKind::Place, q) ||
        v.record_get(PoolKind::Place, q, place::SIZE_CLASS) == PLACE_TOWN)
      return true;
  }
  return false;
}

// The stations of each network label, in list order.
std::vector<std::vector<std::int32_t>> stations_by_label(const OpContext& ctx,
                                                         const std::vector<std::int32_t>& stations) {
  std::vector<std::vector<std::int32_t>> networks;
  for (std::int32_t s : stations) {
    const std::uint16_t label = label_of(ctx, s);
    // The label is the index, so label 3 on an empty list makes four slots, and slot 0 gathers the
    // stations without a network.
    if (label >= networks.size()) networks.resize(std::size_t{label} + 1);
    networks[label].push_back(s);
  }
  return networks;
}

void pay_connection_bonuses(OpContext& ctx, const std::vector<std::int32_t>& stations,
                            const Counters& counters) {
  TrainStepView& v = ctx.view;
  // Paying changes no label, building or place kind: the networks are
  // gathered once, when a bonus first waits.
  std::optional<std::vector<std::vector<std::int32_t>>> networks;
  for (std::int32_t s : stations) {
    // A quick filter only, since a counter can hold several networks together. Whether another
    // town is really joined is decided below on the stations with exactly this label.
    if (counters[label_of(ctx, s) % NETWORK_COUNTERS] <= 1) continue;
    if (v.record_get(PoolKind::Station, s, station::CLOSED) != 0) continue;
    const std::int32_t p = building_place(ctx, s);
    if (p == 0 || !v.record_exists(PoolKind::Place, p)) continue;
    const std::int32_t bonus = v.record_get(PoolKind::Place, p, place::BONUS);
    if (bonus == 0) continue;
    if (!networks) networks = stations_by_label(ctx, stations);
    if (!other_town_in_network(ctx, (*networks)[label_of(ctx, s)], s, p)) continue;
    v.company_book_ledger(v.record_get(PoolKind::Station, s, station::COMPANY), INCOME_MISCELLANEOUS, bonus);
    // Zeroing the bonus makes a town pay once. If stations 4 and 9 both stand in a town with a
    // bonus of 50 and both qualify, the first in list order earns its owner 50 and the other finds
    // 0.
    v.record_put(PoolKind::Place, p, place::BONUS, 0);
  }
}

void record_company_networks(OpContext& ctx, const Counters& counters) {
  TrainStepView& v = ctx.view;
  for (std::int32_t k : pool_ids(ctx, PoolKind::Company)) {
    v.record_put(PoolKind::Company, k, company::NETWORK_STATIONS, 0);
    const std::int32_t main = v.record_get(PoolKind::Company, k, company::MAIN_STATION);
    if (main == 0) {
      v.record_put(PoolKind::Company, k, company::MAIN_NETWORK, 0);
      continue;
    }
    const std::uint16_t n = v.record_get(PoolKind::Station, main, station::NETWORK);
    v.record_put(PoolKind::Company, k, company::MAIN_NETWORK, n);
    // This is the size of the whole network as counted, with other companies' stations and closed
    // ones that a walk took in.
    v.record_put(PoolKind::Company, k, company::NETWORK_STATIONS, counters[n % NETWORK_COUNTERS]);
  }
}

}  // namespace

void station_networks_rebuild(OpContext& ctx) {
  count_op(ctx.view.counters(), "station_networks_rebuild");
  Counters counters{};
  const std::vector<std::int32_t> stations = pool_ids(ctx, PoolKind::Station);
  // Old labels must go first: label_stations takes a station with a label as already placed and
  // would leave it out of the new networks.
  for (std::int32_t s : stations) ctx.view.record_put(PoolKind::Station, s, station::NETWORK, 0);
  label_stations(ctx, stations, counters);
  // Serving counts compare the new labels with the main networks the companies held before this
  // rebuild, because record_company_networks writes those last. Swapping the two would change the
  // counts.
  count_serving(ctx, stations);
  pay_connection_bonuses(ctx, stations, counters);
  record_company_networks(ctx, counters);
  ctx.triggers.push_back(TRIGGER_TRACK_CHANGED);
}

void station_routes_refresh(OpContext& ctx) {
  for (std::int32_t t : pool_ids(ctx, PoolKind::Train)) train_route_free(ctx.view, t);
  ctx.view.carry.consist_refresh_pending = 0;
}

void trains_replan_all(OpContext& ctx) {
  for (std::int32_t t : pool_ids(ctx, PoolKind::Train))
    ctx.view.record_put(PoolKind::Train, t, formats::train_record::RETRY, 1);
}

// Keeps a reference into the state's tables, so the choice must not outlive the state.
TilePlaceChoice::TilePlaceChoice(const SimState& state) : radii_(state.tables.growth.town_radius_sq) {}

// Takes one place at a time and keeps the best town and the best region apart. A region is ignored
// once a town is held, and a town offered after a region still wins because chosen() looks at the
// town first.
void TilePlaceChoice::offer(std::int32_t place, std::uint8_t kind, std::uint8_t size,
                            std::int64_t squared_distance) {
  const std::int64_t d = squared_distance;
  if (kind == PLACE_TOWN) {
    // A size class from a file beyond the table holds no tile.
    if (size < radii_.size() && d <= static_cast<std::int32_t>(radii_[size]) && d < town_d_) {
      town_ = place;
      town_d_ = d;
    }
  } else if (kind == PLACE_REGION && town_ == 0 && d < region_d_) {
    // Distances start at 99999 squared, so a region 316 tiles away in a straight line (99856) can
    // be chosen and one at 317 (100489) cannot.
    region_ = place;
    region_d_ = d;
  }
}

std::int32_t place_at_tile(const OpContext& ctx, std::int32_t x, std::int32_t y, bool any) {
  const TrainStepView& v = ctx.view;
  TilePlaceChoice choice(v.state());
  for (std::int32_t p : pool_ids(ctx, PoolKind::Place)) {
    // The area holds min x, min y, max x and max y in that order, and both ends belong to the box.
    const auto area = [&](std::size_t k) {
      return std::int32_t{v.record_get(PoolKind::Place, p, place::AREA.at(k))};
    };
    if (!any && !(area(0) <= x && x <= area(2) && area(1) <= y && y <= area(3))) continue;
    // Worked in 64 bits so that the squares of large differences cannot overflow.
    const std::int64_t dy = std::int64_t{v.record_get(PoolKind::Place, p, place::ROW)} - y;
    const std::int64_t dx = std::int64_t{v.record_get(PoolKind::Place, p, place::COLUMN)} - x;
    // The kind is read from the field named SIZE_CLASS and the size, which picks the radius, from
    // the one named ARCHITECTURE. With `any` a town's radius still has to hold the tile.
    choice.offer(p, v.record_get(PoolKind::Place, p, place::SIZE_CLASS),
                 v.record_get(PoolKind::Place, p, place::ARCHITECTURE), dy * dy + dx * dx);
  }
  return choice.chosen();
}

void station_networks_after_track(OpContext& ctx) {
  // With 19 records the networks are rebuilt here; with 20 only the flag is set, and labels stay
  // as they were until a rebuild runs.
  if (ctx.view.state().map.pool(PoolKind::Station).records.size() >= NETWORK_REBUILD_LIMIT)
    ctx.deferred_rebuild = 1;
  else
    station_networks_rebuild(ctx);
  station_routes_refresh(ctx);
  trains_replan_all(ctx);
}

}  // namespace kelvo::sim
