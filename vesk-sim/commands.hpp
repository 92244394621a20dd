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
#include <variant>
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

// One value per construction or train command, named after its tag. Its
// fields and where they lie in the 36-byte record are written once, in
// commands.cpp; `encode` and `decode` both follow that layout.
struct Bulldoze {
  static constexpr CommandTag TAG = CommandTag::Bulldoze;
  std::int32_t company = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t area = 0;  // the half width of the square cleared
};
inline constexpr std::int32_t FREE_DIRECTION = -1;
struct LayTrack {
  static constexpr CommandTag TAG = CommandTag::LayTrack;
  std::uint8_t single = 0;  // 1 lays single track, 0 doubles the laid track
  std::uint8_t electric = 0;
  std::int32_t company = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  std::int32_t x2 = 0;  // -1: the neighbour of (x1, y1) in the start direction
  std::int32_t y2 = 0;
  std::int32_t start_dir = FREE_DIRECTION;
  std::int32_t end_dir = FREE_DIRECTION;
  std::int32_t bridge_type = 0;
};
struct PlaceBuilding {
  static constexpr CommandTag TAG = CommandTag::PlaceBuilding;
  std::int32_t company = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t type = 0;
  std::int32_t style = 0;  // -1 takes the style of the nearest place
};
struct StationImprovements {
  static constexpr CommandTag TAG = CommandTag::StationImprovements;
  std::int32_t station = 0;
  std::int32_t mask = 0;
};
struct BuyTrain {
  static constexpr CommandTag TAG = CommandTag::BuyTrain;
  std::int32_t company = 0;
  std::int32_t engine = 0;
  std::int32_t copy_from = 0;  // a train whose stops the new one copies, or 0
};
struct StopInsert {
  static constexpr CommandTag TAG = CommandTag::StopInsert;
  std::uint8_t flag = 0;
  std::int32_t train = 0;
  std::int32_t position = 0;
  std::int32_t station = 0;
  std::int32_t x = 0;  // only the low 16 bits are used
  std::int32_t y = 0;
};
struct StopDelete {
  static constexpr CommandTag TAG = CommandTag::StopDelete;
  std::int32_t train = 0;
  std::int32_t index = 0;
};
// Selling a train: it is deleted without a refund.
struct TrainDelete {
  static constexpr CommandTag TAG = CommandTag::TrainDelete;
  std::int32_t train = 0;
};
struct ReplaceEngine {
  static constexpr CommandTag TAG = CommandTag::ReplaceEngine;
  std::int32_t train = 0;
  std::int32_t engine = 0;
};
struct StopCargo {
  static constexpr CommandTag TAG = CommandTag::StopCargo;
  std::int32_t train = 0;
  std::int32_t index = 0;
};
struct StopFieldB {
  static constexpr CommandTag TAG = CommandTag::StopFieldB;
  std::uint8_t value = 0;
  std::int32_t train = 0;
  std::int32_t index = 0;
};
inline constexpr std::int32_t WHOLE_ROUTE = 255;
struct SetConsist {
  static constexpr CommandTag TAG = CommandTag::SetConsist;
  std::array<std::uint8_t, 6> slots{};
  std::int32_t train = 0;
  std::int32_t index = 0;  // WHOLE_ROUTE: every stop
};
struct TrainFlags {
  static constexpr CommandTag TAG = CommandTag::TrainFlags;
  std::uint8_t value = 0;
  std::int32_t train = 0;
};
struct TrainStart {
  static constexpr CommandTag TAG = CommandTag::TrainStart;
  std::int32_t train = 0;
};
struct StopFieldA {
  static constexpr CommandTag TAG = CommandTag::StopFieldA;
  std::uint8_t value = 0;
  std::int32_t train = 0;
  std::int32_t index = 0;
};
struct BuyRights {
  static constexpr CommandTag TAG = CommandTag::BuyRights;
  std::uint8_t mask = 0;
  std::int32_t company = 0;
  std::int32_t territory = 0;
  std::int32_t price = 0;
};
struct TradeBuilding {
  static constexpr CommandTag TAG = CommandTag::TradeBuilding;
  bool buy = false;
  std::int32_t company = 0;
  std::int32_t building = 0;
};
// In tag order: the alternative's index is its tag.
using PlayerAction = std::variant<Bulldoze, LayTrack, PlaceBuilding, StationImprovements, BuyTrain,
                                  StopInsert, StopDelete, TrainDelete, ReplaceEngine, StopCargo, StopFieldB,
                                  SetConsist, TrainFlags, TrainStart, StopFieldA, BuyRights, TradeBuilding>;
