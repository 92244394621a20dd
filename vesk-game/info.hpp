#pragma once
// Names of records for the interface, read from the records' own
// single-byte (ISO 8859-1) name windows.

#include "vesk-core/bytes.hpp"
#include "vesk-sim/world.hpp"

#include <cstdint>
#include <string>

namespace kelvo::game {

// A name window up to its first zero byte, each byte one character.
std::string cstr_text(core::Bytes window);
// The Place record's name, "-" for no record or an empty name.
std::string place_label(const sim::World& world, std::uint64_t place);
// The Company record's name, "-" for no record or an empty name.
std::string company_name(const sim::World& world, std::uint64_t company);
// The Station record's name, "-" for no record or an empty name.
std::string station_name(const sim::World& world, std::uint64_t station);

}  // namespace kelvo::game
