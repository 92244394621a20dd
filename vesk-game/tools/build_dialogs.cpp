/*
 * Draws the six building dialogs and carries out what their buttons order. build_dialog_ui opens a
 * centred panel and hands it to the drawing function for the dialog's type, which reads the
 * current records and adds texts, lists and buttons with action ids. The buying and trading
 * methods check the state again, send a command to the simulation and then pop or rebuild the
 * dialog; a refusal goes to the status line. Both sides get the session, tables and player company
 * from ready(). Lists report rows, so drawing and acting must build them in the same order.
 */
#include "vesk-game/tools/build_dialogs.hpp"

#include "vesk-core/bytes.hpp"
#include "vesk-core/exact.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/info/builders.hpp"
#include "vesk-game/info/info_ui.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/screen/dialog_frame.hpp"
#include "vesk-game/screen/stationview.hpp"
#include "vesk-game/tools/buildtools.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-sim/build/station.hpp"
#include "vesk-sim/lookup.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace kelvo::game {
namespace {

using formats::get_padded;
using formats::PoolKind;
using ui::NodeKind;
using ui::NodeLayout;
namespace st = formats::station_record;
namespace ind = formats::industry_record;
namespace tr = formats::train_record;
namespace ter = formats::territory_record;
namespace gl = formats::global_field;

constexpr std::uint32_t KIND_STATIONS = 8;
// improvements_cost walks bits 0 to 29 of a selection; higher bits cost nothing.
constexpr std::uint32_t IMPROVEMENT_BITS = 30;
// The improvement described when the purchase dialog is opened by name, the same 3 that a click on
// "Buy buildings" starts with.
constexpr std::uint32_t FIRST_FOCUS = 3;
// This and the next two are text ids passed along with a command, so that a refusal for money is
// worded to suit the purchase: construction, a train or a building.
constexpr std::uint32_t NO_MONEY_TEXT = 394;
constexpr std::uint32_t NO_TRAIN_MONEY_TEXT = 354;
constexpr std::uint32_t BUILDING_MONEY_TEXT = 2289;
// Bit 2, the place of "Buy buildings" in RIGHT_KINDS: 1 << 2 is 4.
constexpr std::uint8_t RIGHT_BUY_BUILDINGS = 4;
// The four bits of RIGHT_KINDS together: 1 + 2 + 4 + 8.
constexpr std::uint8_t ALL_RIGHTS = 15;
// The two results of building_trade_mode that bring a trade button. building_dialog uses 2 when no
// game is ready, which matches neither.
constexpr std::uint8_t TRADE_BUY = 0;
constexpr std::uint8_t TRADE_SELL = 1;
// Parts per leg of the drawn route. Both ends are plotted, so a leg gets 41 points.
constexpr std::uint32_t ROUTE_STEPS = 40;

constexpr ui::Rgba8 HEADING{230, 194, 106, 255};
constexpr ui::Rgba8 DIM{180, 170, 142, 255};
constexpr ui::Rgba8 BODY{238, 228, 200, 255};
constexpr ui::Rgba8 NEGATIVE{240, 140, 122, 255};
constexpr ui::Rgba8 OWNED{154, 224, 138, 255};
constexpr ui::Rgba8 PICTURE_FRAME{0x0c, 0x0f, 0x0c, 0xd8};
// The light texts above want a dark panel beneath them.
constexpr ui::Rgba8 PANEL{0x1c, 0x21, 0x1e, 0xff};
// Route map colours are packed with red in the lowest byte, because plot writes bits 0 to 7 first.
// 0xff40e0f0 thus becomes red 240, green 224, blue 64, alpha 255.
constexpr std::uint32_t ROUTE_WHITE = 0xffffffff;
constexpr std::uint32_t OWN_STATION = 0xff40e040;
constexpr std::uint32_t OTHER_STATION = 0xff40e0f0;

// Base panel sizes of tags 2 to 7.
constexpr std::array<std::pair<float, float>, 6> BASE_SIZES{
    {{900, 560}, {640, 560}, {860, 540}, {1000, 580}, {760, 520}, {640, 360}}};

// One row of the rights dialog. price_text is the wording used with text id `text`, and its %1
// takes the price.
struct RightKind {
  std::string_view short_name;
  std::uint32_t text;
  std::string_view price_text;
};
// The order is fixed: the index serves as the bit in the held rights, as the number passed to
// rights_cost and as the offset of the button's action id.
constexpr std::array<RightKind, 4> RIGHT_KINDS{{
    {"Run trains", 2459, "Rights to run trains in this territory will cost %1"},
    {"Lay track", 2460, "Rights to lay track in this territory will cost %1"},
    {"Buy buildings", 2461, "Rights to buy buildings in this territory will cost %1"},
    {"Build stations", 2462, "Rights to build stations in this territory will cost %1"},
}};

// A game the dialogs may act in: a current world with the data tables and a
// player company.
struct Ready {
  // The references lead into the session, its world state and the application's tables, so a Ready
  // is meant for the span of one call and must not be stored.
  GameSession& game;
  const sim::SimState& state;
  const formats::DataTables& tables;
  std::int32_t company;
};

// Each test guards the access after it, so the order matters. The session loses its const here so
// that drawing code with a const App and the buying methods can share one check.
std::optional<Ready> ready(const App& app) {
  auto* g = const_cast<GameSession*>(app.game());
  if (g == nullptr || !g->world.state || g->world.state->map.version < formats::MAP_VERSION_9032 ||
      !app.data_tables)
    return std::nullopt;
  // A world without a player company is not ready either, so the dialogs then offer nothing to
  // buy.
  const std::optional<std::int32_t> company = player_company(*g->world.state);
  if (!company) return std::nullopt;
  return Ready{*g, *g->world.state, *app.data_tables, *company};
}

// A null record reads as zero, which lets callers chain a lookup and a read. Where zero could be
// mistaken for a real value, such as an owner, the caller must test the record as well.
template <class T>
T field(const formats::PoolRecord* r, formats::Field<T> f) {
  return r != nullptr ? get_padded(core::Bytes(r->bytes), f) : T{};
}

// A global block too short to hold the field reads as 0. The callers here take 0 as "not allowed",
// so a short block switches the feature off.
std::uint8_t global_byte(const sim::SimState& state, formats::Field<std::uint8_t> f) {
  return state.map.global.size() >= f.end() ? formats::get(core::Bytes(state.map.global), f) : 0;
}

// Keeps pool order. The route editor's station list and player_station_at both rely on it to turn
// a row into a station id and back, so sorting one of them alone would add the wrong stop.
std::vector<std::uint32_t> own_stations(const sim::SimState& state, std::int32_t company) {
  std::vector<std::uint32_t> out;
  for (const formats::PoolRecord& r : state.map.pool(PoolKind::Station).records)
    if (field(&r, st::COMPANY) == company) out.push_back(static_cast<std::uint32_t>(r.id));
  return out;
}

// Keeps pool order too; route_source_trains and with it the rows of the route list follow it.
std::vector<std::uint32_t> own_trains(const sim::SimState& state, std::int32_t company) {
  std::vector<std::uint32_t> out;
  for (const formats::PoolRecord& r : state.map.pool(PoolKind::Train).records)
    if (field(&r, tr::OWNER) == company) out.push_back(static_cast<std::uint32_t>(r.id));
  return out;
}

// The size is rounded to a whole number after scaling: a 15 unit text at factor 0.9 is 13.5 and
// becomes 14.
ui::TextStyle sized(ui::TextClass cls, float factor) {
  ui::TextStyle t = ui::text_style(cls);
  t.size = std::round(t.size * factor);
  return t;
}

// A panel's root and its measures.
struct Frame {
  // Positions and sizes passed to these helpers are already scaled, unless noted at the helper. s
  // is the scale factor, w and h are the panel's final size after fitting it to the window.
  App& app;
  std::size_t root;
  float s;
  float w;
  float h;

