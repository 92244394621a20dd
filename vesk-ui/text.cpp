/*
 * Turns UTF-8 text into lines of positioned glyphs and keeps the faces they come from. Text is cut
 * at line feeds; each paragraph gets bidi levels, then runs of one face, script and level, then
 * one shaping pass, and its lines are cut from that result by differences of advance sums, without
 * shaping again. A face has one HarfBuzz font shared by all sizes, so the scale must be set before
 * each use. Face ids are positions in a list that is only appended to; cached character fallbacks
 * are dropped whenever faces are added.
 */
#include "vesk-ui/text.hpp"

#include "vesk-core/fatal.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace kelvo::ui {
namespace {

// The raw handles belong to the database and are released in the destructor of Impl. Face has no
// destructor of its own, so moving one into the list releases nothing twice.
struct Face {
  std::string family{};
  std::uint16_t weight = 400;
  bool embedded = false;
  // Not a copy: FreeType reads from this memory for as long as the face is open.
  std::span<const std::uint8_t> bytes{};
  std::string path{};
  int index = 0;
  FcCharSet* charset = nullptr;  // system faces: coverage without opening the file
  FT_Face ft = nullptr;
  hb_font_t* hb = nullptr;
  // Set after a failed open, so that the file is not tried again and `find` passes the face over.
  bool broken = false;
};

// Only A to Z are folded; other bytes must be equal, so accented letters match in the same case
// only.
bool same_family(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::uint16_t os2_weight(FT_Face ft) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  // A missing table or a weight outside 1 to 1000 falls through to the bold flag, which gives 700
  // or 400.
  if (os2 && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000) return os2->usWeightClass;
  return (ft->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
}

}  // namespace

struct FontDatabase::Impl {
  FT_Library lib = nullptr;
  std::vector<Face> faces{};
  // Preferred face in the high 32 bits, character in the low ones. A character that no face has is
  // cached too, with the preferred face as its value.
  std::unordered_map<std::uint64_t, FaceId> fallback{};

  // Opens a face's file once; a file FreeType refuses marks the face broken.
  bool open(Face& f) {
    if (f.ft) return true;
    if (f.broken) return false;
    // An empty path is what tells a memory face from a system one.
    FT_Error e = f.path.empty()
                     ? FT_New_Memory_Face(lib, f.bytes.data(), static_cast<FT_Long>(f.bytes.size()), 0, &f.ft)
                     : FT_New_Face(lib, f.path.c_str(), f.index, &f.ft);
    // A bitmap-only face opens without error but cannot be scaled to a requested size, so it is
    // closed and marked broken as well.
    if (e != 0 || !f.ft || !FT_IS_SCALABLE(f.ft)) {
      if (f.ft) FT_Done_Face(f.ft);
      f.ft = nullptr;
      f.broken = true;
      return false;
    }
    // The HarfBuzz face takes its own reference on the FreeType face, and the font one on the
    // HarfBuzz face, so the local reference can go at once.
    hb_face_t* hf = hb_ft_face_create_referenced(f.ft);
    f.hb = hb_font_create(hf);
    hb_face_destroy(hf);
    return true;
  }

  bool has_char(Face& f, char32_t c) {
    // The coverage list rules out most faces without opening their files; a yes is still checked
    // against the opened face.
    if (f.charset && !FcCharSetHasChar(f.charset, c)) return false;
    return open(f) && FT_Get_Char_Index(f.ft, c) != 0;
  }

  ~Impl() {
    // Fonts go before the FreeType faces they refer to, and the library last, since closing it
    // also frees any face still open.
    for (Face& f : faces) {
      if (f.hb) hb_font_destroy(f.hb);
      if (f.ft) FT_Done_Face(f.ft);
      if (f.charset) FcCharSetDestroy(f.charset);
    }
    if (lib) FT_Done_FreeType(lib);
  }
};

FontDatabase::FontDatabase() : impl_(std::make_unique<Impl>()) {
  check_invariant(FT_Init_FreeType(&impl_->lib) == 0, "FreeType starts");
}

FontDatabase::~FontDatabase() = default;

void FontDatabase::load_system_fonts() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_FILE, FC_INDEX, FC_CHARSET, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcChar8* family = nullptr;
    FcChar8* file = nullptr;
    // These values stand when the pattern has no weight or index; a pattern without a family or
    // file is skipped.
    int weight = FC_WEIGHT_REGULAR, index = 0;
    FcCharSet* charset = nullptr;
    if (FcPatternGetString(p, FC_FAMILY, 0, &family) != FcResultMatch) continue;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    FcPatternGetCharSet(p, FC_CHARSET, 0, &charset);
    Face f;
    f.family = reinterpret_cast<const char*>(family);
    // Fontconfig has its own weight scale, where bold is 200; the conversion gives the 1 to 1000
    // scale that `find` compares, here 700.
    f.weight = static_cast<std::uint16_t>(std::clamp(FcWeightToOpenType(weight), 1, 1000));
    f.path = reinterpret_cast<const char*>(file);
    f.index = index;
    // The pattern owns its charset and dies with the set below, so the face takes its own
    // reference.
    f.charset = charset ? FcCharSetCopy(charset) : nullptr;
    impl_->faces.push_back(std::move(f));
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  // A cached answer may be a miss that one of the new faces can now fill.
  impl_->fallback.clear();
}

