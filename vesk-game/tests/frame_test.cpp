/*
 * Runs an App through update() with chosen frame lengths and checks what a frame does to the game:
 * world steps, the cash shown, autosaves, the year-end report, camera movement and how long the
 * window may rest. The AppTest cases open the demo save, set the clock, dialogs or input state by
 * hand, call update() and read back the fields it changed. update(0) runs the checks of a frame
 * without letting time pass. The plain TEST cases call helper functions directly on prepared
 * values or records, without an App.
 */
#include "app_fixture.hpp"
#include "tools/make-game/app_data.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-game/tools/player.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace kelvo::game {
namespace {

using testing::AppTest;
using testing::game_dir;

// 28 days of 1440 minutes: 28 * 1440 = 40320.
constexpr sim::GameClock MONTH = 40320;

// Minutes the world moves in one step at its current speed.
std::int64_t step_minutes(const GameSession& g) {
  // The speed is read at the call, so this has to be called after set_speed, or the expected
  // minutes belong to the old speed.
  return speed_minutes(g.speed_factors, g.world.speed);
}

// The results follow 320 minutes times the factor found at the speed's index: 320 * 1 at speed 3,
// 320 * 0.25 = 80 at speed 2.
TEST(SpeedMinutes, FactorsToMinutes) {
  std::array<float, 11> f{};
  f.fill(1.0F);
  EXPECT_EQ(speed_minutes(f, 3), 320);
  f[2] = 0.25F;
  EXPECT_EQ(speed_minutes(f, 2), 80);
  // Speed 200 lies past the eleven entries, so the last one is used: 320 * 2 = 640.
  f[10] = 2.0F;
  EXPECT_EQ(speed_minutes(f, 200), 640);
  // A factor that is not a number gives 0 minutes, so it cannot reach the clock as a meaningless
  // integer.
  f[4] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(speed_minutes(f, 4), 0);
}

// A step is due for every 100 ms of counted frame time. The rest stays in step_accumulator for the
// next frame, and blend is that rest as a share of a step: 50 of 100 ms gives 0.5.
TEST_F(AppTest, FramesPaceTheSteps) {
  GameSession& g = open("games/DEMO.GAM");
  EXPECT_TRUE(app->live_snapshot && app->snapshot_reset);  // the opened game's cars, shown at once
  // Emptied by hand because no frame is drawn here to take it; a snapshot found later must then
  // come from a step.
  app->live_snapshot.reset();
  app->update(0);
  EXPECT_FALSE(app->live_snapshot);  // no step, no snapshot
  g.world.command(sim::WorldCommand::set_speed(false, 2));
  const sim::GameClock start = g.world.clock;
  app->update(1000);  // 250 counted: two steps, 50 left
  EXPECT_EQ(g.world.clock - start, 2 * step_minutes(g));
  EXPECT_EQ(g.step_accumulator, 50.0F);
  EXPECT_EQ(app->blend, 0.5F);
  // The cars after the steps, moved towards from where they were.
  ASSERT_TRUE(app->live_snapshot);
  EXPECT_EQ(*app->live_snapshot, render::live_snapshot(*g.world.state));
  EXPECT_FALSE(app->snapshot_reset);

  g.step_accumulator = 0;
  const sim::GameClock before = g.world.clock;
  // Six frames of 16 ms make 96 ms, too little for a step. The seventh makes 112 ms, which runs
  // one step and leaves 12.
  for (int i = 0; i < 6; ++i) app->update(16);
  EXPECT_EQ(g.world.clock, before);
  app->update(16);
  EXPECT_EQ(g.world.clock - before, step_minutes(g));
  EXPECT_NEAR(g.step_accumulator, 12.0F, 1e-4);

  // A dialog or an overlay stops the time; an information page does not.
  app->push_dialog(Dialog{Dialog::Message{"t", "x", {}}});
  // While the dialog is open neither the 12 ms left over nor the fraction may change, or the cars
  // would creep on while the clock stands.
  const float blend = app->blend;
  app->update(1000);
  EXPECT_NEAR(g.step_accumulator, 12.0F, 1e-4);
  EXPECT_EQ(app->blend, blend);
  app->pop_dialog();
  g.info_page.kind = 2;
  // 12 + 100 = 112 ms: one step runs and 12 ms are left again, so the same rest as before still
  // means that time passed.
  app->update(100);
  EXPECT_NEAR(g.step_accumulator, 12.0F, 1e-4);  // one step ran
}

// player_cash is a copy of the company's cash for display, read again when the countdown in
// cash_refresh_ms runs out.
TEST_F(AppTest, CashIsReadAgainEveryHalfSecond) {
  GameSession& g = open("games/DEMO.GAM");
  const std::int32_t company = *player_company(*g.world.state);
  // Written straight into the record, so the record and the displayed copy differ until the next
  // reading.
  formats::put(g.world.state->map.pool(formats::PoolKind::Company).get(std::uint64_t(company))->bytes,
               formats::company_record::CASH, 12.0);
  app->overlay = Overlay{SaveListState{}};  // no steps meanwhile
  app->update(0);
  EXPECT_EQ(g.player_cash, mkgame::PLAYER_CASH);
  // 499 ms leave the countdown just short of its end and 1 ms more finishes it. The long frame
  // counts in full here, unlike the step time, which takes at most 250 ms from a frame.
  app->update(499);
  EXPECT_EQ(g.player_cash, mkgame::PLAYER_CASH);
  app->update(1);
  EXPECT_EQ(g.player_cash, 12.0);
  EXPECT_EQ(g.cash_refresh_ms, 500.0F);
}

TEST_F(AppTest, AutosavesEveryConfiguredNumberOfMonths) {
  GameSession& g = open("games/DEMO.GAM");
  app->autosave_enabled = true;
  // Saves are due by the months passed since the last recorded one: two after opening are too few,
  // three are enough.
  const sim::GameClock start = g.world.clock;
  g.world.clock = start + 2 * MONTH;
  app->update(0);
  EXPECT_FALSE(std::filesystem::exists(saves / "autosave-0001.GAM"));
  g.world.clock = start + 3 * MONTH;
  app->update(0);
  EXPECT_TRUE(std::filesystem::exists(saves / "autosave-0001.GAM"));
  EXPECT_TRUE(std::filesystem::exists(saves / "autosave-0001.png"));
  EXPECT_EQ(g.status->text, "Autosaved");

  // Skipped while the game is over; not made up later.
  g.game_over = true;
  // Month 6 would be due. The record moves on although nothing is written, so month 8 is only two
  // months later and the next file comes at month 9.
  g.world.clock = start + 6 * MONTH;
  app->update(0);
  EXPECT_FALSE(std::filesystem::exists(saves / "autosave-0002.GAM"));
  g.game_over = false;
  g.world.clock = start + 8 * MONTH;
  app->update(0);
  EXPECT_FALSE(std::filesystem::exists(saves / "autosave-0002.GAM"));
  g.world.clock = start + 9 * MONTH;
  app->update(0);
  EXPECT_TRUE(std::filesystem::exists(saves / "autosave-0002.GAM"));

  // A clock that went back only moves the record.
  g.world.clock = start;
  app->update(0);
  // If the record kept the later month, the next autosave would have to wait until the clock had
  // passed that month again.
  EXPECT_EQ(g.autosave_month, clock_date(start).month);
  EXPECT_FALSE(std::filesystem::exists(saves / "autosave-0003.GAM"));
}

TEST_F(AppTest, AutosaveFailuresGoToTheStatusLine) {
  // One month between saves, so that a single MONTH added to the clock makes one due.
  config.gameplay.autosave_months = 1;
  make();
  // Set after make(), on the finished App. Saving into the game's own folder is refused, which
  // gives a failure without needing a broken disk.
  app->saves_dir = game_dir() / "games";
  GameSession& g = open("games/DEMO.GAM");
  app->autosave_enabled = true;
  g.world.clock += MONTH;
  app->update(0);
  EXPECT_EQ(g.status->text, "Cannot save: refusing to write inside the game install");
}

TEST_F(AppTest, YearEndShowsThePlayersReport) {
  GameSession& g = open("games/DEMO.GAM");
  const std::int32_t company = *player_company(*g.world.state);
  // The clock counts minutes from year 0, so this is the first minute of 1852 and the year just
  // closed, 1851, is the one reported.
  g.world.clock = 1852 * sim::MINUTES_PER_YEAR;
  app->update(0);
  ASSERT_EQ(g.dialogs.size(), 1u);
  const auto& report = std::get<Dialog::YearEnd>(g.dialogs[0].value);
  EXPECT_EQ(report.year, 1851);
  EXPECT_EQ(report.company, std::uint32_t(company));
  EXPECT_EQ(report.tab, 0u);
  EXPECT_EQ(g.message_log.front().text, "The annual report for 1851 is ready.");

  app->pop_dialog();
  // Emptied so that the snapshot and the reset mark checked below can only come from
  // advance_days().
  app->live_snapshot.reset();
  app->snapshot_reset = false;
  // 400 days from the start of 1852 end in 1853. last_year moves along with the jump, so the next
  // update() finds no year change left to report.
  app->advance_days(400);
  EXPECT_EQ(g.last_year, 1853);
  EXPECT_EQ(g.player_cash, read_player_cash(*g.world.state));  // not the cash of before the jump
  EXPECT_NE(g.player_cash, mkgame::PLAYER_CASH);
  EXPECT_TRUE(app->live_snapshot && app->snapshot_reset);  // shown at once, not moved towards
  app->update(0);
  // The days run past the year end without a second report; the world's own
  // events of those days (a town's bonus offer, say) may still open their dialogs.
  EXPECT_TRUE(std::ranges::none_of(
      g.dialogs, [](const Dialog& d) { return std::holds_alternative<Dialog::YearEnd>(d.value); }));
}

TEST_F(AppTest, PanKeysMoveTheCameraUnlessControlIsHeld) {
  GameSession& g = open("games/DEMO.GAM");
  const render::Camera before = g.camera;
  // held_keys stores keys, not actions, so the key is looked up in the bindings and the test holds
  // for whatever key is bound first.
  app->held_keys.insert(app->key_bindings.chords[std::size_t(KeyAction::PanLeft)].at(0).key);
  // The key stays held through both updates, so Ctrl is the only difference between them.
  app->ctrl_held = true;
  app->update(100);
  EXPECT_EQ(g.camera.centre_x, before.centre_x);
  app->ctrl_held = false;
  app->update(100);
  EXPECT_NE(g.camera.centre_x, before.centre_x);
}

// A key pressed after the window rested for seconds pans as one long frame
// does, not for all the time it rested.
TEST_F(AppTest, PanAfterTheWindowRestedMovesAsFarAsALongFrame) {
  GameSession& g = open("games/DEMO.GAM");
  app->held_keys.insert(app->key_bindings.chords[std::size_t(KeyAction::PanLeft)].at(0).key);
  const render::Camera start = g.camera;
  app->update(250);
  const render::Camera long_frame = g.camera;
  EXPECT_NE(long_frame.centre_x, start.centre_x);
  // Both pans start from the same camera, which allows an exact comparison: 10 seconds must count
  // as 250 ms.
  g.camera = start;
  app->update(10'000);
  EXPECT_EQ(g.camera.centre_x, long_frame.centre_x);
  EXPECT_EQ(g.camera.centre_y, long_frame.centre_y);
}

TEST_F(AppTest, WindowEdgeScrollsAtFourPixels) {
  config.gameplay.edge_scroll = true;
  GameSession& g = open("games/DEMO.GAM");
  // On the left the edge ends between 4 and 5; 1275 checks the opposite side. The y of 400 does
  // not scroll by itself, as the case of 5 shows.
  for (auto [x, moves] : std::initializer_list<std::pair<float, bool>>{{4, true}, {5, false}, {1275, true}}) {
    SCOPED_TRACE(x);
    const render::Camera before = g.camera;
    app->cursor = {{x, 400}};
    app->ui.hover.reset();
    app->update(16);
    EXPECT_EQ(g.camera.centre_x != before.centre_x || g.camera.centre_y != before.centre_y, moves);
  }
}

// The window rests while nothing moves: it wakes at once while the game
// runs or the camera pans, at the status text's end, else only for input.
TEST_F(AppTest, TheWindowRestsUntilTheGameRunsTheCameraPansOrTheStatusEnds) {
  ASSERT_EQ(app->game(), nullptr);
  EXPECT_EQ(app->wake_after_ms(), std::nullopt) << "the menu";
  config.gameplay.edge_scroll = true;
  GameSession& g = open("games/DEMO.GAM");
  g.dialogs.clear();
  g.status.reset();
  // toggle_pause would start a game that is already paused, so it is sent only while the speed is
  // not 0.
  if (g.world.speed != 0) g.world.command(sim::WorldCommand::toggle_pause());
  const std::uint8_t pan_left = app->key_bindings.chords[std::size_t(KeyAction::PanLeft)].at(0).key;
  // One state of the window and the rest it allows. Each case sets all of the inputs again, so the
  // order of the cases does not matter.
  struct Case {
    const char* what;
    std::uint8_t speed;
    bool dialog;
    bool pan_key;
    bool ctrl;
    std::optional<float> edge_x;
    float status_seconds;  // 0: none
    // Empty means wait for input, 0 means draw again at once, and another value is the
    // milliseconds until the status text ends.
    std::optional<float> wake;
  };
  const Case cases[] = {
      {"paused", 0, false, false, false, {}, 0, std::nullopt},
      {"paused with a status text", 0, false, false, false, {}, 2.5F, 2500.0F},
      {"running", 2, false, false, false, {}, 0, 0.0F},
      {"running under a dialog", 2, true, false, false, {}, 0, std::nullopt},
      {"paused with a pan key held", 0, false, true, false, {}, 0, 0.0F},
      {"pan key with Ctrl", 0, false, true, true, {}, 0, std::nullopt},
      {"pan key under a dialog", 0, true, true, false, {}, 0, std::nullopt},
      {"pointer at the window's edge", 0, false, false, false, 2.0F, 0, 0.0F},
      {"pointer inside the edge", 0, false, false, false, 5.0F, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g.world.command(sim::WorldCommand::set_speed(false, static_cast<std::int8_t>(c.speed)));
    g.dialogs.clear();
    if (c.dialog) g.dialogs.push_back(Dialog{Dialog::Message{}});
    app->held_keys.clear();
    if (c.pan_key) app->held_keys.insert(pan_left);
    app->ctrl_held = c.ctrl;
    app->cursor.reset();
    if (c.edge_x) app->cursor = {{*c.edge_x, 400}};
    app->ui.hover.reset();
    g.status.reset();
    if (c.status_seconds > 0) g.set_status("Saved");
    // Replaces the duration that set_status() chose, so the expected time is exact: 2.5 s give
    // 2500 ms.
    if (g.status) g.status->seconds = c.status_seconds;
    EXPECT_EQ(g.world.speed, c.speed);
    EXPECT_EQ(app->wake_after_ms(), c.wake);
  }
}

// ---- record readers ----

TEST(RecordReaders, PlayerCompanyNeedsAnActiveCompanyOfAHuman) {
  sim::World w = testing::demo_world();
  sim::SimState& s = *w.state;
  const std::int32_t first = *player_company(s);
  EXPECT_EQ(read_company_cash(s, first), mkgame::PLAYER_CASH);
  EXPECT_EQ(read_player_cash(s), mkgame::PLAYER_CASH);
  auto& rec = s.map.pool(formats::PoolKind::Company).get(std::uint64_t(first))->bytes;

  // An infinite amount counts as unreadable: the company reader answers 0, while the player reader
  // answers with no value at all.
  formats::put(rec, formats::company_record::CASH, std::numeric_limits<double>::infinity());
  EXPECT_EQ(read_company_cash(s, first), 0.0);
  EXPECT_EQ(read_player_cash(s), std::nullopt);

  formats::put(rec, formats::company_record::IN_PLAY, 0);
  // Passes both when no company is found and when another one qualifies; only this company must be
  // ruled out.
  EXPECT_NE(player_company(s), first);
  formats::put(rec, formats::company_record::IN_PLAY, 1);
  EXPECT_EQ(player_company(s), first);
  rec.resize(370);  // active, but the cash lies past the end
  EXPECT_EQ(player_company(s), first);
  EXPECT_EQ(read_company_cash(s, first), 0.0);
  rec.resize(300);  // the active word lies past the end
  EXPECT_NE(player_company(s), first);
  // Read while the record is 300 bytes long, so the chairman's number lies before the active word,
  // which is already cut off.
  const std::int32_t chairman = formats::get(core::Bytes(rec), formats::company_record::CHAIRMAN);
  // Growing the vector again fills the new bytes with zeros, so the active word has to be written
  // once more before the company counts.
  rec.resize(370);
  formats::put(rec, formats::company_record::IN_PLAY, 1);
  ASSERT_EQ(player_company(s), first);
  s.map.pool(formats::PoolKind::Person).get(std::uint64_t(chairman))->bytes[290] = 0;  // no longer human
  EXPECT_NE(player_company(s), first);
  // Numbers without a company record, negative or too large, read as 0 instead of failing.
  EXPECT_EQ(read_company_cash(s, -1), 0.0);
  EXPECT_EQ(read_company_cash(s, 999), 0.0);
}

TEST(RecordReaders, ItemsHashSeesIndustriesTrackAndTiles) {
  formats::Map map = testing::load_map("games/DEMO.GAM");
  const std::uint64_t h = ui_items_hash(map);
  // Flipping the same bit twice restores the byte, so each check starts from the map that gave h.
  map.tiles[7] ^= 1;
  EXPECT_NE(ui_items_hash(map), h);
  map.tiles[7] ^= 1;
  map.tiles[5] ^= 1;  // not a shown byte
  EXPECT_EQ(ui_items_hash(map), h);
  formats::RecordPool& industries = map.pool(formats::PoolKind::Industry);
  industries.records.front().bytes.resize(30);  // bytes past the end count as 0
  const std::uint64_t cut = ui_items_hash(map);
  // The record grows from 30 to 90 bytes of zeros. The equal hash shows that a short record and
  // one padded with zeros count as the same.
  industries.records.front().bytes.resize(90, 0);
  EXPECT_EQ(ui_items_hash(map), cut);
  formats::Map empty;
  // A map without records or tiles still has a fixed, nonzero hash.
  EXPECT_EQ(ui_items_hash(empty), 0xcbf29ce484222325ULL);
}

TEST(RecordReaders, RgbaToRgbDropsAlpha) {
  // Two pixels of four bytes: 4 and 8 are the alpha values, and 2 * 1 * 3 = 6 bytes remain.
  RgbaPicture p{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(rgba_to_rgb(p), (Thumbnail{2, 1, {1, 2, 3, 5, 6, 7}}));
}

}  // namespace
}  // namespace kelvo::game
