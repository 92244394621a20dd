#pragma once
// Little-endian access to byte spans. Two families:
//  - load_* / ByteCursor answer "nothing" when the bytes run out; readers of
//    untrusted files use them and turn that into their own error value.
//  - get_* / put_* are for records and blocks whose size has already been
//    checked; an access beyond the span is a broken invariant and stops.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kelvo {
inline namespace core {

using Bytes = std::span<const std::uint8_t>;
using MutBytes = std::span<std::uint8_t>;
using ByteVec = std::vector<std::uint8_t>;

template <typename T>
concept LeValue = std::is_arithmetic_v<T> && !std::is_same_v<T, bool> &&
                  (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

namespace detail {
template <typename T>
T decode_le(const std::uint8_t* p) {
  using U = std::conditional_t<
      sizeof(T) == 1, std::uint8_t,
      std::conditional_t<sizeof(T) == 2, std::uint16_t,
                         std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
  // One load: the byte loop is not fused by every compiler, and records
  // are read field by field in the simulation's hottest loops.
  U v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return std::bit_cast<T>(v);
}
template <typename T>
void encode_le(std::uint8_t* p, T value) {
  using U = std::conditional_t<
      sizeof(T) == 1, std::uint8_t,
      std::conditional_t<sizeof(T) == 2, std::uint16_t,
                         std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
  U v = std::bit_cast<U>(value);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  std::memcpy(p, &v, sizeof v);
}
}  // namespace detail

// True when [off, off + len) lies inside a span of `size` bytes, without overflow.
constexpr bool in_bounds(std::size_t size, std::size_t off, std::size_t len) {
  return off <= size && len <= size - off;
}

// Untrusted reads: nothing when the value does not fit.
template <LeValue T>
std::optional<T> load_le(Bytes b, std::size_t off) {
  if (!in_bounds(b.size(), off, sizeof(T))) return std::nullopt;
  return detail::decode_le<T>(b.data() + off);
}

// Checked reads and writes of sized records: out of bounds is fatal.
[[noreturn]] void out_of_bounds(std::size_t size, std::size_t off, std::size_t len);

template <LeValue T>
T get_le(Bytes b, std::size_t off) {
  if (!in_bounds(b.size(), off, sizeof(T))) out_of_bounds(b.size(), off, sizeof(T));
  return detail::decode_le<T>(b.data() + off);
}
template <LeValue T>
void put_le(MutBytes b, std::size_t off, T value) {
  if (!in_bounds(b.size(), off, sizeof(T))) out_of_bounds(b.size(), off, sizeof(T));
  detail::encode_le<T>(b.data() + off, value);
}

inline std::uint8_t get_u8(Bytes b, std::size_t off) {
  return get_le<std::uint8_t>(b, off);
}
inline std::uint16_t get_u16(Bytes b, std::size_t off) {
  return get_le<std::uint16_t>(b, off);
}
inline std::int16_t get_i16(Bytes b, std::size_t off) {
  return get_le<std::int16_t>(b, off);
}
inline std::uint32_t get_u32(Bytes b, std::size_t off) {
  return get_le<std::uint32_t>(b, off);
}
inline std::int32_t get_i32(Bytes b, std::size_t off) {
  return get_le<std::int32_t>(b, off);
}
inline float get_f32(Bytes b, std::size_t off) {
  return get_le<float>(b, off);
}
inline double get_f64(Bytes b, std::size_t off) {
  return get_le<double>(b, off);
}

// Checked sub-span; out of bounds is fatal.
inline Bytes sub(Bytes b, std::size_t off, std::size_t len) {
  if (!in_bounds(b.size(), off, len)) out_of_bounds(b.size(), off, len);
  return b.subspan(off, len);
}
inline MutBytes sub(MutBytes b, std::size_t off, std::size_t len) {
  if (!in_bounds(b.size(), off, len)) out_of_bounds(b.size(), off, len);
  return b.subspan(off, len);
}

// ISO 8859-1 bytes to UTF-8 text, each byte one character.
std::string latin1_to_utf8(Bytes b);
// A fixed-size ISO 8859-1 field up to its first zero byte, as UTF-8.
std::string latin1_field(Bytes b);
// One UTF-8 character decoded from the start of a text.
struct Utf8Char {
  char32_t cp;
  std::size_t len;  // bytes it takes
};
// Nothing when the text is empty or starts with an invalid sequence
// (overlong, surrogate, beyond U+10FFFF or cut short).
std::optional<Utf8Char> decode_utf8(std::string_view text);
// UTF-8 text with every invalid byte shown as U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// White space in the Unicode sense.
bool is_unicode_space(char32_t c);

// UTF-8 text to ISO 8859-1; characters above U+00FF become '?'. Nothing when
// the text is not valid UTF-8.
std::optional<ByteVec> utf8_to_latin1(std::string_view text);
// UTF-8 text to ISO 8859-1 for a stored field: characters above U+00FF and
// invalid bytes become '?'.
ByteVec latin1_lossy(std::string_view text);

// Sequential reader over untrusted bytes. Every read answers nothing when the
// bytes run out and then leaves the position unchanged.
class ByteCursor {
 public:
  explicit ByteCursor(Bytes bytes, std::size_t pos = 0) : bytes_(bytes), pos_(pos) {}

  std::size_t pos() const { return pos_; }
  std::size_t remaining() const { return pos_ <= bytes_.size() ? bytes_.size() - pos_ : 0; }
  Bytes bytes() const { return bytes_; }

  template <LeValue T>
  std::optional<T> read() {
    auto v = load_le<T>(bytes_, pos_);
    if (v) pos_ += sizeof(T);
    return v;
  }
  std::optional<Bytes> take(std::size_t len) {
    if (!in_bounds(bytes_.size(), pos_, len)) return std::nullopt;
    Bytes out = bytes_.subspan(pos_, len);
    pos_ += len;
    return out;
  }
  bool skip(std::size_t len) { return take(len).has_value(); }

 private:
  Bytes bytes_;
  std::size_t pos_;
};

// Appending little-endian writer.
class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(std::size_t reserve) { out_.reserve(reserve); }

  template <LeValue T>
  ByteWriter& put(T value) {
    std::uint8_t tmp[sizeof(T)];
    detail::encode_le<T>(tmp, value);
    out_.insert(out_.end(), tmp, tmp + sizeof(T));
    return *this;
  }
  ByteWriter& u8(std::uint8_t v) { return put(v); }
  ByteWriter& u16(std::uint16_t v) { return put(v); }
  ByteWriter& i16(std::int16_t v) { return put(v); }
  ByteWriter& u32(std::uint32_t v) { return put(v); }
  ByteWriter& i32(std::int32_t v) { return put(v); }
  ByteWriter& f32(float v) { return put(v); }
  ByteWriter& f64(double v) { return put(v); }
  ByteWriter& bytes(Bytes b) {
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
  }
  ByteWriter& text(std::string_view s) {
    out_.insert(out_.end(), s.begin(), s.end());
    return *this;
  }
  ByteWriter& zeros(std::size_t n) {
    out_.insert(out_.end(), n, 0);
    return *this;
  }

  std::size_t size() const { return out_.size(); }
  ByteVec& vec() { return out_; }
  ByteVec take() { return std::move(out_); }

 private:
  ByteVec out_;
};

// A short record made or saved on the way, such as one a step writes and
// puts back or frees again: up to N bytes on the stack, a longer one (from a
// file whose records are larger) on the heap.
template <std::size_t N>
class ShortBytes {
 public:
  // `size` zero bytes.
  explicit ShortBytes(std::size_t size) : size_(size) {
    if (size_ > N) large_.assign(size_, 0);
  }
  // A copy of `bytes`.
  explicit ShortBytes(Bytes bytes) : size_(bytes.size()) {
    if (size_ > N)
      large_.assign(bytes.begin(), bytes.end());
    else
      std::copy(bytes.begin(), bytes.end(), small_.begin());
  }
  MutBytes span() { return size_ > N ? MutBytes(large_) : MutBytes(small_.data(), size_); }
  Bytes bytes() const { return size_ > N ? Bytes(large_) : Bytes(small_.data(), size_); }

 private:
  std::size_t size_;
  std::array<std::uint8_t, N> small_{};
  ByteVec large_;
};

}  // namespace core
}  // namespace kelvo
