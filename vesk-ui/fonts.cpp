/*
 * Builds font files into the program and hands them out as a table of file names and byte spans.
 * KELVO_INCBIN has the assembler copy a file between a begin and an end label, KELVO_FONT turns
 * that pair of labels into a span, and embedded_fonts returns the table. The spans point straight
 * at the read-only data, so nothing is loaded or copied at run time.
 */
#include "vesk-ui/fonts.hpp"

#include <array>

// Each font file is assembled into read-only data as it is: the Chinese faces
// are megabytes each, far too large for a generated array.
#define KELVO_INCBIN(sym, file)                                                                   \
  __asm__(".pushsection .rodata\n.balign 16\n.hidden " #sym "_begin\n.hidden " #sym "_end\n" #sym \
          "_begin:\n.incbin \"" KELVO_FONT_DIR "/" file "\"\n" #sym                               \
          "_end:\n"                                                                               \
          ".popsection\n");                                                                       \
  extern "C" const std::uint8_t sym##_begin[];                                                    \
  extern "C" const std::uint8_t sym##_end[];

// Each file must exist in KELVO_FONT_DIR when this is assembled, or the build stops. A new font
// needs a line here and an entry in the table below, with the same symbol. The woff2 files stay
// compressed, so whoever reads the bytes has to handle both formats.
KELVO_INCBIN(kelvo_font_cinzel_400, "Cinzel_400Regular.ttf")
KELVO_INCBIN(kelvo_font_cinzel_700, "Cinzel_700Bold.ttf")
KELVO_INCBIN(kelvo_font_franklin_400, "LibreFranklin_400Regular.ttf")
KELVO_INCBIN(kelvo_font_franklin_700, "LibreFranklin_700Bold.ttf")
KELVO_INCBIN(kelvo_font_anton_400, "Anton_400Regular.ttf")
KELVO_INCBIN(kelvo_font_dancing_400, "DancingScript_400Regular.ttf")
KELVO_INCBIN(kelvo_font_dancing_700, "DancingScript_700Bold.ttf")
KELVO_INCBIN(kelvo_font_cormorant_latin, "cormorant-sc-latin-700-normal.woff2")
KELVO_INCBIN(kelvo_font_cormorant_cyrillic, "cormorant-sc-cyrillic-700-normal.woff2")
KELVO_INCBIN(kelvo_font_oswald_400, "Oswald_400Regular.ttf")
KELVO_INCBIN(kelvo_font_oswald_700, "Oswald_700Bold.ttf")
KELVO_INCBIN(kelvo_font_marck_400, "MarckScript_400Regular.ttf")
KELVO_INCBIN(kelvo_font_noto_sc_400, "NotoSansSC_400Regular.ttf")
KELVO_INCBIN(kelvo_font_noto_sc_700, "NotoSansSC_700Bold.ttf")

namespace kelvo::ui {
namespace {

// The length is the distance between the two labels, so it follows the file without a stored size.
// The name is only a label for lookup and does not choose the bytes; the symbol does.
#define KELVO_FONT(sym, file)                                   \
  EmbeddedFont {                                                \
    file, std::span<const std::uint8_t>(sym##_begin, sym##_end) \
  }

}  // namespace

std::span<const EmbeddedFont> embedded_fonts() {
  // Being static, the table is built on the first call and outlives the returned span. The array
  // size is deduced from the entries, so adding one needs no count changed.
  static const std::array fonts{
      KELVO_FONT(kelvo_font_cinzel_400, "Cinzel_400Regular.ttf"),
      KELVO_FONT(kelvo_font_cinzel_700, "Cinzel_700Bold.ttf"),
      KELVO_FONT(kelvo_font_franklin_400, "LibreFranklin_400Regular.ttf"),
      KELVO_FONT(kelvo_font_franklin_700, "LibreFranklin_700Bold.ttf"),
      KELVO_FONT(kelvo_font_anton_400, "Anton_400Regular.ttf"),
      KELVO_FONT(kelvo_font_dancing_400, "DancingScript_400Regular.ttf"),
      KELVO_FONT(kelvo_font_dancing_700, "DancingScript_700Bold.ttf"),
      KELVO_FONT(kelvo_font_cormorant_latin, "cormorant-sc-latin-700-normal.woff2"),
      KELVO_FONT(kelvo_font_cormorant_cyrillic, "cormorant-sc-cyrillic-700-normal.woff2"),
      KELVO_FONT(kelvo_font_oswald_400, "Oswald_400Regular.ttf"),
      KELVO_FONT(kelvo_font_oswald_700, "Oswald_700Bold.ttf"),
      KELVO_FONT(kelvo_font_marck_400, "MarckScript_400Regular.ttf"),
      KELVO_FONT(kelvo_font_noto_sc_400, "NotoSansSC_400Regular.ttf"),
      KELVO_FONT(kelvo_font_noto_sc_700, "NotoSansSC_700Bold.ttf"),
  };
  return fonts;
}

}  // namespace kelvo::ui
