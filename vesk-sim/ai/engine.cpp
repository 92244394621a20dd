/*
 * Prices managers and engines for a computer company, and hires the manager whose bonuses are
 * worth most after pay. The review scores each manager the company may employ; a score turns each
 * bonus into a yearly sum, and the engine bonuses call back into the engine pick. That pick
 * advances the view's random state, so changing the number or order of scoring calls changes later
 * draws. A hire must keep three things in step: the company's manager field, its figure parts and
 * the global employer marks.
 */
#include "vesk-sim/ai/engine.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/engine.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/convert/rebuild.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/tick/board_review.hpp"
#include "vesk-sim/view.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace kelvo::sim {

namespace {

namespace co = formats::company_record;
namespace g = formats::global_field;
namespace tr = formats::train_record;
namespace car = formats::car_record;
using formats::get;

constexpr std::uint32_t PASSES = 3;
constexpr std::uint32_t MODEL_ROW_ENGINE = 47;  // the engine row of a vehicle type
constexpr std::uint32_t LOW_SLOT_ROWS = 62;
constexpr std::uint32_t MANAGERS = formats::MANAGER_COUNT;
// Low enough that a manager who costs more than his bonuses bring can still be the best one found.
constexpr std::int32_t WORST_WORTH = -9999999;

// Rule values of the data image, by image offset.
enum Rule : std::uint32_t {
  // Each value is read as a double. Several serve unrelated formulas: BONUS_UNIT scales the
  // amounts and is also a factor of bonus 15, so a change to one reaches further than its name
  // suggests.
  BONUS_UNIT = 184,
  TRAIN_FLOOR = 200,
  WEIGHT_A = 232,
  WEIGHT_B = 248,
  WEIGHT_14 = 376,
  WEIGHT_10 = 456,
  SALARY_MARGIN = 472,
  LOSS_WEIGHT = 992,
  WEIGHT_39 = 1104,
  WEIGHT_43 = 1120,
  WEIGHT_46 = 1136,
  WEIGHT_41 = 1152,
  DEBT_WEIGHT = 1168,
  ASSET_WEIGHT = 1184,
  TRAIN_WEIGHT = 1200,
  SALARY_WEIGHT = 1216,
};

template <typename T>
std::uint32_t engine_row_va(std::uint32_t row, formats::Field<T> field) {
  return formats::ENGINE_TABLE_VA + formats::ENGINE_ROW_SIZE * row + static_cast<std::uint32_t>(field.offset);
}

// The unsigned remainder is the time within the year, and whole months in it count from 0, hence
// the added 1: exactly one month into a year gives 2.
std::int32_t month_of(GameClock clock) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(clock) % MINUTES_PER_YEAR / MINUTES_PER_MONTH) +
         1;
}

// What one manager's bonuses are scored against: the company's year, its
// trains and last year's money.
struct ScoreInputs {
  OpContext& ctx;
  std::int32_t company;
  std::int32_t age;
  std::int32_t trains;
  std::int32_t per_train;  // trains, at least 1

