// The building tools' dialogs on the demo save, driven by pointer as a
// player would: what each shows, what its buttons send, and the save read
// back afterwards; the guards that keep commands to the player's own
// objects.

#include "vesk-game/tools/build_dialogs.hpp"
#include "app_fixture.hpp"
#include "painter.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-game/tools/buildtools.hpp"
#include "vesk-game/tools/player.hpp"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace kelvo::game {
namespace {

using formats::get_padded;
using formats::PoolKind;
namespace st = formats::station_record;
namespace ind = formats::industry_record;
namespace tr = formats::train_record;
namespace co = formats::company_record;

// A player's hand and eye for the dialog tests: node_of finds a control by its action id, click
// and pick turn that into pointer events at the control's laid-out rectangle, and labels, rows and
// top read back what the dialog now holds. Results are checked in two places, the live state
// through state() and the written file through saved(). The game accessors dereference the session
// and the player's company directly, so start() has to run before them.
struct BuildDialogTest : testing::AppTest {
  GameSession& g() { return *app->game(); }
  const sim::SimState& state() { return *g().world.state; }
  std::int32_t human() { return *player_company(state()); }

  void start() {
    open("games/DEMO.GAM");
    // A fixed window size keeps the layout, and so the points that click computes, the same from
    // run to run.
    app->resize(1280, 800);
  }
  // The shown node of a button, check box or list with the action.
  std::optional<std::size_t> node_of(std::uint32_t action) {
    // The first match in node order wins, and a disabled control matches as well. The index
    // returned also serves for ui.rects, which runs parallel to ui.nodes.
    for (std::size_t i = 0; i < app->ui.nodes.size(); ++i) {
      const ui::NodeKind& k = app->ui.nodes[i].kind;
      const auto* b = k.get<ui::NodeKind::Button>();
      const auto* t = k.get<ui::NodeKind::Toggle>();
      const auto* l = k.get<ui::NodeKind::List>();
      const auto* p = k.get<ui::NodeKind::Picture>();
      if ((b && b->action == action) || (t && t->action == action) || (l && l->action == action) ||
          (p && p->action == action))
        return i;
    }
    return std::nullopt;
  }
  // A press and release at a point of the node: fractions of its rect.
  void click(std::uint32_t action, float fx = 0.5F, float fy = 0.5F) {
    const std::optional<std::size_t> n = node_of(action);
    // A failed ASSERT leaves this helper alone, not the calling test, which carries on with its
    // next line and may report further failures.
    ASSERT_TRUE(n) << action;
    const ui::Rect r = app->ui.rects[*n];
    // The pointer is moved before the press so that press and release both land on the chosen
    // point of the control. The default fractions hit its centre.
    app->mouse_moved(r.x + fx * r.w, r.y + fy * r.h);
    app->mouse_button(true, true);
    app->mouse_button(true, false);
    app->update(0);
  }
  // Row `row` of the list with the action.
  void pick(std::uint32_t action, std::uint64_t row) {
    const std::optional<std::size_t> n = node_of(action);
    ASSERT_TRUE(n) << action;
    const auto* l = app->ui.nodes[*n].kind.get<ui::NodeKind::List>();
    const ui::Rect r = app->ui.rects[*n];
    // Aims at the middle of the row, measured from the top of the list, then divides by the list's
    // height because click takes fractions. With rows 20 high in a list 200 high, row 1 gives 1.5
    // * 20 / 200 = 0.15, which is 30 below the top. Scrolling is not taken into account, so the
    // row has to be in view in an unscrolled list.
    click(action, 0.5F, (static_cast<float>(row) + 0.5F) * l->row_height / r.h);
  }
  bool enabled(std::uint32_t action) {
    const std::optional<std::size_t> n = node_of(action);
    // A control that is not shown counts as disabled, so an expectation of false also holds when
    // the control is absent. Lists and pictures carry no flag here and count as enabled once
    // found.
    if (!n) return false;
    if (const auto* b = app->ui.nodes[*n].kind.get<ui::NodeKind::Button>()) return b->enabled;
    if (const auto* t = app->ui.nodes[*n].kind.get<ui::NodeKind::Toggle>()) return t->enabled;
    return true;
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const std::size_t i : testing::nodes_of<ui::NodeKind::Label>(app->ui))
      out.push_back(app->ui.nodes[i].kind.get<ui::NodeKind::Label>()->text);
    return out;
  }
  // Matches a part of one label; a phrase spread over two labels is not found.
  bool shows(std::string_view text) {
    for (const std::string& l : labels())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> rows(std::uint32_t action) {
    const std::optional<std::size_t> n = node_of(action);
    // A missing control gives no rows, but one that is present has to be a list, since the result
    // of get is dereferenced unchecked.
    return n ? app->ui.nodes[*n].kind.get<ui::NodeKind::List>()->rows : std::vector<std::string>{};
  }
  template <class T>
  T* top() {
    // Null when no dialog is open or when the topmost one is of another type. The pointer reaches
    // into the dialog stack itself, so writing through it changes the open dialog, and it should
    // be fetched again after anything that pushes, pops or replaces a dialog.
    return g().dialogs.empty() ? nullptr : std::get_if<T>(&g().dialogs.back().value);
  }
  // The save written now, read back.
  formats::Map saved() {
    auto path = app->save_game("dialogs", SaveKind::manual);
    // EXPECT is used in place of ASSERT because gtest's fatal assertions need a function returning
    // void.
    EXPECT_TRUE(path) << (path ? "" : path.error());
    // Binary mode keeps the platform from translating line endings inside the save.
    std::ifstream in(*path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // The string is named so that the bytes outlive the parse call, which is handed a pointer into
    // it.
    const std::string bytes = ss.str();
    auto map =
        formats::Map::parse(core::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(map);
    // A save that does not parse has already failed the test above; the empty map lets the caller
    // go on, where record lookups then have nothing to find.
    return map ? std::move(*map) : formats::Map{};
  }
  // Ids come in the order of the pool's records, which may differ from the walk given by
  // order_ids.
  std::vector<std::uint32_t> own(PoolKind kind) {
    std::vector<std::uint32_t> out;
    for (const formats::PoolRecord& r : state().map.pool(kind).records) {
      const core::Bytes b(r.bytes);
      // Stations keep their owner in a field of their own; any other kind is read with the train
      // layout, so this helper suits just Station and Train.
      const std::int32_t owner =
          kind == PoolKind::Station ? get_padded(b, st::COMPANY) : get_padded(b, tr::OWNER);
      if (owner == human()) out.push_back(static_cast<std::uint32_t>(r.id));
    }
    return out;
  }
};

TEST(BuildDialogFrame, ScaleAndPanelSizes) {
  EXPECT_EQ(build_dialog_scale(600), 1);
  EXPECT_EQ(build_dialog_scale(1240), 2);
  EXPECT_EQ(build_dialog_scale(2000), 2);
  // The expected size is the window less a margin: 800 - 16 = 784 and 600 - 40 = 560. At height
  // 1240, where the scale is 2, the vertical margin doubles: 1240 - 80 = 1160. The width of 4000
  // shows the upper bound, as the panel stops at 2000.
  EXPECT_EQ(build_panel_size(2, 800, 600), (std::pair{784.0F, 560.0F}));
  EXPECT_EQ(build_panel_size(5, 4000, 1240), (std::pair{2000.0F, 1160.0F}));
  // NaN compares unequal even to itself, so this check would fail if one reached the result. The
  // panel has to fall back to a finite size instead.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(build_panel_size(7, nan, nan), (std::pair{640.0F, 360.0F}));
}

TEST(BuildDialogFrame, StationViewBits) {
  // One call of station_view_bits and the mask it should return. Bit 14 is in every expected mask,
  // even for a station with nothing built.
  struct Case {
    std::uint32_t built;
    bool a, b;
    std::uint32_t bits;
  };
  // The rows pin down how built bits compete. Bits 12, 13, 24 and 25 are dropped from the input
  // and come back just through the other arguments. Of bits 0 to 2 the highest stays, so 0x7
  // becomes bit 2 and 0x3 becomes bit 1. Bit 6 wins over 5, whereas 3 wins over 4 and 15 over 16.
  // Some results gain a bit that was not built: 26 beside bit 7 or 6, and 27 beside bit 15.
  const Case cases[] = {
      {0, false, false, 1U << 14},
      {0, true, true, (1U << 13) | (1U << 14) | (1U << 23) | (1U << 24)},
      {(1U << 13) | (1U << 24), false, false, 1U << 14},  // cleared first
      {1U << 7, false, false, (1U << 7) | (1U << 14) | (1U << 26)},
      {1U << 21, false, true, (1U << 12) | (1U << 14) | (1U << 21) | (1U << 23) | (1U << 25)},
      {(1U << 12) | (1U << 25), false, false, 1U << 14},
      {(1U << 15) | (1U << 16), false, false, (1U << 14) | (1U << 15) | (1U << 27)},
      {0x7, false, false, (1U << 2) | (1U << 14)},
      {0x3, false, false, (1U << 1) | (1U << 14)},
      {(1U << 5) | (1U << 6) | (1U << 3) | (1U << 4), false, false,
       (1U << 6) | (1U << 3) | (1U << 14) | (1U << 26)},
  };
  for (const Case& c : cases) EXPECT_EQ(station_view_bits(c.built, c.a, c.b), c.bits) << c.built;
}

TEST_F(BuildDialogTest, TheSixNamesOpenTheirDialogs) {
  make();
  EXPECT_FALSE(BuildDialogs::open_named(*app, "station"));  // no game
  start();
  for (const char* name : {"station", "station-buy", "train-buy", "train-edit", "industry", "rights"}) {
    ASSERT_TRUE(BuildDialogs::open_named(*app, name)) << name;
    EXPECT_TRUE(node_of(action_id(BuildDialogAction::Close))) << name;
    // Popping here means that the Close button found in the next round belongs to the next dialog,
    // and it lets the check after the loop show that nothing was left open.
    app->pop_dialog();
  }
  EXPECT_FALSE(BuildDialogs::open_named(*app, "nope"));
  EXPECT_TRUE(g().dialogs.empty());
  // The station with the most improvements.
  ASSERT_TRUE(BuildDialogs::open_named(*app, "station"));
  // The dialog's own choice is compared with the player's stations by counting the set bits of
  // SERVICES. The comparison allows equality, so a tie may go to either station.
  const std::uint32_t chosen = top<Dialog::StationDialog>()->station;
  for (const std::uint32_t s : own(PoolKind::Station))
    EXPECT_LE(std::popcount(
                  get_padded(core::Bytes(state().map.pool(PoolKind::Station).get(s)->bytes), st::SERVICES)),
              std::popcount(get_padded(core::Bytes(state().map.pool(PoolKind::Station).get(chosen)->bytes),
                                       st::SERVICES)));
}

TEST_F(BuildDialogTest, ImprovementsAreTickedBoughtAndSaved) {
  start();
  ASSERT_TRUE(BuildDialogs::open_named(*app, "station"));
  const std::uint32_t station = top<Dialog::StationDialog>()->station;
  ASSERT_TRUE(GameDialogs::press_main_button(*app));
  ASSERT_NE(top<Dialog::StationBuyDialog>(), nullptr);
  // The purchase page takes the place of the station page; it is not stacked on top of it.
  EXPECT_EQ(g().dialogs.size(), 1U);
  EXPECT_TRUE(shows("Cost: $0"));
  // With nothing ticked the cost is zero and there is nothing to send, so the purchase button is
  // off.
  EXPECT_FALSE(enabled(action_id(BuildDialogAction::PurchaseImprovements)));
  // Ticking twice returns to nothing; the focus stays.
  click(action_id(BuildDialogAction::FirstImprovement, 3));
  click(action_id(BuildDialogAction::FirstImprovement, 3));
  // The selection is a mask with one bit per improvement, while value holds the index last
  // clicked. The second click clears bit 3 again, yet value stays at 3.
  EXPECT_EQ(top<Dialog::StationBuyDialog>()->improvements, 0U);
  EXPECT_EQ(top<Dialog::StationBuyDialog>()->value, 3U);
  click(action_id(BuildDialogAction::FirstImprovement, 4));
  EXPECT_EQ(top<Dialog::StationBuyDialog>()->improvements, 1U << 4);
  // Priced before the purchase, while bit 4 is still unbuilt. The check that it is above zero
  // gives the later comparison of cash something to detect.
  const std::int64_t cost = improvements_cost(*app, station, 1U << 4);
  EXPECT_GT(cost, 0);
  EXPECT_TRUE(enabled(action_id(BuildDialogAction::PurchaseImprovements)));
  const double cash = read_company_cash(state(), human());
  click(action_id(BuildDialogAction::PurchaseImprovements));
  EXPECT_TRUE(g().dialogs.empty());
  // Cash is read as a floating-point number, so a difference of up to 1 is accepted.
  EXPECT_NEAR(read_company_cash(state(), human()), cash - static_cast<double>(cost), 1);
  // Reading the file back shows that the improvement was written out, not just set in memory.
  const formats::Map back = saved();
  EXPECT_NE(
      get_padded(core::Bytes(back.pool(PoolKind::Station).get(station)->bytes), st::SERVICES) & (1U << 4),
      0U);
}

// A disabled toggle's id sent without the toggle (a built improvement, or a
// bit the list does not offer) leaves the selection as it was.
TEST_F(BuildDialogTest, OnlyAnEnabledImprovementEntersTheSelection) {
  start();
  ASSERT_TRUE(BuildDialogs::open_named(*app, "station"));
  ASSERT_TRUE(GameDialogs::press_main_button(*app));
  std::optional<std::uint32_t> built;
  for (std::uint32_t k = 0; k < 30 && !built; ++k)
    if (const std::optional<std::size_t> n = node_of(action_id(BuildDialogAction::FirstImprovement, k))) {
      // Selected together with disabled is how the list shows an improvement the station already
      // has.
      const auto* t = app->ui.nodes[*n].kind.get<ui::NodeKind::Toggle>();
      if (t->selected && !t->enabled) built = k;
    }
  ASSERT_TRUE(built) << "the chosen station has a built improvement";
  // Sets a known starting point, mask 1 << 4 and value 4, so that a refused click can be told from
  // one that changes either field.
  click(action_id(BuildDialogAction::FirstImprovement, 4));
  for (const std::uint32_t k : {*built, 0U}) {
    // The event goes straight to the dispatcher, past the pointer and the toggle's disabled state,
    // so it is the dialog's own handling that has to refuse it.
    app->dispatch_ui_events({ui::UiEvent::click(action_id(BuildDialogAction::FirstImprovement, k))});
    EXPECT_EQ(top<Dialog::StationBuyDialog>()->improvements, 1U << 4) << k;
    // The focus must stay too: a refused improvement may not become the one described.
    EXPECT_EQ(top<Dialog::StationBuyDialog>()->value, 4U) << k;
  }
}

TEST_F(BuildDialogTest, ImprovementsOfAnotherCompanysStationAreNeverBought) {
  start();
  std::uint32_t other = 0;
  for (const formats::PoolRecord& r : state().map.pool(PoolKind::Station).records) {
    const std::int32_t owner = get_padded(core::Bytes(r.bytes), st::COMPANY);
    // Owner 0 is passed over as no company at all, and the last station that fits is kept.
    if (owner != 0 && owner != human()) other = static_cast<std::uint32_t>(r.id);
  }
  ASSERT_NE(other, 0U);
  // Copied out as a number before the call, because the record could be changed in place.
  const std::uint32_t before =
      get_padded(core::Bytes(state().map.pool(PoolKind::Station).get(other)->bytes), st::SERVICES);
  // Called directly, as no dialog offers this station; the check of ownership has to sit in the
  // command itself.
  BuildDialogs::buy_station_improvements(*app, other, 1U << 3);
  EXPECT_EQ(get_padded(core::Bytes(state().map.pool(PoolKind::Station).get(other)->bytes), st::SERVICES),
            before);
  // Clicking it on the map opens its page, not the dialog.
  BuildDialogs::open_station(*app, other);
  EXPECT_TRUE(g().dialogs.empty());
}

TEST_F(BuildDialogTest, APurchasedTrainCopiesTheChosenRouteAndOpensItsEditor) {
  start();
  const std::vector<std::uint32_t> trains = own(PoolKind::Train);
  ASSERT_FALSE(trains.empty());
  ASSERT_TRUE(BuildDialogs::open_named(*app, "train-buy"));
  // One row for each of the player's trains, plus row 0 for the default route. Row i + 1 therefore
  // stands for trains[i], and the last row for trains.back().
  EXPECT_EQ(rows(action_id(BuildDialogAction::RouteRow)).size(), trains.size() + 1);
  // A stored row past the list sends the last train, the row it shows.
  top<Dialog::TrainBuyDialog>()->route_row = 99;
  // The field was changed behind the interface's back, so the controls are rebuilt from it before
  // the button is pressed.
  app->rebuild_ui();
  ASSERT_TRUE(GameDialogs::press_main_button(*app));
  const auto* editor = top<Dialog::TrainEditDialog>();
  ASSERT_NE(editor, nullptr);
  // The id is copied while the pointer into the dialog stack is known to be good; the save that
  // follows is then searched for it.
  const std::uint32_t made = editor->train;
  EXPECT_EQ(g().dialogs.size(), 1U);
  const formats::Map back = saved();
  const formats::PoolRecord* t = back.pool(PoolKind::Train).get(made);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(get_padded(core::Bytes(t->bytes), tr::OWNER), human());
  // Whole routes are compared, not just their lengths, against the train that row 99 has to fall
  // back to.
  EXPECT_EQ(train_route_stops(state(), static_cast<std::int32_t>(made)),
            train_route_stops(state(), static_cast<std::int32_t>(trains.back())));
}

// Row 0 stops at the company's first two stations in the Station pool's
// walk, which is not the order of their ids.
TEST_F(BuildDialogTest, TheDefaultRouteTakesTheFirstTwoOwnStationsInPoolOrder) {
  start();
  std::vector<std::uint32_t> walk;
  for (const std::uint64_t id : state().map.pool(PoolKind::Station).order_ids) {
    const core::Bytes b(state().map.pool(PoolKind::Station).get(id)->bytes);
    // Closed stations are left out, as the default route must not stop at them.
    if (get_padded(b, st::COMPANY) == human() && get_padded(b, st::CLOSED) == 0)
      walk.push_back(static_cast<std::uint32_t>(id));
  }
  // Two stations would leave no choice; a third shows that the route takes the first two and not
  // the whole walk.
  ASSERT_GE(walk.size(), 3U);
  // If the walk were in id order, the test could not tell the two orders apart, so this condition
  // on the demo save is checked first.
  ASSERT_FALSE(std::ranges::is_sorted(walk)) << "the save's pool walk differs from the ids";
  ASSERT_TRUE(BuildDialogs::open_named(*app, "train-buy"));
  ASSERT_TRUE(GameDialogs::press_main_button(*app));
  const auto* editor = top<Dialog::TrainEditDialog>();
  ASSERT_NE(editor, nullptr);
  std::vector<std::uint32_t> stops;
  for (const auto& s : train_route_stops(state(), static_cast<std::int32_t>(editor->train)))
    if (!s.waypoint) stops.push_back(s.station);
  EXPECT_EQ(stops, (std::vector<std::uint32_t>{walk[0], walk[1]}));
}

TEST_F(BuildDialogTest, TheRouteEditorAddsInsertsDeletesAndRetires) {
  start();
  ASSERT_TRUE(BuildDialogs::open_named(*app, "train-edit"));
  const std::uint32_t train = top<Dialog::TrainEditDialog>()->train;
  // Counts afresh from the live state at each call, so it follows the edits below: n, then n + 1
  // after the append, n + 2 after the insert and n + 1 after the delete.
  const auto count = [&] { return train_route_stops(state(), static_cast<std::int32_t>(train)).size(); };
  const std::size_t n = count();
  const std::vector<std::uint32_t> stations = own(PoolKind::Station);
  ASSERT_TRUE(GameDialogs::press_main_button(*app));  // Add stop: the first own station at the end
  ASSERT_EQ(count(), n + 1);
  // No station row was picked yet, so the station sent is that of the first row, in the same order
  // as own() gives.
  EXPECT_EQ(train_route_stops(state(), static_cast<std::int32_t>(train)).back().station, stations.front());
  // Picks a station other than the default, so that the insert cannot pass by using the first row
  // again.
  pick(action_id(BuildDialogAction::StationRow), 1);
  click(action_id(BuildDialogAction::InsertStop));  // before stop row 0
  ASSERT_EQ(count(), n + 2);
  EXPECT_EQ(train_route_stops(state(), static_cast<std::int32_t>(train)).front().station, stations[1]);
  // An armed Retire is disarmed by a row and by a delete.
  click(action_id(BuildDialogAction::Retire));
  // The first click arms the button and sends nothing; a second click in a row is needed to retire
  // the train.
  EXPECT_EQ(top<Dialog::TrainEditDialog>()->retire_armed, 1);
  EXPECT_TRUE(shows("") && node_of(action_id(BuildDialogAction::Retire)));
  pick(action_id(BuildDialogAction::StopRow), 1);
  EXPECT_EQ(top<Dialog::TrainEditDialog>()->retire_armed, 0);
  click(action_id(BuildDialogAction::Retire));
  click(action_id(BuildDialogAction::DeleteStop));
  EXPECT_EQ(count(), n + 1);
  // Row 1 was selected when it was deleted, and the selection goes back to row 0.
  EXPECT_EQ(top<Dialog::TrainEditDialog>()->selected_stop, 0U);
  EXPECT_EQ(top<Dialog::TrainEditDialog>()->retire_armed, 0);
  // Retire has been clicked twice by now, but with a disarming step after each click, so the train
  // must still be in the save.
  EXPECT_EQ(saved().pool(PoolKind::Train).get(train) != nullptr, true);
  click(action_id(BuildDialogAction::Retire));
  // The second of two clicks with nothing between them confirms: the train leaves the save and its
  // editor closes.
  click(action_id(BuildDialogAction::Retire));
  EXPECT_TRUE(g().dialogs.empty());
  EXPECT_EQ(saved().pool(PoolKind::Train).get(train), nullptr);
}

TEST_F(BuildDialogTest, TheRouteEditorShowsTheStopsAndTheMapClickAppendsTheNearest) {
  start();
  // The demo's first human train: waiting for half a load, a waypoint whose
  // wait bits are both set (no wait, as the trains load), waiting for a full
  // load; the train heads for the waypoint.
  const std::uint32_t train = own(PoolKind::Train).front();
  // Pushed by id because the checks below depend on this particular train, whereas open_named
  // makes its own choice.
  app->push_dialog(Dialog{Dialog::TrainEditDialog{.train = train}});
  const std::vector<std::string> stops = rows(action_id(BuildDialogAction::StopRow));
  ASSERT_EQ(stops.size(), 3U);
  // A space follows the number of an ordinary stop; the stop the train is heading for has > in
  // that place, as in the second row.
  EXPECT_TRUE(stops[0].starts_with("1 ")) << stops[0];
  EXPECT_TRUE(stops[0].ends_with("half full")) << stops[0];
  EXPECT_TRUE(stops[1].starts_with("2> waypoint  [0 cargo]  no wait")) << stops[1];
  // Two spaces are matched on purpose: "half full" also ends in " full", and the wider gap tells
  // the full load apart from it.
  EXPECT_TRUE(stops[2].ends_with("  full")) << stops[2];
  // The waypoint's rule is described as no wait, too.
  pick(action_id(BuildDialogAction::StopRow), 1);
  std::string described;
  for (const std::size_t i : testing::nodes_of<ui::NodeKind::TextView>(app->ui))
    for (const std::string& line : app->ui.nodes[i].kind.get<ui::NodeKind::TextView>()->lines)
      described += line + " ";
  EXPECT_NE(described.find("leaves as soon"), std::string::npos) << described;
  // The map click: the own station nearest the clicked point.
  const std::vector<std::uint32_t> stations = own(PoolKind::Station);
  const auto tile = *station_tile(state(), static_cast<std::int32_t>(stations[1]));
  const auto [w, h] = g().map_size;
  // The fraction points at the middle of the station's tile, so that station is the nearest. On a
  // map 100 tiles wide, tile 10 gives 10.5 / 100 = 0.105. Using stations[1] keeps a fallback to
  // the first station from passing.
  click(action_id(BuildDialogAction::RouteMap),
        (static_cast<float>(tile.first) + 0.5F) / static_cast<float>(w),
        (static_cast<float>(tile.second) + 0.5F) / static_cast<float>(h));
  ASSERT_EQ(train_route_stops(state(), static_cast<std::int32_t>(train)).size(), 4U);
  EXPECT_EQ(train_route_stops(state(), static_cast<std::int32_t>(train)).back().station, stations[1]);
}

TEST_F(BuildDialogTest, RouteCommandsForAnotherCompanysTrainAreNeverSent) {
  start();
  // The save's trains are the player's: hand the last one to another company.
  sim::SimState& s = *g().world.state;
  std::int32_t rival = 0;
  for (const formats::PoolRecord& c : s.map.pool(PoolKind::Company).records)
    if (static_cast<std::int32_t>(c.id) != human()) rival = static_cast<std::int32_t>(c.id);
  ASSERT_NE(rival, 0);
  ASSERT_FALSE(s.map.pool(PoolKind::Train).records.empty());
  formats::PoolRecord& given = s.map.pool(PoolKind::Train).records.back();
  // From here own() no longer lists this train, and commands for it have to be refused.
  formats::put(given.bytes, tr::OWNER, rival);
  const auto other = static_cast<std::uint32_t>(given.id);
  const std::size_t n = train_route_stops(state(), static_cast<std::int32_t>(other)).size();
  // The station belongs to the player, so the train's owner is the one reason to refuse the stop.
  BuildDialogs::route_add_stop(*app, other, 0, own(PoolKind::Station).front());
  // Opened already armed, so that the single Retire event below would be the confirming one.
  app->push_dialog(Dialog{Dialog::TrainEditDialog{.retire_armed = 1, .train = other}});
  app->dispatch_ui_events({ui::UiEvent::click(action_id(BuildDialogAction::Retire)),
                           ui::UiEvent::click(action_id(BuildDialogAction::DeleteStop))});
  EXPECT_EQ(train_route_stops(state(), static_cast<std::int32_t>(other)).size(), n);
  EXPECT_NE(state().map.pool(PoolKind::Train).get(other), nullptr);
  BuildDialogs::buy_train(*app, 0, 0, 1, other);  // an engine replacement
  EXPECT_EQ(g().dialogs.size(), 1U);
}

TEST_F(BuildDialogTest, ABuildingIsBoughtThenSold) {
  start();
  ASSERT_TRUE(BuildDialogs::open_named(*app, "industry"));
  const std::uint32_t building = top<Dialog::IndustryDialog>()->industry;
  // Takes the map as an argument so that the same check serves the live state and the save read
  // back. Owner 0 means that no company holds the building.
  const auto owner = [&](const formats::Map& m) {
    return get_padded(core::Bytes(m.pool(PoolKind::Industry).get(building)->bytes), ind::OWNER);
  };
  EXPECT_TRUE(node_of(action_id(BuildDialogAction::BuyBuilding)));
  // Buy and Sell exclude each other: the dialog shows the one that fits the present owner, and the
  // main button follows it.
  EXPECT_FALSE(node_of(action_id(BuildDialogAction::SellBuilding)));
  // Selling what the company does not own sends nothing.
  BuildDialogs::trade_building(*app, building, false);
  EXPECT_EQ(owner(state().map), 0);
  ASSERT_TRUE(GameDialogs::press_main_button(*app));
  // On failure the game's status text is printed, which may tell why the purchase did not go
  // through.
  EXPECT_EQ(owner(saved()), human()) << (g().status ? g().status->text : "");
  // The dialog stays open after the trade and is rebuilt, so the next press of the main button
  // sells.
  EXPECT_TRUE(node_of(action_id(BuildDialogAction::SellBuilding)));
  ASSERT_TRUE(GameDialogs::press_main_button(*app));
  EXPECT_EQ(owner(saved()), 0);
  EXPECT_TRUE(node_of(action_id(BuildDialogAction::BuyBuilding)));
}

TEST_F(BuildDialogTest, RightsAreBoughtTogetherOrOneAtATime) {
  start();
  ASSERT_TRUE(BuildDialogs::open_named(*app, "rights"));
  const std::uint32_t together = top<Dialog::RightsDialog>()->territory;
  EXPECT_FALSE(enabled(action_id(BuildDialogAction::FirstRight)));  // held
  ASSERT_TRUE(GameDialogs::press_main_button(*app));
  const auto held = [&](const formats::Map& m, std::uint32_t t) {
    return get_padded(core::Bytes(m.pool(PoolKind::Company).get(static_cast<std::uint64_t>(human()))->bytes),
                      co::TERRITORY_ACCESS.at(t));
  };
  // Four rights, one bit each: 1 + 2 + 4 + 8 = 15. The first was held beforehand, and the main
  // button adds those that were lacking.
  EXPECT_EQ(held(saved(), together), 15);
  for (std::uint32_t j = 0; j < 4; ++j) EXPECT_FALSE(enabled(action_id(BuildDialogAction::FirstRight, j)));
  const std::uint32_t singly =
      static_cast<std::uint32_t>(state().map.pool(PoolKind::Territory).records.back().id);
  app->pop_dialog();
  // Pushed by id so that a territory other than the dialog's default can be shown.
  app->push_dialog(Dialog{Dialog::RightsDialog{singly}});
  const std::uint8_t before = held(state().map, singly);
  click(action_id(BuildDialogAction::FirstRight, 2));
  // Right 2 is bit 1 << 2 = 4. It is added to what was held and replaces nothing: 1 would become
  // 5.
  EXPECT_EQ(held(saved(), singly), before | 4);
}

// A station whose building record is gone still shows its page and a
// picture (the plain background); the route editor of a train that is gone
// is an empty panel. Both drawn into pictures/ at 1280 x 800.
TEST(BuildDialogPictures, AStationWithoutItsBuildingAndAGoneTrain) {
  testing::Painter painter;
  ASSERT_TRUE(painter.dq);
  // Declared before the app, so it is destroyed after it and the folder outlasts the app that uses
  // it.
  testing::TempDir saves;
  App app = testing::app_with_artwork(saves);
  ASSERT_TRUE(app.open_game(testing::game_dir() / "games/DEMO.GAM"));
  // A reference into the running game, so a record freed through it is gone for the dialogs as
  // well.
  formats::Map& map = app.game()->world.state->map;
  const std::int32_t human = *player_company(*app.game()->world.state);
  ui::UiRenderer renderer = painter.renderer(app);
  const auto draw = [&](const char* name) {
    // Takes the waiting picture updates and leaves the list empty, so that one is not uploaded
    // again at the next drawing. This has to come before painting, or the page would be drawn
    // without its new pictures. Entries without pixels are skipped.
    for (const auto& [id, pixels] : std::exchange(app.picture_updates, {}))
      if (pixels) renderer.update_picture(painter.dq->queue, id, *pixels);
    painter.picture(renderer, app, name);
  };

  std::uint32_t station = 0;
  for (const formats::PoolRecord& r : map.pool(PoolKind::Station).records) {
    const core::Bytes b(r.bytes);
    // The building must exist now, because the next step frees it.
    if (get_padded(b, st::COMPANY) == human && map.pool(PoolKind::Industry).get(get_padded(b, st::BUILDING)))
      station = static_cast<std::uint32_t>(r.id);
  }
  ASSERT_NE(station, 0U);
  // The station's BUILDING field keeps the old id, which now leads to no record; that is the state
  // the page has to cope with.
  map.pool(PoolKind::Industry)
      .free(get_padded(core::Bytes(map.pool(PoolKind::Station).get(station)->bytes), st::BUILDING));
  app.push_dialog(Dialog{Dialog::StationDialog{station}});
  EXPECT_EQ(testing::nodes_of<ui::NodeKind::Image>(app.ui).size(), 1U);
  EXPECT_GE(testing::nodes_of<ui::NodeKind::Button>(app.ui).size(), 2U);  // Buy buildings, Close
  draw("build-station-no-building.png");
  app.pop_dialog();

  ASSERT_TRUE(BuildDialogs::open_named(app, "train-edit"));
  const std::uint32_t train = std::get<Dialog::TrainEditDialog>(app.game()->dialogs.back().value).train;
  // Both clicks go in one batch: the first arms Retire and the second confirms it.
  app.dispatch_ui_events({ui::UiEvent::click(action_id(BuildDialogAction::Retire)),
                          ui::UiEvent::click(action_id(BuildDialogAction::Retire))});
  ASSERT_EQ(map.pool(PoolKind::Train).get(train), nullptr);
  // The id of the retired train is used again on purpose, so the editor is built for a record that
  // no longer exists.
  app.push_dialog(Dialog{Dialog::TrainEditDialog{.train = train}});
  EXPECT_TRUE(testing::nodes_of<ui::NodeKind::Label>(app.ui).empty());
  EXPECT_TRUE(testing::nodes_of<ui::NodeKind::Button>(app.ui).empty());
  draw("build-train-gone.png");
  // Checked at the end so that it covers both drawings.
  EXPECT_TRUE(painter.messages.empty());
}

}  // namespace
}  // namespace kelvo::game
