/*
 * Plans and lays a computer company's track: a first line between two towns without stations, then
 * extensions to further towns. For the first line, town weights become pair scores, up to twenty
 * pairs are tried as dry runs, and the pair with the best score per cost is built. An extension
 * picks towns by value and distance, tries them dry against a budget and builds the one with the
 * best value per cost. Costs come back from dry runs only, so a trial has to come before the
 * build. Weights use the context's random generator, so the order of walking and skipping towns
 * decides which numbers later draws get.
 */
#include "vesk-sim/ai/network.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/persona.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-sim/ai/ai.hpp"
#include "vesk-sim/ai/build.hpp"
#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/ai/site.hpp"
#include "vesk-sim/build/route.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/event_fields.hpp"
#include "vesk-sim/rng.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace kelvo::sim {

namespace {

namespace co = formats::company_record;
namespace place = formats::place_record;
namespace st = formats::station_record;
namespace tile = formats::tile_field;
namespace pr = formats::persona_row;

// The score table holds one entry for each ordered pair of candidates, so this limit keeps it to
// 128 * 128 = 16384 entries.
constexpr std::size_t FIRST_LINE_TOWNS = 128;
// Slots shared by all passes of one plan: after a failed build the next pass takes further slots
// from the same twenty.
constexpr std::size_t TRIALS = 20;
// Tested together with FIRST_LINE_CONFIDENCE: a company below one of the two limits but not the
// other still plans.
constexpr double FIRST_LINE_CASH = 350000;
constexpr float FIRST_LINE_CONFIDENCE = 0.7f;
constexpr double NEAR_TOWN = 9;
// Compared, like BIG_SPENDER, with the result of effective_cash and not with the cash in the
// company record.
constexpr std::int32_t EXTENSION_CASH = 400000;
constexpr std::int32_t BIG_SPENDER = 1000000;
constexpr std::int32_t EXTENSION_TRIES = 10;
constexpr std::int32_t EXTENSION_BUDGET_MIN = 300000;
// Start value of a minimum. It lies above the 120 tiles at which choose_town drops a town.
constexpr std::int32_t NO_DISTANCE = 99999;
// Bound on weighted squared distances: a track cell at this value or above, some 44721 tiles away,
// is not picked.
constexpr std::int64_t FAR = 1999999999;
// Five tiles to each side plus the failed cell itself make a square of 11 by 11 tiles.
constexpr std::int32_t EXCLUSION_HALF = 5;
constexpr std::size_t ATTEMPTS = 3;
constexpr std::uint8_t EVENT_FOUNDED = 5;
constexpr std::uint8_t EVENT_CONNECTED = 6;

const TrainStepView& view_of(const OpContext& ctx) {
  return ctx.view;
}

std::int32_t place_x(const OpContext& ctx, std::int32_t p) {
  return view_of(ctx).record_get(PoolKind::Place, p, place::COLUMN);
}

std::int32_t place_y(const OpContext& ctx, std::int32_t p) {
  return view_of(ctx).record_get(PoolKind::Place, p, place::ROW);
}

std::int32_t station_x(const OpContext& ctx, std::int32_t s) {
  return static_cast<std::int32_t>(view_of(ctx).record_get(PoolKind::Station, s, st::COLUMN));
}

std::int32_t station_y(const OpContext& ctx, std::int32_t s) {
  return static_cast<std::int32_t>(view_of(ctx).record_get(PoolKind::Station, s, st::ROW));
}

// A town's area and centre, read once for a test of many stations.
struct TownArea {
  // The area's bounds are inclusive on all four sides.
  std::int32_t x0, y0, x1, y1, x, y;
  TownArea(const OpContext& ctx, std::int32_t p)
      : x0(view_of(ctx).record_get(PoolKind::Place, p, place::AREA.at(0))),
        y0(view_of(ctx).record_get(PoolKind::Place, p, place::AREA.at(1))),
        x1(view_of(ctx).record_get(PoolKind::Place, p, place::AREA.at(2))),
        y1(view_of(ctx).record_get(PoolKind::Place, p, place::AREA.at(3))),
        x(place_x(ctx, p)),
        y(place_y(ctx, p)) {}
  // A station must pass both tests: inside the area and strictly less than 9 tiles from the
  // centre. An offset of (8, 4) gives 8.94 and counts, an offset of (9, 0) gives 9 and does not.
  // The area test comes first and spares the square root.
  bool near(const OpContext& ctx, std::int32_t s) const {
    const auto sx = static_cast<std::int32_t>(view_of(ctx).record_get(PoolKind::Station, s, st::COLUMN));
    const auto sy = static_cast<std::int32_t>(view_of(ctx).record_get(PoolKind::Station, s, st::ROW));
    if (sx < x0 || sx > x1 || sy < y0 || sy > y1) return false;
    const double dx = static_cast<double>(sx) - x, dy = static_cast<double>(sy) - y;
    return std::sqrt(dx * dx + dy * dy) < NEAR_TOWN;
  }
};

// Counts the stations of all companies, since neither owner nor network is looked at.
std::int32_t stations_near_town(const OpContext& ctx, std::int32_t p) {
  const TownArea town(ctx, p);
  std::int32_t n = 0;
  for (std::int32_t s : ai_pool_ids(ctx, PoolKind::Station))
    if (town.near(ctx, s)) ++n;
  return n;
}

// Works in double so that the squares cannot overflow, then cuts off the fraction: an offset of
// (3, 5) is 5.83 and returns 5.
std::int32_t distance(std::int32_t dx, std::int32_t dy) {
  return static_cast<std::int32_t>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
}

// The bridge kind of a connection to an existing station.
std::int32_t connection_bridge_kind(const OpContext& ctx) {
  // This setting goes before the year: with it on, kind 3 is used in years before 1880 too.
  if (formats::get_or_zero(ctx.view.state().map.global, formats::global_field::NO_CONSEQUENCES) != 0)
    return 3;
  return ctx.view.year < 1880 ? 1 : 3;
}

std::uint8_t electric_of(const OpContext& ctx) {
  return view_of(ctx).record_get(PoolKind::Company, ctx.acting_company, co::ELECTRIC_TRACK);
}

// The first line's candidates: weight 0 marks a town that takes no part.
struct Candidate {
  std::int32_t weight = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t id = 0;
};

// The outcome of one dry run. The fields a and b are indexes into the candidate list, not town
// ids, and are filled only when the trial succeeded; a slot keeps its tried mark for the whole
// plan.
struct Trial {
  bool tried = false;
  bool succeeded = false;
  std::int32_t cost = 0;
  std::size_t a = 0;
  std::size_t b = 0;
};

// Lists places in pool order, those of weight 0 included. A random number is drawn only for a town
// that has no station near it, so a change to that condition shifts every later draw.
std::vector<Candidate> first_line_candidates(OpContext& ctx, std::int32_t c) {
  TrainStepView& v = ctx.view;
  std::vector<Candidate> out;
  for (std::int32_t p : ai_pool_ids(ctx, PoolKind::Place)) {
    // Places that take no part fill the list too, so the limit covers the first 128 places of the
    // pool and not 128 usable towns.
    if (out.size() == FIRST_LINE_TOWNS) break;
    Candidate k{.x = place_x(ctx, p),
                .y = place_y(ctx, p),
                .id = static_cast<std::int32_t>(v.record_get(PoolKind::Place, p, place::OWN_ID))};
    if (v.record_get(PoolKind::Place, p, place::KIND) == 0 && stations_near_town(ctx, p) == 0) {
      const std::int32_t value = ai_town_value(ctx, p, c);
      const double r = rng_range(v.random, 70, 130) * 0.01;
      // The shift by ten keeps weights small, as pair_scores multiplies two of them in 32 bits. A
      // value of 600000 becomes 585, and a factor of 1.2 makes it 702; a value below 1024 becomes
      // 0 and leaves the town out.
      k.weight = core::trunc_i32((value >> 10) * r);
    }
    out.push_back(k);
  }
  return out;
}

// Pair scores: towns 13 to 74 tiles apart, weighed by both towns.
std::vector<std::int32_t> pair_scores(const std::vector<Candidate>& k) {
  const std::size_t n = k.size();
  // Only entries with i below j are filled; the rest stay 0, which readers take as no pair.
  std::vector<std::int32_t> score(n * n, 0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      if (k[i].weight <= 0 || k[j].weight <= 0) continue;
      const std::int32_t dx = k[i].x - k[j].x, dy = k[i].y - k[j].y;
      // More than a shortcut for the limit below: an offset of (50, 50) is only 70 tiles long but
      // is refused here, because 100 exceeds 99.
      if (std::abs(dx) + std::abs(dy) > 99) continue;
      const std::int32_t d = distance(dx, dy);
      if (d <= 12) continue;
      // Distances from 13 to 24 are squeezed into 18 to 21, so very short lines gain little over
      // slightly longer ones: 13 counts as 18, 20 as 20 and 24 as 21. From 25 on the distance
      // counts as it is.
      const std::int32_t u = d <= 24 ? d / 4 + 15 : d;
      if (u >= 75) continue;
      // The score falls with the square of the distance: weights 600 and 500 at 20 tiles give
      // 300000 / 400 = 750. The division drops fractions, so a weak pair can end at 0 and is then
      // not tried.
      score[i * n + j] = core::wrap_mul(k[j].weight, k[i].weight) / (u * u);
    }
  return score;
}

// Holds the state of one plan. Towns and scores are fixed on construction, while the used marks
// and trials carry over from pass to pass. It keeps a reference to the context, which has to
// outlive it.
class FirstLine {
 public:
  // The score table is made in the body because it needs the finished town list.
  FirstLine(OpContext& ctx, std::int32_t c) : ctx_(ctx), towns_(first_line_candidates(ctx, c)) {
    score_ = pair_scores(towns_);
    used_.assign(towns_.size(), 0);
  }

