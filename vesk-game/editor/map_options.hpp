#pragma once
// The Map Options dialog: the scenario settings a map carries besides its
// terrain. Every control writes into the world at once; the dialog keeps only
// its page, the selected player, the digits being typed, the goal conditions
// and the last refusal. Its pages other than General and Victory Conditions
// are in map_options_pages.

#include "vesk-game/editor/modal.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::game {

class App;

// Map Options' own buttons and toggles on all its pages (OK, the text
// fields and the players list are `ModalAction`'s).
enum class MapOptionsAction : std::uint32_t {
  FirstTab = 7380,  // the eleven page tabs, General first
  LastTab = 7390,
  FirstRestriction = 7400,
  LastRestriction = 7421,
  FirstFinancialModel = 7430,  // Basic, Advanced, Expert
  LastFinancialModel = 7432,
  FirstIndustrialModel = 7433,  // the same three
  LastIndustrialModel = 7435,
  OriginalIndustries = 7436,
  ExpansionIndustries = 7437,
  YearMinus10 = 7440,
  YearMinus1 = 7441,
  YearPlus1 = 7442,
  YearPlus10 = 7443,
  CashDown = 7444,
  CashUp = 7445,
  AddPlayer = 7701,
  DeletePlayer = 7702,
  PreviousPersona = 7703,
  NextPersona = 7704,
  Mandatory = 7705,
  Optional = 7706,
  FirstRole = 7707,  // Human, Computer, Either
  LastRole = 7709,
  AllowOverride = 7710,
  FirstPoolRegion = 7715,  // North America, Europe, World
  LastPoolRegion = 7717,
  FirstPoolPersona = 7720,  // persona 1 ... 40
  LastPoolPersona = 7759,
  FirstManager = 7760,
  LastManager = 7799,
  FirstEngineRegion = 7800,  // North America, Europe, World
  LastEngineRegion = 7802,
  FirstEngine = 7810,
  LastEngine = 7875,
  FirstAnnualSupply = 7880,  // one per port
  LastAnnualSupply = 7883,
  FirstManufacturedSupply = 7884,
  LastManufacturedSupply = 7887,
  FirstSuppliedCargo = 7888,  // per port its < and > buttons
  LastSuppliedCargo = 7895,
  FirstDemandedCargo = 7896,
  LastDemandedCargo = 7903,
  RobberyDown = 7905,
  RobberyUp = 7906,
};

inline constexpr std::size_t GOAL_COUNT = 4;
inline constexpr std::uint32_t FIRST_NUMBER_FIELD = 30;
inline constexpr std::uint32_t LAST_NUMBER_FIELD = 43;

void open_map_options(App& app);
void map_options_action(App& app, std::uint32_t id, MapOptionsForm form);
// OK, Enter and Escape: the rules of goals left empty go, nothing else.
void map_options_close(App& app, const MapOptionsForm& form);
// The players list's row select.
void map_options_select_player(App& app, std::uint64_t row);
// The dialog's first change takes one undo snapshot for all of them; every
// change marks the map changed.
void map_options_changed(App& app, MapOptionsForm& form);

// Typed digits or a robber's name into fields 30..43; false for another field.
bool map_option_number_edit(App& app, MapOptionsForm& form, std::uint32_t field, std::string_view text);
bool map_option_number_edit_b(App& app, MapOptionsForm& form, std::uint32_t field);
void starting_cash_step(App& app, bool up);

// The goal's rule is the first whose outcome holds effect goal + 1.
std::optional<std::size_t> goal_rule_index(const App& app, std::size_t goal);
// A new condition text of a goal (already stored in the form's conditions).
void goal_condition_edit(App& app, MapOptionsForm& form, std::size_t goal, std::string_view text);
std::string goal_rule_text(const App& app, std::size_t goal);
void goal_text_edit(App& app, std::size_t goal, std::string_view text);

// The frame, the tabs, the page and OK.
void build_map_options(App& app, const FormContext& f, const MapOptionsForm& form);

}  // namespace kelvo::game
