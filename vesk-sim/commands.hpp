#pragma once
// The records that the screens send into the simulation and the results that
// come back: player commands, founding requests, finance commands, quotes and
// the rows of the place and territory lists.

#include "vesk-core/bytes.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::sim {

inline constexpr std::size_t PLAYER_COMMAND_SIZE = 36;
inline constexpr std::size_t FOUNDING_REQUEST_SIZE = 48;

// A construction or train command: kind byte first, the acting company as
// i32 at byte 4, the kind's fields after it.
struct PlayerCommand {
  std::array<std::uint8_t, PLAYER_COMMAND_SIZE> bytes{};
  std::uint8_t kind() const { return bytes[0]; }
  std::int32_t company() const { return core::get_i32(bytes, 4); }
  static PlayerCommand make(std::uint8_t kind, std::int32_t company);
};

// Bits 0-7 refused flag, 8-15 the refusal code, above 15 the payload.
using CommandResult = std::uint64_t;
inline constexpr std::uint8_t REFUSAL_GONE = 10;         // "That object no longer exists."
inline constexpr std::uint8_t REFUSAL_NOT_ALLOWED = 14;  // the command kind is not allowed
inline constexpr std::uint8_t VALIDATION_ALLOWED = 255;
constexpr CommandResult command_result(std::uint8_t refused, std::uint8_t code, std::uint64_t payload) {
  return std::uint64_t{refused} | (std::uint64_t{code} << 8) | (payload << 16);
}
// The answer of a world without a game: refused, "no longer exists".
inline constexpr CommandResult COMMAND_NO_GAME = command_result(1, REFUSAL_GONE, 0);  // 2561

struct FoundingRequest {
  std::array<std::uint8_t, FOUNDING_REQUEST_SIZE> bytes{};
};

inline constexpr std::size_t FINANCE_COMMAND_FIELDS = 8;
struct FinanceCommand {
  std::uint8_t tag = 0;
  std::array<std::int32_t, FINANCE_COMMAND_FIELDS> fields{};
};

// 0 to 21 a reason for refusal; FINANCE_ALLOWED lets the command run.
using FinanceRefusal = std::int32_t;
inline constexpr FinanceRefusal FINANCE_ALLOWED = -1;

struct FinanceOutcome {
  enum class Kind : std::uint8_t { Done, Trade, StockIssue, BondIssue, Refused, Tally };
  Kind kind = Kind::Done;
  FinanceRefusal refusal = 0;        // for Refused
  std::vector<std::int64_t> values;  // the trade, issue or tally figures
  static FinanceOutcome refused(FinanceRefusal code) { return {Kind::Refused, code, {}}; }
  bool operator==(const FinanceOutcome&) const = default;
};

// The quote record of a finance dialog; status tells whether it is available.
struct FinanceQuote {
  std::int32_t status = 0;
  std::vector<std::int64_t> values;
  bool operator==(const FinanceQuote&) const = default;
};

struct HoldingsRow {
  std::uint32_t person = 0;
  std::vector<std::int64_t> values;
  bool operator==(const HoldingsRow&) const = default;
};

// Rows of the editor's and the screens' place and territory lists.
struct PlaceSummary {
  std::uint16_t id = 0;
  std::string name;
  std::vector<std::int16_t> weights;
  bool operator==(const PlaceSummary&) const = default;
};
struct TerritorySummary {
  std::uint32_t id = 0;
  std::string name;
  bool operator==(const TerritorySummary&) const = default;
};

// The options of a new game from a scenario map.
struct NewGameOptions {
  core::ByteVec settings;     // copy of the 182-byte block
  core::ByteVec header_tail;  // the 134 header bytes from the layout's first entry
  core::ByteVec name;
  std::int32_t seed = 0;
  std::uint8_t campaign = 0;
};

}  // namespace kelvo::sim
