/*
 * Turns a headerless sound blob into signed 16-bit samples, refusing an unsupported format first
 * and a partial frame second.
 */
#include "vesk-formats/pcm.hpp"

#include <fmt/format.h>

namespace kelvo::formats {

std::string PcmError::text() const {
  if (const auto* f = std::get_if<Format>(&value))
    return fmt::format("unsupported sample format: {} channels, {} bits", f->channels, f->bits);
  const auto& fr = std::get<Frames>(value);
  return fmt::format("blob of {} bytes is not a whole number of {}-byte frames", fr.len, fr.frame);
}

std::expected<PcmSamples, PcmError> pcm_to_i16(std::uint32_t sample_rate, std::uint8_t channels,
                                               std::uint8_t bits, Bytes bytes) {
  if (channels == 0 || (bits != 8 && bits != 16))
    return std::unexpected(PcmError{PcmError::Format{channels, bits}});
  // Never zero after the check above, so the remainder below is defined; 16 bits and 2 channels
  // give 4 bytes.
  const std::uint32_t frame = bits / 8u * channels;
  if (bytes.size() % frame != 0) return std::unexpected(PcmError{PcmError::Frames{bytes.size(), frame}});

  PcmSamples out{{}, sample_rate, channels};
  if (bits == 8) {
    out.samples.reserve(bytes.size());
    // 0 becomes -32768 and 255 becomes 32512, so the product fits 16 bits.
    for (std::uint8_t b : bytes) out.samples.push_back(static_cast<std::int16_t>((b - 128) * 256));
  } else {
    out.samples.reserve(bytes.size() / 2);
    // Whole frames make the size even here, so each read has both its bytes.
    for (std::size_t i = 0; i < bytes.size(); i += 2) out.samples.push_back(get_i16(bytes, i));
  }
  return out;
}

}  // namespace kelvo::formats