  void label(std::string text, ui::TextStyle style, ui::Rgba8 colour, float x, float y, float width,
             float height, std::uint8_t align = ui::ALIGN_LEFT) const {
    app.ui.child(root, NodeKind{NodeKind::Label{std::move(text), style, colour, false, align}},
                 NodeLayout{.offset_x = x, .offset_y = y, .width = width, .height = height});
  }
  void title(std::string text, float width) const {
    label(std::move(text), sized(ui::TextClass::Large, 0.8F * s), HEADING, 14 * s, 8.4F * s, width, 30 * s);
  }
  // Without y the button sits in the bottom row, 44 units above the lower edge, so at scale 1 a
  // panel 560 high puts it at 516. A height of 0 stands for the usual 30 units.
  void button(std::string text, std::uint32_t action, bool enabled, float x, float width,
              std::optional<float> y = std::nullopt, float height = 0, float text_factor = 1) const {
    app.ui.child(root,
                 NodeKind{NodeKind::Button{.text = std::move(text),
                                           .style = sized(ui::TextClass::Small, text_factor * s),
                                           .action = action,
                                           .enabled = enabled}},
                 NodeLayout{.offset_x = x,
                            .offset_y = y.value_or(h - 44 * s),
                            .width = width,
                            .height = height > 0 ? height : 30 * s});
  }
  // Unlike in button, both measures are unscaled here and multiplied by s below. The defaults
  // leave 144 - 130 = 14 units to the right edge, the margin used across the dialogs.
  void close(const char* text = "Close", float x_from_right = 144, float width = 130) const {
    button(app.lang.app_text(text), action_id(BuildDialogAction::Close), true, w - x_from_right * s,
           width * s);
  }
  // row_h is unscaled and multiplied by s here, while the position and size are taken as they
  // come. An empty `selected` highlights no row.
  void list(std::vector<std::string> rows, std::optional<std::uint64_t> selected, std::uint32_t action,
            float x, float y, float width, float height, float row_h, float text_factor) const {
    app.ui.child(root,
                 NodeKind{NodeKind::List{.selected = selected,
                                         .rows = std::move(rows),
                                         .first_row = 0,
                                         .style = sized(ui::TextClass::Small, text_factor * s),
                                         .row_height = std::round(row_h * s),
                                         .action = action}},
                 NodeLayout{.offset_x = x, .offset_y = y, .width = width, .height = height});
  }
  void text_block(std::string_view text, float factor, float x, float y, float width, float height) const {
    const ui::TextStyle style = sized(ui::TextClass::Body, factor * s);
    // Estimates the characters per line by taking half the text size as the mean width: 400 wide
    // at size 16 gives 50. The size counts as at least 1, which rules out a division by zero, and
    // a line gets at least 10 characters.
    const auto chars = static_cast<std::size_t>(std::max(width / (0.5F * std::max(style.size, 1.0F)), 10.0F));
    app.ui.child(root,
                 NodeKind{NodeKind::TextView{.lines = split_text_lines(text, chars),
                                             .first_line = 0,
                                             .style = style,
                                             .line_height = std::round(style.size * 1.25F),
                                             .colour = DIM}},
                 NodeLayout{.offset_x = x, .offset_y = y, .width = width, .height = height});
  }
};

// The scale comes from the window height alone, but width and height are also cut to the window.
// On a narrow window w is therefore less than base width times s, which is why the dialogs take
// column widths from w.
Frame open_frame(App& app, std::uint8_t tag) {
  const auto [lw, lh] = logical_window(app);
  const auto [w, h] = build_panel_size(tag, lw, lh);
  const std::size_t root = app.ui.root(
      NodeKind{NodeKind::Panel{ui::PanelStyle::Fill, PANEL}},
      NodeLayout{.offset_x = 0, .offset_y = 0, .width = w, .height = h, .anchor = ui::Anchor::Centre});
  return Frame{app, root, build_dialog_scale(lh), w, h};
}

// Tests for the record before a page is built from it. When it is gone, for example after the
// train was sold, the calling dialog returns and adds nothing to its panel.
std::optional<PageContext> context_if(const App& app, PoolKind kind, std::uint32_t id) {
  std::optional<PageContext> c = page_context(app);
  if (!c || sim::record(*c->world.state, kind, id) == nullptr) return std::nullopt;
  return c;
}

// The box starts at 0.6 of the width and ends 14 units before the right edge; the text is aligned
// to that end.
void sub_title(const Frame& f, std::string text) {
  f.label(std::move(text), sized(ui::TextClass::Small, 0.9F * f.s), DIM, 0.6F * f.w, 8.4F * f.s,
          0.4F * f.w - 14 * f.s, 30 * f.s, ui::ALIGN_RIGHT);
}

// ---- station ----

StationViewKey view_key(const sim::SimState& state, std::uint32_t station) {
  const formats::PoolRecord* s = sim::record(state, PoolKind::Station, station);
  const std::int32_t building = field(s, st::BUILDING);
  // Ids of 0 and below mean that the station has no building. Without the station or its building
  // the empty key is returned, since there is no style to draw.
  const formats::PoolRecord* b = building > 0 ? sim::record(state, PoolKind::Industry, building) : nullptr;
  if (s == nullptr || b == nullptr) return {};
  // Bit 0 of the flags and the separate bit4 value become the arguments a and b of
  // station_view_bits.
  const auto [flags, bit4] = station_track_flags(state, static_cast<std::int32_t>(station));
  return StationViewKey{.background = static_cast<std::uint32_t>(field(s, st::PICTURE_CLASS)),
                        .look = field(b, ind::STATION_STYLE),
                        .bits = station_view_bits(field(s, st::SERVICES), (flags & 1U) != 0, bit4)};
}

// A single picture is shared by every station view, so its contents are redrawn when another
// station, or a change to this one, yields a different key.
void station_picture(App& app, const Frame& f, std::uint32_t station, float x, float y, float w, float h) {
  if (!app.artwork.station_view_picture || !app.assets) return;
  const StationViewKey key = view_key(*app.game()->world.state, station);
  // The dialog is rebuilt on many clicks; comparing keys spares a redraw when the view is the same
  // as before.
  if (app.station_view_cache != key) {
    std::optional<core::ByteVec> pixels =
        draw_station_view(*app.assets, static_cast<std::int32_t>(key.background), key.look, key.bits);
    // If drawing fails, the cached key stays as it was, so the next rebuild tries again.
    if (pixels) {
      app.picture_updates.emplace_back(*app.artwork.station_view_picture,
                                       std::make_shared<const std::vector<std::uint8_t>>(std::move(*pixels)));
      // Stored only once the new pixels are queued, since the key must describe what the picture
      // will show.
      app.station_view_cache = key;
    }
  }
  app.ui.child(f.root, NodeKind{NodeKind::Image{*app.artwork.station_view_picture, 0}},
               NodeLayout{.offset_x = x, .offset_y = y, .width = w, .height = h});
}

// Picture and first block on the left, the other column on the right. Nothing is changed here; the
// buttons act through their ids.
void station_dialog(App& app, const Frame& f, std::uint32_t station) {
  const std::optional<PageContext> c = context_if(app, PoolKind::Station, station);
  if (!c) return;
  const InfoDetail page = station_page(*c, station);
  const float s = f.s;
  f.title(page.title, 0.6F * f.w);
  sub_title(f, page.subtitle);
  const float pw = 0.44F * f.w;
  const float second = (f.h - 98 * s) * 0.7F;
  // The picture keeps the ratio 1024 to 569 but may take at most 70% of the free height. In a
  // panel of 900 by 560 at scale 1 the width is 396, the ratio gives 220 and the limit 323, so 220
  // is used. A NaN limit is ignored.
  const float ph = std::isnan(second) ? pw * 569 / 1024 : std::min(pw * 569 / 1024, second);
  app.ui.child(f.root, NodeKind{NodeKind::Panel{ui::PanelStyle::Fill, PICTURE_FRAME}},
               NodeLayout{.offset_x = 14 * s, .offset_y = 40 * s, .width = pw, .height = ph});
  station_picture(app, f, station, 14 * s, 40 * s, pw, ph);
  // Just the first block goes under the picture. Taking first(1) of an empty span is not allowed,
  // hence the test.
  if (!page.page.left.empty())
    draw_page_column(app.ui, f.root, std::span(page.page.left).first(1), 14 * s, 44 * s + ph, pw, s);
  // The width left after the picture and three margins of 14 units: left, between the columns and
  // right.
  draw_page_column(app.ui, f.root, page.page.right, 28 * s + pw, 40 * s, f.w - 42 * s - pw, s);
  const sim::SimState& state = *c->world.state;
  const std::optional<Ready> r = ready(app);
  // Matches the ownership and permission tests of buy_station_improvements, so the dialog is not
  // offered where the purchase would be turned down for them. Cash is left to the next dialog.
  const bool can_buy = r &&
                       field(sim::record(state, PoolKind::Station, station), st::COMPANY) == r->company &&
                       global_byte(state, gl::IMPROVEMENTS_ALLOWED) != 0;
  f.button(app.lang.app_text("Buy buildings"), action_id(BuildDialogAction::BuyBuildings), can_buy, 14 * s,
           169 * s);
  f.close();
}

// Taken from the game clock, not the computer's; what is on offer depends on this year and month.
std::pair<std::int32_t, std::int32_t> today(const GameSession& g) {
  const sim::GameDate d = sim::GameDate::of(g.world.clock);
  return {d.year, d.month};
}

// Worked out anew on each call. Without a ready game the list is empty, which also makes
// improvement_selectable answer false.
std::vector<ImprovementOffer> improvement_offers(const App& app, std::uint32_t station) {
  const std::optional<Ready> r = ready(app);
  if (!r) return {};
  const auto [year, month] = today(r->game);
  return station_improvement_offers(r->tables, r->state, static_cast<std::int32_t>(station), year, month);
}

// A built or replaced improvement is ticked but cannot be chosen.
bool offer_enabled(const ImprovementOffer& o) {
  return o.available && !o.built && !o.replaced;
}

// Shows one line per offer, then the description of the last toggled one, the cost and the
// buttons. The ticks are held in d.improvements, one bit per improvement number.
void improvements_dialog(App& app, const Frame& f, const Dialog::StationBuyDialog& d) {
  const float s = f.s;
  f.title(app.lang.app_text("Buy buildings"), f.w - 28 * s);
  const std::vector<ImprovementOffer> offers = improvement_offers(app, d.station);
  const std::optional<Ready> r = ready(app);
  const float n = static_cast<float>(offers.size());
  // Shares the free height among the offers: at 560 high and scale 1, 20 offers get 410 / 20 =
  // 20.5 each. 30 offers would get 13.7 and are held at 14. Counting at least one offer avoids
  // dividing by zero.
  const float row = std::clamp((f.h - 150 * s) / std::max(n, 1.0F), 14.0F, 26 * s);
  const ui::TextStyle style = sized(ui::TextClass::Small, 0.85F * s);
  for (std::size_t i = 0; i < offers.size(); ++i) {
    const ImprovementOffer& o = offers[i];
    const float y = 40 * s + static_cast<float>(i) * row;
    const bool enabled = offer_enabled(o);
    // A built improvement is shown ticked although its bit need not be set in d.improvements, so
    // the tick alone does not put it into the cost.
    app.ui.child(
        f.root,
        NodeKind{NodeKind::Toggle{
            .text = app.lang.text(1043 + o.improvement,
                                  app.lang.app_fmt("Improvement %1", {std::to_string(o.improvement)})),
            .style = style,
            .action = action_id(BuildDialogAction::FirstImprovement, o.improvement),
            .selected = (d.improvements >> o.improvement & 1U) != 0 || o.built,
            .enabled = enabled}},
        NodeLayout{.offset_x = 14 * s, .offset_y = y, .width = 0.58F * f.w, .height = row - 2});
    // The order decides when several flags are set: "built" wins over "replaced", and a price is
    // shown only when neither holds.
    std::string status = o.built       ? app.lang.app_text("built")
                         : o.replaced  ? app.lang.app_text("replaced")
                         : o.available ? group_digits(o.price)
                                       : app.lang.app_text("not yet available");
    f.label(std::move(status), style, enabled ? HEADING : DIM, 14 * s + 0.58F * f.w, y, 0.42F * f.w - 28 * s,
            row, ui::ALIGN_RIGHT);
  }
  // d.value is the improvement number, so number 5 shows text 1081. The offset n * row puts it
  // right below the last line.
  f.text_block(game_text(app.lang, 1076 + d.value), 0.6F, 14 * s, 40 * s + n * row + 4, f.w - 28 * s, 40 * s);
  // Uses the same function as the purchase, so the sum shown is worked out like the one that is
  // checked against the cash.
  const std::int64_t cost = improvements_cost(app, d.station, d.improvements);
  const double cash = r ? read_company_cash(r->state, r->company) : 0;
  const bool short_of_cash = cash < static_cast<double>(cost);
  f.label(replace_placeholder(app.lang.app_text("Cost: %1"), "%1", group_digits(static_cast<double>(cost))),
          sized(ui::TextClass::Small, s), short_of_cash ? NEGATIVE : HEADING, 14 * s, f.h - 44 * s,
          0.4F * f.w, 30 * s);
  // Needs at least one chosen bit. Cash equal to the cost is enough: with 500 in hand, a cost of
  // 500 keeps the button enabled.
  f.button(app.lang.text(1912, "Purchase"), action_id(BuildDialogAction::PurchaseImprovements),
           !short_of_cash && d.improvements != 0, f.w - 254 * s - 8, 120 * s);
  f.button(app.lang.text(454, "Cancel"), action_id(BuildDialogAction::Close), true, f.w - 134 * s, 120 * s);
}

// ---- train purchase ----

std::vector<EngineOffer> engine_offers(const App& app) {
  const std::optional<Ready> r = ready(app);
  if (!r) return {};
  const auto [year, month] = today(r->game);
  return available_engines(r->tables, r->state, r->company, year, month);
}

// Any kind other than 0 and 1 is shown as electric.
std::string kind_text(const App& app, std::uint8_t kind) {
  if (kind == 0) return app.lang.app_text("Steam");
  if (kind == 1) return app.lang.app_text("Diesel");
  return app.lang.text(2504, "Electric");
}

// Reads the data tables without a test: an offer exists only if ready() has found them.
std::string fmt_engine_row(const App& app, const EngineOffer& o) {
  return engine_name(*app.data_tables, app.lang, o.engine) + "  " + std::to_string(o.available_from) + "  " +
         group_digits(o.price);
}

// Serves both for buying a train and for giving an existing one a new engine. With replace at 1
// the title and button text change and the route list is left out.
void train_buy_dialog(App& app, const Frame& f, const Dialog::TrainBuyDialog& d) {
  const float s = f.s;
  // The height left after 98 units for title, margins and buttons; a panel 540 high leaves 442 at
  // scale 1. The two lists on the left share it 0.62 to 0.38.
  const float hh = f.h - 98 * s;
  const bool replace = d.replace == 1;
  f.title(replace ? app.lang.text(429, "Replace") : app.lang.text(1784, "Purchase a new train"),
          f.w - 28 * s);
  const std::vector<EngineOffer> offers = engine_offers(app);
  std::vector<std::string> rows;
  for (const EngineOffer& o : offers) rows.push_back(fmt_engine_row(app, o));
  // With nothing on offer the list holds this message as its only row. Later tests therefore look
  // at offers, not at rows.
  if (rows.empty())
    rows.push_back(app.lang.text(355, "There are currently no engines available for purchase"));
  const std::uint64_t engine_row = d.engine_row;
  // A stored row past the end highlights the last one. The empty case is split off first because
  // size() - 1 would wrap around at zero.
  f.list(std::move(rows), offers.empty() ? 0 : std::min<std::uint64_t>(engine_row, offers.size() - 1),
         action_id(BuildDialogAction::EngineRow), 14 * s, 40 * s, 0.5F * f.w - 14 * s, 0.62F * hh, 22, 0.85F);
  // buy_train ignores the route row when an engine is replaced, so the choice is drawn for new
  // trains alone.
  if (!replace) {
    f.label(app.lang.app_text("Route of the new train"), sized(ui::TextClass::Small, 0.8F * s), DIM, 14 * s,
            40 * s + 0.62F * hh + 2, 0.5F * f.w, 18 * s);
    std::vector<std::pair<std::uint32_t, std::string>> sources = route_source_trains(app);
    // Row 0 is the default route, which shifts the trains by one: sources[0] is at row 1. That is
    // why the highlight below is limited to sources.size() and not to one less.
    std::vector<std::string> routes{app.lang.app_text("First two stations (default route)")};
    for (auto& [id, title] : sources) routes.push_back(std::move(title));
    f.list(std::move(routes), std::min<std::uint64_t>(d.route_row, sources.size()),
           action_id(BuildDialogAction::RouteRow), 14 * s, 60 * s + 0.62F * hh, 0.5F * f.w - 14 * s,
           0.38F * hh - 20 * s, 20, 0.8F);
  }
  // The figures are drawn only for a row that exists; an index past the list would read beyond its
  // end.
  if (engine_row < offers.size()) {
    const EngineOffer& o = offers[engine_row];
    // The right half starts one margin past the middle; names stand in its left half and values in
    // its right.
    const float x0 = 0.5F * f.w + 14 * s;
    const float w0 = f.w - x0 - 14 * s;
    f.label(engine_name(*app.data_tables, app.lang, o.engine), sized(ui::TextClass::Heading, s), HEADING, x0,
            40 * s, w0, 26 * s);
    const std::array<std::pair<std::string, std::string>, 8> figures{{
        {app.lang.app_text("Type"), kind_text(app, std::min<std::uint8_t>(o.kind, 2))},
        {app.lang.text(2334, "Purchase Price"), group_digits(o.price)},
        {app.lang.text(155, "Maintenance"), group_digits(o.maintenance)},
        {app.lang.text(157, "Fuel"), std::to_string(o.fuel)},
        {app.lang.text(441, "Top speed (mph)"), std::to_string(o.top_speed)},
        {app.lang.app_text("Power"), std::to_string(o.power)},
        {app.lang.text(2340, "Reliability"), std::to_string(o.reliability)},
        {app.lang.app_text("Available from"), std::to_string(o.available_from)},
    }};
    const ui::TextStyle style = sized(ui::TextClass::Small, 0.9F * s);
    // Eight lines of 22 units starting at 70, so the last one ends at 246 units.
    for (std::size_t i = 0; i < figures.size(); ++i) {
      const float y = 70 * s + static_cast<float>(i) * 22 * s;
      f.label(figures[i].first, style, DIM, x0, y, w0 / 2, 22 * s);
      f.label(figures[i].second, style, BODY, x0 + w0 / 2, y, w0 / 2, 22 * s);
    }
  }
  f.button(replace ? app.lang.text(429, "Replace") : app.lang.text(1912, "Purchase"),
           action_id(BuildDialogAction::PurchaseTrain), !offers.empty(), f.w - 294 * s - 8, 140 * s);
  f.button(app.lang.text(454, "Cancel"), action_id(BuildDialogAction::Close), true, f.w - 154 * s, 140 * s);
}

// ---- route editor ----

// The stop's flags as far as the wait rule goes.
std::uint8_t wait_flags(const RouteStop& stop) {
  // Moves the mode into the top two bits, where the wait functions expect it in a full flags byte:
  // mode 1 gives 64 and mode 3 gives 192.
  return static_cast<std::uint8_t>(stop.wait_mode << 6);
}

// Builds a row such as "2> Name  [3 cargo]  " followed by the wait text; ">" marks the stop given
// as current, and numbers count from 1.
std::string stop_row_text(const App& app, const PageContext& c, const RouteStop& stop, std::size_t index,
                          bool current) {
  std::string name = stop.waypoint ? app.lang.app_text("waypoint") : std::string{};
  // A stop whose station record no longer exists keeps its row with an empty name, so that row
  // numbers still match stop indices.
  if (!stop.waypoint && sim::record(*c.world.state, PoolKind::Station, stop.station) != nullptr)
    name = station_page(c, stop.station).title;
  return std::to_string(index + 1) + (current ? ">" : "") + " " + name + "  [" +
         std::to_string(stop.cargo.size()) + " cargo]  " + stop_wait_text(app.lang, wait_flags(stop));
}

// Three columns: the map and train details, the stops, then the own stations with the buttons.
// selected_stop is a row of the stop list and d.value a row of the station list.
void route_editor(App& app, const Frame& f, const Dialog::TrainEditDialog& d) {
  const std::optional<PageContext> c = context_if(app, PoolKind::Train, d.train);
  if (!c) return;
  const sim::SimState& state = *c->world.state;
  const InfoDetail page = train_page(*c, d.train);
  const float s = f.s;
  const float hh = f.h - 98 * s;
  // Side of the square map area: at most 60% of the free height and 31% of the width. At 1000 by
  // 580 and scale 1 that is 289.2 against 310, so 289.2.
  const float v = std::isnan(0.6F * hh) ? 0.31F * f.w : std::min(0.6F * hh, 0.31F * f.w);
  f.title(page.title, 0.6F * f.w);
  const std::optional<Ready> r = ready(app);
  // Without a ready game both lists stay empty, which also disables the buttons that add, insert
  // or delete stops.
  const std::vector<RouteStop> stops =
      r ? train_route_stops(state, static_cast<std::int32_t>(d.train)) : std::vector<RouteStop>{};
  const std::vector<std::uint32_t> stations =
      r ? own_stations(state, r->company) : std::vector<std::uint32_t>{};
  // Left: the route map and the train's first block.
  f.label(app.lang.app_text("Map router: click a station to add a stop"),
          sized(ui::TextClass::Body, 0.55F * s), DIM, 14 * s, 36 * s, v, 14 * s);
  // The map picture becomes a child of this frame, so its offsets count from the frame's corner.
  const std::size_t frame =
      app.ui.child(f.root, NodeKind{NodeKind::Panel{ui::PanelStyle::Fill, PICTURE_FRAME}},
                   NodeLayout{.offset_x = 14 * s, .offset_y = 52 * s, .width = v, .height = v});
  if (std::optional<RgbaPicture> map = route_map_picture(app, d.train)) {
    // Fits the longer side into the square less 4. With v = 204, a picture of 200 by 100 keeps its
    // size and is centred at offsets 2 and 52.
    const float k = (v - 4) / static_cast<float>(std::max(map->width, map->height));
    const float pw = static_cast<float>(map->width) * k;
    const float ph = static_cast<float>(map->height) * k;
    const auto w = map->width;
    const auto h = map->height;
    app.ui.child(
        frame,
        NodeKind{NodeKind::Picture{std::make_shared<const std::vector<std::uint8_t>>(std::move(map->pixels)),
                                   w, h, action_id(BuildDialogAction::RouteMap)}},
        NodeLayout{.offset_x = (v - pw) / 2, .offset_y = (v - ph) / 2, .width = pw, .height = ph});
  }
  if (!page.page.left.empty())
    draw_page_column(app.ui, f.root, std::span(page.page.left).first(1), 14 * s, 60 * s + v, v, 0.9F * s);
  // Middle: the stops.
  const float x1 = 28 * s + v;
  f.label(app.lang.app_text("Route"), sized(ui::TextClass::Small, 0.9F * s), HEADING, x1, 36 * s, 0.32F * f.w,
          18 * s);
  const auto current =
      static_cast<std::uint8_t>(field(sim::record(state, PoolKind::Train, d.train), tr::CURRENT_STOP));
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < stops.size(); ++i)
    rows.push_back(stop_row_text(app, *c, stops[i], i, i == current));
  // No stop means no highlight: limiting the row with size() - 1 would wrap around for an empty
  // list.
  f.list(std::move(rows),
         stops.empty()
             ? std::nullopt
             : std::optional<std::uint64_t>{std::min<std::uint64_t>(d.selected_stop, stops.size() - 1)},
         action_id(BuildDialogAction::StopRow), x1, 58 * s, 0.32F * f.w, 0.62F * hh, 22, 0.85F);
  // Describes the wait rule of the selected stop, and only if that index still exists; the list
  // highlight alone would hide a stale one.
  if (d.selected_stop < stops.size())
    f.text_block(game_text(app.lang, 1114 + stop_wait_rule(wait_flags(stops[d.selected_stop]))), 0.55F, x1,
                 58 * s + 0.62F * hh, 0.32F * f.w, 0.34F * hh);
  // Right: the own stations and the buttons.
  const float x2 = x1 + 0.32F * f.w + 14 * s;
  const float w2 = f.w - x2 - 14 * s;
  f.label(app.lang.app_text("Add a stop at"), sized(ui::TextClass::Small, 0.9F * s), HEADING, x2, 36 * s, w2,
          18 * s);
  std::vector<std::string> names;
  for (const std::uint32_t id : stations) names.push_back(station_page(*c, id).title);
  // Rows are in own_stations order, which player_station_at uses again to find the station for a
  // stop.
  f.list(std::move(names),
         stations.empty()
             ? std::nullopt
             : std::optional<std::uint64_t>{std::min<std::uint64_t>(d.value, stations.size() - 1)},
         action_id(BuildDialogAction::StationRow), x2, 58 * s, w2, 0.45F * hh, 22, 0.85F);
  const bool retire = r && global_byte(state, gl::RETIRE_ALLOWED) != 0;
  // Adding needs a station, inserting also an existing stop to go before, and deleting more than
  // one stop, so the button cannot empty a route. The last caption shows whether the next press
  // sells the train.
  const std::array<std::tuple<std::string, std::uint32_t, bool>, 5> buttons{{
      {app.lang.app_text("Add stop"), action_id(BuildDialogAction::AddStop), !stations.empty()},
      {app.lang.app_text("Insert before"), action_id(BuildDialogAction::InsertStop),
       !stations.empty() && !stops.empty()},
      {app.lang.app_text("Delete stop"), action_id(BuildDialogAction::DeleteStop), stops.size() > 1},
      {app.lang.text(429, "Replace engine"), action_id(BuildDialogAction::ReplaceEngine), true},
      {d.retire_armed != 0 ? app.lang.app_text("Click again to sell") : app.lang.text(427, "Retire"),
       action_id(BuildDialogAction::Retire), retire},
  }};
  // The buttons are 26 units high and 29 apart, which leaves 3 between them.
  for (std::size_t i = 0; i < buttons.size(); ++i)
    f.button(std::get<0>(buttons[i]), std::get<1>(buttons[i]), std::get<2>(buttons[i]), x2, w2,
             58 * s + 0.45F * hh + static_cast<float>(i) * 29 * s, 26 * s, 0.85F);
  f.button(app.lang.app_text("Close"), action_id(BuildDialogAction::Close), true, f.w - 134 * s, 120 * s);
}

