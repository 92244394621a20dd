/*
 * Turns pointer, press and panel events into builds. The selected tool, its options and the hover
 * and drag tiles live in the session; pointer dry-runs the matching command into the preview, and
 * commit reads that preview before running the real command through the App. So pointer has to run
 * before commit once tiles or options have changed, as press, release and apply make sure. Track
 * needs a drag between two different tiles, while the station and the bulldozer act on the pressed
 * tile. After a command the session is fetched from the App again.
 */
#include "vesk-game/tools/construction_tools.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/screen/build_ui.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>
#include <utility>

namespace kelvo::game {
namespace {

constexpr std::uint8_t CHECK_PASSED = 255;
constexpr std::uint32_t TRACK_MONEY_TEXT = 396;
constexpr std::uint32_t STATION_MONEY_TEXT = 394;
constexpr std::uint32_t BULLDOZE_MONEY_TEXT = 1126;
constexpr std::string_view NEEDS_COMPANY =
    "Construction needs a company: start one first (Start New Company).";

// The lay-track command of the tool's options from the drag start to the
// hover tile: the bridge kinds and electric track the date allows.
sim::LayTrack track_command(const App& app, const GameSession& g, std::int32_t company) {
  const std::int32_t year = g.world.clock / sim::MINUTES_PER_YEAR;
  const ToolOptions& o = g.tools.options;
  const auto allowed = static_cast<std::int32_t>(bridges_allowed(year));
  // The cap at 3 is applied while the value is unsigned, so a large one cannot turn negative in
  // the cast. Option 3 with two kinds allowed gives 2. std::clamp needs its bounds in order, so
  // allowed must be at least 1.
  const std::int32_t kind =
      std::clamp(static_cast<std::int32_t>(std::min<std::uint32_t>(o.bridge_kind, 3)), 1, allowed);
  // The stored option is left as it is: an electric choice that is not allowed lays ordinary
  // track, and the engine search runs only when electric is chosen.
  const std::uint8_t electric = o.electric == 1 && electric_track_allowed(app) ? 1 : 0;
  // Both tiles are dereferenced unchecked, so callers must have tested drag_start and hover first.
  return lay_track_command(o.single_track, electric, company, *g.tools.drag_start, *g.tools.hover, kind);
}

// A route refused by a rule for its ends says which rule; the query runs on
// a copy, as the dry run did.
std::string track_refusal_text(const App& app, const GameSession& g, std::int32_t company,
                               std::uint8_t code) {
  const ConstructionTools& t = g.tools;
  if (code == sim::REFUSAL_NO_ROUTE && t.drag_start && t.hover) {
    sim::World copy = g.world.clone();
    const sim::TrackEndObstacle o = copy.track_obstacle(company, t.drag_start->first, t.drag_start->second,
                                                        t.hover->first, t.hover->second);
    // An obstacle without a text of its own falls through to the general refusal text.
    if (std::string text = track_obstacle_text(app.lang, o); !text.empty()) return text;
  }
  return refusal_text(app, code, TRACK_MONEY_TEXT);
}

// The tile under the window point, a tile beside a station building taken
// as the station's own.
std::optional<MapTile> anchored_tile_under(const App& app, const GameSession& g, float x, float y) {
  auto t = tile_under(app, g, x, y);
  if (!t) return std::nullopt;
  return snap_to_station_tile(*g.world.state, t->first, t->second);
}

}  // namespace

// Options, hover and message stay. Commit relies on this: it sets the success message first and
// clears the tool afterwards.
void ConstructionTools::clear() {
  current = BuildTool::None;
  drag_start.reset();
  preview.reset();
}

bool ConstructionTools::drop_drag() {
  const bool had_drag = drag_start.has_value();
  drag_start.reset();
  // Without a drag the preview may belong to the station tool or the bulldozer, so it is kept.
  if (had_drag) preview.reset();
  return had_drag;
}

void ConstructionTools::select(App& app, BuildTool tool) {
  GameSession* g = app.game();
  if (g == nullptr) return;
  if (!construction_allowed(*g)) {
    g->set_status(app.lang.app_text(NEEDS_COMPANY));
    return;
  }
  ConstructionTools& t = g->tools;
  t.current = t.current == tool ? BuildTool::None : tool;
  // Drag, preview and message belong to the tool being left, so they go on each switch; hover and
  // options carry over.
  t.drag_start.reset();
  t.preview.reset();
  t.message.reset();
  app.rebuild_ui();
}

// Splits the text at the colon: "station:large" selects the station tool and sets size 2.
// Selection goes through select, which toggles, so naming the tool that is already active switches
// it off and, outside the editor, returns false. The size word sets the station size whichever
// tool is named, and a missing word means small.
bool ConstructionTools::select_named(App& app, std::string_view value, std::optional<MapTile> drag,
                                     std::optional<MapTile> hover) {
  const std::size_t colon = value.find(':');
  const std::string_view word = colon == std::string_view::npos ? "small" : value.substr(colon + 1);
  const std::optional<BuildTool> tool = tool_by_name(value.substr(0, colon));
  if (!tool) return false;
  select(app, *tool);
  GameSession* g = app.game();
  if (g == nullptr || (!g->tools.active() && !g->editor)) return false;
  // Set after select, which would have cleared the drag.
  g->tools.drag_start = drag;
  g->tools.hover = hover;
  g->tools.options.station_size = brush_station_size(word);
  pointer(app);
  app.rebuild_ui();
  return true;
}

// Past the first guard, every path resets or replaces the preview, so commit never meets one left
// from an earlier tile. A refusal is stored as the preview's error, which is what stops commit
// from running the command.
void ConstructionTools::pointer(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || g->editor || !construction_allowed(*g)) return;
  ConstructionTools& t = g->tools;
  const sim::SimState& state = *g->world.state;
  // This dereference and the one above rely on construction_allowed, which has just found both a
  // state and a player company.
  const std::int32_t company = *player_company(state);
  if (!t.hover || !app.data_tables || !t.active()) {
    t.preview.reset();
    return;
  }
  const formats::DataTables& tables = *app.data_tables;
  const MapTile hover = *t.hover;
  const ToolOptions& o = t.options;
  if (t.current == BuildTool::Track) {
    // A drag that has not left its first tile has nothing to lay. With no preview, commit returns
    // silently, so a plain click with the track tool builds nothing.
    if (!t.drag_start || *t.drag_start == hover) {
      t.preview.reset();
      return;
    }
    // A failed check skips the dry run and leaves a preview with an error but no cells and no
    // cost.
    if (const std::uint8_t code = track_tool_check(state, company, *t.drag_start, hover);
        code != CHECK_PASSED) {
      t.preview = ToolPreview{.error = tool_refusal_text(app, code)};
      return;
    }
    const CommandPreview p = preview_command(g->world, company, track_command(app, *g, company));
    t.preview = ToolPreview{.cells = p.changed, .cost = p.cost};
    if (p.result.refused) t.preview->error = track_refusal_text(app, *g, company, p.result.code);
    return;
  }
  if (t.current == BuildTool::Station) {
    const std::int32_t radius = catchment_radius(o.station_size);
    if (formats::get_or_zero(core::Bytes(state.map.global), formats::global_field::STATIONS_ALLOWED) == 0) {
      t.preview =
          ToolPreview{.error = tool_refusal_text(app, TOOL_SCENARIO_FORBIDS), .catchment_radius = radius};
      return;
    }
    const std::int32_t style = station_style_row(o.station_style).architecture;
    // The dry run p belongs to the orientation returned with it. The building type below is made
    // from that orientation, and commit makes the same type again from the preview's copy.
    const auto [orientation, p] =
        choose_station_orientation(g->world, tables, company, o.station_size, hover.first, hover.second,
                                   style, o.direction_fixed ? 1 : 0, o.direction);
    const std::int32_t type = station_building_type(orientation, o.station_size);
    ToolPreview preview{.footprint = station_footprint_tiles(tables, type, hover.first, hover.second),
                        .has_site = true,
                        .site = hover,
                        .orientation = static_cast<std::int32_t>(orientation),
                        .cost = p.cost,
                        .catchment_radius = radius};
    // For a refused placement the dry run's cost is replaced by the station's price, so the player
    // still sees what it would take.
    if (p.result.refused) {
      preview.error = refusal_text(app, p.result.code, STATION_MONEY_TEXT);
      preview.cost = core::trunc_i32(
          static_cast<double>(station_price(tables, state, company, type, hover.first, hover.second)));
    }
    t.preview = std::move(preview);
    return;
  }
  // The bulldozer is the remaining tool. Its cells are the whole square, not just the tiles the
  // command would change: half width 2 shows 25 cells.
  const std::int32_t h = bulldozer_half_width(o.bulldozer_size);
  const CommandPreview p = preview_command(g->world, company, bulldoze_command(company, hover, h));
  t.preview = ToolPreview{.cells = collect_tool_cells(hover, h), .cost = p.cost};
  if (p.result.refused) t.preview->error = refusal_text(app, p.result.code, BULLDOZE_MONEY_TEXT);
}