  // The chosen pair, or none when the planning fails.
  bool plan(std::uint8_t dry_run) {
    // Each round fills trial slots, then builds the success with the best score per cost. If that
    // build fails, its slot loses its success and the next round may try another pair. No slot is
    // tried twice, so the rounds come to an end.
    for (;;) {
      // When the pairs run out while slots are still being filled, the plan ends here, even with
      // earlier successes in the list.
      if (!pass()) return false;
      Trial* best = nullptr;
      float best_ratio = 0;
      for (Trial& t : trials_) {
        if (!t.tried || !t.succeeded) continue;
        const double ratio = static_cast<double>(score(t.a, t.b)) / static_cast<double>(t.cost);
        if (ratio > best_ratio) {
          // The best ratio is kept in single precision while new ones are compared in double. Two
          // equal ratios can therefore go either way: if the stored one was rounded down, the
          // later trial replaces it.
          best_ratio = core::single(ratio);
          best = &t;
        }
      }
      // Only a ratio of zero or below leaves no choice among successes; a
      // further pass could not change that, so the planning ends.
      if (best == nullptr) return false;
      // The caller's dry_run decides whether this call builds or only confirms the chosen pair
      // once more.
      if (ai_build_line(ctx_, towns_[best->a].id, towns_[best->b].id, dry_run)) {
        chosen_ = *best;
        return true;
      }
      best->succeeded = false;
    }
  }
  // Meaningful only after plan returned true; before that the index is 0, which is no valid entry
  // when the town list is empty.
  std::int32_t town_a() const { return towns_[chosen_.a].id; }
  std::int32_t town_b() const { return towns_[chosen_.b].id; }

