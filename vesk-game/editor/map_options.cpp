/*
 * Runs the Map Options dialog, whose tabs show the scenario and change it at once, not on OK.
 * Button ids arrive in map_options_action and typed characters through the number and goal
 * functions; both end in writes through ScenarioEdit. Before the first write, map_options_changed
 * takes one undo copy for the whole time the dialog is open. The form keeps what the scenario
 * cannot hold: digits still being typed, conditions that do not compile yet, and the selected tab
 * and player. Closing removes the rules of goals that were emptied and left blank.
 */
#include "vesk-game/editor/map_options.hpp"

#include "vesk-formats/records/header.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/editor/editor_state.hpp"
#include "vesk-game/editor/map_options_pages.hpp"
#include "vesk-game/editor/territory_dialog.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-sim/scenario/event.hpp"
#include "vesk-sim/scenario/options.hpp"
#include "vesk-sim/scenario/scenario_edit.hpp"

#include <algorithm>
#include <array>

namespace kelvo::game {
namespace {

namespace header = formats::header_field;

constexpr std::uint32_t TAB_COUNT = 11;
// The tab ids must be consecutive, since build_map_options adds the tab's number to the first one
// and map_options_action subtracts it again.
static_assert(action_id(MapOptionsAction::LastTab) - action_id(MapOptionsAction::FirstTab) + 1 == TAB_COUNT);
constexpr std::uint32_t TABS_PER_ROW = 6;
constexpr std::uint16_t FIRST_YEAR = 1700, LAST_YEAR = 2100;
constexpr double CASH_MAX = 50'000'000, CASH_BIG = 1'000'000, STEP_SMALL = 50'000, STEP_BIG = 500'000;
constexpr std::uint32_t LEVEL_STEP = 10, LEVEL_MAX = 364;
constexpr std::size_t ROBBER_NAME_BYTES = 20;
constexpr std::uint32_t YEAR_MIN = 1800, YEAR_MAX = 2100;
constexpr std::size_t YEAR_DIGITS = 4, LEVEL_DIGITS = 3, CASH_DIGITS = 9, QUANTITY_DIGITS = 2;
// Numbers of the typed fields: 30 to 33 are robber names, 34 to 37 their begin years, 38 the
// robbery level, 39 the selected player's cash, and port quantities start at 40. store_number
// tells them apart by comparing, so their order matters.
constexpr std::uint32_t ROBBER_NAMES = 30, BEGIN_YEARS = 34, LEVEL_FIELD = 38, CASH_FIELD = 39,
                        QUANTITIES = 40;
constexpr std::uint32_t ADD_REFUSED_BIT = 1;
constexpr std::uint8_t DONE = sim::OPTION_DONE;
constexpr std::uint8_t END_OF_MONTH = 3, START_OF_MONTH = 2;
constexpr std::uint32_t DEFEAT = 3;
constexpr ui::Rgba8 ERROR_RED = ui::Rgba8::from_u32(0xff7a8cf0);
constexpr std::array<std::string_view, GOAL_COUNT> GOAL_NAMES{"Bronze", "Silver", "Gold", "Defeat"};

struct TabLabel {
  std::uint32_t text_id;
  std::string_view english;
};
// In the order of the cases in build_page: a tab's place in this table is its number. The text ids
// do not run in order, so they cannot stand in for the place.
constexpr std::array<TabLabel, TAB_COUNT> TABS{{{1308, "General"},
                                                {1309, "Victory Conditions"},
                                                {1311, "Players"},
                                                {1319, "Player Pool"},
                                                {1312, "Managers"},
                                                {1313, "Economy"},
                                                {1314, "Engines"},
                                                {1315, "Industry"},
                                                {1316, "Restrictions"},
                                                {1317, "Ports"},
                                                {1318, "Robbers"}}};

// The editor's writes to the scenario; none without a game.
std::optional<sim::ScenarioEdit> edit_of(App& app) {
  GameSession* g = app.game();
  return g != nullptr ? sim::ScenarioEdit::of(g->world) : std::nullopt;
}
const formats::Map* map_of(const App& app) {
  const GameSession* g = app.game();
  return g != nullptr && g->world.state ? &g->world.state->map : nullptr;
}

sim::Bytes bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const formats::TextTable& game_texts(const App& app) {
  // The function returns a reference, so the fallback for a missing language has to outlive the
  // call; it is an empty table.
  static const formats::TextTable none{};
  if (app.lang.current) return *app.lang.current;
  if (app.lang.base) return *app.lang.base;
  return none;
}

std::optional<std::uint16_t> selected_player(const App& app, const MapOptionsForm& form) {
  const formats::Map* map = map_of(app);
  if (map == nullptr) return std::nullopt;
  const std::vector<std::uint16_t> ids = sim::scenario_player_list(*map);
  if (ids.empty()) return std::nullopt;
  // A row past the end picks the last player instead of reading outside the list: row 5 with three
  // players gives the third.
  return ids[std::min<std::uint64_t>(form.player_row, ids.size() - 1)];
}

// Skips other characters instead of stopping at them, so "1,850" with a limit of 4 gives "1850".
std::string digits_of(std::string_view text, std::size_t most) {
  std::string out;
  for (const char c : text)
    if (c >= '0' && c <= '9' && out.size() < most) out.push_back(c);
  return out;
}
// Expects nothing but digits and does not check for overflow; the callers pass at most nine. Empty
// text counts as 0.
std::uint64_t number_of(std::string_view digits) {
  std::uint64_t v = 0;
  for (const char c : digits) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

// Goal g is the outcome effect g + 1 of a rule's first group. Read from the
// stored bytes: finding a goal's rule runs on every keystroke and rebuild,
// over rule lists of any length.
constexpr std::size_t OUTCOME_GROUP = 0, FIRST_GOAL_EFFECT = 1;
bool carries_goal(const formats::EventFileRecord& rule, std::size_t goal) {
  return sim::stored_effect(rule, OUTCOME_GROUP, goal + FIRST_GOAL_EFFECT) != 0;
}

// The player actions: the operation's code becomes the message.
void player_tail(App& app, MapOptionsForm& form, std::uint8_t code) {
  form.message = code == DONE ? std::string() : editor_validation_text(app, code, 0);
  // Digits typed before the operation may no longer match the player; without them number_start
  // begins from the stored value again.
  form.edit_buffer.reset();
}

// Runs a player operation on the selected player, with the data tables.
template <class F>
void player_action(App& app, MapOptionsForm& form, F&& op) {
  std::optional<sim::ScenarioEdit> edit = edit_of(app);
  const std::optional<std::uint16_t> player = selected_player(app, form);
  // Without data tables, a scenario or a player nothing happens, and no undo copy is taken either.
  if (!app.data_tables || !edit || !player) return;
  map_options_changed(app, form);
  player_tail(app, form, op(*edit, *player));
}

void add_player(App& app, MapOptionsForm& form) {
  if (std::optional<sim::ScenarioEdit> edit = edit_of(app); app.data_tables && edit) {
    map_options_changed(app, form);
    const std::uint32_t r = edit->add_player(game_texts(app));
    // The lowest byte tells whether the operation was refused, and the next one holds the reason:
    // 0x0301 gives code 3, while a result with 0 in the lowest byte counts as done.
    const std::uint8_t code = (r & 0xFF) == 0 ? DONE : static_cast<std::uint8_t>(r >> 8);
    player_tail(app, form, code);
  }
  const formats::Map* map = map_of(app);
  const std::size_t count = map != nullptr ? sim::scenario_player_list(*map).size() : 0;
  // The last row is selected afterwards, or row 0 when there are no players, which keeps count - 1
  // from wrapping.
  form.player_row = count == 0 ? 0 : count - 1;
}

void delete_player(App& app, MapOptionsForm& form) {
  const std::optional<std::uint16_t> player = selected_player(app, form);
  if (!player) return;
  if (std::optional<sim::ScenarioEdit> edit = edit_of(app); app.data_tables && edit) {
    map_options_changed(app, form);
    player_tail(app, form, edit->remove_player(*player));
  }
  // The selection moves up one row, so that deleting the last row still leaves a listed one
  // selected; row 0 stays.
  if (form.player_row > 0) --form.player_row;
}

void step_year(App& app, std::int32_t step) {
  std::optional<sim::ScenarioEdit> edit = edit_of(app);
  if (!edit) return;
  // Signed arithmetic lets the step be negative, and the clamp comes before the narrowing to 16
  // bits. 2095 + 10 ends at 2100.
  const std::int32_t year = clock_date(app.game()->world.clock).year + step;
  edit->set_start_year(static_cast<std::uint16_t>(std::clamp<std::int32_t>(year, FIRST_YEAR, LAST_YEAR)));
}

void step_robbery_level(App& app, bool up) {
  std::optional<sim::ScenarioEdit> edit = edit_of(app);
  if (!edit) return;
  const std::uint32_t level = sim::robbery_level(edit->map());
  // At 10 or less a step down gives 0, because the unsigned subtraction would wrap. Going up, 360
  // + 10 is cut to 364.
  const std::uint32_t v = up ? level + LEVEL_STEP : (level > LEVEL_STEP ? level - LEVEL_STEP : 0);
  edit->set_robbery_level(std::min(v, LEVEL_MAX));
}

void step_port_cargo(App& app, std::uint32_t id) {
  std::optional<sim::ScenarioEdit> edit = edit_of(app);
  if (!edit) return;
  const formats::Map* map = &edit->map();
  using enum MapOptionsAction;
  const auto supplied_k = action_offset(id, FirstSuppliedCargo, LastSuppliedCargo);
  const bool supplied = supplied_k.has_value();
  // Each port has two ids, step back and step forward, so k / 2 is the port and k % 2 the
  // direction: k = 5 is port 2, forward. Demanded ids are counted from their own first id; the
  // caller has checked that the id lies in one of the two groups.
  const std::uint32_t k = supplied ? *supplied_k : id - action_id(FirstDemandedCargo);
  const std::uint32_t port = k / 2;
  const std::int32_t step = k % 2 == 0 ? -1 : 1;
  const auto field = supplied ? header::PORT_SUPPLIED.at(port) : header::PORT_DEMANDED.at(port);
  // A header too short to hold this byte has no cargo to step, and reading it would run past the
  // end.
  if (map->header.size() < field.end()) return;
  const std::uint8_t next = step_cargo(formats::get(core::Bytes(map->header), field), step, supplied);
  if (supplied) {
    edit->set_port_supplied_cargo(port, next);
  } else {
    edit->set_port_demanded_cargo(port, next);
  }
}

// The world-changing ids; false for the ids that only move the view.
bool options_world_action(App& app, std::uint32_t id, MapOptionsForm& form) {
  std::optional<sim::ScenarioEdit> edit = edit_of(app);
  if (!edit) return false;
  const auto change = [&] { map_options_changed(app, form); };
  using enum MapOptionsAction;
  // action_offset returns an optional, so the first id of a group, with offset 0, still counts as
  // a match. In each branch change() comes before the edit, because the undo copy must show the
  // scenario as it was.
  if (const auto restriction = action_offset(id, FirstRestriction, LastRestriction)) {
    change();
    edit->flip_restriction(*restriction);
  } else if (const auto financial = action_offset(id, FirstFinancialModel, LastFinancialModel)) {
    change();
    edit->set_financial_model(static_cast<std::uint8_t>(*financial));
  } else if (const auto industrial = action_offset(id, FirstIndustrialModel, LastIndustrialModel)) {
    change();
    edit->set_industrial_model(static_cast<std::uint8_t>(*industrial));
  } else if (const auto set = action_offset(id, OriginalIndustries, ExpansionIndustries)) {
    change();
    edit->set_industry_set(static_cast<std::uint8_t>(*set));
  } else if (const auto year = action_offset(id, YearMinus10, YearPlus10)) {
    constexpr std::array<std::int32_t, 4> STEPS{-10, -1, 1, 10};
    change();
    step_year(app, STEPS[*year]);
  } else if (action_offset(id, CashDown, CashUp)) {
    change();
    starting_cash_step(app, id == action_id(CashUp));
  } else if (const auto persona = action_offset(id, FirstPoolPersona, LastPoolPersona)) {
    change();
    // Personas are numbered from 1 here, while offsets start at 0.
    edit->flip_pool_persona(*persona + 1);
  } else if (const auto manager = action_offset(id, FirstManager, LastManager)) {
    change();
    edit->flip_manager(*manager);
  } else if (const auto engine = action_offset(id, FirstEngine, LastEngine)) {
    change();
    edit->flip_engine(*engine);
  } else if (const auto supply = action_offset(id, FirstAnnualSupply, LastManufacturedSupply)) {
    change();
    // The port is the offset modulo 4, so offsets 1 and 5 both mean port 1; comparing the id with
    // LastAnnualSupply tells annual from manufactured supply.
    edit->set_port_annual_supply(*supply % 4, id <= action_id(LastAnnualSupply));
    // Otherwise digits typed earlier would go on standing in for the value just set.
    form.edit_buffer.reset();
  } else if (action_offset(id, FirstSuppliedCargo, LastDemandedCargo)) {
    change();
    step_port_cargo(app, id);
  } else if (action_offset(id, RobberyDown, RobberyUp)) {
    change();
    step_robbery_level(app, id == action_id(RobberyUp));
    form.edit_buffer.reset();
  } else if (const auto pool_region = action_offset(id, FirstPoolRegion, LastPoolRegion)) {
    // The id is known but needs the data tables: it counts as handled, with no change and no undo
    // copy.
    if (!app.data_tables) return true;
    change();
    edit->select_pool_region(app.data_tables->image, static_cast<std::uint8_t>(*pool_region));
  } else if (const auto engine_region = action_offset(id, FirstEngineRegion, LastEngineRegion)) {
    if (!app.data_tables) return true;
    change();
    edit->enable_engine_set(app.data_tables->image, static_cast<std::uint8_t>(*engine_region));
  } else {
    return false;
  }
  return true;
}

void player_ids_action(App& app, std::uint32_t id, MapOptionsForm& form) {
  using enum MapOptionsAction;
  if (id == action_id(AddPlayer)) return add_player(app, form);
  if (id == action_id(DeletePlayer)) return delete_player(app, form);
  if (action_offset(id, PreviousPersona, NextPersona))
    return player_action(app, form, [&](sim::ScenarioEdit& e, std::uint16_t p) {
      return e.step_persona(game_texts(app), p, id == action_id(PreviousPersona) ? -1 : 1);
    });
  if (action_offset(id, Mandatory, Optional))
    return player_action(app, form, [&](sim::ScenarioEdit& e, std::uint16_t p) {
      return e.set_player_mandatory(p, id == action_id(Mandatory));
    });
  if (const auto role = action_offset(id, FirstRole, LastRole))
    return player_action(app, form, [&](sim::ScenarioEdit& e, std::uint16_t p) {
      // The role buttons must follow the values of PlayerRole from 0, since the offset is cast as
      // it is.
      return e.set_player_kind(p, static_cast<sim::PlayerRole>(*role));
    });
  if (id == action_id(AllowOverride))
    return player_action(app, form,
                         [&](sim::ScenarioEdit& e, std::uint16_t p) { return e.flip_allow_override(p); });
}

// Where typing starts from: the digits being typed, else the stored value.
std::string number_start(App& app, const MapOptionsForm& form, std::uint32_t field) {
  // The typed digits come before the stored value because the two can differ: a year of "18" is
  // kept here but not stored.
  if (form.edit_buffer && form.buffer_field == field) return *form.edit_buffer;
  if (field < BEGIN_YEARS) {
    const formats::Map* map = map_of(app);
    const auto robber = map != nullptr ? sim::robber_name(*map, field - ROBBER_NAMES) : std::nullopt;
    return robber ? robber->name : std::string();
  }
  return number_field_value(app, form, field);
}

void store_number(App& app, MapOptionsForm& form, std::uint32_t field, std::string text) {
  std::optional<sim::ScenarioEdit> edit = edit_of(app);
  if (!edit) return;
  if (field < BEGIN_YEARS) {
    // Cutting at 20 bytes can split a character; bytes are then taken off the end until the text
    // is valid UTF-8 again.
    text.resize(std::min(text.size(), ROBBER_NAME_BYTES));
    while (!text.empty() && !is_valid_utf8(text)) text.pop_back();
    edit->set_robber_name(field - ROBBER_NAMES, bytes_of(text));
    form.edit_buffer.reset();
    return;
  }
  std::string digits;
  if (field < LEVEL_FIELD) {
    digits = digits_of(text, YEAR_DIGITS);
    const std::uint64_t year = number_of(digits);
    // A half-typed year stays in the buffer alone: on the way to 1850, "1", "18" and "185" are out
    // of range, and the old year stays until the last digit. Empty text stores 0.
    if (digits.empty() || (year >= YEAR_MIN && year <= YEAR_MAX))
      edit->set_robber_begin_year(field - BEGIN_YEARS, static_cast<std::uint32_t>(year));
  } else if (field == LEVEL_FIELD) {
    digits = digits_of(text, LEVEL_DIGITS);
    // "999" is stored as 364, while the buffer keeps what was typed.
    edit->set_robbery_level(std::min(static_cast<std::uint32_t>(number_of(digits)), LEVEL_MAX));
  } else if (field == CASH_FIELD) {
    digits = digits_of(text, CASH_DIGITS);
    const std::optional<std::uint16_t> player = selected_player(app, form);
    // Empty text leaves the cash as it was, so clearing the field to type a new amount does not
    // set the player to 0 on the way.
    if (!digits.empty() && player)
      edit->set_player_cash(*player, static_cast<std::int64_t>(number_of(digits)));
  } else {
    digits = digits_of(text, QUANTITY_DIGITS);
    edit->set_port_quantity(field - QUANTITIES, static_cast<std::int32_t>(number_of(digits)));
  }
  // The buffer belongs to one field; typing in another finds a different number here and starts
  // from that field's stored value.
  form.buffer_field = field;
  form.edit_buffer = std::move(digits);
}

bool number_edit(App& app, MapOptionsForm& form, std::uint32_t field, std::optional<std::string_view> typed) {
  if (field < FIRST_NUMBER_FIELD || field > LAST_NUMBER_FIELD) return false;
  if (map_of(app) == nullptr) return true;
  std::string text = number_start(app, form, field);
  if (typed) {
    text += *typed;
  } else if (!text.empty()) {
    drop_last_char(text);
  }
  map_options_changed(app, form);
  store_number(app, form, field, std::move(text));
  return true;
}

void build_general(App& app, const FormContext& f) {
  GameSession* g = app.game();
  const formats::Map& map = g->world.state->map;
  const float wide = f.units_w() - 170;
  form_label(f, 20, 100, 120, app.lang.app_text("Name"), FORM_TAN);
  // Field 0 here is focus number 1 in the keyboard code, and the briefing's 1 is 2 there.
  form_field(f, 150, 100, wide, 0, sim::map_name(map));
  form_label(f, 20, 134, 120, app.lang.app_text("Briefing text"), FORM_TAN);
  form_text_area(f, 150, 134, wide, 120, 1, sim::map_description(map));
  form_label(f, 20, 268, 120, app.lang.app_text("Start year"), FORM_TAN);
  form_push_button(f, 150, 268, 44, "-10", action_id(MapOptionsAction::YearMinus10));
  form_push_button(f, 198, 268, 36, "-1", action_id(MapOptionsAction::YearMinus1));
  form_label(f, 240, 268, 60, std::to_string(clock_date(g->world.clock).year), FORM_CREAM);
  form_push_button(f, 304, 268, 36, "+1", action_id(MapOptionsAction::YearPlus1));
  form_push_button(f, 344, 268, 44, "+10", action_id(MapOptionsAction::YearPlus10));
  form_label(f, 20, 300, 120, app.lang.app_text("Starting cash"), FORM_TAN);
  form_push_button(f, 150, 300, 36, "-", action_id(MapOptionsAction::CashDown));
  const auto cash = static_cast<std::int64_t>(sim::scenario_starting_cash(map));
  form_label(f, 192, 300, 140, money_text_plain(cash), FORM_CREAM);
  form_push_button(f, 336, 300, 36, "+", action_id(MapOptionsAction::CashUp));
}

void build_goals(App& app, const FormContext& f, const MapOptionsForm& form) {
  const float wide = f.units_w() - 124;
  form_label(
      f, 20, 100, f.units_w() - 40,
      app.lang.app_text("Each goal is a rule: the condition below must hold. Leave a goal empty for none."),
      FORM_TAN);
  for (std::size_t g = 0; g < GOAL_COUNT; ++g) {
    const float y = 130 + 62 * static_cast<float>(g);
    const auto n = static_cast<std::uint32_t>(g);
    form_label(f, 20, y, 80, app.lang.app_text(GOAL_NAMES[g]), FORM_GOLD);
    // Conditions are numbered from 10 and texts from 20, one per goal; edit_map_options counts
    // them from 11 and 21.
    form_field(f, 104, y, wide, 10 + n, form.goal_conditions[g]);
    // The line below the condition has two uses: the goal's text when the condition compiles, the
    // reason when it does not.
    if (auto checked = sim::lang_check(form.goal_conditions[g]); checked) {
      form_field(f, 104, y + 28, wide, 20 + n, goal_rule_text(app, g));
    } else {
      form_label(f, 104, y + 28, wide, checked.error().message(), ERROR_RED);
    }
  }
}

void build_page(App& app, const FormContext& f, const MapOptionsForm& form) {
  switch (form.tab) {
    case 0:
      return build_general(app, f);
    case 1:
      return build_goals(app, f, form);
    case 2:
      return map_options_players_page(app, f, form);
    case 3:
      return map_options_pool_page(app, f);
    case 4:
      return map_options_managers_page(app, f);
    case 5:
      return map_options_economy_page(app, f);
    case 6:
      return map_options_engines_page(app, f);
    case 7:
      return map_options_industry_page(app, f);
    case 8:
      return map_options_restrictions_page(app, f);
    case 9:
      return map_options_ports_page(app, f, form);
    default:
      return map_options_robbers_page(app, f, form);
  }
}

}  // namespace

void open_map_options(App& app) {
  MapOptionsForm form;
  // The first rule that carries a goal supplies its condition; a goal without a rule starts empty.
  if (const formats::Map* map = map_of(app))
    for (std::size_t g = 0; g < GOAL_COUNT; ++g)
      if (const auto index = goal_rule_index(app, g)) form.goal_conditions[g] = map->rules[*index].condition;
  editor_show_modal(app, EditorModal{std::move(form)}, 0);
}

void map_options_changed(App& app, MapOptionsForm& form) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) return;
  // The flag lives in the form, so the copy is taken once for each opening of the dialog. This
  // needs the changed form to be kept, which is one reason why map_options_action puts its copy
  // back at the end.
  if (!form.undo_taken && g->world.state) {
    editor_undo_push(app);
    form.undo_taken = true;
  }
  g->editor->dirty = true;
}

