#pragma once
// Writes QBA archives: the game never writes them, the synthetic game folder
// does.

#include "tools/make-game/make_game.hpp"

#include <span>

namespace kelvo::mkgame {

// An archive holding `entries` in the given order: directory first, then
// each entry's bytes one after the other.
core::ByteVec qba_write(std::span<const ArchiveEntry> entries);

// Writes every archive collected in `folder` to data/<name>.
std::expected<void, std::string> write_archives(const GameFolder& folder);

}  // namespace kelvo::mkgame
