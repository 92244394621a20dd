/*
 * Collects place and station records as label candidates, then decides which of them fit on the
 * screen. build_city_labels needs both a world state and a game; it projects each record's tile
 * through the game camera and gives it a priority. layout_map_labels knows nothing of records or
 * the camera: it takes such candidates, drops and sorts them, estimates each text's size and keeps
 * those whose box is free. Nothing is stored between calls, so a moved camera needs both steps
 * again.
 */
#include "vesk-game/screen/maplabels.hpp"

#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/info/record_texts.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::game {
namespace {

using formats::PoolKind;
namespace place = formats::place_record;
namespace station = formats::station_record;

// Just long enough for the kind at byte 16; later fields such as ARCHITECTURE and HOUSES need
// their own size checks.
constexpr std::size_t PLACE_MIN_BYTES = 17;
constexpr std::uint8_t PLACE_CITY = 0;
constexpr std::uint8_t PLACE_PLAIN = 2;

// Characters, not bytes, of a UTF-8 text.
std::size_t char_count(const std::string& text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so "é" (C3 A9) counts as
  // one.
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Larger towns (byte 44) first, then by their houses.
std::int64_t place_priority(core::Bytes rec, std::uint8_t kind) {
  if (kind == PLACE_PLAIN) return 0;
  // A city whose byte 44 is 2 with 300 houses gets 2 * 1000 + 500 + 300 = 2800. The 500 keeps a
  // city with neither value above a plain place, which has 0. A short record simply goes without
  // the missing part.
  std::int64_t p = rec.size() >= place::ARCHITECTURE.end()
                       ? std::int64_t{get(rec, place::ARCHITECTURE)} * 1000 + 500
                       : 500;
  if (rec.size() >= place::HOUSES.end()) p += get(rec, place::HOUSES);
  return p;
}

// Where a tile's middle shows in the window.
struct LabelView {
  const render::Camera& camera;
  std::uint32_t width;
  std::uint32_t height;
  const formats::Map& map;  // for heights
};

// Adding 0.5 moves the point from the tile's corner to its middle.
render::ScreenPoint anchor(const LabelView& view, double x, double y) {
  return render::tile_to_screen(view.camera, view.width, view.height, view.map, static_cast<float>(x + 0.5),
                                static_cast<float>(y + 0.5));
}

void add_places(std::vector<MapLabel>& out, const sim::World& world, const LabelView& view) {
  const formats::RecordPool& pool = world.state->map.pool(PoolKind::Place);
  for (std::uint64_t id : pool.order_ids) {
    const formats::PoolRecord* r = pool.get(id);
    // The order list may name an id that has no record.
    if (r == nullptr || r->bytes.size() < PLACE_MIN_BYTES) continue;
    core::Bytes rec = r->bytes;
    // Byte 16: 0 for a city, 2 for a plain place; other places get no label.
    std::uint8_t kind = get(rec, place::SIZE_CLASS);
    if (kind != PLACE_CITY && kind != PLACE_PLAIN) continue;
    render::ScreenPoint at = anchor(view, static_cast<std::uint16_t>(get(rec, place::COLUMN)),
                                    static_cast<std::uint16_t>(get(rec, place::ROW)));
    out.push_back(MapLabel{place_label(world, id), at.x, at.y, place_priority(rec, kind), LabelKind::Place,
                           static_cast<std::uint8_t>(kind == PLACE_PLAIN ? 1 : 0)});
  }
}

void add_stations(std::vector<MapLabel>& out, const sim::World& world, const LabelView& view) {
  const formats::RecordPool& pool = world.state->map.pool(PoolKind::Station);
  for (std::uint64_t id : pool.order_ids) {
    const formats::PoolRecord* r = pool.get(id);
    if (r == nullptr || r->bytes.size() < station::ROW.end()) continue;
    auto x = static_cast<std::int32_t>(get(r->bytes, station::COLUMN));
    auto y = static_cast<std::int32_t>(get(r->bytes, station::ROW));
    render::ScreenPoint at = anchor(view, x, y);
    // Priority -1 lies below the 0 of plain places, so a station never takes the room of a place.
    out.push_back(MapLabel{station_name(world, id), at.x, at.y, -1, LabelKind::Station, 0});
  }
}

struct Box {
  float left, top, width, height;
};

// The gap widens the test on all four sides. With a gap of 3, a box ending at 50 collides with one
// starting at 52 but not with one starting at 53.
bool overlaps(const Box& a, const PlacedLabel& q, float gap) {
  return a.left + a.width + gap > q.left && a.left < q.left + q.width + gap &&
         a.top + a.height + gap > q.top && a.top < q.top + q.height + gap;
}

}  // namespace

std::vector<MapLabel> build_city_labels(const Lang& /*texts*/, const sim::World& world, const App& app) {
  std::vector<MapLabel> out;
  const GameSession* g = app.game();
  if (!world.state || g == nullptr) return out;
  const LabelView view{g->camera, app.window_size.first, app.window_size.second, world.state->map};
  add_places(out, world, view);
  add_stations(out, world, view);
  // A lone dash is dropped here; empty texts are left for layout_map_labels to drop.
  std::erase_if(out, [](const MapLabel& l) { return l.text == "-"; });
  return out;
}

std::vector<PlacedLabel> layout_map_labels(std::vector<MapLabel> candidates, float s, float u,
                                           float right_limit, float bottom_limit, float lift) {
  std::vector<PlacedLabel> placed;
  // Written as a negation so that a scale that is not a number also gives no labels.
  if (!(s >= MIN_LABEL_SCALE)) return placed;
  std::erase_if(candidates, [s](const MapLabel& l) {
    return l.text.empty() || (s < STATION_LABEL_SCALE && l.kind == LabelKind::Station);
  });
  // Stable, so labels of equal priority keep their record order and the same input gives the same
  // choice.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const MapLabel& a, const MapLabel& b) { return a.priority > b.priority; });
  // At scale 1 the city font is 9 + 10 = 19 and the station font 13.68, both before the interface
  // scale; growth stops at 26.
  float city_font = std::clamp(std::sqrt(s) * 9.0F + 10.0F, 11.0F, 26.0F);
  float station_font = std::max(0.72F * city_font, 10.0F);
  float gap = 3.0F * u;
  for (MapLabel& c : candidates) {
    bool is_station = c.kind == LabelKind::Station;
    float z = (is_station ? station_font : city_font) * u;
    float h = 1.3F * z;
    // The width is an estimate, not a measured text: six characters at size 19 and u = 1 give 0.62
    // * 19 * 6 + 6 = 76.68 pixels.
    float w = 0.62F * z * static_cast<float>(char_count(c.text)) + 6.0F * u;
    Box box{c.anchor_x - w / 2, c.anchor_y - (is_station ? 0.9F : 1.4F) * lift - h, w, h};
    // A label has to fit whole; one crossing an edge is left out, not clipped. The negated test
    // also turns away positions that are not numbers.
    if (!(box.top >= 0 && box.top + h <= bottom_limit && box.left >= 0 && box.left + w <= right_limit))
      continue;
    // Only labels already placed count, so a rejected label does not block those of lower
    // priority.
    if (std::any_of(placed.begin(), placed.end(),
                    [&](const PlacedLabel& q) { return overlaps(box, q, gap); }))
      continue;
    placed.push_back(PlacedLabel{std::move(c.text), box.left, box.top, w, h, z, c.kind, c.plain});
  }
  return placed;
}

}  // namespace kelvo::game
