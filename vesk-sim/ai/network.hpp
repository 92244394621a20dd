#pragma once
// A computer company's network: the first line of a new company between two
// towns that no station serves yet, and the extension of an existing network
// to a further town, either by track to a station that already serves it or
// by a new station with its track. Calls the line builder (ai/build), the
// site choice (ai/site), the route search (ai/path) and track laying (build/).

#include "vesk-formats/pool.hpp"

#include <cstdint>
#include <vector>

namespace kelvo::sim {

struct OpContext;

// The pool's record ids in the order the pool keeps (walked again only
// after a record is added or freed).
std::vector<std::int32_t> ai_pool_ids(const OpContext& ctx, formats::PoolKind kind);

// True when a first line was built (or, with dry run 1, could be).
bool ai_plan_first_line(OpContext& ctx, std::uint8_t dry_run);
// The value of a town for the company; company 0 asks for the bare value.
std::int32_t ai_town_value(const OpContext& ctx, std::int32_t place, std::int32_t company);
// Whether the station lies in the town's extent and within 9 tiles of its centre.
bool station_near_town(const OpContext& ctx, std::int32_t place, std::int32_t station);
// The n-th station (from 1, Station pool order) near the town; 0 when fewer.
std::uint32_t nth_station_near_town(const OpContext& ctx, std::int32_t place, std::int32_t n);

// True when a town was chosen and its connection attempted for real.
bool ai_extend_network(OpContext& ctx);
bool ai_extend_to_town(OpContext& ctx, std::int32_t town, std::uint8_t dry_run, std::int32_t& cost);
bool ai_connect_station(OpContext& ctx, std::int32_t from_x, std::int32_t from_y, std::int32_t to_x,
                        std::int32_t to_y, std::uint8_t dry_run, std::int32_t& cost);
bool ai_new_station_link(OpContext& ctx, std::int32_t town, std::int32_t to_x, std::int32_t to_y,
                         std::int32_t smallest, std::int32_t largest, std::uint8_t dry_run,
                         std::int32_t& cost);

}  // namespace kelvo::sim
