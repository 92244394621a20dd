#include "vesk-sim/trains/train.hpp"

#include "vesk-sim/context.hpp"
#include "vesk-sim/view.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view TRAIN = "train";

void gap(OpContext& ctx, std::string_view name) {
  record_missing_step(ctx.view.counters(), name, TRAIN);
}

}  // namespace

TrainCreated train_create(OpContext& ctx, std::uint32_t, std::int32_t) {
  gap(ctx, "train_create");
  return {};
}

void stop_insert(OpContext& ctx, std::int32_t, std::uint32_t, const std::optional<formats::RouteStop>&,
                 std::uint16_t, std::uint8_t, std::uint16_t, std::uint16_t) {
  gap(ctx, "stop_insert");
}
void stop_delete(OpContext& ctx, std::int32_t, std::int32_t) {
  gap(ctx, "stop_delete");
}
void stop_cargo_set(OpContext& ctx, std::int32_t, std::int32_t,
                    const std::array<std::uint8_t, formats::route_stop::CARGO_SLOTS>&) {
  gap(ctx, "stop_cargo_set");
}
void stop_unload_mode_set(OpContext& ctx, std::int32_t, std::int32_t, std::uint8_t) {
  gap(ctx, "stop_unload_mode_set");
}
void stop_load_mode_set(OpContext& ctx, std::int32_t, std::int32_t, std::uint8_t) {
  gap(ctx, "stop_load_mode_set");
}
void train_route_init(OpContext& ctx, std::int32_t, std::int32_t) {
  gap(ctx, "train_route_init");
}
void train_set_priority(OpContext& ctx, std::int32_t, std::uint8_t) {
  gap(ctx, "train_set_priority");
}
void route_length_update(OpContext& ctx, std::int32_t) {
  gap(ctx, "route_length_update");
}
void route_stops_store(OpContext& ctx, std::int32_t, std::span<const formats::RouteStop>) {
  gap(ctx, "route_stops_store");
}

void train_delete(OpContext& ctx, std::int32_t) {
  gap(ctx, "train_delete");
}
void train_replace_engine(OpContext& ctx, std::int32_t, std::uint32_t) {
  gap(ctx, "train_replace_engine");
}
void company_train_value_add(OpContext& ctx, std::int32_t, double) {
  gap(ctx, "company_train_value_add");
}

void industry_sell(OpContext& ctx, std::int32_t, std::int32_t) {
  gap(ctx, "industry_sell");
}
void territory_rights_buy(OpContext& ctx, std::int32_t, std::int32_t, std::uint8_t, std::int32_t) {
  gap(ctx, "territory_rights_buy");
}

}  // namespace kelvo::sim