// Acts on the preview as it stands, so that preview must match the current hover and options.
// Without one nothing happens; with an error in it the error becomes the message and no command
// runs.
void ConstructionTools::commit(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || g->editor || !construction_allowed(*g)) return;
  const std::int32_t company = *player_company(*g->world.state);
  const ConstructionTools& t = g->tools;
  if (!t.active() || !t.hover || !t.preview) return;
  if (t.preview->error) return set_message(app, *t.preview->error, false);
  const MapTile hover = *t.hover;
  const ToolOptions o = t.options;
  if (t.current == BuildTool::Track) {
    if (!t.drag_start) return;
    // The command is built again from the drag and options, not from the preview's cells, so its
    // own refusal is still handled.
    const sim::Outcome r = app.run_command(track_command(app, *g, company));
    if (r.refused) return set_message(app, refusal_text(app, r.code, TRACK_MONEY_TEXT), false);
    return set_message(app, app.lang.app_fmt("Track laid for %1.", {group_digits(r.cost)}), true);
  }
  if (t.current == BuildTool::Station) {
    if (!t.preview->has_site || !app.data_tables) return;
    // Cash of exactly 0 is refused too. The pointer code does not make this check itself, so a
    // station whose preview shows no error can still fail here.
    if (!(read_company_cash(*g->world.state, company) > 0))
      return set_message(app, tool_refusal_text(app, TOOL_NO_STATION_MONEY), false);
    const std::int32_t type =
        station_building_type(static_cast<std::uint32_t>(t.preview->orientation), o.station_size);
    // The command wants the building's anchor, not the hovered site, so the anchor is worked out
    // from the type. Site and orientation have to be read before run_command, which drops the
    // preview.
    const std::optional<MapTile> anchor =
        station_anchor(*app.data_tables, type, t.preview->site.first, t.preview->site.second);
    if (!anchor)
      return set_message(app, refusal_text(app, sim::REFUSAL_PLACEMENT, STATION_MONEY_TEXT), false);
    const sim::Outcome r = app.run_command(
        place_building_command(company, *anchor, type, station_style_row(o.station_style).architecture));
    if (r.refused) return set_message(app, refusal_text(app, r.code, STATION_MONEY_TEXT), false);
    GameSession* now = app.game();
    // The outcome's id is the new building's. A missing building and one without a station both
    // become 0, in which case no dialog opens and the tool stays selected.
    const std::uint16_t station =
        now != nullptr && now->world.state ? building_station_id(*now->world.state, r.id).value_or(0) : 0;
    set_message(app, app.lang.app_text("Station built."), true);
    if (station > 0 && now != nullptr) {
      now->tools.clear();
      app.push_dialog(Dialog{Dialog::StationDialog{station}});
    }
    return;
  }
  const sim::Outcome r =
      app.run_command(bulldoze_command(company, hover, bulldozer_half_width(o.bulldozer_size)));
  if (r.refused) return set_message(app, refusal_text(app, r.code, BULLDOZE_MONEY_TEXT), false);
  set_message(app, app.lang.app_fmt("Bulldozed for %1.", {group_digits(r.cost)}), true);
}

