// The widget tree's events to application state: every clickable widget
// carries an action id, routed here by id range, screen, overlay and top
// dialog to the handler that owns it.

#include "vesk-core/bytes.hpp"
#include "vesk-core/in_range.hpp"
#include "vesk-formats/map.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/app/input_math.hpp"
#include "vesk-game/editor/editor.hpp"
#include "vesk-game/editor/map_options.hpp"
#include "vesk-game/editor/place_dialog.hpp"
#include "vesk-game/editor/rules_dialog.hpp"
#include "vesk-game/editor/territory_dialog.hpp"
#include "vesk-game/info/info_ui.hpp"
#include "vesk-game/menus/campaign.hpp"
#include "vesk-game/menus/menu_start.hpp"
#include "vesk-game/screen/founding.hpp"
#include "vesk-game/tools/build_dialogs.hpp"
#include "vesk-game/tools/buildtools.hpp"
#include "vesk-game/tools/construction.hpp"
#include "vesk-game/tools/player.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::game {
namespace {

constexpr std::uint32_t KEYS_TAB = 3;
constexpr std::uint32_t NO_MONEY_TEXT = 394;  // the route editor's text for a refusal for money

template <class T>
T* top_dialog(GameSession& g) {
  return g.dialogs.empty() ? nullptr : std::get_if<T>(&g.dialogs.back().value);
}

Dialog::StartCompany* top_start_company(GameSession& g) {
  return top_dialog<Dialog::StartCompany>(g);
}

}  // namespace

void App::dispatch_ui_events(std::vector<ui::UiEvent> events) {
  for (const ui::UiEvent& e : events) {
    switch (e.kind) {
      case ui::UiEvent::Kind::Click:
        click(e.action);
        break;
      case ui::UiEvent::Kind::RowSelected:
        if (e.action == INFO_ROW) {
          if (dispatching_click) {
            audio_commands.push_back(AudioCommand{AudioCommand::Sfx{SFX_ROW_POINTER}});
            info_open_row(e.row);
          }
          break;
        }
        if (!options_pointer(e)) table_row(e.action, e.row);
        audio_commands.push_back(
            AudioCommand{AudioCommand::Sfx{dispatching_click ? SFX_ROW_POINTER : SFX_ROW_KEY}});
        break;
      case ui::UiEvent::Kind::Position:
        if (in_range(e.action, 8000, 8999)) {
          options_pointer(e);
        } else {
          position_click(e.action, e.x, e.y);
        }
        break;
    }
  }
}

void App::click(std::uint32_t id) {
  audio_commands.push_back(AudioCommand{AudioCommand::Sfx{SFX_CLICK}});
  if (in_range(id, 8000, 8999) && overlay && std::holds_alternative<OptionsOverlay>(*overlay) &&
      options_click(id))
    return;
  if (in_range(id, SAVE_LIST_ROWS, SAVE_LIST_ROWS + 99) && save_list_action(id)) return;
  if (auto* menu = std::get_if<MenuState>(&screen)) {
    if (!menu_click(*menu, id)) common_click(id);
    return;
  }
  GameSession* g = game();
  if (g == nullptr) return;
  if (g->editor) {
    if (in_range(id, 7300, 7999) && editor_modal_dispatch(*this, id)) return;
    if (g->editor->modal && !in_range(id, 7300, 7999)) return;
    if (!g->editor->modal && editor_click(*this, id)) return;
  }
  // A handler that declines an id leaves the game as it was.
  if (dialog_click(*g, id)) return;
  if (!g->dialogs.empty() && construction_click(*g, id)) return;
  if (control_panel_click(*g, id)) return;
  if (toolbar_action(id) || info_action(id)) return;
  common_click(id);
}

