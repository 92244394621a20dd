#pragma once
// The Options overlay: its tab and key-rebinding state and the changes its
// settings rows make.

#include <cstdint>

namespace kelvo::game {

struct OptionsOverlay {
  std::uint8_t tab = 0;
  bool capturing = false;
  bool add = false;
  std::uint8_t action = 0;
  std::uint64_t selected_key_row = 0;
};

// One change of a settings row of the Options overlay.
struct OptionChange {
  enum class Kind : std::uint8_t { Activate = 0, Choose = 1, Step = 3 };
  Kind kind = Kind::Activate;
  std::uint64_t value = 0;  // Choose
  std::int32_t step = 0;    // Step
  bool operator==(const OptionChange&) const = default;
};

}  // namespace kelvo::game
