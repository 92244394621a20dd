#pragma once
// maps/EDITOR.MP2: the demo valley as the map editor's dialogs meet real
// scenarios. Beside the demo's rules it holds a rule of an unknown trigger,
// a long condition and a choice with both effect groups; a region with a
// trend and a territory that remaps to another; and scenario settings of
// every kind the options pages show: ports in both supply modes, four
// players of different roles, a robbery level with robbers, economy models,
// the expansion industries and mixed manager, engine and restriction lists.

#include "vesk-formats/map.hpp"

namespace kelvo::mkgame {

formats::Map editor_map();

}  // namespace kelvo::mkgame