bool FontDatabase::add_memory_font(std::span<const std::uint8_t> bytes) {
  Face f;
  f.bytes = bytes;
  f.embedded = true;
  // Opened at once, unlike system faces, because the family and weight are read from the font
  // itself. On failure the list is unchanged.
  if (!impl_->open(f)) return false;
  f.family = f.ft->family_name ? f.ft->family_name : "";
  f.weight = os2_weight(f.ft);
  impl_->faces.push_back(std::move(f));
  impl_->fallback.clear();
  return true;
}

std::optional<FaceId> FontDatabase::find(std::string_view family, std::uint16_t weight) {
  // Embedded faces get a full pass first, so an embedded 400 wins over a system 700 even when 700
  // is asked for.
  for (bool embedded : {true, false}) {
    std::optional<FaceId> best;
    int best_gap = 0;
    for (FaceId i = 0; i < impl_->faces.size(); ++i) {
      const Face& f = impl_->faces[i];
      if (f.embedded != embedded || f.broken || !same_family(f.family, family)) continue;
      int gap = std::abs(int{f.weight} - int{weight});
      // Strictly smaller, so a tie keeps the earlier face: for 500, with 400 and 600 present, the
      // one added first is taken.
      if (!best || gap < best_gap) best = i, best_gap = gap;
    }
    if (best) return best;
  }
  return std::nullopt;
}

FaceId FontDatabase::face_for(char32_t c, FaceId preferred) {
  auto& faces = impl_->faces;
  // Covers an empty database, where the layout still passes face 0.
  if (preferred >= faces.size()) return preferred;
  if (impl_->has_char(faces[preferred], c)) return preferred;
  const std::uint64_t key = std::uint64_t{preferred} << 32 | c;
  if (auto it = impl_->fallback.find(key); it != impl_->fallback.end()) return it->second;
  FaceId found = preferred;
  auto search = [&](auto&& wanted) {
    for (FaceId i = 0; i < faces.size(); ++i) {
      if (wanted(faces[i]) && impl_->has_char(faces[i], c)) return found = i, true;
    }
    return false;
  };
  const std::string family = faces[preferred].family;
  // Each search runs only if the one before found nothing. Within a search the list order decides,
  // not the weight.
  search([&](const Face& f) { return same_family(f.family, family); }) ||
      search([](const Face& f) { return f.embedded; }) || search([](const Face& f) { return !f.embedded; });
  impl_->fallback.emplace(key, found);
  return found;
}

std::size_t FontDatabase::face_count() const {
  return impl_->faces.size();
}

void* FontDatabase::ft_face(FaceId id) {
  if (id >= impl_->faces.size() || !impl_->open(impl_->faces[id])) return nullptr;
  return impl_->faces[id].ft;
}

void* FontDatabase::hb_font(FaceId id) {
  if (id >= impl_->faces.size() || !impl_->open(impl_->faces[id])) return nullptr;
  return impl_->faces[id].hb;
}

std::string_view FontDatabase::family(FaceId id) const {
  // The view points into the list, so adding faces can invalidate it.
  return id < impl_->faces.size() ? std::string_view(impl_->faces[id].family) : std::string_view();
}

