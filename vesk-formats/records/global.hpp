#pragma once
// The global state block of a map.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::global_field {

// The clock and the date written from it.
inline constexpr Field<std::int32_t> CLOCK{12};
inline constexpr Field<std::uint16_t> YEAR{16};
inline constexpr Field<std::uint8_t> MONTH{18};
inline constexpr Field<std::uint8_t> DAY{19};
inline constexpr Field<std::uint8_t> HOUR{20};
inline constexpr Field<std::uint8_t> MINUTE{21};
inline constexpr Field<std::uint8_t> SPEED{38};
// What a new game sets.
inline constexpr Field<std::int32_t> SPEED_WORD{38};
inline constexpr Field<std::int32_t> VALUE_4{4};
inline constexpr Field<std::int32_t> VALUE_8{8};
// Year, day << 8 | month, minute << 8 | hour.
inline constexpr FieldArray<std::uint16_t> DATE_TRIPLE_22{22, 3};
inline constexpr FieldArray<std::uint16_t> START_TRIPLE{32, 3};
inline constexpr FieldArray<std::uint16_t> CYCLE_TRIPLE{567, 3};
inline constexpr Field<std::int32_t> START_CLOCK{501};
inline constexpr FieldArray<std::uint8_t> START_CLEARED{505, 44};
inline constexpr Field<float> PLACE_VALUE{551};             // new games clear it
inline constexpr Field<std::uint32_t> LOTS_DELIVERED{551};  // every company's, counted up by deliveries
inline constexpr FieldArray<std::uint8_t> ENGINE_AVAILABLE{14405, 66};
inline constexpr FieldArray<std::uint8_t> TEXT_RECORDS{14522, 4, 24};  // zero-ended; the flag byte 21 on
inline constexpr FieldArray<std::uint8_t> TEXT_RECORD_FLAGS{14543, 4, 24};
inline constexpr std::size_t TEXT_RECORD_TEXT = 21;
inline constexpr Field<float> VALUE_14900{14900};
// The same four bytes as the rules test them: not 0 in a game of several players.
inline constexpr Field<std::uint32_t> MULTIPLAYER{14900};
// Scenario rules' game variables 1 to 4.
inline constexpr FieldArray<std::int32_t> VARIABLES{14502, 4};

// Companies and players in play: a count, then their ids.
inline constexpr std::size_t MAX_COMPANIES = 36;
inline constexpr std::size_t MAX_PLAYERS = 32;
inline constexpr Field<std::int32_t> COMPANY_COUNT{577};
inline constexpr FieldArray<std::uint16_t> COMPANY_IDS{581, MAX_COMPANIES};
inline constexpr Field<std::int32_t> PLAYER_COUNT{653};
inline constexpr FieldArray<std::uint16_t> PLAYER_IDS{657, MAX_PLAYERS};
// The same lists in the 9020 layout.
inline constexpr Field<std::int32_t> COMPANY_COUNT_9020{490};
inline constexpr FieldArray<std::uint16_t> COMPANY_IDS_9020{494, MAX_COMPANIES};
inline constexpr Field<std::int32_t> PLAYER_COUNT_9020{566};
inline constexpr FieldArray<std::uint16_t> PLAYER_IDS_9020{570, MAX_PLAYERS};

