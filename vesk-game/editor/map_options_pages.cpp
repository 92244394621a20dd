/*
 * Turns the open map's bytes into labels, toggles, buttons and fields for the dialog's pages. A
 * page reads the map through const references, with a size check ahead of direct byte reads, and
 * hands the widgets plain numbers as ids. Those ids must agree with `MapOptionsAction`, because
 * the action handler gets nothing else to tell the controls apart. Number fields pass through
 * field_text, which prefers the digits being typed to the stored value. The pages take the game
 * and its world state as present; number_field_value checks for them itself.
 */
#include "vesk-game/editor/map_options_pages.hpp"

#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/settings.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/editor/map_options.hpp"
#include "vesk-game/text/lang.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvo::game {
namespace {

namespace global = formats::global_field;
namespace header = formats::header_field;
namespace settings = formats::settings_field;

constexpr ui::Rgba8 ERROR_RED = ui::Rgba8::from_u32(0xff7a8cf0);
// Four pixels narrower than GRID_STEP, so neighbouring toggles in a row keep a gap.
constexpr float TOGGLE_W = 176;
constexpr float GRID_STEP = 180;
constexpr float FIRST_TOGGLE_Y = 162;
constexpr std::uint32_t PERSONAS = 40, MANAGERS = 40, ENGINES = 66, RESTRICTIONS = 22, PORTS = 4, ROBBERS = 4;
constexpr std::uint32_t ENGINE_COLUMN = 17;
// Cargos run from 0 to 44, and 127 means none. Values between or above these are not valid cargos
// and get a fallback wherever they are read.
constexpr std::uint8_t NO_CARGO = 127, LAST_CARGO = 44;
// Two three-bit choices share one settings byte: the industrial model in bits 0 to 2, the
// financial model in bits 3 to 5.
constexpr std::uint8_t MODEL_BITS = 0x07, FINANCIAL_SHIFT = 3;
constexpr std::uint32_t MANAGER_TEXTS = 1456, RESTRICTION_TEXTS = 1267;
// Field ids follow on from the robber names at 30..33: years 34..37, level 38, cash 39, port
// quantities 40..43. number_field_value tests these from the top down and relies on that order.
constexpr std::uint32_t QUANTITY_FIELDS = 40, YEAR_FIELDS = 34, LEVEL_FIELD = 38, CASH_FIELD = 39;
// The header size needed before the first port is drawn; the next ports need one more
// PORT_SLOT_SIZE apiece.
constexpr std::size_t PORT_SHOWN_END = 34578;
constexpr std::array<std::uint32_t, 3> KIND_TEXTS{498, 499, 508};
constexpr std::array<std::string_view, 3> KIND_ENGLISH{"Human", "Computer", "Either"};

// The current language wins, then the base one. The empty table is static because a reference to
// it is returned and must outlive the call.
const formats::TextTable& game_texts(const App& app) {
  static const formats::TextTable none{};
  if (app.lang.current) return *app.lang.current;
  if (app.lang.base) return *app.lang.base;
  return none;
}

// Dereferences the game and its state unchecked, so a page may be built only while a map is open.
const formats::Map& map_of(App& app) {
  return app.game()->world.state->map;
}

// A byte beyond the end of the block counts as off, so a map with a short block shows unchecked
// toggles instead of being read out of bounds.
bool byte_set(core::Bytes block, std::size_t at) {
  return at < block.size() && block[at] != 0;
}

// A text of several lines, wrapped inside its area.
void wrapped_label(const FormContext& f, float x, float y, float w, float h, std::string text,
                   ui::Rgba8 colour) {
  // Wrapping has to be set while the label is still held here, since the next call moves it into
  // the tree. Positions are in form units and are scaled on the way.
  ui::NodeKind label = ui::Node::label(std::move(text), f.font, colour, ui::ALIGN_LEFT);
  label.get<ui::NodeKind::Label>()->wrap = true;
  f.ui->child(f.parent, std::move(label),
              ui::NodeLayout{.offset_x = x * f.scale,
                             .offset_y = y * f.scale,
                             .width = w * f.scale,
                             .height = h * f.scale,
                             .anchor = ui::Anchor::TopLeft});
}

std::string numbered(std::uint32_t i) {
  return fmt::format("#{}", i);
}

// Four toggles a row, from the first row under the check list's top rows.
void grid_toggle(const FormContext& f, std::uint32_t slot, std::string text, std::uint32_t id, bool on) {
  // Fills across before going down: slot 5 is column 1, row 1, so it lands at x 200, y 192.
  form_toggle(f, 20 + GRID_STEP * static_cast<float>(slot % 4),
              FIRST_TOGGLE_Y + 30 * static_cast<float>(slot / 4), TOGGLE_W, std::move(text), id, on);
}

// Persona 0 gets the player's id added, so that several such players can be told apart. Reads
// data_tables unchecked; the caller tests for them first.
std::string persona_shown(const App& app, std::uint8_t persona, std::uint32_t id) {
  std::string name = sim::persona_name(app.data_tables->image, game_texts(app), persona);
  if (persona == 0) name += fmt::format(" {}", id);
  return name;
}

// None is tested first because 127 is also above LAST_CARGO and would otherwise come out as
// "#127". The number is likewise the fallback when no data tables are loaded.
std::string cargo_name(const App& app, std::uint8_t cargo) {
  if (cargo == NO_CARGO) return app.lang.text(188, "None");
  if (cargo > LAST_CARGO || !app.data_tables) return numbered(cargo);
  return app.lang.text(sim::port_text_id(app.data_tables->image, cargo), "?");
}

// Drops the fraction towards zero, so -3.7 gives "-3". NaN and infinity are caught first, and the
// clamp stays just inside the 64-bit range, because casting a double that does not fit is
// undefined.
std::string integer_text(double v) {
  if (!std::isfinite(v)) return "0";
  return std::to_string(static_cast<std::int64_t>(std::clamp(std::trunc(v), -9.2e18, 9.2e18)));
}

// The buffer belongs to a single field at a time. Showing it in place of the map's value keeps
// half-typed digits on screen when the page is built again.
std::string field_text(App& app, const MapOptionsForm& form, std::uint32_t field) {
  if (form.edit_buffer && form.buffer_field == field) return *form.edit_buffer;
  return number_field_value(app, form, field);
}

// The persona is read as a signed byte and negatives become 0: 255 turns into -1 and then 0. The
// lookups below therefore get 0 to 127.
void player_details(App& app, const FormContext& f, const MapOptionsForm& form, const sim::PersonaView& p) {
  const bool tables = app.data_tables.has_value();
  const auto persona =
      static_cast<std::uint8_t>(std::max<std::int8_t>(static_cast<std::int8_t>(p.persona), 0));
  form_push_button(f, 350, 100, 36, "<", 7703);
  form_label(f, 394, 100, 270, tables ? persona_shown(app, persona, p.id) : p.name, FORM_GOLD);
  form_push_button(f, 672, 100, 36, ">", 7704);
  if (tables)
    wrapped_label(f, 350, 134, 358, 104,
                  sim::persona_texts(app.data_tables->image, game_texts(app), persona).second, FORM_TAN);
  form_toggle(f, 350, 242, 175, app.lang.text(506, "Mandatory"), 7705, p.mandatory);
  form_toggle(f, 533, 242, 175, app.lang.text(507, "Optional"), 7706, !p.mandatory);
  // Role, text and id run in the same order, so role 2 lights Either with id 7709.
  for (std::uint32_t k = 0; k < 3; ++k)
    form_toggle(f, 350 + 122 * static_cast<float>(k), 276, 114, app.lang.text(KIND_TEXTS[k], KIND_ENGLISH[k]),
                7707 + k, p.role == k);
  form_toggle(f, 350, 310, 358, app.lang.text(505, "Allow user to override"), 7710, p.override_allowed);
  form_label(f, 350, 350, 120, app.lang.app_text("Cash"), FORM_TAN);
  form_field(f, 480, 350, 228, CASH_FIELD, field_text(app, form, CASH_FIELD));
  if (!form.message.empty()) form_label(f, 350, 384, 358, form.message, ERROR_RED);
}

}  // namespace