// ---- building trade and rights ----

void building_dialog(App& app, const Frame& f, std::uint32_t building) {
  const std::optional<PageContext> c = context_if(app, PoolKind::Industry, building);
  if (!c) return;
  const InfoDetail page = industry_page(*c, building);
  const float s = f.s;
  // Two equal columns after three margins of 14 units: a panel 760 wide gives (760 - 42) / 2 = 359
  // at scale 1.
  const float col = (f.w - 42 * s) / 2;
  f.label(page.title, sized(ui::TextClass::Large, 0.8F * s), HEADING, 14 * s, 8.4F * s, 0.7F * f.w, 30 * s);
  draw_page_column(app.ui, f.root, page.page.left, 14 * s, 40 * s, col, s);
  draw_page_column(app.ui, f.root, page.page.right, 28 * s + col, 40 * s, col, s);
  const std::optional<Ready> r = ready(app);
  // The trade mode is asked for only when r holds a value, and the fallback 2 matches neither
  // branch. Inside both branches r can therefore be used without another test.
  const std::uint8_t mode =
      r ? building_trade_mode(r->tables, r->state, r->company, static_cast<std::int32_t>(building)) : 2;
  if (mode == TRADE_BUY) {
    const double price = building_price(r->tables, r->state, r->company, static_cast<std::int32_t>(building));
    const double cash = read_company_cash(r->state, r->company);
    // A price above the cash is shown in the warning colour, but the button stays enabled;
    // trade_building then explains the shortfall in the status line.
    f.label(app.lang.text(2334, "Purchase Price") + " " + group_digits(price), sized(ui::TextClass::Small, s),
            price > cash ? NEGATIVE : HEADING, 14 * s, f.h - 44 * s, 0.4F * f.w, 30 * s);
    f.button(app.lang.text(1912, "Purchase"), action_id(BuildDialogAction::BuyBuilding), true,
             f.w - 404 * s - 16, 130 * s);
  } else if (mode == TRADE_SELL) {
    f.text_block(app.lang.text(
                     2338, "Sell this building.  You will only receive half the purchase price if you sell."),
                 0.55F, 14 * s, f.h - 44 * s, 0.42F * f.w, 30 * s);
    f.button(app.lang.text(2337, "Sell"), action_id(BuildDialogAction::SellBuilding), true,
             f.w - 404 * s - 16, 130 * s);
  }
  // Offered in any trade mode, as looking at the building's page needs no ownership.
  f.button(app.lang.app_text("Details"), action_id(BuildDialogAction::BuildingDetails), true,
           f.w - 274 * s - 8, 130 * s);
  f.close();
}