  double h(Rule r) const { return ctx.view.state().tables.image.read_f64(formats::DATA_IMAGE_BASE + r); }
  double co(formats::Field<double> f) const { return ctx.view.record_get(PoolKind::Company, company, f); }
  double past(std::size_t category) const { return co(co::PAST_INCOME.at(category)); }
  // Floating-point sums depend on their order, so the five categories are added strictly from 0 to
  // 4.
  double revenue() const { return (((past(0) + past(1)) + past(2)) + past(3)) + past(4); }
  double of_kind(std::uint8_t kind) const { return company_trains_of_kind(ctx.view, company, kind); }
  // A company younger than three years gets a flat 300000 instead of a figure from its balance
  // history.
  double asset_figure() const {
    if (age < 3) return 300000;
    const double spread = co(co::BALANCE_HISTORY.at(3)) - co(co::BALANCE_HISTORY.at(19));
    return core::trunc_i32(spread * h(ASSET_WEIGHT));
  }
  // Engine bonuses weigh the preferred engine: two choices, each drawing.
  double engine_bonus(std::uint32_t k, double s0) const {
    // Stands for the number of engines the bonus touches: a flat 2 for a company under five years
    // old, later a weighted train count that never falls below TRAIN_FLOOR.
    const double j = age < 5 ? 2.0 : core::single(std::max(trains * h(TRAIN_WEIGHT), h(TRAIN_FLOOR)));
    const std::uint8_t kind = engine_kind(ctx.view.state().tables.image, ai_pick_engine(ctx));
    double gk = 1, hk = 1;
    // Bonuses 27 to 29 concern kinds 0 to 2, while 26 covers every kind and keeps both factors at
    // 1. For bonus 29 with 4 of 10 trains of kind 2, gk is 0.4, and hk is 1 only if the picked
    // engine is of kind 2 too.
    if (k != 26) {
      gk = core::single(of_kind(static_cast<std::uint8_t>(k - 27)) / per_train);
      hk = kind == k - 27 ? 1 : 0;
    }
    // This second pick draws anew, so the priced row may differ from the one whose kind was
    // compared above. Sharing one pick would shift the random sequence.
    const auto row = static_cast<std::uint32_t>(ai_pick_engine(ctx));
    const auto p = static_cast<std::int32_t>(
        ctx.view.state().tables.image.read_u32(engine_row_va(row, formats::engine_row::PRICE)));
    return j * ((gk * h(WEIGHT_A) + hk * h(WEIGHT_B)) * p) * s0;
  }
  // Bonuses tied to one engine kind are scaled by that kind's share of the trains: with 3 of 12
  // trains of kind 2, bonus 20 counts a quarter of past(8). The divisor is at least 1, so a
  // company without trains divides safely. Unlisted bonuses are worth 0.
  double bonus_worth(std::uint32_t k, std::int32_t amount) const {
    const double s0 = core::single(amount * h(BONUS_UNIT));
    const double r = revenue(), l = per_train;
    switch (k) {
      case 8:
        return asset_figure() * s0 * h(WEIGHT_A);
      case 9:
        return asset_figure() * s0 * h(WEIGHT_B);
      case 10:
        return asset_figure() * s0 * h(WEIGHT_10);
      case 14:
        return asset_figure() * s0 * h(WEIGHT_14);
      case 12:
        return s0 * past(5);
      case 15:
        return r * h(BONUS_UNIT) * s0;
      case 17:
        return s0 * past(8);
      case 18:
        return of_kind(0) * past(8) / l * s0;
      case 20:
        return of_kind(2) * past(8) / l * s0;
      case 21:
        return s0 * past(6);
      case 25:
        return s0 * past(7);
      case 26:
      case 27:
      case 28:
      case 29:
        return engine_bonus(k, s0);
      case 31:
        // Uses the raw amount with its sign flipped instead of s0, so DEBT_WEIGHT alone sets the
        // scale.
        return -amount * co(co::ACCOUNTS.at(6)) * h(DEBT_WEIGHT);
      case 35:
        return r * h(WEIGHT_A) * s0;
      case 36:
        return of_kind(0) * r * h(WEIGHT_A) / l * s0;
      case 39:
        return r * h(WEIGHT_39) * s0;
      case 41:
        return r * h(WEIGHT_41) * s0;
      case 43:
        return of_kind(0) * r * h(WEIGHT_43) / l * s0;
      case 46:
        return r * h(WEIGHT_46) * s0;
      case 49:
        return of_kind(2) * r * h(WEIGHT_46) / l * s0;
      case 60:
        return s0 * past(2);
      case 61:
        return (past(0) + past(1)) * s0;
      case 62:
        return s0 * past(0);
      case 63:
        return past(1) * h(SALARY_WEIGHT) * s0;
      case 80:
      case 89:
        return past(1) * h(WEIGHT_39) * s0;
      default:
        return 0;
    }
  }
};

// A mark of 0 means the manager is free; any other value is the low byte of the employer's id.
void set_employer(SimState& state, std::uint32_t manager, std::uint8_t mark) {
  formats::put(MutBytes(state.map.global), g::MANAGER_EMPLOYER.at(manager), mark);
}

}  // namespace

// The slots lie in two separate runs: rows 0 to 61 map to 127 to 188, and row 62 jumps to 305.
std::uint32_t engine_allowance_slot(std::uint32_t row) {
  return row + (row < LOW_SLOT_ROWS ? 127 : 243);
}

std::uint8_t engine_kind(const formats::DataImage& image, std::uint32_t row) {
  return image.read_u8(engine_row_va(row, formats::engine_row::CLASS));
}

