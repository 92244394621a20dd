/*
 * Builds the whole widget tree anew from the current state, and hands pending scene and sound
 * changes to the caller. rebuild_ui discards the old tree, lets the menu, the editor or the game
 * screen fill the new one, lays it out and replays the pointer. Map labels and tile highlights are
 * nodes placed from the camera, in window pixels divided by the UI scale, so they match the view
 * as it was at the last rebuild. The take functions clear what they hand over, so the same change
 * is not delivered twice.
 */
#include "vesk-game/app/app.hpp"
#include "vesk-game/editor/screen.hpp"
#include "vesk-game/menus/save_list_ui.hpp"
#include "vesk-game/screen/maplabels.hpp"

#include <algorithm>

namespace kelvo::game {
namespace {

using ui::NodeKind;
using ui::Rgba8;

constexpr Rgba8 TOWN_LABEL{255, 248, 232, 255};
constexpr Rgba8 STATION_LABEL{240, 224, 154, 255};
constexpr Rgba8 PLAIN_LABEL{200, 228, 255, 255};
constexpr Rgba8 REFUSED_TILE{240, 80, 64, 144};
constexpr Rgba8 TRACK_TILE{96, 224, 96, 144};
constexpr Rgba8 OTHER_TILE{240, 144, 48, 112};
constexpr Rgba8 CATCHMENT_TILE{240, 224, 80, 56};
constexpr Rgba8 CATCHMENT_REFUSED{240, 80, 64, 40};
constexpr Rgba8 DRAG_START_TILE{255, 255, 255, 160};
constexpr Rgba8 HOVER_TILE{255, 255, 255, 112};
// Cells past these limits are not drawn, which bounds the nodes added for a long preview.
constexpr std::size_t TRACK_PREVIEW_LIMIT = 800;
constexpr std::size_t OTHER_PREVIEW_LIMIT = 900;
constexpr std::uint16_t LABEL_WEIGHT = 700;
constexpr std::uint8_t PLAIN_LABEL_FAMILY = 3;

using Tile = std::pair<std::int32_t, std::int32_t>;

std::size_t stretched_root(ui::Ui& tree) {
  return tree.root(NodeKind{NodeKind::Panel{ui::PanelStyle::Plain, {}}},
                   ui::NodeLayout{.anchor = ui::Anchor::Stretch});
}

// Draws tile highlights under one root, skipping tiles off the map.
struct Highlighter {
  ui::Ui& tree;
  const GameSession& game;
  const formats::Map& map;
  std::pair<std::uint32_t, std::uint32_t> window;
  float s;
  // Made by the first tile that is on the map, then shared, so a preview wholly off the map adds
  // no nodes.
  std::optional<std::size_t> root{};

  void tile(Tile t, float k, Rgba8 colour) {
    if (t.first < 0 || t.second < 0 || static_cast<std::uint64_t>(t.first) >= map.width ||
        static_cast<std::uint64_t>(t.second) >= map.height)
      return;
    if (!root) root = stretched_root(tree);
    render::ScreenPoint c =
        render::tile_to_screen(game.camera, window.first, window.second, map,
                               static_cast<float>(t.first) + 0.5F, static_cast<float>(t.second) + 0.5F);
    // zoom is a tile's drawn width in pixels and s turns pixels into UI units; a tile is half as
    // high as wide. With zoom 64, s 2 and k 1, the node is 32 by 16.
    const float z = game.camera.zoom / s;
    const float w = k * z;
    const float h = k * z / 2;
    tree.child(*root, NodeKind{NodeKind::Panel{ui::PanelStyle::FillThrough, colour}},
               ui::NodeLayout{.offset_x = c.x / s - w / 2,
                              .offset_y = c.y / s - h / 2,
                              .width = std::max(w, 2.0F),
                              .height = std::max(h, 1.0F),
                              .anchor = ui::Anchor::TopLeft});
  }

  void tiles(const std::vector<Tile>& list, std::size_t limit, float k, Rgba8 colour) {
    for (std::size_t i = 0; i < std::min(limit, list.size()); ++i) tile(list[i], k, colour);
  }

  void catchment(const ToolPreview& p) {
    const Rgba8 colour = p.error ? CATCHMENT_REFUSED : CATCHMENT_TILE;
    for (const Tile& t : catchment_tiles(p)) tile(t, 0.85F, colour);
  }
};

}  // namespace

std::string replace_placeholder(std::string_view text, std::string_view placeholder, std::string_view value) {
  std::string out;
  std::size_t at = 0;
  // An empty placeholder would match at every step without moving on, so it skips the loop. The
  // search resumes after the placeholder in the source text, never in the output, so replacing "%"
  // in "5%" by "%%" gives "5%%" and ends.
  while (!placeholder.empty()) {
    const std::size_t hit = text.find(placeholder, at);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(at, hit - at)).append(value);
    at = hit + placeholder.size();
  }
  out.append(text.substr(at));
  return out;
}

