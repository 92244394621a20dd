/*
 * Exercises saving and loading through the app, from the files on disk to the overlay that lists
 * them. A save is up to three files under one stem: the .GAM with the world, a .toml side file
 * with its details and a .png picture. A test first calls make or open from the fixture, then acts
 * on app and checks the saves folder, the status text or the list state. Loading may replace the
 * current game, so bytes and states to compare are copied out beforehand. Where a test edits the
 * list state by hand, it calls rebuild_ui before it reads the UI nodes.
 */
#include "app_fixture.hpp"
#include "tools/make-game/app_data.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/menus/save_list_ui.hpp"
#include "vesk-game/tools/player.hpp"

#include <fmt/format.h>

#include <map>

namespace kelvo::game {
namespace {

using testing::AppTest;
using testing::game_dir;
using testing::LinkedGame;
using testing::TempDir;

// The throwing form of exists: a path that cannot be examined raises an exception instead of
// counting as absent.
bool on_disk(const std::filesystem::path& p) {
  return std::filesystem::exists(p);
}

TEST_F(AppTest, QuickSaveWritesTheTrioAndReopensToTheSameWorld) {
  make();
  // error() is defined only for a failed result, so this line itself relies on the save being
  // refused while no game is open.
  EXPECT_EQ(app->save_game("quicksave", SaveKind::quick).error(), "no game");
  GameSession& g = open("games/DEMO.GAM");
  auto saved = app->save_game("quicksave", SaveKind::quick);
  ASSERT_TRUE(saved) << saved.error();
  // save_game gives back only the path or an error; the status text comes from report_save. Its
  // second argument selects the short quick-save text here, while false gives "Saved" with the
  // full path.
  app->report_save(saved, true);
  EXPECT_EQ(g.status->text, "Quick saved");
  EXPECT_EQ(*saved, saves / "quicksave.GAM");
  ASSERT_TRUE(on_disk(saves / "quicksave.png"));
  auto meta = save_meta_from_text(testing::read_text(saves / "quicksave.toml"));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->kind, SaveKind::quick);
  EXPECT_EQ(meta->scenario, "Valley Game");
  EXPECT_EQ(meta->company, company_name(g.world, std::uint64_t(*player_company(*g.world.state))));
  // Without this, the comparison above would also hold if both names were empty.
  EXPECT_NE(meta->company, "");
  EXPECT_EQ(meta->cash, 500001);  // half a dollar rounds away from zero
  // The extra parentheses keep the commas of the braced date from splitting the macro's arguments.
  EXPECT_EQ((GameDate{meta->year, meta->month, meta->day}), clock_date(g.world.clock));
  EXPECT_GT(meta->saved_at, 0u);