void map_options_close(App& app, const MapOptionsForm& form) {
  std::optional<sim::ScenarioEdit> edit = edit_of(app);
  for (std::size_t g = 0; edit && g < GOAL_COUNT; ++g) {
    // A rule goes only if its condition was emptied in this dialog and is still blank. A goal that
    // was not touched keeps its rule, whatever its condition.
    if (!form.goal_cleared[g] || !trim_unicode_space(form.goal_conditions[g]).empty()) continue;
    // The index is looked up anew for each goal, because removing one rule shifts those behind it.
    if (const auto index = goal_rule_index(app, g)) edit->remove_rule(*index);
  }
  editor_close_modal(app);
  app.rebuild_ui();
}

void map_options_select_player(App& app, std::uint64_t row) {
  EditorState* e = editor_of(app);
  if (e == nullptr || !e->modal) return;
  if (auto* form = std::get_if<MapOptionsForm>(&e->modal->value)) {
    form->player_row = row;
    form->message.clear();
    // The digits were typed for the player selected before and would be carried over to this one.
    form->edit_buffer.reset();
  }
  app.rebuild_ui();
}

void map_options_action(App& app, std::uint32_t id, MapOptionsForm form) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) return;
  // Both ids just close the dialog: the changes are in the scenario by now, and taking them back
  // is left to undo.
  if (id == action_id(ModalAction::Ok) || id == action_id(ModalAction::Cancel))
    return map_options_close(app, form);
  if (const auto tab = action_offset(id, MapOptionsAction::FirstTab, MapOptionsAction::LastTab)) {
    form.tab = *tab;
    form.edit_buffer.reset();
    form.message.clear();
    // The focus number belongs to a field of the old page; typing would otherwise go on changing a
    // field that is no longer shown.
    g->editor->focused_field = 0;
  } else if (action_offset(id, MapOptionsAction::AddPlayer, MapOptionsAction::AllowOverride)) {
    player_ids_action(app, id, form);
  } else {
    options_world_action(app, id, form);
  }
  g->set_editor_modal(EditorModal{std::move(form)});
  app.rebuild_ui();
}

