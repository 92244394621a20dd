#pragma once
// The map editor's screen: the map with the side panel and the open modal.

namespace kelvo::game {

class App;

void build_editor_screen(App& app);

}  // namespace kelvo::game