void rights_dialog(App& app, const Frame& f, std::uint32_t territory) {
  const float s = f.s;
  const std::optional<PageContext> c = page_context(app);
  f.title(c ? territory_page(*c, territory).title : std::string{}, f.w - 28 * s);
  const std::optional<Ready> r = ready(app);
  // One bit for each held right, in the order of RIGHT_KINDS; 0 when no game is ready.
  const std::uint8_t held =
      r ? company_rights(r->state, r->company, static_cast<std::int32_t>(territory)) : std::uint8_t{0};
  for (std::uint32_t j = 0; j < RIGHT_KINDS.size(); ++j) {
    const float y = 44 * s + 36 * s * static_cast<float>(j);
    // With held = 5, bits 0 and 2 are set: "Run trains" and "Buy buildings" are owned, and the
    // other two show a price.
    const bool has = (held >> j & 1U) != 0;
    const std::int32_t price =
        r ? rights_cost(r->state, r->company, static_cast<std::int32_t>(territory), j) : 0;
    const RightKind& k = RIGHT_KINDS[j];
    const std::string text =
        has ? app.lang.app_text("You have these rights.")
            : replace_placeholder(app.lang.text(k.text, k.price_text), "%1", group_digits(price));
    f.label(app.lang.app_text(k.short_name) + ": " + text, sized(ui::TextClass::Small, 0.9F * s),
            has ? OWNED : BODY, 14 * s, y, f.w - 178 * s, 28 * s);
    // Here y is given, so the button stands beside its line instead of in the bottom row. Lines
    // are 36 units apart and 28 high.
    f.button(app.lang.text(2350, "Purchase rights"), action_id(BuildDialogAction::FirstRight, j), !has,
             f.w - 154 * s, 140 * s, y, 28 * s, 0.8F);
  }
  f.button(app.lang.app_text("Close"), action_id(BuildDialogAction::Close), true, f.w - 134 * s, 120 * s);
}

