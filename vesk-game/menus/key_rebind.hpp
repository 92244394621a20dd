#pragma once
// Key rebinding on the Options' Keys tab: the capture of the next key press
// and the conflict it may find.

#include "vesk-ui/ui.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kelvo::game {

class App;
struct OptionsOverlay;

struct KeyCapture {
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Waiting {
    bool operator==(const Waiting&) const = default;
  };
  struct Conflict {
    std::string chord;                  // the chord text that was pressed
    std::vector<std::uint8_t> actions;  // the actions already using it, ascending
    bool operator==(const Conflict&) const = default;
  };
  std::variant<Idle, Waiting, Conflict> value;
  bool idle() const { return std::holds_alternative<Idle>(value); }
  bool operator==(const KeyCapture&) const = default;
};

// The action a key-list row stands for.
std::uint8_t key_row_action(std::uint64_t row);
// "Pause / resume:  Pause, Space", or "(none)" after the colon.
std::string key_row_text(const App& app, std::uint8_t action);

// Draws the Keys tab in the content area of the Options panel.
void keys_tab_ui(App& app, const OptionsOverlay& options, std::size_t panel, float x, float y, float width,
                 float bottom, float s);

}  // namespace kelvo::game
