#pragma once
// The computer company's engine choice and its yearly manager review: which
// engine the company prefers this month, what each offered manager's
// bonuses would be worth to it, and the hire that follows.

#include "vesk-sim/state.hpp"

#include <cstdint>
#include <functional>

namespace kelvo::sim {

struct OpContext;
class TrainStepView;

inline constexpr std::uint8_t ENGINE_KIND_ELECTRIC = 2;

// An engine row's allowance figure, as the caller's company sees it.
using EngineFigure = std::function<std::int32_t(std::uint32_t row)>;
// The company figure slot that holds engine row j's allowance.
std::uint32_t engine_allowance_slot(std::uint32_t row);
std::uint8_t engine_kind(const formats::DataImage& image, std::uint32_t row);
// The engine row with the greatest randomised choice value in the first of
// three passes that takes any row; 0 when none does. Each row a pass takes
// costs one draw; the earlier row keeps a tie. Each row's figure is asked
// for once, when a pass first reaches the row: it must only read.
std::uint32_t engine_pick(const formats::DataImage& image, Bytes global, std::uint32_t& random,
                          std::int32_t year, std::int32_t month, const EngineFigure& figure);

// The engine the context's company prefers at the view's date.
std::int32_t ai_pick_engine(OpContext& ctx);

// The context's company reviews its manager and may hire a better one.
void ai_review_manager(OpContext& ctx);
// What manager i's bonuses are worth to the context's company in a year.
std::int32_t manager_score(OpContext& ctx, std::uint32_t manager);
// Adds (or, removing, subtracts) the manager's bonuses to the company's
// figure parts, wrapping at 16 bits.
void manager_bonuses_apply(TrainStepView& view, std::int32_t company, std::uint32_t manager, bool remove);
// The company's trains whose engine is of the kind.
std::int32_t company_trains_of_kind(const TrainStepView& view, std::int32_t company, std::uint8_t kind);

}  // namespace kelvo::sim
