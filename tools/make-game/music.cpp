#include "tools/make-game/music.hpp"

#include <lame/lame.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace kelvo::mkgame {

namespace {

constexpr std::uint8_t ANTHEM[] = {60, 64, 67, 72, 67, 64, 60, 0};
constexpr std::uint8_t CROSSING[] = {62, 66, 69, 74, 69, 66, 62, 0};
constexpr std::uint8_t WESTWARD[] = {57, 60, 64, 69, 64, 60, 57, 0};
constexpr std::uint8_t HARVEST[] = {67, 69, 71, 72, 71, 69, 67, 0};
constexpr std::uint8_t LOWLANDS[] = {64, 62, 60, 62, 64, 64, 64, 0};
constexpr std::uint8_t RIVERBEND[] = {60, 67, 65, 64, 62, 60, 55, 0};

// Special tunes run about three seconds, in-game ones about two, so a test
// hears one end quickly.
constexpr TuneSpec TUNES[] = {
    {"Anthem.mp3", ANTHEM, 400},   {"Crossing.mp3", CROSSING, 400}, {"Westward.mp3", WESTWARD, 400},
    {"harvest.mp3", HARVEST, 250}, {"lowlands.mp3", LOWLANDS, 250}, {"riverbend.mp3", RIVERBEND, 250},
};

constexpr std::uint32_t MP3_KBPS = 32;

double note_hz(std::uint8_t note) {
  return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// A plucked tone: a few harmonics under a quick attack and an exponential decay.
double tone(double hz, double t) {
  const double envelope = std::min(t / 0.01, 1.0) * std::exp(-3.0 * t);
  const double w = 2 * std::numbers::pi * hz * t;
  return envelope * (std::sin(w) + 0.3 * std::sin(2 * w) + 0.1 * std::sin(3 * w));
}

struct LameDelete {
  void operator()(lame_global_flags* gf) const { lame_close(gf); }
};

}  // namespace

std::span<const TuneSpec> tunes() {
  return TUNES;
}

std::vector<std::int16_t> synthesise_tune(const TuneSpec& tune) {
  const std::size_t per_note = std::size_t{MUSIC_RATE} * tune.note_ms / 1000;
  std::vector<std::int16_t> out(per_note * tune.notes.size());
  for (std::size_t n = 0; n < tune.notes.size(); ++n) {
    if (tune.notes[n] == 0) continue;
    const double hz = note_hz(tune.notes[n]);
    for (std::size_t i = 0; i < per_note; ++i) {
      const double v = 0.4 * tone(hz, static_cast<double>(i) / MUSIC_RATE);
      out[n * per_note + i] = static_cast<std::int16_t>(std::lround(32767 * v));
    }
  }
  return out;
}

std::expected<core::ByteVec, std::string> encode_mp3(std::span<const std::int16_t> samples) {
  std::unique_ptr<lame_global_flags, LameDelete> gf(lame_init());
  if (!gf) return std::unexpected("cannot start the MP3 encoder");
  lame_set_num_channels(gf.get(), 1);
  lame_set_in_samplerate(gf.get(), MUSIC_RATE);
  lame_set_out_samplerate(gf.get(), MUSIC_RATE);
  lame_set_mode(gf.get(), MONO);
  lame_set_VBR(gf.get(), vbr_off);
  lame_set_brate(gf.get(), MP3_KBPS);
  lame_set_bWriteVbrTag(gf.get(), 0);
  if (lame_init_params(gf.get()) < 0) return std::unexpected("the MP3 encoder refuses its settings");

  // The encoder's own bound on its output: 1.25 bytes per sample and 7200.
  core::ByteVec out(samples.size() * 5 / 4 + 7200);
  const int n = static_cast<int>(samples.size());
  // Mono reads only the first channel; both point at the same samples.
  int len = lame_encode_buffer(gf.get(), samples.data(), samples.data(), n, out.data(),
                               static_cast<int>(out.size()));
  if (len < 0) return std::unexpected("MP3 encoding failed");
  int tail = lame_encode_flush(gf.get(), out.data() + len, static_cast<int>(out.size()) - len);
  if (tail < 0) return std::unexpected("MP3 encoding failed");
  out.resize(static_cast<std::size_t>(len + tail));
  return out;
}

std::expected<void, std::string> write_music(GameFolder& folder) {
  for (const TuneSpec& tune : TUNES) {
    auto mp3 = encode_mp3(synthesise_tune(tune));
    if (!mp3) return std::unexpected(std::string(tune.name) + ": " + mp3.error());
    auto written = folder.write("data2/" + std::string(tune.name), *mp3);
    if (!written) return written;
  }
  return {};
}

}  // namespace kelvo::mkgame
