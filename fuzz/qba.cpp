// The archive directory and the lookup by name.
#include "vesk-formats/qba.hpp"
#include "fuzz.hpp"

#include <array>

using namespace kelvo;

// Parses the input as an archive, reads the bytes of each listed entry and looks up four fixed
// names; the results are dropped, as only reaching the end matters.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto archive = formats::QbaArchive::parse(fuzz::input_bytes(data, size));
  if (!archive) {
    (void)archive.error().text();
    return 0;
  }
  for (const formats::QbaEntry& e : archive->entries) (void)archive->entry_bytes(e);
  const std::array<formats::QbaArchive, 1> set{*archive};
  for (std::string_view name : {"", "VESK.TXT", "MAIN.WIN", "palt0001.pal"})
    (void)formats::qba_find(set, name);
  return 0;
}