// A later pass runs only when the one before took no row; the pass number goes to
// engine_qualifies. Row 0 is also a real row, so a caller cannot tell it from the result for no
// engine.
std::uint32_t engine_pick(const formats::DataImage& image, Bytes global, std::uint32_t& random,
                          std::int32_t year, std::int32_t month, const EngineFigure& figure) {
  // A row's figure reads records that no pass changes: each is read once,
  // when first asked for.
  std::array<std::optional<std::int32_t>, formats::ENGINE_COUNT> figures{};
  for (std::uint32_t pass = 0; pass < PASSES; ++pass) {
    bool any = false;
    // Below 0, so that a row whose choice value is 0 can still win.
    std::int32_t best = -1;
    std::uint32_t winner = 0;
    for (std::uint32_t j = 0; j < formats::ENGINE_COUNT; ++j) {
      std::optional<std::int32_t>& f_j = figures[j];
      if (!f_j) f_j = figure(j);
      // Must stay ahead of the draw: a row that does not qualify consumes no random number.
      if (!engine_qualifies(image, global, j, *f_j, static_cast<std::int32_t>(pass), year, month)) continue;
      any = true;
      // A factor from 80 to 120 percent, which lets a slower engine win at times: speed 60 at 120
      // gives about 72 and beats speed 80 at 80, about 64.
      const std::int32_t f = rng_range(random, 0, 0x7FFF) % 41 + 80;
      const auto choice =
          static_cast<std::int32_t>(image.read_u32(engine_row_va(j, formats::engine_row::TOP_SPEED)));
      const std::int32_t v = core::trunc_i32(choice * (f * 0.01));
      if (v > best) {
        best = v;
        winner = j;
      }
    }
    if (any) return winner;
  }
  return 0;
}

// The view's random state is passed by reference and moves on, so two calls at the same date can
// return different engines.
std::int32_t ai_pick_engine(OpContext& ctx) {
  TrainStepView& v = ctx.view;
  count_op(v.counters(), "ai_pick_engine");
  const SimState& state = v.state();
  const std::int32_t company = ctx.acting_company;
  const auto figure = [&](std::uint32_t j) {
    return company_figure_i(state, engine_allowance_slot(j), company);
  };
  return static_cast<std::int32_t>(
      engine_pick(state.tables.image, state.map.global, v.random, v.year, month_of(v.clock), figure));
}

std::int32_t company_trains_of_kind(const TrainStepView& view, std::int32_t company, std::uint8_t kind) {
  const formats::DataImage& image = view.state().tables.image;
  std::int32_t n = 0;
  // The pool's kept order: the count adds and frees no train.
  const std::vector<std::uint64_t>& trains = view.state().map.pool(PoolKind::Train).order_ids;
  for (std::uint64_t id : trains) {
    const auto train = static_cast<std::int32_t>(id);
    if (view.record_get(PoolKind::Train, train, tr::OWNER) != company) continue;
    const std::int32_t engine = view.record_get(PoolKind::Train, train, tr::FIRST_CAR);
    // A train without a first car is read as vehicle type 0, so it counts towards the kind of that
    // type's engine row.
    const std::uint8_t type = engine < 1 ? 0 : view.record_get(PoolKind::Car, engine, car::CAR_TYPE);
    const std::uint8_t row =
        image.read_u8(formats::MODEL_TABLE_VA + formats::MODEL_ROW_SIZE * type + MODEL_ROW_ENGINE);
    if (engine_kind(image, row) == kind) ++n;
  }
  return n;
}