// The session is fetched at the time of the call, because a command may have run in between.
// Without one the text is dropped.
void status(App& app, std::string text) {
  if (GameSession* g = app.game()) g->set_status(std::move(text));
}

// Sends the command; a refusal goes to the status line. True when done.
bool send(App& app, const sim::PlayerAction& command, std::uint32_t money_text) {
  const sim::Outcome result = app.run_command(command);
  if (!result.refused) return true;
  status(app, refusal_text(app, result.code, money_text));
  return false;
}

// Record ids and masks are unsigned in the dialogs but signed in the commands. The bit pattern is
// kept, so 4294967295 becomes -1.
std::int32_t as_i32(std::uint32_t v) {
  return static_cast<std::int32_t>(v);
}

}  // namespace

// Grows with the window height between 1 and 2: 620 gives 1, 930 gives 1.5, and 1240 or more gives
// 2. Lower windows are not scaled down; build_panel_size cuts the panel instead.
float build_dialog_scale(float logical_h) {
  return std::isnan(logical_h) ? 1.0F : std::clamp(logical_h / 620.0F, 1.0F, 2.0F);
}

// A tag outside the range gets the size of the nearest building dialog, so the table is not read
// beyond its ends.
std::pair<float, float> build_panel_size(std::uint8_t tag, float logical_w, float logical_h) {
  const float s = build_dialog_scale(logical_h);
  const auto [bw, bh] =
      BASE_SIZES[std::clamp<std::size_t>(tag, TAG_FIRST_BUILDING, TAG_LAST_BUILDING) - TAG_FIRST_BUILDING];
  // Leaves 16 units of the window free, 8 on each side of the centred panel: base 1000 at scale 1
  // in a window 800 wide gives 784. A NaN window size sets no limit.
  const auto axis = [s](float base, float window) {
    return std::isnan(window) ? base * s : std::min(base * s, window - 16);
  };
  return {axis(bw, logical_w), axis(bh, logical_h)};
}