 private:
  std::int32_t score(std::size_t i, std::size_t j) const { return score_[i * towns_.size() + j]; }

  // One trial pass; false when no pair is left to try.
  bool pass() {
    // Counts successes in slot order, those of earlier passes included, so that a pass after a
    // failed build tries only enough new pairs to have three again.
    std::int32_t s = 0;
    for (Trial& t : trials_) {
      if (t.tried) {
        if (t.succeeded) ++s;
        continue;
      }
      // With three successes in hand the remaining slots stay untried and are kept for later
      // passes.
      if (s > 2) continue;
      t.tried = true;
      // Starting from 0 leaves out pairs without a score, and the strict comparison below keeps
      // the first pair among equals.
      std::int32_t best = 0;
      std::size_t bi = 0, bj = 0;
      for (std::size_t i = 0; i < towns_.size(); ++i) {
        if (used_[i] != 0) continue;
        for (std::size_t j = i + 1; j < towns_.size(); ++j)
          if (used_[j] == 0 && score(i, j) > best) {
            best = score(i, j);
            bi = i;
            bj = j;
          }
      }
      if (best <= 0) return false;
      std::int32_t cost = 0;
      t.succeeded = ai_build_line(ctx_, towns_[bi].id, towns_[bj].id, 1, &cost);
      t.cost = cost;
      if (t.succeeded) {
        t.a = bi;
        t.b = bj;
        ++s;
      }
      // One town of the pair retires after each trial, whether it succeeded or not: the first when
      // the draw is below 4, else the second. So no pair comes up twice, while the other town can
      // still appear in a later pair.
      used_[rng_range(ctx_.view.random, 0, 9) < 4 ? bi : bj] = 1;
    }
    return true;
  }

