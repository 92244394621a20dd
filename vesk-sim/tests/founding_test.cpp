/*
 * Checks the founding of a railway company at two levels. The pure functions that turn capital
 * into share terms, investment ladders and quotes are compared with fixed numbers, while the later
 * tests send whole requests through World::found_company on a new demo game. There a request is
 * built for the human player, the world or the request is adjusted, and the packed result is read
 * along with the person, company and global records that the command writes. Refused requests are
 * held to a stricter rule: state, generator and triggers must stay as they were.
 */
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-sim/tests/sim_fixture.hpp"
#include "vesk-sim/tick/company_life.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace kelvo::sim {
namespace {

using formats::get;
using formats::put;
namespace g = formats::global_field;
namespace co = formats::company_record;
namespace per = formats::person_record;

TEST(FoundingTerms, PriceSharesAndValueFollowTheCapital) {
  struct Case {
    std::int32_t capital;
    FoundingTerms terms;
  };
  // Shares are capital divided by price: 500000 / 50 = 10000 and 2500000 / 62.5 = 40000. A capital
  // of -1 gets the same terms as 500000, and 9999 gets empty terms instead of a small share issue.
  for (Case c :
       {Case{500000, {50, 10000, 500000}}, Case{-1, {50, 10000, 500000}}, Case{1000000, {50, 20000, 1000000}},
        Case{2500000, {62.5f, 40000, 2480000}}, Case{10000000, {62.5f, 160000, 9920000}}, Case{9999, {}}})
    EXPECT_EQ(founding_share_terms(c.capital), c.terms) << c.capital;
}

TEST(FoundingTerms, InvestmentLaddersAndTheirSteps) {
  // A ladder is its lowest amount, its highest amount and the number of rungs, both ends included.
  // Seven rungs from 400000 to 1000000 are 100000 apart, and six from 50000 to 100000 are 10000
  // apart.
  EXPECT_EQ(founding_investment_ladder(10, 100000), (InvestmentLadder{400000, 1000000, 7}));
  EXPECT_EQ(founding_investment_ladder(0.5, 100000), (InvestmentLadder{50000, 100000, 6}));
  EXPECT_EQ(founding_investment_ladder(15, 1000000), (InvestmentLadder{0, 4000000, 41}));
  const InvestmentLadder l{400000, 1000000, 7};
  EXPECT_TRUE(ladder_contains(l, 400000));
  EXPECT_TRUE(ladder_contains(l, 1000000));
  // 450000 lies inside the range but between two rungs, so a range test alone would not do. The
  // two lines after it cover equal ends: one rung contains its amount, zero rungs contain nothing.
  EXPECT_FALSE(ladder_contains(l, 450000));
  EXPECT_TRUE(ladder_contains({100000, 100000, 1}, 100000));
  EXPECT_FALSE(ladder_contains({100000, 100000, 0}, 100000));
}

TEST(FoundingTerms, QuoteGivesTheFounderHisSharesAndNothingBelowAPrice) {
  // The two investments add up to the capital of 500000, priced at 50 a share, so the founder's
  // 200000 buys 4000 of the 10000 shares.
  EXPECT_EQ(founding_quote(200000, 300000), (FoundingQuote{500000, 50, 10000, 500000, 4000, 200000}));
  // A capital of 5000 has no price, so the founder's share count must come out as 0 without a
  // division by that price.
  EXPECT_EQ(founding_quote(5000, 0), (FoundingQuote{5000, 0, 0, 0, 0, 0}));
}

TEST(FoundingTerms, RequestNamesAreCutAtThirtyBytes) {
  const std::string_view name = "The Great Northern and Valley Railway Co";
  const FoundingRequest r = founding_request_new(
      3, core::Bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()), -1, -1, 100000);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(r.name.data()), 30), name.substr(0, 30));
  // Byte 30 stays zero after the cut, so a name of full length can still be read as a terminated
  // string.
  EXPECT_EQ(r.name[30], 0);
}

// A new game of the demo scenario, its triggers recorded.
struct NewCompany {
  World w = [] {
    const formats::Map scenario = mkgame::build_map(mkgame::demo_map_plan());
    return World::from_scenario(scenario, new_game_options(scenario, {}, false, 1), test::tables(), 8);
  }();
  std::vector<std::uint8_t> kinds;
  std::int32_t human = 0;

