#pragma once
// Small reads shared by the finance steps, the month and year ends and the
// scenario rules: the companies and persons in play, a company's slot, the
// company figures built from the modifier percentages of the game, the
// company and its chairman, the human tests and the name texts.

#include "vesk-sim/state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::sim {

std::vector<std::uint16_t> global_id_list_577(const SimState& state);  // companies in play
std::vector<std::uint16_t> global_id_list_653(const SimState& state);  // persons in play
// The first position of the company in the company list.
std::optional<std::uint32_t> company_slot(const SimState& state, std::int32_t company);

// The game's, the company's and its chairman's percentages of a slot, summed.
std::int32_t company_figure_i(const SimState& state, std::uint32_t n, std::int32_t company);
// The same percentages as factors multiplied together, at least 0.01.
float company_figure_f(const SimState& state, std::uint32_t n, std::int32_t company);

bool person_is_human(const SimState& state, std::int32_t person);
bool company_is_active(const SimState& state, std::int32_t company);

// The stored names as UTF-8; empty for 0 or an unknown id.
std::string person_name_text(const formats::RecordPool& persons, std::int32_t person);
std::string company_name_text(const formats::RecordPool& companies, std::int32_t company);

}  // namespace kelvo::sim
