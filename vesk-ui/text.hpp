#pragma once
// The text stack: a font database (embedded faces, then the system's),
// shaping of runs of one face, script and direction, and line layout with
// line height, wrap and alignment. Lengths are pixels at scale 1.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::ui {

// An index into the font database's faces.
using FaceId = std::uint32_t;

class FontDatabase {
 public:
  FontDatabase();
  ~FontDatabase();
  FontDatabase(const FontDatabase&) = delete;
  FontDatabase& operator=(const FontDatabase&) = delete;

  // Lists the fonts installed on the system; they are opened when first used.
  void load_system_fonts();
  // Adds a font held in memory for the database's whole life; a file that
  // FreeType cannot open is skipped and false is returned.
  bool add_memory_font(std::span<const std::uint8_t> bytes);

  // The face of the family (ASCII case ignored) nearest in weight, embedded
  // faces before the system's; none when no face has the family.
  std::optional<FaceId> find(std::string_view family, std::uint16_t weight);
  // The face to draw a character with: `preferred` when it has it, else the
  // first other face of the same family, embedded face or system face that
  // has it, else `preferred` (its missing-glyph box).
  FaceId face_for(char32_t c, FaceId preferred);

  std::size_t face_count() const;
  // FreeType's face (FT_Face) and HarfBuzz's font (hb_font_t*) of an opened
  // face; null when the face's file is damaged.
  void* ft_face(FaceId id);
  void* hb_font(FaceId id);
  std::string_view family(FaceId id) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One glyph placed on a line: x from the buffer's left, baseline y from its top.
struct PlacedGlyph {
  FaceId face = 0;
  std::uint32_t glyph = 0;
  float x = 0;
  float y = 0;
};

struct TextLine {
  std::vector<PlacedGlyph> glyphs{};
  float width = 0;  // trailing white space excluded
};

// A laid-out text; every glyph is at `font_size`.
struct TextBuffer {
  float font_size = 0;
  float line_height = 0;
  std::vector<TextLine> lines{};
};

struct TextRequest {
  std::string_view text{};
  std::string_view family{};
  std::uint16_t weight = 400;
  float font_size = 0;
  float line_height = 0;
  bool wrap = false;       // word-or-glyph wrap at box_w
  float box_w = 0;         // 0: no width for wrap and alignment
  std::uint8_t align = 0;  // 0 left, 1 centre, 2 line end
};

// Shapes and lays the text out; an unknown family falls back per character
// over the whole database. At least one line, maybe without glyphs.
TextBuffer layout_text(FontDatabase& fonts, const TextRequest& request);

// The widest line of a buffer.
float widest_line(const TextBuffer& buffer);

// Full, locale-independent upper-casing.
std::string to_upper(std::string_view text);

}  // namespace kelvo::ui