  NewCompany() {
    // The hook captures this, so a NewCompany must stay where it was built; a copy or move would
    // leave the hook recording into the old object.
    w.hooks.fire_trigger = [this](SimState&, World&, std::uint8_t kind) { kinds.push_back(kind); };
    human = static_cast<std::int32_t>(get(Bytes(w.state->map.global), g::PLAYER_IDS.at(0)));
  }
  // Returns a writable view of the record inside the world, so a put through it changes the game
  // itself. The lookup result is dereferenced unchecked: the id must exist.
  MutBytes person(std::int32_t id) {
    return w.state->map.pool(PoolKind::Person).get(static_cast<std::uint64_t>(id))->bytes;
  }
  // The default asks for 200000 from the player out of 500000, which leaves 300000 for outside
  // investors. The total comes before the player's part in the call, the reverse of this parameter
  // order.
  FoundingRequest request(std::int32_t player = 200000, std::int32_t total = 500000) {
    const std::string_view name = "Valley Line";
    return founding_request_new(human, Bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()),
                                -1, total, player);
  }
};

// GoogleTest builds a new fixture for each test, so every test here starts from its own new game.
// NewCompany stands apart from the fixture so that one test can also create several games.
struct Founding : ::testing::Test, NewCompany {};

TEST_F(Founding, TheHumanPlayerFoundsAListedCompanyAndPaysForHisShares) {
  const Bytes global = w.state->map.global;
  // The count before founding is also the index of the new company: its id goes to that place in
  // COMPANY_IDS, and the founder's shares to the same place in his HOLDINGS.
  const std::int32_t listed = get(global, g::COMPANY_COUNT);
  const double cash = get(Bytes(person(human)), per::CASH);
  const CommandResult r = w.found_company(request());
  ASSERT_FALSE(command_refused(r));
  // The low byte of a result is the refusal code, 0 on success, and the payload is the new
  // company's id.
  EXPECT_EQ(r & 0xFF, 0u);
  const std::int32_t id = command_payload(r);
  EXPECT_EQ(get(Bytes(w.state->map.global), g::COMPANY_COUNT), listed + 1);
  EXPECT_EQ(get(Bytes(w.state->map.global), g::COMPANY_IDS.at(static_cast<std::size_t>(listed))), id);
  const Bytes p = person(human);
  EXPECT_EQ(get(p, per::CHAIRS), id);
  EXPECT_EQ(get(p, per::HOLDINGS.at(static_cast<std::size_t>(listed))), 4000);
  EXPECT_EQ(get(p, per::CASH), cash - 200000);
  EXPECT_EQ(get(p, per::FOUNDINGS), 1);
  EXPECT_EQ(get(p, per::LAST_FOUNDING), w.clock);
  const Bytes c = w.state->map.pool(PoolKind::Company).get(static_cast<std::uint64_t>(id))->bytes;
  EXPECT_EQ(get(c, co::OWN_ID), static_cast<std::uint32_t>(id));
  EXPECT_EQ(get(c, co::CHAIRMAN), human);
  EXPECT_EQ(get(c, co::SHARES), 10000u);
  EXPECT_EQ(get(c, co::ACCOUNTS.at(0)), 500000.0);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(&c[co::NAME.offset])), "Valley Line");
  const auto m1 = static_cast<std::int32_t>(get(c, co::MANAGER));
  ASSERT_GE(m1, 0);
  ASSERT_LT(m1, 40);
  EXPECT_EQ(get(Bytes(w.state->map.global), g::MANAGER_EMPLOYER.at(static_cast<std::size_t>(m1))),
            static_cast<std::uint8_t>(id));
  // The manager and the two candidates are drawn from the same people, so the first candidate must
  // differ from the manager and the second from the first.
  EXPECT_NE(get(c, co::CANDIDATES.at(0)), m1);
  EXPECT_NE(get(c, co::CANDIDATES.at(1)), get(c, co::CANDIDATES.at(0)));
  EXPECT_EQ(kinds, std::vector<std::uint8_t>{5});
  EXPECT_EQ(w.state->counters.hit_count("company_found"), 1u);
}

