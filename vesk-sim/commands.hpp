#pragma once
// The records that the screens send into the simulation and the results that
// come back: player commands, founding requests, finance commands, quotes and
// the rows of the place and territory lists.

#include "vesk-core/bytes.hpp"
#include "vesk-formats/text_table.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvo::sim {

inline constexpr std::size_t PLAYER_COMMAND_SIZE = 36;

// The construction and train commands by tag (byte 0).
enum class CommandTag : std::uint8_t {
  Bulldoze,
  LayTrack,
  PlaceBuilding,
  StationImprovements,
  BuyTrain,
  StopInsert,
  StopDelete,
  TrainDelete,
  ReplaceEngine,
  StopCargo,
  StopFieldB,
  SetConsist,
  TrainFlags,
  TrainStart,
  StopFieldA,
  BuyRights,
  TradeBuilding,
};
inline constexpr std::uint8_t COMMAND_TAG_COUNT = 17;

// A construction or train command: the tag byte first, the tag's fields
// after it. Fields a tag does not use are 0.
struct PlayerCommand {
  std::array<std::uint8_t, PLAYER_COMMAND_SIZE> bytes{};
  std::uint8_t kind() const { return bytes[0]; }
  std::uint8_t u8_at(std::size_t n) const { return bytes[n]; }
  std::int32_t i32_at(std::size_t n) const { return core::get_i32(bytes, n); }
  // The acting company: meaningful for the tags that name one
  // (`names_company`), the station, train or territory id for the others.
  std::int32_t company() const { return i32_at(4); }
  bool names_company() const;
  static PlayerCommand make(std::uint8_t kind, std::int32_t company);
};

// Typed readers of the tags that the validation and the construction steps read.
struct BulldozeArgs {
  std::int32_t company, x, y, area;
};
struct LayTrackArgs {
  std::uint8_t single, electric;
  std::int32_t company, x1, y1, x2, y2, start_dir, end_dir, bridge_type;
};
struct PlaceBuildingArgs {
  std::int32_t company, x, y, type, style;
};
struct StationImprovementsArgs {
  std::int32_t station, mask;
};
struct BuyTrainArgs {
  std::int32_t company, engine, copy_from;
};
struct BuyRightsArgs {
  std::uint8_t mask;
  std::int32_t company, territory, price;
};
struct TradeBuildingArgs {
  bool buy;
  std::int32_t company, building;
};
BulldozeArgs bulldoze_args(const PlayerCommand& c);
LayTrackArgs lay_track_args(const PlayerCommand& c);
PlaceBuildingArgs place_building_args(const PlayerCommand& c);
StationImprovementsArgs station_improvements_args(const PlayerCommand& c);
BuyTrainArgs buy_train_args(const PlayerCommand& c);
BuyRightsArgs buy_rights_args(const PlayerCommand& c);
TradeBuildingArgs trade_building_args(const PlayerCommand& c);

// Why a command was refused or failed (`BuildRefusal`). 0..6 are the
// bulldozing refusals.
inline constexpr std::uint8_t REFUSAL_OTHER = 7;
inline constexpr std::uint8_t REFUSAL_NO_ROUTE = 8;
inline constexpr std::uint8_t REFUSAL_PLACEMENT = 9;
inline constexpr std::uint8_t REFUSAL_MISSING = 10;  // also: no game loaded
inline constexpr std::uint8_t REFUSAL_TRAIN_NOT_CREATED = 11;
inline constexpr std::uint8_t REFUSAL_CASH = 12;
inline constexpr std::uint8_t REFUSAL_BUILDING_TYPE = 13;
inline constexpr std::uint8_t REFUSAL_TRADE = 14;
inline constexpr std::uint8_t VALIDATION_ALLOWED = 255;

// Bit 0 refused, bits 8-15 the refusal code, bits 16-31 zero, bits 32-63 a
// signed payload (an id or a cost).
using CommandResult = std::uint64_t;
constexpr CommandResult command_result(bool refused, std::uint8_t code, std::int32_t payload) {
  return std::uint64_t{refused} | (std::uint64_t{code} << 8) |
         (std::uint64_t{static_cast<std::uint32_t>(payload)} << 32);
}
constexpr bool command_refused(CommandResult r) {
  return (r & 1) != 0;
}
constexpr std::uint8_t command_code(CommandResult r) {
  return static_cast<std::uint8_t>(r >> 8);
}
constexpr std::int32_t command_payload(CommandResult r) {
  return static_cast<std::int32_t>(r >> 32);
}
// The answer of a world without a game.
inline constexpr CommandResult COMMAND_NO_GAME = command_result(true, REFUSAL_MISSING, 0);  // 2561
static_assert(COMMAND_NO_GAME == 2561);

// What the founding dialog asks for.
inline constexpr std::size_t COMPANY_NAME_SIZE = 31;
struct FoundingRequest {
  std::int32_t person = 0;
  std::int32_t identity = -1;       // 0..40, or -1 to let the simulation choose
  std::int32_t total_capital = -1;  // the player's and the outside investment; -1 stands for 500000
  std::int32_t player_investment = 0;
  std::array<std::uint8_t, COMPANY_NAME_SIZE> name{};  // Latin-1, at most 30 bytes, zero-padded
  bool operator==(const FoundingRequest&) const = default;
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
inline constexpr std::size_t NEW_GAME_HEADER_BYTES = 134;
struct NewGameOptions {
  core::ByteVec settings;     // copy of the 182-byte block
  core::ByteVec header_tail;  // the 134 header bytes from the layout's first entry
  core::ByteVec name;
  // The persona names and biographies come from here; without it the map's stay.
  std::shared_ptr<const formats::TextTable> texts;
  std::int32_t seed = 0;
  std::uint8_t campaign = 0;
};

}  // namespace kelvo::sim
