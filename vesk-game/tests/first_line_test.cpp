// A new player's first line on the demo scenario, step by step as the
// off-screen commands of docs/ui.md take it: each step opens the save the
// step before wrote.

#include "app_fixture.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-sim/world.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace kelvo::game {
namespace {

using formats::PoolKind;
namespace co = formats::company_record;

struct FirstLineTest : testing::AppTest {
  // Opens the save of the last step, runs the step, saves under `name`. As
  // the off-screen mode does, founding and days come before the first frame
  // update, the tool or the dialog's button after it.
  void step(const std::filesystem::path& from, const std::string& name, const std::function<void()>& run,
            bool before_update = false) {
    make();
    auto opened = app->open_game(from);
    ASSERT_TRUE(opened) << name << ": " << (opened ? "" : opened.error().text());
    if (before_update) run();
    app->update(0);
    if (!before_update) run();
    auto saved = app->save_as(name);
    ASSERT_TRUE(saved) << name << ": " << (saved ? "" : saved.error());
    last = *saved;
  }
  void tool(const std::string& name, const char* tool,
            std::optional<std::pair<std::int32_t, std::int32_t>> from,
            std::pair<std::int32_t, std::int32_t> to) {
    step(last, name, [&] {
      ASSERT_TRUE(ConstructionTools::select_named(*app, tool, from, to)) << name;
      ConstructionTools::apply(*app);
    });
  }
  std::filesystem::path last;
};

TEST_F(FirstLineTest, ALineBetweenTwoTownsEarnsPassengerFaresInItsFirstYear) {
  step(
      testing::game_dir() / "maps/DEMO.MP2", "first",
      [&] { FoundingDialog::found_for_screenshot(*app, "Valley Line"); }, true);
  tool("corwen", "station", std::nullopt, {61, 10});
  tool("track", "track", std::pair{61, 10}, {76, 10});
  tool("fenwick", "station", std::nullopt, {76, 10});
  step(last, "train", [&] {
    ASSERT_TRUE(GameDialogs::open_named(*app, "train-buy"));
    ASSERT_TRUE(GameDialogs::press_main_button(*app));
  });
  step(
      last, "year", [&] { app->advance_days(365); }, true);
  if (HasFatalFailure()) return;

  make();
  ASSERT_TRUE(app->open_game(last));
  const sim::SimState& s = *app->game()->world.state;
  const std::optional<std::int32_t> company = player_company(s);
  ASSERT_TRUE(company);
  std::size_t stations = 0, trains = 0;
  for (const auto& r : s.map.pool(PoolKind::Station).records)
    stations += formats::get(core::Bytes(r.bytes), formats::station_record::COMPANY) == *company;
  for (const auto& r : s.map.pool(PoolKind::Train).records)
    trains += formats::get(core::Bytes(r.bytes), formats::train_record::OWNER) == *company;
  EXPECT_EQ(stations, 2u);
  EXPECT_EQ(trains, 1u);
  const core::Bytes c = s.map.pool(PoolKind::Company).get(static_cast<std::uint64_t>(*company))->bytes;
  // Cargo revenue: passengers (category 0) and other cargo (category 1).
  const double cargo =
      formats::get(c, co::LIFETIME_INCOME.at(0)) + formats::get(c, co::LIFETIME_INCOME.at(1));
  EXPECT_GT(cargo, 0.0);
}

}  // namespace
}  // namespace kelvo::game