TEST_F(Founding, RefusalsCarryTheirCodesAndChangeNothing) {
  struct Case {
    std::string_view what;
    std::uint8_t code;
    std::function<void(NewCompany&, FoundingRequest&)> set;
  };
  const std::vector<Case> cases{
      {"no person", 10, [](NewCompany&, FoundingRequest& r) { r.person = 0; }},
      {"chairs one", 16, [](NewCompany& f, FoundingRequest&) { put(f.person(f.human), per::CHAIRS, 1); }},
      {"list full", 17,
       [](NewCompany& f, FoundingRequest&) { put(MutBytes(f.w.state->map.global), g::COMPANY_COUNT, 36); }},
      {"too soon", 18,
       [](NewCompany& f, FoundingRequest&) {
         // One minute short of two years of 483840 minutes, the last moment at which founding
         // again is still refused.
         put(f.person(f.human), per::LAST_FOUNDING, f.w.clock - 967679);
       }},
      {"too poor", 12, [](NewCompany& f, FoundingRequest&) { put(f.person(f.human), per::CASH, 99999.0); }},
      {"no step", 15, [](NewCompany&, FoundingRequest& r) { r.player_investment = 205000; }},
      {"outside off the ladder", 15, [](NewCompany&, FoundingRequest& r) { r.total_capital = 550000; }},
      {"identity", 15, [](NewCompany&, FoundingRequest& r) { r.identity = 41; }},
  };
  for (const Case& c : cases) {
    // Each case gets its own game, since the changes made by one case would otherwise carry over
    // and could trigger an earlier refusal in the next.
    NewCompany f;
    FoundingRequest r = f.request();
    c.set(f, r);
    // The snapshot has to follow set, because some cases write to the world themselves; taken
    // earlier, it would report those writes as changes made by the refused command.
    const formats::Map before = formats::pool_records_clone(f.w.state->map);
    const std::uint32_t random = f.w.random;
    EXPECT_EQ(f.w.found_company(r), command_result(true, c.code, 0)) << c.what;
    EXPECT_EQ(f.w.state->map.pool(PoolKind::Company).records.size(),
              before.pool(PoolKind::Company).records.size());
    EXPECT_EQ(f.w.state->map.global, before.global) << c.what;
    EXPECT_EQ(f.w.random, random) << c.what;
    EXPECT_TRUE(f.kinds.empty()) << c.what;
  }
}

TEST_F(Founding, TwoYearsAfterTheLastFoundingAndWithExactlyTheLeastFunds) {
  put(person(human), per::LAST_FOUNDING, w.clock - 967680);
  put(person(human), per::CASH, 100000.0);
  // Both limits are met exactly here, so the refusal comes from the outside part alone: 200000 -
  // 100000 = 100000. Because a refusal changes nothing, the same cash and founding date serve the
  // second request, whose outside part is 400000.
  EXPECT_EQ(w.found_company(request(100000, 200000)),
            command_result(true, 15, 0));  // outside 100000: off the ladder
  EXPECT_FALSE(command_refused(w.found_company(request(100000, 500000))));
}

TEST_F(Founding, WithoutAFreeManagerNoneIsStoredAndFarTerritoriesStayOutOfTheMoney) {
  // With an employer entered for all 40 managers the search finds nobody. Founding must still
  // succeed, store -1 as the manager and leave these entries alone.
  for (std::size_t m = 0; m < 40; ++m)
    put(MutBytes(w.state->map.global), g::MANAGER_EMPLOYER.at(m), std::uint8_t{1});
  put(MutBytes(w.state->map.pool(PoolKind::Territory).records.front().bytes), formats::territory_record::ID,
      35u);
  const CommandResult r = w.found_company(request());
  ASSERT_FALSE(command_refused(r));
  const Bytes c =
      w.state->map.pool(PoolKind::Company).get(static_cast<std::uint64_t>(command_payload(r)))->bytes;
  EXPECT_EQ(static_cast<std::int32_t>(get(c, co::MANAGER)), -1);
  for (std::size_t m = 0; m < 40; ++m)
    EXPECT_EQ(get(Bytes(w.state->map.global), g::MANAGER_EMPLOYER.at(m)), 1);
  EXPECT_EQ(get(c, co::ACCOUNTS.at(0)), 500000.0);
  // The last account mirrors the first with the opposite sign, so the paid-in capital balances to
  // zero across the two.
  EXPECT_EQ(get(c, co::ACCOUNTS.at(ACCOUNT_COUNT - 1)), -500000.0);
}

TEST_F(Founding, UnnamedCompaniesAreCounted) {
  FoundingRequest r = request();
  // Clearing the name after the request is built makes the company unnamed, and the global counter
  // must then rise by exactly one.
  r.name = {};
  const std::int32_t before = get(Bytes(w.state->map.global), g::UNNAMED_COMPANIES);
  ASSERT_FALSE(command_refused(w.found_company(r)));
  EXPECT_EQ(get(Bytes(w.state->map.global), g::UNNAMED_COMPANIES), before + 1);
}

}  // namespace
}  // namespace kelvo::sim
