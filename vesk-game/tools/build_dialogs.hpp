#pragma once
// The building tools' dialogs (station, improvements, train purchase, route
// editing, building trade and territory rights) and the station queries
// they share.

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvo::game {

class App;
struct Dialog;

// The building tools' dialogs (tags 2 to 7), above the dimming layer.
void build_dialog_ui(App& app, const Dialog& dialog);

// The number of stops of the train's route; none without a game of version
// 9032 or later with a player company.
std::optional<std::uint32_t> route_target_count(const App& app, std::uint32_t train);
// The player's stations in the station pool's order.
std::vector<std::uint32_t> player_stations(const App& app);
// The player's station whose tile is nearest to the map point, the first on
// a tie.
std::optional<std::uint32_t> nearest_player_station(const App& app, float x, float y);

}  // namespace kelvo::game
