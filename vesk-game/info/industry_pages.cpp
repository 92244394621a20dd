// The industries list and an industry's page.

#include "vesk-formats/records/industry.hpp"
#include "vesk-game/info/builders.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/text/lang.hpp"
#include "vesk-sim/build/cargo.hpp"
#include "vesk-sim/economy/industry.hpp"

#include <fmt/format.h>

namespace kelvo::game {
namespace {

namespace ind = formats::industry_record;
namespace itr = formats::industry_type_row;
using formats::get_padded;
using formats::PoolKind;
using KeyValues = ui::UiTextBlock::KeyValues;
using Paragraph = ui::UiTextBlock::Paragraph;

constexpr std::uint8_t RIGHT = 1;
constexpr std::uint8_t FIRST_LATER_TYPE = 38;  // the later types' names lie in a block of their own
constexpr std::uint32_t FIRST_TYPE_TEXT = 920;
constexpr std::uint32_t LATER_TYPE_TEXT = 2972;
// Offset just past the type byte, so a record of at least this size holds a real type. The list
// checks it before it reads a row.
constexpr std::size_t TYPE_REACH = ind::INDUSTRY_TYPE.end();  // a shorter record names no industry

std::string location(core::Bytes b) {
  return fmt::format("{}, {}", get_padded(b, ind::COVERED.at(0)), get_padded(b, ind::COVERED.at(1)));
}

std::string one_decimal(double v) {
  return fmt::format("{:.1f}", v);
}

// One row of the production table. Slots of a type row that yield the same cargo are added into a
// single Output, so `cargo` is unique within the list.
struct Output {
  std::uint8_t cargo = 0;
  double per_year = 0;
  std::int32_t produced = 0;
  std::int32_t delivered = 0;
};

// The production and inputs tables of the industry for the context's year;
// none when the first type table has no row for its type.
void supply_and_demand(const PageContext& c, core::Bytes b, std::vector<InfoBlock>& right) {
  const std::uint8_t type = get_padded(b, ind::INDUSTRY_TYPE);
  const std::vector<formats::IndustryRow>& table = c.tables.industry_rows[0];
  std::vector<Output> outputs;
  // Stays empty when the type lies past the table. Then no slot is read, the "no cargo" paragraph
  // is shown and the inputs table is left out.
  std::optional<sim::IndustryTypeRow> row;
  if (type < table.size()) {
    row = sim::industry_type_row_of(table[type]);  // a copy, prepared for the year
    // Changes the copied row in place, so it must run before the slots and STOCK_MAP are read from
    // it below.
    sim::industry_type_stock_positions(*row, c.year);
    std::array<float, 8> stocks{};
    for (std::size_t j = 0; j < stocks.size(); ++j) stocks[j] = get_padded(b, ind::INPUT_STOCKS.at(j));
    for (std::size_t k = 0; k < itr::SLOT_COUNT; ++k) {
      const sim::ProductionSlot slot = sim::industry_type_slot(*row, k);
      // Both end years count: a slot for 1900 to 1950 still produces in 1950 and is skipped in
      // 1951.
      if (slot.first_year > c.year || c.year > slot.last_year || slot.output_cargo == itr::NO_CARGO) continue;
      const double per_year = sim::cargo_slot_value(*row, k, type, c.year, false, false, stocks);
      // The stored byte is signed, so 0xFF reads as -1. Widening to 32 bits lets the sums of
      // several slots pass 127, as in 100 + 100 = 200.
      const std::int32_t produced = static_cast<std::int8_t>(get_padded(b, ind::PRODUCED.at(k)));
      const std::int32_t delivered = static_cast<std::int8_t>(get_padded(b, ind::DELIVERIES.at(k)));
      // Looks for an earlier slot with the same cargo. Two slots of one cargo at 1.5 and 2.0 per
      // year, with 3 and 4 produced, become one row of 3.5 and 7. Rows keep the order in which
      // their cargo first appears.
      auto it = std::ranges::find(outputs, slot.output_cargo, &Output::cargo);
      if (it == outputs.end()) {
        outputs.push_back({slot.output_cargo, per_year, produced, delivered});
      } else {
        it->per_year += per_year;
        it->produced += produced;
        it->delivered += delivered;
      }
    }
  }
  // Reached both when the type has no row and when no slot is active in this year.
  if (outputs.empty()) {
    right.push_back(InfoBlock{Paragraph{c.lang.app_text("This building produces no cargo this year.")}});
  } else {
    // The cells pushed for each row below must follow the order of these columns.
    const std::array<ColumnSpec, 4> specs{{{c.lang.app_text("Output"), 2.4F, 0},
                                           {c.lang.app_text("Per year"), 1.2F, RIGHT},
                                           {c.lang.app_text("Produced"), 1.1F, RIGHT},
                                           {c.lang.app_text("Delivered"), 1.1F, RIGHT}}};
    InfoTable t{.title = c.lang.app_text("Production"), .table = {columns_from_specs(specs), {}, {}}};
    for (std::size_t e = 0; e < outputs.size(); ++e) {
      const Output& o = outputs[e];
      t.table.rows.push_back({cargo_name(c.lang, o.cargo), one_decimal(o.per_year), i32_to_string(o.produced),
                              i32_to_string(o.delivered)});
      // The mark is the row's index in `outputs`, not the cargo number.
      t.table.row_marks.push_back(static_cast<std::uint32_t>(e));
    }
    right.push_back(InfoBlock{std::move(t)});
  }
  // The inputs are named by the prepared row, so without one there is nothing to list.
  if (!row) return;
  const std::array<ColumnSpec, 2> specs{
      {{c.lang.app_text("Input"), 2.6F, 0}, {c.lang.app_text("Stock"), 1.2F, RIGHT}}};
  InfoTable inputs{.title = c.lang.app_text("Inputs"), .table = {columns_from_specs(specs), {}, {}}};
  for (std::size_t j = 0; j < itr::STOCK_MAP.count; ++j) {
    const std::uint8_t cargo = formats::get(core::Bytes(*row), itr::STOCK_MAP.at(j));
    if (cargo == itr::NO_CARGO) continue;
    inputs.table.rows.push_back(
        {cargo_name(c.lang, cargo), one_decimal(get_padded(b, ind::INPUT_STOCKS.at(j)))});
    // The mark is the stock position, which differs from the row index once an unused position is
    // skipped: with positions 0 and 3 in use, rows 0 and 1 carry marks 0 and 3.
    inputs.table.row_marks.push_back(static_cast<std::uint32_t>(j));
  }
  if (!inputs.table.rows.empty()) right.push_back(InfoBlock{std::move(inputs)});
}

}  // namespace

// Decides only what the list shows; `industry_page` doesn't ask it and builds a page for these
// types too.
bool industry_listed(std::uint8_t type) {
  return type != 0 && type != 18 && type != 39;
}

// The whole type number is added in both blocks, not its distance from 38: type 37 gives 920 + 37
// = 957 and type 38 gives 2972 + 38 = 3010.
std::uint32_t industry_type_text_id(std::uint8_t type) {
  return (type < FIRST_LATER_TYPE ? FIRST_TYPE_TEXT : LATER_TYPE_TEXT) + type;
}

// Hands over a numbered label such as "Building 12" as the fallback text for type 12.
std::string industry_type_name(const Lang& lang, std::uint8_t type) {
  return lang.text(industry_type_text_id(type), lang.app_fmt("Building %1", {std::to_string(type)}));
}

InfoTable industries_list(const PageContext& c) {
  const std::array<ColumnSpec, 8> specs{{{c.lang.app_text("Industry"), 2.6F, 0},
                                         {c.lang.app_text("Place"), 2.0F, 0},
                                         {c.lang.app_text("Owner"), 2.2F, 0},
                                         {c.lang.app_text("Built"), 0.8F, RIGHT},
                                         {c.lang.app_text("Rating"), 0.9F, RIGHT},
                                         {c.lang.app_text("Stations"), 0.9F, RIGHT},
                                         {c.lang.app_text("Received"), 1.0F, RIGHT},
                                         {c.lang.app_text("Location"), 1.3F, RIGHT}}};
  InfoTable t{.title = c.lang.app_text("Industries"), .table = {columns_from_specs(specs), {}, {}}};
  const formats::RecordPool& pool = c.world.state->map.pool(PoolKind::Industry);
  // Rows follow the pool's own order; an id that finds no record is skipped.
  for (std::uint64_t id : pool.order_ids) {
    const formats::PoolRecord* r = pool.find(id);
    if (r == nullptr || r->bytes.size() < TYPE_REACH) continue;
    const core::Bytes b(r->bytes);
    const std::uint8_t type = get_padded(b, ind::INDUSTRY_TYPE);
    if (!industry_listed(type)) continue;
    // Owner 0 means no company, shown as "-" here and as "none" on the page.
    const std::uint16_t owner = get_padded(b, ind::OWNER_ID);
    t.table.rows.push_back({industry_type_name(c.lang, type), place_label(c.world, get_padded(b, ind::PLACE)),
                            owner != 0 ? company_name(c.world, owner) : "-",
                            std::to_string(static_cast<std::uint16_t>(get_padded(b, ind::STARTED_YEAR))),
                            std::to_string(get_padded(b, ind::LEVEL_PERCENT)),
                            i8_to_string(static_cast<std::int8_t>(get_padded(b, ind::LINKED_STATIONS))),
                            std::to_string(get_padded(b, ind::YEAR_INPUT)), location(b)});
    // The mark is the industry's pool id, narrowed to the 32 bits that `industry_page` takes, so
    // it stays right although skipped records leave gaps.
    t.table.row_marks.push_back(static_cast<std::uint32_t>(id));
  }
  return t;
}

// Looks the industry up by its pool id. An unknown id gives a detail with a title and no blocks,
// so callers always get something to show.
InfoDetail industry_page(const PageContext& c, std::uint32_t industry) {
  const formats::PoolRecord* r = c.world.state->map.pool(PoolKind::Industry).get(industry);
  if (r == nullptr) return InfoDetail{.title = c.lang.text(190, "Industry"), .subtitle = {}, .page = {}};
  const core::Bytes b(r->bytes);
  const std::uint8_t type = get_padded(b, ind::INDUSTRY_TYPE);
  const std::uint16_t place = get_padded(b, ind::PLACE);
  const std::uint16_t owner = get_padded(b, ind::OWNER_ID);
  // The year end stores a change of value there, which may be negative.
  const auto thousands = static_cast<std::int16_t>(get_padded(b, ind::YEAR_THOUSANDS));
  InfoDetail page{
      .title = industry_type_name(c.lang, type), .subtitle = place_label(c.world, place), .page = {}};
  // The price is shown only for an owned industry. The profit is stored in thousands and keeps its
  // sign, so -12 is shown as the digits of -12000.
  page.page.left.push_back(InfoBlock{KeyValues{{
      {c.lang.app_text("Type"), industry_type_name(c.lang, type)},
      {c.lang.app_text("Place"), place_label(c.world, place)},
      {c.lang.app_text("Location"), location(b)},
      {c.lang.app_text("Owner"), owner != 0 ? company_name(c.world, owner) : c.lang.app_text("none")},
      {c.lang.app_text("Price paid"), owner != 0 ? group_digits(get_padded(b, ind::PRICE_PAID)) : "-"},
      {c.lang.app_text("Built"),
       std::to_string(static_cast<std::uint16_t>(get_padded(b, ind::STARTED_YEAR)))},
      {c.lang.app_text("Profitability"),
       std::to_string(get_padded(b, ind::LEVEL_PERCENT)) + "  (100 = neutral)"},
      {c.lang.app_text("Profit last year"), group_digits(static_cast<double>(thousands) * 1000.0)},
      {c.lang.app_text("Linked stations"),
       i8_to_string(static_cast<std::int8_t>(get_padded(b, ind::LINKED_STATIONS)))},
      {c.lang.app_text("Lots received (yr)"), std::to_string(get_padded(b, ind::YEAR_INPUT))},
  }}});
  // Appends to the right column: the production table or its replacement paragraph first, then the
  // inputs if there are any.
  supply_and_demand(c, b, page.page.right);
  return page;
}

}  // namespace kelvo::game
