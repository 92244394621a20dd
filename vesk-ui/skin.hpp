#pragma once
// The skin: one RGBA8 atlas with every interface picture packed on shelves,
// the slot of each picture in it, the frames and the twelve colours.

#include "vesk-ui/style.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kelvo::ui {

// One picture of the store: RGBA8 rows from the top. A picture of scale s is
// shown at 1/s of its pixel size.
struct StorePicture {
  std::vector<std::uint8_t> pixels{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t scale = 1;
};

// The pictures collected for the skin; a picture's index is its picture id.
class PictureStore {
 public:
  // Appends a ready picture; its pixels must be width x height x 4 bytes and its scale at least 1.
  std::uint32_t push(StorePicture picture);
  // Appends width x height transparent black pixels of scale 1; the real
  // pixels are written into the atlas cell later.
  std::uint32_t new_picture(std::uint32_t width, std::uint32_t height);

  const std::vector<StorePicture>& pictures() const { return pictures_; }

 private:
  std::vector<StorePicture> pictures_{};
};

// Where one picture lies in the atlas: its own texels, border excluded.
struct PictureSlot {
  float u_min = 0;
  float v_min = 0;
  float u_max = 0;
  float v_max = 0;
  float logical_w = 0;
  float logical_h = 0;
  float scale = 1;
  bool placed = false;
  bool operator==(const PictureSlot&) const = default;
};

// A nine-part frame: insets in logical pixels (before the skin's frame
// scale) around a stretched middle.
struct SkinFrame {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  std::uint32_t picture = 0;
};

inline constexpr std::size_t SKIN_COLOUR_COUNT = 12;
using SkinColours = std::array<Rgba8, SKIN_COLOUR_COUNT>;

// The colours the artwork loader gives the skin, by the renderer's use:
// button text, (unused), disabled button text, text on skin button frames,
// frameless panel fill, panel border and scroll thumb, frameless button
// fill, frameless button border, focus and selection outline, selected list
// row, hovered list row, text shadow.
inline constexpr SkinColours SKIN_COLOURS{{
    {242, 233, 208, 255},
    {180, 171, 146, 255},
    {200, 192, 170, 255},  // light: disabled buttons are drawn at half brightness
    {24, 20, 12, 255},
    {28, 32, 26, 230},
    {138, 124, 85, 255},
    {58, 60, 48, 255},
    {168, 152, 104, 255},
    {255, 216, 80, 255},
    {168, 152, 104, 128},
    {255, 255, 255, 36},
    {0, 0, 0, 192},
}};

inline constexpr std::uint32_t ATLAS_WIDTH = 4096;
inline constexpr std::uint32_t ATLAS_MAX_HEIGHT = 8192;
// The opaque white block in the top left corner that solid fills sample.
inline constexpr std::uint32_t ATLAS_WHITE_BLOCK = 8;
// Every cell repeats its picture's edge texels this far on each side.
inline constexpr std::uint32_t ATLAS_BORDER = 2;

struct Skin {
  std::vector<std::uint8_t> atlas_pixels{};
  std::vector<PictureSlot> slots{};  // one per store picture, same index
  std::optional<SkinFrame> panel_frame{};
  SkinColours colours{};
  std::uint32_t atlas_w = ATLAS_WIDTH;
  std::uint32_t atlas_h = ATLAS_WHITE_BLOCK;
  std::array<float, 2> white_uv{};
  std::optional<std::pair<SkinFrame, SkinFrame>> button_frames{};  // idle, pressed
  float frame_scale = 1.0f;

  // Packs the store's pictures into the atlas; frames are set afterwards by the caller.
  static Skin from_sheets(PictureStore store, const SkinColours& colours);
};

// Where each picture's cell goes on the shelves; none when it does not fit
// (or has no texels). `height` is the atlas height that holds them all.
struct AtlasLayout {
  struct Cell {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    bool operator==(const Cell&) const = default;
  };
  std::vector<std::optional<Cell>> cells{};
  std::uint32_t height = ATLAS_WHITE_BLOCK;
};
AtlasLayout pack_atlas(const std::vector<StorePicture>& pictures);

}  // namespace kelvo::ui
