// The widget tree's events to application state: every clickable widget
// carries an action id, routed here by id range, screen, overlay and top
// dialog to the handler of the screen that owns it (each screen names its
// ids in its own enum).

#include "vesk-core/bytes.hpp"
#include "vesk-formats/map.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/app/input_math.hpp"
#include "vesk-game/editor/editor.hpp"
#include "vesk-game/editor/map_options.hpp"
#include "vesk-game/editor/place_dialog.hpp"
#include "vesk-game/editor/rules_dialog.hpp"
#include "vesk-game/editor/territory_dialog.hpp"
#include "vesk-game/info/finance_dialogs.hpp"
#include "vesk-game/info/info_ui.hpp"
#include "vesk-game/menus/campaign.hpp"
#include "vesk-game/menus/front_menu.hpp"
#include "vesk-game/menus/game_setup.hpp"
#include "vesk-game/menus/menu_start.hpp"
#include "vesk-game/screen/action_id.hpp"
#include "vesk-game/screen/founding.hpp"
#include "vesk-game/screen/mainwin.hpp"
#include "vesk-game/tools/build_dialogs.hpp"
#include "vesk-game/tools/buildtools.hpp"
#include "vesk-game/tools/construction.hpp"
#include "vesk-game/tools/player.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::game {

// Events run in order and each handler looks up the screen afresh, so a click that changes it is
// already seen by the next event of the batch.
void App::dispatch_ui_events(std::vector<ui::UiEvent> events) {
  for (const ui::UiEvent& e : events) {
    switch (e.kind) {
      case ui::UiEvent::Kind::Click:
        click(e.action);
        break;
      case ui::UiEvent::Kind::RowSelected:
        // These rows open a page only while dispatching_click is set. Otherwise the event is used
        // up here, with neither a sound nor a page.
        if (e.action == action_id(InfoAction::Row)) {
          if (dispatching_click) {
            audio_commands.push_back(AudioCommand{AudioCommand::Sfx{SFX_ROW_POINTER}});
            InfoPageState::open_row(*this, e.row);
          }
          break;
        }
        // The overlay has first refusal. The sound below follows whatever table_row answers, even
        // when no list took the row.
        if (!OptionsOverlay::pointer(*this, e)) table_row(e.action, e.row);
        audio_commands.push_back(
            AudioCommand{AudioCommand::Sfx{dispatching_click ? SFX_ROW_POINTER : SFX_ROW_KEY}});
        break;
      case ui::UiEvent::Kind::Position:
        if (action_offset(e.action, OptionsAction::Close, OptionsAction::Last)) {
          OptionsOverlay::pointer(*this, e);
        } else {
          position_click(e.action, e.x, e.y);
        }
        break;
    }
  }
}

// Offers the id to one handler after another until one accepts it. The order is the precedence:
// overlay and save list come before any screen, and the game screen itself comes last.
void App::click(std::uint32_t id) {
  audio_commands.push_back(AudioCommand{AudioCommand::Sfx{SFX_CLICK}});
  if (action_offset(id, OptionsAction::Close, OptionsAction::Last) && OptionsOverlay::action(*this, id))
    return;
  if (action_offset(id, SaveListAction::Rows, SaveListAction::Last) && SaveListState::action(*this, id))
    return;
  // A menu takes every id that gets this far, so the code below deals with a game alone.
  if (std::holds_alternative<MenuState>(screen)) {
    front_menu_click(*this, id);
    return;
  }
  GameSession* g = game();
  if (g == nullptr) return;
  if (g->editor) {
    // While a modal is open, an id outside the modal range is dropped here. A modal id that the
    // modal declines still goes on to the game's handlers, and without a modal any id may reach
    // editor_click.
    const bool modal_id = action_offset(id, ModalAction::Ok, ModalAction::Last).has_value();
    if (modal_id && editor_modal_dispatch(*this, id)) return;
    if (g->editor->modal && !modal_id) return;
    if (!g->editor->modal && editor_click(*this, id)) return;
  }
  // A handler that declines an id leaves the game as it was.
  if (GameDialogs::click(*this, *g, id)) return;
  if (build_dialog_click(*this, *g, id)) return;
  if (ConstructionTools::action(*this, id)) return;
  if (GameDialogs::toolbar_action(*this, id) || InfoPageState::action(*this, id)) return;
  game_screen_click(*this, *g, id);
}

// Row selects, to the screen whose list it is.
bool App::table_row(std::uint32_t id, std::uint64_t row) {
  GameSession* g = game();
  auto* menu = std::get_if<MenuState>(&screen);
  EditorState* e = g != nullptr ? g->editor.get() : nullptr;
  // The id alone is not enough: the list must also exist, or the row is offered to the tests
  // below.
  if (id == action_id(SaveListAction::Rows) && save_list() != nullptr) {
    SaveListState::select_row(*this, row);
    return true;
  }
  if (e != nullptr && editor_row(*this, id, row)) return true;
  if (id == action_id(CampaignAction::MapList) && menu != nullptr) {
    campaign_row_selected(*this, row);
    return true;
  }
  if (id == action_id(SetupAction::MapList) && menu != nullptr) {
    MenuState::select_entry(*this, row);
    return true;
  }
  if (id == action_id(GameScreenAction::List) && g != nullptr) {
    // The event counts rows as displayed, so the row is translated before it is stored as the
    // selection.
    g->list_selected = list_row_of_shown(*this, *g, row);
    rebuild_ui();
    return true;
  }
  return g != nullptr && build_dialog_row(*this, *g, id, row);
}

// Clicks with a position.
void App::position_click(std::uint32_t id, float x, float y) {
  GameSession* g = game();
  if (g == nullptr) return;
  if (id == action_id(GameScreenAction::Overview) && g->overview_picture) {
    // The position is a fraction of the picture: x = 0.25 on a map 200 tiles wide centres the
    // camera on tile 50. The clamp keeps a press beyond the border on the map.
    g->camera.centre_x = std::clamp(x, 0.0F, 1.0F) * static_cast<float>(g->map_size.first);
    g->camera.centre_y = std::clamp(y, 0.0F, 1.0F) * static_cast<float>(g->map_size.second);
    return;
  }
  if (id == action_id(BuildDialogAction::RouteMap)) {
    route_map_press(*this, *g, x, y);
    return;
  }
  // Any id not matched above ends here, and only the horizontal position is passed on.
  FoundingDialog::bar_press(*this, *g, id, x);
}

}  // namespace kelvo::game