// Moves through a ring of cargos, wrapping at both ends. The supplied ring has 46 places with none
// at 0 and cargo c at c + 1; the demanded ring has 45 and no none. Supplied 127 stepped by -1 goes
// from place 0 to 45, which is cargo 44; demanded 44 stepped by +1 goes to 0.
std::uint8_t step_cargo(std::uint8_t value, std::int32_t step, bool supplied) {
  // Supplied: none, then the cargos; demanded: the cargos alone.
  const std::int32_t length = supplied ? LAST_CARGO + 2 : LAST_CARGO + 1;
  // A value outside the ring starts from place 0, so demanded 127 stepped by +1 gives cargo 1.
  std::int32_t pos = 0;
  if (supplied && value != NO_CARGO && value <= LAST_CARGO) pos = value + 1;
  if (!supplied && value <= LAST_CARGO) pos = value;
  // C++ keeps the sign of the dividend in %, so a step below 0 needs the length added: -1 becomes
  // 45 of 46. The second % brings back sums that were already positive.
  const std::int32_t next = ((pos + step) % length + length) % length;
  if (supplied) return next == 0 ? NO_CARGO : static_cast<std::uint8_t>(next - 1);
  return static_cast<std::uint8_t>(next);
}

// Gives the stored value of fields 34 to 43 as text, empty when there is nothing to show. Robber
// names, 30 to 33, must not be asked for here: the unsigned subtraction for the years would wrap.
std::string number_field_value(App& app, const MapOptionsForm& form, std::uint32_t field) {
  const GameSession* g = app.game();
  if (g == nullptr || !g->world.state) return {};
  const formats::Map& map = g->world.state->map;
  if (field >= QUANTITY_FIELDS) {
    const auto q = header::PORT_QUANTITY.at(field - QUANTITY_FIELDS);
    // The size is checked before the read; field 42, for example, is port index 2.
    if (map.header.size() < q.end()) return {};
    return integer_text(formats::get(core::Bytes(map.header), q));
  }
  if (field == CASH_FIELD) {
    const std::vector<std::uint16_t> ids = sim::scenario_player_list(map);
    if (ids.empty()) return {};
    // A selected row past the end means the last player, the same clamp the players page uses for
    // its details. The empty test above must stay first, or size() - 1 would wrap.
    const auto view = sim::persona_view(map, ids[std::min<std::uint64_t>(form.player_row, ids.size() - 1)]);
    return view ? integer_text(view->cash) : std::string();
  }
  if (field == LEVEL_FIELD) return std::to_string(sim::robbery_level(map));
  const auto robber = sim::robber_name(map, field - YEAR_FIELDS);
  // Year 0 means not set and is shown as an empty field, as is a robber that cannot be read.
  return robber && robber->begin_year != 0 ? std::to_string(robber->begin_year) : std::string();
}

