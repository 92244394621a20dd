#pragma once
// The program's audio engine on the mixer library: effects on its channels,
// music as its one streamed music.

#include "vesk-audio/engine.hpp"

#include <expected>
#include <memory>
#include <string>

namespace kelvo::audio {

// Opens the default output device. The mixer is one object of its library:
// only one engine may live at a time.
std::expected<std::unique_ptr<AudioEngine>, std::string> open_mixer_engine();

}  // namespace kelvo::audio