// ---------------------------------------------------------------- layout
namespace {

// A half-open range of UTF-16 units in the paragraph; an odd level means right to left.
struct Run {
  std::int32_t start = 0;
  std::int32_t end = 0;
  FaceId face = 0;
  hb_script_t script = HB_SCRIPT_COMMON;
  UBiDiLevel level = 0;
};

struct Glyph {
  FaceId face = 0;
  std::uint32_t id = 0;
  // Index of the paragraph's UTF-16 unit the glyph comes from, which ties glyphs to line ranges.
  std::int32_t cluster = 0;
  float advance = 0;
  float x_offset = 0;
  float y_offset = 0;
};

// One paragraph (no line feeds) shaped run by run.
struct Paragraph {
  // Borrowed from the ICU string, which must outlive the paragraph.
  const char16_t* text = nullptr;
  std::int32_t length = 0;
  std::vector<UBiDiLevel> levels{};
  std::vector<Run> runs{};
  std::vector<std::vector<Glyph>> glyphs{};  // per run, in HarfBuzz's (visual) order
  std::vector<float> prefix{};               // advance sums by code unit
  bool rtl = false;
};

bool is_weak_script(hb_script_t s) {
  return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

void find_levels(Paragraph& p) {
  // Zero levels first, so that if ICU fails the text is laid out left to right.
  p.levels.assign(static_cast<std::size_t>(p.length), 0);
  UErrorCode err = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(p.length, 0, &err);
  if (U_SUCCESS(err))
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(p.text), p.length, UBIDI_DEFAULT_LTR, nullptr, &err);
  if (U_SUCCESS(err)) {
    const UBiDiLevel* levels = ubidi_getLevels(bidi, &err);
    if (U_SUCCESS(err) && levels) std::copy_n(levels, p.length, p.levels.begin());
    p.rtl = (ubidi_getParaLevel(bidi) & 1) != 0;
  }
  if (bidi) ubidi_close(bidi);
}

void itemize(FontDatabase& db, FaceId primary, Paragraph& p) {
  hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
  std::int32_t i = 0;
  while (i < p.length) {
    const std::int32_t at = i;
    char32_t c = 0;
    // Steps over a surrogate pair as one character, so a run never starts in the middle of one.
    U16_NEXT(p.text, i, p.length, c);
    hb_script_t script = hb_unicode_script(uf, c);
    FaceId face = db.face_for(c, primary);
    const UBiDiLevel level = p.levels[static_cast<std::size_t>(at)];
    if (!p.runs.empty()) {
      Run& last = p.runs.back();
      // Spaces and marks stay with the run before them when its face has them.
      if (is_weak_script(script) && face != last.face && db.face_for(c, last.face) == last.face)
        face = last.face;
      // A weak character takes the script before it. The next line does the reverse for a run that
      // began weak: in "(б" the bracket's run becomes Cyrillic, if face and level agree, and the
      // two stay one run.
      if (is_weak_script(script)) script = last.script;
      if (is_weak_script(last.script) && face == last.face && level == last.level) last.script = script;
      if (face == last.face && script == last.script && level == last.level) {
        last.end = i;
        continue;
      }
    }
    p.runs.push_back({at, i, face, script, level});
  }
}

void shape_runs(FontDatabase& db, float font_size, Paragraph& p) {
  p.prefix.assign(static_cast<std::size_t>(p.length) + 1, 0.0f);
  std::vector<float> advance(static_cast<std::size_t>(p.length), 0.0f);
  // HarfBuzz positions are kept in 64ths of a pixel: size 16 gives scale 1024, and results are
  // divided by 64 below.
  const int scale = static_cast<int>(std::lround(font_size * 64.0f));
  hb_buffer_t* buf = hb_buffer_create();
  for (const Run& run : p.runs) {
    // Added before the font check so that `glyphs` stays parallel to `runs`; a face that cannot be
    // opened leaves an empty list.
    auto& out = p.glyphs.emplace_back();
    auto* font = static_cast<hb_font_t*>(db.hb_font(run.face));
    if (!font) continue;
    hb_buffer_clear_contents(buf);
    // The whole paragraph is passed with the run as a window into it, so letters can join by their
    // neighbours across the run's edge and clusters come out as paragraph indices.
    hb_buffer_add_utf16(buf, reinterpret_cast<const std::uint16_t*>(p.text), p.length,
                        static_cast<unsigned>(run.start), run.end - run.start);
    hb_buffer_set_direction(buf, (run.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buf, is_weak_script(run.script) ? HB_SCRIPT_LATIN : run.script);
    hb_buffer_set_language(buf, hb_language_get_default());
    hb_font_set_scale(font, scale, scale);
    hb_shape(font, buf, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
    for (unsigned g = 0; g < n; ++g) {
      const auto cluster = static_cast<std::int32_t>(info[g].cluster);
      Glyph gl{run.face,
               info[g].codepoint,
               cluster,
               pos[g].x_advance / 64.0f,
               pos[g].x_offset / 64.0f,
               pos[g].y_offset / 64.0f};
      out.push_back(gl);
      // A ligature's whole advance lands on the first unit of its cluster; the other units add 0.
      if (cluster >= 0 && cluster < p.length) advance[static_cast<std::size_t>(cluster)] += gl.advance;
    }
  }
  hb_buffer_destroy(buf);
  // Advances 5, 7, 3 give sums 0, 5, 12, 15, so the width of any range is one subtraction.
  for (std::size_t i = 0; i < advance.size(); ++i) p.prefix[i + 1] = p.prefix[i] + advance[i];
}

bool is_space_unit(char16_t c) {
  // ICU does not count no-break spaces here, so they keep their width at a line's end.
  return u_isWhitespace(c) != 0;
}

// The end of [a, b) without its trailing white space.
std::int32_t trim_end(const Paragraph& p, std::int32_t a, std::int32_t b) {
  while (b > a && is_space_unit(p.text[b - 1])) --b;
  return b;
}

float span_width(const Paragraph& p, std::int32_t a, std::int32_t b) {
  // With sums 0, 5, 12, 15 and a space as third unit, the range measures 12, not 15: trailing
  // spaces never push a word to the next line.
  b = trim_end(p, a, b);
  return p.prefix[static_cast<std::size_t>(b)] - p.prefix[static_cast<std::size_t>(a)];
}

// Splits a word wider than the box at character boundaries, at least one
// character a line; the last piece is left open.
std::int32_t split_word(const Paragraph& p, std::int32_t a, std::int32_t b, float box_w,
                        std::vector<std::pair<std::int32_t, std::int32_t>>& lines) {
  while (a < b && span_width(p, a, b) > box_w) {
    std::int32_t e = a;
    // The first character is taken without measuring, which guarantees progress in a box narrower
    // than one character.
    U16_FWD_1(p.text, e, b);
    for (std::int32_t next = e; next < b;) {
      U16_FWD_1(p.text, next, b);
      // With characters 6 wide and a box of 15, two fit (12) and the third (18) ends the piece.
      if (span_width(p, a, next) > box_w) break;
      e = next;
    }
    lines.emplace_back(a, e);
    a = e;
  }
  // The rest from here on fits the box, and the caller may still add words to it.
  return a;
}

std::vector<std::pair<std::int32_t, std::int32_t>> break_lines(const Paragraph& p,
                                                               const icu::UnicodeString& u, bool wrap,
                                                               float box_w) {
  std::vector<std::pair<std::int32_t, std::int32_t>> lines;
  // Without wrapping, or for an empty paragraph, there is still one line, so blank lines take up
  // height.
  if (!wrap || box_w <= 0 || p.length == 0) return {{0, p.length}};
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), err));
  if (U_FAILURE(err) || !it) return {{0, p.length}};
  it->setText(u);
  // `start` opens the current line; `fit` is the last break position up to which it still fits, -1
  // before any.
  std::int32_t start = 0, fit = -1;
  for (std::int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
    if (span_width(p, start, b) <= box_w) {
      fit = b;
      continue;
    }
    if (fit > start) {
      lines.emplace_back(start, fit);
      start = fit;
    }
    // Measured again because `start` may have moved: a word too wide for the rest of the old line
    // often fits a new one, and is split only if it does not.
    if (span_width(p, start, b) > box_w) start = split_word(p, start, b, box_w, lines);
    fit = b;
  }
  // Adds the line still open. None is added when splitting used up the text exactly.
  if (start < p.length || lines.empty()) lines.emplace_back(start, p.length);
  return lines;
}