bool map_option_number_edit(App& app, MapOptionsForm& form, std::uint32_t field, std::string_view text) {
  return number_edit(app, form, field, text);
}

bool map_option_number_edit_b(App& app, MapOptionsForm& form, std::uint32_t field) {
  return number_edit(app, form, field, std::nullopt);
}

void starting_cash_step(App& app, bool up) {
  std::optional<sim::ScenarioEdit> edit = edit_of(app);
  if (!edit) return;
  const double x = sim::scenario_starting_cash(edit->map());
  // The step depends on the amount before it: 950,000 goes up to 1,000,000 and then to 1,500,000,
  // but two steps down from there lead to 500,000. The result is given to all players, over any
  // amounts set one by one.
  const double step = x < CASH_BIG ? STEP_SMALL : STEP_BIG;
  edit->set_all_players_cash(std::clamp(up ? x + step : x - step, 0.0, CASH_MAX));
}

std::optional<std::size_t> goal_rule_index(const App& app, std::size_t goal) {
  const formats::Map* map = map_of(app);
  if (map == nullptr) return std::nullopt;
  // The first match counts; later rules with the same goal are left alone.
  for (std::size_t i = 0; i < map->rules.size(); ++i)
    if (carries_goal(map->rules[i], goal)) return i;
  return std::nullopt;
}