// Table 1: the Options overlay; false for ids it does not list.
bool App::options_click(std::uint32_t id) {
  auto& o = std::get<OptionsOverlay>(*overlay);
  const auto row_of = [](std::uint32_t first, std::uint32_t at) {
    return static_cast<std::uint8_t>(at - first);
  };
  if (id == OPTIONS_CLOSE) {
    overlay.reset();
    rebuild_ui();
  } else if (id == OPTIONS_RESET) {
    if (o.tab == KEYS_TAB) {
      config.keys = Keys::defaults();
      key_bindings = KeyBindings::from_keys(config.keys);
      queue_config_save();
      rebuild_ui();
    } else {
      commit_settings(tab_defaults(config, o.tab));
    }
  } else if (in_range(id, OPTIONS_TAB_BUTTONS, OPTIONS_TAB_BUTTONS + 4)) {
    o.tab = row_of(OPTIONS_TAB_BUTTONS, id);
    o.capture.value = KeyCapture::Idle{};
    rebuild_ui();
  } else if (in_range(id, OPTIONS_TOGGLES, OPTIONS_TOGGLES + OPTION_ROW_COUNT - 1)) {
    apply_option(row_of(OPTIONS_TOGGLES, id), OptionChange{.kind = OptionChange::Kind::Toggle});
  } else if (in_range(id, OPTIONS_MINUS, OPTIONS_MINUS + OPTION_ROW_COUNT - 1) ||
             in_range(id, OPTIONS_PLUS, OPTIONS_PLUS + OPTION_ROW_COUNT - 1)) {
    const bool down = id < OPTIONS_PLUS;
    apply_option(row_of(down ? OPTIONS_MINUS : OPTIONS_PLUS, id),
                 OptionChange{.kind = OptionChange::Kind::Step, .amount = down ? -1 : 1});
  } else if (in_range(id, OPTIONS_TOGGLES, OPTIONS_SLIDERS + 63)) {
    // the ids past the last setting, and the sliders, which act by position
  } else if (in_range(id, OPTIONS_CHOICES,
                      OPTIONS_CHOICES + OPTIONS_CHOICES_PER_ROW * OPTION_ROW_COUNT - 1)) {
    apply_option(static_cast<std::uint8_t>((id - OPTIONS_CHOICES) / OPTIONS_CHOICES_PER_ROW),
                 OptionChange{.kind = OptionChange::Kind::Choose,
                              .value = (id - OPTIONS_CHOICES) % OPTIONS_CHOICES_PER_ROW});
  } else if (in_range(id, OPTIONS_LANGUAGES, OPTIONS_LANGUAGES + 31)) {
    const auto languages = lang.languages();
    if (id - OPTIONS_LANGUAGES < languages.size()) set_language(languages[id - OPTIONS_LANGUAGES].first);
  } else if (in_range(id, KEYS_LIST, KEYS_ADD)) {
    o.capture.value = KeyCapture::Waiting{};
    o.add_mode = id == KEYS_ADD;
    o.capture_action = key_row_action(o.key_row);
    rebuild_ui();
  } else if (id == KEYS_RESET_ONE) {
    config.keys.reset_action(static_cast<KeyAction>(key_row_action(o.key_row)));
    reload_key_bindings();
    rebuild_ui();
  } else {
    return false;
  }
  return true;
}

// Table 2: the menu screens; false for ids outside 400..497.
bool App::menu_click(MenuState&, std::uint32_t id) {
  if (!in_range(id, 400, 497)) return false;
  auto page = [this](MenuPage p) {
    open_menu_page(p);
    return true;
  };
  switch (id) {
    case 400:
      return page(MenuPage::SinglePlayer);
    case 402:
      return page(MenuPage::Editor);
    case 403:
      return page(MenuPage::HighScores);
    case 404:
      return page(MenuPage::Credits);
    case 410:
      return page(MenuPage::Campaign);
    case 411:
      return page(MenuPage::LoadCampaign);
    case 412:
      return page(MenuPage::NewScenario);
    case 413:
      open_save_list(SaveListMode::Load);
      return true;
    case 414:
    case 415: {
      if (editor_new_map(*this, 120, 120, 5, lang.app_text("New map"))) {
        if (EditorState* e = editor_of(*this)) e->dirty = false;
      }
      if (id == 414) {
        open_new_map_modal(*this);
      } else {
        open_open_map_modal(*this);
      }
      return true;
    }
    case MENU_OPTIONS_ACTION:
      open_options();
      return true;
    default:
      if (!setup_action(*this, id) && !campaign_action(*this, id)) rebuild_ui();
      return true;
  }
}