struct Metrics {
  float ascent = 0;
  float descent = 0;  // negative below the baseline
};

Metrics face_metrics(FontDatabase& db, FaceId face, float font_size) {
  auto* font = static_cast<hb_font_t*>(db.hb_font(face));
  // Without a usable font, ascent and descent are made to add up to the font size.
  if (!font) return {font_size * 0.8f, -font_size * 0.2f};
  const int scale = static_cast<int>(std::lround(font_size * 64.0f));
  hb_font_set_scale(font, scale, scale);
  hb_font_extents_t ext{};
  hb_font_get_h_extents(font, &ext);
  return {ext.ascender / 64.0f, ext.descender / 64.0f};
}

// Places the glyphs of [a, b) in visual run order, starting at x 0.
TextLine place_line(const Paragraph& p, std::int32_t a, std::int32_t b, float baseline) {
  TextLine line;
  b = trim_end(p, a, b);
  std::vector<UBiDiLevel> levels;
  std::vector<std::size_t> used;
  for (std::size_t r = 0; r < p.runs.size(); ++r) {
    // Keeps only runs that overlap the line; `used` maps their positions back to the paragraph's
    // runs.
    if (p.runs[r].end <= a || p.runs[r].start >= b) continue;
    levels.push_back(p.runs[r].level);
    used.push_back(r);
  }
  std::vector<std::int32_t> order(used.size());
  // Gives the runs from left to right: levels 0, 1, 1 yield 0, 2, 1. Glyphs within a run are in
  // visual order already.
  if (!used.empty()) ubidi_reorderVisual(levels.data(), static_cast<std::int32_t>(used.size()), order.data());
  float pen = 0;
  for (std::int32_t o : order) {
    for (const Glyph& g : p.glyphs[used[static_cast<std::size_t>(o)]]) {
      // A run may span several lines; this takes only the glyphs that belong to this one.
      if (g.cluster < a || g.cluster >= b) continue;
      // Font offsets grow upwards while y in the buffer grows downwards, hence the minus.
      line.glyphs.push_back({g.face, g.id, pen + g.x_offset, baseline - g.y_offset});
      pen += g.advance;
    }
  }
  line.width = pen;
  return line;
}