  OpContext& ctx_;
  std::vector<Candidate> towns_;
  std::vector<std::int32_t> score_;
  std::vector<std::uint8_t> used_;
  std::array<Trial, TRIALS> trials_{};
  Trial chosen_{};
};

// On the first call for a company only the founding can be reported, even if a line was built.
// Later calls report a connection, and only when there is one.
void first_line_news(OpContext& ctx, std::int32_t c, bool built, std::int32_t a, std::int32_t b) {
  TrainStepView& v = ctx.view;
  SimEvent e;
  if (v.record_get(PoolKind::Company, c, co::FOUNDING_NEWS) == 0) {
    // The mark is set before the chairman is looked at, so a company without one gets no founding
    // event later either.
    v.record_put(PoolKind::Company, c, co::FOUNDING_NEWS, 1);
    if (v.record_get(PoolKind::Company, c, co::CHAIRMAN) == 0) return;
    if (built)
      record_gap(v.counters(), "company_name_from_towns",
                 "not performed: renaming the company after the towns of its first line, with its random "
                 "draws and its name texts",
                 "computer companies: first line");
    count_op(v.counters(), "ai_news_founded");
    e.bytes[event_field::KIND] = EVENT_FOUNDED;
    put(e, event_field::COMPANY, c);
    v.events.push_back(std::move(e));
    return;
  }
  if (!built) return;
  count_op(v.counters(), "ai_news_connected");
  e.bytes[event_field::KIND] = EVENT_CONNECTED;
  put(e, event_field::COMPANY, c);
  put(e, event_field::CONNECTED_FIRST, a);
  put(e, event_field::CONNECTED_SECOND, b);
  v.events.push_back(std::move(e));
}

std::uint8_t ai_level(const TrainStepView& v) {
  return formats::get_or_zero(v.state().map.header, formats::header_field::AI_LEVEL);
}

// The company's cash as its chairman's building appetite sees it.
std::int32_t effective_cash(const TrainStepView& v, std::int32_t c) {
  // The result scales the cash by (factor + 200) / 300: a factor of 100 leaves it unchanged, a
  // factor of 0 leaves about two thirds. Without a chairman the cash counts in full.
  const std::int32_t k = core::trunc_i32(v.record_get(PoolKind::Company, c, co::CASH));
  const std::int32_t chairman = v.record_get(PoolKind::Company, c, co::CHAIRMAN);
  if (chairman == 0) return k;
  const std::int32_t p1 = persona_value(v, chairman, pr::BUILD_FACTOR);
  return core::trunc_i32(k * static_cast<double>(p1 + 200) * (1 / 300.0));
}

// The limits are the last counts still allowed: at level 0 a company with 15 stations may extend
// and one with 16 may not. Levels other than 0, 1 and 2 have no cap.
bool station_cap_reached(std::uint8_t level, std::int32_t owned) {
  switch (level) {
    case 0:
      return owned > 15;
    case 1:
      return owned > 20;
    case 2:
      return owned > 24;
    default:
      return false;
  }
}

// The distance from the place to the nearest station of the home network.
std::int32_t network_distance(const OpContext& ctx, std::int32_t c, std::int32_t px, std::int32_t py) {
  const TrainStepView& v = ctx.view;
  const std::int32_t size = v.record_get(PoolKind::Company, c, co::NETWORK_STATIONS);
  const auto home = static_cast<std::uint32_t>(v.record_get(PoolKind::Company, c, co::MAIN_NETWORK));
  std::int32_t dmin = NO_DISTANCE, seen = 0;
  for (std::int32_t s : ai_pool_ids(ctx, PoolKind::Station)) {
    // Stops as soon as the stated number of stations has been met. With a size of 0 it stops at
    // once and the result stays NO_DISTANCE.
    if (seen == size) break;
    if (v.record_get(PoolKind::Station, s, st::NETWORK) != home) continue;
    ++seen;
    dmin = std::min(dmin, distance(station_x(ctx, s) - px, station_y(ctx, s) - py));
  }
  // Fewer such stations than the network's size: the rest count at the origin.
  if (seen < size) dmin = std::min(dmin, distance(px, py));
  return dmin;
}

// One try at an extension. The town is kept even when the try fails, because choose_town skips
// towns that earlier slots hold; ok means that the trial found a route and the company can afford
// it.
struct ExtensionSlot {
  std::int32_t town = 0;
  std::int32_t value = 0;
  std::int32_t cost = 0;
  bool ok = false;
};

// The score, which includes distance, ranks the towns against each other; the value is set against
// the cost later on. Town 0 means that no town scored above 0.
struct TownChoice {
  std::int32_t score = 0;
  std::int32_t town = 0;
  std::int32_t value = 0;
};

// Goes through the towns in pool order and returns the one with the highest score, the first among
// equals. Scores are drawn anew on each call, so the same town can score differently from one try
// to the next.
TownChoice choose_town(OpContext& ctx, std::int32_t c, const std::vector<ExtensionSlot>& earlier) {
  TrainStepView& v = ctx.view;
  TownChoice best;
  for (std::int32_t p : ai_pool_ids(ctx, PoolKind::Place)) {
    if (v.record_get(PoolKind::Place, p, place::KIND) != 0) continue;
    const std::int32_t id = v.record_get(PoolKind::Place, p, place::OWN_ID);
    if (std::ranges::any_of(earlier, [&](const ExtensionSlot& s) { return s.town == id; })) continue;
    const std::int32_t value = ai_town_value(ctx, p, c);
    // The draw comes before the tests on network size and distance. Moving those tests up would
    // save work but change the random numbers of all later towns.
    std::int32_t w = core::trunc_i32(value * (rng_range(v.random, 80, 120) * 0.01));
    if (v.record_get(PoolKind::Company, c, co::NETWORK_STATIONS) < 1) continue;
    const std::int32_t dmin = network_distance(ctx, c, place_x(ctx, p), place_y(ctx, p));
    // Far towns lose value in steps. A value of 1600 counts in full up to 60 tiles, as 400 from 61
    // to 90 and as 100 from 91 to 120; beyond that the town is dropped.
    if (dmin > 60) {
      if (dmin > 120) continue;
      w = dmin > 90 ? w >> 4 : w >> 2;
    }
    // Distances below 8 count as 8, so the factor 30 / (d + 13) tops out at 30 / 21. At 17 tiles
    // it is 1, at 47 tiles one half.
    const std::int32_t d = std::max(dmin, 8);
    const std::int32_t score = core::trunc_i32(w * (30.0 / (d + 13)));
    if (score > best.score) best = {score, id, w};
  }
  return best;
}

// Turns a town's score into the highest price the company will pay to reach it, with each
// correction cut to a whole number before the next.
std::int32_t extension_budget(const TrainStepView& v, std::int32_t c, std::int32_t score, std::int32_t cash) {
  // A score of 500000 and cash of 1000000 give about 500000 * 3000000 * 0.0000004 = 600000.
  std::int32_t b = core::trunc_i32(score * (cash + 2000000.0) * 0.0000004);
  const std::int32_t owned = v.record_get(PoolKind::Company, c, co::STATION_COUNT);
  // The more stations the company owns, the less it spends on the next: with none the budget stays
  // whole, with 7 it is halved.
  b = core::trunc_i32(b * (7.0 / (owned + 7.0)));
  if (const std::int32_t chairman = v.record_get(PoolKind::Company, c, co::CHAIRMAN); chairman != 0)
    b = core::trunc_i32(b * static_cast<double>(persona_value(v, chairman, pr::PACE) + 900) * 0.001);
  const std::uint8_t level = ai_level(v);
  // Levels 1 and 2 raise the budget by 12 and 25 percent; other levels leave it as it is.
  if (level == 1) b = core::trunc_i32(b * 1.12);
  if (level == 2) b = core::trunc_i32(b * 1.25);
  return b;
}

// The field d is a squared distance, lowered for station track, and serves only to rank cells.
struct TrackCell {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int64_t d = 0;
};

// The company's own track cells in its track rectangle, in scan order, with
// their weighted distances from the town; the rectangle clamped to the map.
std::vector<TrackCell> own_track_cells(const OpContext& ctx, std::int32_t c, std::int32_t px,
                                       std::int32_t py) {
  const TrainStepView& v = ctx.view;
  const formats::Map& map = v.state().map;
  // The box comes from the company record and may reach past the map, so it is clamped before any
  // tile is read. An inverted box gives an empty list.
  const std::int32_t x0 = std::max(v.record_get(PoolKind::Company, c, co::NETWORK_BOX.at(0)), 0);
  const std::int32_t y0 = std::max(v.record_get(PoolKind::Company, c, co::NETWORK_BOX.at(1)), 0);
  const std::int32_t x1 = std::min<std::int64_t>(v.record_get(PoolKind::Company, c, co::NETWORK_BOX.at(2)),
                                                 std::int64_t(map.width) - 1);
  const std::int32_t y1 = std::min<std::int64_t>(v.record_get(PoolKind::Company, c, co::NETWORK_BOX.at(3)),
                                                 std::int64_t(map.height) - 1);
  std::vector<TrackCell> out;
  for (std::int32_t y = y0; y <= y1; ++y)
    for (std::int32_t x = x0; x <= x1; ++x) {
      const std::uint16_t id = v.tile_track_id(x, y);
      if (id == 0 || v.record_get(PoolKind::Track, id, formats::track_record::OWNER) != c) continue;
      std::int64_t d = std::int64_t{y - py} * (y - py) + std::int64_t{x - px} * (x - px);
      // Station track counts as a sixteenth nearer, which favours joining at a station: 160
      // becomes 150. Below 16 the shift gives 0 and nothing changes.
      if ((v.tile_byte(x, y, tile::MARKS.offset) & tile::MARK_STATION_TRACK) != 0) d -= d >> 4;
      out.push_back({x, y, d});
    }
  return out;
}

// Both corners belong to the square.
struct Square {
  std::int32_t x0, y0, x1, y1;
  bool holds(const TrackCell& t) const { return t.x >= x0 && t.x <= x1 && t.y >= y0 && t.y <= y1; }
};

}  // namespace

