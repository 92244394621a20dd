#pragma once
// The train step the minute clock runs for every train in each linear pass,
// and the small train services the step and the other train operations share:
// halting and releasing a train on its held track, the departure test, car
// weights, gradients and the two company tests.

#include "vesk-formats/exe.hpp"
#include "vesk-formats/map.hpp"

#include <array>
#include <cstdint>

namespace kelvo::sim {

class TrainStepView;

// The decoded 58-byte row of the engine table.
struct EngineRow {
  bool flag = false;  // row byte 0 not zero
  std::int16_t value1 = 0;
  std::int16_t value3 = 0;
  std::array<std::int32_t, 8> values{};  // +8 .. +39: reliability index, price, upkeep, top speed,
                                         // power, acceleration days, allowance 1, fuel use
  std::uint8_t engine_class = 0;         // 2 runs only on electrified track
  std::int32_t allowance2 = 0;           // +46
};
EngineRow engine_row_load(const formats::DataImage& image, std::int32_t engine);

// Ring steps of the path ring: the oldest valid step of a ring whose newest
// is `head` and which holds `valid` steps.
std::int32_t ring_oldest_valid(std::int32_t head, std::int32_t valid);

// One pass of `minutes` for a train; 0 minutes (a pass that starts at a day
// end) moves nothing. With run_stop_work 0 the stop work is skipped.
void train_step(TrainStepView& view, std::int32_t train, std::uint32_t minutes, std::uint8_t run_stop_work);

// Halts (1) or releases (0) a train: stores the reason and clears or takes
// the track lanes under its held span.
void train_set_state(TrainStepView& view, std::int32_t train, std::uint8_t halted, std::uint8_t conflict,
                     std::uint8_t reason);
// Whether a halted train may run again; releases it when so.
bool train_try_depart(TrainStepView& view, std::int32_t train);

std::uint16_t car_weight(const TrainStepView& view, std::int32_t car);
double car_grade(const TrainStepView& view, std::int32_t car);
// The weighted grade of the first two cars on the track, or the default grade.
double train_grade(const TrainStepView& view, std::int32_t train);
// The grade across one tile from entry code a to exit code b over the
// heights of its corners 0 (x, y), 1 (x+1, y), 2 (x+1, y+1), 3 (x, y+1).
double height_interpolate(const std::array<std::int32_t, 4>& corner_height, std::uint8_t a, std::uint8_t b);

bool company_is_human(const TrainStepView& view, std::int32_t company);
// Whether the company is the one the human player views.
bool is_viewed_company(const formats::Map& map, std::int32_t company);

}  // namespace kelvo::sim
