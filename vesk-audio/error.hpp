#pragma once
// The audio service's error. It arises only while the service starts or
// while music starts; sound effects never report failures.

#include "vesk-formats/pcm.hpp"

#include <string>
#include <variant>

namespace kelvo::audio {

struct AudioError {
  struct Backend {
    std::string text;  // the engine's own error text
  };
  struct Sound {
    std::string file;
    formats::PcmError source;
  };
  struct Archive {
    std::string label;  // "#" and the archive's position among those read
    std::string text;
  };
  struct MusicFile {
    std::string file;  // without its folder
    std::string text;
  };
  struct Io {
    std::string text;  // the system's own text
  };
  std::variant<Backend, Sound, Archive, MusicFile, Io> value;

  std::string text() const;
};

}  // namespace kelvo::audio