// The shared top of the pool, managers and engines pages. It ends above FIRST_TOGGLE_Y, where
// their toggles begin.
void checked_list(App& app, const FormContext& f, std::uint32_t first_region, std::string count_text,
                  std::string help) {
  // Zero means the page has no region buttons. Otherwise three ids in a row are used, in the
  // enum's order of North America, Europe, World.
  if (first_region != 0) {
    form_push_button(f, 20, 100, 152, app.lang.text(489, "North America"), first_region);
    form_push_button(f, 180, 100, 152, app.lang.text(491, "Europe"), first_region + 1);
    form_push_button(f, 340, 100, 152, app.lang.text(493, "World"), first_region + 2);
  }
  form_label(f, 500, 100, 240, std::move(count_text), FORM_GOLD);
  form_label(f, 20, 128, 720, std::move(help), FORM_TAN);
}

// Makes rows such as "1) Name [M] Human", where M is mandatory and O optional. The number is the
// place in the list, not the player's id.
std::vector<std::string> player_list_rows(const App& app, const std::vector<sim::PersonaView>& players) {
  std::vector<std::string> rows;
  rows.reserve(players.size());
  for (std::size_t i = 0; i < players.size(); ++i) {
    const sim::PersonaView& p = players[i];
    // Roles above 2 are listed as Either, which also keeps the index inside the two text arrays.
    const std::uint8_t kind = std::min<std::uint8_t>(p.role, 2);
    rows.push_back(std::to_string(i + 1) + ") " + p.name + " [" + (p.mandatory ? "M" : "O") + "] " +
                   app.lang.text(KIND_TEXTS[kind], KIND_ENGLISH[kind]));
  }
  return rows;
}