std::int32_t manager_score(OpContext& ctx, std::uint32_t manager) {
  const TrainStepView& v = ctx.view;
  const std::int32_t company = ctx.acting_company;
  const std::int32_t age = v.year - v.record_get(PoolKind::Company, company, co::FOUNDING_YEAR);
  // In the founding year the score is 0 before any bonus is looked at, so no engine is picked and
  // nothing is drawn.
  if (age <= 0) return 0;
  const std::int32_t trains = v.record_get(PoolKind::Company, company, co::TRAIN_COUNT);
  const ScoreInputs in{ctx, company, age, trains, std::max(trains, 1)};
  std::int32_t score = 0;
  for (std::uint16_t bonus : collect_manager_traits(v.state().tables.image, manager)) {
    // The high byte is a signed amount and the low byte the bonus number: 0xFE1B is bonus 27 with
    // amount -2.
    const auto amount = static_cast<std::int8_t>(bonus >> 8);
    const std::int32_t worth = core::trunc_i32(in.bonus_worth(bonus & 0xFFu, amount));
    const auto u = static_cast<std::uint32_t>(worth);
    // A gain counts for about three quarters, with the half and the quarter truncated separately:
    // 10 adds 5 + 2 = 7. A loss is scaled by LOSS_WEIGHT instead.
    if (worth > 0) score = core::wrap_add(score, static_cast<std::int32_t>((u >> 2) + (u >> 1)));
    if (worth < 0) score = core::wrap_add(score, core::trunc_i32(worth * in.h(LOSS_WEIGHT)));
  }
  return score;
}

// The sum is formed in 32 bits and cut back to 16, so removing a manager exactly undoes adding the
// same one, even where a part wrapped.
void manager_bonuses_apply(TrainStepView& view, std::int32_t company, std::uint32_t manager, bool remove) {
  for (std::uint16_t bonus : collect_manager_traits(view.state().tables.image, manager)) {
    const formats::Field<std::int16_t> part = co::FIGURE_SLOTS.at(bonus & 0xFFu);
    const auto amount = static_cast<std::int8_t>(bonus >> 8);
    const std::int32_t now = view.record_get(PoolKind::Company, company, part);
    view.record_put(PoolKind::Company, company, part,
                    static_cast<std::int16_t>(remove ? now - amount : now + amount));
  }
}

void ai_review_manager(OpContext& ctx) {
  TrainStepView& v = ctx.view;
  SimState& state = v.state();
  const std::int32_t company = ctx.acting_company;
  v.record_put(PoolKind::Company, company, co::MANAGER_REVIEW_YEAR, v.year);
  const Bytes global = state.map.global;
  // A company id whose low byte is 0 would look like a free manager's mark, so the hire below is
  // refused for it.
  const auto mark = static_cast<std::uint8_t>(company & 0xFF);
  std::int32_t best = WORST_WORTH;
  std::uint32_t chosen = 0;
  for (std::uint32_t i = 0; i < MANAGERS; ++i) {
    const std::uint8_t hired = get(global, g::MANAGER_EMPLOYER.at(i));
    // The company's own manager stays in the running beside the free ones; those of other
    // companies and disabled ones drop out.
    if ((hired != 0 && hired != mark) || get(global, g::MANAGER_ENABLED.at(i)) == 0) continue;
    const std::int32_t worth = core::wrap_sub(manager_score(ctx, i), manager_salary(state, i));
    if (worth > best) {
      best = worth;
      chosen = i;
    }
  }
  // A value of MANAGERS or more means the post is empty.
  const std::uint32_t present = v.record_get(PoolKind::Company, company, co::MANAGER);
  const bool has_manager = present < MANAGERS;
  const auto rule = [&](std::uint32_t x) {
    return state.tables.image.read_f64(formats::DATA_IMAGE_BASE + x);
  };
  // The present manager stays when the candidate's weighted salary exceeds the weighted gain from
  // the change. Scoring the present one again may draw new engines, so the figure can differ from
  // the loop's.
  const bool keep =
      has_manager && manager_salary(state, chosen) * rule(SALARY_WEIGHT) >
                         (static_cast<double>(best) - manager_score(ctx, present)) * rule(SALARY_MARGIN);
  // Requiring a free manager also covers the case where the present one came out best: his mark is
  // set, so nothing changes.
  if (!keep && mark != 0 && get(global, g::MANAGER_EMPLOYER.at(chosen)) == 0) {
    // Without this step the company would keep both sets of bonuses, and the old manager would
    // stay marked as taken.
    if (has_manager) {
      manager_bonuses_apply(v, company, present, true);
      set_employer(state, present, 0);
    }
    v.record_put(PoolKind::Company, company, co::MANAGER, chosen);
    manager_bonuses_apply(v, company, chosen, false);
    set_employer(state, chosen, mark);
    repick_candidates(state, v.random, v.clock, static_cast<std::int32_t>(chosen));
    count_op(v.counters(), "company_set_manager");
  }
  count_op(v.counters(), "ai_review_manager");
}

}  // namespace kelvo::sim
