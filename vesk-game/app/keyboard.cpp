// The keyboard: held keys for panning, and each press to exactly one
// consumer: an open overlay, the global bindings, the map editor, the top
// dialog, the in-game bindings, and last the widget tree's navigation and
// typed characters.

#include "vesk-game/app/app.hpp"
#include "vesk-game/app/input_math.hpp"
#include "vesk-game/editor/editor.hpp"
#include "vesk-game/info/info_ui.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-ui/ui_scale.hpp"

#include <cmath>
#include <numbers>

namespace kelvo::game {

using ui::SpecialKey;

void App::ui_key(std::uint32_t code) {
  dispatch_ui_events(ui.handle_input(ui::UiInput::key(code)));
}

void App::key_input(std::uint8_t key, bool pressed, bool repeat, std::string_view text) {
  // A release only clears the held state and reaches no consumer; a press is recorded as held even
  // when an overlay takes it below.
  if (!pressed) {
    held_keys.erase(key);
    return;
  }
  held_keys.insert(key);
  if (overlay && std::holds_alternative<OptionsOverlay>(*overlay))
    return OptionsOverlay::press_key(*this, key, repeat);
  if (save_list() != nullptr) return SaveListState::press_key(*this, key, repeat, text);
  if (global_binding(key, repeat)) return;
  if (GameSession* g = game()) {
    if (g->editor) {
      // Repeats reach the editor only while its modal is open. The return comes either way, so in
      // the editor neither dialogs nor the in-game bindings see a key.
      if (!repeat || g->editor->modal) editor_key(*this, key, text);
      return;
    }
    if (GameDialogs::key(*this, key, text)) return;
    // A held key must not run its action again, or pause would toggle on each repeat. Enter and
    // Tab still go to the widget tree afterwards, repeats included.
    if (!repeat) run_bound_action(key, ctrl_held);
    if (is_enter_key(key)) ui_key(ui::special_key_code(SpecialKey::Enter));
    if (key == KEY_TAB) ui_key(ui::special_key_code(shift_held ? SpecialKey::ShiftTab : SpecialKey::Tab));
    return;
  }
  if (toolkit_key(key)) return;
  if (key == KEY_ESCAPE && !repeat) return back();
  // A negative result sends nothing; presses without text are passed in as -1.
  const std::int32_t c = is_name_char(text.empty() ? -1 : utf8_first_char(text), ctrl_held);
  if (c >= 0) ui_key(static_cast<std::uint32_t>(c));
}

bool App::toolkit_key(std::uint8_t key) {
  // navigation_key leaves out Enter, Space and Tab, so they are filled in below. Space therefore
  // never gets to the typed-character path in key_input.
  std::optional<SpecialKey> special = navigation_key(key);
  if (is_enter_key(key)) special = SpecialKey::Enter;
  if (key == KEY_SPACE) special = SpecialKey::Space;
  if (key == KEY_TAB) special = shift_held ? SpecialKey::ShiftTab : SpecialKey::Tab;
  if (!special) return false;
  ui_key(ui::special_key_code(*special));
  return true;
}

// The bindings that act on every screen; true when one took the key.
bool App::global_binding(std::uint8_t key, bool repeat) {
  // Scaling comes before the repeat check, so holding the key keeps stepping. ui_scale_fixed is
  // set even when the step changes nothing, and from then on set_scale_factor leaves the scale
  // alone.
  const bool up = key_bindings.matches(KeyAction::UiScaleUp, key, ctrl_held);
  if (up || key_bindings.matches(KeyAction::UiScaleDown, key, ctrl_held)) {
    const std::uint32_t p = ui::step_ui_scale(ui_scale, up ? 1 : -1);
    config.ui_scale = p;
    ui_scale_fixed = true;
    if (p != ui_scale) {
      ui_scale = p;
      rebuild_ui();
    }
    queue_config_save();
    return true;
  }
  if (repeat) return false;
  auto is = [&](KeyAction a) { return key_bindings.matches(a, key, ctrl_held); };
  if (is(KeyAction::Mute)) {
    toggle_mute();
  } else if (is(KeyAction::NextTrack)) {
    audio_commands.push_back(AudioCommand{AudioCommand::NextTrack{}});
  } else if (is(KeyAction::Fullscreen)) {
    toggle_fullscreen();
  } else if (is(KeyAction::Options)) {
    OptionsOverlay::open(*this);
  } else if (is(KeyAction::QuickLoad)) {
    quick_load();
  } else if (is(KeyAction::LoadDialog)) {
    SaveListState::open(*this, SaveListMode::Load);
  } else {
    return false;
  }
  return true;
}

void App::run_bound_action(std::uint8_t key, bool ctrl) {
  GameSession* g = game();
  if (g == nullptr) return;
  const render::Camera overview = frame_map(g->map_size.first, g->map_size.second, window_size, ui_scale);
  if (!ctrl) {
    // Escape peels off one layer at a time: the top dialog, then whatever
    // ConstructionTools::escape handles, and only then do the tab bindings and the open info page
    // get to see it.
    if (key == KEY_ESCAPE) {
      if (!g->dialogs.empty()) return pop_dialog();
      if (ConstructionTools::escape(*this, *g)) return;
    }
    constexpr std::array<KeyAction, 6> TABS{KeyAction::Finance,  KeyAction::Stock,  KeyAction::Trains,
                                            KeyAction::Stations, KeyAction::Cities, KeyAction::Industries};
    // The index in TABS is the tab number passed to open_tab, so the order of the array matters:
    // Trains, for example, opens tab 2.
    for (std::size_t tab = 0; tab < TABS.size(); ++tab)
      if (key_bindings.matches(TABS[tab], key, ctrl))
        return InfoPageState::open_tab(*this, static_cast<std::uint8_t>(tab));
    if (g->info_page.kind >= 0 && InfoPageState::press_key(*this, key)) return;
  }
  auto is = [&](KeyAction a) { return key_bindings.matches(a, key, ctrl); };
  if (is(KeyAction::Pause)) {
    g->world.command(sim::WorldCommand::toggle_pause());
  } else if (is(KeyAction::SpeedUp) || is(KeyAction::SpeedDown)) {
    g->world.command(sim::WorldCommand::set_speed(true, is(KeyAction::SpeedUp) ? 1 : -1));
  } else if (is(KeyAction::Save)) {
    report_save(save_game("quicksave", SaveKind::quick), true);
  } else if (is(KeyAction::SaveDialog)) {
    SaveListState::open(*this, SaveListMode::Save);
  } else if (is(KeyAction::Menu)) {
    push_dialog(Dialog{Dialog::FileOptions{}});
  } else if (is(KeyAction::RotateLeft) || is(KeyAction::RotateRight)) {
    turn_view(g->camera, is(KeyAction::RotateLeft) ? -1 : 1, window_size, ui_scale);
  } else if (is(KeyAction::Reframe)) {
    g->camera = overview;
  }
}

render::Camera frame_map(std::uint64_t width, std::uint64_t height,
                         std::pair<std::uint32_t, std::uint32_t> window, std::uint32_t ui_scale) {
  const double s = ui_scale / 100.0;
  const double h = window.second / s;
  const double panel = panel_height(h);
  // The map is fitted to the strip above the panel. At scale 200 and 1240 window pixels, h is 620
  // and the panel 215 units or 430 pixels, leaving 810; the floor of 64 keeps the fit from getting
  // an empty or negative height.
  const double v = std::max(static_cast<double>(window.second) - panel * s, 64.0);
  render::Camera c = render::Camera::fit(width, height, window.first, static_cast<std::uint32_t>(v));
  // The centre must shift by half the panel, but a map unit covers only 0.5 * zoom pixels
  // vertically, so the two halves cancel: 430 pixels at zoom 10 give a shift of 43.
  const float d = static_cast<float>(panel * s / c.zoom);
  // Rotation counts quarter turns from a view set 45 degrees off the map's axes. At rotation 0 the
  // angle is -45 degrees, so both centre coordinates grow by about 0.71 * d.
  const float a =
      static_cast<float>(c.rotation) * std::numbers::pi_v<float> / 2 - std::numbers::pi_v<float> / 4;
  c.centre_x -= std::sin(a) * d;
  c.centre_y += std::cos(a) * d;
  return c;
}

namespace {

// How far the middle of the map area above the control panel lies above the
// window's middle, in window pixels.
float half_panel_pixels(std::pair<std::uint32_t, std::uint32_t> window, std::uint32_t ui_scale) {
  const double s = ui_scale / 100.0;
  return static_cast<float>(panel_height(window.second / s) * s / 2);
}

}  // namespace

void turn_view(render::Camera& camera, int delta, std::pair<std::uint32_t, std::uint32_t> window,
               std::uint32_t ui_scale) {
  const float half_panel = half_panel_pixels(window, ui_scale);
  // Moves the centre to the middle of the visible map area, so that the ground there is the pivot
  // of the turn; the last pan undoes the shift by the same screen distance.
  camera.pan(0, half_panel);
  camera.rotate(delta);
  camera.pan(0, -half_panel);
}

void centre_view_on(render::Camera& camera, const formats::Map& map, float x, float y,
                    std::pair<std::uint32_t, std::uint32_t> window, std::uint32_t ui_scale) {
  camera.centre_on(map, x, y);
  camera.pan(0, -half_panel_pixels(window, ui_scale));
}

void App::back() {
  auto* menu = std::get_if<MenuState>(&screen);
  if (menu == nullptr) return;
  // One step back per call: a notice is closed first and the page under it stays.
  if (menu->notice) {
    menu->notice.reset();
    rebuild_ui();
    return;
  }
  switch (menu->page) {
    case MenuPage::Main:
      requests.push_back(AppRequest{AppRequest::Exit{}});
      return;
    case MenuPage::NewScenario:
      if (menu->setup_view != SetupView::Main) {
        menu->setup_view = SetupView::Main;
        rebuild_ui();
        return;
      }
      return MenuState::open(*this, MenuPage::SinglePlayer);
    case MenuPage::Campaign:
    case MenuPage::LoadScenario:
    case MenuPage::LoadCampaign:
      return MenuState::open(*this, MenuPage::SinglePlayer);
    default:
      return MenuState::open(*this, MenuPage::Main);
  }
}

std::string game_text(const Lang& lang, std::uint32_t id) {
  // base serves only when no current table is set; an id that current lacks yields empty text
  // without a second lookup.
  const auto& table = lang.current ? lang.current : lang.base;
  if (!table) return {};
  auto text = table->get(id);
  return text ? std::string(*text) : std::string();
}

}  // namespace kelvo::game
