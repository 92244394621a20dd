/*
 * Turns an AudioError into one line of text, with a prefix that names the part that failed, except
 * for Io errors.
 */
#include "vesk-audio/error.hpp"

#include <fmt/format.h>

namespace kelvo::audio {

namespace {
// Joins several lambdas into one object whose call operators overload each other, as std::visit
// needs.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without aggregate deduction (the fuzz build's clang).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

// Each alternative needs its own lambda: adding one to the variant without a text here does not
// compile.
std::string AudioError::text() const {
  return std::visit(Overloaded{
                        [](const Backend& e) { return fmt::format("audio backend: {}", e.text); },
                        [](const Sound& e) { return fmt::format("sound {}: {}", e.file, e.source.text()); },
                        [](const Archive& e) { return fmt::format("archive {}: {}", e.label, e.text); },
                        [](const MusicFile& e) { return fmt::format("music file {}: {}", e.file, e.text); },
                        [](const Io& e) { return e.text; },
                    },
                    value);
}

}  // namespace kelvo::audio