// Stacks the blocks downwards and returns the y below the last one, including its gap. A block of
// any other kind than the three handled here is skipped and takes no space.
float draw_page_column(ui::Ui& ui, std::size_t parent, std::span<const InfoBlock> blocks, float x, float y,
                       float width, float k) {
  // Line height, 18 at scale 1; the gaps between blocks are 0.4 of it.
  const float f = std::round(18 * k);
  const float g = std::round(0.85F * k * ui::text_style(ui::TextClass::Small).size);
  const float c = std::trunc(width / (0.5F * g));
  // Written as "not greater" so that NaN also ends up at 10. Together with the upper limit this
  // keeps the value within what the cast can represent.
  const std::size_t chars = !(c > 10) ? 10 : static_cast<std::size_t>(std::min(c, 100000.0F));
  ui::TextStyle text = ui::text_style(ui::TextClass::Small);
  text.size = g;
  // Captures y by reference, so each label lands on the line reached so far without being told.
  const auto label = [&](std::string t, ui::Rgba8 colour, float lx, float lw) {
    ui.child(parent, NodeKind{NodeKind::Label{std::move(t), text, colour, false, ui::ALIGN_LEFT}},
             NodeLayout{.offset_x = lx, .offset_y = y, .width = lw, .height = f});
  };
  for (const InfoBlock& block : blocks) {
    if (const auto* pairs = std::get_if<ui::UiTextBlock::KeyValues>(&block.value)) {
      for (const auto& [key, value] : pairs->pairs) {
        label(key, DIM, x, 0.45F * width);
        label(value, BODY, x + 0.45F * width, 0.55F * width);
        y += f;
      }
      // Half a line would look similar, but the other two block kinds end with this same gap of
      // 0.4 lines.
      y += 0.4F * f;
    } else if (const auto* table = std::get_if<ui::UiTextBlock::TitledTable>(&block.value)) {
      label(table->title, HEADING, x, width);
      // At most 14 rows are drawn, so a long table cannot push the following blocks arbitrarily
      // far down.
      const std::uint64_t rows = std::min<std::uint64_t>(table->table.rows.size(), 14);
      // The table starts one line below its title; the call returns the y at which it ended, from
      // which the height is worked out.
      const float end = ui::ui_table(ui, parent, table->table, x, y + f, width, f,
                                     std::max(k, 1.0F) * 13 * 0.9F, 0, rows, false);
      const float height = end - (y + f);
      // Title, table and gap, with the table counted as at least one line. For f = 18 and a table
      // 54 high, y moves on by 18 + 54 + 7.2 = 79.2.
      y += std::isnan(f) ? height : f + std::max(height, f) + 0.4F * f;
    } else if (const auto* para = std::get_if<ui::UiTextBlock::Paragraph>(&block.value)) {
      std::vector<std::string> lines = split_text_lines(para->text, chars);
      ui::TextStyle small = ui::text_style(ui::TextClass::Body);
      small.size = std::round(0.55F * k * small.size);
      // Paragraph lines are set closer, at 0.8 of a line: five lines at f = 18 take 72. The count
      // is read before the lines are moved into the node.
      const float height = static_cast<float>(lines.size()) * f * 0.8F;
      ui.child(parent,
               NodeKind{NodeKind::TextView{.lines = std::move(lines),
                                           .first_line = 0,
                                           .style = small,
                                           .line_height = f * 0.8F,
                                           .colour = DIM}},
               NodeLayout{.offset_x = x, .offset_y = y, .width = width, .height = height});
      y += height + 0.4F * f;
    }
  }
  return y;
}

// Turns a station's service bits into a consistent set for drawing: some bits are derived from
// others or from a and b, and of mutually exclusive bits one is kept. With x = 0, a false and b
// true, the result is bits 14 and 23, 0x804000.
std::uint32_t station_view_bits(std::uint32_t x, bool a, bool b) {
  const auto bit = [](std::uint32_t n) { return 1U << n; };
  const auto put = [&](std::uint32_t& v, std::uint32_t n, bool on) { v = on ? v | bit(n) : v & ~bit(n); };
  // These four are decided by the lines below, so whatever the input holds for them is dropped
  // first.
  std::uint32_t v = x & ~(bit(13) | bit(14) | bit(23) | bit(24));
  v |= bit(14);
  put(v, 23, b);
  // Without a, bits 13 and 24 stay cleared from above, whatever b is.
  if (a) {
    v |= bit(13);
    put(v, 24, b);
  }
  // 0x3E0 covers bits 5 to 9; bit 26 says that at least one of them is set and is cleared
  // otherwise, even if the input had it.
  put(v, 26, (v & 0x3E0U) != 0);
  // Bit 21 or 22 brings bit 12 along, and b decides bit 25. With neither set, the dependent bits
  // are removed so that none is left over from the input.
  if ((v & (bit(21) | bit(22))) != 0) {
    v |= bit(12);
    put(v, 25, b);
  } else {
    v &= ~(bit(12) | bit(21) | bit(22) | bit(25));
  }
  // Bit 27 follows bits 15 and 16 in the same way.
  if ((v & (bit(15) | bit(16))) != 0) {
    v |= bit(27);
  } else {
    v &= ~(bit(15) | bit(16) | bit(27));
  }
  // From here on the stronger bit removes the weaker: 2 beats 1 and 0, 1 beats 0, 6 beats 5, 15
  // beats 16 and 3 beats 4. If bits 0, 1 and 2 are all set, only bit 2 remains.
  if ((v & bit(2)) != 0) v &= ~(bit(0) | bit(1));
  if ((v & bit(1)) != 0) v &= ~bit(0);
  if ((v & bit(6)) != 0) v &= ~bit(5);
  if ((v & bit(15)) != 0) v &= ~bit(16);
  if ((v & bit(3)) != 0) v &= ~bit(4);
  return v;
}

// Sums the prices of the selected bits, each multiplied by the factor for the station's owner and
// territory. Yields 0 without a ready game or when the station does not exist, so callers must
// check the station themselves.
std::int64_t improvements_cost(const App& app, std::uint32_t station, std::uint32_t selection) {
  const std::optional<Ready> r = ready(app);
  const formats::PoolRecord* s = r ? sim::record(r->state, PoolKind::Station, station) : nullptr;
  if (s == nullptr) return 0;
  const float f =
      cost_factor(r->state, KIND_STATIONS, field(s, st::COMPANY), as_i32(field(s, st::TERRITORY)));
  double total = 0;
  for (std::uint32_t i = 0; i < IMPROVEMENT_BITS; ++i) {
    if ((selection >> i & 1U) == 0) continue;
    // Between two items the sum is carried as a signed 32-bit number, of which just the low 32
    // bits are kept.
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(core::trunc_sat(total)));
    const auto base = static_cast<double>(sim::improvement_row(r->tables.image, i).price);
    // The fraction is cut after each item, not once at the end. Two items of 1001 at factor 1.5
    // give 1501 and then 3002, where a single cut of the whole sum would give 3003.
    total = std::trunc(static_cast<double>(low) + base * double{f});
  }
  return core::trunc_sat(total);
}

// An improvement that is not among the offers counts as not selectable, as do built, replaced and
// not yet available ones.
bool improvement_selectable(const App& app, std::uint32_t station, std::uint32_t improvement) {
  for (const ImprovementOffer& o : improvement_offers(app, station))
    if (o.improvement == improvement) return offer_enabled(o);
  return false;
}

// The position in this list plus one is the row in the purchase dialog. A train without a page
// title is still listed, so the rows do not shift.
std::vector<std::pair<std::uint32_t, std::string>> route_source_trains(const App& app) {
  const std::optional<Ready> r = ready(app);
  if (!r) return {};
  const std::optional<PageContext> c = page_context(app);
  std::vector<std::pair<std::uint32_t, std::string>> out;
  for (const std::uint32_t id : own_trains(r->state, r->company))
    out.emplace_back(id, c ? train_page(*c, id).title : std::string{});
  return out;
}

// Turns a list row back into a station id. A row past the end gives nothing, for example when the
// player has no station yet.
std::optional<std::uint32_t> player_station_at(const App& app, std::uint64_t row) {
  const std::optional<Ready> r = ready(app);
  if (!r) return std::nullopt;
  const std::vector<std::uint32_t> stations = own_stations(r->state, r->company);
  return row < stations.size() ? std::optional{stations[row]} : std::nullopt;
}

// The count is also the position behind the last stop, which is how callers append one.
std::optional<std::uint32_t> train_stop_count(const App& app, std::uint32_t train) {
  const std::optional<Ready> r = ready(app);
  if (!r) return std::nullopt;
  return static_cast<std::uint32_t>(train_route_stops(r->state, as_i32(train)).size());
}

// Compares squared distances, which gives the same order without a root: from (10, 10) a station
// at (13, 14) counts 25. Of equally near stations the first in pool order stays, as the test is a
// strict "less than".
std::optional<std::uint32_t> nearest_player_station(const App& app, float x, float y) {
  const std::optional<Ready> r = ready(app);
  if (!r) return std::nullopt;
  std::optional<std::uint32_t> best;
  float best_d = 0;
  for (const std::uint32_t id : own_stations(r->state, r->company)) {
    const formats::PoolRecord* s = sim::record(r->state, PoolKind::Station, id);
    const float dx = static_cast<float>(as_i32(field(s, st::COLUMN))) - x;
    const float dy = static_cast<float>(as_i32(field(s, st::ROW))) - y;
    const float d = dx * dx + dy * dy;
    // best_d has no meaning until a first station is taken, so an empty best accepts any distance.
    if (!best || d < best_d) {
      best = id;
      best_d = d;
    }
  }
  return best;
}

