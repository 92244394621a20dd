#pragma once
// The picture of a station with its improvements for the station dialogs:
// a background chosen by number, then one picture per improvement, in a
// fixed order so that later ones lie on top.

#include "vesk-core/bytes.hpp"
#include "vesk-render/assets.hpp"

#include <cstdint>
#include <optional>

namespace kelvo::game {

inline constexpr std::uint32_t STATION_VIEW_WIDTH = 1024;
inline constexpr std::uint32_t STATION_VIEW_HEIGHT = 569;
inline constexpr std::uint32_t STATION_IMPROVEMENTS = 29;

// What a station picture is drawn from; all zero for a station without its
// building.
struct StationViewKey {
  std::uint32_t background = 0;
  std::uint8_t look = 0;
  std::uint32_t bits = 0;
  bool operator==(const StationViewKey&) const = default;
};

// RGBA rows of STATION_VIEW_WIDTH x STATION_VIEW_HEIGHT; none when not a
// single picture could be drawn.
std::optional<core::ByteVec> draw_station_view(const render::Assets& assets, std::int32_t background,
                                               std::uint8_t style, std::uint32_t improvements);

// The sheet names tried for improvement `bit` in `style`, the "V" form second.
std::pair<std::string, std::string> improvement_sheets(std::uint32_t bit, std::uint8_t style);

// Blends a picture over the canvas at its own offsets, clipped to the canvas.
void draw_on_canvas(core::ByteVec& canvas, const render::Sprite& picture);

}  // namespace kelvo::game
