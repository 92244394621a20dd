/*
 * Builds the control panel of the active building tool: a title with the cash, rows of toggles,
 * the cost, a message and a Cancel button. For each build a Context gathers the game, the date and
 * the player's company, control_rows turns the tool's stored options into rows, and
 * control_panel_page lays them out and notes a help text for each toggle. Nothing here changes the
 * options; a toggle only carries the action number of its choice. The small functions for prices,
 * labels and bridge kinds hold the rules behind the texts shown.
 */
#include "vesk-game/screen/build_ui.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/screen/mainwin.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-sim/view.hpp"
#include "vesk-ui/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvo::game {
namespace {

using ui::NodeKind;
using ui::Rgba8;

constexpr Rgba8 GOLD{230, 194, 106, 255};
constexpr Rgba8 TEXT{238, 228, 200, 255};
constexpr Rgba8 DIM{180, 170, 142, 255};
constexpr Rgba8 REFUSED{240, 140, 122, 255};
constexpr Rgba8 DONE{154, 224, 138, 255};
constexpr std::uint32_t STATION_COST_KIND = 8;
constexpr std::uint32_t STATION_SIZE_COUNT = 3;
constexpr std::uint32_t ORIENTATIONS = 8;
// A name's place here is both the value kept in options.direction and the offset from
// FirstDirection, so E is 2 in both. Reordering the names would change what a stored direction
// means.
constexpr std::array<std::string_view, 8> DIRECTIONS{"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
constexpr std::array<std::string_view, 3> BRIDGES{"Wooden bridge", "Stone bridge", "Iron bridge"};
constexpr std::array<std::string_view, 3> SIZES{"Small", "Medium", "Large"};

// The title is the English text that goes with the id in lng, while the hint has no id and is
// looked up by its own wording.
struct ToolText {
  std::uint32_t lng;
  std::string_view title;
  std::string_view hint;
};
// Indexed by the value of BuildTool, so the order of the entries has to follow that enum.
constexpr std::array<ToolText, 3> TOOL_TEXTS{{
    {2453, "Lay Track", "Drag from a track end or a station to where the track should go. Esc cancels."},
    {1853, "Add Station",
     "Click next to existing track to place the station. The shaded area is its catchment."},
    {1943, "Bulldoze", "Click to bulldoze the shaded area. Stations cannot be bulldozed."},
}};

// Holds references, so it must not outlive the app or the game session; it is made anew for each
// build.
struct Context {
  App& app;
  GameSession& game;
  sim::GameDate date;
  std::optional<std::int32_t> company;  // with the tables loaded and a current world

  // Two ways to a text: lng looks it up by number and passes the English along, program looks it
  // up by the English literal itself.
  std::string lng(std::uint32_t id, std::string_view english) const { return app.lang.text(id, english); }
  std::string program(std::string_view literal) const { return app.lang.app_text(literal); }
};

Context context(App& app, GameSession& g) {
  Context c{app, g, sim::GameDate::of(g.world.clock), std::nullopt};
  // Both tests come before world.state is dereferenced. A company that is set therefore also means
  // that data_tables and the state can be used, and track_rows and station_rows rely on this
  // without testing again.
  if (app.data_tables && construction_allowed(g)) c.company = player_company(*g.world.state);
  return c;
}

std::vector<ControlRow> track_rows(const Context& c) {
  const ToolOptions& o = c.game.tools.options;
  // Without a company the call is skipped and the Electric toggle is shown disabled.
  const bool electric = c.company && electric_engine_available(*c.app.data_tables, *c.game.world.state,
                                                               *c.company, c.date.year, c.date.month);
  const std::uint32_t allowed = bridges_allowed(c.date.year);
  // Only the display is clamped; the stored option keeps its value. In 1850 two kinds are allowed,
  // so a stored 3 shows the stone bridge as selected, and a stored 0 shows the wooden one.
  const std::uint32_t kind = std::clamp<std::uint32_t>(o.bridge_kind, 1, allowed);
  ControlRow bridges{c.program("Bridges"), {}};
  // Kinds count from 1, but names and action offsets from 0: kind 2 is BRIDGES[1] and FirstBridge
  // + 1. Kinds that are not allowed yet stay visible but disabled.
  for (std::uint32_t a = 1; a <= 3; ++a)
    bridges.options.push_back({c.program(BRIDGES[a - 1]), action_id(ToolAction::FirstBridge, a - 1),
                               a == kind, a <= allowed,
                               c.program("The kind of bridge to build over water.")});
  return {
      {c.program("Track"),
       {{c.lng(243, "Single Track"), action_id(ToolAction::SingleTrack), o.single_track == 1, true,
         c.lng(1962, "Lay single track.")},
        {c.lng(242, "Double Track"), action_id(ToolAction::DoubleTrack), o.single_track == 0, true,
         c.lng(1963, "Lay double track.")}}},
      {c.program("Power"),
       {{c.program("Ordinary"), action_id(ToolAction::OrdinaryTrack), o.electric == 0, true,
         c.lng(1964, "Lay ordinary, non-electrified track.")},
        {c.lng(2504, "Electric"), action_id(ToolAction::ElectricTrack), o.electric == 1, electric,
         c.lng(1965, "Lay electrified track, to allow electric trains.")}}},
      std::move(bridges),
  };
}

// The territory of the map's first tile, as far as a company can hold rights in it.
std::int32_t first_tile_territory(const formats::Map& map) {
  // An empty map has no tile 0 to read, so it has to be ruled out first.
  if (map.width == 0 || map.height == 0 || map.tile_count() == 0) return 0;
  const std::int32_t t = formats::get(map.tile(0), formats::tile_field::TERRITORY);
  return sim::TrainStepView::company_territory_block(t) ? t : 0;
}

// Needs a company in the context, as it dereferences it untested; station_rows checks this before
// calling.
float station_factor(const Context& c) {
  sim::SimState& state = *c.game.world.state;
  // The view gets two local zeros for its random numbers, so working out a price for display uses
  // none of the game's own.
  std::uint32_t random = 0;
  std::uint32_t game_random = 0;
  const sim::TrainStepView view(state, random, game_random, c.game.world.clock);
  // The factor is taken for the territory of the first tile, not the one under the pointer, so the
  // prices on the panel do not change as the pointer moves.
  return view.view_cost_factor(STATION_COST_KIND, *c.company, 0, first_tile_territory(state.map));
}

std::vector<ControlRow> station_rows(const Context& c) {
  // Has to come first: both the cost factor and the building table below are read on the strength
  // of a company being set.
  if (!c.company) return {};
  const ToolOptions& o = c.game.tools.options;
  const float factor = station_factor(c);
  ControlRow size{c.lng(545, "Size"), {}};
  for (std::uint32_t m = 0; m < STATION_SIZE_COUNT; ++m) {
    // The table holds ORIENTATIONS rows in a run for each size, and the first row of the run gives
    // the price. Medium, m = 1, starts at row 8 and Large at row 16.
    const std::uint32_t base = c.app.data_tables->image.read_u32(
        formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * ORIENTATIONS * m);
    size.options.push_back({station_size_label(c.lng(1043 + m, SIZES[m]), station_price(base, factor)),
                            action_id(ToolAction::FirstStationSize, m), o.station_size == m, true,
                            c.lng(1076 + m, "")});
  }
  // While direction_fixed is false, options.direction may still hold an old value, so the compass
  // toggles test both; only Auto is lit then.
  ControlRow direction{c.program("Direction"), {}};
  for (std::uint32_t i = 0; i < DIRECTIONS.size(); ++i)
    direction.options.push_back({std::string(DIRECTIONS[i]), action_id(ToolAction::FirstDirection, i),
                                 o.direction_fixed && o.direction == i, true,
                                 c.program("The direction of the station's track.")});
  direction.options.push_back(
      {c.program("Auto"), action_id(ToolAction::AutoDirection), !o.direction_fixed, true,
       c.lng(2556, "Change the station direction dynamically, to try to best fit nearby track.")});
  ControlRow style{c.program("Style"), {}};
  for (std::uint32_t j = 0; j < STATION_STYLE_COUNT; ++j)
    style.options.push_back({c.program(station_styles[j].label), action_id(ToolAction::FirstStationStyle, j),
                             o.station_style == j, true,
                             c.program("The architecture of the station building.")});
  return {std::move(size), std::move(direction), std::move(style)};
}

// Sizes are stored from 0 but labelled from 1, so the toggle marked 3 stands for the stored value
// 2.
std::vector<ControlRow> bulldoze_rows(const Context& c) {
  ControlRow brush{c.program("Brush"), {}};
  for (std::uint32_t i = 0; i < BULLDOZER_SIZE_COUNT; ++i)
    brush.options.push_back({std::to_string(i + 1), action_id(ToolAction::FirstBulldozerSize, i),
                             c.game.tools.options.bulldozer_size == i, true,
                             c.program("The size of the area the bulldozer clears.")});
  return {std::move(brush)};
}

std::string cash_text(const Context& c) {
  const std::string cash = c.lng(31, "Cash") + " ";
  if (!construction_allowed(c.game)) return cash;
  return cash + group_digits(read_company_cash(*c.game.world.state, *player_company(*c.game.world.state)));
}

}  // namespace

// The number of bridge kinds open in a year, counted from the wooden one: 1839 gives 1, 1840 gives
// 2 and 1880 gives 3. It is never below 1, which the clamp in track_rows needs for a valid range.
std::uint32_t bridges_allowed(std::int32_t year) {
  if (year < 1840) return 1;
  if (year < 1880) return 2;
  return 3;
}

// Both factors become double before the multiplication, since a float has only 24 bits of
// precision and could round a large base. 50000 at a factor of 1.5 gives 75000.
std::int64_t station_price(std::uint32_t base, float factor) {
  return core::trunc_sat(static_cast<double>(base) * static_cast<double>(factor));
}

// Shortens the name to fit a toggle: "Small Station" at 75000 becomes "Small $75K".
std::string station_size_label(std::string name, std::int64_t price) {
  constexpr std::string_view SUFFIX = " Station";
  // After an erase the rest of the name has moved up to the same position, so the search goes on
  // from there and removes further copies too.
  for (std::size_t at = name.find(SUFFIX); at != std::string::npos; at = name.find(SUFFIX, at))
    name.erase(at, SUFFIX.size());
  // Integer division drops the rest: 75999 still shows as $75K, and 999 as $0K.
  return fmt::format("{} ${}K", name, price / 1000);
}

std::string cost_amount(const GameSession& game) {
  const std::optional<ToolPreview>& p = game.tools.preview;
  // A dash stands for no preview, or for a refused one without a positive cost. A refused preview
  // with a cost still shows it. Written as a negated comparison, the test also catches NaN.
  if (!p || (p->error && !(p->cost > 0))) return "-";
  return group_digits(p->cost);
}

std::vector<ControlRow> control_rows(App& app) {
  GameSession* g = app.game();
  if (g == nullptr) return {};
  const Context c = context(app, *g);
  // Without a default label, compilers can warn when a new tool has no case. The return after the
  // switch covers a value that is none of the enumerators.
  switch (g->tools.current) {
    case BuildTool::Track:
      return track_rows(c);
    case BuildTool::Station:
      return station_rows(c);
    case BuildTool::Bulldoze:
      return bulldoze_rows(c);
    case BuildTool::None:
      return {};
  }
  return {};
}

// The caller must make sure that a game is open, as game() is dereferenced untested. Measures are
// multiplied by the scale here, and the node index of each toggle goes into help with its text.
void control_panel_page(App& app, std::size_t panel, const MainMeasures& m,
                        std::vector<std::pair<std::uint64_t, std::string>>& help) {
  GameSession& g = *app.game();
  // Has to come before TOOL_TEXTS is indexed with the current tool.
  if (!g.tools.active()) return;
  const Context c = context(app, g);
  const ToolText& text = TOOL_TEXTS[static_cast<std::size_t>(g.tools.current)];
  const float s = m.scale;
  // Rounded to a whole number so that the rows step evenly: a scale of 1.3 gives 31, not 31.2.
  const float rh = std::round(24 * s);
  ui::Ui& tree = app.ui;
  tree.child(panel,
             ui::Node::label(ui::to_upper(c.lng(text.lng, text.title)),
                             scaled_style(ui::TextClass::Heading, s), GOLD, ui::ALIGN_LEFT),
             {.offset_x = 8 * s, .offset_y = 4 * s, .width = 0.5F * m.panel_w, .height = rh});
  const ui::TextStyle small = scaled_style(ui::TextClass::Small, 0.92F * s);
  tree.child(
      panel, ui::Node::label(cash_text(c), small, TEXT, ui::ALIGN_RIGHT),
      {.offset_x = 0.5F * m.panel_w, .offset_y = 4 * s, .width = 0.5F * m.panel_w - 8 * s, .height = rh});
  // The station tool has no rows to offer without a company, so the page ends after its title
  // line.
  if (g.tools.current == BuildTool::Station && !c.company) return;
  float y = rh + 4 * s;
  for (const ControlRow& row : control_rows(app)) {
    tree.child(panel, ui::Node::label(row.caption, small, DIM, ui::ALIGN_LEFT),
               {.offset_x = 8 * s, .offset_y = y, .width = 110 * s, .height = rh});
    // Options share the width left beside the caption and margins, up to 120 each. At scale 1 and
    // a panel of 666, nine directions get 540 / 9 = 60 each, while two options would get 270 and
    // are held to 120. The maximum with 1 avoids a division by zero for an empty row.
    const float u = std::min(120 * s, (m.panel_w - 110 * s - 16 * s) /
                                          static_cast<float>(std::max<std::size_t>(row.options.size(), 1)));
    for (std::size_t i = 0; i < row.options.size(); ++i) {
      const ControlOption& o = row.options[i];
      const std::size_t node = tree.child(panel,
                                          NodeKind{NodeKind::Toggle{.text = o.label,
                                                                    .style = small,
                                                                    .action = o.action,
                                                                    .selected = o.selected,
                                                                    .enabled = o.enabled}},
                                          {.offset_x = 118 * s + static_cast<float>(i) * u,
                                           .offset_y = y + 1,
                                           .width = u - 3,
                                           .height = rh - 2});
      help.emplace_back(node, o.help);
    }
    y += rh;
  }
  // Placed below the last row, so it moves with the number of rows: at scale 1 the three track
  // rows end at y = 100 and the cost stands at 102.
  tree.child(panel,
             ui::Node::label(replace_placeholder(c.program("Cost: %1"), "%1", cost_amount(g)),
                             scaled_style(ui::TextClass::Small, s), GOLD, ui::ALIGN_LEFT),
             {.offset_x = 8 * s, .offset_y = y + 2, .width = 0.4F * m.panel_w, .height = rh});
  std::string message = c.program(text.hint);
  Rgba8 colour = DIM;
  // The current preview's error comes before the last result, and the tool's hint shows only when
  // there is neither.
  if (g.tools.preview && g.tools.preview->error) {
    message = *g.tools.preview->error;
    colour = REFUSED;
  } else if (g.tools.message) {
    message = g.tools.message->text;
    colour = g.tools.message->success ? DONE : REFUSED;
  }
  NodeKind::Label body{.text = std::move(message),
                       .style = scaled_style(ui::TextClass::Body, 0.62F * s),
                       .colour = colour,
                       .wrap = true};
  // Anchored to the bottom, so the rows above do not move it. The 114 taken off the width are
  // Cancel's 90 and three gaps of 8: left, between and right.
  tree.child(panel, NodeKind{std::move(body)},
             {.offset_x = 8 * s,
              .offset_y = 4 * s,
              .width = m.panel_w - 114 * s,
              .height = 1.4F * rh,
              .anchor = ui::Anchor::BottomLeft});
  tree.child(panel,
             NodeKind{NodeKind::Button{.text = c.lng(454, "Cancel"),
                                       .style = small,
                                       .action = action_id(ToolAction::Cancel),
                                       .enabled = true}},
             {.offset_x = 8 * s,
              .offset_y = 4 * s,
              .width = 90 * s,
              .height = rh,
              .anchor = ui::Anchor::BottomRight});
}

}  // namespace kelvo::game
