// The stations list and a station's page.

#include "vesk-formats/records/station.hpp"
#include "vesk-game/info/builders.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/text/lang.hpp"

#include <fmt/format.h>

#include <bit>

namespace kelvo::game {
namespace {

namespace st = formats::station_record;
using formats::get_padded;
using formats::PoolKind;
using KeyValues = ui::UiTextBlock::KeyValues;
using Paragraph = ui::UiTextBlock::Paragraph;

constexpr std::uint8_t RIGHT = 1;
// A bit outside this set gets no label from collect_improvement_labels, even when the station has
// it set: bits 12 to 14 and those from 22 up are passed over.
constexpr std::uint32_t NAMED_IMPROVEMENTS = 0x3F8FFF;  // bits 0..11 and 15..21
// Caps the bit loop in collect_improvement_labels, so a larger `end` from a caller cannot shift
// the 32-bit masks by 32 or more, which would be undefined.
constexpr std::uint32_t IMPROVEMENT_BITS = 30;
constexpr std::uint32_t SIZE_BITS = 0x7;  // not improvements of their own
constexpr std::uint8_t SUPPLY_INDUSTRY = 1;

// Zero and negative ids both come out as 0. Without the test, a stored -1 cast straight to 64 bits
// would turn into the huge id 18446744073709551615.
std::uint64_t owner_of(core::Bytes s) {
  const std::int32_t owner = get_padded(s, st::COMPANY);
  return owner > 0 ? static_cast<std::uint64_t>(owner) : 0;
}

// The lots of the cargo the station can load, as the weekly supply pass
// counted them.
std::int16_t waiting(core::Bytes s, std::size_t cargo) {
  return get_padded(s, st::SUPPLY_COUNT.at(cargo));
}

// The count of linked buildings is the low byte of the links word.
std::uint8_t linked_buildings(core::Bytes s) {
  // The cast drops the higher bits: a stored 0x0203 reads as 3.
  return static_cast<std::uint8_t>(get_padded(s, st::LINKS_B));
}

// A code without a case of its own is still shown by its number, so 7 reads "code 7" and
// unexpected data stays visible on the page.
std::string supply_text(const Lang& lang, std::uint8_t code) {
  switch (code) {
    case 0:
      return "-";
    case SUPPLY_INDUSTRY:
      return lang.app_text("industry");
    case st::SUPPLY_FROM_NEIGHBOUR:
      return lang.app_text("neighbour station");
    default:
      return lang.app_fmt("code %1", {std::to_string(code)});
  }
}

std::string one_decimal(float v) {
  return fmt::format("{:.1f}", static_cast<double>(v));
}

// A cargo gets a row when it has lots waiting, a supply source or a demand; a delivered amount
// alone does not earn one. The table can therefore come back without rows, which station_page
// tests to show a sentence in its place.
InfoTable cargo_table(const PageContext& c, core::Bytes s) {
  const std::string supply = c.lang.text(191, "Supply");
  const std::string demand = c.lang.text(192, "Demand");
  const std::array<ColumnSpec, 6> specs{{{c.lang.app_text("Cargo"), 2.0F, 0},
                                         {supply, 1.5F, 0},
                                         {c.lang.app_text("Waiting"), 1.3F, RIGHT},
                                         {demand, 1.3F, RIGHT},
                                         {c.lang.app_text("Level"), 1.0F, RIGHT},
                                         {c.lang.app_text("Delivered"), 1.4F, RIGHT}}};
  InfoTable t{.title = supply + " / " + demand, .table = {columns_from_specs(specs), {}, {}}};
  for (std::size_t i = 0; i < st::CARGO_KINDS; ++i) {
    const std::int16_t count = waiting(s, i);
    const std::uint8_t source = get_padded(s, st::SUPPLY_FLAG.at(i));
    const bool demanded = get_padded(s, st::ACCEPTS.at(i)) != 0;
    if (count == 0 && source == 0 && !demanded) continue;
    // Demand and level are shown as "-" for a cargo the station does not accept, so a stored
    // number there is not mistaken for a live demand. The delivered figure is shown either way.
    t.table.rows.push_back({cargo_name(c.lang, static_cast<std::uint8_t>(i)), supply_text(c.lang, source),
                            std::to_string(count),
                            demanded ? one_decimal(get_padded(s, st::DEMAND.at(i))) : "-",
                            demanded ? std::to_string(get_padded(s, st::CARGO_LEVEL.at(i))) : "-",
                            one_decimal(get_padded(s, st::DELIVERED.at(i)))});
    // The mark is the cargo's index, not the row's position, because skipped cargoes make the two
    // differ: with rows for cargoes 0 and 5 alone, the marks are 0 and 5. It has to be pushed
    // together with the row to keep both lists parallel.
    t.table.row_marks.push_back(static_cast<std::uint32_t>(i));
  }
  return t;
}

}  // namespace

// Labels the set bits of `mask` in the half-open range from `first` to `end`, lowest bit first. A
// range that starts at or past its end, or past the cap, gives an empty list.
std::vector<std::string> collect_improvement_labels(std::uint32_t mask, std::uint32_t first,
                                                    std::uint32_t end, const PageContext& c) {
  std::vector<std::string> names;
  for (std::uint32_t n = first; n < std::min(end, IMPROVEMENT_BITS); ++n) {
    // A bit must be both nameable and set. For a mask of 0x1010, bit 4 passes, while bit 12 is set
    // but lies outside NAMED_IMPROVEMENTS.
    if ((NAMED_IMPROVEMENTS >> n & 1U) == 0 || (mask >> n & 1U) == 0) continue;
    std::string name;
    // The language table may be absent, and its entry may be missing or blank; in each case the
    // name stays empty and the numbered fallback below takes over.
    if (c.lang.current)
      if (const std::optional<std::string_view> e = c.lang.current->get_in("STATION_BUILDINGS", n);
          e && !e->empty())
        name = std::string(*e);
    if (name.empty()) name = c.lang.app_fmt("Improvement bit %1", {std::to_string(n)});
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

// Pairs each name with the same "built" value, in the order given, in the shape a key-value block
// takes.
std::vector<std::pair<std::string, std::string>> collect_info_rows(const std::vector<std::string>& names,
                                                                   const PageContext& c) {
  std::vector<std::pair<std::string, std::string>> rows;
  rows.reserve(names.size());
  const std::string built = c.lang.app_text("built");
  for (const std::string& n : names) rows.emplace_back(n, built);
  return rows;
}

// One row per station record, in the pool's order. The world's state must be set before the call,
// as it is dereferenced here without a test.
InfoTable stations_list(const PageContext& c) {
  const std::array<ColumnSpec, 7> specs{{{c.lang.text(216, "Name"), 2.6F, 0},
                                         {c.lang.app_text("Owner"), 2.4F, 0},
                                         {c.lang.text(545, "Size"), 1.6F, 0},
                                         {c.lang.app_text("Improvements"), 1.4F, RIGHT},
                                         {c.lang.app_text("Cargo waiting"), 1.4F, RIGHT},
                                         {c.lang.text(191, "Supply"), 1.1F, RIGHT},
                                         {c.lang.text(192, "Demand"), 1.1F, RIGHT}}};
  InfoTable t{.title = c.lang.app_text("Stations"), .table = {columns_from_specs(specs), {}, {}}};
  const formats::RecordPool& pool = c.world.state->map.pool(PoolKind::Station);
  for (std::uint64_t id : pool.order_ids) {
    const formats::PoolRecord* r = pool.find(id);
    // An id in the order list may have no record. Skipping it before anything is pushed keeps rows
    // and row_marks the same length.
    if (r == nullptr) continue;
    const core::Bytes s(r->bytes);
    const std::uint32_t mask = get_padded(s, st::SERVICES);
    // Summed in 64 bits, as the 16-bit counts of all cargo kinds are added together.
    std::int64_t lots = 0;
    int supplied = 0;
    int demanded = 0;
    for (std::size_t i = 0; i < st::CARGO_KINDS; ++i) {
      lots += waiting(s, i);
      // Each test adds 0 or 1, so the Supply and Demand columns hold the number of cargo kinds,
      // not amounts.
      supplied += get_padded(s, st::SUPPLY_FLAG.at(i)) != 0;
      demanded += get_padded(s, st::ACCEPTS.at(i)) != 0;
    }
    // The improvement count is the number of set bits once the three size bits are masked off:
    // 0x1B has bits 0, 1, 3 and 4 set, which leaves 2.
    t.table.rows.push_back({station_name(c.world, id), company_name(c.world, owner_of(s)),
                            station_building_name(c.lang, mask),
                            std::to_string(std::popcount(mask & ~SIZE_BITS)), std::to_string(lots),
                            std::to_string(supplied), std::to_string(demanded)});
    // Holds the record id, which is what station_page takes to find the station again.
    t.table.row_marks.push_back(static_cast<std::uint32_t>(id));
  }
  return t;
}

// An id without a record gives an otherwise empty page titled "Stations", so a station that has
// gone away needs no special handling by the caller.
InfoDetail station_page(const PageContext& c, std::uint32_t station) {
  const formats::PoolRecord* r = c.world.state->map.pool(PoolKind::Station).get(station);
  if (r == nullptr) return InfoDetail{.title = c.lang.app_text("Stations"), .subtitle = {}, .page = {}};
  const core::Bytes s(r->bytes);
  const std::uint32_t mask = get_padded(s, st::SERVICES);
  InfoDetail page{
      .title = station_name(c.world, station), .subtitle = c.lang.app_text("Station"), .page = {}};
  // Location is written as column, then row.
  page.page.left.push_back(InfoBlock{KeyValues{{
      {c.lang.app_text("Owner"), company_name(c.world, owner_of(s))},
      {c.lang.app_text("Location"),
       fmt::format("{}, {}", static_cast<std::int32_t>(get_padded(s, st::COLUMN)),
                   static_cast<std::int32_t>(get_padded(s, st::ROW)))},
      {c.lang.text(545, "Size"), station_building_name(c.lang, mask)},
      {c.lang.app_text("Linked buildings"), std::to_string(linked_buildings(s))},
  }}});
  const std::vector<std::string> names = collect_improvement_labels(mask, 0, IMPROVEMENT_BITS, c);
  // A station without labelled improvements gets a single "none" row, so the block is not left
  // blank.
  page.page.left.push_back(
      InfoBlock{names.empty() ? KeyValues{{{c.lang.app_text("Improvements"), c.lang.app_text("none")}}}
                              : KeyValues{collect_info_rows(names, c)}});
  InfoTable cargo = cargo_table(c, s);
  // The emptiness test has to come before the table is moved into its block.
  if (cargo.table.rows.empty())
    page.page.right.push_back(
        InfoBlock{Paragraph{"No cargo is supplied, demanded or waiting at this station yet (the weekly "
                            "supply and demand pass has "
                            "not run)."}});
  else
    page.page.right.push_back(InfoBlock{std::move(cargo)});
  return page;
}

// Builds the whole page but returns just its title: the station's name, or "Stations" when the id
// has no record. There is no value when no page context can be made.
std::optional<std::string> station_report_today(const App& app, std::uint32_t station) {
  const std::optional<PageContext> c = page_context(app);
  if (!c) return std::nullopt;
  return station_page(*c, station).title;
}

}  // namespace kelvo::game