void goal_condition_edit(App& app, MapOptionsForm& form, std::size_t goal, std::string_view text) {
  std::optional<sim::ScenarioEdit> edit = edit_of(app);
  if (!edit || goal >= GOAL_COUNT) return;
  const formats::Map* map = &edit->map();
  // An emptied goal keeps its rule until the dialog closes, so that a
  // condition retyped from scratch changes only the condition.
  form.goal_cleared[goal] = trim_unicode_space(text).empty();
  if (form.goal_cleared[goal] || !sim::lang_check(text)) return;
  if (const auto index = goal_rule_index(app, goal)) {
    sim::ScenarioEvent view = sim::ScenarioEvent::from_file_record(map->rules[*index]);
    if (view.set_condition(text))
      edit->replace_rule(*index, sim::event_file_record_from_edited_event(map->rules[*index], view));
    return;
  }
  sim::ScenarioEvent rule = sim::ScenarioEvent::defaults();
  if (!rule.set_condition(text)) return;
  // This effect is what carries_goal looks for, so the next keystroke finds the rule and changes
  // it instead of appending another. Gold, goal 2, sets effect 3.
  rule.effects[OUTCOME_GROUP][goal + FIRST_GOAL_EFFECT] = 1;
  rule.comment = std::string(GOAL_NAMES[goal]);
  rule.trigger = goal == DEFEAT ? START_OF_MONTH : END_OF_MONTH;
  edit->append_rule(sim::event_file_record_from_edited_event(std::nullopt, rule));
}