inline constexpr FieldArray<std::int16_t> MODIFIERS{734, 32};  // price percentages by cost kind
inline constexpr FieldArray<std::int16_t> FIGURE_SLOTS{734, 350};
inline constexpr Field<std::uint8_t> BUILDING_PURCHASE{465};  // scenario switch, 0 = forbidden
// Scenario switches of the finance commands, 0 = forbidden.
inline constexpr Field<std::uint8_t> BANKRUPTCY_ALLOWED{452};
inline constexpr Field<std::uint8_t> STOCK_ISSUE_ALLOWED{453};
inline constexpr Field<std::uint8_t> BUY_BACK_ALLOWED{454};
inline constexpr Field<std::uint8_t> BOND_ISSUE_ALLOWED{455};
inline constexpr Field<std::uint8_t> BOND_REPAY_ALLOWED{456};
inline constexpr Field<std::uint8_t> DIVIDEND_CHANGES_ALLOWED{457};
inline constexpr Field<std::uint8_t> MERGERS_ALLOWED{460};
// The same byte read by the route editor as the switch that lets a train be
// retired: one scenario setting serves both.
inline constexpr Field<std::uint8_t> RETIRE_ALLOWED{460};
inline constexpr Field<std::uint8_t> IMPROVEMENTS_ALLOWED{464};  // scenario switch, 0 = forbidden
inline constexpr Field<std::uint8_t> CHAIRMAN_CHANGES_ALLOWED{467};
inline constexpr Field<std::uint8_t> RESIGNATION_ALLOWED{468};
// Where a human player may start new track: with both set anywhere, with
// the second set on any track tile.
inline constexpr Field<std::uint8_t> HUMAN_TRACK_ANYWHERE{473};
inline constexpr Field<std::uint8_t> HUMAN_TRACK_ON_ANY{474};
inline constexpr Field<std::uint8_t> GAME_LEVEL{14480};
inline constexpr Field<float> MARKET_FACTOR{485};
inline constexpr Field<float> PRIME_RATE{489};
inline constexpr Field<std::int32_t> ECONOMY_STATE{559};       // 0 boom .. 4 depression, clamped where read
inline constexpr Field<std::int32_t> ECONOMY_DRIFT{563};       // kept within -5..5
inline constexpr Field<std::uint16_t> CYCLE_YEAR{567};         // date of the last economy cycle
inline constexpr FieldArray<std::uint8_t> CYCLE_DATE{569, 4};  // month, day, hour, minute
inline constexpr Field<std::int32_t> ECONOMY_MOMENTUM{573};
inline constexpr Field<std::uint8_t> HEADLINE_FLAG{725};
inline constexpr Field<std::int32_t> HEADLINE_COUNTER{726};
// The modifier slots read whole, as the industry steps take them.
inline constexpr FieldArray<std::uint16_t> WEEK_FIGURES{MODIFIERS.offset, 320};
inline constexpr Field<std::int16_t> INTEREST_ADJUST{798};              // whole percent
inline constexpr Field<std::uint8_t> DEFAULT_RATE{14479};               // production's default-rate switch
inline constexpr FieldArray<std::uint8_t> MANAGER_EMPLOYER{14625, 40};  // low byte of the company, 0 = free
inline constexpr FieldArray<std::uint8_t> MANAGER_ENABLED{336, 40};     // 0: not offered in this scenario
inline constexpr Field<std::uint8_t> REVIEW_CONSEQUENCES{466};          // 0: reviews remove no chairman
inline constexpr Field<std::uint8_t> SHAREHOLDER_VOTES{14477};
inline constexpr Field<std::uint8_t> NO_CONSEQUENCES{14482};
inline constexpr Field<std::uint8_t> ENGINE_VALUE{14624};  // the computer companies' engine value
// The 24-byte entries of the motion table: flags byte, then the year it starts.
inline constexpr std::size_t MOTION_ENTRY_SIZE = 24;
inline constexpr FieldArray<std::uint8_t> MOTION_FLAGS{14543, 0, MOTION_ENTRY_SIZE};
inline constexpr FieldArray<std::int16_t> MOTION_YEAR{14544, 0, MOTION_ENTRY_SIZE};
// The same entries as the four thief gangs: (flags & 3) == 2 marks an active
// gang, bit 0 an arrested one; the year is the gang's first.
inline constexpr FieldArray<std::uint8_t> THIEF_GANG_FLAGS{MOTION_FLAGS.offset, 4, MOTION_ENTRY_SIZE};
inline constexpr FieldArray<std::int16_t> THIEF_GANG_YEAR{MOTION_YEAR.offset, 4, MOTION_ENTRY_SIZE};
// An arrest sets the marker and counts; the headline step shares them.
inline constexpr Field<std::uint8_t> ARREST_MARKER = HEADLINE_FLAG;
inline constexpr Field<std::int32_t> ARREST_COUNT = HEADLINE_COUNTER;

// Engine availability set by the scenario: pairs for types below 62 and
// from 62, and one allow byte per type.
inline constexpr std::size_t ENGINE_OVERRIDES = 988;
inline constexpr std::size_t ENGINE_OVERRIDES_HIGH = 1220;
inline constexpr std::uint32_t ENGINE_OVERRIDES_SPLIT = 62;
inline constexpr FieldArray<std::uint8_t> ENGINE_ALLOWED{383, 66};

