/*
 * Keeps the main window's labels, radar and help text in step with the game, and carries out
 * toolbar and list actions. App::build_status_line writes the labels, redraws the radar when the
 * view has changed and ends with the help text for whatever lies under the pointer.
 * App::refresh_hover_help is the shorter way to that help text: it compares a stored key and
 * writes only on a change. GameDialogs::toolbar_action maps an action id to a dialog, a tool, a
 * camera move or a list change, and asks train_purchase_refusal before it offers a train.
 */
#include "vesk-game/screen/status_line.hpp"

#include "vesk-formats/records/global.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/info/info.hpp"
#include "vesk-game/info/info_ui.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/screen/mainwin.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-game/tools/build_dialogs.hpp"
#include "vesk-game/tools/player.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace kelvo::game {
namespace {

// Very nearly 1 / 1.4, so one step out undoes one step in.
constexpr float ZOOM_OUT = 0.71428573F;
constexpr float ZOOM_IN = 1.4F;
constexpr std::string_view NEEDS_COMPANY =
    "Construction needs a company: start one first (Start New Company).";

using Tile = std::pair<std::int32_t, std::int32_t>;

// Node numbers are kept apart from the tree, so each is checked against its present size before
// use. This proves only that the index is in range, not which node it is.
bool has_node(const ui::Ui& tree, std::optional<std::size_t> node) {
  return node && *node < tree.nodes.size();
}

bool pointer_in_window(const App& app) {
  // Cursor positions can lie outside the window or be absent. The right and bottom edges are
  // already outside: in a window 800 wide, 799.5 is in and 800 is not.
  const auto& c = app.cursor;
  return c && c->first >= 0 && c->second >= 0 && c->first < static_cast<float>(app.window_size.first) &&
         c->second < static_cast<float>(app.window_size.second);
}

// Changed when the values differ or either is not a number.
bool differs(float a, float b) {
  return !(a == b);
}

// Compares all that draw_radar takes from the camera and window; anything further it comes to
// depend on must be added here and to RadarCache. Clearing `valid` forces a redraw when something
// outside this list has changed, such as overview_radar.
bool radar_current(const RadarCache& c, const render::Camera& cam,
                   std::pair<std::uint32_t, std::uint32_t> window) {
  return c.valid && !differs(c.centre_x, cam.centre_x) && !differs(c.centre_y, cam.centre_y) &&
         !differs(c.zoom, cam.zoom) && c.rotation == cam.rotation && c.window_w == window.first &&
         c.window_h == window.second;
}

std::uint64_t station_count(const sim::SimState& state) {
  const formats::RecordPool& pool = state.map.pool(formats::PoolKind::Station);
  std::uint64_t n = 0;
  // Ids in the order list without a record are not counted.
  for (std::uint64_t id : pool.order_ids) n += pool.find(id) != nullptr ? 1 : 0;
  return n;
}

bool trains_allowed(const sim::SimState& state) {
  const auto field = formats::global_field::TRAINS_ALLOWED;
  // A global record too short to hold the field counts as not allowed.
  return state.map.global.size() > field.offset && formats::get(core::Bytes(state.map.global), field) != 0;
}

}  // namespace

ui::SharedPixels radar_pixels(const App& app, const GameSession& game) {
  // The caller must have checked that overview_radar is set.
  const std::vector<std::uint32_t> px =
      draw_radar(*game.overview_radar, game.camera, app.window_size.first, app.window_size.second);
  // Each word holds red in its low byte: on a little-endian machine the
  // words' memory is already the byte order, so it is copied whole.
  if constexpr (std::endian::native == std::endian::little) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(px.data());
    return std::make_shared<const std::vector<std::uint8_t>>(first, first + px.size() * 4);
  }
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(px.size() * 4);
  for (std::size_t i = 0; i < px.size(); ++i)
    for (std::size_t k = 0; k < 4; ++k) (*bytes)[4 * i + k] = static_cast<std::uint8_t>(px[i] >> (8 * k));
  return bytes;
}

// Gives the first reason against buying a train, or an empty text when there is none. Without a
// game the text is empty too, so a caller has to check for the game itself before it takes empty
// as a yes.
std::string train_purchase_refusal(const App& app) {
  const GameSession* g = app.game();
  if (g == nullptr) return {};
  // Has to come first: the lines below use data_tables and the player's company without testing
  // them again.
  if (!app.data_tables || !construction_allowed(*g)) return app.lang.app_text(NEEDS_COMPANY);
  const sim::SimState& state = *g->world.state;
  const std::int32_t company = *player_company(state);
  const sim::GameDate date = sim::GameDate::of(g->world.clock);
  if (!trains_allowed(state)) return app.lang.text(23, "That action is not allowed in this scenario.");
  // Cash of exactly 0 is refused, while any amount above it passes; no engine's price is compared
  // here.
  if (!(read_company_cash(state, company) > 0))
    return app.lang.text(354, "Your company doesn't have enough money to purchase another train!");
  if (station_count(state) < 2)
    return app.lang.text(352, "You can't add a train until you have at least 2 stations");
  if (!any_engine_available(*app.data_tables, state, company, date.year, date.month))
    return app.lang.text(355, "There are currently no engines available for purchase");
  return {};
}

