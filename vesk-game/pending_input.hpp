#pragma once
// Stand-ins for the steps of the map editor, the building tools and the
// menus that the input handlers reach before those screens are built. Each
// keeps its final signature and does the least the handlers rely on.

#include "vesk-game/app.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvo::game {

// The anchor tile of a structure covering the tile, else the tile itself.
std::pair<std::int32_t, std::int32_t> industry_at_tile(const formats::Map& map, std::int32_t x,
                                                       std::int32_t y);

// The message of a construction refusal code; code 12 takes the fallback
// text id.
std::string refusal_text(const App& app, std::uint8_t code, std::uint32_t fallback);
// The number of stops of the train's route; none without a game of version
// 9032 or later with a player company.
std::optional<std::uint32_t> route_target_count(const App& app, std::uint32_t train);
// The player's stations in the station pool's order.
std::vector<std::uint32_t> player_stations(const App& app);
// The player's station whose tile is nearest to the map point, the first on
// a tie.
std::optional<std::uint32_t> nearest_player_station(const App& app, float x, float y);
std::optional<LoadedGameFile> load_map_preview(const GameFileRow& row);

// ---- the map editor ----
void editor_edit_at(App& app, std::int32_t x, std::int32_t y, bool new_press);
void editor_undo_push(GameSession& game);
bool editor_modal_dispatch(App& app, std::uint32_t id);
void editor_key(App& app, std::uint8_t key, std::string_view text);
std::expected<void, std::string> editor_new_map(App& app, std::uint32_t width, std::uint32_t height,
                                                std::uint8_t terrain_slot, std::string_view name);
void editor_undo(App& app);
void editor_save(App& app, bool save_as);
void editor_quit(App& app);
void open_new_map_modal(App& app);
void open_open_map_modal(App& app);
void open_map_options(App& app);
void open_rules_modal(App& app);
void open_unsaved_changes(App& app, std::uint8_t intent);
void open_new_territory(App& app);
void open_edit_territory(App& app);
void rules_select(App& app, std::uint64_t row);

}  // namespace kelvo::game
