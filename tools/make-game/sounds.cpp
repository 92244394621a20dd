/*
 * Synthesises the planned tones as raw samples and files them in the game folder's archives, all
 * at the same short length.
 */
#include "tools/make-game/sounds.hpp"

#include <cmath>
#include <numbers>

namespace kelvo::mkgame {

namespace {
constexpr std::uint32_t TONE_MS = 120;
}

core::ByteVec make_tone(std::uint32_t rate, std::uint8_t bits, double hz, std::uint32_t ms) {
  // At 11025 Hz, 120 ms gives 1323 samples, or 2646 bytes in 16 bits.
  const std::uint32_t n = rate * ms / 1000;
  core::ByteWriter w(n * (bits / 8u));
  for (std::uint32_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    // Falls in a straight line from 1 to 1/n, so the tone ends near silence.
    const double envelope = 1.0 - static_cast<double>(i) / n;
    const double v = 0.6 * envelope * std::sin(2 * std::numbers::pi * hz * t);
    if (bits == 8) {
      // Unsigned samples rest at 128; the 0.6 peak keeps them within 52 to 204.
      w.u8(static_cast<std::uint8_t>(std::lround(128 + 127 * v)));
    } else {
      w.i16(static_cast<std::int16_t>(std::lround(32767 * v)));
    }
  }
  return w.take();
}

std::expected<void, std::string> add_sounds(GameFolder& folder) {
  for (const SoundPlan& s : SOUNDS) {
    folder.add_entry("VESK.QBA", std::string(s.name), make_tone(s.rate, s.bits, s.hz, TONE_MS));
  }
  folder.add_entry("VESK_06.QBA", std::string(PATCHED_SOUND), make_tone(11025, 16, PATCHED_HZ, TONE_MS));
  return {};
}

}  // namespace kelvo::mkgame