// Option flags derived from the 182-byte block's rule options.
inline constexpr FieldArray<std::uint8_t> OPTION_FLAGS{14474, 7};
// Stock market switches of the scenario (0 = forbidden) and options of the game.
inline constexpr Field<std::uint8_t> SELLING_ALLOWED{449};
// All 22 scenario restriction switches (the map editor flips them as one list).
inline constexpr FieldArray<std::uint8_t> RESTRICTIONS{449, 22};
inline constexpr Field<std::uint8_t> BUYING_ALLOWED{450};
inline constexpr Field<std::uint8_t> TRAINS_ALLOWED{461};  // the scenario lets players buy trains
inline constexpr Field<std::uint8_t> TRACK_ALLOWED{462};
inline constexpr Field<std::uint8_t> STATIONS_ALLOWED{463};
// The same switches in the 9020 layout, where its conversion finds them.
inline constexpr FieldArray<std::uint8_t> ENGINE_ALLOWED_9020{308, 66};
inline constexpr Field<std::uint8_t> TRAINS_ALLOWED_9020{386};
inline constexpr Field<std::uint8_t> TRACK_ALLOWED_9020{387};
inline constexpr Field<std::uint8_t> STATIONS_ALLOWED_9020{388};
inline constexpr Field<std::uint8_t> COMPUTER_FOUNDING{470};  // computer persons may found companies
inline constexpr Field<std::uint8_t> SECOND_FOUNDING{476};    // a person may found a second company
inline constexpr Field<std::uint8_t> SHORTS_ALLOWED{471};
inline constexpr Field<std::uint8_t> MARGIN_ALLOWED{472};
inline constexpr Field<std::uint8_t> MARGIN_TRADING{14474};  // margin buying, margin calls, squeezes
inline constexpr Field<std::uint8_t> SHORT_SELLING{14475};
inline constexpr Field<std::uint8_t> TRADE_ANY_COMPANY{14476};  // not only the company one chairs
// The box of all laid track: least column, least row, greatest column,
// greatest row (9999 or -1 when none; older files leave them at zero).
inline constexpr FieldArray<std::uint32_t> LIMITS{14486, 4};
inline constexpr Field<std::uint32_t> TRACK_BOX_MAX_ROW = LIMITS.at(3);
// A copy of the first train's first stop entry.
inline constexpr std::size_t FIRST_STOP = 14886;
inline constexpr std::size_t FIRST_STOP_SIZE = 14;

// The calendar's yearly values.
inline constexpr Field<std::uint16_t> FIRST_YEAR{32};  // the scenario's first year
inline constexpr Field<float> PRICE_INDEX{233};
inline constexpr FieldArray<std::uint8_t> CARGO_PRESENT{237, 46};  // not 0: the cargo is in the game
inline constexpr FieldArray<std::uint8_t> YEAR_LIMITS{283, 53};
// Building creation: 1 once a building of the kind was created.
inline constexpr FieldArray<std::uint8_t> FIRST_OF_KIND = YEAR_LIMITS;
inline constexpr Field<std::int32_t> UNNAMED_STATIONS{226};   // stations named without a place
inline constexpr Field<std::int32_t> BUILDINGS_CREATED{555};  // of a kind other than 0
// Switches of the year-start messages.
inline constexpr Field<std::uint8_t> MESSAGE_1879_B{293};
inline constexpr Field<std::uint8_t> MESSAGE_1900{295};
inline constexpr Field<std::uint8_t> MESSAGE_1960{297};
inline constexpr Field<std::uint8_t> MESSAGE_1879_A{312};
inline constexpr Field<std::uint8_t> MESSAGE_1877{319};
inline constexpr Field<std::uint8_t> SPLIT_HEADLINE{
    451};  // not 0: a split of the player's company makes news
inline constexpr Field<std::int32_t> UNNAMED_COMPANIES{721};         // founded without a name
inline constexpr FieldArray<std::uint8_t> YEAR_REPORT{1434, 12931};  // the year-end report record
inline constexpr FieldArray<std::uint8_t> YEAR_CLEARED{14365, 12};   // cleared at each year end
// The world's deliveries: cars, car-distance and speed-weighted car-distance,
// this year (in YEAR_CLEARED) and in total.
inline constexpr FieldArray<std::int32_t> DELIVERY_YEAR{14365, 3};
inline constexpr FieldArray<std::int32_t> DELIVERY_TOTAL{14377, 3};
inline constexpr Field<std::int32_t> THEFT_TARGET{14518};
inline constexpr Field<std::int16_t> THEFT_PERCENT{14618};
inline constexpr Field<std::int16_t> THEFT_LEVEL = THEFT_PERCENT;  // an arrest cuts it to a third
// The map's tiles that are not water, counted when a game starts or a map is saved.
inline constexpr Field<std::int32_t> LAND_TILES{14620};

// Track tiles on the map: all, single, double, electrified.
inline constexpr FieldArray<std::uint32_t> TRACK_TOTALS{14389, 4};

}  // namespace kelvo::formats::global_field