  // Taken before the load, since g must not be relied on once quick_load has put a game in place;
  // the check below asks app for the game again.
  const core::ByteVec before = g.world.to_save().to_bytes();
  app->quick_load();
  ASSERT_TRUE(app->game());
  EXPECT_EQ(app->game()->world.to_save().to_bytes(), before);
}

// A save goes on where it stood: days played after reopening it give the
// game played straight through, also when the days do not end on a step of
// their own; a side file that names another .GAM resumes nothing.
TEST_F(AppTest, AReopenedSaveGoesOnAsTheGameStraightThrough) {
  open("games/DEMO.GAM");
  app->advance_days(9);
  // The reference: nine days without a break. Each pass below also plays nine in total, 1 + 8 and
  // then 4 + 5.
  const core::ByteVec straight = app->game()->world.to_save().to_bytes();
  for (std::uint32_t k : {1u, 4u}) {
    open("games/DEMO.GAM");
    app->advance_days(k);
    // The bytes of the .GAM alone are not the whole state: the resume state is kept as a copy
    // here, because open_game changes the world it was read from.
    const sim::ResumeState at_save = app->game()->world.resume_state();
    ASSERT_TRUE(app->save_as("resumed"));
    ASSERT_TRUE(app->open_game(saves / "resumed.GAM"));
    EXPECT_EQ(app->game()->world.resume_state(), at_save);
    app->advance_days(9 - k);
    // Compared inside EXPECT_TRUE so that a mismatch prints the day count, not two whole saves.
    EXPECT_TRUE(app->game()->world.to_save().to_bytes() == straight) << "saved after " << k << " days";
  }
  open("games/DEMO.GAM");
  app->advance_days(2);
  ASSERT_TRUE(app->save_as("other"));
  // resumed.GAM still holds the game saved after four days, but its side file is now the one
  // written for other.GAM.
  std::filesystem::copy_file(saves / "other.toml", saves / "resumed.toml",
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(app->open_game(saves / "resumed.GAM"));
  // The mismatch is no error: the file opens, and its random state starts from the app's seed
  // instead of a saved one.
  EXPECT_EQ(app->game()->world.resume_state().game_random, app->seed);
}

// FNV-1a over a whole save: a change in any byte changes it.
std::uint64_t save_digest(const core::ByteVec& bytes) {
  // Starts at the offset basis, which is also the result for no bytes. The product wraps modulo
  // 2^64 by unsigned arithmetic. The multiplier is odd, so each step is reversible, and two saves
  // of equal length that differ in a single byte cannot share a digest.
  std::uint64_t h = 14695981039346656037ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// The games played on from the synthetic folder's saves, pinned byte for
// byte: a change to how records are kept or stepped that alters any saved
// byte shows here. A changed rule of the game changes the pin on purpose.
TEST_F(AppTest, SavesPlayedOnKeepTheirBytes) {
  // A digest belongs to its file and its number of days together: changing either needs a new pin.
  struct Case {
    const char* file;
    std::uint32_t days;
    std::uint64_t digest;
  };
  for (const Case& c : {Case{"games/DEMO.GAM", 365, 10499700824819509297ull},
                        Case{"games/LARGE.GAM", 30, 16203989811427679753ull}}) {
    open(c.file);
    app->advance_days(c.days);
    EXPECT_EQ(save_digest(app->game()->world.to_save().to_bytes()), c.digest)
        << c.file << " after " << c.days;
  }
}

TEST_F(AppTest, SavedUnderATypedNameAndReported) {
  GameSession& g = open("games/DEMO.GAM");
  // Spaces and dots at the front and spaces at the end are dropped, and the colon and the star
  // each become an underscore, which leaves My_Game_ as the stem.
  auto saved = app->save_as("  ..My:Game*  ");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->filename(), "My_Game_.GAM");
  app->report_save(saved, false);
  EXPECT_EQ(g.status->text, "Saved " + (saves / "My_Game_.GAM").string());
  // The failure is handed in directly, so the text can be checked without a disk that is really
  // full.
  app->report_save(std::unexpected(std::string("disk full")), false);
  EXPECT_EQ(g.status->text, "Cannot save: disk full");

  // No picture: no .png, and an old one goes.
  g.overview_picture.reset();
  // Nothing is left of this name once its dots and spaces are dropped, so the stem falls back to
  // "save".
  ASSERT_TRUE(app->save_as(". .."));
  EXPECT_TRUE(on_disk(saves / "save.GAM"));
  EXPECT_FALSE(on_disk(saves / "save.png"));
  // This name cleans to the same stem as the first save above, so the check is that an earlier
  // picture is removed, not just that none is written.
  ASSERT_TRUE(app->save_as("My:Game*"));
  EXPECT_FALSE(on_disk(saves / "My_Game_.png"));
}

TEST_F(AppTest, NoPlayerCompanyMeansNoCompanyAndNoCash) {
  GameSession& g = open("games/DEMO.GAM");
  // Clearing IN_PLAY in all company records leaves the player without a company while the records
  // themselves stay in the pool.
  for (auto& rec : g.world.state->map.pool(formats::PoolKind::Company).records)
    formats::put(rec.bytes, formats::company_record::IN_PLAY, 0);
  const SaveMeta meta = *app->save_meta(SaveKind::manual);
  EXPECT_EQ(meta.company, "");
  // Absent, not zero: a company with no money must stay distinct from having no company.
  EXPECT_EQ(meta.cash, std::nullopt);
}

// The refusal has to judge where a folder really lies, not how its path is spelled, so the cases
// reach the game folder through dots, a symlink and a relative path.
TEST_F(AppTest, SavesNeverLandInsideTheGameFolder) {
  LinkedGame game;
  make(game.dir.path());
  ASSERT_TRUE(app->open_game(game_dir() / "games/DEMO.GAM"));
  TempDir outside;
  std::filesystem::create_directory(game.dir / "inner");
  // A path through this link reads as if it were outside, yet leads into the game folder.
  std::filesystem::create_directory_symlink(game.dir / "inner", outside / "link");
  const std::filesystem::path cwd = std::filesystem::current_path();
  // Makes "relative-saves" fall inside the game folder. The working directory belongs to the whole
  // process and is put back at the end; only EXPECT checks stand in between, because an ASSERT
  // would return early and leave it changed.
  std::filesystem::current_path(game.dir.path());
  struct Case {
    std::filesystem::path folder;
    bool refused;
  };
  // The dotted case climbs from outside to its parent and down again, so it relies on both
  // temporary folders having the same parent.
  for (const Case& c :
       {Case{game.dir.path(), true}, Case{game.dir / "saves", true},
        Case{outside / ".." / game.dir.path().filename() / "x", true}, Case{"relative-saves", true},
        Case{outside / "link" / "s", true}, Case{outside / "s", false}}) {
    SCOPED_TRACE(c.folder.string());
    app->saves_dir = c.folder;
    auto saved = app->save_game("x", SaveKind::manual);
    EXPECT_EQ(!saved, c.refused);
    if (c.refused) {
      EXPECT_EQ(saved.error(), "refusing to write inside the game install");
      EXPECT_FALSE(on_disk(c.folder / "x.GAM"));
    }
  }
  app->saves_dir.reset();
  EXPECT_EQ(app->save_game("x", SaveKind::manual).error(), "no data folder");
  std::filesystem::current_path(cwd);
}

// ---- the overlay ----

std::vector<std::string> row_labels(const App& app) {
  // The list must be open, as save_list() is dereferenced unchecked. Labels keep the order of the
  // rows, so a caller can check both.
  std::vector<std::string> out;
  for (const SaveListRow& r : app.save_list()->rows) out.push_back(save_kind_suffix(app, r));
  return out;
}

TEST_F(AppTest, LoadListShowsEngineSavesThenTheGamesOwn) {
  make();
  // The result tells whether the name belongs to this overlay, not whether it opened: "save" is
  // known and gives true even though nothing can be saved without a game.
  EXPECT_FALSE(SaveListState::open_named(*app, "other"));
  EXPECT_TRUE(SaveListState::open_named(*app, "save"));  // no game: nothing opens
  EXPECT_FALSE(app->overlay);
  ASSERT_TRUE(SaveListState::open_named(*app, "load"));
  EXPECT_EQ(row_labels(*app),
            (std::vector<std::string>{"DEMO  (original)", "LARGE  (original)", "OLD  (original)"}));
  const SaveListState& s = *app->save_list();
  // Load mode starts on the first row, unlike save mode, which starts with none selected.
  EXPECT_EQ(s.selected, 0u);
  EXPECT_EQ(s.preview.title, "Valley Game");  // read from the file: no side file
  ASSERT_TRUE(s.preview.thumbnail);
  // Three bytes per pixel without row padding; the width is widened first so that the product is
  // formed in size_t.
  EXPECT_EQ(s.preview.thumbnail->rgb.size(),
            std::size_t{s.preview.thumbnail->width} * s.preview.thumbnail->height * 3);

  // Deleting one of the game's own saves does nothing.
  EXPECT_TRUE(SaveListState::action(*app, action_id(SaveListAction::Delete)));
  // The action was accepted, giving true, but the delete was not armed.
  EXPECT_FALSE(app->save_list()->confirm_delete);
  EXPECT_FALSE(SaveListState::action(*app, 9004));

  // Loading one opens the game with its opening dialogs: OLD has no
  // player company yet.
  SaveListState::select_row(*app, 2);
  EXPECT_TRUE(SaveListState::action(*app, action_id(SaveListAction::Confirm)));
  EXPECT_FALSE(app->overlay);
  ASSERT_TRUE(app->game());
  EXPECT_FALSE(app->game()->dialogs.empty());
  // With the overlay closed, even its own Cancel is left for others to handle.
  EXPECT_FALSE(SaveListState::action(*app, action_id(SaveListAction::Cancel)));
}

TEST_F(AppTest, SaveListSuggestsANameAndSavesUnderIt) {
  GameSession& g = open("games/DEMO.GAM");
  SaveListState::open(*app, SaveListMode::Save);
  SaveListState* s = app->save_list();
  const GameDate d = clock_date(g.world.clock);
  // The month is padded to two digits: March 1851 would give "Valley Game 1851-03".
  EXPECT_EQ(s->name, fmt::format("Valley Game {}-{:02}", d.year, d.month));
  EXPECT_EQ(s->selected, std::nullopt);
  ASSERT_TRUE(s->preview.meta);
  // With no row selected, the preview describes the save about to be written.
  EXPECT_EQ(s->preview.meta->kind, SaveKind::manual);
  EXPECT_TRUE(s->preview.thumbnail);

  s->name = "   ";
  SaveListState::save_selected(*app);  // nothing, no message
  EXPECT_FALSE(app->save_list()->message);
  app->save_list()->name = "quicksave";
  SaveListState::action(*app, action_id(SaveListAction::Confirm));
  EXPECT_FALSE(app->overlay);
  EXPECT_EQ(g.status->text, "Saved " + (saves / "quicksave.GAM").string());
  // The kind follows the stem: a save typed as "quicksave" is marked quick although it came
  // through the list.
  EXPECT_EQ(save_meta_from_text(testing::read_text(saves / "quicksave.toml"))->kind, SaveKind::quick);

  // A failing save keeps the overlay with its message.
  SaveListState::open(*app, SaveListMode::Save);
  // Pointing the saves at the game folder is a sure way to make the next save fail.
  app->saves_dir = game_dir();
  SaveListState::save_selected(*app);
  ASSERT_TRUE(app->save_list());
  EXPECT_EQ(app->save_list()->message, "Cannot save: refusing to write inside the game install");
  EXPECT_TRUE(app->save_list()->message_is_error);
  SaveListState::action(*app, action_id(SaveListAction::Cancel));
  EXPECT_FALSE(app->overlay);
}

TEST_F(AppTest, DeleteAsksOnceThenDeletes) {
  open("games/DEMO.GAM");
  ASSERT_TRUE(app->save_as("one"));
  ASSERT_TRUE(app->save_as("two"));
  SaveListState::open(*app, SaveListMode::Load);
  SaveListState::select_row(*app, 0);
  // The path is read from the row because the test does not assume which of the two saves is
  // listed first.
  const std::filesystem::path first = app->save_list()->rows.at(0).file.path;
  SaveListState::action(*app, action_id(SaveListAction::Delete));
  EXPECT_TRUE(app->save_list()->confirm_delete);
  EXPECT_EQ(app->save_list()->message, "Press Delete again to delete this save.");
  SaveListState::select_row(*app, 0);  // a row event asks again
  EXPECT_FALSE(app->save_list()->confirm_delete);
  // The row event dropped the first request, so two presses are needed: one to ask again and one
  // to delete.
  SaveListState::action(*app, action_id(SaveListAction::Delete));
  SaveListState::action(*app, action_id(SaveListAction::Delete));
  const SaveListState& s = *app->save_list();
  EXPECT_EQ(s.rows.size(), 4u);  // one engine save left and the three originals
  EXPECT_EQ(s.selected, 0u);
  // Index 0 now means the other save, so the deleted one's preview must not linger.
  EXPECT_EQ(s.preview, SavePreview{});
  EXPECT_FALSE(s.message);
  EXPECT_FALSE(on_disk(first));
  EXPECT_FALSE(on_disk(std::filesystem::path(first).replace_extension("toml")));

  // A row that is not there: only the selection changes.
  SaveListState::select_row(*app, 99);
  // With four rows the last valid index is 3; loading and deleting at 99 must both leave the list
  // as it is.
  SaveListState::load_selected(*app);
  SaveListState::action(*app, action_id(SaveListAction::Delete));
  EXPECT_EQ(app->save_list()->rows.size(), 4u);
  EXPECT_FALSE(app->save_list()->confirm_delete);
}

TEST_F(AppTest, LoadFailuresStayInTheOverlay) {
  open("games/DEMO.GAM");
  ASSERT_TRUE(app->save_as("broken"));
  { std::ofstream(saves / "broken.GAM", std::ios::binary | std::ios::trunc) << "junk"; }
  // The side file is still there, but the .GAM beside it has been cut to the four bytes of "junk",
  // the count the message below reports.
  SaveListState::open(*app, SaveListMode::Load);
  SaveListState::select_row(*app, 0);
  EXPECT_FALSE(app->save_list()->preview.meta);  // the side file names the .GAM it was written with
  SaveListState::load_selected(*app);
  ASSERT_TRUE(app->save_list());
  EXPECT_EQ(app->save_list()->message, "Cannot load: " + (saves / "broken.GAM").string() +
                                           ": file is 4 bytes, too short for the header");
}

TEST_F(AppTest, QuickLoadWithoutAQuickSave) {
  make();
  app->quick_load();  // in the menus: no text anywhere
  GameSession& g = open("games/DEMO.GAM");
  app->quick_load();
  EXPECT_EQ(g.status->text, "There is no quick save yet.");
  app->saves_dir.reset();
  // Cleared so that the same text can only come from the second quick load.
  g.status.reset();
  app->quick_load();
  EXPECT_EQ(g.status->text, "There is no quick save yet.");
}

TEST_F(AppTest, RowLabelsNameTheirKind) {
  open("games/DEMO.GAM");
  ASSERT_TRUE(app->save_game("quicksave", SaveKind::quick));
  auto meta = *app->save_meta(SaveKind::autosave);
  // Written directly, without waiting for the game to reach an autosave, and with no picture.
  ASSERT_TRUE(write_autosave(saves.path(), 5, app->game()->world.to_save().to_bytes(), meta, std::nullopt));
  ASSERT_TRUE(app->save_as("mine"));
  // Without its side file the kind of a save is unknown, so its label has no suffix.
  std::filesystem::remove(saves / "mine.toml");
  SaveListState::open(*app, SaveListMode::Save);
  std::vector<std::string> labels = row_labels(*app);
  // Sorted because the order of the rows is not under test. Save mode leaves out the original
  // games, hence three labels.
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"autosave-0001  (auto)", "mine", "quicksave  (quick)"}));
}