// Table 4: the dialogs of the game screen.
bool App::dialog_click(GameSession& g, std::uint32_t id) {
  if (dialog_action(id)) return true;
  if (in_range(id, 720, 723)) {
    if (top_start_company(g) != nullptr) {
      const std::int32_t step = id % 2 == 0 ? -1 : 1;
      if (id < 722) {
        capital_adjust(step);
      } else {
        capital_adjust_outside(step);
      }
    }
    rebuild_ui();
  } else if (id == 726) {
    found_company();
  } else if (in_range(id, 730, 733)) {
    if (!g.dialogs.empty())
      if (auto* y = std::get_if<Dialog::YearEnd>(&g.dialogs.back().value)) y->tab = id - 730;
    rebuild_ui();
  } else if (in_range(id, 6000, 6011)) {
    finance_dialog_action(id);
  } else {
    return false;
  }
  return true;
}

// Table 5: the construction dialogs, by the top dialog's tag.
bool App::construction_click(GameSession& g, std::uint32_t id) {
  if (id == 5199) {
    pop_dialog();
    return true;
  }
  if (auto* d = top_dialog<Dialog::StationDialog>(g); d != nullptr && id == 5100) {
    replace_top_dialog(Dialog{Dialog::StationBuyDialog{.station = d->station, .value = 3}});
    return true;
  }
  if (auto* d = top_dialog<Dialog::StationBuyDialog>(g)) {
    if (in_range(id, 5110, 5139)) {
      // A click that did not come from an enabled toggle changes nothing.
      if (!improvement_selectable(*this, d->station, id - 5110)) return true;
      Dialog::StationBuyDialog copy = *d;
      copy.improvements ^= 1U << (id - 5110);
      copy.value = id - 5110;  // the last toggled bit
      replace_top_dialog(Dialog{copy});
      return true;
    }
    if (id == 5140) {
      buy_station_improvements(d->station, d->improvements);
      return true;
    }
  }
  if (auto* d = top_dialog<Dialog::TrainBuyDialog>(g); d != nullptr && id == 5152) {
    buy_train(d->engine_row, d->route_row, d->replace, d->train);
    return true;
  }
  if (auto* d = top_dialog<Dialog::TrainEditDialog>(g); d != nullptr && in_range(id, 5162, 5166)) {
    const Dialog::TrainEditDialog route = *d;
    // The buttons are drawn for the player's trains only; the commands are
    // guarded all the same.
    if (!player_owns_train(*this, route.train)) return true;
    if (id == 5162 || id == 5163) {
      if (const std::optional<std::uint32_t> station = player_station_at(*this, route.value)) {
        const std::uint32_t at =
            id == 5163 ? route.selected_stop : train_stop_count(*this, route.train).value_or(0);
        route_add_stop(route.train, at, *station);
      }
    } else if (id == 5164) {
      const sim::Outcome result =
          run_command(sim::StopDelete{.train = static_cast<std::int32_t>(route.train),
                                      .index = static_cast<std::int32_t>(route.selected_stop)});
      if (result.refused) {
        if (GameSession* now = game()) now->set_status(refusal_text(lang, result.code, NO_MONEY_TEXT));
      } else {
        Dialog::TrainEditDialog copy = route;
        copy.selected_stop = copy.selected_stop == 0 ? 0 : copy.selected_stop - 1;
        copy.retire_armed = 0;
        replace_top_dialog(Dialog{copy});
      }
    } else if (id == 5165) {
      Dialog::TrainBuyDialog replace;
      replace.replace = 1;
      replace.train = route.train;
      push_dialog(Dialog{replace});
    } else if (route.retire_armed == 0) {
      Dialog::TrainEditDialog copy = route;
      copy.retire_armed = 1;
      replace_top_dialog(Dialog{copy});
    } else {
      const sim::Outcome result =
          run_command(sim::TrainDelete{.train = static_cast<std::int32_t>(route.train)});
      if (result.refused) {
        if (GameSession* now = game()) now->set_status(refusal_text(lang, result.code, NO_MONEY_TEXT));
      } else {
        pop_dialog();
        if (GameSession* now = game())
          now->set_status(lang.app_text("The train was sold (there is no refund)."));
      }
    }
    return true;
  }
  if (auto* d = top_dialog<Dialog::IndustryDialog>(g); d != nullptr && in_range(id, 5170, 5172)) {
    const std::uint32_t building = d->industry;
    if (id == 5172) {
      pop_dialog();
      open_info_page(9, building);
    } else {
      trade_building(building, id == 5170);
    }
    return true;
  }
  if (auto* d = top_dialog<Dialog::RightsDialog>(g); d != nullptr && in_range(id, 5180, 5183)) {
    buy_rights(d->territory, static_cast<std::uint8_t>(id - 5180));
    return true;
  }
  return false;
}