void ConstructionTools::apply(App& app) {
  pointer(app);
  commit(app);
  // The drag goes even when commit refused, so the next attempt needs a new start tile.
  if (GameSession* g = app.game()) g->tools.drag_start.reset();
  app.rebuild_ui();
}

void ConstructionTools::set_message(App& app, std::string text, bool success) {
  if (GameSession* g = app.game()) g->tools.message = ToolMessage{std::move(text), success};
  app.rebuild_ui();
}

void ConstructionTools::hover_moved(App& app, GameSession& g, std::optional<MapTile> under) {
  std::optional<MapTile> hover;
  if (under)
    hover = g.tools.current == BuildTool::Track && !g.editor
                ? snap_to_station_tile(*g.world.state, under->first, under->second)
                : *under;
  // The snapped tiles are compared, so moving between tiles that snap to the same station costs no
  // new dry run and no rebuild.
  if (hover == g.tools.hover) return;
  g.tools.hover = hover;
  pointer(app);
  app.rebuild_ui();
}

// The cursor is dereferenced unchecked, so the caller must know it is set. A track press puts
// start and hover on the same tile and builds nothing yet; for the other tools the preview is made
// afresh for the pressed tile before commit reads it.
void ConstructionTools::press(App& app, GameSession& g) {
  const auto [x, y] = *app.cursor;
  ConstructionTools& t = g.tools;
  if (t.current == BuildTool::Track) {
    t.hover = anchored_tile_under(app, g, x, y);
    t.drag_start = t.hover;
    t.preview.reset();
    app.rebuild_ui();
    return;
  }
  t.hover = tile_under(app, g, x, y);
  pointer(app);
  commit(app);
}