std::int32_t ai_town_value(const OpContext& ctx, std::int32_t p, std::int32_t c) {
  const TrainStepView& v = ctx.view;
  if (v.record_get(PoolKind::Place, p, place::KIND) != 0) return 0;
  const float f18 = v.record_get(PoolKind::Place, p, place::PRODUCTION);
  const float f58 = v.record_get(PoolKind::Place, p, place::LINKED_PRODUCTION);
  // The base is the production not yet linked, times 60000: 5.0 less 1.0 gives 240000. From 4
  // houses on it grows by 1.7, from 8 on it doubles.
  std::int32_t base = core::trunc_i32(core::single(f18 - f58) * 60000.0);
  const std::uint8_t houses = v.record_get(PoolKind::Place, p, place::HOUSES);
  if (houses >= 8)
    base = core::wrap_mul(base, 2);
  else if (houses >= 4)
    base = core::trunc_i32(base * 1.7);
  // The bare value ends here, before rights, stations and the bonus come in.
  if (c == 0) return base;
  const std::int32_t x = place_x(ctx, p), y = place_y(ctx, p);
  const formats::Map& map = v.state().map;
  // A centre off the map lies in no territory the company may use.
  if (x < 0 || y < 0 || static_cast<std::uint64_t>(x) >= map.width ||
      static_cast<std::uint64_t>(y) >= map.height)
    return 0;
  // Both low bits are needed, the right to run trains and the right to lay track; the route search
  // asks the same of a company without a human chairman.
  if ((v.company_territory_rights(c, v.tile_byte(x, y, tile::TERRITORY.offset)) & 3) != 3) return 0;
  const std::int32_t g = stations_near_town(ctx, p);
  const auto home = static_cast<std::uint32_t>(v.record_get(PoolKind::Company, c, co::MAIN_NETWORK));
  // A town is worth nothing to a company that already has a station there, or whose main network
  // already reaches it through some station. Each round walks the station pool again to find the
  // n-th one.
  for (std::int32_t n = g; n >= 1; --n) {
    const auto s = static_cast<std::int32_t>(nth_station_near_town(ctx, p, n));
    if (s != 0 && v.record_get(PoolKind::Station, s, st::COMPANY) == c) return 0;
    if (home == v.record_get(PoolKind::Station, s, st::NETWORK)) return 0;
  }
  // Stations of others divide the value: one leaves a third, two leave a fifth.
  if (g > 0) base /= 2 * g + 1;
  // The bonus shifts a factor of 1: 0 leaves the value unchanged, 500000 doubles it and -250000
  // halves it.
  const std::int32_t scale = core::wrap_add(500000, v.record_get(PoolKind::Place, p, place::BONUS));
  return core::trunc_i32(base * static_cast<double>(scale) * 0.000002);
}

