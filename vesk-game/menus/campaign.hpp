#pragma once
// The campaign page: the maps of the classic and the Quellmark campaigns in
// play order, the page's panel with its picture, briefing and starting
// bonuses, the order rule with its notice, and the campaign start.

#include "vesk-game/menus/front_menu.hpp"

#include <filesystem>
#include <vector>

namespace kelvo::game {

inline constexpr std::uint64_t CLASSIC_CAMPAIGN = 0;
inline constexpr std::uint64_t QUELLMARK_CAMPAIGN = 1;
// Rows of the classic campaign with titles and bonuses in the text table.
inline constexpr std::uint64_t CLASSIC_TEXT_ROWS = 18;

// The maps of one campaign (0 classic, 1 Quellmark) in play order.
std::vector<MenuEntry> campaign_map_list(const std::filesystem::path& game_dir, std::uint64_t campaign);
// The set-up a campaign difficulty starts with.
GameSetup campaign_setup(std::uint64_t difficulty);
// The campaign page's actions.
enum class CampaignAction : std::uint32_t {
  FirstCampaign = 480,  // the two campaign tabs
  LastCampaign = 481,
  FirstDifficulty = 484,  // + the difficulty, of three
  LastDifficulty = 486,
  MapList = 490,     // a row picked; clicked again it starts the map
  FirstBonus = 491,  // + the starting bonus, of three
  LastBonus = 493,
  Play = 495,
  CloseNotice = 496,
};
// The campaign page's actions; false for an id it does not own.
bool campaign_action(App& app, std::uint32_t id);
// A single click on a row of the campaign list.
void campaign_row_selected(App& app, std::uint64_t row);
// The page's panel and, with a notice, the notice box over the window.
void campaign_page_ui(App& app, const MenuFrame& f, std::size_t root, HelpTexts& help);

}  // namespace kelvo::game
