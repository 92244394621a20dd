/*
 * Drives the map editor's dialogs as a user would and checks what comes of it. Clicks are sent as
 * action ids and typing as single key presses, both through the app, and the results are read back
 * from the map's own bytes, from the open dialog's form or from the nodes of the drawn UI tree.
 * The fixture must open a map before its other helpers are used, since they reach through the app
 * into the editor state. Typing goes to whichever field has the focus, so tests pick a tab, click
 * a field and then send keys. The longest test saves the edited map and parses the written file
 * again to compare it with what was entered.
 */
#include "app_fixture.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/persona.hpp"
#include "vesk-formats/records/settings.hpp"
#include "vesk-game/editor/editor.hpp"
#include "vesk-game/editor/map_options_pages.hpp"
#include "vesk-game/startup/keys.hpp"
#include "vesk-sim/scenario/event.hpp"
#include "vesk-sim/scenario/options.hpp"

#include <functional>

namespace kelvo::game {
namespace {

using testing::AppTest;
using testing::game_dir;
namespace header = formats::header_field;
namespace global = formats::global_field;

// One key code serves for every typed character: the character itself travels in the text
// argument, so the code need not match it.
const std::uint8_t LETTER = key_from_name("KeyA");

// Gathers texts in tree order, with both bounds included. Passing the same id twice reads one
// control; form fields are read that way, since their shown text sits in a toggle node.
std::vector<std::string> toggles(const ui::Ui& tree, std::uint32_t lo, std::uint32_t hi) {
  std::vector<std::string> out;
  for (const ui::Node& n : tree.nodes)
    if (const auto* t = n.kind.get<ui::NodeKind::Toggle>(); t && t->action >= lo && t->action <= hi)
      out.push_back(t->text);
  return out;
}
// Also false when no toggle has the action, so a false result alone does not prove that the
// control is on the page.
bool selected(const ui::Ui& tree, std::uint32_t action) {
  for (const ui::Node& n : tree.nodes)
    if (const auto* t = n.kind.get<ui::NodeKind::Toggle>(); t && t->action == action) return t->selected;
  return false;
}
// The whole label must match; part of a longer label does not count.
bool has_label(const ui::Ui& tree, std::string_view text) {
  for (const ui::Node& n : tree.nodes)
    if (const auto* l = n.kind.get<ui::NodeKind::Label>(); l && l->text == text) return true;
  return false;
}
bool has_button(const ui::Ui& tree, std::uint32_t action) {
  for (const ui::Node& n : tree.nodes)
    if (const auto* b = n.kind.get<ui::NodeKind::Button>(); b && b->action == action) return true;
  return false;
}

// An effect of 0 writes no effect at all, which gives a rule that belongs to no goal. The check is
// EXPECT because ASSERT returns without a value and cannot be used in a function that returns one.
sim::ScenarioEvent goal_rule(std::string condition, std::size_t effect) {
  sim::ScenarioEvent e = sim::ScenarioEvent::defaults();
  EXPECT_TRUE(e.set_condition(condition));
  if (effect != 0) e.effects[0][effect] = 1;
  return e;
}

struct MapOptionsTest : AppTest {
  // The app is made on the first call only, so a second call opens another map in the same app. A
  // failed ASSERT leaves just this helper, not the test that called it.
  void editor(const std::filesystem::path& file = game_dir() / "maps/DEMO.MP2") {
    if (!app) make();
    ASSERT_TRUE(editor_open_path(*app, file));
  }
  EditorState& e() { return *app->game()->editor; }
  formats::Map& map() { return app->game()->world.state->map; }
  // Throws std::bad_variant_access when the open dialog is of another kind, so Map Options must be
  // open.
  MapOptionsForm& form() { return std::get<MapOptionsForm>(e().modal->value); }
  void click(std::uint32_t id) { app->dispatch_ui_events({ui::UiEvent::click(id)}); }
  // Rows count from 0, although the list shows its first player as number 1.
  void row(std::uint64_t r) {
    app->dispatch_ui_events({ui::UiEvent::row_selected(action_id(ModalAction::PlayerList), r)});
  }
  // A press followed by a release. The text goes with the press and the release carries none.
  void key(std::uint8_t code, std::string_view text = {}) {
    app->key_input(code, true, false, text);
    app->key_input(code, false, false, {});
  }
  // Sends one byte per key, which suits ASCII only. A character of several bytes has to go through
  // key in one piece, as the typing test does with its two-byte letter.
  void type(std::string_view text) {
    for (const char c : text) key(LETTER, std::string_view(&c, 1));
  }
  // Tests that want an empty field pass a count above the length of the text; the presses left
  // over do nothing.
  void backspace(int n = 1) {
    for (int i = 0; i < n; ++i) key(KEY_BACKSPACE);
  }
  // Opens the dialog on a tab and focuses field index n.
  void focus(std::uint32_t tab, std::uint32_t n) {
    // An open Map Options dialog is kept along with what was changed in it, so several calls in
    // one test still work in a single dialog. With another dialog or none, it is opened anew.
    if (!e().modal || e().modal->kind() != EditorModalKind::MapOptions) open_map_options(*app);
    click(action_id(MapOptionsAction::FirstTab, tab));
    click(form_field_id(n));
  }
  // Decodes the map's records into separate events. Changing the result does not change the map.
  std::vector<sim::ScenarioEvent> rules() {
    std::vector<sim::ScenarioEvent> out;
    for (const auto& r : map().rules) out.push_back(sim::ScenarioEvent::from_file_record(r));
    return out;
  }
  std::uint8_t global_byte(std::size_t at) { return map().global[at]; }
};

// ---- the dialog ----

TEST_F(MapOptionsTest, OpeningReadsTheGoalsFromTheFirstRuleOfEachEffect) {
  editor();
  map().rules.clear();
  // Goal g belongs to effect g + 1. The 1900 rule has no goal effect and is passed over, 1850 with
  // effect 1 fills slot 0, and of the two rules with effect 3 the earlier one, 1860, fills slot 2.
  // Slots 1 and 3 have no rule and stay empty.
  for (const auto& [c, effect] : std::vector<std::pair<std::string, std::size_t>>{{"GameYear >= 1900", 0},
                                                                                  {"GameYear >= 1860", 3},
                                                                                  {"GameYear >= 1850", 1},
                                                                                  {"GameYear >= 1870", 3}})
    map().rules.push_back(sim::event_file_record_from_event(goal_rule(c, effect)));
  open_map_options(*app);
  EXPECT_EQ(form().goal_conditions,
            (std::array<std::string, 4>{"GameYear >= 1850", "", "GameYear >= 1860", ""}));
  EXPECT_EQ(form().tab, 0u);
  // 0 means that no field has the focus. A focused field n reads as n + 1, so field 1 gives 2.
  EXPECT_EQ(e().focused_field, 0);
  EXPECT_TRUE(has_button(app->ui, action_id(ModalAction::Ok)));
  EXPECT_FALSE(has_button(app->ui, action_id(ModalAction::Cancel))) << "the dialog has no Cancel";
  EXPECT_EQ(
      toggles(app->ui, action_id(MapOptionsAction::FirstTab), action_id(MapOptionsAction::LastTab)).size(),
      11u);
  EXPECT_FALSE(e().dirty);
}

// Both the changed flag and the undo stack are checked, so a view action that pushed an undo entry
// would be caught even if it left the flag alone.
TEST_F(MapOptionsTest, ViewActionsNeverMarkTheMapChanged) {
  editor();
  open_map_options(*app);
  for (std::uint32_t id = action_id(MapOptionsAction::FirstTab); id <= action_id(MapOptionsAction::LastTab);
       ++id)
    click(id);
  click(action_id(MapOptionsAction::FirstTab, 2));
  row(1);
  click(action_id(ModalAction::PlayerList));
  click(7999);
  EXPECT_FALSE(e().dirty);
  EXPECT_TRUE(e().undo.empty());
  click(action_id(ModalAction::Ok));
  EXPECT_FALSE(e().modal);
}

TEST_F(MapOptionsTest, StartYearAndStartingCashStepWithinTheirRanges) {
  editor();
  open_map_options(*app);
  struct Year {
    std::uint16_t from;
    std::uint32_t id;
    std::uint16_t to;
  };
  // The year is held within 1700 and 2100: 1705 - 10 would be 1695 and stops at 1700, 2095 + 10
  // would be 2105 and stops at 2100, while 1850 - 1 gives a plain 1849.
  for (const Year c : {Year{1705, action_id(MapOptionsAction::YearMinus10), 1700},
                       Year{2095, action_id(MapOptionsAction::YearPlus10), 2100},
                       Year{1850, action_id(MapOptionsAction::YearMinus1), 1849}}) {
    // The start year is set in the map behind the editor's back, so the world clock is brought in
    // line by hand before the click. Afterwards the clock and the stored setting must agree.
    sim::scenario_set_start_year(map(), c.from);
    app->game()->world.clock = map().clock_minutes;
    click(c.id);
    EXPECT_EQ(clock_date(app->game()->world.clock).year, c.to) << c.from;
    EXPECT_EQ(formats::get(core::Bytes(map().settings), formats::settings_field::START_YEAR), c.to);
  }
  struct Cash {
    double from;
    bool up;
    double to;
  };
  // The step is 50,000 below a million and 500,000 from there on: 950,000 goes up to 1,000,000,
  // and 1,000,000 comes down to 500,000. The ends hold at 0 and 50,000,000, so 49,800,000 goes up
  // by only 200,000.
  for (const Cash c : {Cash{0, false, 0}, Cash{49'800'000, true, 50'000'000}, Cash{1'000'000, false, 500'000},
                       Cash{950'000, true, 1'000'000}}) {
    sim::set_all_players_cash(map(), c.from);
    click(c.up ? action_id(MapOptionsAction::CashUp) : action_id(MapOptionsAction::CashDown));
    EXPECT_EQ(sim::scenario_starting_cash(map()), c.to) << c.from;
  }
  EXPECT_TRUE(e().dirty);
}

TEST_F(MapOptionsTest, ToggleAndStepActionsWriteTheirBytes) {
  editor();
  open_map_options(*app);
  // Each byte is read before its click and expected to flip from 0 to 1 or from anything else to
  // 0. The test thus does not depend on what the map holds.
  const std::uint8_t restriction = global_byte(global::RESTRICTIONS.at(3).offset);
  click(action_id(MapOptionsAction::FirstRestriction, 3));
  EXPECT_EQ(global_byte(global::RESTRICTIONS.at(3).offset), restriction == 0 ? 1 : 0);
  const std::uint8_t manager = global_byte(global::MANAGER_ENABLED.at(5).offset);
  click(action_id(MapOptionsAction::FirstManager, 5));
  EXPECT_EQ(global_byte(global::MANAGER_ENABLED.at(5).offset), manager == 0 ? 1 : 0);
  const std::uint8_t engine = global_byte(global::ENGINE_ALLOWED.at(65).offset);
  click(action_id(MapOptionsAction::FirstEngine, 65));
  EXPECT_EQ(global_byte(global::ENGINE_ALLOWED.at(65).offset), engine == 0 ? 1 : 0);
  const std::uint8_t pooled = map().header[header::POOL_PERSONAS.at(39).offset];
  click(action_id(MapOptionsAction::FirstPoolPersona, 39));
  EXPECT_EQ(map().header[header::POOL_PERSONAS.at(39).offset], pooled == 0 ? 1 : 0);
  click(action_id(MapOptionsAction::FirstFinancialModel, 2));
  click(action_id(MapOptionsAction::FirstIndustrialModel, 1));
  // Both models share one value: the industrial model in bits 0 to 2 and the financial model in
  // bits 3 to 5. Models 2 and 1 give 2 * 8 + 1 = 17, and the mask leaves the higher bits out of
  // the comparison.
  EXPECT_EQ(formats::get(core::Bytes(map().settings), formats::settings_field::RULE_OPTIONS) & 0x3F,
            2 << 3 | 1);
  click(action_id(MapOptionsAction::ExpansionIndustries));
  EXPECT_EQ(formats::get(core::Bytes(map().header), header::INDUSTRY_SET), 1);
  // Robbery level: -10 floors at 0, +10 stops at 364.
  sim::set_robbery_level(map(), 5);
  click(action_id(MapOptionsAction::RobberyDown));
  EXPECT_EQ(sim::robbery_level(map()), 0u);
  sim::set_robbery_level(map(), 360);
  click(action_id(MapOptionsAction::RobberyUp));
  EXPECT_EQ(sim::robbery_level(map()), 364u);
}

TEST_F(MapOptionsTest, PortCargosStepThroughTheirListsAndModesSwitch) {
  editor();
  open_map_options(*app);
  click(action_id(MapOptionsAction::FirstTab, 9));
  // A view of the header, not a copy, so the checks below see what each click wrote.
  const core::Bytes h = map().header;
  struct Case {
    std::uint8_t from;
    std::int32_t step;
    bool supplied;
    std::uint8_t to;
  };
  // Both lists wrap round after 44, but the supplied one has 127 as an extra stop: 44 steps to 127
  // and 127 to 0, while a demanded 44 goes straight to 0. The value 45 is in neither list, so from
  // there a supplied cargo goes to the start or to 44. A demanded 127 steps forward to 1, not to
  // 0.
  for (const Case c :
       {Case{45, 1, true, 0}, Case{45, -1, true, 44}, Case{127, 1, true, 0}, Case{127, -1, true, 44},
        Case{44, 1, true, 127}, Case{44, 1, false, 0}, Case{0, -1, false, 44}, Case{127, 1, false, 1}})
    EXPECT_EQ(step_cargo(c.from, c.step, c.supplied), c.to) << int{c.from} << " " << c.step;
  // The arrows come in pairs, index 2 * port for back and 2 * port + 1 for forward, so index 1 is
  // port 0 forward and index 2 would be port 1 back.
  click(action_id(MapOptionsAction::FirstManufacturedSupply));  // port 0 manufactured
  click(action_id(MapOptionsAction::FirstSuppliedCargo, 1));    // its supplied cargo forward
  click(action_id(MapOptionsAction::FirstDemandedCargo, 1));    // its demanded cargo forward
  EXPECT_EQ(formats::get(h, header::PORT_ANNUAL.at(0)), 0);
  EXPECT_TRUE(has_button(app->ui, action_id(MapOptionsAction::FirstDemandedCargo)));
  click(action_id(
      MapOptionsAction::FirstAnnualSupply));  // annual again: the demanded cargo reads None, no arrows
  EXPECT_EQ(formats::get(h, header::PORT_DEMANDED.at(0)), 127);
  EXPECT_FALSE(has_button(app->ui, action_id(MapOptionsAction::FirstDemandedCargo)));
  // Annual supply left 127 as the demanded cargo. Going back to manufactured has to replace it, or
  // the port would demand nothing.
  click(action_id(MapOptionsAction::FirstManufacturedSupply));
  EXPECT_EQ(formats::get(h, header::PORT_DEMANDED.at(0)), 7)
      << "a manufactured port demands cargo 7 at first";
}

TEST_F(MapOptionsTest, PlayerActionsShowTheirRefusalsAndMoveTheSelection) {
  editor();
  open_map_options(*app);
  // Every person record of the map is in play, some outside the player
  // list: Add still gives a fifth player.
  {
    const std::size_t listed = sim::scenario_player_list(map()).size();
    click(action_id(MapOptionsAction::FirstTab, 2));
    click(action_id(MapOptionsAction::AddPlayer));
    EXPECT_TRUE(form().message.empty()) << form().message;
    ASSERT_EQ(sim::scenario_player_list(map()).size(), listed + 1);
    // The old length is the index of the row just added. Deleting it puts the list back to its
    // first size for the steps that follow.
    row(listed);
    click(action_id(MapOptionsAction::DeletePlayer));
    ASSERT_EQ(sim::scenario_player_list(map()).size(), listed);
  }
  click(action_id(MapOptionsAction::FirstTab, 2));
  // Delete of the last row moves the selection up; Add selects the new row.
  const std::size_t count = sim::scenario_player_list(map()).size();
  // Stops here with fewer than two players: the first one cannot be deleted, and count - 2 on an
  // unsigned number would wrap round.
  ASSERT_GE(count, 2u);
  row(count - 1);
  click(action_id(MapOptionsAction::DeletePlayer));
  EXPECT_EQ(sim::scenario_player_list(map()).size(), count - 1);
  // With four players, rows 0 to 3, deleting row 3 leaves row 2 selected. Without that move the
  // selection would point past the end of the list.
  EXPECT_EQ(form().player_row, count - 2);
  // The summary in the header follows every player action.
  EXPECT_EQ(formats::get(core::Bytes(map().header), header::PLAYERS_B), count - 1);
  // Moves the selection away from the end, so that Add has to bring it to the new row by itself.
  row(0);
  click(action_id(MapOptionsAction::AddPlayer));
  ASSERT_EQ(sim::scenario_player_list(map()).size(), count) << form().message;
  EXPECT_EQ(form().player_row, count - 1);
  EXPECT_TRUE(form().message.empty());
  // Adding stops at 32 players or when no person record is to be had.
  for (int n = 0; n < 40 && form().message.empty(); ++n) click(action_id(MapOptionsAction::AddPlayer));
  // The loop ends at the first refusal. Forty clicks are enough to reach 32 players from any
  // start, and the bound keeps the test from running on if no message ever appears.
  EXPECT_EQ(form().message, "At most 32 players.");
  // Selecting a row clears the last refusal, so the message checked next must come from the
  // delete.
  row(0);
  EXPECT_TRUE(form().message.empty());
  click(action_id(MapOptionsAction::DeletePlayer));
  EXPECT_EQ(form().message, app->lang.text(2290, "The first player is always mandatory."));
  click(action_id(MapOptionsAction::FirstRole, 1));
  EXPECT_EQ(form().message, app->lang.text(2291, "The first player may not be an AI only player."));
  click(action_id(MapOptionsAction::Optional));
  EXPECT_EQ(form().message, app->lang.text(2290, "The first player is always mandatory."));
}

TEST_F(MapOptionsTest, OneUndoTakesBackEverythingChangedInTheDialog) {
  editor();
  // A full copy, taken before the dialog opens, since opening it is where the single undo step
  // must lead back to.
  const formats::Map before = map();
  open_map_options(*app);
  click(action_id(MapOptionsAction::YearPlus10));
  click(action_id(MapOptionsAction::CashUp));
  focus(0, 0);
  type("xy");
  click(action_id(ModalAction::Ok));
  // Shows that the edits did reach the header. Without this, the equality after the undo would
  // hold even if nothing had been changed.
  EXPECT_NE(map().header, before.header);
  EXPECT_EQ(e().undo.size(), 1u);
  editor_undo(*app);
  EXPECT_EQ(map().header, before.header);
  EXPECT_EQ(map().settings, before.settings);
}

// ---- typed fields ----

TEST_F(MapOptionsTest, NumberFieldsKeepDigitsAndStoreWhatIsInRange) {
  editor();
  focus(10, 34);
  // The x is dropped and the field reads 186, which is not stored. With the 5 it reads 1865 and
  // is. Taking the 5 away again leaves 186 in the field while the map keeps 1865.
  type("1x86");
  EXPECT_EQ(sim::robber_name(map(), 0)->begin_year, 0) << "186 is no year";
  type("5");
  EXPECT_EQ(sim::robber_name(map(), 0)->begin_year, 1865);
  backspace();
  EXPECT_EQ(form().edit_buffer, "186");
  EXPECT_EQ(sim::robber_name(map(), 0)->begin_year, 1865);
  // An emptied year is stored as 0, unlike a half-typed one, which leaves the last good year in
  // place.
  backspace(3);
  EXPECT_EQ(sim::robber_name(map(), 0)->begin_year, 0);
  click(form_field_id(38));
  backspace(3);
  // The map takes the nearest allowed level at once, but the field goes on showing the digits
  // typed, so that further typing works on them.
  type("999");
  EXPECT_EQ(sim::robbery_level(map()), 364u);
  EXPECT_EQ(form().edit_buffer, "999");
  click(form_field_id(30));
  // 25 letters are cut to 20. A text field writes straight to the map and has no edit buffer; that
  // is kept for number fields.
  type("abcdefghijklmnopqrstuvwxy");
  EXPECT_EQ(sim::robber_name(map(), 0)->name, "abcdefghijklmnopqrst");
  EXPECT_FALSE(form().edit_buffer);
  // Quantities: two digits kept within 1..7 in annual supply.
  click(action_id(MapOptionsAction::FirstTab, 9));
  click(action_id(MapOptionsAction::FirstAnnualSupply, 1));
  click(form_field_id(41));
  backspace(3);
  // The third digit is refused and the field holds 12; the stored quantity is held at 7.
  type("123");
  EXPECT_EQ(form().edit_buffer, "12");
  EXPECT_EQ(formats::get(core::Bytes(map().header), header::PORT_QUANTITY.at(1)), 7.0F);
  // Cash of the selected player: nine digits at most.
  click(action_id(MapOptionsAction::FirstTab, 2));
  click(form_field_id(39));
  backspace(12);
  // Eleven digits are typed and the first nine stay.
  type("12345678901");
  const auto players = sim::scenario_player_rows(map());
  ASSERT_FALSE(players.empty());
  EXPECT_EQ(players.front().cash, 123456789.0);
  // Field 44 is not one of this dialog's number fields, so the edit is turned down.
  EXPECT_FALSE(map_option_number_edit(*app, form(), 44, "1"));
}

// While a number field has the focus it shows the digits typed; once the
// focus leaves it shows what the map holds, and typing again starts there.
TEST_F(MapOptionsTest, ANumberFieldLeftShowsTheStoredValue) {
  editor();
  const std::vector<std::uint16_t> players = sim::scenario_player_list(map());
  ASSERT_FALSE(players.empty());
  const auto port_quantity = [&] {
    return double{formats::get(core::Bytes(map().header), header::PORT_QUANTITY.at(1))};
  };
  // One field per row: what to type, what the map must then hold, and what the field must show
  // once the focus has gone. A mode_button of 0 means that there is no mode to set first.
  struct Case {
    std::uint32_t tab, mode_button, field;
    std::string keys;  // '\b': Backspace
    std::function<double()> stored;
    double want_stored;
    std::uint8_t leave_key;  // 0: the focus leaves by a click on another field
    std::string want_shown;
    std::uint32_t leave_field = 0;
  };
  // In turn: 1799 is too early a year, so the emptied field's 0 stays and shows as nothing; 12
  // becomes 7 in annual supply; 5 becomes 1 in manufactured supply; 999 becomes 364. Cash differs
  // from the year: five Backspaces take 35000 down to 3 and then to an empty field, and the empty
  // field does not overwrite the 3.
  const std::vector<Case> cases{
      {10, 0, 34, "\b\b\b\b1799", [&] { return double(sim::robber_name(map(), 0)->begin_year); }, 0, 0, "",
       30},
      {9, action_id(MapOptionsAction::FirstAnnualSupply, 1), 41, "\b\b12", port_quantity, 7, KEY_ENTER, "7"},
      {9, action_id(MapOptionsAction::FirstManufacturedSupply, 1), 41, "\b\b5", port_quantity, 1, 0, "1", 40},
      {10, 0, 38, "\b\b\b999", [&] { return double(sim::robbery_level(map())); }, 364, KEY_ENTER, "364"},
      {2, 0, 39, "\b\b\b\b\b", [&] { return sim::persona_view(map(), players[0])->cash; }, 3, KEY_ESCAPE,
       "3"},
  };
  // Gives the cash field exactly five digits, to match the five Backspaces of its case.
  sim::player_set_cash(map(), players[0], 35000);
  for (const Case& c : cases) {
    focus(c.tab, c.field);
    // The field is clicked again after the mode button, so the keys reach it whatever the button
    // did to the focus.
    if (c.mode_button != 0) {
      click(c.mode_button);
      click(form_field_id(c.field));
    }
    for (const char k : c.keys) {
      if (k == '\b') {
        backspace();
      } else {
        type(std::string_view(&k, 1));
      }
    }
    EXPECT_EQ(c.stored(), c.want_stored) << c.field;
    if (c.leave_key != 0) {
      key(c.leave_key);
    } else {
      click(form_field_id(c.leave_field));
    }
    EXPECT_EQ(toggles(app->ui, form_field_id(c.field), form_field_id(c.field)),
              std::vector<std::string>{c.want_shown})
        << c.field;
    // Checked a second time because leaving the field may change only what is shown, not what is
    // stored.
    EXPECT_EQ(c.stored(), c.want_stored) << c.field;
  }
  // Typed again, the cash field goes on from the 3 it shows.
  focus(2, 39);
  type("0");
  EXPECT_EQ(sim::persona_view(map(), players[0])->cash, 30);
}

TEST_F(MapOptionsTest, GoalConditionsMakeChangeAndOnClosingRemoveTheirRules) {
  editor();
  map().rules.clear();
  // Field 10 + g holds the condition of goal g and field 20 + g its message. Field 11 is therefore
  // goal 1, whose rule sets effects[0][2].
  focus(1, 11);
  type("GameYear >= 1870");
  // The condition arrives one key at a time, yet a single rule results: later keys change the rule
  // already made and do not add another.
  ASSERT_EQ(rules().size(), 1u);
  EXPECT_EQ(rules()[0].condition, "GameYear >= 1870");
  EXPECT_EQ(rules()[0].effects[0][2], 1);
  EXPECT_EQ(rules()[0].comment, "Silver");
  EXPECT_EQ(rules()[0].trigger, 3);
  click(form_field_id(21));
  type("Well done");
  EXPECT_EQ(goal_rule_text(*app, 1), "Well done");
  // A word the language does not know: the rule keeps its condition, the
  // page shows the error.
  click(form_field_id(11));
  type(" AND Nonsense");
  // The blank typed before AND still passed, so it stays at the end of the stored condition. From
  // the next letter on nothing passes and the rule is left alone.
  EXPECT_EQ(rules()[0].condition, "GameYear >= 1870 ") << "the last text that passed";
  EXPECT_TRUE(has_label(app->ui, "Unknown word: Nonsense"));
  // Emptied and typed again: the rule keeps its message.
  backspace(40);
  // An emptied condition does not remove its rule while the dialog is open; otherwise the message
  // typed for it would be lost here.
  ASSERT_EQ(rules().size(), 1u);
  type("GameYear >= 1880");
  ASSERT_EQ(rules().size(), 1u);
  EXPECT_EQ(rules()[0].condition, "GameYear >= 1880");
  EXPECT_EQ(rules()[0].text, "Well done");
  // Emptied when the dialog closes: the rule goes.
  backspace(40);
  // The first Escape leaves the field, the second closes the dialog, and closing is what removes
  // the rule without a condition.
  key(KEY_ESCAPE);
  key(KEY_ESCAPE);
  EXPECT_FALSE(e().modal);
  EXPECT_TRUE(rules().empty());
  // Defeat: checked at the start of the month.
  focus(1, 13);
  type("GameYear >= 1900");
  EXPECT_EQ(rules().at(0).trigger, 2);
  EXPECT_EQ(goal_rule_text(*app, 0), "");
  click(form_field_id(20));
  type("x");
  EXPECT_EQ(rules().size(), 1u) << "a goal without a rule has no message to type into";
}

// ---- the keyboard ----

TEST_F(MapOptionsTest, EditorKeysWithoutADialog) {
  editor();
  const formats::Map before = map();
  app->game()->world.editor_paint_territory(10, 10, 2, 1);
  // Puts one entry on the undo stack between the two paints, so the stack's size tells whether a
  // key has undone anything.
  editor_undo_push(*app);
  app->game()->world.editor_paint_territory(10, 10, 2, 2);
  key(KEY_Z);
  EXPECT_EQ(e().undo.size(), 1u) << "Z alone does nothing";
  // The key helper sends no modifiers, so Ctrl is held by setting the app's flag. It stays held
  // until it is set back.
  app->ctrl_held = true;
  key(KEY_Z);
  EXPECT_TRUE(e().undo.empty());
  // DEMO.MP2 is inside the game folder: saving it is refused.
  key(KEY_S);
  EXPECT_EQ(e().status, "Cannot save: The original game's folder is read only.");
  app->ctrl_held = false;
  // Clears the refusal, so that a status found after the plain S could only come from that key.
  e().status.reset();
  key(KEY_S);
  EXPECT_FALSE(e().status) << "S alone does nothing";
  // Without a path there is nowhere to save to, and the save key asks for a name instead.
  e().map_path.reset();
  key(KEY_F5);
  ASSERT_TRUE(e().modal);
  EXPECT_EQ(e().modal->kind(), EditorModalKind::SaveMapAs);
  key(KEY_F5);
  EXPECT_EQ(e().modal->kind(), EditorModalKind::SaveMapAs) << "no save key inside a dialog";
  key(KEY_ESCAPE);
  EXPECT_TRUE(e().modal) << "the first Escape leaves the name field";
  key(KEY_ESCAPE);
  EXPECT_FALSE(e().modal);
  // With no dialog open, Escape means leaving the editor, and the question about unsaved changes
  // comes first.
  key(KEY_ESCAPE);
  ASSERT_TRUE(e().modal);
  EXPECT_EQ(e().modal->kind(), EditorModalKind::UnsavedChanges);
}

TEST_F(MapOptionsTest, TypingFiltersCutsAndRoutesByDialog) {
  editor();
  // Save Map As: four Backspaces clear "DEMO"; Enter leaves, Enter saves.
  e().map_path.reset();
  key(KEY_F5);
  click(form_field_id(0));
  backspace(4);
  EXPECT_EQ(std::get<SaveAsForm>(e().modal->value).name, "");
  type("Valley 2");
  // One key event with a two-byte letter and a tab. Neither may enter a file name, so the name
  // stays as it was.
  key(LETTER, "\xc3\xa9\t");
  EXPECT_EQ(std::get<SaveAsForm>(e().modal->value).name, "Valley 2");
  key(KEY_ENTER);
  EXPECT_EQ(e().focused_field, 0);
  key(KEY_ENTER);
  EXPECT_EQ(e().status, "Saved Valley 2.MP2");
  EXPECT_TRUE(std::filesystem::exists(saves / "maps/Valley 2.MP2"));
  // New Map: height scale keeps four digits.
  open_new_map_modal(*app);
  click(form_field_id(45));
  backspace(3);
  // The X is dropped, 1234 fills the field and the 5 finds no room.
  type("12X345");
  EXPECT_EQ(std::get<NewMapForm>(e().modal->value).height_scale, "1234");
  backspace();
  EXPECT_EQ(std::get<NewMapForm>(e().modal->value).height_scale, "123");
  click(form_field_id(0));
  type(std::string(40, 'n'));
  EXPECT_EQ(std::get<NewMapForm>(e().modal->value).name.size(), 30u);
  key(KEY_ESCAPE);
  key(KEY_ESCAPE);
  // Map Options: the name is cut to 60 bytes on a character boundary.
  struct Case {
    std::string stored;
    std::size_t kept;
  };
  // 58 letters and the two-byte character make 60 bytes, so only the typed z is cut. With 59
  // letters the limit falls inside that character, which then goes as a whole and leaves 59 bytes.
  for (const Case& c :
       {Case{std::string(58, 'a') + "\xc3\xa9", 60}, Case{std::string(59, 'a') + "\xc3\xa9", 59}}) {
    // The name is set directly in the map. In the second round the dialog is already open, so
    // typing has to start from the map's present name.
    sim::map_set_name(map(),
                      sim::Bytes(reinterpret_cast<const std::uint8_t*>(c.stored.data()), c.stored.size()));
    focus(0, 0);
    type("z");
    EXPECT_EQ(sim::map_name(map()), c.stored.substr(0, c.kept));
  }
  // The briefing takes line breaks; Enter keeps the focus there.
  sim::map_set_description(map(), {});
  click(form_field_id(1));
  type("one");
  // In a field of several lines Enter adds a line break; in the single-line name field above it
  // gave up the focus.
  key(KEY_ENTER);
  type("two");
  EXPECT_EQ(sim::map_description(map()), "one\ntwo");
  EXPECT_EQ(e().focused_field, 2);
  key(KEY_ESCAPE);
  EXPECT_TRUE(e().modal);
  key(KEY_ENTER);
  EXPECT_FALSE(e().modal) << "Enter with no field focused confirms";
}

TEST(EditorTyping, FilterAndCut) {
  // The tab, both bytes of the accented letter and 0x7f are dropped. The tilde, the last printable
  // ASCII character, and the space stay.
  EXPECT_EQ(editor_typed_text("a~\t\xc3\xa9\x7f b"), "a~ b");
  std::string s = "ab\xe2\x82\xac";
  // The euro sign takes bytes 3 to 5. A limit of 4 would split it, so it goes entirely and 2 bytes
  // remain. A limit above the length changes nothing.
  cut_to_bytes(s, 4);
  EXPECT_EQ(s, "ab");
  cut_to_bytes(s, 10);
  EXPECT_EQ(s, "ab");
}

// ---- pages ----

TEST_F(MapOptionsTest, PagesShowTheStoredValues) {
  editor();
  open_map_options(*app);
  struct Page {
    std::uint32_t tab;
    MapOptionsAction first, last;
    std::size_t count;
  };
  for (const Page p : {Page{6, MapOptionsAction::FirstEngine, MapOptionsAction::LastEngine, 66},
                       Page{3, MapOptionsAction::FirstPoolPersona, MapOptionsAction::LastPoolPersona, 40},
                       Page{4, MapOptionsAction::FirstManager, MapOptionsAction::LastManager, 40},
                       Page{8, MapOptionsAction::FirstRestriction, MapOptionsAction::LastRestriction, 22}}) {
    click(action_id(MapOptionsAction::FirstTab, p.tab));
    EXPECT_EQ(toggles(app->ui, action_id(p.first), action_id(p.last)).size(), p.count) << p.tab;
  }
  click(action_id(MapOptionsAction::FirstTab, 5));
  // Read from the map and split into its two three-bit parts, so the expected toggles follow from
  // what is stored and not from fixed numbers.
  const std::uint8_t models =
      formats::get(core::Bytes(map().settings), formats::settings_field::RULE_OPTIONS);
  EXPECT_TRUE(selected(app->ui, action_id(MapOptionsAction::FirstFinancialModel) + ((models >> 3) & 7)));
  EXPECT_TRUE(selected(app->ui, action_id(MapOptionsAction::FirstIndustrialModel) + (models & 7)));
  // A supplied cargo outside the lists shows its number.
  click(action_id(MapOptionsAction::FirstTab, 9));
  // Written past the dialog, so the page still shows the old cargo until the click on its tab
  // builds it again.
  formats::put(map().header, header::PORT_SUPPLIED.at(2), std::uint8_t{45});
  click(action_id(MapOptionsAction::FirstTab, 9));
  EXPECT_TRUE(has_label(app->ui, "#45"));
  // Players: an unset persona byte shows the generic persona.
  click(action_id(MapOptionsAction::FirstTab, 2));
  const auto ids = sim::scenario_player_list(map());
  ASSERT_FALSE(ids.empty());
  // No persona has this number, so the player has to appear under the generic name, made of a
  // language text and the person's id.
  formats::put(map().pool(formats::PoolKind::Person).get(ids.front())->bytes, formats::person_record::PERSONA,
               std::uint8_t{200});
  row(0);
  const std::string generic = app->lang.text(20, "") + " " + std::to_string(ids.front());
  EXPECT_TRUE(has_label(app->ui, generic)) << generic;
  const std::vector<std::string> rows = player_list_rows(*app, sim::scenario_player_rows(map()));
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(rows.front().starts_with("1) ")) << rows.front();
}

// The editor's own map holds a setting of every kind; each page shows it.
TEST_F(MapOptionsTest, TheEditorMapShowsItsSettingsOnEveryPage) {
  editor(game_dir() / "maps/EDITOR.MP2");
  open_map_options(*app);
  auto field = [&](std::uint32_t n) {
    const std::vector<std::string> t = toggles(app->ui, form_field_id(n), form_field_id(n));
    return t.empty() ? std::string("<none>") : t.front();
  };
  EXPECT_EQ(field(0), "Editor Valley");
  click(action_id(MapOptionsAction::FirstTab, 2));
  const auto views = sim::scenario_player_rows(map());
  EXPECT_EQ(player_list_rows(*app, views),
            (std::vector<std::string>{"1) Dmitri Lindqvist [M] Human", "2) Dmitri Okafor [O] Computer",
                                      "3) Clara Holm [M] Either", "4) Open Seat [O] Either"}));
  for (const char* line : {"Number of Players Allowed: 2 / 4", "Human: 2 / 2", "Computer: 1 / 2"})
    EXPECT_TRUE(has_label(app->ui, line)) << line;
  // The header's summary agrees with the players as the game writes it.
  const sim::PlayerTotals totals = sim::scenario_player_totals(map());
  const core::Bytes h = map().header;
  // Stored fields and counted totals are paired by position, so both lists must keep the same
  // order. The index printed on failure names the pair.
  const std::array<std::uint32_t, 6> stored{
      formats::get(h, header::PLAYERS_A),   formats::get(h, header::PLAYERS_B),
      formats::get(h, header::PLAYERS_ONE), formats::get(h, header::HUMANS),
      formats::get(h, header::COMPUTERS),   formats::get(h, header::LAST_PLAYER)};
  const std::array<std::int32_t, 6> counted{totals.mandatory,
                                            totals.players,
                                            totals.mandatory_not_computer,
                                            totals.human_playable,
                                            totals.mandatory_not_human,
                                            totals.computer_playable};
  for (std::size_t i = 0; i < stored.size(); ++i)
    EXPECT_EQ(stored[i], static_cast<std::uint32_t>(counted[i])) << i;
  EXPECT_EQ(totals.players, 4);
  EXPECT_EQ(field(39), "500000");
  // The fourth player, Open Seat: optional, open to either kind of player and without a persona of
  // its own.
  row(3);
  EXPECT_TRUE(has_label(app->ui, app->lang.text(20, "") + " " + std::to_string(views[3].id)))
      << "no persona chosen: the generic one";
  EXPECT_TRUE(selected(app->ui, action_id(MapOptionsAction::Optional)));
  EXPECT_TRUE(selected(app->ui, action_id(MapOptionsAction::FirstRole, 2)));
  EXPECT_TRUE(selected(app->ui, action_id(MapOptionsAction::AllowOverride)));
  click(action_id(MapOptionsAction::FirstTab, 3));
  EXPECT_TRUE(has_label(app->ui, app->lang.text(2306, "Player Pool") + ": 26"));
  click(action_id(MapOptionsAction::FirstTab, 4));
  EXPECT_TRUE(has_label(app->ui, app->lang.text(264, "Number of managers allowed:") + " 27"));
  click(action_id(MapOptionsAction::FirstTab, 6));
  EXPECT_TRUE(has_label(app->ui, app->lang.text(263, "Number of engines allowed:") + " 53"));
  EXPECT_FALSE(selected(app->ui, action_id(MapOptionsAction::FirstEngine, 4)));
  EXPECT_TRUE(selected(app->ui, action_id(MapOptionsAction::FirstEngine, 5)));
  click(action_id(MapOptionsAction::FirstTab, 5));
  EXPECT_TRUE(selected(app->ui, action_id(MapOptionsAction::FirstFinancialModel, 2))) << "expert finance";
  EXPECT_TRUE(selected(app->ui, action_id(MapOptionsAction::FirstIndustrialModel, 1))) << "advanced industry";
  click(action_id(MapOptionsAction::FirstTab, 7));
  EXPECT_TRUE(selected(app->ui, action_id(MapOptionsAction::ExpansionIndustries)));
  click(action_id(MapOptionsAction::FirstTab, 8));
  EXPECT_TRUE(selected(app->ui, action_id(MapOptionsAction::FirstRestriction, 1)));
  EXPECT_FALSE(selected(app->ui, action_id(MapOptionsAction::FirstRestriction, 2)));
  // Port 0 annual (no demand, no arrows), port 1 manufactured from cargo 45.
  click(action_id(MapOptionsAction::FirstTab, 9));
  EXPECT_TRUE(selected(app->ui, action_id(MapOptionsAction::FirstAnnualSupply)));
  EXPECT_TRUE(selected(app->ui, action_id(MapOptionsAction::FirstManufacturedSupply, 1)));
  EXPECT_FALSE(has_button(app->ui, action_id(MapOptionsAction::FirstDemandedCargo)));
  // Index 2 is the back arrow of port 1. Port 1 is manufactured and so has arrows, while port 0
  // has none.
  EXPECT_TRUE(has_button(app->ui, action_id(MapOptionsAction::FirstDemandedCargo, 2)));
  EXPECT_TRUE(has_label(app->ui, "#45"));
  EXPECT_EQ(field(40), "5");
  EXPECT_EQ(field(41), "1");
  click(action_id(MapOptionsAction::FirstTab, 10));
  EXPECT_EQ(field(38), "120");
  // Robber r has his name in field 30 + r and his begin year in field 34 + r. Empty places are
  // part of the check.
  EXPECT_EQ((std::array<std::string, 4>{field(30), field(31), field(32), field(33)}),
            (std::array<std::string, 4>{"Jed Carrow", "Silas Vane", "", "Lantern Jack"}));
  EXPECT_EQ((std::array<std::string, 4>{field(34), field(35), field(36), field(37)}),
            (std::array<std::string, 4>{"1856", "", "", "1800"}));
}

}  // namespace
}  // namespace kelvo::game

namespace kelvo::game {
namespace {

// Every setting of the editor's map through the controls and the keys, then
// Save As: the file holds each at its place.
TEST_F(MapOptionsTest, RoundTripThroughTheSavedMap) {
  editor(game_dir() / "maps/EDITOR.MP2");
  open_map_options(*app);
  // The year, and the cash below, are read before their buttons are clicked, because the checks at
  // the end start from the old values.
  const std::uint16_t year = clock_date(app->game()->world.clock).year;
  click(action_id(MapOptionsAction::YearPlus10));
  const double cash = sim::scenario_starting_cash(map());
  click(action_id(MapOptionsAction::CashUp));
  focus(0, 0);
  backspace(80);
  type("Round Trip");
  click(form_field_id(1));
  backspace(400);
  type("Haul it all.");
  focus(1, 10);
  backspace(400);
  type("GameYear >= 1900");
  click(action_id(MapOptionsAction::FirstTab, 2));
  row(1);
  click(action_id(MapOptionsAction::DeletePlayer));  // room for a new player
  click(action_id(MapOptionsAction::AddPlayer));
  // Add puts the new player last. The id is kept because a row number could not be relied on to
  // find the same player in the saved file.
  const std::uint16_t added = sim::scenario_player_list(map()).back();
  // Add has selected the new player, so the role and the cash typed below go to that player.
  click(action_id(MapOptionsAction::FirstRole, 1));
  click(form_field_id(39));
  backspace(12);
  type("777000");
  click(action_id(MapOptionsAction::FirstTab, 3));
  click(action_id(MapOptionsAction::FirstPoolRegion, 1));
  click(action_id(MapOptionsAction::FirstTab, 4));
  click(action_id(MapOptionsAction::FirstManager));
  // Read after the click: what matters here is that the file holds the value the editor ended
  // with. The flip itself is tested elsewhere.
  const std::uint8_t manager = global_byte(global::MANAGER_ENABLED.at(0).offset);
  click(action_id(MapOptionsAction::FirstTab, 6));
  click(action_id(MapOptionsAction::FirstEngine, 1));
  const std::uint8_t engine = global_byte(global::ENGINE_ALLOWED.at(1).offset);
  click(action_id(MapOptionsAction::FirstTab, 5));
  click(action_id(MapOptionsAction::FirstFinancialModel, 1));
  click(action_id(MapOptionsAction::FirstIndustrialModel, 2));
  click(action_id(MapOptionsAction::FirstTab, 7));
  click(action_id(MapOptionsAction::OriginalIndustries));
  click(action_id(MapOptionsAction::FirstTab, 8));
  click(action_id(MapOptionsAction::FirstRestriction));
  const std::uint8_t restriction = global_byte(global::RESTRICTIONS.at(0).offset);
  click(action_id(MapOptionsAction::FirstTab, 9));
  click(action_id(MapOptionsAction::FirstAnnualSupply, 1));
  click(action_id(MapOptionsAction::FirstManufacturedSupply, 3));
  // Index 7 is port 3 forward, and index 3 in the next line is port 1 forward.
  click(action_id(MapOptionsAction::FirstDemandedCargo, 7));
  click(action_id(MapOptionsAction::FirstSuppliedCargo, 3));
  click(action_id(MapOptionsAction::FirstTab, 10));
  click(form_field_id(38));
  backspace(3);
  type("200");
  click(form_field_id(31));
  backspace(30);
  type("Black Bart");
  click(form_field_id(35));
  backspace(4);
  type("1870");
  click(action_id(ModalAction::Ok));
  EXPECT_FALSE(e().modal);
  EXPECT_TRUE(e().dirty);
  // Forgets the path, so that F5 opens the name dialog and does not save over the map that was
  // opened.
  e().map_path.reset();
  key(KEY_F5);
  click(form_field_id(0));
  backspace(80);
  type("Trip");
  key(KEY_ENTER);
  key(KEY_ENTER);
  ASSERT_EQ(e().status, "Saved Trip.MP2");

  // Parsed from the file on disk, so the checks below cover writing and reading as well as the
  // edits.
  const formats::Map m = formats::Map::parse(core::read_file(saves / "maps/Trip.MP2").value()).value();
  const core::Bytes h = m.header, g = m.global;
  // The file name chosen last replaces the name Round Trip typed into the dialog.
  EXPECT_EQ(sim::map_name(m), "Trip") << "Save As names the map";
  EXPECT_EQ(sim::map_description(m), "Haul it all.");
  EXPECT_EQ(formats::get(core::Bytes(m.settings), formats::settings_field::START_YEAR), year + 10);
  EXPECT_EQ(m.year, year + 10);
  EXPECT_EQ(formats::get(core::Bytes(m.settings), formats::settings_field::RULE_OPTIONS) & 0x3F, 1 << 3 | 2);
  EXPECT_EQ(formats::get(h, header::INDUSTRY_SET), 0);
  const auto players = sim::scenario_player_rows(m);
  const auto it = std::find_if(players.begin(), players.end(), [&](const auto& p) { return p.id == added; });
  ASSERT_NE(it, players.end());
  EXPECT_EQ(it->role, 1);
  EXPECT_EQ(it->cash, 777000.0);
  // The first player shows what the Cash button did: 50,000 more below a million, else 500,000
  // more. A start of 500,000 gives 550,000.
  EXPECT_EQ(players.front().cash, cash < 1'000'000 ? cash + 50'000 : cash + 500'000);
  EXPECT_EQ(formats::get(h, header::PLAYERS_B), players.size());
  // After the click on region 1, a persona must be in the pool exactly when its row in the data
  // table has region 1. Personas count from 1 in the table and from 0 in the header, hence i - 1.
  for (std::uint32_t i = 1; i <= 40; ++i)
    EXPECT_EQ(
        h[header::POOL_PERSONAS.at(i - 1).offset] != 0,
        app->data_tables->image.read_u8(formats::persona_row::TABLE_VA + formats::persona_row::SIZE * i +
                                        formats::persona_row::REGION.offset) == 1)
        << i;
  EXPECT_EQ(g[global::MANAGER_ENABLED.at(0).offset], manager);
  EXPECT_EQ(g[global::ENGINE_ALLOWED.at(1).offset], engine);
  EXPECT_EQ(g[global::RESTRICTIONS.at(0).offset], restriction);
  EXPECT_EQ(formats::get(h, header::PORT_ANNUAL.at(1)), 1);
  EXPECT_EQ(formats::get(h, header::PORT_DEMANDED.at(1)), 127);
  EXPECT_EQ(formats::get(h, header::PORT_ANNUAL.at(3)), 0);
  // Port 1 of this map supplied cargo 45, which is outside the list, so one step forward gives 0.
  EXPECT_EQ(formats::get(h, header::PORT_SUPPLIED.at(1)), step_cargo(45, 1, true));
  EXPECT_EQ(sim::robbery_level(m), 200u);
  EXPECT_EQ(sim::robber_name(m, 1)->name, "Black Bart");
  EXPECT_EQ(sim::robber_name(m, 1)->begin_year, 1870);
  // Found by its effect, as the map may hold other rules and the place of this one is not fixed.
  const auto rule = std::find_if(m.rules.begin(), m.rules.end(), [](const auto& r) {
    return sim::ScenarioEvent::from_file_record(r).effects[0][1] != 0;
  });
  ASSERT_NE(rule, m.rules.end());
  EXPECT_EQ(sim::ScenarioEvent::from_file_record(*rule).condition, "GameYear >= 1900");
}

}  // namespace
}  // namespace kelvo::game

namespace kelvo::game {
namespace {

TEST_F(MapOptionsTest, TypingReachesTheRulesPlaceAndTerritoryDialogs) {
  editor();
  open_rules_modal(*app);
  rules_select(*app, 1);
  // Decodes the record anew on each call, so every check sees what the last key stored.
  const auto rule = [this] { return sim::ScenarioEvent::from_file_record(map().rules.at(1)); };
  // The rule form sits behind a pointer inside the dialog's value, unlike the Map Options form,
  // hence the extra dereference. Fetching it on each call avoids holding a reference to a form
  // that has closed.
  const auto& form = [this]() -> RuleForm& { return *std::get<std::unique_ptr<RuleForm>>(e().modal->value); };
  click(form_field_id(RULE_CONDITION_FIELD));
  backspace(200);
  type("GameYear > 1860");
  EXPECT_EQ(rule().condition, "GameYear > 1860");
  type(" AND Nonsense");
  // The form keeps the whole text as typed, while the map's rule keeps the last text that
  // compiled, with its trailing blank.
  EXPECT_EQ(form().working_condition, "GameYear > 1860 AND Nonsense");
  EXPECT_EQ(rule().condition, "GameYear > 1860 ") << "the last text that compiled";
  click(form_field_id(RULE_TEXT_FIELD));
  backspace(400);
  type("one");
  key(KEY_ENTER);
  type("two");
  EXPECT_EQ(rule().text, "one\ntwo");
  EXPECT_EQ(e().focused_field, static_cast<std::int32_t>(RULE_TEXT_FIELD + 1));
  click(form_field_id(RULE_COMMENT_FIELD));
  type("!");
  EXPECT_TRUE(rule().comment.ends_with("!"));
  key(KEY_ESCAPE);
  key(KEY_ESCAPE);
  EXPECT_FALSE(e().modal);

  ASSERT_TRUE(editor_open_page(*app, "place"));
  // No click is needed: opening the page puts the focus in the name field. Of the 30 letters 21
  // stay; a territory name below keeps 30 of 40.
  type(std::string(30, 'p'));
  EXPECT_EQ(std::get<std::unique_ptr<PlaceForm>>(e().modal->value)->name.size(), 21u);
  key(KEY_ESCAPE);
  key(KEY_ESCAPE);
  ASSERT_TRUE(editor_open_page(*app, "territory"));
  type(std::string(40, 't'));
  EXPECT_EQ(std::get<std::unique_ptr<TerritoryForm>>(e().modal->value)->name.size(), 30u);
}

}  // namespace
}  // namespace kelvo::game
