#pragma once
// Company records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::company_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 20102;
inline constexpr Field<std::uint32_t> OWN_ID{0};
inline constexpr FieldArray<std::uint8_t> NAME{4, 31};  // Latin-1, up to the first zero byte
inline constexpr Field<std::int32_t> CHAIRMAN{35};
inline constexpr Field<std::uint8_t> IDENTITY{43};  // 0..40, kept distinct between companies
inline constexpr Field<std::uint32_t> SHARES{44};
inline constexpr Field<float> DIVIDEND_PER_SHARE{48};
inline constexpr Field<float> DEMAND{52};  // recent net share purchases, decaying monthly
inline constexpr Field<float> DIVIDENDS_PAID{56};
inline constexpr Field<float> FOUNDING_PRICE{60};
inline constexpr Field<std::int32_t> BOND_COUNT{64};
inline constexpr FieldArray<std::int32_t> BONDS{68, 20, 12};  // amount i32, year due i32, rate f32
inline constexpr std::size_t BOND_YEAR_DUE = 4;
inline constexpr std::size_t BOND_RATE = 8;
inline constexpr Field<std::int32_t> SALARY{308};
inline constexpr Field<std::int32_t> OVERHEAD{312};            // yearly, booked monthly
inline constexpr Field<std::uint32_t> MANAGER{316};            // manager table row 0..39, else none
inline constexpr FieldArray<std::int32_t> CANDIDATES{320, 2};  // the next managers, negative = none
// Start values a new company and a new game set.
inline constexpr Field<std::int32_t> START_348{348};
inline constexpr Field<std::int16_t> START_352{352};
inline constexpr FieldArray<std::uint8_t> START_SWITCHES{354, 4};
// Cleared when a game starts.
inline constexpr Field<std::int32_t> COUNTER_332{332};
inline constexpr Field<std::int32_t> COUNTER_340{340};
inline constexpr Field<std::int32_t> TRAIN_REVIEW_DATE = COUNTER_340;  // game minutes; 0: a review is due
inline constexpr Field<std::int32_t> BUILT_THIS_TURN{358};         // the computer turn's network step built
inline constexpr Field<std::int32_t> FAILED_MERGER = COUNTER_332;  // clock minute of the last failed offer
inline constexpr Field<std::int32_t> TRAIN_COUNT{39};
inline constexpr Field<std::int32_t> STATION_COUNT{370};
inline constexpr Field<std::int32_t> COUNTER_362{362};
inline constexpr Field<std::int32_t> DIVIDEND_DECISION_YEAR = COUNTER_362;  // of the computer board
inline constexpr FieldArray<std::int32_t> COUNTERS_414{414, 3};
// Deliveries: cars, car-distance and speed-weighted car-distance.
inline constexpr FieldArray<std::int32_t> DELIVERY_YEAR{402, 3};
inline constexpr FieldArray<std::int32_t> DELIVERY_TOTAL = COUNTERS_414;
inline constexpr Field<std::int32_t> BEST_DELIVERY_SPEED = START_348;
inline constexpr Field<std::int16_t> VALUE_16963{16963};
inline constexpr Field<std::int16_t> VALUE_16965{16965};
inline constexpr Field<std::int32_t> COUNTER_16972{16972};
inline constexpr Field<std::int32_t> INVESTMENT_DATE = COUNTER_16972;  // game minutes; 0 = never
inline constexpr Field<std::int32_t> MANAGER_REVIEW_YEAR{16943};
inline constexpr Field<std::uint8_t> FOUNDING_NEWS{16967};   // 0 until the founding news is out
inline constexpr Field<std::uint8_t> ELECTRIC_TRACK{16996};  // the month's engine runs on electric track
inline constexpr FieldArray<std::uint8_t> START_CLEARED{16921, 16};
// Game minutes; set at founding and new game; the computer's next network step waits for it.
inline constexpr Field<std::int32_t> TURN_DATE{382};
inline constexpr Field<std::int32_t> IN_PLAY{366};  // 0: not in play
// Yearly counters; the year end clears those from 402 on.
inline constexpr FieldArray<std::int32_t> YEAR_COUNTERS{390, 6};
inline constexpr std::size_t DELIVERIES = 4;             // at 406
inline constexpr std::size_t DELIVERY_TIME = 5;          // at 410
inline constexpr Field<std::int32_t> TRACK_PIECES{386};  // track pieces the company owns
inline constexpr Field<std::int32_t> FOUNDING_YEAR{328};
inline constexpr Field<std::int32_t> BANKRUPTCY_YEAR{344};  // of the last bankruptcy
// Date of the last stock issue: year, then month, day, hour and minute.
inline constexpr Field<std::uint16_t> LAST_ISSUE_YEAR{352};
inline constexpr FieldArray<std::uint8_t> LAST_ISSUE_DATE{354, 4};
inline constexpr FieldArray<std::int16_t> MODIFIERS{430, 32};      // price percentages by cost kind
inline constexpr FieldArray<std::int16_t> FIGURE_SLOTS{430, 350};  // the same percentages, every effect slot
inline constexpr FieldArray<std::uint8_t> TERRITORY_ACCESS{1145, 32, 493};  // access flags per territory
// Per territory block: two yearly counts and two 88-byte yearly sums.
inline constexpr FieldArray<std::uint16_t> TERRITORY_COUNT_A{1150, 32, 493};
inline constexpr FieldArray<std::uint16_t> TERRITORY_COUNT_B{1394, 32, 493};
inline constexpr FieldArray<std::uint8_t> TERRITORY_SUMS_A{1306, 32, 493};
inline constexpr FieldArray<std::uint8_t> TERRITORY_SUMS_B{1550, 32, 493};
inline constexpr std::size_t TERRITORY_SUMS_SIZE = 88;
// Delivery statistics inside a territory block (offsets from the block's
// start): arrivals counted by the unloading station's territory t, then
// departures by the previous station's territory; i16 counters, "from" and
// "to" tables by the other territory, cargo tables by cargo.
namespace territory_stats {
inline constexpr std::size_t ARRIVALS_YEAR = 5;
inline constexpr std::size_t ARRIVALS_TOTAL = 7;
inline constexpr std::size_t ARRIVALS_FROM = 9;
inline constexpr std::size_t ARRIVALS_CARGO_TOTAL = 73;
inline constexpr std::size_t ARRIVALS_CARGO_YEAR = 161;
inline constexpr std::size_t DEPARTURES_YEAR = 249;
inline constexpr std::size_t DEPARTURES_TOTAL = 251;
inline constexpr std::size_t DEPARTURES_TO = 253;
inline constexpr std::size_t DEPARTURES_CARGO_TOTAL = 317;
inline constexpr std::size_t DEPARTURES_CARGO_YEAR = 405;
// The goodwill and track tiles in the territory (also SERVICE_RATINGS and TERRITORY_TRACK).
inline constexpr std::size_t GOODWILL = 1;
inline constexpr std::size_t TRACK = 3;
}  // namespace territory_stats
// The i16 at `at` (a territory_stats offset) plus 2k in territory t's block.
constexpr Field<std::int16_t> territory_stat(std::size_t t, std::size_t at, std::size_t k = 0) {
  return {TERRITORY_ACCESS.at(t).offset + at + 2 * k};
}
inline constexpr std::size_t TERRITORY_BLOCKS = 32;
inline constexpr Field<std::int32_t> SCORE{1130};
inline constexpr Field<std::int16_t> CHAIRMAN_SINCE{1136};  // year the chairman took office
inline constexpr Field<std::int16_t> BONUS_YEAR{1134};
inline constexpr Field<std::int16_t> LOST_VOTE_YEAR{1138};
inline constexpr Field<std::uint8_t> IDENTITY_FREED{1144};  // not 0: its identity counts as free
inline constexpr Field<std::int32_t> BONUS{1140};           // paid this year
inline constexpr FieldArray<std::int16_t> SERVICE_RATINGS{1146, 32, 493};  // per territory
inline constexpr Field<std::int32_t> SERVICE_RATING{16937};
inline constexpr Field<std::int32_t> GOODWILL = SERVICE_RATING;  // in hundredths; bulldozing lowers it
inline constexpr Field<float> PROFIT_FACTOR{16968};
inline constexpr FieldArray<double> BALANCE_HISTORY{18342, 80};  // 10 blocks of the 8 accounts, newest first
inline constexpr Field<std::uint8_t> TRACK_ANYWHERE{16941};      // 1: may lay track in every territory
inline constexpr Field<std::uint8_t> RUN_TRAINS_EVERYWHERE{16942};  // right in every territory
inline constexpr Field<std::int32_t> CACHE_STAMP{16976};            // 0 marks the cached value stale
inline constexpr Field<double> CACHED_VALUE{16980};
inline constexpr Field<std::int32_t> FOUNDING_DATE{16988};
inline constexpr Field<std::int32_t> TRACK_CELLS_LEFT{16992};  // the track allowance
inline constexpr Field<float> CHAIRMAN_FACTOR{17014};          // 0 under a human chairman
inline constexpr Field<float> PER_SHARE_VALUE{17018};          // the secondary valuation figure
inline constexpr Field<float> SHARE_PRICE{17022};
inline constexpr Field<float> MONTH_END_PRICE{17026};  // share price at the last month end
inline constexpr FieldArray<double> INCOME_OF_YEAR{17030, 13};
inline constexpr FieldArray<double> PAST_INCOME{17134, 130};  // 10 years of 13, newest first
inline constexpr FieldArray<double> LIFETIME_INCOME{18174, 13};
inline constexpr FieldArray<double> ACCOUNTS{18278, 8};  // cash first, book value last
inline constexpr Field<double> CASH = ACCOUNTS.at(0);
inline constexpr FieldArray<double> FIGURE_ROWS{18870, 154};  // 11 rows of 14
inline constexpr std::size_t MIN_SIZE =
    record_reach(STORED_SIZE, {CHAIRMAN.end(),         SHARES.end(),          DIVIDEND_PER_SHARE.end(),
                               DEMAND.end(),           DIVIDENDS_PAID.end(),  FOUNDING_PRICE.end(),
                               BOND_COUNT.end(),       BONDS.entries_end(),   SALARY.end(),
                               OVERHEAD.end(),         FOUNDING_YEAR.end(),   BANKRUPTCY_YEAR.end(),
                               LAST_ISSUE_DATE.end(),  MODIFIERS.end(),       TERRITORY_ACCESS.entries_end(),
                               CACHE_STAMP.end(),      CACHED_VALUE.end(),    FOUNDING_DATE.end(),
                               CHAIRMAN_FACTOR.end(),  PER_SHARE_VALUE.end(), SHARE_PRICE.end(),
                               MONTH_END_PRICE.end(),  INCOME_OF_YEAR.end(),  PAST_INCOME.end(),
                               LIFETIME_INCOME.end(),  ACCOUNTS.end(),        FIGURE_ROWS.end(),
                               TRACK_PIECES.end(),     TRACK_ANYWHERE.end(),  RUN_TRAINS_EVERYWHERE.end(),
                               TRACK_CELLS_LEFT.end(), BUILT_THIS_TURN.end(), MANAGER_REVIEW_YEAR.end(),
                               FOUNDING_NEWS.end(),    ELECTRIC_TRACK.end()});

// Track tiles by kind; they lie in the yearly block but the year end keeps them.
inline constexpr Field<std::int32_t> TRACK_SINGLE{390};
inline constexpr Field<std::int32_t> TRACK_DOUBLE{394};
inline constexpr Field<std::int32_t> TRACK_ELECTRIC{398};
inline constexpr Field<std::int32_t> MAIN_STATION{374};      // 0 = none
inline constexpr Field<std::int32_t> MAIN_NETWORK{378};      // network label of the main station
inline constexpr Field<std::int32_t> NETWORK_STATIONS{426};  // stations in that network
inline constexpr FieldArray<std::int16_t> TERRITORY_TRACK{1148, 32, 493};  // track tiles per territory
inline constexpr FieldArray<std::int32_t> NETWORK_BOX{16947, 4};           // min x, min y, max x, max y

// Scenario rules' variables 1 to 4 (inside START_CLEARED).
inline constexpr FieldArray<std::int32_t> VARIABLES{16921, 4};

}  // namespace kelvo::formats::company_record
