// What the buttons, lists and map of the six building dialogs do: one
// handler per dialog, reached only while that dialog is on top.

#include "vesk-formats/map.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/info/info_ui.hpp"
#include "vesk-game/screen/action_id.hpp"
#include "vesk-game/tools/build_dialogs.hpp"
#include "vesk-game/tools/buildtools.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

namespace kelvo::game {
namespace {

using Action = BuildDialogAction;

constexpr std::uint32_t NO_MONEY_TEXT = 394;  // the route editor's text for a refusal for money

// Gives null both for an empty stack and for a top dialog of another kind, so one test covers
// both. The pointer leads into g.dialogs and must not be used once the stack has changed.
template <class T>
T* top_dialog(GameSession& g) {
  return g.dialogs.empty() ? nullptr : std::get_if<T>(&g.dialogs.back().value);
}

bool station_click(App& app, const Dialog::StationDialog& d, Action a) {
  if (a != Action::BuyBuildings) return false;
  // The purchase dialog takes this one's place instead of lying on it, so closing it does not lead
  // back here. The starting value 3 makes improvements_dialog show text 1079, which is 1076 plus
  // 3.
  app.replace_top_dialog(Dialog{Dialog::StationBuyDialog{.station = d.station, .value = 3}});
  return true;
}

bool station_buy_click(App& app, const Dialog::StationBuyDialog& d, std::uint32_t id) {
  if (const auto bit = action_offset(id, Action::FirstImprovement, Action::LastImprovement)) {
    // A click that did not come from an enabled toggle changes nothing.
    if (!improvement_selectable(app, d.station, *bit)) return true;
    Dialog::StationBuyDialog copy = d;
    // Flipping the bit lets a second click undo the first: with bit 3, a selection of 1 becomes 9
    // and then 1 again.
    copy.improvements ^= 1U << *bit;
    copy.value = *bit;  // the last toggled bit
    app.replace_top_dialog(Dialog{copy});
    return true;
  }
  if (id != action_id(Action::PurchaseImprovements)) return false;
  BuildDialogs::buy_station_improvements(app, d.station, d.improvements);
  return true;
}

// Hands over list rows, not record ids; buy_train looks them up in freshly built lists and closes
// the dialog itself once the purchase is done.
bool train_buy_click(App& app, const Dialog::TrainBuyDialog& d, Action a) {
  if (a != Action::PurchaseTrain) return false;
  BuildDialogs::buy_train(app, d.engine_row, d.route_row, d.replace, d.train);
  return true;
}

void show_refusal(App& app, const sim::Outcome& result) {
  if (GameSession* now = app.game()) now->set_status(refusal_text(app.lang, result.code, NO_MONEY_TEXT));
}

bool train_edit_click(App& app, const Dialog::TrainEditDialog& route, Action a) {
  // Sorts out foreign actions before the ownership test, because false means the click was not
  // handled here, while a press for another company's train counts as handled.
  switch (a) {
    case Action::AddStop:
    case Action::InsertStop:
    case Action::DeleteStop:
    case Action::ReplaceEngine:
    case Action::Retire:
      break;
    default:
      return false;
  }
  // The buttons are drawn for the player's trains only; the commands are
  // guarded all the same.
  if (!player_owns_train(app, route.train)) return true;
  switch (a) {
    case Action::AddStop:
    case Action::InsertStop:
      if (const std::optional<std::uint32_t> station = player_station_at(app, route.value)) {
        // Insert puts the new stop in front of the selected one; Add uses the stop count, the
        // place behind the last, so a route of four stops gets position 4.
        const std::uint32_t at =
            a == Action::InsertStop ? route.selected_stop : train_stop_count(app, route.train).value_or(0);
        BuildDialogs::route_add_stop(app, route.train, at, *station);
      }
      break;
    case Action::DeleteStop: {
      const sim::Outcome result =
          app.run_command(sim::StopDelete{.train = static_cast<std::int32_t>(route.train),
                                          .index = static_cast<std::int32_t>(route.selected_stop)});
      if (result.refused) {
        show_refusal(app, result);
      } else {
        Dialog::TrainEditDialog copy = route;
        // The selection moves to the stop before the deleted one, from 3 to 2. At 0 it stays, as
        // subtracting from an unsigned 0 would wrap to a huge index.
        copy.selected_stop = copy.selected_stop == 0 ? 0 : copy.selected_stop - 1;
        copy.retire_armed = 0;
        app.replace_top_dialog(Dialog{copy});
      }
      break;
    }
    case Action::ReplaceEngine: {
      // Pushed above the route editor, which is on top again when the engine choice is popped.
      Dialog::TrainBuyDialog replace;
      replace.replace = 1;
      replace.train = route.train;
      app.push_dialog(Dialog{replace});
      break;
    }
    default:
      // Retire: the first press arms it, the second sells the train.
      if (route.retire_armed == 0) {
        Dialog::TrainEditDialog copy = route;
        // The armed state lives in the dialog, so choosing a row or deleting a stop takes it back.
        copy.retire_armed = 1;
        app.replace_top_dialog(Dialog{copy});
        break;
      }
      if (const sim::Outcome result =
              app.run_command(sim::TrainDelete{.train = static_cast<std::int32_t>(route.train)});
          result.refused) {
        show_refusal(app, result);
      } else {
        // The sold train has no route left to edit, so the editor goes before the message is set.
        app.pop_dialog();
        if (GameSession* now = app.game())
          now->set_status(app.lang.app_text("The train was sold (there is no refund)."));
      }
      break;
  }
  return true;
}

bool industry_click(App& app, const Dialog::IndustryDialog& d, Action a) {
  const std::uint32_t building = d.industry;
  switch (a) {
    case Action::BuyBuilding:
    case Action::SellBuilding:
      BuildDialogs::trade_building(app, building, a == Action::BuyBuilding);
      return true;
    case Action::BuildingDetails: {
      app.pop_dialog();
      InfoPageState::open(app, INDUSTRY_PAGE, building);
      return true;
    }
    default:
      return false;
  }
}

bool rights_click(App& app, const Dialog::RightsDialog& d, std::uint32_t id) {
  // The offset is the right's number, which is also its row in the rights dialog and its bit in a
  // rights mask.
  const auto right = action_offset(id, Action::FirstRight, Action::LastRight);
  if (!right) return false;
  BuildDialogs::buy_rights(app, d.territory, static_cast<std::uint8_t>(*right));
  return true;
}

}  // namespace

// True means the click was used up. Close is dealt with before the dialog kinds, so it pops
// whatever lies on top.
bool build_dialog_click(App& app, GameSession& g, std::uint32_t id) {
  if (g.dialogs.empty()) return false;
  const Action a{id};
  if (a == Action::Close) {
    app.pop_dialog();
    return true;
  }
  // Each handler works on a copy: what it runs may replace the dialog.
  if (const auto* d = top_dialog<Dialog::StationDialog>(g)) return station_click(app, *d, a);
  if (const auto* d = top_dialog<Dialog::StationBuyDialog>(g)) return station_buy_click(app, *d, id);
  if (const auto* d = top_dialog<Dialog::TrainBuyDialog>(g)) return train_buy_click(app, *d, a);
  if (const auto* d = top_dialog<Dialog::TrainEditDialog>(g))
    return train_edit_click(app, Dialog::TrainEditDialog{*d}, a);
  if (const auto* d = top_dialog<Dialog::IndustryDialog>(g))
    return industry_click(app, Dialog::IndustryDialog{*d}, a);
  if (const auto* d = top_dialog<Dialog::RightsDialog>(g))
    return rights_click(app, Dialog::RightsDialog{*d}, id);
  return false;
}

// A chosen row is merely stored in the dialog; the engine, train or station behind it is looked up
// when a button is pressed.
bool build_dialog_row(App& app, GameSession& g, std::uint32_t id, std::uint64_t row) {
  const Action a{id};
  if (auto* d = top_dialog<Dialog::TrainBuyDialog>(g);
      d != nullptr && (a == Action::EngineRow || a == Action::RouteRow)) {
    Dialog::TrainBuyDialog copy = *d;
    (a == Action::EngineRow ? copy.engine_row : copy.route_row) = row;
    app.replace_top_dialog(Dialog{copy});
    return true;
  }
  if (auto* d = top_dialog<Dialog::TrainEditDialog>(g);
      d != nullptr && (a == Action::StopRow || a == Action::StationRow)) {
    Dialog::TrainEditDialog copy = *d;
    (a == Action::StopRow ? copy.selected_stop : copy.value) = static_cast<std::uint32_t>(row);
    copy.retire_armed = 0;
    app.replace_top_dialog(Dialog{copy});
    return true;
  }
  return false;
}

void route_map_press(App& app, GameSession& g, float x, float y) {
  const auto* route = top_dialog<Dialog::TrainEditDialog>(g);
  if (!app.dispatching_click || !g.overview_picture || route == nullptr) return;
  if (!g.world.state || g.world.state->map.version < formats::MAP_VERSION_9032) return;
  // Copied out first, since route points into the dialog stack.
  const std::uint32_t train = route->train;
  const auto fraction = [](float v) { return std::isnan(v) ? 0.0F : std::clamp(v, 0.0F, 1.0F); };
  // The press comes as a share of the picture from 0 to 1, with NaN counting as 0: x = 0.25 on a
  // map 400 wide gives column 100.
  const float px = fraction(x) * static_cast<float>(g.map_size.first);
  const float py = fraction(y) * static_cast<float>(g.map_size.second);
  // There is no distance limit: even a press far from the player's stations appends the nearest
  // one to the route.
  if (auto station = nearest_player_station(app, px, py))
    BuildDialogs::route_add_stop(app, train, train_stop_count(app, train).value_or(0), *station);
}

}  // namespace kelvo::game