std::vector<std::int32_t> ai_pool_ids(const OpContext& ctx, PoolKind kind) {
  // Returns a copy, so the caller's loop does not follow later changes to the pool's order.
  const std::vector<std::uint64_t>& order = ctx.view.state().map.pool(kind).order_ids;
  std::vector<std::int32_t> out;
  out.reserve(order.size());
  for (std::uint64_t id : order) out.push_back(static_cast<std::int32_t>(id));
  return out;
}

// Reads the town's area again on each call; a loop over many stations does better to keep one
// TownArea, as stations_near_town does.
bool station_near_town(const OpContext& ctx, std::int32_t p, std::int32_t s) {
  return TownArea(ctx, p).near(ctx, s);
}

// Only stations near the town are counted. A number above their count, or n = 0, gives 0, which
// callers take as no station.
std::uint32_t nth_station_near_town(const OpContext& ctx, std::int32_t p, std::int32_t n) {
  const TownArea town(ctx, p);
  std::int32_t k = 0;
  for (std::int32_t s : ai_pool_ids(ctx, PoolKind::Station))
    if (town.near(ctx, s) && ++k == n) return static_cast<std::uint32_t>(s);
  return 0;
}

// Random numbers are drawn in a dry run as well, so asking whether a line is possible changes the
// course of later draws.
bool ai_plan_first_line(OpContext& ctx, std::uint8_t dry_run) {
  TrainStepView& v = ctx.view;
  count_op(v.counters(), "ai_plan_first_line");
  const std::int32_t c = ctx.acting_company;
  if (c != 0 && v.record_get(PoolKind::Company, c, co::CASH) < FIRST_LINE_CASH &&
      v.record_get(PoolKind::Company, c, co::CHAIRMAN_FACTOR) < FIRST_LINE_CONFIDENCE)
    return false;
  FirstLine plan(ctx, c);
  const bool built = plan.plan(dry_run);
  // News belongs to real runs only. It is called after a failed plan too, because the founding is
  // reported with or without a line; the town ids may be read only when a line was built.
  if (dry_run == 0) first_line_news(ctx, c, built, built ? plan.town_a() : 0, built ? plan.town_b() : 0);
  return built;
}

