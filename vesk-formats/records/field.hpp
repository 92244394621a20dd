#pragma once
// A named field of a game record: its offset and its type, written once in
// the record's table. Reads and writes go through the bounds-checked byte
// accessors, so a field past a record's end is a broken invariant.

#include "vesk-core/bytes.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <type_traits>

namespace kelvo::formats {

template <LeValue T>
struct Field {
  using Type = T;
  std::size_t offset = 0;
  constexpr std::size_t end() const { return offset + sizeof(T); }
};

// `count` values of one type, `stride` bytes apart. Where the stride is
// wider than the value, each value opens (or sits in) an entry of `stride`
// bytes whose other bytes are other fields.
template <LeValue T>
struct FieldArray {
  using Type = T;
  std::size_t offset = 0;
  std::size_t count = 0;
  std::size_t stride = sizeof(T);
  constexpr Field<T> at(std::size_t i) const { return {offset + stride * i}; }
  // The end of the last value itself: the bytes a reader of these values
  // needs. Short of the last entry's end when the stride is wider.
  constexpr std::size_t end() const {
    return count == 0 ? offset : offset + stride * (count - 1) + sizeof(T);
  }
  // The end of the whole last entry, for an array whose values open their
  // entries: the bytes that clearing or copying every entry touches.
  constexpr std::size_t entries_end() const { return offset + stride * count; }
};

template <LeValue T>
inline T get(Bytes b, Field<T> f) {
  return get_le<T>(b, f.offset);
}
template <LeValue T>
inline void put(MutBytes b, Field<T> f, std::type_identity_t<T> value) {
  put_le<T>(b, f.offset, value);
}

// A field of a block that may be too short to hold it: 0 then.
template <LeValue T>
inline T get_or_zero(Bytes b, Field<T> f) {
  return in_bounds(b.size(), f.offset, sizeof(T)) ? detail::decode_le<T>(b.data() + f.offset) : T{0};
}

// A field of a record that may end early, read byte by byte: the bytes the
// record holds, the missing ones as 0.
template <LeValue T>
inline T get_padded(Bytes b, Field<T> f) {
  // A record that holds the whole field is read in one load.
  if (in_bounds(b.size(), f.offset, sizeof(T))) return detail::decode_le<T>(b.data() + f.offset);
  std::array<std::uint8_t, sizeof(T)> raw{};
  if (b.size() > f.offset)
    std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(f.offset), std::min(sizeof(T), b.size() - f.offset),
                raw.begin());
  return get_le<T>(Bytes(raw), 0);
}

// The bytes a record needs to hold every field of a table: the largest end
// the fields reach, or the stored size where that is larger.
constexpr std::size_t record_reach(std::size_t stored_size, std::initializer_list<std::size_t> ends = {}) {
  std::size_t reach = stored_size;
  for (std::size_t e : ends) reach = std::max(reach, e);
  return reach;
}

}  // namespace kelvo::formats