float align_offset(const TextRequest& rq, bool rtl, float width) {
  if (rq.box_w <= 0) return 0;
  // A line wider than the box gets no offset rather than a negative one.
  const float room = std::max(rq.box_w - width, 0.0f);
  if (rq.align == 1) return room * 0.5f;
  // Right-to-left paragraphs swap the sides: with box 100 and width 60, align 0 shifts by 40 and
  // align 2 by 0.
  return (rq.align == 2) != rtl ? room : 0.0f;
}

void layout_paragraph(FontDatabase& db, const TextRequest& rq, FaceId primary, const icu::UnicodeString& u,
                      const Metrics& m, TextBuffer& out) {
  Paragraph p;
  p.text = reinterpret_cast<const char16_t*>(u.getBuffer());
  p.length = u.length();
  // The order matters: itemizing reads the levels, shaping reads the runs, and line breaking reads
  // the sums.
  find_levels(p);
  itemize(db, primary, p);
  shape_runs(db, rq.font_size, p);
  // Centres the primary face's height in the line: line height 20, ascent 12 and descent -4 put
  // the baseline at 14. Fallback faces share that baseline.
  const float centre = (rq.line_height - (m.ascent - m.descent)) * 0.5f + m.ascent;
  for (auto [a, b] : break_lines(p, u, rq.wrap, rq.box_w)) {
    // Counts the lines of earlier paragraphs too, so paragraphs stack without a separate offset.
    const float baseline = static_cast<float>(out.lines.size()) * rq.line_height + centre;
    TextLine line = place_line(p, a, b, baseline);
    const float dx = align_offset(rq, p.rtl, line.width);
    for (PlacedGlyph& g : line.glyphs) g.x += dx;
    out.lines.push_back(std::move(line));
  }
}

}  // namespace

TextBuffer layout_text(FontDatabase& db, const TextRequest& rq) {
  TextBuffer out{rq.font_size, rq.line_height, {}};
  // An unknown family starts from face 0, which need not exist; the calls below accept an id out
  // of range.
  const FaceId primary = db.find(rq.family, rq.weight).value_or(0);
  const Metrics m = face_metrics(db, primary, rq.font_size);
  const icu::UnicodeString all = icu::UnicodeString::fromUTF8(icu::StringPiece(
      rq.text.data(), static_cast<std::int32_t>(std::min<std::size_t>(rq.text.size(), INT32_MAX))));
  std::int32_t start = 0;
  // "a\n\nb" gives three paragraphs, the middle one empty, and a final line feed gives an empty
  // last line.
  for (;;) {
    const std::int32_t nl = all.indexOf(u'\n', start);
    const std::int32_t end = nl < 0 ? all.length() : nl;
    layout_paragraph(db, rq, primary, icu::UnicodeString(all, start, end - start), m, out);
    if (nl < 0) break;
    start = nl + 1;
  }
  if (out.lines.empty()) out.lines.emplace_back();
  return out;
}

float widest_line(const TextBuffer& buffer) {
  float w = 0;
  for (const TextLine& l : buffer.lines) w = std::max(w, l.width);
  return w;
}

std::string to_upper(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(
      text.data(), static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
  std::string out;
  // The length can change, as "ß" becomes "SS"; the root locale keeps "i" to "I" whatever the
  // user's language.
  u.toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace kelvo::ui
