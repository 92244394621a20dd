#pragma once
// A train's cargo reaching a station: the arrival with its border wait, the
// unload step with fees, the revenue split and the delivery statistics, the
// industry receipt of each lot, and the train's income bookings.

#include "vesk-core/bytes.hpp"

#include <cstdint>

namespace kelvo::sim {

class TrainStepView;

// What the receipt of one lot hands its caller.
struct CargoReceipt {
  std::int32_t revenue = 0;
  std::uint8_t paid = 0;
  std::uint32_t industry = 0;  // the receiving industry, 0 = none
};

// Delivers one lot at the station; quote-only answers the same and changes nothing.
CargoReceipt industry_receive_cargo(TrainStepView& view, std::int32_t station, std::uint32_t lot,
                                    bool quote_only);
// The train has reached the station of its current stop.
void train_reach_station(TrainStepView& view, std::int32_t train);
// Unloads the train at its current stop.
void train_unload_at_station(TrainStepView& view, std::int32_t train);
// Books an amount of an income category (1-3 running costs, 101-103
// revenue) to the train's income tables and its owner's account.
void train_book_income(TrainStepView& view, std::int32_t train, std::uint32_t category, std::int32_t amount);
// Sums the weights of the train's cars, and of those of class 2 apart.
void train_weights_refresh(TrainStepView& view, std::int32_t train);
// The same in parts, for a caller that walks the cars anyway: one car's
// weight and whether it counts apart, the sums, and writing them.
struct CarWeight {
  std::uint16_t weight = 0;
  bool apart = false;
};
CarWeight train_car_weight(const TrainStepView& view, core::Bytes car);
struct TrainWeights {
  std::int32_t all = 0;
  std::int32_t apart = 0;
  void add(CarWeight w);
};
void train_weights_put(TrainStepView& view, std::int32_t train, const TrainWeights& weights);

}  // namespace kelvo::sim
