#pragma once
// The tables of the synthetic data area that give a car's path across a
// tile: straight start points and unit steps, the curve offsets and the lane
// kinds of double track.

#include "vesk-core/bytes.hpp"

namespace kelvo::mkgame {

// Writes the tables into a data area laid out from the image base.
void write_track_geometry(core::MutBytes image);

}  // namespace kelvo::mkgame