static_assert(std::variant_size_v<PlayerAction> == COMMAND_TAG_COUNT);

// The game's 36-byte form of a command; fields a tag does not use are 0.
PlayerCommand encode(const PlayerAction& action);
// A command's fields as its tag lays them out (the tag byte is not checked).
template <typename T>
T decode(const PlayerCommand& c);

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

// The finance commands by tag (the variant's index, 0..12). Tags 0, 1 and
// 12 name the person before the company; 2 to 8 and 10 the company first.
struct TradeShares {
  std::uint8_t buy = 0;     // 1 buy, 0 sell
  std::uint8_t margin = 0;  // buy on margin, or sell short
  std::int32_t person = 0;
  std::int32_t company = 0;
  bool operator==(const TradeShares&) const = default;
};
struct ResignChairman {
  std::int32_t person = 0;
  std::int32_t company = 0;
  bool operator==(const ResignChairman&) const = default;
};
struct HireManager {
  std::int32_t company = 0;
  std::int32_t slot = 0;  // manager table row 0..39
  bool operator==(const HireManager&) const = default;
};
struct StockIssue {
  std::int32_t company = 0;
  std::int32_t count = 0;  // above 0 issue, else buy back -count
  bool operator==(const StockIssue&) const = default;
};
struct SetDividend {
  std::int32_t company = 0;
  float dividend = 0;  // per share
  bool operator==(const SetDividend&) const = default;
};
struct DeclareBankruptcy {
  std::int32_t company = 0;
  bool operator==(const DeclareBankruptcy&) const = default;
};
inline constexpr std::int32_t STANDARD_BOND = 500000;
inline constexpr std::int32_t STANDARD_BOND_TERM = 30;
struct IssueBond {
  std::int32_t company = 0;
  std::int32_t amount = STANDARD_BOND;
  std::int32_t term = STANDARD_BOND_TERM;  // years
  bool operator==(const IssueBond&) const = default;
};
struct RepayBond {
  std::int32_t company = 0;
  std::int32_t index = 0;
  bool operator==(const RepayBond&) const = default;
};
struct AttemptMerger {
  std::int32_t company = 0;
  std::int32_t target = 0;
  std::int32_t price = 0;  // offered per share
  bool operator==(const AttemptMerger&) const = default;
};
struct MergerVote {
  std::uint8_t yes = 0;
  std::int32_t ballot = 0;
  std::int32_t person = 0;
  bool operator==(const MergerVote&) const = default;
};
struct RunForChairman {
  std::int32_t company = 0;
  std::int32_t candidate = 0;
  bool operator==(const RunForChairman&) const = default;
};
struct ElectionVote {
  std::uint8_t yes = 0;
  std::int32_t ballot = 0;
  std::int32_t person = 0;
  bool operator==(const ElectionVote&) const = default;
};
struct ChairmanRequest {
  std::int32_t person = 0;
  std::int32_t company = 0;
  bool operator==(const ChairmanRequest&) const = default;
};
using FinanceCommand = std::variant<TradeShares, ResignChairman, HireManager, StockIssue, SetDividend,
                                    DeclareBankruptcy, IssueBond, RepayBond, AttemptMerger, MergerVote,
                                    RunForChairman, ElectionVote, ChairmanRequest>;