// Tries up to ten towns as dry runs and stops at two that are affordable, then builds the one with
// the most value per cost. The slots remember the towns already tried.
bool ai_extend_network(OpContext& ctx) {
  TrainStepView& v = ctx.view;
  count_op(v.counters(), "ai_extend_network");
  const std::int32_t c = ctx.acting_company;
  const std::int32_t cash = effective_cash(v, c);
  if (cash < EXTENSION_CASH) return false;
  if (station_cap_reached(ai_level(v), v.record_get(PoolKind::Company, c, co::STATION_COUNT))) return false;
  std::vector<ExtensionSlot> slots;
  std::int32_t ok = 0;
  for (std::int32_t k = 0; k < EXTENSION_TRIES && ok < 2; ++k) {
    const TownChoice best = choose_town(ctx, c, slots);
    ExtensionSlot slot{.town = best.town};
    const std::int32_t budget = extension_budget(v, c, best.score, cash);
    // Without a town or with too small a budget the slot stays empty of results, yet it uses up
    // one of the tries and keeps its town out of the next choices.
    if (best.town != 0 && budget > EXTENSION_BUDGET_MIN) {
      std::int32_t cost = 0;
      const bool trial = ai_extend_to_town(ctx, best.town, 1, cost);
      slot.cost = cost;
      slot.value = best.value;
      // The company must keep a reserve: a route of 500000 needs 500000 * 1.15 + 150000 = 725000
      // of effective cash, and must also lie within the budget.
      slot.ok = trial && cost * 1.15 + 150000 <= cash && cost <= budget;
      if (slot.ok) ++ok;
    }
    slots.push_back(slot);
  }
  // The pointer goes into the slot vector, which must not grow from here on.
  const ExtensionSlot* chosen = nullptr;
  float best_ratio = 0;
  for (const ExtensionSlot& s : slots) {
    if (!s.ok) continue;
    const double ratio = static_cast<double>(s.value) / static_cast<double>(s.cost);
    if (ratio > best_ratio) {
      best_ratio = core::single(ratio);
      chosen = &s;
    }
  }
  if (chosen == nullptr) {
    // Set when no town was affordable. After a build it is set only for a company whose effective
    // cash was above BIG_SPENDER before the work began.
    v.record_put(PoolKind::Company, c, co::BUILT_THIS_TURN, 1);
    return false;
  }
  std::int32_t unused = 0;
  // The result is not looked at: true from this method means that a build was attempted. A real
  // run writes no cost, hence the throwaway variable.
  ai_extend_to_town(ctx, chosen->town, 0, unused);
  if (cash > BIG_SPENDER) v.record_put(PoolKind::Company, c, co::BUILT_THIS_TURN, 1);
  return true;
}

// Joins the town to the company's own track, starting from the nearest track cell and moving on to
// others when that fails. The cost is meaningful only after a dry run that returned true, as a
// failed attempt may leave its own figure there.
bool ai_extend_to_town(OpContext& ctx, std::int32_t a, std::uint8_t dry_run, std::int32_t& cost) {
  const TrainStepView& v = ctx.view;
  const std::int32_t c = ctx.acting_company;
  const auto [smin, smax] = ai_station_styles(ctx, a);
  const std::int32_t px = place_x(ctx, a), py = place_y(ctx, a);
  // An inverted box means there is no track to join.
  if (v.record_get(PoolKind::Company, c, co::NETWORK_BOX.at(1)) >
          v.record_get(PoolKind::Company, c, co::NETWORK_BOX.at(3)) ||
      v.record_get(PoolKind::Company, c, co::NETWORK_BOX.at(0)) >
          v.record_get(PoolKind::Company, c, co::NETWORK_BOX.at(2)))
    return false;
  // The first station near the town in pool order, of whichever company, is the one to connect; 0
  // means that a new station is needed.
  const auto t =
      stations_near_town(ctx, a) > 0 ? static_cast<std::int32_t>(nth_station_near_town(ctx, a, 1)) : 0;
  const std::vector<TrackCell> cells = own_track_cells(ctx, c, px, py);
  std::vector<Square> excluded;
  while (excluded.size() < ATTEMPTS) {
    const TrackCell* best = nullptr;
    std::int64_t best_d = FAR;
    for (const TrackCell& cell : cells)
      if (cell.d < best_d && std::ranges::none_of(excluded, [&](const Square& s) { return s.holds(cell); })) {
        best_d = cell.d;
        best = &cell;
      }
    if (best == nullptr) return false;
    // The two ways share the target cell: track from the existing station, or a new station with
    // track from its site.
    const bool done = t != 0 ? ai_connect_station(ctx, station_x(ctx, t), station_y(ctx, t), best->x, best->y,
                                                  dry_run, cost)
                             : ai_new_station_link(ctx, a, best->x, best->y, smin, smax, dry_run, cost);
    if (done) return true;
    // A failed cell takes its surroundings with it, since cells next to it would mostly meet the
    // same obstacle: a failure at (40, 60) rules out columns 35 to 45 and rows 55 to 65.
    excluded.push_back({best->x - EXCLUSION_HALF, best->y - EXCLUSION_HALF, best->x + EXCLUSION_HALF,
                        best->y + EXCLUSION_HALF});
  }
  return false;
}

