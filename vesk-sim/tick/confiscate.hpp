#pragma once
// Scenario effects that take a company's property away: its track, trains,
// stations or industries, on the whole map or in one territory. Each runs in
// its own operation context; the liquidation of a company also takes its
// track this way.
//
// The company argument: 0 means every company of the global company list, in
// list order; any other value names one company, and nothing happens when no
// Company record has that id. A territory of 0 means the whole map.

#include <cstdint>
#include <vector>

namespace kelvo::sim {

struct OpContext;

// With `destroy` the trains on the track are deleted and the track is
// bulldozed; without it the track becomes ownerless.
void confiscate_track(OpContext& ctx, std::uint32_t company, std::int32_t territory, bool destroy);
// Deletes the company's trains; with a territory only placed trains whose
// lead car stands in it.
void confiscate_trains(OpContext& ctx, std::uint32_t company, std::int32_t territory);
// Without `destroy` the stations and their buildings become ownerless; the
// destruction of a station's building is not performed (a gap per station).
void confiscate_destroy_station(OpContext& ctx, std::uint32_t company, std::int32_t territory, bool destroy);
// The company's industries that can be confiscated become ownerless.
void confiscate_industries(OpContext& ctx, std::uint32_t company, std::int32_t territory);
// Kind 1 track, 2 trains, 3 stations, 4 industries; any other kind all four
// in that order. The flag is the track's and the stations' destroy flag.
void confiscate_dispatch(OpContext& ctx, std::uint32_t company, std::int32_t territory, std::uint8_t kind,
                         bool flag);
// The ids of the global company list, at most as many as the list holds.
std::vector<std::uint32_t> company_ids(const OpContext& ctx);

}  // namespace kelvo::sim
