// The trains list and a train's page.

#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-game/info/builders.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/text/lang.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kelvo::game {
namespace {

namespace tr = formats::train_record;
namespace car = formats::car_record;
namespace rs = formats::route_stop;
using formats::get_padded;
using formats::PoolKind;
using KeyValues = ui::UiTextBlock::KeyValues;
using Paragraph = ui::UiTextBlock::Paragraph;

constexpr std::uint8_t RIGHT = 1;
// Bounds the walk in train_cars, so links that run in a circle cannot keep it going forever.
constexpr std::size_t MAX_CARS = 64;
constexpr std::uint8_t ENGINE_CLASS = 0;
constexpr std::uint8_t TENDER_CLASS = 1;
// This value and the two after it share the `at48` field with plain cargo types, so vehicle_text
// must test for them before it reads the field as a cargo.
constexpr std::uint8_t RESTAURANT_CAR = 44;
constexpr std::uint8_t CABOOSE = 45;
constexpr std::uint8_t ANY_CARGO = 127;
// The wait rule sits in the top two bits of a stop's flags; the other six bits do not affect it.
constexpr std::uint8_t WAIT_RULE = 0xC0;
constexpr std::uint8_t WAIT_HALF = 0x40;
constexpr std::uint8_t WAIT_FULL = 0x80;

using Stops = std::vector<std::pair<std::uint32_t, std::uint8_t>>;

// The train's stops from its extras; none when it has no entry.
Stops route_of(const PageContext& c, core::Bytes train, std::uint64_t id) {
  const auto& list = c.world.state->map.train_extras;
  // The list follows the pool's order, mostly ascending ids.
  auto it = std::lower_bound(list.begin(), list.end(), id,
                             [](const formats::TrainExtras& e, std::uint64_t v) { return e.train_id < v; });
  // The binary search result counts only if its id matches. Where the list is out of order it can
  // miss an entry that exists: with ids 5, 9, 3 a search for 3 lands on 5, and the scan from the
  // start then finds it.
  if (it == list.end() || it->train_id != id)
    it = std::find_if(list.begin(), list.end(),
                      [&](const formats::TrainExtras& e) { return e.train_id == id; });
  if (it == list.end()) return {};
  // The stop count comes from the train record and the bytes from the extras, so the two can
  // disagree; collect_pairs takes the smaller.
  return collect_pairs(it->stops, get_padded(train, tr::STOP_COUNT));
}

// Null when the car's type lies beyond the model table, so callers must test it. The pointer
// refers into the table itself and lasts no longer than that vector stays unchanged.
const formats::ModelRow* vehicle_kind(const PageContext& c, core::Bytes car) {
  const std::uint8_t k = get_padded(car, car::CAR_TYPE);
  return k < c.tables.model_rows.size() ? &c.tables.model_rows[k] : nullptr;
}

// The first engine in chain order names the train; further engines are not mentioned. "-" stands
// for a train with no vehicle of the engine class.
std::string engine_of(const PageContext& c, const std::vector<const formats::PoolRecord*>& cars) {
  for (const formats::PoolRecord* r : cars)
    if (const formats::ModelRow* m = vehicle_kind(c, r->bytes); m != nullptr && m->kind == ENGINE_CLASS)
      return engine_label(c.tables, c.lang, m->engine);
  return "-";
}

// A negative owner is raised to 0 before the cast, which would otherwise make a huge 64-bit id of
// it.
std::string company_of(const PageContext& c, core::Bytes train) {
  return company_name(c.world, static_cast<std::uint64_t>(std::max(get_padded(train, tr::OWNER), 0)));
}

// Whole years since the engine's year, not below 0: in 1890 an engine of 1885 is 5 years old, and
// one dated 1892 shows 0 rather than -2.
std::int32_t age_of(const PageContext& c, core::Bytes train) {
  return std::max(static_cast<std::int32_t>(c.year) - get_padded(train, tr::ENGINE_YEAR), 0);
}

// The model's class decides first, and `at48` is consulted only for what is neither engine nor
// tender. A type beyond the model table is shown by its number, as in "Vehicle 200".
std::string vehicle_text(const PageContext& c, core::Bytes car) {
  const std::uint8_t k = get_padded(car, car::CAR_TYPE);
  const formats::ModelRow* m = vehicle_kind(c, car);
  if (m == nullptr) return c.lang.app_fmt("Vehicle %1", {std::to_string(k)});
  if (m->kind == ENGINE_CLASS) return engine_label(c.tables, c.lang, m->engine);
  if (m->kind == TENDER_CLASS) return c.lang.app_text("Tender");
  switch (m->at48) {
    case RESTAURANT_CAR:
      return c.lang.app_text("Restaurant car");
    case CABOOSE:
      return c.lang.app_text("Caboose");
    case ANY_CARGO:
      return c.lang.app_text("Car");
    default:
      return c.lang.app_fmt("%1 car", {cargo_name(c.lang, m->at48)});
  }
}

std::string cargo_text(const PageContext& c, core::Bytes car) {
  // Lot ids are 16 bits: the low half of the stored word.
  const auto lot = static_cast<std::uint16_t>(get_padded(car, car::LOT));
  // A record that ends before the lot field counts as empty, as does lot 0. Because of the 16-bit
  // cut, a stored 0x00120005 means lot 5 and 0x00120000 means none.
  if (car.size() <= car::LOT.offset || lot == 0) return c.lang.app_text("empty");
  const formats::PoolRecord* r = c.world.state->map.pool(PoolKind::Lot).find(lot);
  // The car refers to a lot that the pool does not hold, so the cargo's type is unknown and only
  // the fact of a load is shown.
  if (r == nullptr) return c.lang.app_text("loaded");
  return cargo_name(c.lang, get_padded(core::Bytes(r->bytes), formats::lot_record::CARGO));
}

// Vehicles are numbered from 1 on screen, while the row marks hold their index from 0 in `cars`.
InfoTable consist_table(const PageContext& c, const std::vector<const formats::PoolRecord*>& cars) {
  const std::array<ColumnSpec, 3> specs{
      {{"#", 0.5F, RIGHT}, {c.lang.app_text("Vehicle"), 3.0F, 0}, {c.lang.app_text("Cargo"), 2.0F, 0}}};
  InfoTable t{.title = c.lang.app_text("Consist"), .table = {columns_from_specs(specs), {}, {}}};
  for (std::size_t i = 0; i < cars.size(); ++i) {
    const core::Bytes b(cars[i]->bytes);
    t.table.rows.push_back({std::to_string(i + 1), vehicle_text(c, b), cargo_text(c, b)});
    t.table.row_marks.push_back(static_cast<std::uint32_t>(i));
  }
  return t;
}

// `current` is the index from 0 of the stop to point out; a negative value marks none.
InfoTable route_table(const PageContext& c, const Stops& stops, std::int8_t current) {
  const std::array<ColumnSpec, 3> specs{
      {{"#", 0.5F, RIGHT}, {c.lang.app_text("Station"), 3.0F, 0}, {c.lang.app_text("Wait"), 2.0F, 0}}};
  InfoTable t{.title = c.lang.app_text("Route"), .table = {columns_from_specs(specs), {}, {}}};
  for (std::size_t b = 0; b < stops.size(); ++b) {
    const auto [station, flags] = stops[b];
    std::string number = std::to_string(b + 1);
    // The screen number is one higher than the index, so a current stop of 2 marks the third row
    // as "3>".
    if (current >= 0 && static_cast<std::size_t>(current) == b) number += ">";
    // The waypoint flag is tested first, so a waypoint's station field is not looked up as a
    // station.
    t.table.rows.push_back(
        {std::move(number),
         (flags & rs::FLAG_WAYPOINT) != 0 ? c.lang.app_text("waypoint") : station_name(c.world, station),
         stop_wait_text(c.lang, flags)});
    t.table.row_marks.push_back(static_cast<std::uint32_t>(b));
  }
  return t;
}

}  // namespace

