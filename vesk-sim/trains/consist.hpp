#pragma once
// A train's consist: the cargo cars behind its engine, brought in line with
// the cargo slots of its current stop.

#include "vesk-formats/exe.hpp"

#include <cstdint>

namespace kelvo::sim {

class TrainStepView;

// The first car type carrying the cargo byte that runs in the year; type 0
// when none does.
std::uint8_t car_type_for_cargo(const formats::DataImage& image, std::uint8_t cargo, std::uint16_t year);

// A computer company's train re-chooses the cargo slots of its current stop
// from what the stop's station supplies and what the next stop's station
// demands: a slot keeps its cargo while the station has lots enough for it,
// else takes the supplied cargo with the highest level at the next station
// (the lowest cargo on ties). Human trains and waypoints keep their slots.
void train_cargo_choice(TrainStepView& view, std::int32_t train);

// Rebuilds the cargo cars from the first one that does not match its slot,
// moving carried lots to new cars of their cargo and dropping the rest,
// trims cars beyond the slots, and leaves the train at halt reason 6.
void train_consist(TrainStepView& view, std::int32_t train);

}  // namespace kelvo::sim