void App::build_status_line() {
  GameSession* g = game();
  if (g == nullptr) return;
  const MainWindowNodes& n = g->main_nodes;
  const std::uint8_t speed = g->world.speed;
  if (has_node(ui, n.date_label)) {
    const sim::GameDate d = sim::GameDate::of(g->world.clock);
    ui.set_text(*n.date_label, format_date(lang, d.month, d.day, d.year));
  }
  // Speed 0 means paused, here and for the pause button below.
  if (has_node(ui, n.speed_label))
    ui.set_text(*n.speed_label, speed != 0 ? fmt::format("{} {}", lang.text(202, "Speed:"), speed)
                                           : lang.text(991, "Paused"));
  // Without a known cash value the label is emptied, so no old amount stays on the screen.
  if (has_node(ui, n.cash_label))
    ui.set_text(*n.cash_label, g->player_cash ? group_digits(*g->player_cash) : std::string());
  if (has_node(ui, n.pause_button)) ui.set_text_str(*n.pause_button, speed != 0 ? "II" : ">");
  if (has_node(ui, n.status_label)) {
    const bool shown = g->status.has_value();
    // Visibility is set on the node and also in ui.shown, so that both agree at once; the size
    // check covers a `shown` list shorter than the node list.
    ui.nodes[*n.status_label].visible = shown;
    // The line's root stretches over the window and is always shown.
    if (*n.status_label < ui.shown.size()) ui.shown[*n.status_label] = shown ? 1 : 0;
    ui.set_text(*n.status_label, shown ? g->status->text : std::string());
  }
  // Drawing copies the whole picture, so it is done only after a change of camera or window.
  if (!radar_current(g->radar_cache, g->camera, window_size)) {
    g->radar_cache = RadarCache{true,
                                g->camera.centre_x,
                                g->camera.centre_y,
                                g->camera.zoom,
                                g->camera.rotation,
                                window_size.first,
                                window_size.second};
    if (g->overview_radar && has_node(ui, n.radar)) ui.set_picture(*n.radar, radar_pixels(*this, *g));
  }
  map_hover_tooltip();
}

void App::map_hover_tooltip() {
  if (std::holds_alternative<MenuState>(screen)) {
    // The menu has a help line and help texts of its own, and needs no game.
    if (!help_line || *help_line >= ui.nodes.size()) return;
    std::string text;
    if (ui.hover)
      for (const auto& [node, help] : help_texts)
        if (node == *ui.hover) {
          text = help;
          break;
        }
    // With nothing hovered, or no help for the node, the text is empty and clears the line.
    ui.set_text(*help_line, std::move(text));
    return;
  }
  GameSession* g = game();
  if (g == nullptr) return;
  std::optional<Tile> tile;
  // A hovered node wins over the map behind it. pointer_in_window also establishes that the cursor
  // has a value before it is read here.
  if (!ui.hover && pointer_in_window(*this) && g->world.state)
    tile = tile_under(*this, *g, cursor->first, cursor->second);
  show_hover_help(*g, tile);
}

// The caller passes the tile under the pointer, so it is not looked up again; it is ignored under
// the same conditions as in map_hover_tooltip.
void App::refresh_hover_help(std::optional<Tile> under) {
  GameSession* g = game();
  if (g == nullptr) return map_hover_tooltip();
  std::optional<Tile> tile;
  if (!ui.hover && pointer_in_window(*this) && g->world.state) tile = under;
  // An empty stored key never counts as a match, so the text is then worked out afresh.
  if (hover_help_key && hover_help_now(*g, tile) == hover_help_key) return;
  show_hover_help(*g, tile);
}

std::optional<HoverHelpKey> App::hover_help_now(const GameSession& g, std::optional<Tile> tile) const {
  if (!has_node(ui, g.main_nodes.help_label)) return std::nullopt;
  // Holds what the help text depends on. The clock is part of it, so the text is renewed as game
  // time passes even under a resting pointer. The tile is left out while a node is hovered, so
  // moving across one button does not change the key.
  return HoverHelpKey{
      &g,       g.world.state.get(),           std::int64_t{g.world.clock}, g.world_serial, ui.nodes.size(),
      ui.hover, ui.hover ? std::nullopt : tile};
}

