// The text table.
#include "vesk-formats/text_table.hpp"
#include "fuzz.hpp"

using namespace kelvo;

// Parses a text table, then looks up each list by its base and by its name, at index 0 and at the
// largest 32-bit index.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto table = formats::TextTable::parse(fuzz::input_bytes(data, size));
  if (!table) {
    (void)table.error().text();
    return 0;
  }
  for (const formats::NamedList& list : table->lists) {
    (void)table->get(list.base);
    (void)table->get_in(list.name, 0);
    (void)table->get_in(list.name, 0xFFFFFFFFu);
  }
  return 0;
}
