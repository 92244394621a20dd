#pragma once
// A computer company's trains: the estimate of what its stations offer and
// what its trains already take, the number of trains it should run, buying
// and routing them, the periodic route review and engine renewal, and the
// choice of a train's stops. Calls the train commands (trains/) and the
// route search (ai/path).

#include "vesk-formats/records/train.hpp"

#include <cstdint>
#include <span>

namespace kelvo::sim {

struct OpContext;

// A chosen stop; found 0 means none (and, as a previous stop, no previous stop).
struct StopChoice {
  std::uint8_t found = 0;
  formats::RouteStop stop{};
  bool operator==(const StopChoice&) const = default;
};

// A station for a train of the context's company and the cargo of its cars;
// mode 1 also takes other companies' stations of the network at 40 %.
StopChoice ai_pick_stop(OpContext& ctx, const StopChoice& previous, std::uint8_t mode);

void ai_manage_trains(OpContext& ctx);
// The number of trains the company should run for its own and shared supply.
std::int32_t ai_train_target(const OpContext& ctx, std::int32_t company, float own, float shared);
// True when a train was bought and routed.
bool ai_buy_train(OpContext& ctx);
// True when the train got a new route; only placed trains are reviewed.
bool train_route_review(OpContext& ctx, std::int32_t train);
void train_set_route(OpContext& ctx, std::int32_t train, const formats::RouteStop& first,
                     const formats::RouteStop& second);
// The first of the company's trains not reviewed for more than 6 years; 0 when none.
std::int32_t train_ids_find(const OpContext& ctx, std::span<const std::int32_t> ids, std::int32_t company,
                            std::int32_t year);

}  // namespace kelvo::sim
