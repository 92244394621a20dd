/*
 * Parses an image sheet into nested images, chunks and sprites, and decodes single sprites into
 * palette indices with an opacity mask. ImbSheet::parse passes one SheetReader down through
 * read_image, read_chunk and read_sprite, so each continues where the last one stopped and the
 * first short field ends the whole parse. Sprites keep only a view of the sheet's bytes;
 * lad_decode later judges their size and mode and unpacks them. Row-packed data that ends early
 * still gives a picture, with the rest transparent.
 */
#include "vesk-formats/lad.hpp"

#include "vesk-core/try.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kelvo::formats {

std::string ImbTruncated::text() const {
  return fmt::format("image sheet truncated: the field at byte {} lacks {} bytes", offset, missing);
}

std::string LadError::text() const {
  switch (kind) {
    case Kind::Dimensions:
      return fmt::format("bad picture size {} x {}", width, height);
    case Kind::Mode:
      return fmt::format("unknown picture mode {}", mode);
    case Kind::RawLength:
      return fmt::format("raw picture has {} bytes, expected {}", got, expected);
  }
  return "bad picture";
}

namespace {

// Sequential reads that turn "not enough bytes" into ImbTruncated.
class SheetReader {
 public:
  explicit SheetReader(Bytes b) : cur_(b) {}

  template <LeValue T>
  std::expected<T, ImbTruncated> read() {
    auto v = cur_.read<T>();
    if (!v) return std::unexpected(short_by(sizeof(T)));
    return *v;
  }
  std::expected<Bytes, ImbTruncated> take(std::size_t len) {
    auto out = cur_.take(len);
    if (!out) return std::unexpected(short_by(len));
    return *out;
  }

 private:
  // Meant for use after a failed read: only then does len exceed the remaining bytes, which keeps
  // the unsigned subtraction in range. A 4-byte field with one byte left reports 3 missing.
  ImbTruncated short_by(std::size_t len) const { return {cur_.pos(), len - cur_.remaining()}; }
  ByteCursor cur_;
};

std::expected<ImbSprite, ImbTruncated> read_sprite(SheetReader& r) {
  ImbSprite s;
  // The reads follow the stored order and take 1 + 8 * 4 = 33 bytes ahead of the pixel data. Size
  // and mode are not judged here; lad_decode does that.
  KELVO_TRY(flags, r.read<std::uint8_t>());
  KELVO_TRY(unused1, r.read<std::uint32_t>());
  KELVO_TRY(mode, r.read<std::uint32_t>());
  KELVO_TRY(xo, r.read<std::uint32_t>());
  KELVO_TRY(yo, r.read<std::uint32_t>());
  KELVO_TRY(w, r.read<std::int32_t>());
  KELVO_TRY(h, r.read<std::int32_t>());
  KELVO_TRY(unused2, r.read<std::uint32_t>());
  KELVO_TRY(len, r.read<std::uint32_t>());
  KELVO_TRY(data, r.take(len));
  (void)unused1;
  (void)unused2;
  s.flags = flags;
  s.mode = mode;
  s.x_offset = xo;
  s.y_offset = yo;
  s.width = w;
  s.height = h;
  s.data = data;
  return s;
}

std::expected<ImbChunk, ImbTruncated> read_chunk(SheetReader& r) {
  ImbChunk c;
  KELVO_TRY(len, r.read<std::uint32_t>());
  KELVO_TRY(count, r.read<std::uint16_t>());
  c.length = len;
  // A length of 0 or 1 has no data block behind it, so the sprites follow at once; taking a byte
  // for a 1 would shift the fields after it.
  if (len >= 2) {
    KELVO_TRY(data, r.take(len));
    c.data.assign(data.begin(), data.end());
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    KELVO_TRY(sprite, read_sprite(r));
    c.sprites.push_back(sprite);
  }
  return c;
}

std::expected<ImbImage, ImbTruncated> read_image(SheetReader& r) {
  ImbImage img;
  for (auto& v : img.header) {
    KELVO_TRY(value, r.read<std::uint32_t>());
    v = value;
  }
  KELVO_TRY(count, r.read<std::uint32_t>());
  // Each chunk takes at least 6 bytes, so a huge count ends in ImbTruncated
  // long before memory runs short; nothing is reserved from the count.
  for (std::uint32_t i = 0; i < count; ++i) {
    KELVO_TRY(chunk, read_chunk(r));
    img.chunks.push_back(std::move(chunk));
  }
  return img;
}

}  // namespace

std::expected<ImbSheet, ImbTruncated> ImbSheet::parse(Bytes bytes) {
  // Reports a short sheet header as one field at byte 0: a 3-byte file gives offset 0 and 1
  // missing.
  if (bytes.size() < 4) return std::unexpected(ImbTruncated{0, 4 - bytes.size()});
  SheetReader r(bytes);
  KELVO_TRY(count, r.read<std::uint16_t>());
  KELVO_TRY(unused, r.read<std::uint16_t>());
  (void)unused;
  ImbSheet sheet;
  for (std::uint32_t i = 0; i < count; ++i) {
    KELVO_TRY(image, read_image(r));
    sheet.images.push_back(std::move(image));
  }
  return sheet;
}

