#pragma once
// The game's interface pictures, turned at start-up into one picture list
// and the skin built from it, with the numbers of the pictures the menus,
// dialogs and the map editor draw. Every picture is optional: a missing or
// undecodable sheet only leaves its slot empty.

#include "vesk-render/assets.hpp"
#include "vesk-ui/skin.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace kelvo::game {

using PictureId = std::optional<std::uint32_t>;

inline constexpr std::size_t TOOL_SHEET_COUNT = 9;
inline constexpr float PANEL_FRAME_INSET = 18;
inline constexpr float BUTTON_FRAME_INSET = 8;

// The picture numbers, without the skin.
struct ArtworkSlots {
  PictureId background;
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> buttons;  // mainbut image -> pair
  std::optional<std::array<std::uint32_t, 3>> eagled_a;
  std::optional<std::array<std::uint32_t, 6>> eagled_b;
  PictureId paper;
  std::array<PictureId, 4> yearend;
  std::array<PictureId, 3> winlose;
  PictureId station_view_picture;
  std::array<PictureId, TOOL_SHEET_COUNT> tool_pictures;
  PictureId tool_misc_picture;
  PictureId panel_frame;                                              // "setupp.imb" image 2
  std::optional<std::pair<std::uint32_t, std::uint32_t>> frame_pair;  // "setupb.imb" images 0 and 1
};

struct Artwork : ArtworkSlots {
  ui::Skin skin;

  static Artwork load(const render::Assets& assets);
};

// The picture list and its numbers, before the skin takes the list over.
std::pair<ui::PictureStore, ArtworkSlots> load_artwork_pictures(const render::Assets& assets);

// Every transparent pixel becomes the mean colour of the others, opaque.
void flatten(render::Sprite& picture);

}  // namespace kelvo::game
