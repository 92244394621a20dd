#pragma once
// The train step the minute clock runs for every train in each linear pass,
// and the small train services the step and the other train operations share:
// halting and releasing a train on its held track, the departure test, car
// weights, gradients and the two company tests.

#include "vesk-formats/exe.hpp"
#include "vesk-formats/map.hpp"
#include "vesk-formats/records/engine.hpp"

#include <array>
#include <cstdint>
#include <variant>

namespace kelvo::sim {

class TrainStepView;

// The decoded 58-byte row of the engine table, with its second weight
// allowance read from the image.
using EngineRow = formats::EngineRecord;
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

// A car's weight (loaded or empty, by its type) and the grade under it, of
// the car's record in hand; by id, an absent car reads as all zero.
std::uint16_t car_weight(const TrainStepView& view, std::int32_t car);
std::uint16_t car_weight(const TrainStepView& view, core::Bytes car);
double car_grade(const TrainStepView& view, core::Bytes car);
// The weighted grade of the first two cars on the track, or the default grade.
double train_grade(const TrainStepView& view, std::int32_t train);
// The grade across one tile from entry code a to exit code b over the
// heights of its corners 0 (x, y), 1 (x+1, y), 2 (x+1, y+1), 3 (x, y+1).
double height_interpolate(const std::array<std::int32_t, 4>& corner_height, std::uint8_t a, std::uint8_t b);

bool company_is_human(const TrainStepView& view, std::int32_t company);
// Whether the company is the one the human player views.
bool is_viewed_company(const formats::Map& map, std::int32_t company);

// Incidents: breakdowns, crashes, robberies and arrests of thief gangs.
struct BreakdownInputs {
  double modifier = 1;  // cost factor of kind 39, widened from f32
  double grade = 0;
  std::int32_t tiles = 0;  // tiles entered since the last check
  float reliability = 0;
  float speed_figure = 0;
  std::int32_t weight = 0;
  float supply = 0;  // supply B, 0 to 100
  std::uint16_t year = 0;
  std::uint16_t engine_year = 0;
  bool needs_age = true;  // a train bought this year never breaks down
  bool bit1 = false;      // train flag 0x02
  bool scaled = false;
};

struct IncidentInputs {
  bool near_town = false;
  std::int32_t town_distance = 0;  // beyond the town's own radius; read only when near_town
  float theft_modifier = 1;        // cost factor of kind 33
  std::int32_t gangs = 0;          // active thief gangs
  std::int16_t theft_level = 0;    // percent
  bool bit1 = false;
  bool valuables = false;  // a loaded car of cargo class 0 or 1
  std::int32_t tiles = 0;
  float chance = 0;  // the breakdown chance
  std::uint16_t year = 0;
  bool human = false;
  bool option_flag = false;  // no breakdowns for computer companies, no crashes for anyone
};

struct IncidentNone {
  bool operator==(const IncidentNone&) const = default;
};
struct IncidentBreakdown {
  bool operator==(const IncidentBreakdown&) const = default;
};
struct IncidentCrash {
  bool operator==(const IncidentCrash&) const = default;
};
struct IncidentTheft {
  bool operator==(const IncidentTheft&) const = default;
};
struct ThievesArrested {
  bool found = false;  // an active gang was named
  std::uint32_t index = 0;
  std::int16_t new_level = 0;
  bool operator==(const ThievesArrested&) const = default;
};
using IncidentOutcome =
    std::variant<IncidentNone, IncidentBreakdown, IncidentCrash, IncidentTheft, ThievesArrested>;

// Data-image addresses of the goodwill loss amounts.
inline constexpr std::uint32_t CRASH_GOODWILL_LOSS_VA = 0x535510;
inline constexpr std::uint32_t INCIDENT_GOODWILL_LOSS_VA = 0x535690;  // breakdowns and robberies

// Run every 10 tiles of a running train: may start one incident.
void train_incident_check(TrainStepView& view, std::int32_t train);
double breakdown_chance(const EngineRow& engine, const BreakdownInputs& in);
// Draws from the range generator in the game's order.
IncidentOutcome incident_decide(std::uint32_t& random, const IncidentInputs& in);
// The robbery test; x is the (possibly halved) tile count.
IncidentOutcome train_theft_check(std::uint32_t& random, float x, const IncidentInputs& in);
// The effects; each does nothing to a train already held or wrecked.
void breakdown_message(TrainStepView& view, std::int32_t train);
void train_crash(TrainStepView& view, std::int32_t train);
void train_theft(TrainStepView& view, std::int32_t train);
void thieves_arrested(TrainStepView& view, std::int16_t new_level, bool found, std::uint32_t index);
// Lowers the owner's goodwill by the amount at the address over the train
// count divisor; answers the new goodwill of the territory under the train.
std::int32_t incident_goodwill_loss(TrainStepView& view, std::int32_t train, std::uint32_t amount_va);

}  // namespace kelvo::sim
