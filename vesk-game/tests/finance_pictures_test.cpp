// Every kind of finance dialog on the demo save, drawn by the interface
// renderer into PNGs under pictures/ in the build folder.

#include "painter.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-game/info/finance_dialogs.hpp"
#include "vesk-game/tools/player.hpp"

#include <fmt/format.h>

namespace kelvo::game {
namespace {

constexpr std::uint32_t W = 1280;
constexpr std::uint32_t H = 800;
using Kind = FinanceDialogKind;

// One app and one loaded save serve all the pictures, so each dialog has to replace the one before
// it rather than stack on top.
TEST(FinancePictures, EveryKindIsDrawn) {
  testing::Painter painter;
  ASSERT_TRUE(painter.dq);
  // Declared before the app, so the directory object is destroyed after it.
  testing::TempDir saves;
  App app = testing::app_with_artwork(saves);
  ASSERT_TRUE(app.open_game(testing::game_dir() / "games/DEMO.GAM"));
  GameSession& g = *app.game();
  const std::int32_t own = *player_company(*g.world.state);
  // at(0) throws when there is no merger candidate, which fails the test instead of reading past
  // the end.
  const std::int32_t other = merger_candidates(app, own).at(0);
  const std::int32_t person = *human_player_id(g.world);
  ui::UiRenderer renderer = painter.renderer(app);
  // Captures by reference, so each call draws app.ui as it stands then; push the dialog before
  // calling it.
  auto frame = [&] { return painter.frame(renderer, app.ui, W, H); };
  const sim::BallotRow merger{
      .ballot = 1, .person = person, .first = other, .second = own, .price = 80, .holding = 250};
  sim::BallotRow election = merger;
  election.kind = sim::BallotKind::Election;
  // The second party is a company in the merger row but a person here; ballot, first, price and
  // holding stay as copied.
  election.second = person;
  // The first member goes into the file name, "bond" giving finance-bond.png, so a repeated name
  // would overwrite an earlier picture.
  const std::vector<std::pair<std::string, Dialog::Finance>> dialogs{
      {"bond", {.kind = Kind::BondOffer, .company = own}},
      {"stock", {.kind = Kind::StockOffer, .company = own}},
      {"buyback", {.kind = Kind::BuyBackOffer, .company = own}},
      {"dividend", {.kind = Kind::Dividend, .company = own, .dividend = 0.5F}},
      {"merger", {.kind = Kind::Merger, .company = own, .target = other, .offer = 45}},
      {"bankrupt", {.kind = Kind::Bankruptcy, .company = own}},
      {"repay", {.kind = Kind::RepayBond, .company = own}},
      {"resign", {.kind = Kind::Resign, .company = own}},
      {"assume", {.kind = Kind::AssumeChairmanship, .company = other}},
      {"election", {.kind = Kind::SpecialElection, .company = other}},
      {"manager", {.kind = Kind::Managers, .company = own}},
      {"manager-none", {.kind = Kind::Managers, .company = own, .target = 1, .offer = 1}},
      {"trade", {.kind = Kind::TradeShares, .company = other}},
      {"confirm-margin", {.kind = Kind::TradeConfirm, .company = other}},
      {"confirm-short", {.kind = Kind::TradeConfirm, .short_sell = 1, .company = other}},
      {"vote-merger", {.kind = Kind::Vote, .company = 1, .target = person, .proposal = merger}},
      {"vote-election", {.kind = Kind::Vote, .company = 1, .target = person, .proposal = election}},
  };
  for (const auto& [name, d] : dialogs) {
    g.dialogs.clear();
    app.push_dialog(Dialog{d});
    // EXPECT rather than ASSERT, so a dialog without content is reported by name and the rest are
    // still drawn.
    EXPECT_TRUE(d.content(app)) << name;
    testing::write_picture(fmt::format("finance-{}.png", name).c_str(), W, H, frame());
  }
  // Without this the last vote dialog would satisfy the check for a non-empty stack below.
  g.dialogs.clear();
  FinanceDialog::open(app, FinanceAction::DeclareBankruptcy, own);  // refused on this save
  ASSERT_FALSE(g.dialogs.empty());
  EXPECT_TRUE(std::holds_alternative<Dialog::Message>(g.dialogs.back().value));
  testing::write_picture("finance-refusal.png", W, H, frame());
  // Read after the last frame, so messages from every picture count, each as its own failure.
  for (const auto& m : painter.messages) ADD_FAILURE() << "validation: " << m;
}

}  // namespace
}  // namespace kelvo::game
