// The pointer and window handlers: panning by dragging, the building tools'
// hover and presses, the map editor's painting and height dragging, clicks
// that open what lies on the map, the wheel, and the window's size, scale
// and focus.

#include "vesk-game/app/app.hpp"
#include "vesk-game/app/input_math.hpp"
#include "vesk-game/editor/editor.hpp"
#include "vesk-game/info/info_ui.hpp"
#include "vesk-game/tools/build_dialogs.hpp"
#include "vesk-game/tools/construction.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-ui/ui_scale.hpp"

#include <array>
#include <cmath>
#include <numbers>

namespace kelvo::game {
namespace {

using Tile = std::pair<std::int32_t, std::int32_t>;

constexpr float CLICK_SLOP = 5.0F;

}  // namespace

std::optional<Tile> tile_under(const App& app, const GameSession& g, float x, float y) {
  if (!g.world.state) return std::nullopt;
  auto t = render::screen_to_tile(g.camera, app.window_size.first, app.window_size.second, x, y,
                                  g.world.state->map);
  if (!t) return std::nullopt;
  return Tile{static_cast<std::int32_t>(t->column), static_cast<std::int32_t>(t->row)};
}

namespace {

void pan_camera(GameSession& g, float dx_px, float dy_px, bool invert) {
  const float s = invert ? -1.0F : 1.0F;
  render::Camera& c = g.camera;
  const float dx = s * dx_px / c.zoom;
  const float dy = s * dy_px / (0.5F * c.zoom);
  const float theta =
      static_cast<float>(c.rotation) * std::numbers::pi_v<float> / 2 - std::numbers::pi_v<float> / 4;
  c.centre_x += dy * std::sin(theta) - dx * std::cos(theta);
  c.centre_y += -dy * std::cos(theta) - dx * std::sin(theta);
}

}  // namespace

void App::mouse_moved(float x, float y) {
  GameSession* g = game();
  if (right_drag && cursor && g != nullptr) {
    pan_camera(*g, x - cursor->first, y - cursor->second, config.gameplay.invert_drag);
    if (g->tools.active()) {
      cursor = {x, y};
      rebuild_ui();
    }
  }
  cursor = {x, y};
  dispatch_ui_events(ui.handle_input(ui::UiInput::pointer_moved(x, y)));
  g = game();
  // One pick of the tile under the pointer serves the tool and the help strip.
  std::optional<Tile> under;
  const bool picked = g != nullptr && !ui.hover;
  if (picked) under = tile_under(*this, *g, x, y);
  if (g != nullptr && (g->tools.active() || g->editor)) ConstructionTools::hover_moved(*this, *g, under);
  g = game();
  if (g != nullptr && g->editor) {
    editor_pointer_moved(*this, y);
    // A height drag moves the ground under the pointer.
    return map_hover_tooltip();
  }
  // The rebuild for the tool can leave the pointer off the widget it was over.
  if (g != nullptr && !ui.hover && !picked) under = tile_under(*this, *g, x, y);
  refresh_hover_help(under);
}

void App::mouse_button(bool left, bool pressed) {
  if (pressed) {
    mouse_pressed(left);
  } else {
    mouse_released(left);
  }
}

void App::mouse_pressed(bool left) {
  std::vector<ui::UiEvent> events = ui.handle_input(ui::UiInput::pressed(!left));
  GameSession* g = game();
  const bool over_widget = ui.hover.has_value();
  const bool map_action =
      left && g != nullptr && !over_widget && (g->editor || (g->tools.active() && g->dialogs.empty()));
  right_drag = g != nullptr && !over_widget && !map_action;
  press_origin = left && right_drag ? cursor : std::nullopt;
  if (map_action && cursor) {
    if (g->editor) {
      editor_press(*this);
    } else {
      ConstructionTools::press(*this, *g);
    }
  }
  if (left && over_widget) audio_commands.push_back(AudioCommand{AudioCommand::Sfx{SFX_PRESS}});
  // The right button drops a drag.
  if (!left && g != nullptr && (g->tools.active() || g->editor) && g->tools.drop_drag()) rebuild_ui();
  dispatching_click = true;
  dispatch_ui_events(std::move(events));
  dispatching_click = false;
}

void App::mouse_released(bool left) {
  std::vector<ui::UiEvent> events = ui.handle_input(ui::UiInput::released(!left));
  right_drag = false;
  if (left) {
    ConstructionTools::release(*this);
    editor_release(*this);
    map_click();
  }
  dispatching_click = true;
  dispatch_ui_events(std::move(events));
  dispatching_click = false;
}

// The release of a left press that started on the map: opens what lies
// under the press point unless the pointer moved away.
void App::map_click() {
  const std::optional<std::pair<float, float>> origin = std::exchange(press_origin, std::nullopt);
  GameSession* g = game();
  const std::optional<PageContext> c = page_context(*this);
  if (!origin || g == nullptr || g->info_page.kind >= 0 || !c) return;
  if (cursor && std::hypot(cursor->first - origin->first, cursor->second - origin->second) > CLICK_SLOP)
    return;
  auto t = tile_under(*this, *g, origin->first, origin->second);
  if (!t) return;
  auto shown = map_object_at_tile(*c, t->first, t->second);
  if (!shown) return;
  const auto [kind, id] = *shown;
  const bool dialogs =
      g->world.state->map.version >= formats::MAP_VERSION_9032 && player_company(*g->world.state).has_value();
  if (dialogs && kind != MapObjectKind::Place) {
    if (kind == MapObjectKind::Industry) push_dialog(Dialog{Dialog::IndustryDialog{.industry = id}});
    if (kind == MapObjectKind::Station) BuildDialogs::open_station(*this, id);
    if (kind == MapObjectKind::Territory) push_dialog(Dialog{Dialog::RightsDialog{.territory = id}});
    return;
  }
  InfoPageState::open(*this, page_of_map_object(kind), id);
}

void App::mouse_wheel(float lines) {
  ui.handle_input(ui::UiInput::wheel(lines));
  GameSession* g = game();
  if (g == nullptr || !g->dialogs.empty()) return;
  const std::int64_t delta = -static_cast<std::int64_t>(round_sat_i32(3.0 * static_cast<double>(lines)));
  if (g->info_page.kind >= 0) {
    const std::uint64_t row = scroll_rows(g->info_page.first_row, delta);
    if (row != g->info_page.first_row) {
      g->info_page.first_row = row;
      rebuild_ui();
    }
    return;
  }
  if (ui.hover) {
    if (g->main_nodes.list && *ui.hover == *g->main_nodes.list) {
      g->list_first_row = scroll_rows(g->list_first_row, delta);
      rebuild_ui();
    }
    return;
  }
  const float base = 1.0F + 0.15F * static_cast<float>(config.gameplay.zoom_speed) / 100.0F;
  const float before = g->camera.zoom;
  g->camera.zoom_by(std::pow(base, config.gameplay.invert_zoom ? -lines : lines));
  // Zoom about the ground under the pointer, not the middle of the view, so
  // that the place the player points at stays under the pointer.
  if (cursor && before > 0) {
    const float k = g->camera.zoom / before;
    const float dx = cursor->first - static_cast<float>(window_size.first) / 2;
    const float dy = static_cast<float>(window_size.second) / 2 - cursor->second;
    g->camera.pan(dx * k - dx, dy * k - dy);
  }
  if (g->tools.active()) rebuild_ui();
}

void App::resize(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || window_size == std::pair{width, height}) return;
  window_size = {width, height};
  rebuild_ui();
}

void App::set_scale_factor(double factor) {
  scale_factor = factor;
  if (ui_scale_fixed) return;
  const std::uint32_t p = ui::ui_scale_from_factor(factor);
  if (p == ui_scale) return;
  ui_scale = p;
  rebuild_ui();
}

void App::cursor_left() {
  cursor.reset();
  right_drag = false;
  ui.handle_input(ui::UiInput::pointer_left());
}

void App::focus_lost() {
  held_keys.clear();
  right_drag = false;
}

void App::to_main_menu() {
  screen = MenuState{};
  rebuild_ui();
}

}  // namespace kelvo::game