// Returns 1 for half full, 2 for full and 0 for no wait. 0x41 gives 1 and 0x80 gives 2; with both
// bits set, as in 0xC0, neither case matches and the result is 0.
std::uint8_t stop_wait_rule(std::uint8_t flags) {
  switch (flags & WAIT_RULE) {
    case WAIT_HALF:
      return 1;
    case WAIT_FULL:
      return 2;
    default:
      return 0;
  }
}

std::string stop_wait_text(const Lang& lang, std::uint8_t flags) {
  switch (stop_wait_rule(flags)) {
    case 1:
      return lang.app_text("half full");
    case 2:
      return lang.app_text("full");
    default:
      return lang.app_text("no wait");
  }
}

// Follows the chain from the train's first car through each car's link to the one behind it, front
// to back. It ends at an id of 0 or less, an id without a record, a car linked to itself, or
// MAX_CARS entries. The pointers refer to the pool's own records, so they must not be kept across
// a change to the pool.
std::vector<const formats::PoolRecord*> train_cars(const sim::World& world, core::Bytes train) {
  std::vector<const formats::PoolRecord*> cars;
  if (!world.state) return cars;
  const formats::RecordPool& pool = world.state->map.pool(PoolKind::Car);
  std::int32_t id = get_padded(train, tr::FIRST_CAR);
  while (id > 0 && cars.size() < MAX_CARS) {
    const formats::PoolRecord* r = pool.find(static_cast<std::uint64_t>(id));
    if (r == nullptr) break;
    cars.push_back(r);
    // This test catches just a car that points at itself; a circle through several cars repeats
    // them until the cap stops the loop.
    const std::int32_t next = get_padded(core::Bytes(r->bytes), car::BEHIND);
    if (next == id) break;
    id = next;
  }
  return cars;
}

// Splits the packed stop bytes into station and flags.
std::vector<std::pair<std::uint32_t, std::uint8_t>> collect_pairs(core::Bytes stops, std::size_t count) {
  std::vector<std::pair<std::uint32_t, std::uint8_t>> pairs;
  // Integer division leaves out a partial stop at the end: a count of 5 with bytes for three and a
  // half stops gives 3. Every subspan below is therefore a full stop, and the reads need no
  // padding.
  const std::size_t n = std::min(count, stops.size() / rs::SIZE);
  pairs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const core::Bytes stop = stops.subspan(i * rs::SIZE, rs::SIZE);
    pairs.emplace_back(formats::get(stop, rs::STATION), formats::get(stop, rs::FLAGS));
  }
  return pairs;
}

