#pragma once
// The game-rule constants every operation context carries, read afresh from
// the data image for each context, and the readers of footprints and word
// runs by virtual address.

#include "vesk-formats/data_tables.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kelvo::sim {

using formats::Footprint;

struct RuleConstants {
  std::vector<Footprint> footprints;  // one per building type 0..121
  std::array<bool, 256> flags_a{};
  std::array<bool, 256> flags_b{};
  // Track-combination pairs: of a direction set (pair table) and of a corner
  // set (corner table) that name a combination.
  std::array<bool, 256> pair_listed{};
  std::array<bool, 16> corner_listed{};
  std::array<std::int32_t, 12> track_costs{};  // index 2 * kind + flag
  std::array<float, formats::TERRAIN_CLASS_COUNT> class_factors{};
  std::array<float, 5> five_factors{};
  std::array<std::int32_t, 3> catchment_radii{};
  std::array<std::uint8_t, 80> finance_block{};
  std::array<float, 3> last_floats{};
  std::array<std::uint32_t, 2> last_words{};
  bool operator==(const RuleConstants&) const = default;
};

RuleConstants load_rule_constants(const formats::DataImage& image);

// Footprints of building types first..end-1; nothing when end <= first.
std::vector<Footprint> footprint_grids(const formats::DataImage& image, std::uint32_t first,
                                       std::uint32_t end);
// The 32-bit words at base + 4 i for i in first..end-1.
std::vector<std::int32_t> image_words(const formats::DataImage& image, std::uint32_t base,
                                      std::uint32_t first, std::uint32_t end);

// The cells of a building type's footprint marked 0x40, line by line.
class BuildingTypeRows {
 public:
  BuildingTypeRows(const formats::DataImage& image, std::uint64_t type, std::uint32_t first_line,
                   std::uint32_t end_line)
      : image_(image), type_(type), line_(first_line), end_(end_line) {}
  // (line, column) of the next marked cell; nothing at the end.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> next();

 private:
  const formats::DataImage& image_;
  std::uint64_t type_;
  std::uint32_t line_;
  std::uint32_t end_;
  std::uint32_t column_ = 0;
};

BuildingTypeRows building_type_rows(const formats::DataImage& image, std::uint32_t type,
                                    std::uint32_t first_line, std::uint32_t end_line);
BuildingTypeRows building_type_rows_b(const formats::DataImage& image, std::uint64_t type,
                                      std::uint32_t first_line, std::uint32_t end_line);

}  // namespace kelvo::sim
