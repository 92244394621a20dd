/*
 * Drives the map editor inside a running app and checks what each click, drag and dialog leaves
 * behind in the editor state, the map and the maps folder. A test starts the app, opens a map in
 * the editor and then acts through widget ids, mouse events or direct calls to the editor's
 * functions. Most checks read the same shared pieces: the undo stack, the dirty flag, the status
 * text, the open modal and the two stale flags that ask for a redraw. Opening the editor again
 * resets that state, which is why several loops reopen it for each case.
 */
#include "vesk-game/editor/editor.hpp"
#include "editor_fixture.hpp"
#include "tools/make-game/pcx_writer.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-game/tools/buildtools.hpp"
#include "vesk-sim/scenario/options.hpp"

namespace kelvo::game {
namespace {

using testing::AppTest;
using testing::game_dir;
using testing::LinkedGame;
using testing::shows_label;
using testing::text_of;

constexpr std::uint64_t ROAD_ROW = PALETTE_ROAD;

// Adds two road helpers to the shared editor fixture. A road is the cheapest edit that can be read
// back from a single tile, so many tests use it to make a map differ from the file it came from.
struct EditorTest : testing::EditorFixture {
  // Tiles are stored row by row, so tile (x, y) sits at y * width + x. The road flag shares its
  // byte with the tree field, hence the mask; a result other than zero means there is a road.
  std::uint8_t road_bits(std::int32_t x, std::int32_t y) {
    const core::MutBytes t =
        map().tile(static_cast<std::size_t>(y) * map().width + static_cast<std::size_t>(x));
    return t[formats::tile_field::TREES.offset] & formats::TILE_ROAD;
  }
  // Edits the tile directly, without a mouse event, so it also works beneath an open dialog. It
  // leaves the Add tool and the road row selected, and each successful call puts one snapshot on
  // the undo stack.
  void lay_road(std::int32_t x, std::int32_t y) {
    e().tool = EditorTool::Add;
    e().palette_item = ROAD_ROW;
    editor_edit_at(*app, x, y, true);
  }
};

// ---- state and life cycle ----

TEST_F(EditorTest, OpeningGivesTheDefaultsAStoppedWorldAndASortedPalette) {
  EditorState& ed = editor();
  EXPECT_EQ(ed.tool, EditorTool::Height);
  EXPECT_EQ(ed.brush, 1u);
  EXPECT_EQ(ed.terrain_slot, 5u);
  EXPECT_EQ(ed.palette_item, PALETTE_FIRST_BUILDING);
  EXPECT_EQ(ed.map_path, game_dir() / "maps/DEMO.MP2");
  EXPECT_EQ(app->game()->title, "DEMO");
  // Speed zero is what keeps the clock still during the update at the end of this test.
  EXPECT_EQ(app->game()->world.speed, 0);
  ASSERT_EQ(ed.palette.size(), 98u);
  // Neighbours must be strictly ordered by name and then by building type, so two entries may
  // share a name but not both name and type.
  for (std::size_t i = 1; i < ed.palette.size(); ++i) {
    const PaletteEntry& a = ed.palette[i - 1];
    const PaletteEntry& b = ed.palette[i];
    EXPECT_TRUE(a.name < b.name || (a.name == b.name && a.building_type < b.building_type)) << i;
  }
  const std::vector<std::string> rows = editor_palette_entries(*app);
  // The list shows six fixed rows ahead of the 98 buildings, which makes 104; the first building
  // is therefore row 6, the row selected by default.
  ASSERT_EQ(rows.size(), 104u);
  EXPECT_EQ(rows[6], ed.palette[0].name + "  #" + std::to_string(ed.palette[0].building_type));
  // The world does not run while the editor is open.
  const sim::GameClock clock = app->game()->world.clock;
  app->update(1000);
  EXPECT_EQ(app->game()->world.clock, clock);
}

TEST_F(EditorTest, TheThirteenthEditDropsTheOldestSnapshot) {
  editor();
  // Roads go on x = 10 to 22, with a snapshot taken before each. The thirteenth pushes out the
  // snapshot from before x = 10, so twelve undos reach back only to the state in which that first
  // road already stands.
  for (std::int32_t i = 0; i < 13; ++i) lay_road(10 + i, 40);
  EXPECT_EQ(e().undo.size(), UNDO_LIMIT);
  EXPECT_TRUE(e().dirty);
  // A leftover message is planted so that the check after the undos can show that a real undo
  // clears it.
  e().status = "refused";
  for (int i = 0; i < 12; ++i) click(7200);
  EXPECT_NE(road_bits(10, 40), 0) << "the first edit stays";
  EXPECT_EQ(road_bits(11, 40), 0);
  EXPECT_FALSE(e().status);
  // An empty stack restores nothing but still refreshes the view.
  e().status = "kept";
  // Both flags are lowered first, otherwise they would still be up from the earlier undos and
  // prove nothing.
  e().scene_stale = e().radar_stale = false;
  click(7200);
  EXPECT_NE(road_bits(10, 40), 0);
  EXPECT_EQ(e().status, "kept");
  EXPECT_TRUE(e().scene_stale && e().radar_stale);
  EXPECT_TRUE(e().dirty) << "undo leaves the changed flag";
}

TEST_F(EditorTest, TheRefreshRunsAtOnceThenAtMostEvery250Ms) {
  editor();
  app->update(0);
  lay_road(10, 10);
  ASSERT_TRUE(e().scene_stale);
  // The marker is taken before the update, so that a rebuild of the widgets after it can be told
  // from an earlier one.
  const std::size_t marker = testing::mark_ui(*app);
  app->update(16);
  EXPECT_FALSE(e().scene_stale);
  EXPECT_FALSE(e().radar_stale);
  EXPECT_TRUE(testing::rebuilt_since(*app, marker));
  // The scene is rebuilt over the tiles the road changed.
  ASSERT_TRUE(app->scene_changes);
  // The changed span may be wider than the edited tile, but it has to contain column 10.
  EXPECT_LE(app->scene_changes->col0, 10u);
  EXPECT_GE(app->scene_changes->col1, 10u);
  lay_road(11, 10);
  // The argument is the time passed since the last update. This one comes 100 ms after the refresh
  // and is too early; the next adds 200, and 300 ms is past the limit.
  app->update(100);
  EXPECT_TRUE(e().scene_stale) << "inside the 250 ms";
  // During a drag the radar waits for the refresh after it.
  e().drag.active = true;
  app->update(200);
  EXPECT_FALSE(e().scene_stale);
  EXPECT_TRUE(e().radar_stale);
}

TEST_F(EditorTest, ToolClicksAndTheirGate) {
  editor();
  // The message tells two kinds of click apart: a brush change leaves it standing, while choosing
  // a tool clears it.
  e().status = "refused";
  click(7041);
  EXPECT_EQ(e().status, "refused") << "a brush change keeps the status";
  click(7002);
  EXPECT_EQ(e().tool, EditorTool::Paint);
  EXPECT_FALSE(e().status);
  click(7011);
  // Ids in a group carry the choice in their last digits: 7107 sets mix 7, and 7085 below sets
  // architecture 5.
  click(7107);
  EXPECT_EQ(e().mix, 7u);
  click(7091);
  EXPECT_EQ(e().fill_match, sim::FillMatch::Above);
  click(7085);
  EXPECT_EQ(e().architecture, 5u);
  row(7210, 9);
  EXPECT_EQ(e().palette_item, 9u);
  // With a dialog open, the click on another tool must not get through, so Paint stays selected.
  open_new_map_modal(*app);
  click(7004);
  EXPECT_EQ(e().tool, EditorTool::Paint) << "a modal takes the tool clicks";
}

// Selecting a tool by name uses the value and the optional slot differently for each tool, and
// brings a slot that is too large back into range.
TEST_F(EditorTest, OffScreenToolGroupsAndDialogs) {
  editor();
  struct Case {
    const char* name;
    std::uint64_t value;
    std::optional<std::uint64_t> slot;
    EditorTool tool;
    std::uint64_t mix, tree, slot_after, item;
  };
  // The defaults are mix 6, tree kind 0, terrain slot 5 and palette item 6. Paint with value 1
  // reads the slot as a mix, and 40 is cut to 17; fill reads it as a terrain slot, and 99 is cut
  // to 15. Add takes the slot as its item when one is given (9) and the value otherwise (5).
  for (const Case& c : {Case{"paint", 1, 40, EditorTool::Paint, 17, 0, 5, 6},
                        Case{"trees", 0, 3, EditorTool::Trees, 6, 3, 5, 6},
                        Case{"fill", 0, 99, EditorTool::Fill, 6, 0, 15, 6},
                        Case{"add", 5, std::nullopt, EditorTool::Add, 6, 0, 5, 5},
                        Case{"add", 0, 9, EditorTool::Add, 6, 0, 5, 9}}) {
    // Reopening restores the defaults; without it the mix of 17 from the first case would spoil
    // the ones after it.
    editor();
    EXPECT_TRUE(editor_select_tool(*app, c.name, c.value, c.slot)) << c.name;
    EXPECT_EQ(e().tool, c.tool) << c.name;
    EXPECT_EQ(e().mix, c.mix) << c.name;
    EXPECT_EQ(e().tree_kind, c.tree) << c.name;
    EXPECT_EQ(e().terrain_slot, c.slot_after) << c.name;
    EXPECT_EQ(e().palette_item, c.item) << c.name;
  }
  EXPECT_FALSE(editor_select_tool(*app, "nope", 0, std::nullopt));
  EXPECT_FALSE(editor_open_page(*app, "track"));
  EXPECT_TRUE(editor_open_page(*app, "save-as"));
  EXPECT_EQ(modal(), EditorModalKind::SaveMapAs);
}

// ---- map tools ----

TEST_F(EditorTest, AHeightDragStepsFromTheLastStepAndOneSnapshotCoversIt) {
  editor();
  // The pointer has to be over the map and not over a widget, or the press would not start a drag.
  app->mouse_moved(640, 250);
  ASSERT_FALSE(app->ui.hover);
  const formats::Map before = map();
  // The press takes the snapshot before any height changes, so the whole drag can be undone as one
  // edit.
  app->mouse_button(true, true);
  ASSERT_TRUE(e().drag.active);
  EXPECT_EQ(e().undo.size(), 1u);
  EXPECT_EQ(map().elevations, before.elevations) << "the press only pushes";
  app->mouse_moved(640, 249);
  EXPECT_EQ(map().elevations, before.elevations) << "1 pixel is no step";
  // Two pixels up from the press make the first step. Steps are counted from the last step and not
  // from the last mouse event, so the single pixel moved before is not lost.
  app->mouse_moved(640, 248);
  EXPECT_NE(map().elevations, before.elevations);
  app->mouse_moved(640, 238);
  app->mouse_button(true, false);
  EXPECT_FALSE(e().drag.active);
  EXPECT_EQ(e().undo.size(), 1u);
  EXPECT_TRUE(e().scene_stale && e().radar_stale);
  // One undo takes back both steps, since the drag pushed a single snapshot.
  click(7200);
  EXPECT_EQ(map().elevations, before.elevations);
}

TEST_F(EditorTest, DragsRepeatOnlyTheToolsThatRepeat) {
  editor();
  struct Case {
    std::uint32_t tool_click;
    std::uint64_t sub;
    std::size_t snapshots;
  };
  // Solid paint repeats on each new tile; mixed paint and fill do not.
  for (const Case& c : {Case{7002, 0, 2}, Case{7002, 1, 1}, Case{7003, 0, 1}}) {
    editor();
    click(c.tool_click);
    e().sub_mode = c.sub;
    app->mouse_moved(600, 250);
    app->mouse_button(true, true);
    // The tile under the pointer at the press is remembered; the loop then moves four pixels at a
    // time until another tile is hovered, so the drag enters one new tile.
    const auto first = e().hover;
    for (float x = 610; x < 700 && e().hover == first; x += 4) app->mouse_moved(x, 250);
    app->mouse_button(true, false);
    EXPECT_LE(e().undo.size(), c.snapshots) << c.tool_click << "/" << c.sub;
    // For the two paint cases the bounds meet, which makes the count exact. Fill may also leave no
    // snapshot, so its lower bound is zero.
    EXPECT_GE(e().undo.size(), c.tool_click == 7003 ? 0u : c.snapshots) << c.tool_click << "/" << c.sub;
  }
}

TEST_F(EditorTest, SmoothingWithCtrlFlattensAsWithShift) {
  std::vector<std::vector<std::uint16_t>> results;
  // Pass 0 holds no key, pass 1 holds Shift and pass 2 holds Ctrl. Each starts from a freshly
  // opened map, so the three height grids can be compared as a whole.
  for (int held = 0; held < 3; ++held) {
    editor();
    app->shift_held = held == 1;
    app->ctrl_held = held == 2;
    e().sub_mode = 1;
    editor_edit_at(*app, 48, 32, true);
    results.push_back(map().elevations);
  }
  EXPECT_EQ(results[1], results[2]);
  EXPECT_NE(results[0], results[1]) << "smoothing differs from flattening";
}

TEST_F(EditorTest, RefusalsDiscardTheirSnapshotAndShowTheReason) {
  editor();
  e().tool = EditorTool::Add;
  e().palette_item = PALETTE_CITY;
  // The first city is accepted and leaves one snapshot; the second, on the same tile, is the one
  // refused.
  editor_edit_at(*app, 30, 30, true);
  const std::size_t kept = e().undo.size();
  ASSERT_EQ(kept, 1u);
  e().scene_stale = false;
  editor_edit_at(*app, 30, 30, true);
  // A refused edit must not leave its snapshot behind, or the next undo would appear to do
  // nothing.
  EXPECT_EQ(e().undo.size(), kept);
  EXPECT_EQ(e().status, app->lang.text(395, "You can't add one city over another."));
  EXPECT_FALSE(e().status_ok);
  EXPECT_TRUE(e().scene_stale);
  // A territory row past the list does nothing at all.
  e().tool = EditorTool::Territories;
  // Row 99 lies beyond the territory list, and the edit ends without adding a snapshot.
  e().territory = 99;
  editor_edit_at(*app, 5, 5, true);
  EXPECT_EQ(e().undo.size(), kept);
}

TEST_F(EditorTest, RefusalTexts) {
  editor();
  // Codes 19 and 24 share one text. A code without wording of the editor's own, such as 3 or 25,
  // falls through to the text the building tools give.
  EXPECT_EQ(editor_refusal_text(*app, 19), "That object no longer exists.");
  EXPECT_EQ(editor_refusal_text(*app, 24), "That object no longer exists.");
  EXPECT_EQ(editor_refusal_text(*app, 23), "The map already has 31 territories.");
  EXPECT_EQ(editor_refusal_text(*app, 21), "A town already stands here.") << "the game's text";
  EXPECT_EQ(editor_refusal_text(*app, 20), "The building does not fit here.");
  EXPECT_EQ(editor_refusal_text(*app, 25), refusal_text(*app, 25, 1126)) << "the building tools' text";
  EXPECT_EQ(editor_refusal_text(*app, 3), refusal_text(*app, 3, 1126));
}

TEST_F(EditorTest, TheBuildingPreviewNeverTouchesTheWorld) {
  editor();
  const formats::Map before = map();
  bool any = false;
  // Tries nine tiles, x = 2 to 58 on row 20. At least one has to fit, which shows that the check
  // got as far as a possible placement before the tiles are compared.
  for (std::int32_t x = 2; x < 60; x += 7)
    any |= editor_building_fits(*app, e().palette[0].building_type, x, 20);
  EXPECT_TRUE(any);
  EXPECT_EQ(map().tiles, before.tiles);
}

// ---- modal frame and form widgets ----

TEST_F(EditorTest, FieldDisplayAndListScrolling) {
  const std::string forty(40, 'a');
  // Both results are 32 characters long. Without focus the end is given up for three dots; with
  // focus one place goes to the caret, which leaves 31 letters.
  EXPECT_EQ(form_field_display(forty, 200, 1, 10, false), std::string(29, 'a') + "...");
  EXPECT_EQ(form_field_display(forty, 200, 1, 10, true), std::string(31, 'a') + "_");
  EXPECT_EQ(form_field_display("abcdefghijk", 1, 1, 10, false), "abcde...") << "at least 8 characters";
  // Each letter here takes two bytes in UTF-8. Seven of them and the caret make the minimum of
  // eight characters, whereas a cut by bytes could split a letter in half.
  EXPECT_EQ(form_field_display("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 1, 1, 10, true),
            "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9_")
      << "cut on characters";
  // An empty list gives no rows at all. With six entries, a scroll position of 10 is pulled back
  // to the last entry, index 5, leaving one row to show.
  EXPECT_EQ(form_list_rows(0, 3), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  EXPECT_EQ(form_list_rows(6, 10), (std::pair<std::uint64_t, std::uint64_t>{5, 1}));
  // Field ids come in two separate ranges, so field 44 is not simply 44 past the first id.
  EXPECT_EQ(form_field_id(0), 7310u);
  EXPECT_EQ(form_field_id(44), 7934u);
}

TEST_F(EditorTest, ModalSizesFollowTheWindow) {
  using Size = std::pair<float, float>;
  // The place editor measures 560 by 420 and doubles in the large window. The other two kinds are
  // limited by the window here: map options leave 8 pixels in each direction and scenario rules
  // leave 48.
  EXPECT_EQ(editor_modal_size(EditorModalKind::PlaceEditor, 2560, 1240), (Size{1120, 840}));
  EXPECT_EQ(editor_modal_size(EditorModalKind::PlaceEditor, 800, 500), (Size{560, 420}));
  EXPECT_EQ(editor_modal_size(EditorModalKind::MapOptions, 700, 600), (Size{692, 592}));
  EXPECT_EQ(editor_modal_size(EditorModalKind::ScenarioRules, 1000, 1240), (Size{952, 1192}));
}

TEST_F(EditorTest, FocusIdsMoveTheFocusWhateverIsOpen) {
  editor();
  // Focus numbers start at one because zero means that no field has the focus; offset 5 therefore
  // gives 6.
  click(action_id(ModalAction::FirstField, 5));
  EXPECT_EQ(e().focused_field, 6);
  // The second id range continues the same numbering: its offset 19 is field 49, which gives focus
  // 50.
  click(action_id(ModalAction::FirstLateField, 19));
  EXPECT_EQ(e().focused_field, 50);
  open_unsaved_changes(*app, UnsavedIntent::Quit);
  EXPECT_EQ(e().focused_field, 0);
  click(7919);  // not a focus id: the prompt closes
  EXPECT_FALSE(e().modal);
}

TEST_F(EditorTest, CancelOfANewPlaceRemovesItAndItsSnapshot) {
  editor();
  e().tool = EditorTool::Add;
  e().palette_item = PALETTE_CITY;
  const std::uint64_t places = map().pool(sim::PoolKind::Place).live_count;
  editor_edit_at(*app, 30, 30, true);
  ASSERT_EQ(map().pool(sim::PoolKind::Place).live_count, places + 1);
  // The place just added is the last in the list, and its id is what the hand-made form needs to
  // point at it.
  const std::uint16_t id = app->game()->world.place_list().back().id;
  // The form is marked as new, and that mark makes Cancel delete the place instead of only closing
  // the dialog.
  e().modal = EditorModal{
      std::make_unique<PlaceForm>(PlaceForm{.name = {}, .weights = {}, .id = id, .is_new = true})};
  // The form sits behind a unique_ptr, so a clone needs a form of its own. Reading the copy after
  // Cancel has destroyed the original shows that it has one.
  const EditorModal copy = e().modal->clone();
  editor_modal_cancel(*app);
  EXPECT_EQ(map().pool(sim::PoolKind::Place).live_count, places);
  // The snapshot from placing the city goes as well; left there, an undo would step back over a
  // place that is already gone.
  EXPECT_TRUE(e().undo.empty());
  EXPECT_FALSE(e().modal);
  EXPECT_EQ(std::get<std::unique_ptr<PlaceForm>>(copy.value)->id, id) << "the clone owns its box";
  // Scenario Rules puts the map back as it was when the dialog opened.
  const formats::Map before = map();
  e().modal = EditorModal{std::make_unique<RuleForm>(
      RuleForm{.working_condition = {}, .snapshot = std::make_shared<formats::Map>(before)})};
  // The road is laid while the dialog is open, so Cancel has a change to take back.
  lay_road(3, 3);
  editor_modal_cancel(*app);
  EXPECT_EQ(map().tiles, before.tiles);
}

// ---- file dialogs ----

TEST_F(EditorTest, NewMapSizesStayWithinTheirLimits) {
  editor();
  open_new_map_modal(*app);
  EXPECT_EQ(e().focused_field, 1);
  // The trailing underscore is the caret of the focused name field and not part of the name.
  EXPECT_EQ(text_of(app->ui, action_id(ModalAction::FirstField)), "New map_");
  // Width and height both start at 120. Eleven clicks down end at the lower limit of 20, and fifty
  // up end at the upper limit of 500.
  for (int i = 0; i < 11; ++i) click(action_id(NewMapAction::WidthDown));
  for (int i = 0; i < 50; ++i) click(action_id(NewMapAction::HeightUp));
  click(action_id(NewMapAction::FirstTerrain, 12));
  // This refers to the form inside the open modal, so it must not be read after the OK below has
  // closed the dialog.
  const auto& form = std::get<NewMapForm>(e().modal->value);
  EXPECT_EQ(form.width, 20u);
  EXPECT_EQ(form.height, 500u);
  EXPECT_EQ(form.terrain_slot, 12u);
  EXPECT_EQ(e().focused_field, 1);
  click(action_id(ModalAction::Ok));
  EXPECT_FALSE(e().modal);
  EXPECT_EQ(map().width, 20u);
  EXPECT_EQ(map().height, 500u);
  EXPECT_TRUE(e().dirty);
  // A new map has no file yet, so it has no path and counts as changed from the start.
  EXPECT_FALSE(e().map_path);
  EXPECT_EQ(sim::map_name(map()), "New map");
}

TEST_F(EditorTest, HeightScaleTexts) {
  struct Case {
    const char* text;
    std::int32_t scale;
  };
  // The whole text has to be a signed 32-bit number, with an optional sign and no spaces; anything
  // else gives 100. 2147483648 is one too large and falls back, while -2147483648 still fits.
  // There is no narrower limit, so 5000 stays 5000.
  for (const Case& c :
       {Case{"0", 0}, Case{"abc", 100}, Case{"+", 100}, Case{"", 100}, Case{"5000", 5000}, Case{"-7", -7},
        Case{"+12", 12}, Case{"2147483648", 100}, Case{"-2147483648", INT32_MIN}, Case{" 5", 100}})
    EXPECT_EQ(height_scale_value(c.text), c.scale) << c.text;
}

TEST_F(EditorTest, TheHeightmapIsFoundBesideTheGameAndShapesTheGround) {
  editor();
  NewMapForm form = new_map_defaults(*app);
  // The spaces around the name are dropped, and a bare file name is also looked for in the game's
  // folder.
  form.image_file = "  EXAMPLE.PCX  ";
  form.width = 60;
  form.height = 40;
  new_map_action(*app, action_id(NewMapAction::FromImage), form);
  ASSERT_FALSE(e().modal);
  ASSERT_EQ(map().width, 60u);
  // The ramp rises from west to east.
  const std::size_t row = 20 * 61;
  EXPECT_LT(map().elevations[row + 2], map().elevations[row + 58]);
  EXPECT_TRUE(e().scene_stale);
  // Three planes serve as well as a palette.
  form.image_file = "EXAMPLE24.PCX";
  new_map_action(*app, action_id(NewMapAction::FromImage), form);
  EXPECT_FALSE(e().modal);
  EXPECT_LT(map().elevations[row + 2], map().elevations[row + 58]);
}

TEST_F(EditorTest, AnUnreadablePictureReopensTheDialogSayingWhy) {
  editor();
  testing::TempDir t;
  const std::string five = t.write("five.pcx", std::string(200, '\x0a')).string();
  const std::string huge = t.write("huge.pcx", "").string();
  // Growing the empty file to one byte over the limit gives it the size without writing the
  // contents.
  std::filesystem::resize_file(huge, IMAGE_FILE_LIMIT + 1);
  const std::string missing = (t / "missing.pcx").string();
  const std::string general = "The image could not be read (an indexed or 24-bit PCX is needed).";
  const std::uint64_t open_width = map().width;
  struct Case {
    std::string typed;
    std::string message;
  } cases[] = {
      {missing, "Cannot read " + missing + ": No such file or directory"},
      {" " + five + " ", "Cannot read " + five + ": not an indexed or 24-bit PCX picture"},
      {huge, "Cannot read " + huge + ": larger than 64 MiB"},
      {game_dir().string(), "Cannot read " + game_dir().string() + ": not a regular file"},
      // Missing as typed, but not a picture beside the game: the file that is there explains.
      {"default2.lng", "Cannot read default2.lng: not an indexed or 24-bit PCX picture"},
      {"  ", general},
  };
  for (const Case& c : cases) {
    NewMapForm form = new_map_defaults(*app);
    form.image_file = c.typed;
    // This width differs from the default, so finding 120 afterwards shows that the dialog came
    // back with fresh values and not with the typed ones.
    form.width = 60;
    new_map_action(*app, action_id(NewMapAction::FromImage), form);
    ASSERT_EQ(modal(), EditorModalKind::NewMap) << c.typed;
    const auto& shown = std::get<NewMapForm>(e().modal->value);
    EXPECT_EQ(shown.image_file, "EXAMPLE.PCX") << c.typed;
    EXPECT_EQ(shown.width, 120u) << c.typed;
    EXPECT_EQ(shown.message, c.message);
    EXPECT_TRUE(shows_label(app->ui, c.message)) << c.typed;
    // The status line keeps the general sentence in every case; the exact reason appears in the
    // dialog.
    EXPECT_EQ(e().status, general);
    EXPECT_EQ(map().width, open_width) << "the open map stays";
  }
  // A picture that reads closes the dialog; a fresh dialog says nothing.
  NewMapForm good = new_map_defaults(*app);
  good.width = 60;
  new_map_action(*app, action_id(NewMapAction::FromImage), good);
  EXPECT_FALSE(e().modal);
  EXPECT_EQ(map().width, 60u);
  open_new_map_modal(*app);
  EXPECT_EQ(std::get<NewMapForm>(e().modal->value).message, "");
}

TEST_F(EditorTest, OpenMapListsOwnMapsFirstAndOpensThem) {
  make();
  std::filesystem::create_directories(saves / "maps");
  // Ten letters are no map, but the file is listed all the same: listing goes by the extension, in
  // either case, and a broken file shows up only when it is opened.
  saves.write("maps/b.mp2", std::string(10, 'x'));
  editor();
  ASSERT_TRUE(editor_write_map(*app, saves / "maps" / "a one.MP2"));
  saves.write("maps/notes.txt", "x");
  open_open_map_modal(*app);
  const auto& entries = std::get<OpenMapForm>(e().modal->value).entries;
  ASSERT_GE(entries.size(), 6u);
  // Own maps carry a star, are sorted by name and lose their extension, so the text file beside
  // them does not appear.
  EXPECT_EQ(entries[0].display_name, "* a one");
  EXPECT_EQ(entries[1].display_name, "* b");
  EXPECT_EQ(entries[2].display_name, list_maps(testing::game_dir()).front().title);  // the game's maps follow
  // A broken own map: the dialog closes, the map stays.
  row(action_id(ModalAction::OpenMapList), 1);
  click(action_id(ModalAction::Ok));
  EXPECT_FALSE(e().modal);
  EXPECT_TRUE(e().status->starts_with("Cannot load: ")) << *e().status;
  // An own map keeps its path; a game map has none, so Save asks for a name.
  open_open_map_modal(*app);
  click(action_id(ModalAction::OpenMapList));
  EXPECT_EQ(e().map_path, saves / "maps" / "a one.MP2");
  EXPECT_EQ(app->game()->title, "a one");
  open_open_map_modal(*app);
  // Rows 0 and 1 are the own maps and row 2 is the first of the game's, so row 3 is one of the
  // game's maps too.
  row(action_id(ModalAction::OpenMapList), 3);
  click(action_id(ModalAction::Ok));
  EXPECT_FALSE(e().map_path);
  click(7203);
  ASSERT_EQ(modal(), EditorModalKind::SaveMapAs);
  EXPECT_EQ(std::get<SaveAsForm>(e().modal->value).name, sim::map_name(map())) << "the scenario name";
}

TEST_F(EditorTest, OkInAnEmptyOpenMapListKeepsTheDialog) {
  editor();
  // A form made without entries stands for a folder without maps; OK has nothing to open and must
  // not close the dialog.
  e().modal = EditorModal{OpenMapForm{}};
  click(action_id(ModalAction::Ok));
  EXPECT_EQ(modal(), EditorModalKind::OpenMap);
  click(action_id(ModalAction::Cancel));
  EXPECT_FALSE(e().modal);
}

TEST_F(EditorTest, SaveMapAsWritesTheOwnMapsFolderAndAsksBeforeReplacing) {
  editor();
  lay_road(12, 12);
  // Opens the dialog, swaps in a form with the given name instead of typing it, and presses OK.
  // The dialog may stay open afterwards when the file already exists.
  const auto save_as = [this](std::string name) {
    open_save_as_modal(*app);
    app->game()->set_editor_modal(EditorModal{SaveAsForm{std::move(name), std::nullopt}});
    click(action_id(ModalAction::Ok));
  };
  save_as("Road map");
  const std::filesystem::path target = saves / "maps" / "Road map.MP2";
  ASSERT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(e().status, "Saved Road map.MP2");
  EXPECT_TRUE(e().status_ok);
  EXPECT_FALSE(e().dirty);
  EXPECT_EQ(e().map_path, target);
  // The chosen file name also becomes the name stored inside the saved map.
  EXPECT_EQ(sim::map_name(formats::Map::parse(core::read_file(target).value()).value()), "Road map");
  // Another map's file: the first OK arms, any other action disarms, the
  // second OK replaces.
  save_as("Other");
  const auto written = std::filesystem::last_write_time(saves / "maps/Other.MP2");
  // Opening another map makes the Other file belong to a different map than the one being edited;
  // that is what brings up the question before replacing.
  editor_open_path(*app, game_dir() / "maps/DEMO.MP2");
  save_as("Other");
  ASSERT_EQ(modal(), EditorModalKind::SaveMapAs);
  EXPECT_EQ(text_of(app->ui, action_id(ModalAction::Ok)), "Overwrite");
  EXPECT_TRUE(shows_label(app->ui, "A map with this name exists. Press OK again to replace it."));
  click(action_id(ModalAction::FirstField));
  EXPECT_EQ(text_of(app->ui, action_id(ModalAction::Ok)), app->lang.text(451, "OK"));
  click(action_id(ModalAction::Ok));
  EXPECT_EQ(modal(), EditorModalKind::SaveMapAs);
  click(action_id(ModalAction::Ok));
  EXPECT_FALSE(e().modal);
  EXPECT_TRUE(e().status_ok);
  // The comparison allows equal times, since two quick writes can fall within one tick of the file
  // clock.
  EXPECT_GE(std::filesystem::last_write_time(saves / "maps/Other.MP2"), written);
  // Names reach the folder only as safe stems.
  struct Case {
    const char* typed;
    const char* file;
  };
  // Slashes and question marks become underscores, and leading dots are dropped: ../../x turns
  // into .._.._x and then _.._x. A name with nothing left after this becomes save.
  for (const Case& c : {Case{" .. . ", "save.MP2"}, Case{"../../x", "_.._x.MP2"}, Case{"A?B", "A_B.MP2"}}) {
    save_as(c.typed);
    if (e().modal) click(action_id(ModalAction::Ok));
    EXPECT_EQ(e().map_path, saves / "maps" / c.file) << c.typed;
  }
  // This is where ../../x would have landed, two levels above the maps folder.
  EXPECT_FALSE(std::filesystem::exists(saves.path().parent_path() / "x.MP2"));
}

TEST_F(EditorTest, SavingIntoTheGameFolderIsRefusedAndChangesNothing) {
  LinkedGame game;
  make(game.dir.path());
  // The saves folder is put inside the game's folder, so even the editor's usual target falls
  // under the refusal.
  app->saves_dir = game.dir / "s";
  editor(game.dir / "maps/DEMO.MP2");
  lay_road(12, 12);
  const std::string name = sim::map_name(map());
  open_save_as_modal(*app);
  click(action_id(ModalAction::Ok));
  EXPECT_EQ(e().status, "Cannot save: The original game's folder is read only.");
  EXPECT_FALSE(e().status_ok);
  EXPECT_TRUE(e().dirty);
  EXPECT_FALSE(std::filesystem::exists(game.dir / "s")) << "no folder is made";
  // The new name is put on the map before writing, so a failed save has to restore the old one.
  EXPECT_EQ(sim::map_name(map()), name) << "the old name is back";
  // Save to the opened path inside the game folder fails the same way.
  click(7203);
  EXPECT_EQ(e().status, "Cannot save: The original game's folder is read only.");
  // Without a saves folder the dialog only closes and says why.
  app->saves_dir.reset();
  open_save_as_modal(*app);
  click(action_id(ModalAction::Ok));
  EXPECT_FALSE(e().modal);
  EXPECT_EQ(e().status, "Cannot save: no data folder");
}

TEST_F(EditorTest, UnsavedChangesGuardsQuitNewAndOpen) {
  editor();
  click(7207);
  EXPECT_TRUE(app->game() == nullptr) << "an unchanged map quits at once";
  editor();
  lay_road(12, 12);
  click(7206);
  ASSERT_EQ(modal(), EditorModalKind::UnsavedChanges);
  // OK in the prompt goes on with what was asked for, here the new map dialog. Cancelling that
  // dialog leaves the map changed, so the next request asks again.
  click(action_id(ModalAction::Ok));
  EXPECT_EQ(modal(), EditorModalKind::NewMap);
  click(action_id(ModalAction::Cancel));
  click(7205);
  click(action_id(ModalAction::Ok));
  EXPECT_EQ(modal(), EditorModalKind::OpenMap);
  click(action_id(ModalAction::Cancel));
  click(7207);
  click(action_id(ModalAction::Cancel));
  EXPECT_FALSE(e().modal);
  EXPECT_TRUE(e().dirty);
  click(7207);
  click(action_id(ModalAction::Ok));
  EXPECT_TRUE(app->game() == nullptr);
}

TEST_F(EditorTest, TheMenuEntriesOpenABlankMapThatIsNotChanged) {
  make();
  // No editor is open at this point; the menu entry itself makes the blank map and puts the new
  // map dialog over it.
  click(414);
  ASSERT_NE(app->game(), nullptr);
  EXPECT_FALSE(e().dirty);
  EXPECT_EQ(modal(), EditorModalKind::NewMap);
  EXPECT_EQ(map().width, 120u);
  click(action_id(ModalAction::Ok));
  EXPECT_TRUE(e().dirty) << "one made from the dialog is changed";
  click(7204);
  EXPECT_EQ(std::get<SaveAsForm>(e().modal->value).name, "New map");
  ASSERT_TRUE(editor_new_map(*app, 40, 40, 5, ""));
  click(7204);
  EXPECT_EQ(std::get<SaveAsForm>(e().modal->value).name, "map") << "a map without a name";
}

TEST_F(EditorTest, TheTemplateFallsBackToTheSmallestMapWithoutCompanies) {
  LinkedGame game;
  // This takes away just the entry itself and neither follows a link nor empties a folder, so the
  // maps it points to stay. A real folder then takes its place, to be filled with chosen maps.
  std::filesystem::remove(game.dir / "maps");
  std::filesystem::create_directories(game.dir / "maps");
  for (const char* name : {"DEMO.MAP", "LARGE.MP2", "RULES.MP2"})
    std::filesystem::create_symlink(game_dir() / "maps" / name, game.dir / "maps" / name);
  game.dir.write("maps/BROKEN.MP2", "not a map");
  make(game.dir.path());
  EXPECT_FALSE(editor_find_template(*app)) << "every map holds companies";
  EXPECT_FALSE(editor_new_map(*app, 120, 120, 5, "x"));
  EXPECT_EQ(app->game(), nullptr) << "nothing changes from the menu";
  formats::Map blank = formats::Map::parse(core::read_file(game_dir() / "maps/DEMO.MP2").value()).value();
  formats::RecordPool& companies = blank.pool(sim::PoolKind::Company);
  // With its companies freed, the same demo map becomes acceptable as a template.
  for (std::uint64_t id : companies.order()) companies.free(id);
  ASSERT_EQ(companies.live_count, 0u);
  const core::ByteVec bytes = blank.to_bytes();
  game.dir.write("maps/SMALL.MP2", std::string(bytes.begin(), bytes.end()));
  auto found = editor_find_template(*app);
  ASSERT_TRUE(found);
  // The unreadable file and the maps with companies are passed over, and the search ends at the
  // one without any.
  EXPECT_EQ(found->path, game.dir / "maps/SMALL.MP2");
}

}  // namespace
}  // namespace kelvo::game