void map_options_players_page(App& app, const FormContext& f, const MapOptionsForm& form) {
  const formats::Map& map = map_of(app);
  const std::vector<sim::PersonaView> players = sim::scenario_player_rows(map);
  form_list(f, 20, 100, 310, 290, player_list_rows(app, players), form.player_row,
            action_id(ModalAction::PlayerList));
  form_push_button(f, 20, 398, 150, app.lang.text(501, "Add"), 7701);
  form_push_button(f, 180, 398, 150, app.lang.text(503, "Delete"), 7702);
  const sim::PlayerTotals t = sim::scenario_player_totals(map);
  // Shows a pair as least / most: one mandatory player out of four reads "1 / 4".
  const auto line = [&](std::size_t i, std::string label, std::int32_t least, std::int32_t most) {
    form_label(f, 20, 434 + 26 * static_cast<float>(i), 310,
               label + ": " + std::to_string(least) + " / " + std::to_string(most), FORM_TAN);
  };
  line(0, app.lang.text(2305, "Number of Players Allowed"), t.mandatory, t.players);
  line(1, app.lang.text(498, "Human"), t.mandatory_not_computer, t.human_playable);
  line(2, app.lang.text(499, "Computer"), t.mandatory_not_human, t.computer_playable);
  // With no players there are no details to draw, and the clamp below would wrap on size() - 1.
  if (players.empty()) return;
  player_details(app, f, form, players[std::min<std::uint64_t>(form.player_row, players.size() - 1)]);
}

void map_options_pool_page(App& app, const FormContext& f) {
  const formats::Map& map = map_of(app);
  checked_list(
      app, f, 7715,
      app.lang.text(2306, "Player Pool") + ": " + std::to_string(sim::scenario_count_pool_personas(map)),
      app.lang.text(2307, "Players positions that are unassigned are drawn from those checked here."));
  // Personas count from 1 but slots and flag bytes from 0: persona 1 sits in slot 0, uses id 7720
  // and reads the first pool byte. Persona 0 is left out.
  for (std::uint32_t i = 1; i <= PERSONAS; ++i) {
    const std::string name = app.data_tables ? sim::persona_name(app.data_tables->image, game_texts(app),
                                                                 static_cast<std::uint8_t>(i))
                                             : numbered(i);
    grid_toggle(f, i - 1, name, 7719 + i, byte_set(map.header, header::POOL_PERSONAS.at(i - 1).offset));
  }
}

void map_options_managers_page(App& app, const FormContext& f) {
  const formats::Map& map = map_of(app);
  checked_list(app, f, 0,
               app.lang.text(264, "Number of managers allowed:") + " " +
                   std::to_string(sim::scenario_count_managers(map)),
               app.lang.text(497,
                             "Managers not checked are not allowed in the map, unless specifically "
                             "allowed by an event."));
  // Manager names lie on every second text number: manager 3 has text 1462 and id 7763. Their
  // flags are in the global block, unlike the pool's, which are in the header.
  for (std::uint32_t i = 0; i < MANAGERS; ++i)
    grid_toggle(f, i, app.lang.text(MANAGER_TEXTS + 2 * i, "?"), 7760 + i,
                byte_set(map.global, global::MANAGER_ENABLED.at(i).offset));
}