bool ai_connect_station(OpContext& ctx, std::int32_t from_x, std::int32_t from_y, std::int32_t to_x,
                        std::int32_t to_y, std::uint8_t dry_run, std::int32_t& cost) {
  const std::int32_t c = ctx.acting_company;
  if (dry_run != 0) {
    // The path has to be asked for: without it the search returns as soon as it reaches the goal,
    // before any price is worked out.
    const RouteResult r = path_search(ctx, {.from_x = from_x,
                                            .from_y = from_y,
                                            .to_x = to_x,
                                            .to_y = to_y,
                                            .company = c,
                                            .new_track = 1,
                                            .want_path = 1});
    cost = static_cast<std::int32_t>(r.total_cost);
    return r.found != 0;
  }
  // A real run leaves the cost as it was.
  return track_lay_route(ctx, {.company = c,
                               .x1 = from_x,
                               .y1 = from_y,
                               .x2 = to_x,
                               .y2 = to_y,
                               .start_direction = -1,
                               .end_direction = -1,
                               .bridge_type = connection_bridge_kind(ctx),
                               .single = 0,
                               .electric = electric_of(ctx)})
             .laid != 0;
}

// Tries up to two directions out of the town, picks a site for each and links it to the target
// cell. Track comes before the station, so a failed route leaves no lone station behind.
bool ai_new_station_link(OpContext& ctx, std::int32_t a, std::int32_t tx, std::int32_t ty, std::int32_t smin,
                         std::int32_t smax, std::uint8_t dry_run, std::int32_t& cost) {
  const std::int32_t c = ctx.acting_company;
  const std::int32_t px = place_x(ctx, a), py = place_y(ctx, a);
  const std::uint8_t vertical = py < ty ? 4 : 0, horizontal = px < tx ? 2 : 6;
  // The direction with the longer way to go comes first: from (10, 10) to (14, 30) that is 4, then
  // 2. With equal offsets the horizontal one is first.
  const bool vertical_first = std::abs(tx - px) < std::abs(ty - py);
  for (const std::uint8_t u :
       {vertical_first ? vertical : horizontal, vertical_first ? horizontal : vertical}) {
    const AiSite site = ai_choose_site(ctx, a, c, u, smin, smax);
    if (!site.found) continue;
    const std::uint32_t type = site.direction + 8u * site.style;
    ReservationList list;
    ai_reserve_footprint(ctx, list, static_cast<std::int32_t>(type), site.x, site.y);
    // The largest style, turned the opposite way, is reserved at the same spot as well, so the
    // route is planned with both footprints held.
    ai_reserve_footprint(ctx, list, (site.direction ^ 4) + 8 * smax, site.x, site.y);
    bool done = false;
    if (dry_run != 0) {
      // The search tries a given start direction both ways, and in the trial the cell behind the
      // site is reserved too.
      const std::uint8_t back = u ^ 4;
      ai_reserve_cell(ctx, list, site.x + DIR_DX[back], site.y + DIR_DY[back]);
      const RouteResult r = path_search(ctx, {.from_x = site.x,
                                              .from_y = site.y,
                                              .to_x = tx,
                                              .to_y = ty,
                                              .start_direction = u,
                                              .company = c,
                                              .new_track = 1,
                                              .want_path = 1});
      done = r.found != 0;
      cost = static_cast<std::int32_t>(r.total_cost);
      // The building's price joins the route's cost only when a route was found.
      if (done) cost = core::wrap_add(cost, ai_building_price(ctx, type));
    } else {
      done = track_lay_route(ctx, {.company = c,
                                   .x1 = site.x,
                                   .y1 = site.y,
                                   .x2 = tx,
                                   .y2 = ty,
                                   .start_direction = u ^ 4,
                                   .end_direction = -1,
                                   .bridge_type = ai_line_bridge_kind(ctx),
                                   .single = 0,
                                   .electric = electric_of(ctx)})
                 .laid != 0;
    }
    // Runs on both branches, before the station is built and before another direction is tried. An
    // early return above this line would leave the reservations in place.
    ai_reservations_restore(ctx, list);
    if (!done) continue;
    if (dry_run == 0) ai_build_station(ctx, site);
    return true;
  }
  return false;
}

}  // namespace kelvo::sim
