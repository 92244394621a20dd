#pragma once
// The overlay drawn over any screen: the saved-game list of the save and
// load overlay, with the list labels of its rows, or the Options.

#include <string>

namespace kelvo::game {

class App;
struct SaveListRow;

void overlay_ui(App& app);
// The list label of a save-list row.
std::string save_kind_suffix(const App& app, const SaveListRow& row);

}  // namespace kelvo::game