void App::add_map_labels() {
  const GameSession* g = game();
  if (g == nullptr || !g->world.state || !data_tables) return;
  const float r = label_scale(g->camera);
  // Written as a negation so that NaN is turned away as well.
  if (!(r >= MIN_LABEL_SCALE)) return;
  const float s = static_cast<float>(ui_scale) / 100.0F;
  const auto [w, h] = window_size;
  std::vector<MapLabel> candidates = build_city_labels(lang, g->world, *this);
  std::vector<PlacedLabel> placed = layout_map_labels(std::move(candidates), r, s, static_cast<float>(w),
                                                      0.65F * static_cast<float>(h), 0.5F * g->camera.zoom);
  if (placed.empty()) return;
  const std::size_t root = stretched_root(ui);
  for (const PlacedLabel& p : placed) {
    const Rgba8 colour = p.kind == LabelKind::Station ? STATION_LABEL
                         : p.plain != 0               ? PLAIN_LABEL
                                                      : TOWN_LABEL;
    // The placed labels are in window pixels; at ui_scale 150 a width of 30 becomes 20 UI units.
    ui::TextStyle style{.size = p.font_size / s,
                        .weight = LABEL_WEIGHT,
                        .family = p.plain != 0 ? PLAIN_LABEL_FAMILY : std::uint8_t{0},
                        .uppercase = false,
                        .shadow = true};
    ui.child(root, ui::Node::label(p.text, style, colour, ui::ALIGN_CENTRE),
             ui::NodeLayout{.offset_x = p.left / s,
                            .offset_y = p.top / s,
                            .width = p.width / s,
                            .height = p.height / s,
                            .anchor = ui::Anchor::TopLeft});
  }
}

void App::add_tile_highlights() {
  const GameSession* g = game();
  if (g == nullptr || !g->tools.active() || !g->world.state) return;
  Highlighter hl{ui, *g, g->world.state->map, window_size, static_cast<float>(ui_scale) / 100.0F};
  const std::optional<ToolPreview>& p = g->tools.preview;
  if (g->tools.current == BuildTool::Track) {
    if (p) hl.tiles(p->cells, TRACK_PREVIEW_LIMIT, 0.9F, p->error ? REFUSED_TILE : TRACK_TILE);
    if (g->tools.drag_start) hl.tile(*g->tools.drag_start, 1.0F, DRAG_START_TILE);
  } else if (g->tools.current == BuildTool::Station) {
    // Without a site neither footprint nor catchment is drawn, and only the hover tile below can
    // show.
    if (p && p->has_site) {
      hl.catchment(*p);
      hl.tiles(p->footprint, p->footprint.size(), 1.0F, p->error ? REFUSED_TILE : TRACK_TILE);
    }
  } else if (p) {
    hl.tiles(p->cells, OTHER_PREVIEW_LIMIT, 0.9F, p->error ? REFUSED_TILE : OTHER_TILE);
  }
  if (g->tools.hover) hl.tile(*g->tools.hover, 1.0F, HOVER_TILE);
}

void App::rebuild_ui() {
  frame_wanted = true;
  ui = ui::Ui(ui_scale);
  // Hover, tooltip, help and list state belongs to the tree just replaced, so it is dropped too,
  // before the builders fill it again.
  hover_help_key.reset();
  ui.layout(window_size.first, window_size.second);
  tooltips = Tooltips{};
  help_line.reset();
  menu_list.reset();
  help_texts.clear();
  GameSession* g = game();
  if (g == nullptr) {
    menu_ui(*this);
  } else if (g->editor) {
    build_editor_screen(*this);
  } else {
    add_map_labels();
    add_tile_highlights();
    build_main_window();
    if (g->info_page.kind >= 0) InfoPageState::build(*this);
    build_dialog();
  }
  overlay_ui(*this);
  ui.layout(window_size.first, window_size.second);
  // The new tree starts without a pointer position; replaying the last one restores the hover,
  // which can only be found once the nodes are laid out.
  if (cursor) ui.handle_input(ui::UiInput::pointer_moved(cursor->first, cursor->second));
  if (g != nullptr && !g->editor) build_status_line();
  if (g == nullptr) map_hover_tooltip();
}

// The scene is rebuilt over the tiles the world said it changed, or compared
// whole after a change it did not tell.
std::shared_ptr<const render::Scene> App::take_scene() {
  // Both marks are cleared even if no scene comes out of this call. A whole change wins over a
  // told box: within is then empty, which makes the rebuild compare everything.
  const bool whole = std::exchange(world_changed, false);
  const std::optional<render::TileBox> told = std::exchange(scene_changes, std::nullopt);
  const GameSession* g = game();
  const bool can_rebuild = (whole || told) && g != nullptr && g->world.state;
  const std::optional<render::TileBox> within = whole ? std::nullopt : told;
  // A waiting scene is handed over in any case, brought up to date first if a change was marked,
  // and without the unchanged test below.
  if (pending_scene) {
    std::shared_ptr<const render::Scene> result = std::move(pending_scene);
    pending_scene.reset();
    if (can_rebuild)
      result = std::make_shared<const render::Scene>(
          render::Scene::rebuild(*result, g->world.state->map, *g->world.state, within));
    scene = result;
    return result;
  }
  if (!can_rebuild || !scene) return nullptr;
  auto rebuilt = std::make_shared<const render::Scene>(
      render::Scene::rebuild(*scene, g->world.state->map, *g->world.state, within));
  // Trains and smoke changed the map's bytes but not its picture: the
  // renderer keeps its scene and the picture it drew of it.
  if (rebuilt->rebuilt_unchanged) return nullptr;
  scene = std::move(rebuilt);
  return scene;
}

std::vector<AudioCommand> App::take_audio_commands() {
  std::vector<AudioCommand> out;
  const bool in_game = game() != nullptr;
  // The mode is sent only when it differs from the last one sent, and ahead of the queued
  // commands, so a track change queued since the last call comes after it.
  if (music_mode_sent != in_game) {
    out.push_back(AudioCommand{AudioCommand::Music{in_game ? 1u : 0u}});
    music_mode_sent = in_game;
  }
  out.insert(out.end(), std::make_move_iterator(audio_commands.begin()),
             std::make_move_iterator(audio_commands.end()));
  audio_commands.clear();
  return out;
}

}  // namespace kelvo::game
