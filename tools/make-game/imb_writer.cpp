/*
 * Turns pictures held in memory into the bytes of sheets, sprites and palettes. A Picture or
 * FontPicture goes through its encoder and is wrapped as a SpriteOut; the caller groups sprites
 * into chunks and images, and write_imb lays them out in order. Both row encoders share pack_rows,
 * which handles gaps, row lengths and the cut tail, while a lambda for each format writes the
 * runs. The control byte ranges must stay apart: bytes above 192 are skips, so no run code may
 * reach them.
 */
#include "tools/make-game/imb_writer.hpp"

#include "vesk-core/fatal.hpp"

#include <algorithm>

namespace kelvo::mkgame {

using core::ByteVec;
using core::ByteWriter;

ByteVec write_imb(const std::vector<ImageOut>& images) {
  ByteWriter w;
  w.u16(static_cast<std::uint16_t>(images.size())).u16(0);
  for (const ImageOut& img : images) {
    for (std::uint32_t v : img.header) w.u32(v);
    w.u32(static_cast<std::uint32_t>(img.chunks.size()));
    for (const ChunkOut& c : img.chunks) {
      w.u32(static_cast<std::uint32_t>(c.data.size())).u16(static_cast<std::uint16_t>(c.sprites.size()));
      if (c.data.size() >= 2) w.bytes(c.data);
      for (const SpriteOut& s : c.sprites) {
        w.u8(s.flags).u32(0).u32(s.mode).i32(s.x_offset).i32(s.y_offset);
        w.i32(s.width).i32(s.height).u32(0).u32(static_cast<std::uint32_t>(s.data.size()));
        w.bytes(s.data);
      }
    }
  }
  return w.take();
}

ByteVec lad_encode_raw(const Picture& p) {
  // Picture::clear resets the mask but leaves the old index behind, so hidden pixels have to be
  // zeroed here.
  ByteVec out = p.index;
  // Transparent pixels of a raw picture are index 0.
  for (std::size_t i = 0; i < out.size(); ++i)
    if (!p.mask[i]) out[i] = 0;
  return out;
}

namespace {

// Appends one row record: its length prefix (one byte below 0x80, else two
// bytes, high first) and its control stream.
void put_row(ByteVec& out, const ByteVec& stream) {
  // The length prefix counts itself, so an empty row is a lone 1.
  if (stream.empty()) {
    out.push_back(1);
    return;
  }
  // A stream of 126 bytes gives 127 and fits the short form, 0x7F. One of 127 bytes would give
  // 128, so it takes the long form: 127 + 2 = 129, stored as 0x80 0x81.
  std::size_t t1 = stream.size() + 1;
  if (t1 <= 0x7F) {
    out.push_back(static_cast<std::uint8_t>(t1));
  } else {
    std::size_t t2 = stream.size() + 2;
    // The top bit of the first byte marks the long form, which leaves 15 bits for the length.
    core::check_invariant(t2 <= 0x7FFF, "row record fits 15 bits");
    out.push_back(static_cast<std::uint8_t>(0x80 | (t2 >> 8)));
    out.push_back(static_cast<std::uint8_t>(t2 & 0xFF));
  }
  out.insert(out.end(), stream.begin(), stream.end());
}

// A gap of 100 becomes 255 (63 pixels) and 229 (37 pixels); a gap of 0 adds nothing.
void put_skip(ByteVec& s, int n) {
  while (n > 0) {
    int k = std::min(n, 63);
    s.push_back(static_cast<std::uint8_t>(192 + k));
    n -= k;
  }
}

// Packs rows: transparent gaps (`empty(x, y)`) become skips, and
// `put_run(s, x, y)` appends the run of pixels starting at the opaque pixel
// (x, y) to the row's control stream and answers its length. The rest of a
// row after its last opaque pixel, and trailing empty rows, are left out
// (decoders leave them transparent).
template <typename EmptyFn, typename RunFn>
ByteVec pack_rows(int width, int height, EmptyFn empty, RunFn put_run) {
  ByteVec out;
  // Output length up to the last row that has pixels; a fully transparent picture ends up empty.
  std::size_t keep = 0;
  for (int y = 0; y < height; ++y) {
    ByteVec s;
    int x = 0;
    while (x < width) {
      int gap = 0;
      while (x + gap < width && empty(x + gap, y)) ++gap;
      if (x + gap == width) break;
      put_skip(s, gap);
      x += gap;
      // The run must be at least 1 long, or this loop would never move on.
      x += put_run(s, x, y);
    }
    put_row(out, s);
    if (!s.empty()) keep = out.size();
  }
  out.resize(keep);
  return out;
}

}  // namespace

ByteVec lad_encode_rows(const Picture& p) {
  return pack_rows(
      p.width, p.height, [&](int x, int y) { return !p.opaque(x, y); },
      [&](ByteVec& s, int x, int y) {
        // Stopping at 191 keeps the count byte below the skip codes. A row of 200 opaque pixels
        // becomes 191 and its pixels, then 9 and the rest.
        int run = 0;
        while (x + run < p.width && p.opaque(x + run, y) && run < 191) ++run;
        s.push_back(static_cast<std::uint8_t>(run));
        for (int k = 0; k < run; ++k) s.push_back(p.at(x + k, y));
        return run;
      });
}

namespace {

SpriteOut sprite(std::uint32_t mode, bool paletted, int width, int height, int x_offset, int y_offset,
                 ByteVec data) {
  return {.flags = static_cast<std::uint8_t>(paletted ? formats::SPRITE_PALETTED : 0),
          .mode = mode,
          .x_offset = x_offset,
          .y_offset = y_offset,
          .width = width,
          .height = height,
          .data = std::move(data)};
}

}  // namespace

SpriteOut lad_sprite(const Picture& p, std::uint32_t mode, bool paletted, int x_offset, int y_offset) {
  // Any mode other than LAD_RAW gets row-packed data.
  return sprite(mode, paletted, p.width, p.height, x_offset, y_offset,
                mode == formats::LAD_RAW ? lad_encode_raw(p) : lad_encode_rows(p));
}

SpriteOut font_sprite(const FontPicture& p, bool paletted) {
  return sprite(formats::LAD_ROWS, paletted, p.width, p.height, 0, 0, font_encode_rows(p));
}

ByteVec font_encode_rows(const FontPicture& p) {
  using formats::FontPixel;
  auto kind = [&](int x, int y) {
    return static_cast<FontPixel>(p.pixels[2 * (std::size_t(y) * p.width + x)]);
  };
  auto value = [&](int x, int y) { return p.pixels[2 * (std::size_t(y) * p.width + x) + 1]; };
  return pack_rows(
      p.width, p.height, [&](int x, int y) { return kind(x, y) == FontPixel::None; },
      [&](ByteVec& s, int x, int y) {
        const FontPixel k = kind(x, y);
        int run = 1;
        // Index and marked runs list a value per pixel, so values may differ; a shade run stores
        // one value and needs them equal. The cap of 127 keeps an index count below 128, where the
        // shade codes start.
        auto same = [&](int xx) {
          if (kind(xx, y) != k) return false;
          return k != FontPixel::Shade || value(xx, y) == value(x, y);
        };
        while (x + run < p.width && same(x + run) && run < 127) ++run;
        switch (k) {
          case FontPixel::Index:
            s.push_back(static_cast<std::uint8_t>(run));
            for (int i = 0; i < run; ++i) s.push_back(value(x + i, y));
            break;
          case FontPixel::Shade: {
            // Shade 2 gives 144: a run of 5 is the single byte 149, a run of 20 is 144 followed by
            // 20. Zero in the low three bits tells that the count follows.
            auto code = static_cast<std::uint8_t>(128 + 8 * (value(x, y) & 3));
            if (run < 8) {
              s.push_back(static_cast<std::uint8_t>(code + run));
            } else {
              s.push_back(code);
              s.push_back(static_cast<std::uint8_t>(run));
            }
            break;
          }
          case FontPixel::Marked:
            // A run of 10 is 170. From 32 on the count needs its own byte, since 160 + 32 would
            // leave the range below the skips.
            if (run < 32) {
              s.push_back(static_cast<std::uint8_t>(160 + run));
            } else {
              s.push_back(160);
              s.push_back(static_cast<std::uint8_t>(run));
            }
            for (int i = 0; i < run; ++i) s.push_back(value(x + i, y) == 255 ? 0 : value(x + i, y));
            break;
          // Not reached: pack_rows starts runs at pixels of another kind.
          case FontPixel::None:
            break;
        }
        return run;
      });
}

ByteVec write_palette(const std::vector<formats::ColourSet>& sets) {
  ByteWriter w;
  w.u32(static_cast<std::uint32_t>(sets.size())).zeros(formats::PALETTE_HEADER_SIZE);
  for (const auto& set : sets)
    for (std::uint16_t c : set) w.u16(c);
  return w.take();
}

}  // namespace kelvo::mkgame