void ConstructionTools::release(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || g->editor || g->tools.current != BuildTool::Track || !app.cursor) return;
  // The hover is taken from the cursor again, so the track ends where the button was released,
  // even if no move was reported for that tile. A release without a drag leaves no preview, and
  // commit then does nothing.
  g->tools.hover = anchored_tile_under(app, *g, app.cursor->first, app.cursor->second);
  pointer(app);
  commit(app);
  if (GameSession* now = app.game()) now->tools.drag_start.reset();
  app.rebuild_ui();
}

// Works in two steps: with a drag under way the first Escape drops only the drag and keeps the
// tool, and the next one deselects the tool.
bool ConstructionTools::escape(App& app, GameSession& g) {
  ConstructionTools& t = g.tools;
  if (!t.active()) return false;
  if (t.drag_start) {
    t.drag_start.reset();
  } else {
    t.current = BuildTool::None;
  }
  t.preview.reset();
  app.rebuild_ui();
  return true;
}

bool ConstructionTools::action(App& app, std::uint32_t id) {
  GameSession* g = app.game();
  if (g == nullptr) return false;
  ConstructionTools& t = g->tools;
  if (id == action_id(ToolAction::Cancel)) {
    t.current = BuildTool::None;
    t.drag_start.reset();
  } else if (!apply_tool_option(t.options, id)) {
    return false;
  }
  // Needed besides the call below, because pointer returns early in the editor without touching
  // the preview. Otherwise pointer makes a new one with the changed option, or none after Cancel.
  t.preview.reset();
  pointer(app);
  app.rebuild_ui();
  return true;
}

}  // namespace kelvo::game
