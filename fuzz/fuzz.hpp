#pragma once
// Shared by the harnesses: the input as a byte view or text, and the stop
// for a broken property (a crash, so libFuzzer keeps the input).

#include "vesk-core/bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kelvo::fuzz {

inline core::Bytes input_bytes(const std::uint8_t* data, std::size_t size) {
  return core::Bytes(data, size);
}

inline std::string_view input_text(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// A property every accepted input must keep; a break is a finding.
inline void require(bool ok, const char* property) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace kelvo::fuzz
