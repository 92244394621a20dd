// The summary of an opened game: briefing, goals and messages read from a
// map or save file and its rules.
#include "fuzz.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/app/listings.hpp"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const core::Bytes bytes = fuzz::input_bytes(data, size);
  auto loaded = game::load_game_file(bytes);
  if (!loaded || !loaded->map) return 0;
  const game::ScenarioInfo info = game::ScenarioInfo::from_file(*loaded->map, bytes, "fuzz");
  fuzz::require(info.map_size.first == loaded->map->width, "the map size is the file's");
  (void)game::ui_items_hash(*loaded->map);
  return 0;
}