// The record is tested as well as the owner, because a nonexistent train reads as owner 0.
bool player_owns_train(const App& app, std::uint32_t train) {
  const std::optional<Ready> r = ready(app);
  return r && field(sim::record(r->state, PoolKind::Train, train), tr::OWNER) == r->company &&
         sim::record(r->state, PoolKind::Train, train) != nullptr;
}

// Draws the train's route and the stations over a copy of the overview picture. The session's own
// picture stays unchanged and can serve for the next train.
std::optional<RgbaPicture> route_map_picture(const App& app, std::uint32_t train) {
  const GameSession* g = app.game();
  if (g == nullptr || !g->overview_picture || !g->world.state) return std::nullopt;
  const sim::SimState& state = *g->world.state;
  RgbaPicture picture = *g->overview_picture;
  const auto [map_w, map_h] = g->map_size;
  // Dividing by the map size needs both sides to be nonzero; without them the plain overview is
  // returned.
  if (map_w == 0 || map_h == 0) return picture;
  const std::optional<std::int32_t> company = player_company(state);
  const auto plot = [&](std::int64_t x, std::int64_t y, std::uint32_t colour) {
    // Scales map tiles to pixels: x = 100 on a map 400 wide falls on pixel 50 of a picture 200
    // wide.
    const float fx = static_cast<float>(x) / static_cast<float>(map_w) * static_cast<float>(picture.width);
    const float fy = static_cast<float>(y) / static_cast<float>(map_h) * static_cast<float>(picture.height);
    // Negative positions move to the edge, while those past the right or lower side are dropped
    // two lines further down.
    const std::int64_t px = std::max<std::int64_t>(core::trunc_sat(fx), 0);
    const std::int64_t py = std::max<std::int64_t>(core::trunc_sat(fy), 0);
    if (px >= picture.width || py >= picture.height) return;
    const std::size_t at = (static_cast<std::size_t>(py) * picture.width + static_cast<std::size_t>(px)) * 4;
    // Also covers a pixel buffer shorter than width and height promise.
    if (at + 4 > picture.pixels.size()) return;
    for (std::size_t i = 0; i < 4; ++i) picture.pixels[at + i] = static_cast<std::uint8_t>(colour >> (8 * i));
  };
  std::vector<std::pair<std::int64_t, std::int64_t>> points;
  // Stops whose station has no tile are left out, so the line joins their neighbours directly.
  for (const RouteStop& stop : train_route_stops(state, as_i32(train))) {
    if (stop.waypoint) {
      points.emplace_back(stop.waypoint_x, stop.waypoint_y);
    } else if (auto tile = station_tile(state, stop.station)) {
      points.emplace_back(tile->first, tile->second);
    }
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto [x0, y0] = points[i];
    // The modulo leads from the last point back to the first and closes the loop. A single point
    // is joined to itself and gives one dot.
    const auto [x1, y1] = points[(i + 1) % points.size()];
    // Multiplying before dividing keeps the integer steps exact: from 10 to 30, t = 10 gives 10 +
    // 200 / 40 = 15, whereas t / 40 alone would be 0 until the very end.
    for (std::int64_t t = 0; t <= ROUTE_STEPS; ++t)
      plot(x0 + t * (x1 - x0) / ROUTE_STEPS, y0 + t * (y1 - y0) / ROUTE_STEPS, ROUTE_WHITE);
  }
  // Stations are plotted after the route, so their dots stay visible where a line passes through
  // them.
  for (const formats::PoolRecord& s : state.map.pool(PoolKind::Station).records)
    plot(as_i32(field(&s, st::COLUMN)), as_i32(field(&s, st::ROW)),
         company && field(&s, st::COMPANY) == *company ? OWN_STATION : OTHER_STATION);
  return picture;
}

// The panel is sized by the dialog's tag, the contents are chosen by its type. Both must agree,
// which is why BASE_SIZES follows the order of the tags.
void build_dialog_ui(App& app, const Dialog& dialog) {
  const Frame f = open_frame(app, dialog.tag());
  if (const auto* d = std::get_if<Dialog::StationDialog>(&dialog.value)) {
    station_dialog(app, f, d->station);
  } else if (const auto* b = std::get_if<Dialog::StationBuyDialog>(&dialog.value)) {
    improvements_dialog(app, f, *b);
  } else if (const auto* t = std::get_if<Dialog::TrainBuyDialog>(&dialog.value)) {
    train_buy_dialog(app, f, *t);
  } else if (const auto* e = std::get_if<Dialog::TrainEditDialog>(&dialog.value)) {
    route_editor(app, f, *e);
  } else if (const auto* i = std::get_if<Dialog::IndustryDialog>(&dialog.value)) {
    building_dialog(app, f, i->industry);
  } else if (const auto* r = std::get_if<Dialog::RightsDialog>(&dialog.value)) {
    rights_dialog(app, f, r->territory);
  }
}

// The player's own station opens its dialog; another's, its information page.
void BuildDialogs::open_station(App& app, std::uint32_t station) {
  GameSession* g = app.game();
  if (g == nullptr) return;
  // Falls through to the information page when no game is ready as well as when the station is
  // another company's.
  if (const std::optional<Ready> r = ready(app)) {
    const formats::PoolRecord* s = sim::record(r->state, PoolKind::Station, station);
    if (s != nullptr && field(s, st::COMPANY) == r->company) {
      app.push_dialog(Dialog{Dialog::StationDialog{station}});
      return;
    }
  }
  InfoPageState::open(app, STATION_PAGE, station);
}

// Changes the top entry in place, so the stack keeps its depth. A reference to the old dialog then
// sees the new contents, and handlers must take what they need beforehand. The interface is
// rebuilt even with no dialog open.
void App::replace_top_dialog(Dialog dialog) {
  GameSession* g = game();
  if (g != nullptr && !g->dialogs.empty()) g->dialogs.back() = std::move(dialog);
  rebuild_ui();
}

// The names must match the branches of open_named. This tells whether a name is known; open_named
// can still fail for a known name if the map has no fitting record.
bool build_dialog_named(std::string_view name) {
  constexpr std::array<std::string_view, 6> NAMES{"station",    "station-buy", "train-buy",
                                                  "train-edit", "industry",    "rights"};
  return std::ranges::find(NAMES, name) != NAMES.end();
}

// Picks a suitable record itself, as a name carries no id. False means that nothing was opened: no
// ready game, an unknown name or no such record.
bool BuildDialogs::open_named(App& app, std::string_view name) {
  const std::optional<Ready> r = ready(app);
  if (!r) return false;
  const sim::SimState& state = r->state;
  std::optional<Dialog> d;
  if (name == "rights") {
    const auto& t = state.map.pool(PoolKind::Territory).records;
    if (!t.empty()) d = Dialog{Dialog::RightsDialog{static_cast<std::uint32_t>(t.front().id)}};
  } else if (name == "station" || name == "station-buy") {
    std::optional<std::uint32_t> best;
    // Starts below zero so that a station without any service can still be chosen.
    int most = -1;
    for (const std::uint32_t id : own_stations(state, r->company)) {
      const int n = std::popcount(field(sim::record(state, PoolKind::Station, id), st::SERVICES));
      // The own station with the most service bits wins; with "greater or equal" the later of two
      // equal ones is taken.
      if (n >= most) {
        most = n;
        best = id;
      }
    }
    if (best)
      d = name == "station" ? Dialog{Dialog::StationDialog{*best}}
                            : Dialog{Dialog::StationBuyDialog{.station = *best, .value = FIRST_FOCUS}};
  } else if (name == "industry") {
    const auto& records = state.map.pool(PoolKind::Industry).records;
    const auto of_type = [&](auto pred) -> const formats::PoolRecord* {
      for (const formats::PoolRecord& b : records)
        if (pred(field(&b, ind::INDUSTRY_TYPE))) return &b;
      return nullptr;
    };
    // A building of type 9 is preferred; the wider search runs only if the map has none.
    const formats::PoolRecord* b = of_type([](std::uint8_t t) { return t == 9; });
    // Neither a station's building nor a town's.
    if (b == nullptr) b = of_type([](std::uint8_t t) { return t != 0 && t != 18 && t != 39; });
    if (b != nullptr) d = Dialog{Dialog::IndustryDialog{static_cast<std::uint32_t>(b->id)}};
  } else if (name == "train-buy") {
    Dialog::TrainBuyDialog t;
    // Selects the first own train's route instead of the default. With no train, the dialog and
    // buy_train both fall back to the default route.
    t.route_row = 1;
    d = Dialog{t};
  } else if (name == "train-edit") {
    const std::vector<std::uint32_t> trains = own_trains(state, r->company);
    if (!trains.empty()) d = Dialog{Dialog::TrainEditDialog{.train = trains.front()}};
  }
  if (!d) return false;
  app.push_dialog(std::move(*d));
  return true;
}