void map_options_engines_page(App& app, const FormContext& f) {
  const formats::Map& map = map_of(app);
  checked_list(app, f, 7800,
               app.lang.text(263, "Number of engines allowed:") + " " +
                   std::to_string(sim::scenario_count_engines(map)),
               app.lang.text(495,
                             "Engines not checked are not allowed in the map, unless specifically "
                             "allowed by an event or manager."));
  // Fills down columns of 17, unlike grid_toggle: engine 20 is column 1, row 3, at x 200, y 240.
  // The 66 engines make three full columns and one of 15.
  for (std::uint32_t i = 0; i < ENGINES; ++i) {
    const std::string name =
        app.data_tables ? app.lang.text(sim::engine_text_id(app.data_tables->image, i), "?") : numbered(i);
    form_toggle(f, 20 + GRID_STEP * static_cast<float>(i / ENGINE_COLUMN),
                FIRST_TOGGLE_Y + 26 * static_cast<float>(i % ENGINE_COLUMN), TOGGLE_W, name, 7810 + i,
                byte_set(map.global, global::ENGINE_ALLOWED.at(i).offset));
  }
}

void map_options_economy_page(App& app, const FormContext& f) {
  const formats::Map& map = map_of(app);
  // Settings too short to hold the byte read as 0, which shows Basic for both models.
  const std::uint8_t b = map.settings.size() >= settings::RULE_OPTIONS.end()
                             ? formats::get(core::Bytes(map.settings), settings::RULE_OPTIONS)
                             : 0;
  constexpr std::array<std::string_view, 3> LEVELS{"Basic", "Advanced", "Expert"};
  const auto row = [&](float y, std::string_view label, std::uint32_t first_id, std::uint8_t value) {
    form_label(f, 20, y, 160, app.lang.app_text(label), FORM_TAN);
    for (std::uint32_t j = 0; j < 3; ++j)
      form_toggle(f, 190 + 110 * static_cast<float>(j), y, 104, app.lang.app_text(LEVELS[j]), first_id + j,
                  value == j);
  };
  // A byte of 10 is 001 010 in bits, so financial is 1, Advanced, and industrial 2, Expert. Values
  // from 3 to 7 leave the whole row unlit.
  row(100, "Financial model", 7430, (b >> FINANCIAL_SHIFT) & MODEL_BITS);
  row(136, "Industrial model", 7433, b & MODEL_BITS);
}

void map_options_industry_page(App& app, const FormContext& f) {
  const formats::Map& map = map_of(app);
  const bool held = map.header.size() >= header::INDUSTRY_SET.end();
  // A header too short for this byte shows the original industries; a stored value other than 0 or
  // 1 lights neither toggle.
  const std::uint8_t set = held ? formats::get(core::Bytes(map.header), header::INDUSTRY_SET) : 0;
  form_label(f, 20, 100, 160, app.lang.app_text("Industry set"), FORM_TAN);
  form_toggle(f, 190, 100, 190, app.lang.app_text("Original industries"), 7436, set == 0);
  form_toggle(f, 390, 100, 190, app.lang.app_text("Expansion industries"), 7437, held && set == 1);
}

void map_options_restrictions_page(App& app, const FormContext& f) {
  const formats::Map& map = map_of(app);
  const float w = (f.units_w() - 40) / 2;
  // Two columns filled across: restriction 5 goes to the right column of the third row, at y 156,
  // with id 7405.
  for (std::uint32_t l = 0; l < RESTRICTIONS; ++l)
    form_toggle(f, 20 + w * static_cast<float>(l % 2), 100 + 28 * static_cast<float>(l / 2), w - 4,
                app.lang.text(RESTRICTION_TEXTS + l, ""), 7400 + l,
                byte_set(map.global, global::RESTRICTIONS.at(l).offset));
}