// The texts and enabled flags of the overlay's last build.
struct OverlayView {
  std::vector<std::string> labels;
  // Keyed by action id, each with its text and enabled flag.
  std::map<std::uint32_t, std::pair<std::string, bool>> buttons;
  // Points into app.ui, so it is good only until the next rebuild; the labels and buttons are
  // copies.
  const ui::NodeKind::List* list = nullptr;
  bool picture = false;

  explicit OverlayView(const App& app) {
    for (std::size_t i : testing::nodes_of<ui::NodeKind::Label>(app.ui))
      labels.push_back(app.ui.nodes[i].kind.get<ui::NodeKind::Label>()->text);
    for (std::size_t i : testing::nodes_of<ui::NodeKind::Button>(app.ui)) {
      const auto* b = app.ui.nodes[i].kind.get<ui::NodeKind::Button>();
      buttons[b->action] = {b->text, b->enabled};
    }
    for (std::size_t i : testing::nodes_of<ui::NodeKind::List>(app.ui))
      list = app.ui.nodes[i].kind.get<ui::NodeKind::List>();
    picture = !testing::nodes_of<ui::NodeKind::Picture>(app.ui).empty();
  }
  // Matches a whole label, not a part of one.
  bool shows(std::string_view text) const {
    return std::find(labels.begin(), labels.end(), text) != labels.end();
  }
};

