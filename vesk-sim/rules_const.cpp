/*
 * Reads the rule constants out of the data image, some at fixed byte offsets and others through
 * virtual addresses that checked_offset turns into offsets. load_rule_constants fills one
 * RuleConstants in a single pass. footprint_byte alone holds the footprint layout, and both
 * footprint_grids and the cell walker BuildingTypeRows go through it. Nothing is cached here, so a
 * repeated call reads the image again.
 */
#include "vesk-sim/rules_const.hpp"

#include "vesk-core/fatal.hpp"

namespace kelvo::sim {

using core::get_f32;
using core::get_u32;
using core::get_u8;
using formats::DataImage;

namespace {

constexpr std::size_t CLASS_FACTORS = 47776;
constexpr std::size_t CLASS_STRIDE = 192;
// Both flag tables hold 256 pairs of bytes: 5608 + 512 = 6120 starts the second, and 6120 + 512 =
// 6632 starts the corner pairs.
constexpr std::size_t FLAGS_A = 5608;
constexpr std::size_t FLAGS_B = 6120;
constexpr std::uint8_t FLAG_OFF = 99;
constexpr std::size_t COMBINATIONS = 5524;  // rows of 4 bytes
constexpr std::size_t CORNER_PAIRS = 6632;
constexpr std::size_t FIVE_FACTORS = 111784;
constexpr std::size_t FINANCE_BLOCK = 110708;
constexpr std::size_t LAST_FLOATS = 111824;
constexpr std::size_t LAST_WORDS = 111836;
constexpr std::uint32_t BUILDING_TYPES = 122;
constexpr std::uint8_t FOOTPRINT_MARK = 0x40;

// Image offset of a virtual address; below the image is a broken invariant
// (beyond it the read itself fails).
std::size_t checked_offset(std::uint64_t va) {
  core::check_invariant(va >= formats::DATA_IMAGE_BASE, "VA below the data image");
  return static_cast<std::size_t>(va - formats::DATA_IMAGE_BASE);
}

// Cells run backwards in memory: cell (9, 9) lies 180 + 18 = 198 bytes below cell (0, 0) of its
// type.
std::uint8_t footprint_byte(const DataImage& image, std::uint64_t type, std::uint32_t r, std::uint32_t c) {
  // Cell (r, c) of type t sits at FOOTPRINT_VA + 340 t - 20 r - 2 c.
  const std::int64_t va = std::int64_t{formats::FOOTPRINT_VA} +
                          static_cast<std::int64_t>(formats::BUILDING_ROW_SIZE * type) -
                          20 * std::int64_t{r} - 2 * std::int64_t{c};
  // Tested while still signed: a negative address cast to unsigned would become huge and pass the
  // lower bound in checked_offset.
  core::check_invariant(va >= 0, "VA below the data image");
  return get_u8(image.bytes(), checked_offset(static_cast<std::uint64_t>(va)));
}

// A pair (a, b) at that offset names a combination unless a or row a's entry b is 99.
bool pair_listed_at(core::Bytes img, std::size_t offset) {
  // A first byte of 99 ends the test early, so it is never used as a row number. The pair (2, 1)
  // reads byte 5524 + 8 + 1 = 5533.
  const std::uint8_t a = get_u8(img, offset);
  return a != FLAG_OFF &&
         get_u8(img, COMBINATIONS + 4 * std::size_t{a} + get_u8(img, offset + 1)) != FLAG_OFF;
}

}  // namespace

std::vector<Footprint> footprint_grids(const DataImage& image, std::uint32_t first, std::uint32_t end) {
  std::vector<Footprint> out;
  for (std::uint32_t t = first; t < end; ++t) {
    Footprint& f = out.emplace_back();
    for (std::uint32_t r = 0; r < 10; ++r)
      for (std::uint32_t c = 0; c < 10; ++c) f[r][c] = footprint_byte(image, t, r, c);
  }
  return out;
}

std::vector<std::int32_t> image_words(const DataImage& image, std::uint32_t base, std::uint32_t first,
                                      std::uint32_t end) {
  std::vector<std::int32_t> out;
  for (std::uint32_t i = first; i < end; ++i) {
    // Summed in 64 bits, so a high base plus 4 i cannot wrap round to a low address.
    const std::uint64_t va = std::uint64_t{base} + 4 * std::uint64_t{i};
    out.push_back(static_cast<std::int32_t>(get_u32(image.bytes(), checked_offset(va))));
  }
  return out;
}

RuleConstants load_rule_constants(const DataImage& image) {
  const core::Bytes img = image.bytes();
  RuleConstants k;
  for (std::size_t c = 0; c < k.class_factors.size(); ++c)
    k.class_factors[c] = get_f32(img, CLASS_FACTORS + CLASS_STRIDE * c);
  k.footprints = footprint_grids(image, 0, BUILDING_TYPES);
  // The count of 12 here and of 3 for the radii must match the arrays, because std::copy does not
  // check the destination's size.
  const auto costs = image_words(image, formats::TRACK_COSTS_VA, 0, 12);
  std::copy(costs.begin(), costs.end(), k.track_costs.begin());
  for (std::size_t i = 0; i < k.five_factors.size(); ++i)
    k.five_factors[i] = get_f32(img, FIVE_FACTORS + 4 * i);
  const auto radii = image_words(image, formats::CATCHMENT_VA, 0, 3);
  std::copy(radii.begin(), radii.end(), k.catchment_radii.begin());
  for (std::size_t n = 0; n < 256; ++n) k.flags_a[n] = get_u8(img, FLAGS_A + 2 * n) != FLAG_OFF;
  for (std::size_t n = 0; n < 256; ++n) k.flags_b[n] = get_u8(img, FLAGS_B + 2 * n) != FLAG_OFF;
  // Reads the same pairs as flags_a but asks more: the combination entry the pair leads to must
  // not be 99 either.
  for (std::size_t n = 0; n < 256; ++n) k.pair_listed[n] = pair_listed_at(img, FLAGS_A + 2 * n);
  // Starts at 1, so corner_listed[0] keeps its default of false.
  for (std::size_t c = 1; c < 16; ++c) k.corner_listed[c] = pair_listed_at(img, CORNER_PAIRS + 2 * c);
  const core::Bytes block = core::sub(img, FINANCE_BLOCK, k.finance_block.size());
  std::copy(block.begin(), block.end(), k.finance_block.begin());
  for (std::size_t i = 0; i < 3; ++i) k.last_floats[i] = get_f32(img, LAST_FLOATS + 4 * i);
  for (std::size_t i = 0; i < 2; ++i) k.last_words[i] = get_u32(img, LAST_WORDS + 4 * i);
  return k;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> BuildingTypeRows::next() {
  while (line_ < end_) {
    while (column_ < 10) {
      // Stepped before the test, so the next call resumes just after the cell returned here.
      const std::uint32_t c = column_++;
      if (footprint_byte(image_, type_, line_, c) & FOOTPRINT_MARK) return std::pair{line_, c};
    }
    ++line_;
    column_ = 0;
  }
  return std::nullopt;
}

// The walker keeps a reference to the image, so the image must outlive it.
BuildingTypeRows building_type_rows(const DataImage& image, std::uint32_t type, std::uint32_t first_line,
                                    std::uint32_t end_line) {
  return BuildingTypeRows(image, type, first_line, end_line);
}

BuildingTypeRows building_type_rows_b(const DataImage& image, std::uint64_t type, std::uint32_t first_line,
                                      std::uint32_t end_line) {
  return BuildingTypeRows(image, type, first_line, end_line);
}

}  // namespace kelvo::sim
