#pragma once
// The year-end report record, kept in the global state block: the local
// player's year, the companies ranked by revenue and by net income, and the
// persons ranked by net worth.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::year_report {

inline constexpr std::size_t SIZE = 12931;
inline constexpr std::size_t YEARS = 10;  // values per ranked row, this year first
inline constexpr std::size_t COMPANY_RANKS = 36;
inline constexpr std::size_t PERSON_RANKS = 32;
inline constexpr Field<std::int32_t> MARK{0};  // 1
inline constexpr Field<std::int32_t> YEAR{4};
inline constexpr Field<std::int32_t> SPAN{8};  // years shown, 1..9
inline constexpr Field<std::int32_t> COMPANY{12};
inline constexpr Field<double> REVENUE{16};
inline constexpr Field<double> NET_INCOME{24};
inline constexpr Field<std::int32_t> GRADE{32};
inline constexpr Field<double> SALARY{36};
inline constexpr Field<double> BONUS{44};
inline constexpr Field<std::int32_t> PAGES{52};  // always 4
inline constexpr Field<std::uint8_t> ECONOMY{56};
inline constexpr Field<double> DELIVERIES{57};
inline constexpr Field<double> HAUL_PER_DELIVERY{65};
inline constexpr Field<std::uint16_t> TIME_PER_DELIVERY{73};
inline constexpr Field<double> SALARY_CHANGE{75};
inline constexpr FieldArray<std::uint8_t> CANDIDATES{83, 2};  // 0xFF: none shown
inline constexpr Field<std::uint8_t> OWNS_ALL{85};
inline constexpr FieldArray<std::uint8_t> TEXT{86, 4101};  // zero-ended
inline constexpr std::size_t TEXT_MAX = 4100;
inline constexpr Field<std::int32_t> COMPANY_COUNT{4187};
inline constexpr FieldArray<std::int32_t> BY_REVENUE{4191, COMPANY_RANKS};
inline constexpr FieldArray<std::int32_t> BY_NET_INCOME{4335, COMPANY_RANKS};
inline constexpr FieldArray<double> REVENUE_YEARS{4479, COMPANY_RANKS* YEARS};
inline constexpr FieldArray<double> NET_INCOME_YEARS{7359, COMPANY_RANKS* YEARS};
inline constexpr double BEFORE_FOUNDING = 12343.0;  // a year before the company existed
inline constexpr Field<std::int32_t> PERSON_COUNT{10239};
inline constexpr FieldArray<std::int32_t> BY_WORTH{10243, PERSON_RANKS};
inline constexpr FieldArray<double> WORTH_YEARS{10371, PERSON_RANKS* YEARS};
static_assert(WORTH_YEARS.end() == SIZE);

}  // namespace kelvo::formats::year_report