// Table 6: the control panel's tool options.
bool App::control_panel_click(GameSession& g, std::uint32_t id) {
  if (id == OPTION_CANCEL) {
    g.current_tool = NO_TOOL;
    g.drag_start_tile.reset();
  } else if (!apply_tool_option(g.tool_options, id)) {
    return false;
  }
  g.tool_preview.reset();
  tool_pointer();
  rebuild_ui();
  return true;
}

// Table 7: the ids of menus and game alike.
bool App::common_click(std::uint32_t id) {
  GameSession* g = game();
  auto* menu = std::get_if<MenuState>(&screen);
  if (id == MENU_QUIT_ACTION) {
    requests.push_back(AppRequest{AppRequest::Exit{}});
  } else if ((id == MENU_LIST_ACTION || id == MENU_OK_ACTION) && menu != nullptr) {
    start_menu_list_row(*this);
  } else if (id == MENU_BACK_ACTION) {
    back();
  } else if (in_range(id, 20, 22) && g != nullptr) {
    g->world.command(id == 20 ? sim::WorldCommand::toggle_pause()
                              : sim::WorldCommand::set_speed(true, id == 21 ? 1 : -1));
  } else if (id == 23 && g != nullptr) {
    report_save(save_game("quicksave", SaveKind::quick), true);
  } else if (id == 24) {
    to_main_menu();
  } else if (in_range(id, 200, 231) && menu != nullptr) {
    const auto languages = lang.languages();
    if (id - 200 < languages.size()) set_language(languages[id - 200].first);
  } else {
    return false;
  }
  return true;
}

