#pragma once
// Train commands of the player and the computer companies: buying a train,
// its stops and route settings, replacing its engine, selling it, and the
// two company commands kept with them (selling an industry, buying
// territory rights). Each runs inside one operation context.

#include "vesk-formats/records/train.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kelvo::sim {

struct OpContext;
class TrainStepView;

struct TrainCreated {
  bool created = false;
  std::int32_t train = 0;  // meaningless when not created
};

// The price of an engine for the company in the territory, unrounded.
double train_engine_price(const TrainStepView& view, std::uint32_t engine, std::int32_t company,
                          std::int32_t territory);

// Buys a train of the engine type for the company: its record, its extras
// entry and its engine's cars, with the price booked. Refused while the
// Station pool holds fewer than two records.
TrainCreated train_create(OpContext& ctx, std::uint32_t engine, std::int32_t company);

// Route edits. A template stop is inserted unchanged; without one the new
// stop copies the cargo of the stop before it and takes the station, flag
// bits and position given. An index past the end inserts at the front.
void stop_insert(OpContext& ctx, std::int32_t train, std::uint32_t index,
                 const std::optional<formats::RouteStop>& stop_template, std::uint16_t station,
                 std::uint8_t flag_bits, std::uint16_t x, std::uint16_t y);
// Indices outside the route change nothing.
void stop_delete(OpContext& ctx, std::int32_t train, std::int32_t index);
// Sends the train on to the stop (0 for a stop past the route's end) with
// its trip statistics reset, as a deleted current stop does; flag 1 also
// frees the route the train held toward its old stop.
void train_stop_cargo(OpContext& ctx, std::int32_t train, std::int32_t stop, std::uint8_t flag);
// Stop 255 sets the slots of every stop.
void stop_cargo_set(OpContext& ctx, std::int32_t train, std::int32_t stop,
                    const std::array<std::uint8_t, formats::route_stop::CARGO_SLOTS>& slots);
void stop_unload_mode_set(OpContext& ctx, std::int32_t train, std::int32_t index, std::uint8_t mode);
void stop_load_mode_set(OpContext& ctx, std::int32_t train, std::int32_t index, std::uint8_t mode);
// A new train's first stops: a copy of the source train's, or the default
// stops at the company's first stations.
void train_route_init(OpContext& ctx, std::int32_t train, std::int32_t source);
void train_set_priority(OpContext& ctx, std::int32_t train, std::uint8_t priority);
void route_length_update(OpContext& ctx, std::int32_t train);
// Replaces the train's stops with the list and sets its stop count.
void route_stops_store(OpContext& ctx, std::int32_t train, std::span<const formats::RouteStop> stops);

// Sells a train: cars, held track, extras entry and record go, and the
// owner's train value falls by its value. No money comes back.
void train_delete(OpContext& ctx, std::int32_t train);
// Clears the train's upgrade value and flag, when it has one.
void train_upgrade_clear(TrainStepView& view, std::int32_t train);
// Puts a newly bought engine at the head of the train, keeping its cargo
// cars in order behind it.
void train_replace_engine(OpContext& ctx, std::int32_t train, std::uint32_t engine);
// Moves the company's train value and its two running totals; cash stays.
void company_train_value_add(OpContext& ctx, std::int32_t company, double amount);

// Company commands.
void industry_sell(OpContext& ctx, std::int32_t company, std::int32_t industry);
void territory_rights_buy(OpContext& ctx, std::int32_t company, std::int32_t territory, std::uint8_t rights,
                          std::int32_t price);

}  // namespace kelvo::sim
