#pragma once
// The speed a train tends to: its engine's physics with the train's weight on
// the grade under its leading cars, reduced for age, curves and track class,
// scaled by the scenario modifiers and the train's speed figure.

#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/view.hpp"

#include <cstdint>

namespace kelvo::sim {

class TrainStepView;

// The downhill grade factor. Not the single-precision 0.7 (0.699999988079071):
// its bits are 0x3FE666666A000000. The breakdown chance uses it too.
inline constexpr double NEAR_SEVEN_TENTHS = 0.7000000067055225;
// How much heavier a train weighs on the grade: steeply up by a power,
// downhill by a flat 0.7, nearly level linearly.
double grade_factor(double grade);

struct TargetSpeed {
  std::int32_t speed = 0;
  // 2: wrecked or held, 1: on a curve or on track of class 1 or 3, else 0.
  std::uint8_t mode = 0;
};
// The scenario modifiers of the speed factor, in the order the factor takes them.
struct SpeedModifiers {
  double power_a = 1;
  double power_b = 1;
  double speed_a = 1;
  double speed_b = 1;
};

// The engine type of the train's lead car (car type 0's without one).
std::int32_t train_engine_type(const TrainStepView& view, std::int32_t train);
TargetSpeed train_target_speed(TrainStepView& view, std::int32_t train);
// What the speed rules read of a train's engine and owner: a stop step
// applies several rules to one train and finds these once for them all.
struct TrainSpeedInputs {
  EngineRow engine;
  // The price factors of the train's owner (its chairman) and territory.
  float power = 1;
  float class_power = 1;  // of the engine's class
  float speed = 1;
  float class_speed = 1;
  float acceleration = 1;
  float class_acceleration = 1;
};
TrainSpeedInputs train_speed_inputs(TrainStepView& view, std::int32_t train);
TargetSpeed train_target_speed(TrainStepView& view, std::int32_t train, const TrainSpeedInputs& inputs);
// The same with the train's weight given, for a caller that has rewritten
// the weight since it read it.
TargetSpeed train_target_speed(TrainStepView& view, std::int32_t train, const TrainSpeedInputs& inputs,
                               std::int32_t weight);
// A speed in 16.16, at least 65536.
std::int32_t train_speed_factor(const EngineRow& engine, std::int32_t weight, float grade, std::uint8_t curve,
                                std::int32_t age, const SpeedModifiers& modifiers);
// The weight-weighted grade under the first two cars.
float train_lead_grade(const TrainStepView& view, std::int32_t train);

}  // namespace kelvo::sim