void BuildDialogs::buy_station_improvements(App& app, std::uint32_t station, std::uint32_t selection) {
  // Worked out from the current state, not taken from the dialog, where time may have passed since
  // it was drawn.
  const std::int64_t cost = improvements_cost(app, station, selection);
  const std::optional<Ready> r = ready(app);
  // The cost is the owner's; only the player's own station may be improved.
  const formats::PoolRecord* s = r ? sim::record(r->state, PoolKind::Station, station) : nullptr;
  if (s == nullptr || field(s, st::COMPANY) != r->company) return;
  const double cash = read_company_cash(r->state, r->company);
  // The negated comparison also refuses when the cash is NaN; cash equal to the cost passes.
  if (global_byte(r->state, gl::IMPROVEMENTS_ALLOWED) == 0 || !(cash >= static_cast<double>(cost))) {
    status(app, app.lang.text(NO_MONEY_TEXT, "Your company doesn't have enough money to build that!"));
    return;
  }
  // The dialog closes only on success, so a refusal leaves the chosen improvements in place for
  // another try.
  if (send(app, sim::StationImprovements{.station = as_i32(station), .mask = as_i32(selection)},
           NO_MONEY_TEXT))
    app.pop_dialog();
}

// Checks row, ownership, permission and cash in that order before anything is sent. A new train is
// bought, started and opened in the route editor; a replacement ends after its single command.
void BuildDialogs::buy_train(App& app, std::uint64_t engine_row, std::uint64_t route_row,
                             std::uint32_t replace, std::uint32_t train) {
  const std::optional<Ready> r = ready(app);
  if (!r) return;
  const std::vector<EngineOffer> offers = engine_offers(app);
  // The list is built anew, so a row from the dialog may lie past its end; nothing is bought then.
  if (engine_row >= offers.size()) return;
  const EngineOffer& offer = offers[engine_row];
  if (replace == 1 && !player_owns_train(app, train)) return;
  if (global_byte(r->state, gl::TRAINS_ALLOWED) == 0) {
    status(app, app.lang.text(23, "That action is not allowed in this scenario."));
    return;
  }
  const double cash = read_company_cash(r->state, r->company);
  // A company without positive cash is refused even if the engine costs nothing.
  if (cash <= 0 || static_cast<double>(offer.price) > cash) {
    status(app, app.lang.text(NO_TRAIN_MONEY_TEXT,
                              "Your company doesn't have enough money to purchase another train!"));
    return;
  }
  const auto engine = static_cast<std::int32_t>(offer.engine);
  // Popping the engine choice brings back the route editor it was opened from. The route row plays
  // no part here.
  if (replace == 1) {
    if (send(app, sim::ReplaceEngine{.train = as_i32(train), .engine = engine}, NO_TRAIN_MONEY_TEXT))
      app.pop_dialog();
    return;
  }
  // The route list shows the last own train for a larger row: send that one.
  const std::vector<std::pair<std::uint32_t, std::string>> sources = route_source_trains(app);
  // Row 0 sends 0, the default route. Otherwise the row is one more than the index: with three
  // trains, row 2 copies sources[1], and row 9 is cut to 3 and copies sources[2].
  const std::uint32_t source = route_row == 0 || sources.empty()
                                   ? 0
                                   : sources[std::min<std::uint64_t>(route_row, sources.size()) - 1].first;
  const sim::Outcome bought =
      app.run_command(sim::BuyTrain{.company = r->company, .engine = engine, .copy_from = as_i32(source)});
  if (bought.refused) {
    status(app, refusal_text(app, bought.code, NO_TRAIN_MONEY_TEXT));
    return;
  }
  // The new train's id is known only from the outcome, so this must follow the refusal test.
  const auto made = static_cast<std::uint32_t>(bought.id);
  // The answer is not needed: if starting is refused, send reports it, and the train exists anyway
  // and can be edited.
  send(app, sim::TrainStart{.train = as_i32(made)}, NO_TRAIN_MONEY_TEXT);
  // The purchase dialog goes before the editor is pushed, so closing the editor does not lead back
  // to it.
  app.pop_dialog();
  app.push_dialog(Dialog{Dialog::TrainEditDialog{.train = made}});
}

// The common way in for the two stop buttons and the map press. Ownership is tested here because
// the map press does not test it.
void BuildDialogs::route_add_stop(App& app, std::uint32_t train, std::uint32_t position,
                                  std::uint32_t station) {
  if (!player_owns_train(app, train)) return;
  if (send(app,
           sim::StopInsert{.flag = 0,
                           .train = as_i32(train),
                           .position = as_i32(position),
                           .station = as_i32(station),
                           .x = 0,
                           .y = 0},
           NO_MONEY_TEXT))
    app.rebuild_ui();
}

void BuildDialogs::trade_building(App& app, std::uint32_t building, bool buy) {
  const std::optional<Ready> r = ready(app);
  if (!r) return;
  const auto b = static_cast<std::int32_t>(building);
  // Buying is checked for rights first and then for cash, so each shortfall gets its own message.
  // Selling needs neither and is tested by ownership alone.
  if (buy) {
    const formats::PoolRecord* rec = sim::record(r->state, PoolKind::Industry, building);
    const std::uint8_t rights = company_rights(r->state, r->company, field(rec, ind::TERRITORY));
    // Rights of 5 contain bit 2 and pass; rights of 3, running trains and laying track, do not.
    if ((rights & RIGHT_BUY_BUILDINGS) == 0) {
      status(app, app.lang.text(
                      2288, "Your company doesn't have access rights to buy buildings in this territory."));
      return;
    }
    if (static_cast<double>(building_price(r->tables, r->state, r->company, b)) >
        read_company_cash(r->state, r->company)) {
      status(app, app.lang.text(BUILDING_MONEY_TEXT, "Your company doesn't have enough money to buy this."));
      return;
    }
  } else if (building_trade_mode(r->tables, r->state, r->company, b) != TRADE_SELL) {
    // The simulation answers any sale as done: only the owner's is sent.
    return;
  }
  // The dialog stays open, and rebuilding it works out the trade mode again, so price and button
  // follow the new owner.
  if (send(app, sim::TradeBuilding{.buy = buy, .company = r->company, .building = b}, BUILDING_MONEY_TEXT))
    app.rebuild_ui();
}

void BuildDialogs::buy_rights(App& app, std::uint32_t territory, std::uint8_t right) {
  const std::optional<Ready> r = ready(app);
  if (!r) return;
  // Priced now, never from the record, so a stale price is never sent.
  const std::int32_t price = rights_cost(r->state, r->company, as_i32(territory), right);
  const formats::PoolRecord* t = sim::record(r->state, PoolKind::Territory, territory);
  // The size test makes a record too short for the field count as "not singly", so the rights are
  // then bought together.
  const bool singly = t != nullptr && t->bytes.size() >= ter::RIGHTS_ONE_AT_A_TIME.end() &&
                      field(t, ter::RIGHTS_ONE_AT_A_TIME) != 0;
  // Where rights are sold singly, right 2 gives mask 4; otherwise one purchase asks for all four,
  // mask 15.
  const auto mask = static_cast<std::uint8_t>(singly ? 1U << right : ALL_RIGHTS);
  const double cash = read_company_cash(r->state, r->company);
  if (static_cast<double>(price) > cash) {
    std::string text =
        app.lang.text(2287, "Those rights will cost you %1, but your company only has a cash balance of %2.");
    // Both amounts are filled in one after the other: first the price, then the cash in the
    // already changed text.
    text = replace_placeholder(text, "%1", group_digits(price));
    status(app, replace_placeholder(text, "%2", group_digits(cash)));
    return;
  }
  // The price goes along in the command. After success the dialog is rebuilt in place, so the
  // bought rights show as held.
  if (send(
          app,
          sim::BuyRights{.mask = mask, .company = r->company, .territory = as_i32(territory), .price = price},
          NO_MONEY_TEXT))
    app.rebuild_ui();
}

}  // namespace kelvo::game
