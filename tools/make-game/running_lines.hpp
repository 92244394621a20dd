#pragma once
// The large save's running trains: many lines like the demo line spread over
// the map, each with its train standing on it and on its way.

#include "tools/make-game/train_line.hpp"
#include "vesk-formats/map.hpp"

#include <cstdint>
#include <optional>

namespace kelvo::mkgame {

inline constexpr std::int32_t RUNNING_LINES = 200;
inline constexpr std::int32_t RUNNING_LINE_TILES = 14;

struct RunningLine {
  Line line;
  std::uint32_t train = 0;
};

// One line from (column, row) eastwards: its track and two stations owned by
// the company, which gets the right to run trains everywhere, and its train
// standing in the middle bound for the far station.
std::optional<RunningLine> lay_running_line(formats::Map& map, std::int32_t column, std::int32_t row,
                                            std::int32_t company);

// Up to `count` of them on plain land spread over the map, apart from
// each other, owned by the save's companies in turn.
void lay_running_lines(formats::Map& map, std::int32_t count);

}  // namespace kelvo::mkgame