void App::show_hover_help(GameSession& g, std::optional<Tile> tile) {
  // Stored together with the text it stands for; refresh_hover_help relies on the two matching. No
  // key means there is no help label to write to.
  hover_help_key = hover_help_now(g, tile);
  if (!hover_help_key) return;
  const MainWindowNodes& n = g.main_nodes;
  std::string text;
  if (ui.hover) {
    for (const auto& [node, help] : n.help)
      if (node == *ui.hover) {
        text = help;
        break;
      }
  } else if (tile) {
    std::string title;
    if (const std::optional<PageContext> c = page_context(*this))
      if (auto object = map_object_at_tile(*c, tile->first, tile->second))
        title = info_page_title(*this, static_cast<std::uint8_t>(object->first), object->second);
    // Trimming removes the spaces left when nothing with a title is on the tile: "12, 7   "
    // becomes "12, 7".
    text = std::string(trim_unicode_space(fmt::format("{}, {}   {}", tile->first, tile->second, title)));
  }
  ui.set_text(*n.help_label, std::move(text));
}

// Returns true when the id belongs to one of the groups below, even if there is no game to act on,
// and false for an id it does not know.
bool GameDialogs::toolbar_action(App& app, std::uint32_t id) {
  using Action = GameScreenAction;
  GameSession* g = app.game();
  const Action a{id};
  if (const auto entry = action_offset(id, Action::FirstToolbarEntry, Action::LastToolbarEntry)) {
    // The offset within the toolbar range is used directly as the slot, so the action ids and
    // ToolbarSlot must keep the same order.
    const auto slot = static_cast<ToolbarSlot>(*entry);
    switch (slot) {
      case ToolbarSlot::Track:
      case ToolbarSlot::Station:
      case ToolbarSlot::Bulldoze:
        ConstructionTools::select(app, *toolbar_tool(slot));
        break;
      case ToolbarSlot::Maps:
      case ToolbarSlot::Panel:
        app.push_dialog(Dialog{Dialog::ToolPanel{*entry}});
        break;
      case ToolbarSlot::Trains:
        // Both branches test for a game, because the refusal is empty without one; then neither a
        // dialog nor a message appears.
        if (const std::string refusal = train_purchase_refusal(app); g != nullptr && refusal.empty()) {
          app.push_dialog(Dialog{Dialog::TrainBuyDialog{}});
        } else if (g != nullptr) {
          g->set_status(refusal);
        }
        break;
      case ToolbarSlot::Stock:
        InfoPageState::open_tab(app, 1);
        break;
      case ToolbarSlot::File:
        app.push_dialog(Dialog{Dialog::FileOptions{}});
        break;
    }
  } else if (action_offset(id, Action::TurnRight, Action::ZoomIn)) {
    if (g == nullptr) return true;
    if (a == Action::TurnRight || a == Action::TurnLeft) {
      turn_view(g->camera, a == Action::TurnRight ? 1 : -1, app.window_size, app.ui_scale);
    } else {
      g->camera.zoom_by(a == Action::ZoomOut ? ZOOM_OUT : ZOOM_IN);
    }
    if (g->tools.active()) app.rebuild_ui();
  } else if (const auto kind = action_offset(id, Action::FirstListTab, Action::LastListTab)) {
    if (g != nullptr) {
      g->list_kind = *kind;
      // The selected row and the scroll position are row numbers of the previous list and would
      // point at unrelated rows in the new one.
      g->list_selected.reset();
      g->list_first_row = 0;
    }
    app.rebuild_ui();
  } else if (a == Action::List) {
    activate_list_row(app);
  } else if (a == Action::ListView) {
    app.open_list_view();
  } else if (a == Action::Briefing) {
    app.push_dialog(Dialog{Dialog::Goals{}});
  } else {
    return false;
  }
  return true;
}

void GameDialogs::activate_list_row(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || !g->list_selected) return;
  // The rows are built anew here, so the list may have become shorter since the row was selected;
  // the check below then ignores the selection.
  const ListBoxTable table = list_box_rows(app, g->list_kind);
  if (*g->list_selected >= table.ids.size()) return;
  const std::uint32_t id = table.ids[*g->list_selected];
  if (g->list_kind == 0) {
    BuildDialogs::open_station(app, id);
  } else if (g->list_kind == 1) {
    // The id's meaning follows the list kind: a station for 0, a train for 1, a company for the
    // others, where id 0 opens nothing.
    InfoPageState::open(app, TRAIN_PAGE, id);
  } else if (id != 0) {
    // A player's or a company's row: the company's finance page.
    InfoPageState::open(app, FINANCE_PAGE, id);
  }
}

}  // namespace kelvo::game
