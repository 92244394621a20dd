#pragma once
// The share primitives as the computer persons' trading calls them, held so
// that a test can put in fakes.

#include "vesk-sim/economy/market.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kelvo::sim {

struct ShareServices {
  std::function<std::int32_t(SimState&, GameClock, std::int32_t, std::int32_t)> quote = share_price_quote;
  std::function<bool(SimState&, GameClock, std::int32_t, std::size_t, std::uint8_t, std::int32_t)>
      buy_allowed = share_buy_allowed;
  std::function<bool(SimState&, GameClock, std::int32_t, std::size_t, std::uint8_t, std::uint8_t,
                     std::int32_t)>
      sell_allowed = share_sell_allowed;
  std::function<TradeResult(SimState&, GameClock, World&, SettleState&, std::int32_t, std::size_t,
                            std::int32_t, std::uint8_t)>
      buy = share_buy;
  std::function<TradeResult(SimState&, GameClock, World&, SettleState&, std::int32_t, std::size_t,
                            std::int32_t, std::uint8_t)>
      sell = share_sell;
};

}  // namespace kelvo::sim