std::string goal_rule_text(const App& app, std::size_t goal) {
  const auto index = goal_rule_index(app, goal);
  // The rule's decoded text is its stored first text as it stands.
  return index ? map_of(app)->rules[*index].texts[0] : std::string();
}

void goal_text_edit(App& app, std::size_t goal, std::string_view text) {
  const auto index = goal_rule_index(app, goal);
  std::optional<sim::ScenarioEdit> edit = edit_of(app);
  // Without a rule there is no place for the text; it can be stored once a condition has compiled
  // and made the rule.
  if (!index || !edit) return;
  const formats::Map& map = edit->map();
  sim::ScenarioEvent view = sim::ScenarioEvent::from_file_record(map.rules[*index]);
  view.text = std::string(text);
  edit->replace_rule(*index, sim::event_file_record_from_edited_event(map.rules[*index], view));
  if (EditorState* e = editor_of(app)) e->dirty = true;
}

void build_map_options(App& app, const FormContext& f, const MapOptionsForm& form) {
  form_heading(f, app.lang.app_text("Map Options"));
  const float w = (f.units_w() - 40) / TABS_PER_ROW;
  // Six tabs to a row: tab 7 stands in column 1 of the second row, at y 68.
  for (std::uint32_t v = 0; v < TAB_COUNT; ++v)
    form_toggle(f, 20 + static_cast<float>(v % TABS_PER_ROW) * w,
                38 + 30 * static_cast<float>(v / TABS_PER_ROW), w - 3,
                app.lang.text(TABS[v].text_id, TABS[v].english), action_id(MapOptionsAction::FirstTab, v),
                form.tab == v);
  const GameSession* g = app.game();
  // Without a world state only the heading and the tabs are drawn, since a page such as
  // build_general reads the state without a test.
  if (g == nullptr || !g->world.state) return;
  build_page(app, f, form);
  form_ok_cancel(f, app.lang.text(451, "OK"), "");
}

}  // namespace kelvo::game