// One row per train record in pool order, each marked with the id that train_page takes. The
// world's state must be set, as it is read without a test.
InfoTable trains_list(const PageContext& c) {
  const std::array<ColumnSpec, 8> specs{{{c.lang.text(216, "Name"), 2.4F, 0},
                                         {c.lang.text(178, "Company"), 3.2F, 0},
                                         {c.lang.app_text("Engine"), 2.2F, 0},
                                         {c.lang.app_text("Cars"), 0.8F, RIGHT},
                                         {c.lang.app_text("Route"), 3.6F, 0},
                                         {c.lang.app_text("Speed"), 1.0F, RIGHT},
                                         {c.lang.app_text("Age"), 0.7F, RIGHT},
                                         {c.lang.text(36, "Profit"), 1.2F, RIGHT}}};
  InfoTable t{.title = c.lang.text(978, "Trains"), .table = {columns_from_specs(specs), {}, {}}};
  const formats::RecordPool& pool = c.world.state->map.pool(PoolKind::Train);
  for (std::uint64_t id : pool.order_ids) {
    const formats::PoolRecord* r = pool.find(id);
    if (r == nullptr) continue;
    const core::Bytes b(r->bytes);
    const std::vector<const formats::PoolRecord*> cars = train_cars(c.world, b);
    const Stops stops = route_of(c, b, id);
    // Only the first and last stops are named, so a route of a single stop shows the same station
    // on both sides of the dash.
    const std::string route = stops.empty() ? "-"
                                            : station_name(c.world, stops.front().first) + " - " +
                                                  station_name(c.world, stops.back().first);
    // The Cars column counts the whole chain, engines and tenders included.
    t.table.rows.push_back({train_label(c.lang, b), company_of(c, b), engine_of(c, cars),
                            std::to_string(cars.size()), route, speed_text(c.lang, b),
                            std::to_string(age_of(c, b)), "-"});
    t.table.row_marks.push_back(static_cast<std::uint32_t>(id));
  }
  return t;
}

// Places the key values and the consist on the left, the route and a note on the right. An id
// without a record gives an otherwise empty page titled "Trains".
InfoDetail train_page(const PageContext& c, std::uint32_t train) {
  const formats::PoolRecord* r = c.world.state->map.pool(PoolKind::Train).get(train);
  if (r == nullptr) return InfoDetail{.title = c.lang.text(978, "Trains"), .subtitle = {}, .page = {}};
  const core::Bytes b(r->bytes);
  const std::vector<const formats::PoolRecord*> cars = train_cars(c.world, b);
  const Stops stops = route_of(c, b, train);
  InfoDetail page{.title = train_label(c.lang, b), .subtitle = c.lang.text(978, "Trains"), .page = {}};
  // A record too short to hold the whole field counts as running.
  const bool stopped = b.size() >= tr::HALTED.end() && get_padded(b, tr::HALTED) != 0;
  KeyValues pairs{{
      {c.lang.text(178, "Company"), company_of(c, b)},
      {c.lang.app_text("Engine"), engine_of(c, cars)},
      {c.lang.app_text("Purchased"), std::to_string(get_padded(b, tr::ENGINE_YEAR))},
      {c.lang.app_text("Age"), c.lang.app_fmt("%1 years", {std::to_string(age_of(c, b))})},
      {c.lang.app_text("Speed"), speed_text(c.lang, b)},
      {c.lang.app_text("Status"), c.lang.app_text(stopped ? "stopped" : "running")},
      {c.lang.app_text("Weight"), c.lang.app_fmt("%1 t", {i32_to_string(get_padded(b, tr::TRAIN_WEIGHT))})},
      {c.lang.text(36, "Profit"), "-"},
  }};
  // The Condition row appears only for a broken-down train, and must be added before `pairs` is
  // moved into the page.
  if (b.size() >= tr::BREAKDOWN_HOLD.end() && get_padded(b, tr::BREAKDOWN_HOLD) != 0)
    pairs.pairs.emplace_back(c.lang.app_text("Condition"), c.lang.app_text("broken down"));
  page.page.left.push_back(InfoBlock{std::move(pairs)});
  page.page.left.push_back(InfoBlock{consist_table(c, cars)});
  page.page.right.push_back(InfoBlock{route_table(c, stops, get_padded(b, tr::CURRENT_STOP))});
  page.page.right.push_back(InfoBlock{Paragraph{c.lang.app_text(
      "TODO: profit, cargo carried per stop and the schedule status are not decoded in the save yet.")}});
  return page;
}

// Returns only the title of the page it builds: the train's label, or "Trains" for an id without a
// record. No page context means no value.
std::optional<std::string> train_report_today(const App& app, std::uint32_t train) {
  const std::optional<PageContext> c = page_context(app);
  if (!c) return std::nullopt;
  return train_page(*c, train).title;
}

}  // namespace kelvo::game
