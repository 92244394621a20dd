// The cities list and a city's page.

#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-game/info/builders.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/text/lang.hpp"

#include <fmt/format.h>

namespace kelvo::game {
namespace {

namespace ind = formats::industry_record;
namespace pl = formats::place_record;
using formats::get_padded;
using formats::PoolKind;
using KeyValues = ui::UiTextBlock::KeyValues;
using Paragraph = ui::UiTextBlock::Paragraph;

// Column flag given to the number columns and the location; text columns pass 0.
constexpr std::uint8_t RIGHT = 1;
constexpr std::uint8_t FIRST_UNSIZED_KIND = 2;  // kinds from here on have no size class
// The record size needed to cover the type field; industries_of skips shorter records instead of
// judging them by a type they do not hold.
constexpr std::size_t TYPE_REACH = ind::INDUSTRY_TYPE.end();

// The kind decides first: from FIRST_UNSIZED_KIND on, the size field is not consulted and a dash
// is shown.
std::string size_text(const Lang& lang, core::Bytes p) {
  if (get_padded(p, pl::KIND) >= FIRST_UNSIZED_KIND) return "-";
  return city_size_name(lang, get_padded(p, pl::TOWN_SIZE));
}

std::string percent(std::int64_t v) {
  return std::to_string(v) + "%";
}

std::string location(core::Bytes p) {
  return fmt::format("{}, {}", get_padded(p, pl::COLUMN), get_padded(p, pl::ROW));
}

// Industry records name their place, not the other way round, so this walks the whole industry
// pool and keeps those that point here. Rows follow the pool's order.
InfoBlock industries_of(const PageContext& c, std::uint32_t place) {
  const std::array<ColumnSpec, 3> specs{{{c.lang.app_text("Industry"), 3.0F, 0},
                                         {c.lang.app_text("Built"), 1.0F, RIGHT},
                                         {c.lang.app_text("Rating"), 1.0F, RIGHT}}};
  InfoTable t{.title = c.lang.app_text("Industries"), .table = {columns_from_specs(specs), {}, {}}};
  const formats::RecordPool& pool = c.world.state->map.pool(PoolKind::Industry);
  for (std::uint64_t id : pool.order_ids) {
    const formats::PoolRecord* r = pool.find(id);
    if (r == nullptr || r->bytes.size() < TYPE_REACH) continue;
    const core::Bytes b(r->bytes);
    const std::uint8_t type = get_padded(b, ind::INDUSTRY_TYPE);
    // Both tests are needed: the place must match, and the type must count as an industry of its
    // own, which leaves out station and town buildings.
    if (get_padded(b, ind::PLACE) != place || !industry_listed(type)) continue;
    // The cells must follow the order of the column specs above. The year is converted to unsigned
    // 16 bits so that it never prints as negative.
    t.table.rows.push_back({industry_type_name(c.lang, type),
                            std::to_string(static_cast<std::uint16_t>(get_padded(b, ind::STARTED_YEAR))),
                            std::to_string(get_padded(b, ind::LEVEL_PERCENT))});
    // Marks run parallel to the rows, giving row i the id of its record. Records that are skipped
    // must add neither, or later rows would carry the wrong id.
    t.table.row_marks.push_back(static_cast<std::uint32_t>(id));
  }
  // An empty table is replaced by a sentence, so the block is either a paragraph or a table with
  // at least one row.
  if (t.table.rows.empty())
    return InfoBlock{Paragraph{c.lang.app_text("No industries belong to this place.")}};
  return InfoBlock{std::move(t)};
}

}  // namespace

// Looks the size up in the current language's CITY_SIZE section. With no language loaded, or a
// missing or empty entry, it falls back to a numbered text, such as "Class 3" for size 3.
std::string city_size_name(const Lang& lang, std::uint8_t size) {
  if (lang.current)
    if (const std::optional<std::string_view> e = lang.current->get_in("CITY_SIZE", size); e && !e->empty())
      return std::string(*e);
  return lang.app_fmt("Class %1", {std::to_string(size)});
}

// One row per Place record in pool order, unsorted. The world must have a state, as it is read
// here without a check.
InfoTable cities_list(const PageContext& c) {
  const std::array<ColumnSpec, 8> specs{{{c.lang.text(216, "Name"), 2.6F, 0},
                                         {c.lang.app_text("Kind"), 1.2F, 0},
                                         {c.lang.text(545, "Size"), 1.4F, 0},
                                         {c.lang.app_text("Houses"), 0.9F, RIGHT},
                                         {c.lang.app_text("Growth"), 0.9F, RIGHT},
                                         {c.lang.app_text("Delivered"), 1.0F, RIGHT},
                                         {c.lang.app_text("Shipped"), 1.0F, RIGHT},
                                         {c.lang.app_text("Location"), 1.3F, RIGHT}}};
  InfoTable t{.title = c.lang.text(103, "Cities"), .table = {columns_from_specs(specs), {}, {}}};
  const formats::RecordPool& pool = c.world.state->map.pool(PoolKind::Place);
  for (std::uint64_t id : pool.order_ids) {
    const formats::PoolRecord* r = pool.find(id);
    if (r == nullptr) continue;
    const core::Bytes p(r->bytes);
    // Eight cells in the order of the eight specs; adding a column means changing both places.
    t.table.rows.push_back({place_label(c.world, id), city_type_name(c.lang, get_padded(p, pl::KIND)),
                            size_text(c.lang, p), std::to_string(get_padded(p, pl::HOUSES)),
                            percent(get_padded(p, pl::GROWTH_INDEX)),
                            std::to_string(get_padded(p, pl::LOTS_DELIVERED)),
                            std::to_string(get_padded(p, pl::LOTS_SHIPPED)), location(p)});
    // Pushed together with its row, so the mark at a row's index is the id of that row's place.
    t.table.row_marks.push_back(static_cast<std::uint32_t>(id));
  }
  return t;
}

// Builds the left column from the Place record itself and the right one from the industries that
// refer to it. The world needs a state here as well, but the place id may be unknown.
InfoDetail city_page(const PageContext& c, std::uint32_t place) {
  const std::string cities = c.lang.text(103, "Cities");
  const formats::PoolRecord* r = c.world.state->map.pool(PoolKind::Place).get(place);
  // An id without a record still gives a page that can be shown, with the general title and no
  // content.
  if (r == nullptr) return InfoDetail{.title = cities, .subtitle = {}, .page = {}};
  const core::Bytes p(r->bytes);
  // Read ahead because it is used twice below: zero is shown as "none", other values with their
  // digits grouped.
  const std::int32_t bonus = get_padded(p, pl::BONUS);
  InfoDetail page{.title = place_label(c.world, place), .subtitle = cities, .page = {}};
  // Label and value pairs, shown in this order. The extent prints the four area values as two
  // pairs, and the trend byte is read as signed, so 255 shows as -1.
  page.page.left.push_back(InfoBlock{KeyValues{{
      {c.lang.app_text("Kind"), city_type_name(c.lang, get_padded(p, pl::KIND))},
      {c.lang.text(545, "Size"), size_text(c.lang, p)},
      {c.lang.app_text("Location"), location(p)},
      {c.lang.app_text("Extent"),
       fmt::format("{},{} to {},{}", get_padded(p, pl::AREA.at(0)), get_padded(p, pl::AREA.at(1)),
                   get_padded(p, pl::AREA.at(2)), get_padded(p, pl::AREA.at(3)))},
      {c.lang.app_text("Houses"), std::to_string(get_padded(p, pl::HOUSES))},
      {c.lang.app_text("Growth index"), percent(get_padded(p, pl::GROWTH_INDEX))},
      {c.lang.app_text("Intensity"), percent(get_padded(p, pl::INTENSITY))},
      {c.lang.app_text("Trend"), i8_to_string(static_cast<std::int8_t>(get_padded(p, pl::TREND)))},
      {c.lang.app_text("Land tiles"), i32_to_string(get_padded(p, pl::LAND_TILES))},
      {c.lang.app_text("Connection bonus"), bonus == 0 ? c.lang.app_text("none") : group_digits(bonus)},
      {c.lang.app_text("Lots delivered (yr)"), std::to_string(get_padded(p, pl::LOTS_DELIVERED))},
      {c.lang.app_text("Lots shipped (yr)"), std::to_string(get_padded(p, pl::LOTS_SHIPPED))},
  }}});
  page.page.right.push_back(industries_of(c, place));
  page.page.right.push_back(InfoBlock{Paragraph{
      c.lang.app_text("TODO: population and cargo demand per place are not decoded in the save.")}});
  return page;
}

}  // namespace kelvo::game
