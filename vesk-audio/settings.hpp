#pragma once
// The player's volume settings, as config.toml keeps them.

#include <cstdint>

namespace kelvo::audio {

struct AudioSettings {
  std::uint8_t master = 100;  // percent; above 100 counts as 100
  std::uint8_t music = 100;
  std::uint8_t sfx = 100;
  bool mute = false;  // silences the main output only
  bool operator==(const AudioSettings&) const = default;
};

}  // namespace kelvo::audio
