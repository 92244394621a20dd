// The editor's Scenario Rules, place and Territory Setup dialogs, driven by
// the clicks and row selects the window sends, and drawn into PNGs under
// pictures/ in the build folder.

#include "editor_fixture.hpp"
#include "painter.hpp"
#include "vesk-game/editor/territory_dialog.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-sim/scenario/effects.hpp"
#include "vesk-sim/scenario/event.hpp"

#include <algorithm>

namespace kelvo::game {
namespace {

using testing::shows_label;
using testing::text_of;

// The three form getters need their own dialog to be open: std::get throws on another kind, and an
// empty modal must not be dereferenced. The references they return end with the dialog, so values
// needed after OK are copied first.
struct EditorDialogsTest : testing::EditorFixture {
  RuleForm& rule_form() { return *std::get<std::unique_ptr<RuleForm>>(e().modal->value); }
  PlaceForm& place_form() { return *std::get<std::unique_ptr<PlaceForm>>(e().modal->value); }
  TerritoryForm& territory_form() { return *std::get<std::unique_ptr<TerritoryForm>>(e().modal->value); }
  // Decodes a copy of the record. Changes to it reach the map only through store_rule.
  sim::ScenarioEvent rule(std::size_t i) { return sim::ScenarioEvent::from_file_record(map().rules.at(i)); }
  void store_rule(std::size_t i, const sim::ScenarioEvent& v) {
    // The edited event is encoded over the existing record, which is passed in as the base. The
    // rebuild is needed because this bypasses the click handlers, and labels would otherwise show
    // the old rule.
    map().rules.at(i) = sim::event_file_record_from_edited_event(map().rules.at(i), v);
    app->rebuild_ui();
  }
  formats::ConditionRow& effect_row(std::size_t id) { return app->data_tables->condition_rows.at(id); }
  // A map file written by Save As into the private maps folder, read back.
  formats::Map save_as(const std::string& name) {
    open_save_as_modal(*app);
    // Replaces the form just opened with one that already holds the name, so no typing has to be
    // simulated. OK then takes the normal save path.
    app->game()->set_editor_modal(EditorModal{SaveAsForm{name, std::nullopt}});
    click(action_id(ModalAction::Ok));
    EXPECT_TRUE(e().status_ok) << e().status.value_or("");
    auto bytes = core::read_file(saves / "maps" / (name + ".MP2"));
    EXPECT_TRUE(bytes);
    return formats::Map::parse(*bytes).value();
  }
  // Opens Scenario Rules on a newly added rule holding one effect of the
  // given range at the given value.
  void rule_with_effect(std::uint16_t id, std::int8_t min, std::int8_t max, std::int8_t value) {
    // The range is packed with the minimum in the low byte and the maximum in the high byte, so
    // -5..5 becomes 0x05FB. Going through uint8_t stops the sign of a negative minimum from
    // filling the high byte.
    effect_row(id).at12 =
        static_cast<std::uint16_t>(static_cast<std::uint8_t>(min) | (static_cast<std::uint8_t>(max) << 8));
    click(7202);
    click(action_id(RuleAction::AddRule));
    // A rule added right after opening is the last one, so its index is the size less one. The
    // dialog is left open for the caller to cancel.
    const std::size_t k = map().rules.size() - 1;
    sim::ScenarioEvent v = rule(k);
    v.effects[0][id] = value;
    store_rule(k, v);
  }
};

TEST_F(EditorDialogsTest, ValidationTexts) {
  make();
  const std::string mandatory = "The first player is always mandatory.";
  struct Case {
    std::uint8_t code;
    std::uint32_t value;
    std::string text;
  };
  // Codes 0, 2, 8 and 255 share the text about the first player, while 4 and 5 give an empty text.
  // Code 7 is the one whose text includes the value.
  const Case cases[] = {
      {0, 0, mandatory},
      {1, 0, "The first player may not be an AI only player."},
      {2, 0, mandatory},
      {3, 0, "At most 32 players."},
      {4, 0, ""},
      {5, 9, ""},
      {6, 0, "The first territory cannot be removed."},
      {7, 8, "Territory 8 remaps to this one; remap it first."},
      {7, 31, "Territory 31 remaps to this one; remap it first."},
      {8, 0, mandatory},
      {255, 3, mandatory},
  };
  for (const Case& c : cases) EXPECT_EQ(editor_validation_text(*app, c.code, c.value), c.text) << int(c.code);
  // A translated catalogue fills the id into its own wording.
  app->lang.app[PROGRAM_TEXT_BASE + 491] = "Gebiet %1 verweist hierher.";
  // Pins the built-in text at index 491. If the table shifts, this stops the test before the
  // translated text is checked against the wrong entry.
  ASSERT_EQ(program_texts[491], "Territory %1 remaps to this one; remap it first.");
  EXPECT_EQ(editor_validation_text(*app, 7, 12), "Gebiet 12 verweist hierher.");
}

// ---- Scenario Rules ----

TEST_F(EditorDialogsTest, RulesRoundTripThenCancelAndUndoTakeBackExactlyTheDialog) {
  editor();
  // A copy, not a reference: the last check compares the map with it after many edits. Its size h
  // is also the index the first added rule will get.
  const std::vector<formats::EventFileRecord> before = map().rules;
  ASSERT_FALSE(before.empty());
  const std::size_t h = before.size();
  click(7202);
  ASSERT_EQ(modal(), EditorModalKind::ScenarioRules);
  EXPECT_EQ(rule_form().working_condition, rule(0).condition);
  click(action_id(RuleAction::AddRule));
  ASSERT_EQ(map().rules.size(), h + 1);
  EXPECT_EQ(rule_form().selected_rule, h);
  // Focus numbers are one above the field index, because 0 means that no field has the focus.
  EXPECT_EQ(e().focused_field, static_cast<std::int32_t>(RULE_CONDITION_FIELD + 1));
  click(action_id(RuleAction::FirstTrigger, 1));      // End of year
  click(action_id(RuleAction::FirstOutput, 2));       // Choice
  click(action_id(RuleAction::SecondButtonEffects));  // the second button's effects
  click(action_id(RuleAction::AddEffect));
  EXPECT_TRUE(rule_form().picker_open);
  // The picker and the list of used effects share one action id. While the picker is open a row
  // select goes to the picker. After UseEffect has closed it, the same select picks the effect to
  // step.
  row(action_id(ModalAction::EffectList), 0);
  EXPECT_EQ(rule_form().picker_row, 0u);
  click(action_id(RuleAction::UseEffect));
  EXPECT_FALSE(rule_form().picker_open);
  row(action_id(ModalAction::EffectList), 0);
  click(action_id(RuleAction::EffectUp10));
  const sim::ScenarioEvent added = rule(h);
  EXPECT_EQ(added.trigger, 1);
  EXPECT_EQ(added.output_kind, 2);
  const std::vector<std::uint16_t> used = rule_used_effects(added, 1);
  ASSERT_EQ(used.size(), 1u);
  EXPECT_TRUE(rule_used_effects(added, 0).empty());
  const formats::ConditionRow& r = effect_row(used[0]);
  // A picked effect starts at 1 if its range allows, and Up10 makes that 11 before the range
  // limits it. The range comes from the data table, so the expected value is worked out and not
  // fixed.
  EXPECT_EQ(added.effects[1][used[0]], std::clamp<int>(11, r.min(), r.max()));
  click(action_id(RuleAction::CopyRule));  // Copy: the copy goes last and is selected
  ASSERT_EQ(map().rules.size(), h + 2);
  // The copy is equal to its source, so the following Down and Up steps show only in selected_rule
  // and not in the list itself.
  EXPECT_EQ(map().rules[h + 1], map().rules[h]);
  EXPECT_EQ(rule_form().selected_rule, h + 1);
  click(action_id(RuleAction::RuleDown));  // Down on the last rule: nothing
  EXPECT_EQ(rule_form().selected_rule, h + 1);
  click(action_id(RuleAction::RuleUp));
  EXPECT_EQ(rule_form().selected_rule, h);
  // Taken after the edits and just before OK, so this counts what OK pushes. That the edits
  // themselves left no entries is shown by the single Undo at the end.
  const std::size_t undo = e().undo.size();
  click(action_id(ModalAction::Ok));
  EXPECT_FALSE(e().modal);
  EXPECT_EQ(e().undo.size(), undo + 1) << "one undo entry for the dialog";
  const std::vector<formats::EventFileRecord> edited = map().rules;

  // Reads the rules back from the written file, so the records must survive saving and parsing
  // unchanged.
  const formats::Map saved = save_as("ROUNDTRIP");
  EXPECT_EQ(saved.rules, edited);

  // Cancel after adds, edits and deletes puts the list back byte for byte.
  click(7202);
  // The edits touch both ends of the list: a rule is added at the end, then the first one is
  // deleted and another copied. Cancel therefore has to restore order and count as well as
  // contents.
  click(action_id(RuleAction::AddRule));
  click(action_id(RuleAction::FirstTrigger, 1));
  rules_select(*app, 0);
  click(action_id(RuleAction::DeleteRule));
  click(action_id(RuleAction::CopyRule));
  click(action_id(ModalAction::Cancel));
  EXPECT_FALSE(e().modal);
  EXPECT_EQ(map().rules, edited);
  EXPECT_EQ(e().undo.size(), undo + 1) << "Cancel pushes nothing";
  EXPECT_TRUE(e().dirty);
  // An OK without changes pushes nothing either.
  click(7202);
  click(action_id(ModalAction::Ok));
  EXPECT_EQ(e().undo.size(), undo + 1);
  // The one Undo takes back the whole dialog.
  click(7200);
  // This also shows that neither the Cancel nor the OK without changes left an entry on top.
  // Otherwise one Undo could not reach the original rules.
  EXPECT_EQ(map().rules, before);
}

TEST_F(EditorDialogsTest, RuleListEdgesAndTheEmptyList) {
  editor();
  click(7202);
  while (!map().rules.empty()) click(action_id(RuleAction::DeleteRule));
  EXPECT_TRUE(shows_label(app->ui, "No rules yet. Add one."));
  // With no rule selected each of these buttons must do nothing. Any of them that used the
  // selected index would read past the empty list.
  click(action_id(RuleAction::DeleteRule));
  click(action_id(RuleAction::RuleUp));
  click(action_id(RuleAction::RuleDown));
  click(action_id(RuleAction::CopyRule));
  click(action_id(RuleAction::OnlyOnce));
  EXPECT_TRUE(map().rules.empty());
  click(action_id(RuleAction::AddRule));
  ASSERT_EQ(map().rules.size(), 1u);
  const sim::ScenarioEvent v = rule(0);
  // Defaults of a new rule: trigger 3, only once, and the four audience values adding up to 4. Its
  // empty condition counts as valid.
  EXPECT_EQ(v.trigger, 3);
  EXPECT_EQ(v.only_once, 1);
  EXPECT_EQ(v.ai_companies + v.human_companies + v.ai_players + v.human_players, 4);
  EXPECT_FALSE(shows_label(app->ui, "No rules yet. Add one."));
  EXPECT_TRUE(shows_label(app->ui, "The condition is valid."));
  for (int i = 0; i < 4; ++i) click(action_id(RuleAction::CopyRule));
  ASSERT_EQ(map().rules.size(), 5u);
  sim::ScenarioEvent third = rule(2);
  // The comment marks the third of five equal rules, so that its copy can be recognised. The copy
  // appears at index 3, directly after its source and not at the end of the list.
  third.comment = "third";
  store_rule(2, third);
  rules_select(*app, 2);
  click(action_id(RuleAction::CopyRule));
  EXPECT_EQ(rule(3).comment, "third");
  EXPECT_EQ(rule_form().selected_rule, 3u);
  rules_select(*app, 0);
  click(action_id(RuleAction::RuleUp));
  EXPECT_EQ(rule_form().selected_rule, 0u);
  // There are six rules now, so index 5 is the last. Deleting it would leave the selection past
  // the end, and it moves back to 4.
  rules_select(*app, 5);
  click(action_id(RuleAction::DeleteRule));
  EXPECT_EQ(rule_form().selected_rule, 4u) << "the new last rule";
  // A trigger past the named ones shows as the status line, no When selected.
  sim::ScenarioEvent odd = rule(0);
  odd.trigger = 9;
  store_rule(0, odd);
  rules_select(*app, 0);
  bool any = false;
  for (const ui::Node& n : app->ui.nodes)
    if (const auto* t = n.kind.get<ui::NodeKind::Toggle>();
        t && t->action >= action_id(RuleAction::FirstTrigger) &&
        t->action <= action_id(RuleAction::LastTrigger))
      any = any || t->selected;
  EXPECT_FALSE(any);
  bool listed = false;
  for (const ui::Node& n : app->ui.nodes)
    if (const auto* l = n.kind.get<ui::NodeKind::List>(); l && l->action == action_id(ModalAction::RuleList))
      listed = l->rows.at(0) == " 1  Status line  -";
  EXPECT_TRUE(listed);
}

TEST_F(EditorDialogsTest, EffectValueStepsNeverLandOnZero) {
  editor();
  constexpr std::uint16_t E = 9;
  struct Case {
    std::int8_t min, max, value;
    std::uint32_t action;
    std::int8_t after;
  };
  // A step that would give 0 goes one further: 1 down gives -1, and -1 up gives 1. Where the range
  // has nothing beyond 0, as in 0..10 or -10..-1, the value stays. Steps of ten stop at the
  // limits: -95 less 10 is -105 and becomes -100. A value outside the range is pulled in, so 9
  // down gives 8 and then 5.
  const Case cases[] = {
      {-5, 5, 1, action_id(RuleAction::EffectDown), -1},
      {-5, 5, -1, action_id(RuleAction::EffectUp), 1},
      {0, 10, 1, action_id(RuleAction::EffectDown), 1},
      {-100, 100, -95, action_id(RuleAction::EffectDown10), -100},
      {1, 5, 3, action_id(RuleAction::EffectUp10), 5},
      {-5, 5, 9, action_id(RuleAction::EffectDown), 5},
      {-10, -1, -1, action_id(RuleAction::EffectUp), -1},
      {-5, 5, 4, action_id(RuleAction::EffectUp), 5},
  };
  for (const Case& c : cases) {
    rule_with_effect(E, c.min, c.max, c.value);
    row(action_id(ModalAction::EffectList), 0);
    click(c.action);
    EXPECT_EQ(rule(map().rules.size() - 1).effects[0][E], c.after) << int(c.min) << ".." << int(c.max);
    // Cancel drops the added rule, so each case starts again from the same list with a rule of its
    // own.
    click(action_id(ModalAction::Cancel));
  }
  // -100 on a range from -100 takes the condition's value.
  rule_with_effect(E, -100, 100, -100);
  bool trigger_shown = false;
  for (const ui::Node& n : app->ui.nodes)
    if (const auto* l = n.kind.get<ui::NodeKind::List>();
        l && l->action == action_id(ModalAction::EffectList) && !l->rows.empty())
      trigger_shown = l->rows[0].ends_with(": (TRIGGER)");
  EXPECT_TRUE(trigger_shown);
  // Remove effect clears it and steps the row back.
  row(action_id(ModalAction::EffectList), 0);
  click(action_id(RuleAction::RemoveEffect));
  EXPECT_TRUE(rule_used_effects(rule(map().rules.size() - 1), 0).empty());
  click(action_id(ModalAction::Cancel));
}

TEST_F(EditorDialogsTest, PickedEffectsMonthsAndTheScopeHint) {
  editor();
  const std::vector<sim::EffectDefinition> offered =
      sim::effect_definition_list(app->data_tables->condition_rows);
  ASSERT_GE(offered.size(), 2u);
  // A position indexes both the condition rows and the effect values of a rule. It need not equal
  // the row in the picker, where a is row 0 and b is row 1.
  const std::uint16_t a = offered[0].position, b = offered[1].position;
  // The starting value is 1 held to the range: -10..-1 gives -1, 0..0 gives 0, and the two ranges
  // that contain 1 give 1. Zero is therefore possible only where the range offers nothing else.
  for (auto [min, max, expected] : {std::tuple{-10, -1, -1}, {0, 0, 0}, {0, 10, 1}, {-5, 5, 1}}) {
    effect_row(a).at12 =
        static_cast<std::uint16_t>(static_cast<std::uint8_t>(min) | (static_cast<std::uint8_t>(max) << 8));
    click(7202);
    click(action_id(RuleAction::AddRule));
    click(action_id(RuleAction::AddEffect));
    row(action_id(ModalAction::EffectList), 0);
    click(action_id(RuleAction::UseEffect));
    EXPECT_EQ(rule(map().rules.size() - 1).effects[0][a], expected) << min << ".." << max;
    click(action_id(ModalAction::Cancel));
  }
  click(7202);
  click(action_id(RuleAction::AddRule));
  // A new rule keeps 0 months until a step makes it 1; the steps stay in 1..120.
  click(action_id(RuleAction::Permanent));
  EXPECT_TRUE(shows_label(app->ui, "0 months"));
  click(action_id(RuleAction::DelayDown));
  EXPECT_EQ(rule(map().rules.size() - 1).delay_months[0], 1u);
  // From 1 it takes 119 steps to reach 120. The other eleven clicks must change nothing.
  for (int i = 0; i < 130; ++i) click(action_id(RuleAction::DelayUp));
  EXPECT_EQ(rule(map().rules.size() - 1).delay_months[0], 120u);
  // An effect acting on a company while the rule tests no company.
  effect_row(b).flags = {true, true, false, false};
  sim::ScenarioEvent v = rule(map().rules.size() - 1);
  v.each_company = 0;
  v.effects[0][b] = 1;
  store_rule(map().rules.size() - 1, v);
  EXPECT_TRUE(shows_label(app->ui, "This effect needs the rule to test each company."));
  click(action_id(RuleAction::EachCompany));
  EXPECT_FALSE(shows_label(app->ui, "This effect needs the rule to test each company."));
  // The local v still has each_company at 0, since the click changed only the stored rule. That no
  // hint comes back is due to the null last argument.
  EXPECT_EQ(effect_scope_hint(app->lang, v, rule_used_effects(v, 0), nullptr), std::nullopt);
  // Output Choice then Dialog shows the first group again; the second stays.
  click(action_id(RuleAction::FirstOutput, 2));
  click(action_id(RuleAction::SecondButtonEffects));
  click(action_id(RuleAction::AddEffect));
  row(action_id(ModalAction::EffectList), 0);
  click(action_id(RuleAction::UseEffect));
  // Offset 0 is the Dialog output, which has a single effect group. The form must go back to group
  // 0, or it would keep editing a group it no longer shows. The effects of group 1 stay in the
  // rule.
  click(action_id(RuleAction::FirstOutput));
  EXPECT_EQ(rule_form().effect_group, 0u);
  EXPECT_EQ(rule_used_effects(rule(map().rules.size() - 1), 1).size(), 1u);
  click(action_id(ModalAction::Cancel));
}

// ---- the place editor ----

TEST_F(EditorDialogsTest, PlaceEditsAreWrittenOnOkAndTakenBackByOneUndo) {
  editor();
  // A copy of the place before the edits. Both Undo checks compare the whole summary with it.
  const sim::PlaceSummary p = app->game()->world.place_list().front();
  open_place_editor(*app, p.id, false);
  ASSERT_EQ(modal(), EditorModalKind::PlaceEditor);
  EXPECT_EQ(e().focused_field, 1);
  click(action_id(PlaceAction::FirstSize, 2));          // City
  click(action_id(PlaceAction::FirstArchitecture, 3));  // Tudor
  click(action_id(PlaceAction::IndustriesPage));
  EXPECT_EQ(e().focused_field, 0) << "the page tab takes the focus away";
  const std::vector<IndustryRow> rows = place_industry_rows(*app, place_form());
  ASSERT_GE(rows.size(), 2u);
  // A row is 32 characters wide. char_count is used because a name with accented letters has more
  // bytes than characters.
  EXPECT_EQ(char_count(rows[0].text), 28u + 1 + 3);
  row(action_id(ModalAction::PlaceIndustryList), 1);
  EXPECT_EQ(place_form().selected_row, 1u);
  // Weights stay in 0..200. Five single steps give 5, ten less stops at 0, and 21 steps of ten
  // would make 210 but stop at 200.
  click(action_id(PlaceAction::AllWeightsZero));
  for (int i = 0; i < 5; ++i) click(action_id(PlaceAction::WeightPlus1));
  click(action_id(PlaceAction::WeightMinus10));
  EXPECT_EQ(place_form().weights[rows[1].type], 0) << "-10 on 5";
  for (int i = 0; i < 21; ++i) click(action_id(PlaceAction::WeightPlus10));
  EXPECT_EQ(place_form().weights[rows[1].type], 200);
  // The row lies past the end of the list. The click that follows must not write to any weight,
  // and weight 0 is still 0 when the place is read back.
  row(action_id(ModalAction::PlaceIndustryList), rows.size() + 3);
  click(action_id(PlaceAction::WeightPlus10));  // beyond the last row: nothing
  const std::size_t undo = e().undo.size();
  click(action_id(ModalAction::Ok));
  EXPECT_FALSE(e().modal);
  EXPECT_EQ(e().undo.size(), undo + 1);
  const sim::PlaceSummary after = *app->game()->world.place_info(p.id);
  EXPECT_EQ(after.size, 2);
  EXPECT_EQ(after.architecture, 3);
  EXPECT_EQ(after.weights[rows[1].type], 200);
  EXPECT_EQ(after.weights[0], 0);
  const formats::Map saved = save_as("PLACE");
  // A second world is built from the saved map, so the comparison covers the file format too and
  // not only the edited world in memory.
  sim::World reread = sim::World::from_loaded(formats::Map(saved), testing::data_tables(), 1);
  EXPECT_EQ(reread.place_info(p.id), after);
  click(7200);
  EXPECT_EQ(*app->game()->world.place_info(p.id), p);
  // Delete is one press, and one Undo brings the place back.
  open_place_editor(*app, p.id, false);
  // Extra deletes an existing place at once, without an OK. The deletion has its own undo entry.
  click(action_id(ModalAction::Extra));
  EXPECT_FALSE(app->game()->world.place_info(p.id));
  click(7200);
  EXPECT_EQ(*app->game()->world.place_info(p.id), p);
}

TEST_F(EditorDialogsTest, PlaceTrendArchitectureAndRefusals) {
  editor();
  const sim::PlaceSummary p = app->game()->world.place_list().front();
  open_place_editor(*app, p.id, false);
  click(action_id(PlaceAction::FirstType, 1));  // region
  EXPECT_TRUE(shows_label(app->ui, "Trend"));
  // The trend runs from -2 to 6, which is eight steps. Twelve clicks reach the limit from any
  // start in that range and then try to pass it.
  for (int i = 0; i < 12; ++i) click(action_id(PlaceAction::TrendDown));
  EXPECT_EQ(place_form().trend, -2);
  for (int i = 0; i < 12; ++i) click(action_id(PlaceAction::TrendUp));
  EXPECT_EQ(place_form().trend, 6);
  click(action_id(PlaceAction::FirstType));
  EXPECT_FALSE(shows_label(app->ui, "Trend"));
  click(action_id(PlaceAction::AllWeightsFull));
  EXPECT_EQ(place_form().weights, std::vector<std::uint16_t>(p.weights.size(), 100));
  // An architecture the dialog does not offer selects no toggle and is kept.
  place_form().architecture = 4;
  app->rebuild_ui();
  for (std::uint32_t id = action_id(PlaceAction::FirstArchitecture);
       id <= action_id(PlaceAction::LastArchitecture); ++id) {
    // Starts as true so that an id with no toggle in the tree fails the check too, instead of
    // passing unseen.
    bool selected = true;
    for (const ui::Node& n : app->ui.nodes)
      if (const auto* t = n.kind.get<ui::NodeKind::Toggle>(); t && t->action == id) selected = t->selected;
    EXPECT_FALSE(selected) << id;
  }
  click(action_id(ModalAction::Ok));
  const sim::PlaceSummary after = *app->game()->world.place_info(p.id);
  EXPECT_EQ(after.architecture, 4);
  // The summary's trend is cast to a signed byte before the comparison, since the value may be
  // negative.
  EXPECT_EQ(static_cast<std::int8_t>(after.trend), 6) << "kept while hidden";
  EXPECT_EQ(after.kind, 0);
  // The place went away under the dialog: the status line says so.
  open_place_editor(*app, p.id, false);
  const std::size_t undo = e().undo.size();
  // Removed directly in the world, behind the dialog and without an undo entry. OK has to notice
  // this before it takes a snapshot, or the undo list would grow by an entry that changes nothing.
  app->game()->world.editor_remove_place(p.id);
  click(action_id(ModalAction::Ok));
  EXPECT_EQ(e().status, "That object no longer exists.");
  EXPECT_FALSE(e().status_ok);
  EXPECT_EQ(e().undo.size(), undo);
  // A missing place opens nothing.
  open_place_editor(*app, p.id, false);
  EXPECT_FALSE(e().modal);
}

TEST_F(EditorDialogsTest, ANewPlaceIsCoveredByItsAddsUndo) {
  editor();
  e().tool = EditorTool::Add;
  e().palette_item = PALETTE_CITY;
  // Counted before the Add click. The click pushes one snapshot and the OK must not push a second,
  // so the total is undo + 1.
  const std::size_t undo = e().undo.size();
  editor_edit_at(*app, 30, 30, true);
  ASSERT_EQ(modal(), EditorModalKind::PlaceEditor);
  EXPECT_TRUE(shows_label(app->ui, "New place"));
  EXPECT_EQ(text_of(app->ui, action_id(ModalAction::Extra)), "<none>");
  // Sends the action although no button shows it. The dialog has to refuse it itself and stay
  // open.
  click(action_id(ModalAction::Extra));
  EXPECT_EQ(modal(), EditorModalKind::PlaceEditor) << "no Delete for a new place";
  // Read while the form is open, because OK destroys it and the id is needed afterwards.
  const std::uint16_t id = place_form().id;
  click(action_id(ModalAction::Ok));
  EXPECT_EQ(e().undo.size(), undo + 1) << "only the Add's snapshot";
  EXPECT_TRUE(app->game()->world.place_info(id));
  // The Select tool opens it again as an existing place.
  e().tool = EditorTool::Select;
  editor_edit_at(*app, 30, 30, true);
  ASSERT_EQ(modal(), EditorModalKind::PlaceEditor);
  EXPECT_TRUE(shows_label(app->ui, "Place"));
  EXPECT_EQ(text_of(app->ui, action_id(ModalAction::Extra)), "Delete");
  EXPECT_EQ(place_form().name, app->lang.text(29, "Unnamed"));
  click(action_id(ModalAction::Cancel));
  // The Cancel above added nothing to the undo list, so this Undo reaches the Add and removes the
  // place.
  click(7200);
  EXPECT_FALSE(app->game()->world.place_info(id));
}

// ---- Territory Setup ----

TEST_F(EditorDialogsTest, TheFirstFreeTerritoryId) {
  auto summary = [](std::uint32_t id) {
    sim::TerritorySummary t;
    t.id = id;
    return t;
  };
  auto list = [&](std::initializer_list<std::uint32_t> ids) {
    std::vector<sim::TerritorySummary> out;
    for (std::uint32_t id : ids) out.push_back(summary(id));
    return out;
  };
  // The lowest gap is found whatever the order: {2, 1} gives 3. Ids end at 31, and a full list
  // still returns 31 instead of a mark for none, so the result alone does not tell that an id is
  // free.
  EXPECT_EQ(first_free_territory_id(list({})), 1);
  EXPECT_EQ(first_free_territory_id(list({1, 2, 4})), 3);
  EXPECT_EQ(first_free_territory_id(list({2, 1})), 3);
  std::vector<sim::TerritorySummary> thirty;
  for (std::uint32_t id = 1; id <= 30; ++id) thirty.push_back(summary(id));
  EXPECT_EQ(first_free_territory_id(thirty), 31);
  thirty.push_back(summary(31));
  EXPECT_EQ(first_free_territory_id(thirty), 31);
}

TEST_F(EditorDialogsTest, NewTerritoryStepsOkUndoAndSaving) {
  editor();
  const std::size_t count = app->game()->world.territory_list().size();
  click(7212);
  ASSERT_EQ(modal(), EditorModalKind::TerritorySetup);
  EXPECT_EQ(e().focused_field, 1);
  EXPECT_EQ(text_of(app->ui, action_id(ModalAction::Extra)), "<none>");
  TerritoryForm& f = territory_form();
  // The proposed remap-to is the form's own id, which means no remapping. The world gives the
  // final id at OK, and an untouched proposal then follows it.
  EXPECT_EQ(f.remap_to, f.id);
  // Goodwill moves in steps of 500 within 0..10000. From 9800 a step up would give 10300 and stops
  // at 10000, and from 300 a step down stops at 0.
  f.goodwill = 9800;
  click(action_id(TerritoryAction::GoodwillUp));
  EXPECT_EQ(territory_form().goodwill, 10000);
  territory_form().goodwill = 300;
  click(action_id(TerritoryAction::GoodwillDown));
  EXPECT_EQ(territory_form().goodwill, 0);
  EXPECT_TRUE(shows_label(app->ui, "-"));
  territory_form().goodwill = 50;
  // The field was set directly, so the label is old until this rebuild.
  app->rebuild_ui();
  EXPECT_FALSE(shows_label(app->ui, "-")) << "only no goodwill at all shows as -";
  territory_form().goodwill = 0;
  click(action_id(TerritoryAction::GoodwillUp));
  click(action_id(TerritoryAction::FirstRight));     // Trains off
  // The border is toggled three times in all, so it is hidden at OK. The middle toggle shows that
  // the rights came through unchanged while their rows were gone.
  click(action_id(TerritoryAction::BorderVisible));  // border hidden: remap rows instead of rights
  EXPECT_EQ(text_of(app->ui, action_id(TerritoryAction::FirstRight)), "<none>");
  EXPECT_NE(text_of(app->ui, action_id(TerritoryAction::RemapRightClick)), "<none>");
  click(action_id(TerritoryAction::BorderVisible));
  EXPECT_EQ(territory_form().rights, (std::array<std::uint8_t, 4>{0, 1, 1, 1})) << "kept while hidden";
  click(action_id(TerritoryAction::BorderVisible));
  const std::size_t undo = e().undo.size();
  click(action_id(ModalAction::Ok));
  EXPECT_FALSE(e().modal);
  EXPECT_EQ(e().undo.size(), undo + 1);
  const std::vector<sim::TerritorySummary> list = app->game()->world.territory_list();
  ASSERT_EQ(list.size(), count + 1);
  const sim::TerritorySummary& t = list.back();
  // The new territory is selected. Rows count from zero, so its index is the old count.
  EXPECT_EQ(e().territory, count);
  EXPECT_EQ(t.goodwill, 500);
  EXPECT_FALSE(t.border_visible);
  // The four rights are packed with the first in the lowest byte: {0, 1, 1, 1} becomes 0x01010100.
  EXPECT_EQ(t.rights, 0x01010100u);
  EXPECT_EQ(t.remap_to, t.id) << "a remap-to left at the proposal follows the id the world gave";
  const formats::Map saved = save_as("TERRITORY");
  sim::World reread = sim::World::from_loaded(formats::Map(saved), testing::data_tables(), 1);
  EXPECT_EQ(reread.territory_list().back(), t);
  click(7200);
  EXPECT_EQ(app->game()->world.territory_list().size(), count);
  // A territory gone from under its dialog: OK says so and pushes nothing.
  click(7212);
  click(action_id(ModalAction::Ok));
  // After the second Add the new territory is again at index count. The row is set by hand, and
  // action 7213 opens the setup for the row set here.
  e().territory = count;
  click(7213);
  ASSERT_EQ(modal(), EditorModalKind::TerritorySetup);
  // 255 is the result of a removal that went through, the other codes being reasons for a refusal.
  // The world is called directly, so the dialog stays open over a territory that is gone.
  ASSERT_EQ(app->game()->world.editor_remove_territory(territory_form().id), 255);
  const std::size_t kept = e().undo.size();
  click(action_id(ModalAction::Ok));
  EXPECT_EQ(e().status, "That object no longer exists.");
  EXPECT_FALSE(e().status_ok);
  EXPECT_EQ(e().undo.size(), kept);
}

TEST_F(EditorDialogsTest, TerritoryRemapStepsAndRemoval) {
  editor();
  // Two new territories are added so that both can be changed and removed without touching those
  // the map came with.
  for (int i = 0; i < 2; ++i) {
    click(7212);
    click(action_id(ModalAction::Ok));
  }
  std::vector<sim::TerritorySummary> list = app->game()->world.territory_list();
  const std::uint32_t a = list[list.size() - 2].id, b = list.back().id;
  // b remaps to a.
  e().territory = list.size() - 1;
  click(7213);
  click(action_id(TerritoryAction::BorderVisible));
  // Ids run from 1 to 31, so 40 clicks pass the whole range from any start. The value stops at
  // each end and does not wrap round.
  for (int i = 0; i < 40; ++i) click(action_id(TerritoryAction::RemapUp));
  EXPECT_EQ(territory_form().remap_to, 31);
  for (int i = 0; i < 40; ++i) click(action_id(TerritoryAction::RemapDown));
  EXPECT_EQ(territory_form().remap_to, 1);
  // The remap target is set directly after the limit checks. OK stores it, and from then on b
  // depends on a.
  territory_form().remap_to = static_cast<std::uint8_t>(a);
  click(action_id(ModalAction::Ok));
  // Removing a is refused while b remaps to it.
  e().territory = list.size() - 2;
  click(7213);
  EXPECT_EQ(text_of(app->ui, action_id(ModalAction::Extra)), "Remove Territory");
  const std::size_t undo = e().undo.size();
  // A refused removal still closes the dialog. The reason goes to the status line with the id of
  // the territory that remaps here, and no undo entry is made.
  click(action_id(ModalAction::Extra));
  EXPECT_FALSE(e().modal);
  EXPECT_EQ(e().status, "Territory " + std::to_string(b) + " remaps to this one; remap it first.");
  EXPECT_EQ(e().undo.size(), undo);
  // Removing b works and selects row 0; one Undo brings it back.
  e().territory = list.size() - 1;
  click(7213);
  click(action_id(ModalAction::Extra));
  // The selected row was the last one and no longer exists, so the selection goes back to 0.
  EXPECT_EQ(e().territory, 0u);
  EXPECT_EQ(app->game()->world.territory_list().size(), list.size() - 1);
  click(7200);
  EXPECT_EQ(app->game()->world.territory_list().size(), list.size());
  // The first territory has no Remove; an edit past the list opens nothing.
  e().territory = 0;
  click(7213);
  // The button is missing for the territory with id 1, not for row 0 as such, so the check applies
  // only if the row holds that id.
  if (territory_form().id == 1) {
    EXPECT_EQ(text_of(app->ui, action_id(ModalAction::Extra)), "<none>");
  }
  click(action_id(ModalAction::Cancel));
  // A map has at most 31 territories, so 99 is always past the list.
  e().territory = 99;
  click(7213);
  EXPECT_FALSE(e().modal);
}

TEST_F(EditorDialogsTest, TheThirtySecondTerritoryIsRefused) {
  editor();
  // Goes through the dialog for each addition, filling the map to the limit whatever number it
  // started with.
  while (app->game()->world.territory_list().size() < 31) {
    click(7212);
    click(action_id(ModalAction::Ok));
  }
  click(7212);
  // All ids are taken, and the form still opens with 31 as its proposal. The refusal comes at OK,
  // which closes the dialog and leaves the undo list alone.
  EXPECT_EQ(territory_form().id, 31);
  const std::size_t undo = e().undo.size();
  click(action_id(ModalAction::Ok));
  EXPECT_FALSE(e().modal);
  EXPECT_EQ(e().status, "The map already has 31 territories.");
  EXPECT_EQ(e().undo.size(), undo);
}

// The editor's own map: a rule of a trigger the game does not know, a long
// condition, a choice with both effect groups, a region with its trend and a
// territory without border that remaps to another.
TEST_F(EditorDialogsTest, TheEditorMapsRulesRegionAndRemap) {
  editor(testing::game_dir() / "maps/EDITOR.MP2");
  click(7202);
  std::vector<std::string> listed;
  for (const ui::Node& n : app->ui.nodes)
    if (const auto* l = n.kind.get<ui::NodeKind::List>(); l && l->action == action_id(ModalAction::RuleList))
      listed = l->rows;
  // Decoded once, in the order of the list rows, so an index found in the views also names the row
  // on screen.
  const std::vector<sim::ScenarioEvent> views = rules_to_edit_views(map().rules);
  ASSERT_EQ(listed.size(), views.size());
  // Returns views.size() when nothing matches. The assertion on the largest of the three indices
  // then catches a missing rule before any of them is used.
  auto index_of = [&](auto pred) {
    return static_cast<std::size_t>(std::find_if(views.begin(), views.end(), pred) - views.begin());
  };
  const std::size_t odd = index_of([](const sim::ScenarioEvent& v) { return v.trigger == 9; });
  const std::size_t long_one =
      index_of([](const sim::ScenarioEvent& v) { return v.comment == "Second line"; });
  const std::size_t choice = index_of([](const sim::ScenarioEvent& v) { return v.effects[1][100] != 0; });
  ASSERT_LT(std::max({odd, long_one, choice}), views.size());
  EXPECT_TRUE(listed[odd].ends_with("  Status line  GameMonth = 6")) << listed[odd];
  // The condition must be longer than 40 characters for the next check to mean anything: the row
  // shows its first 40 and cuts the rest.
  EXPECT_GT(views[long_one].condition.size(), 40u);
  EXPECT_TRUE(listed[long_one].ends_with("  " + views[long_one].condition.substr(0, 40))) << listed[long_one];
  row(action_id(ModalAction::RuleList), odd);
  bool any_trigger = false;
  for (const ui::Node& n : app->ui.nodes)
    if (const auto* t = n.kind.get<ui::NodeKind::Toggle>();
        t && t->action >= action_id(RuleAction::FirstTrigger) &&
        t->action <= action_id(RuleAction::LastTrigger))
      any_trigger = any_trigger || t->selected;
  EXPECT_FALSE(any_trigger) << "trigger 9 selects no When toggle";
  const sim::ScenarioEvent& c = views[choice];
  // Output kind 2 is Choice, the kind that uses both effect groups. Index 0 of the paired fields
  // belongs to the first button and index 1 to the second, so the first is permanent and the
  // second lasts three months.
  EXPECT_EQ(c.output_kind, 2);
  EXPECT_EQ(c.effects[0][5], -10);
  EXPECT_EQ(c.permanent, (std::array<std::uint8_t, 2>{1, 0}));
  EXPECT_EQ(c.delay_months[1], 3u);
  click(action_id(ModalAction::Cancel));
  // The list is kept in a variable because the iterator found below points into it.
  const std::vector<sim::PlaceSummary> places = app->game()->world.place_list();
  const auto region = std::find_if(places.begin(), places.end(), [](const auto& p) { return p.kind == 1; });
  ASSERT_NE(region, places.end());
  open_place_editor(*app, region->id, false);
  EXPECT_TRUE(shows_label(app->ui, "Trend"));
  EXPECT_EQ(place_form().trend, 4);
  click(action_id(ModalAction::Cancel));
  e().territory = 0;
  click(7213);
  EXPECT_EQ(territory_form().border_visible, 0);
  EXPECT_EQ(territory_form().remap_right_click, 1);
  EXPECT_EQ(territory_form().remap_to, 2);
}

// ---- pictures ----

TEST_F(EditorDialogsTest, DialogPictures) {
  testing::Painter painter;
  ASSERT_TRUE(painter.dq);
  // Replaces the app with one that has the artwork loaded. This must come before editor() and
  // before the renderer is made, since both work on the app that is there at the time.
  app.emplace(testing::app_with_artwork(saves));
  editor();
  constexpr std::uint32_t W = 1280, H = 800;
  ui::UiRenderer renderer = painter.renderer(*app);
  auto picture = [&](const char* name) {
    // Some pictures follow direct changes to the form or the data, so the tree is rebuilt before
    // each drawing.
    app->rebuild_ui();
    testing::write_picture(name, W, H, painter.frame(renderer, app->ui, W, H));
  };
  const sim::PlaceSummary p = app->game()->world.place_list().front();
  open_place_editor(*app, p.id, false);
  click(action_id(PlaceAction::IndustriesPage));
  row(action_id(ModalAction::PlaceIndustryList), 2);
  picture("editor-place-industries.png");
  click(action_id(PlaceAction::GeneralPage));
  click(action_id(PlaceAction::FirstType, 1));
  picture("editor-place-region.png");
  click(action_id(ModalAction::Cancel));
  click(7212);
  click(action_id(TerritoryAction::BorderVisible));
  picture("editor-territory-no-border.png");
  click(action_id(ModalAction::Cancel));
  click(7202);
  click(action_id(RuleAction::AddRule));
  click(action_id(RuleAction::FirstOutput, 2));
  click(action_id(RuleAction::AddEffect));
  // Row 1 of the open picker is the second effect offered. The later change of flags is made on
  // that same effect, so the rule in the next picture really uses it.
  row(action_id(ModalAction::EffectList), 1);
  picture("editor-rules-picker.png");
  click(action_id(RuleAction::UseEffect));
  const std::vector<sim::EffectDefinition> offered =
      sim::effect_definition_list(app->data_tables->condition_rows);
  effect_row(offered[1].position).flags = {true, true, false, false};
  sim::ScenarioEvent v = rule(map().rules.size() - 1);
  // With the company flags set and each_company at 0 the scope hint appears. Together with the
  // months row, one picture then covers both.
  v.each_company = 0;
  store_rule(map().rules.size() - 1, v);
  click(action_id(RuleAction::Permanent));  // not permanent: the months row
  picture("editor-rules-choice-months-hint.png");
  while (!map().rules.empty()) click(action_id(RuleAction::DeleteRule));
  picture("editor-rules-empty.png");
  // Checked once at the end, so a message from any of the pictures fails the test without stopping
  // the others from being written.
  for (const auto& m : painter.messages) ADD_FAILURE() << "validation: " << m;
}

}  // namespace
}  // namespace kelvo::game