void map_options_ports_page(App& app, const FormContext& f, const MapOptionsForm& form) {
  const formats::Map& map = map_of(app);
  const core::Bytes h = map.header;
  form_label(f, 20, 88, 700, app.lang.text(510, "Cargos Supplied and Demanded in Ports"), FORM_GOLD);
  std::string quantity = app.lang.text(515, "Quantity\nper year");
  // The text carries a line break, but here it goes into a one-line label.
  std::replace(quantity.begin(), quantity.end(), '\n', ' ');
  // Ports the header does not fully hold are not drawn, and this size test is what covers the
  // unguarded reads in the loop body.
  for (std::uint32_t i = 0; i < PORTS && h.size() >= PORT_SHOWN_END + header::PORT_SLOT_SIZE * i; ++i) {
    const float y = 120 + 104 * static_cast<float>(i);
    const bool annual = formats::get(h, header::PORT_ANNUAL.at(i)) != 0;
    form_toggle(f, 20, y, 180, app.lang.text(511, "Annual supply"), 7880 + i, annual);
    form_toggle(f, 206, y, 180, app.lang.text(513, "Manufactured supply"), 7884 + i, !annual);
    form_label(f, 400, y, 190, quantity, FORM_TAN);
    form_field(f, 596, y, 60, QUANTITY_FIELDS + i, field_text(app, form, QUANTITY_FIELDS + i));
    form_label(f, 20, y + 34, 120, app.lang.text(2308, "Supplied"), FORM_TAN);
    // Each port takes two ids, the even one for < and the odd one for >: port 2 has 7892 and 7893
    // here, and 7900 and 7901 for its demanded cargo.
    form_push_button(f, 140, y + 34, 36, "<", 7888 + 2 * i);
    form_label(f, 184, y + 34, 440, cargo_name(app, formats::get(h, header::PORT_SUPPLIED.at(i))),
               FORM_CREAM);
    form_push_button(f, 628, y + 34, 36, ">", 7889 + 2 * i);
    form_label(f, 20, y + 68, 120, app.lang.text(193, "Demanded"), FORM_TAN);
    // A port with annual supply shows no demanded cargo and gets no buttons to step it. Its stored
    // demanded byte is neither read nor changed here.
    if (annual) {
      form_label(f, 184, y + 68, 440, app.lang.text(188, "None"), FORM_CREAM);
      continue;
    }
    form_push_button(f, 140, y + 68, 36, "<", 7896 + 2 * i);
    form_label(f, 184, y + 68, 440, cargo_name(app, formats::get(h, header::PORT_DEMANDED.at(i))),
               FORM_CREAM);
    form_push_button(f, 628, y + 68, 36, ">", 7897 + 2 * i);
  }
}

// Names come straight from the map, while the level and the years go through field_text and so
// show digits still being typed. A robber that cannot be read gets two empty fields.
void map_options_robbers_page(App& app, const FormContext& f, const MapOptionsForm& form) {
  const formats::Map& map = map_of(app);
  form_label(f, 20, 100, 250, app.lang.text(2299, "Overall Robbery Level"), FORM_GOLD);
  form_push_button(f, 280, 100, 44, "-10", 7905);
  form_field(f, 330, 100, 70, LEVEL_FIELD, field_text(app, form, LEVEL_FIELD));
  form_push_button(f, 406, 100, 44, "+10", 7906);
  wrapped_label(f, 20, 132, 720, 54,
                app.lang.text(2300,
                              "The level sets how often train robberies occur. The era of the most "
                              "notorious robberies, around 1875, would be a level of about 200. The "
                              "low-level robbery of the early 1900s would be about 30."),
                FORM_TAN);
  wrapped_label(f, 20, 190, 720, 46,
                app.lang.text(2302,
                              "Enter the name of a robber.  If left blank, this robber will not be used "
                              "in the scenario.  If no names are entered, generic names will be used."),
                FORM_TAN);
  for (std::uint32_t i = 0; i < ROBBERS; ++i) {
    const float y = 240 + 40 * static_cast<float>(i);
    // Kept in a named string because the placeholder array holds only a view of it.
    const std::string n = std::to_string(i + 1);
    form_label(f, 20, y, 130,
               fill_placeholders(app.lang.text(2301, "Robber #%1"), std::array<std::string_view, 1>{n}),
               FORM_TAN);
    const auto robber = sim::robber_name(map, i);
    form_field(f, 160, y, 300, 30 + i, robber ? robber->name : std::string());
    form_label(f, 480, y, 120, app.lang.text(2303, "Begin Year"), FORM_TAN);
    form_field(f, 610, y, 80, YEAR_FIELDS + i,
               robber ? field_text(app, form, YEAR_FIELDS + i) : std::string());
  }
}

}  // namespace kelvo::game