// Why a finance command may not run: codes 0 to 21 with two arguments for
// the message; FINANCE_ALLOWED lets it run.
inline constexpr std::int32_t FINANCE_ALLOWED = -1;
struct FinanceRefusal {
  std::int32_t code = 0;
  std::int32_t arg1 = 0;
  std::int32_t arg2 = 0;
  bool allowed() const { return code == FINANCE_ALLOWED; }
  bool operator==(const FinanceRefusal&) const = default;
};
// The refusal codes the simulation itself tests for.
inline constexpr std::int32_t REFUSED_UNKNOWN = 0;
inline constexpr std::int32_t REFUSED_BOND_LIMIT = 7;
inline constexpr std::int32_t REFUSED_RATING = 8;
inline constexpr std::int32_t REFUSED_MANAGER_TAKEN = 13;
inline constexpr std::int32_t REFUSED_PURCHASE = 15;
inline constexpr std::int32_t REFUSED_SALE = 16;
inline constexpr std::int32_t REFUSED_NO_BALLOT = 21;

struct VoteHolding {
  std::int32_t person = 0;
  std::int32_t shares = 0;
  bool operator==(const VoteHolding&) const = default;
};
// A counted ballot: the holders for and against with their shares, and the
// shares no person holds.
struct VoteTally {
  std::vector<VoteHolding> yes;
  std::int32_t float_yes = 0;
  std::int32_t total_yes = 0;
  std::vector<VoteHolding> no;
  std::int32_t float_no = 0;
  std::int32_t total_no = 0;
  bool passed = false;
  bool operator==(const VoteTally&) const = default;
};

struct FinanceDone {
  bool operator==(const FinanceDone&) const = default;
};
struct SharesTraded {
  double amount = 0;        // the person's cash change, negative for a purchase
  std::int32_t shares = 0;  // positive bought, negative sold
  std::int32_t price = 0;
  bool operator==(const SharesTraded&) const = default;
};
struct StockIssued {
  std::int32_t shares = 0;  // the command's signed count
  std::int32_t price = 0;
  bool operator==(const StockIssued&) const = default;
};
struct BondIssued {
  float rate = 0;  // a fraction
  bool operator==(const BondIssued&) const = default;
};
struct VotePending {
  std::int32_t ballot = 0;
  bool operator==(const VotePending&) const = default;
};
struct FinanceOutcome {
  std::variant<FinanceDone, SharesTraded, StockIssued, BondIssued, FinanceRefusal, VotePending, VoteTally>
      value;
  static FinanceOutcome refused(std::int32_t code, std::int32_t arg1 = 0, std::int32_t arg2 = 0) {
    return {FinanceRefusal{code, arg1, arg2}};
  }
  template <typename T>
  const T* as() const {
    return std::get_if<T>(&value);
  }
  bool operator==(const FinanceOutcome&) const = default;
};

// Every command the player gives the world, run by `World::run`.
using Command = std::variant<PlayerAction, FinanceCommand, FoundingRequest>;

// Check answers whether the command may run and changes nothing; Exec
// checks it and, when allowed, carries it out.
enum class Mode : std::uint8_t { Check, Exec };

// What a command did, or would be allowed to do.
struct Outcome {
  bool refused = false;
  // Why: the BuildRefusal code of a construction or train command, the
  // founding's refusal code, or the finance refusal's code. 0 when done.
  std::int32_t code = 0;
  std::int32_t cost = 0;  // of laid track, bulldozing or station improvements
  std::int32_t id = 0;    // the new building, train or company
  // A finance command's own answer (the shares traded, the vote, the
  // refusal with its message arguments).
  FinanceOutcome finance{};
  // The finance refusal, or FINANCE_ALLOWED.
  FinanceRefusal finance_refusal() const {
    const auto* r = finance.as<FinanceRefusal>();
    return r != nullptr ? *r : FinanceRefusal{FINANCE_ALLOWED, 0, 0};
  }
  bool operator==(const Outcome&) const = default;
};

