#pragma once
// Territory Setup: the dialog that creates a territory or edits one (name,
// goodwill, border, rights or remapping) and removes it, plus the texts of
// the refusals that the editor's checks of players and territories give.

#include "vesk-game/editor/modal.hpp"
#include "vesk-sim/commands.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvo::game {

class App;

// Territory Setup's own buttons and toggles (OK, Cancel, Remove Territory
// and the name field are `ModalAction`'s).
enum class TerritoryAction : std::uint32_t {
  BorderVisible = 7640,
  RemapRightClick = 7641,
  SeparatePurchases = 7642,
  GoodwillDown = 7644,
  GoodwillUp = 7645,
  RemapDown = 7646,
  RemapUp = 7647,
  FirstRight = 7650,  // Trains, Track, Buildings, Stations
  LastRight = 7653,
  FirstBuyable = 7655,  // the same four
  LastBuyable = 7658,
};

// The text of a refusal code of the player and territory checks; `value`
// fills code 7's territory id.
std::string editor_validation_text(const App& app, std::uint8_t code, std::uint32_t value = 0);

// The id a new territory is proposed: the smallest free one of 1..30, else 31.
std::uint8_t first_free_territory_id(const std::vector<sim::TerritorySummary>& list);
void open_new_territory(App& app);
// Edits the territory selected in the side panel's list.
void open_edit_territory(App& app);
void territory_editor_action(App& app, std::uint32_t id, std::unique_ptr<TerritoryForm> form);
void build_territory_modal(App& app, const FormContext& f, const TerritoryForm& form);

}  // namespace kelvo::game
