#pragma once
// The economy's formulas on company records and the stock market's
// primitives, in one include for the calendar steps that use both.

#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/economy/fincmd.hpp"