#undef KELVO_TRY

const ImbSprite* ImbSheet::sprite(std::size_t image, std::size_t chunk, std::size_t sprite) const {
  if (image >= images.size()) return nullptr;
  const auto& chunks = images[image].chunks;
  if (chunk >= chunks.size()) return nullptr;
  const auto& sprites = chunks[chunk].sprites;
  if (sprite >= sprites.size()) return nullptr;
  // The pointer goes into the sheet's own vectors, so it lasts only while they are left unchanged.
  return &sprites[sprite];
}

bool picture_size_ok(std::int64_t w, std::int64_t h, std::uint64_t max_pixels) {
  // The sign test comes first because a negative side would turn huge in the casts below. A side
  // of 0 passes. Sides taken from a sprite are 32-bit, so their product fits in 64 bits.
  if (w < 0 || h < 0) return false;
  return static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= max_pixels;
}

namespace {

// One row record of a row-packed picture.
void decode_row(Bytes stream, std::size_t w, std::uint8_t* index, std::uint8_t* mask) {
  std::size_t x = 0;
  std::size_t i = 0;
  while (i < stream.size()) {
    std::uint8_t c = stream[i++];
    if (c == 0) return;
    // Codes 1 to 191 copy that many bytes; 192 to 255 skip 0 to 63 pixels, whose mask stays 0. So
    // 197 leaves five pixels transparent.
    if (c >= 192) {
      x += c - 192u;
      continue;
    }
    for (unsigned k = 0; k < c; ++k) {
      if (i >= stream.size()) return;
      if (x < w) {
        index[x] = stream[i];
        mask[x] = 1;
      }
      ++i;
      ++x;
    }
  }
}

void decode_rows(Bytes data, std::size_t w, std::size_t h, LadImage& out) {
  const std::size_t n = data.size();
  // The loop reads data[pos] before any test, so pos must stay below n: this guard covers the
  // first row, the return on next >= n the later ones.
  if (n == 0 || h == 0) return;
  std::size_t pos = 0;
  for (std::size_t row = 0; row < h; ++row) {
    std::uint8_t b = data[pos];
    std::size_t next = pos + 1;  // empty rows move one byte on
    std::size_t prefix = 0;
    std::size_t t = 0;
    if (b >= 0x80) {
      if (pos + 1 >= n) return;
      t = (b - 0x80u) * 256u + data[pos + 1];
      // A two-byte length of 2 or less leaves no room for a stream, so the row is empty and moves
      // on by one byte. Otherwise t exceeds the prefix, and the end below cannot precede the
      // start.
      if (t > 2) prefix = 2;
    } else if (b >= 2) {
      t = b;
      prefix = 1;
    }
    if (prefix != 0) {
      std::size_t start = std::min(n, pos + prefix);
      std::size_t end = std::min(n, pos + t);
      next = pos + t;
      decode_row(data.subspan(start, end - start), w, out.index.data() + row * w, out.mask.data() + row * w);
    }
    if (next >= n) return;
    pos = next;
  }
}

}  // namespace

std::expected<LadImage, LadError> lad_decode(const ImbSprite& sprite) {
  const std::int64_t w = sprite.width;
  const std::int64_t h = sprite.height;
  if (!picture_size_ok(w, h, LAD_MAX_PIXELS)) {
    return std::unexpected(LadError{.kind = LadError::Kind::Dimensions, .width = w, .height = h});
  }
  const std::size_t pixels = static_cast<std::size_t>(w * h);
  if (sprite.mode != LAD_RAW && sprite.mode != LAD_ROWS) {
    return std::unexpected(LadError{.kind = LadError::Kind::Mode, .mode = sprite.mode});
  }
  // Raw data must match the area exactly, because index and mask have to end up with the same
  // length.
  if (sprite.mode == LAD_RAW && sprite.data.size() != pixels) {
    return std::unexpected(
        LadError{.kind = LadError::Kind::RawLength, .got = sprite.data.size(), .expected = pixels});
  }
  LadImage img;
  img.width = static_cast<std::uint32_t>(w);
  img.height = static_cast<std::uint32_t>(h);
  if (sprite.mode == LAD_RAW) {
    img.index.assign(sprite.data.begin(), sprite.data.end());
    img.mask.assign(pixels, 1);
    return img;
  }
  img.index.assign(pixels, 0);
  img.mask.assign(pixels, 0);
  decode_rows(sprite.data, static_cast<std::size_t>(w), static_cast<std::size_t>(h), img);
  return img;
}

}  // namespace kelvo::formats
