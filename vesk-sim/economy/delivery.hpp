#pragma once
// The revenue of one delivered cargo lot: what the cargo receipt at a
// station hands the computation (economy/cargo.hpp), and what comes back.

#include "vesk-formats/data_tables.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace kelvo::sim {

// One industry linked to the destination station.
struct DeliveryCandidate {
  std::array<float, 8> stocks{};           // its input stocks
  std::array<std::uint8_t, 8> accepted{};  // its type's accepted cargos, 127 = none
  std::uint16_t industry = 0;
  std::uint8_t type = 0;
  bool operator==(const DeliveryCandidate&) const = default;
};

inline constexpr std::size_t CARGO_ROW_BYTES = 32;

struct DeliveryInput {
  std::array<std::uint8_t, CARGO_ROW_BYTES> cargo_row{};
  std::vector<DeliveryCandidate> candidates;
  std::int64_t candidate_count = 0;
  std::int64_t economic_state = 0;  // 0..4
  std::int64_t cargo = 0;
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;
  std::int32_t destination_x = 0;
  std::int32_t destination_y = 0;
  std::int32_t now = 0;
  std::uint32_t lot = 0;  // seeds the choice among the candidates
  std::int32_t created = 0;
  std::int32_t loaded = 0;
  std::int32_t origin_number = 0;
  std::int32_t origin_flags = 0;
  std::int32_t destination_number = 0;
  float company_figure_a = 0;  // the chairman factor
  float company_figure_b = 0;  // the company factor
  float factor_61 = 0;
  float cargo_factor = 0;
  std::uint16_t year = 0;
  std::uint16_t source_industry = 0;
  std::uint16_t loading_station = 0;
  std::uint8_t setting_14480 = 0;
  std::uint8_t setting_52 = 0;
  std::uint8_t setting_53 = 0;
  std::uint8_t cargo_level = 0;
  std::uint8_t train_flags = 0;
  std::uint8_t accepts = 0;  // 0 or 1
  std::uint8_t human = 0;    // 0 or 1
  bool operator==(const DeliveryInput&) const = default;
};

struct DeliveryOutcome {
  std::int32_t revenue = 0;
  std::uint8_t paid = 0;                 // the timeliness was taken into account; always set
  std::uint32_t receiving_industry = 0;  // 0: no linked industry took the lot
  std::int32_t base_amount = 0;
  std::uint8_t accepted = 0;
  bool operator==(const DeliveryOutcome&) const = default;
};

}  // namespace kelvo::sim
