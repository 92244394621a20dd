#pragma once
// The money side of the synthetic saves: companies with shares, bonds,
// income, history and balanced accounts; persons with cash and holdings;
// the stock market's switches and options.

#include "vesk-formats/map.hpp"

namespace kelvo::mkgame {

void fill_finance(formats::Map& map);

}  // namespace kelvo::mkgame
