#include "tools/make-game/ai_data.hpp"

#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"

namespace kelvo::mkgame {
namespace {

namespace g = formats::global_field;
namespace h = formats::header_field;
using formats::put;

constexpr std::uint8_t LARGE_AI_LEVEL = 3;

}  // namespace

void add_ai_data(formats::Map& map, const MapPlan& plan) {
  if (plan.version != formats::MAP_VERSION_9032) return;
  // Trains, track and stations: the network step needs all three.
  for (auto f : {g::TRAINS_ALLOWED, g::TRACK_ALLOWED, g::STATIONS_ALLOWED})
    put(map.global, f, std::uint8_t{1});
  put(map.global, g::NO_CONSEQUENCES, std::uint8_t{0});
  put(map.header, h::AI_LEVEL, plan.large ? LARGE_AI_LEVEL : std::uint8_t{0});
  put(map.header, h::FINANCE_MODE, std::uint8_t{0});
  if (plan.save) return;
  // A new game's computer persons may found companies, one each; on the
  // large map the crowding test lets some of them decline.
  put(map.global, g::COMPUTER_FOUNDING, std::uint8_t{1});
  put(map.global, g::SECOND_FOUNDING, std::uint8_t{0});
  put(map.global, g::BUYING_ALLOWED, plan.large ? std::uint8_t{1} : std::uint8_t{0});
  put(map.global, g::TRADE_ANY_COMPANY, plan.large ? std::uint8_t{1} : std::uint8_t{0});
  for (auto f : {g::BANKRUPTCY_ALLOWED, g::STOCK_ISSUE_ALLOWED, g::BUY_BACK_ALLOWED, g::BOND_ISSUE_ALLOWED,
                 g::BOND_REPAY_ALLOWED, g::DIVIDEND_CHANGES_ALLOWED})
    put(map.global, f, std::uint8_t{1});
}

}  // namespace kelvo::mkgame
