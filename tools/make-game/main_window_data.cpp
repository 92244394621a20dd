/*
 * Gives the small save of version 9032 the few values that the main window shows, and adds the
 * window's texts to the text table; other maps pass through unchanged.
 */
#include "tools/make-game/main_window_data.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"

namespace kelvo::mkgame {
namespace {

// Engine types below 62 keep their availability modifiers from slot 127 on.
constexpr std::size_t ENGINE_SLOT_BASE = 127;

}  // namespace

void add_main_window_data(formats::Map& map, const MapPlan& plan) {
  if (!plan.save || plan.large || plan.version != formats::MAP_VERSION_9032) return;
  // The size check keeps the write inside the global block, whose length comes from the map's
  // layout.
  if (map.global.size() >= formats::global_field::TRAINS_ALLOWED.end())
    formats::put(map.global, formats::global_field::TRAINS_ALLOWED, std::uint8_t{1});
  formats::RecordPool& companies = map.pool(formats::PoolKind::Company);
  if (companies.records.empty()) return;
  // The first company record is the one that gets the engine: type 7 lands in modifier slot 127 +
  // 7 = 134.
  formats::put(companies.records.front().bytes,
               formats::company_record::MODIFIERS.at(ENGINE_SLOT_BASE + EARLY_ELECTRIC_ENGINE),
               std::int16_t{1});
}

// The doubled backslashes in the victory texts hand the writer a backslash and an n, not a line
// break.
void add_main_window_texts(LngWriter& w) {
  w.blank()
      .comment("Main window")
      .entry(31, "Cash")
      .entry(202, "Speed:")
      .entry(991, "Paused")
      .entry(1772, "Radar area - click to recenter main view")
      .entry(1043, "Small Station")
      .entry(1044, "Medium Station")
      .entry(2509,
             "Narrow Victory!\\n\\nYou've achieved your goals and pulled off a narrow victory.  "
             "Congratulations!")
      .entry(2510, "Victory!\\n\\nYou've achieved your goals and pulled off a victory.  Congratulations!");
}

}  // namespace kelvo::mkgame