TEST_F(AppTest, TheOverlayDrawsItsRowsDetailsNameAndButtons) {
  make();
  SaveListState::open(*app, SaveListMode::Load);
  // An empty saves folder and no own saves: nothing to load or delete.
  app->save_list()->rows.clear();
  app->save_list()->selected.reset();
  app->save_list()->preview = {};
  // The state was edited directly, so the nodes must be built anew before they are read.
  app->rebuild_ui();
  {
    const OverlayView v(*app);
    EXPECT_TRUE(v.shows("No saved games yet."));
    EXPECT_EQ(v.buttons.at(action_id(SaveListAction::Confirm)),
              (std::pair<std::string, bool>{"Load", false}));
    EXPECT_FALSE(v.buttons.at(action_id(SaveListAction::Delete)).second);
    EXPECT_TRUE(v.buttons.at(action_id(SaveListAction::Cancel)).second);
  }
  open("games/DEMO.GAM");
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(app->save_as(fmt::format("save {}", i)));
  SaveListState::open(*app, SaveListMode::Load);
  SaveListState::select_row(*app, 7);
  app->save_list()->preview.meta->cash = -1234567;
  app->rebuild_ui();
  {
    const OverlayView v(*app);
    ASSERT_NE(v.list, nullptr);
    // Row 7 lies below the first screenful, so the list has scrolled until row 2 is on top.
    EXPECT_EQ(v.list->first_row, 2u);
    EXPECT_TRUE(v.shows("Cash: -$1,234,567"));
    const SaveMeta& m = *app->save_list()->preview.meta;
    EXPECT_TRUE(v.shows("Saved: " + saved_at_text(m.saved_at) + " UTC"));
    EXPECT_TRUE(v.shows("Scenario: Valley Game"));
    EXPECT_TRUE(v.picture);
    EXPECT_TRUE(v.buttons.at(action_id(SaveListAction::Delete)).second);
  }
  // The details pane needs a panel wider than 640.
  app->resize(656, 600);
  // The panel is 16 narrower than the window: 656 leaves exactly 640, which is not enough, and 657
  // leaves 641.
  EXPECT_FALSE(OverlayView(*app).shows("Scenario: Valley Game"));
  app->resize(657, 600);
  EXPECT_TRUE(OverlayView(*app).shows("Scenario: Valley Game"));
  app->resize(1280, 800);
  // The game's own saves name their source and cannot be deleted.
  SaveListState::select_row(*app, 8);
  EXPECT_TRUE(OverlayView(*app).shows("Source: Original game"));
  EXPECT_FALSE(OverlayView(*app).buttons.at(action_id(SaveListAction::Delete)).second);
  // Save mode: the typed name with its cursor; an existing stem overwrites.
  SaveListState::open(*app, SaveListMode::Save);
  app->save_list()->name = "save 3";
  app->rebuild_ui();
  const OverlayView v(*app);
  EXPECT_TRUE(v.shows("save 3_"));
  EXPECT_EQ(v.buttons.at(action_id(SaveListAction::Confirm)).first, "Overwrite");
}

}  // namespace
}  // namespace kelvo::game
