#pragma once
// Headerless PCM sound files. Nothing in the file says how it is encoded;
// the caller's sound table gives the rate, channel count and sample width.

#include "vesk-core/bytes.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

namespace kelvo::formats {

struct PcmSamples {
  std::vector<std::int16_t> samples;  // interleaved by channel, as in the file
  std::uint32_t sample_rate = 0;
  std::uint8_t channels = 0;
};

struct PcmError {
  struct Format {
    std::uint8_t channels = 0;
    std::uint8_t bits = 0;
    bool operator==(const Format&) const = default;
  };
  struct Frames {
    std::uint64_t len = 0;    // the file's byte count
    std::uint32_t frame = 0;  // bytes per frame
    bool operator==(const Frames&) const = default;
  };
  std::variant<Format, Frames> value;

  std::string text() const;
  bool operator==(const PcmError&) const = default;
};

// 8-bit samples are unsigned (128 is silence); 16-bit samples are signed
// little-endian. Both come back as signed 16-bit samples.
std::expected<PcmSamples, PcmError> pcm_to_i16(std::uint32_t sample_rate, std::uint8_t channels,
                                               std::uint8_t bits, Bytes bytes);

}  // namespace kelvo::formats
