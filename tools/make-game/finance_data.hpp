#pragma once
// The money side of the synthetic saves: companies with shares, bonds,
// income, history and balanced accounts; persons with cash and holdings;
// the stock market's switches and options.

#include "vesk-formats/map.hpp"

namespace kelvo::mkgame {

void fill_finance(formats::Map& map);

// Last, after every step that sets a company's figures for its own test:
// each company's books add up as a played game's do. The debt is the sum of
// its bonds, the book value is the assets less the debt, and each lifetime
// income line holds at least this year's and last year's.
void balance_books(formats::Map& map);

}  // namespace kelvo::mkgame
