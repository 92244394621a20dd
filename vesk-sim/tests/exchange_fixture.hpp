/*
 * Sets up a stock market on top of the demo world. The constructor clears old holdings and turns
 * the market flags on; a test then adds persons and companies, and each addition rewrites the id
 * lists in the global record. The two id vectors are the source of those lists, so a change to
 * them counts only once list() has run. Settling, pricing and the small accessors work on the
 * records of that same world.
 */
#pragma once
// A market fixture: the demo world with only the persons and companies a
// test adds in play, every market switch and option on.

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/economy/fincmd.hpp"
#include "vesk-sim/tests/sim_fixture.hpp"

#include <vector>

namespace kelvo::sim::test {

inline constexpr GameClock EXCHANGE_TIME = at(1850, 3, 10, 12, 0);

namespace pe = formats::person_record;
namespace co = formats::company_record;
namespace g = formats::global_field;

// The demo world with its own persons and companies in play only, every
// market switch and option on.
struct Exchange {
  World world = test::demo_world();
  std::vector<std::int32_t> companies;
  std::vector<std::int32_t> persons;
  SettleState settle;

  Exchange() {
    // The demo persons stay in the pool and merely drop off the player list, so their old share
    // counts are zeroed.
    for (auto& r : s().map.pool(PoolKind::Person).records)
      for (std::size_t k = 0; k < pe::HOLDINGS.count; ++k) put(MutBytes(r.bytes), pe::HOLDINGS.at(k), 0);
    for (auto f : {g::SELLING_ALLOWED, g::BUYING_ALLOWED, g::SHORTS_ALLOWED, g::MARGIN_ALLOWED,
                   g::MARGIN_TRADING, g::SHORT_SELLING, g::TRADE_ANY_COMPANY})
      put(MutBytes(s().map.global), f, std::uint8_t{1});
    // Both vectors are still empty, so this writes counts of 0 and takes the demo world's own
    // players and companies out of play.
    list();
  }
  SimState& s() { return *world.state; }
  void list() {
    const MutBytes global(s().map.global);
    put(global, g::COMPANY_COUNT, static_cast<std::int32_t>(companies.size()));
    for (std::size_t k = 0; k < companies.size(); ++k)
      put(global, g::COMPANY_IDS.at(k), static_cast<std::uint16_t>(companies[k]));
    put(global, g::PLAYER_COUNT, static_cast<std::int32_t>(persons.size()));
    for (std::size_t k = 0; k < persons.size(); ++k)
      put(global, g::PLAYER_IDS.at(k), static_cast<std::uint16_t>(persons[k]));
  }
  std::int32_t add_person(double cash, bool human) {
    ByteVec rec(pe::STORED_SIZE, 0);
    put(MutBytes(rec), pe::PRESENT, 1u);
    put(MutBytes(rec), pe::HUMAN, human ? 1 : 0);
    put(MutBytes(rec), pe::CASH, cash);
    persons.push_back(static_cast<std::int32_t>(pool_alloc(s().map.pool(PoolKind::Person), rec).value()));
    list();
    return persons.back();
  }
  // A company founded long ago with equity per share `book`, priced once.
  std::int32_t add_company(std::int32_t chairman, double book, std::uint32_t shares = 100000) {
    // With book 10 and the default 100000 shares, accounts 0 and 7 become 1000000 and -1000000 and
    // cancel out.
    ByteVec rec(co::STORED_SIZE, 0);
    CompanyRecord r;
    r.shares = shares;
    r.founding_year = 1800;
    r.accounts[0] = book * shares;
    r.accounts[7] = -book * shares;
    r.encode(rec);
    // Written after encode() so that it cannot overwrite them.
    put(MutBytes(rec), co::IN_PLAY, 1);
    put(MutBytes(rec), co::CHAIRMAN, chairman);
    put(MutBytes(rec), co::FOUNDING_YEAR, 1800);
    companies.push_back(static_cast<std::int32_t>(pool_alloc(s().map.pool(PoolKind::Company), rec).value()));
    list();
    company_share_price(s(), EXCHANGE_TIME, companies.back(), true);
    return companies.back();
  }
  // The id must be live, since the lookup is dereferenced at once. The view is the record itself,
  // so writes land in the world.
  MutBytes person(std::int32_t id) { return s().map.pool(PoolKind::Person).get(std::uint64_t(id))->bytes; }
  MutBytes company(std::int32_t id) { return s().map.pool(PoolKind::Company).get(std::uint64_t(id))->bytes; }
  std::int32_t holding(std::int32_t p, std::size_t slot) {
    return get(Bytes(person(p)), pe::HOLDINGS.at(slot));
  }
  void hold(std::int32_t p, std::size_t slot, std::int32_t n) { put(person(p), pe::HOLDINGS.at(slot), n); }
  double cash(std::int32_t p) { return get(Bytes(person(p)), pe::CASH); }
  float price(std::int32_t c) { return get(Bytes(company(c)), co::SHARE_PRICE); }
  void off(formats::Field<std::uint8_t> f) { put(MutBytes(s().map.global), f, std::uint8_t{0}); }
  void run_settle(GameClock t = EXCHANGE_TIME) {
    // A second run must not start from the results of the first.
    settle = {};
    stock_market_settle(s(), t, world, settle);
  }
};

}  // namespace kelvo::sim::test