// The dialogs' offers; each carries the check's answer for the command the
// dialog would send where it has one.
struct ManagerTrait {
  std::uint8_t kind = 0;
  std::uint8_t value = 0;
  bool operator==(const ManagerTrait&) const = default;
};
struct ManagerQuote {
  std::vector<ManagerTrait> traits;
  std::int32_t slot = 0;
  std::int32_t salary = 0;
  std::int32_t fee = 0;
  bool taken = false;
  bool operator==(const ManagerQuote&) const = default;
};
inline constexpr std::uint8_t QUOTE_FORBIDDEN = 0;
inline constexpr std::uint8_t QUOTE_ALLOWED = 1;
inline constexpr std::uint8_t QUOTE_NOTHING = 2;
struct DividendLimitQuote {
  float current = 0;
  float highest = 0;
  std::int32_t shares = 0;
  std::uint8_t status = QUOTE_NOTHING;
  bool operator==(const DividendLimitQuote&) const = default;
};
struct BondRepayRow {
  FinanceRefusal refusal;
  std::int32_t amount = 0;
  std::int32_t year_due = 0;
  float rate = 0;
  std::int32_t fee = 0;
  bool operator==(const BondRepayRow&) const = default;
};
// The refusal code of a quote with nothing to offer.
inline constexpr std::int32_t QUOTE_NONE = -2;
inline constexpr std::int32_t REQUIRED_RATING = 5;
struct BondIssueQuote {
  std::uint64_t bonds = 0;
  FinanceRefusal refusal{QUOTE_NONE};
  std::int32_t amount = STANDARD_BOND;
  std::int32_t term = STANDARD_BOND_TERM;
  float rate = 0;
  std::int32_t rating = 0;
  std::int32_t required = REQUIRED_RATING;
  bool operator==(const BondIssueQuote&) const = default;
};
// A stock issue's or a buy-back's offer.
struct StockQuote {
  FinanceRefusal refusal{QUOTE_NONE};
  std::int32_t shares = 0;
  std::int32_t price = 0;
  float fee_rate = 0;
  std::int32_t gross = 0;
  std::int32_t fee = 0;
  bool operator==(const StockQuote&) const = default;
};
struct ShareTradeQuote {
  double cash = 0;
  double purchasing_power = 0;
  float stored_price = 0;
  std::int32_t price = 0;
  std::int32_t held = 0;
  std::int32_t outstanding = 0;
  std::int32_t available = 0;
  std::int32_t buy_lot = 0;
  std::int32_t sell_lot = 0;
  std::uint8_t buy = 0;
  std::uint8_t buy_on_margin = 0;
  std::uint8_t sell = 0;
  std::uint8_t short_sale = QUOTE_NOTHING;
  bool operator==(const ShareTradeQuote&) const = default;
};
struct ChairmanQuote {
  bool take_over = false;
  bool election = false;
  bool operator==(const ChairmanQuote&) const = default;
};

enum class BallotKind : std::uint8_t { Merger, Election };
// A vote the screens must ask a human shareholder for.
struct BallotRow {
  std::int32_t ballot = 0;
  std::int32_t person = 0;
  std::int32_t first = 0;   // the acquirer, or the contested company
  std::int32_t second = 0;  // the target, or the candidate
  std::int32_t price = 0;   // 0 for an election
  std::int32_t holding = 0;
  BallotKind kind = BallotKind::Merger;
  bool operator==(const BallotRow&) const = default;
};

// Rows of the editor's and the screens' place and territory lists.
struct PlaceSummary {
  std::uint16_t id = 0;
  std::string name;
  std::vector<std::int16_t> weights;
  std::uint16_t column = 0;
  std::uint16_t row = 0;
  std::uint8_t kind = 0;
  std::uint8_t size = 0;  // Village .. Megalopolis
  std::uint8_t architecture = 0;
  std::uint8_t trend = 0;  // a signed byte
  bool operator==(const PlaceSummary&) const = default;
};
struct TerritorySummary {
  std::uint32_t id = 0;
  std::string name;
  std::uint32_t rights = 0;   // byte k: 1 when right k is held by default
  std::uint32_t buyable = 0;  // byte k: 1 when right k can be bought
  std::uint16_t goodwill = 0;
  bool border_visible = false;
  bool remap_right_click = false;
  bool separate_purchases = false;
  std::uint8_t remap_to = 0;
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
