#pragma once
// The place editor: one city, region or label with its name, type, size,
// architecture and trend, and the weights with which it builds each kind of
// building. It edits a copy; the world changes on OK and Delete.

#include "vesk-game/editor/modal.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvo::game {

class App;

// The place editor's own buttons and toggles (OK, Cancel, Delete, the name
// field and the Industries list are `ModalAction`'s).
enum class PlaceAction : std::uint32_t {
  GeneralPage = 7600,
  IndustriesPage = 7601,
  FirstType = 7603,  // city, region, label
  LastType = 7605,
  FirstSize = 7606,  // Village ... Megalopolis
  LastSize = 7610,
  FirstArchitecture = 7612,  // the five styles in the order shown
  LastArchitecture = 7616,
  TrendDown = 7620,
  TrendUp = 7621,
  WeightMinus10 = 7625,  // the selected row's weight
  WeightMinus1 = 7626,
  WeightPlus1 = 7627,
  WeightPlus10 = 7628,
  AllWeightsZero = 7630,
  AllWeightsFull = 7631,
};

// A row of the Industries list: the building type it weighs and its text.
struct IndustryRow {
  std::uint32_t type = 0;
  std::string text;
};
std::vector<IndustryRow> place_industry_rows(const App& app, const PlaceForm& form);

void open_place_editor(App& app, std::uint16_t place, bool is_new);
void place_editor_action(App& app, std::uint32_t id, std::unique_ptr<PlaceForm> form);
void build_place_modal(App& app, const FormContext& f, const PlaceForm& form);

}  // namespace kelvo::game