// Table 8: row selects.
bool App::table_row(std::uint32_t id, std::uint64_t row) {
  GameSession* g = game();
  auto* menu = std::get_if<MenuState>(&screen);
  EditorState* e = g != nullptr ? g->editor.get() : nullptr;
  auto modal_is = [e](EditorModalKind k) { return e->modal && e->modal->kind() == k; };
  if (id == SAVE_LIST_ROWS && save_list() != nullptr) {
    select_save_row(row);
    return true;
  }
  if (e != nullptr &&
      (id == 7370 || id == 7500 || id == 7550 || id == 7624 || id == 7700 || id == 7210 || id == 7211)) {
    if (id == 7370 && modal_is(EditorModalKind::OpenMap))
      std::get<OpenMapForm>(e->modal->value).selected = row;
    if (id == 7500) rules_select(*this, row);
    if (id == 7550 && modal_is(EditorModalKind::ScenarioRules)) {
      RuleForm& form = *std::get<std::unique_ptr<RuleForm>>(e->modal->value);
      (form.picker_open ? form.picker_row : form.effect_row) = row;
    }
    if (id == 7624 && modal_is(EditorModalKind::PlaceEditor))
      std::get<std::unique_ptr<PlaceForm>>(e->modal->value)->selected_row = row;
    if (id == 7700 && modal_is(EditorModalKind::MapOptions)) {
      map_options_select_player(*this, row);
      return true;
    }
    if (id == 7210) e->palette_item = row;
    if (id == 7211) e->territory = row;
    rebuild_ui();
    return true;
  }
  if (id == 490 && menu != nullptr) {
    campaign_row_selected(*this, row);
    return true;
  }
  if (id == 450 && menu != nullptr) {
    select_menu_entry(row);
    return true;
  }
  if (id == 340 && g != nullptr) {
    g->list_selected = list_row_of_shown(*this, *g, row);
    rebuild_ui();
    return true;
  }
  if (g == nullptr) return false;
  if (auto* d = top_dialog<Dialog::TrainBuyDialog>(*g); d != nullptr && (id == 5150 || id == 5151)) {
    Dialog::TrainBuyDialog copy = *d;
    (id == 5150 ? copy.engine_row : copy.route_row) = row;
    replace_top_dialog(Dialog{copy});
    return true;
  }
  if (auto* d = top_dialog<Dialog::TrainEditDialog>(*g); d != nullptr && (id == 5160 || id == 5161)) {
    Dialog::TrainEditDialog copy = *d;
    (id == 5160 ? copy.selected_stop : copy.value) = static_cast<std::uint32_t>(row);
    copy.retire_armed = 0;
    replace_top_dialog(Dialog{copy});
    return true;
  }
  return false;
}

// Table 9: clicks with a position.
void App::position_click(std::uint32_t id, float x, float y) {
  GameSession* g = game();
  if (g == nullptr) return;
  if (id == OVERVIEW_ACTION && g->overview_picture) {
    g->camera.centre_x = std::clamp(x, 0.0F, 1.0F) * static_cast<float>(g->map_size.first);
    g->camera.centre_y = std::clamp(y, 0.0F, 1.0F) * static_cast<float>(g->map_size.second);
    return;
  }
  if (id == 5167) {
    if (!dispatching_click || !g->overview_picture || top_dialog<Dialog::TrainEditDialog>(*g) == nullptr)
      return;
    if (!g->world.state || g->world.state->map.version < formats::MAP_VERSION_9032) return;
    const std::uint32_t train = top_dialog<Dialog::TrainEditDialog>(*g)->train;
    const auto fraction = [](float v) { return std::isnan(v) ? 0.0F : std::clamp(v, 0.0F, 1.0F); };
    const float px = fraction(x) * static_cast<float>(g->map_size.first);
    const float py = fraction(y) * static_cast<float>(g->map_size.second);
    if (auto station = nearest_player_station(*this, px, py))
      route_add_stop(train, train_stop_count(*this, train).value_or(0), *station);
    return;
  }
  auto* founding = top_start_company(*g);
  if (founding == nullptr || (id != 724 && id != 725)) return;
  const FoundingDialogTerms& t = founding->terms;
  // Differences of two 32-bit steps, taken in 64 bits and held to 32.
  const auto delta = [](std::int64_t target, std::int32_t step) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(target - step, INT32_MIN, INT32_MAX));
  };
  if (id == 724) {
    capital_adjust(delta(bar_target(x, player_steps(t)), t.player_step));
  } else {
    capital_adjust_outside(delta(bar_target(x, t.outside_ladder()[2] - 1), t.outside_step));
  }
  rebuild_ui();
}

}  // namespace kelvo::game
