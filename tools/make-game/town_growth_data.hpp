#pragma once
// What towns need to grow: the growth rows and size tables of the data
// image, and the places' growth fields, the globals that sum the towns up
// and the closed industry types of every map of the current layout.

#include "tools/make-game/maps.hpp"
#include "vesk-core/bytes.hpp"
#include "vesk-formats/map.hpp"

namespace kelvo::mkgame {

// The growth row of every industry type and the towns' size tables.
void write_town_growth_image(core::ByteVec& image);
// Whether companies may buy buildings of the industry type (its growth row's flag).
bool buyable_kind(std::uint32_t kind);

// The towns' buildings are of their building type's industry type; before
// the industries get their production state.
void add_town_building_kinds(formats::Map& map);

// Places as towns (cities of every size class, a region, a label; on the
// large map every place a town), the towns' buildings' industry types, and
// in the saves their lots and the globals that count them.
void add_town_growth_data(formats::Map& map, const MapPlan& plan);

}  // namespace kelvo::mkgame
