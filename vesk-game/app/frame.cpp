/*
 * Carries the game on screen forward by one frame. update pans the camera, collects real time in
 * step_accumulator and spends it in fixed steps of the world, then handles events, autosave, cash,
 * status, the year's end and interface rebuilds, in that order. The steps leave a snapshot, a
 * blend factor and a box of changed tiles for drawing. wake_after_ms says how soon the next frame
 * is needed, and advance_days moves the world by whole days without the accumulator.
 */
#include "vesk-core/exact.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/screen/maplabels.hpp"
#include "vesk-game/tools/player.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::game {
namespace {

constexpr float STEP_MS = 100;
// The most real time one frame may add. With less than one step left over from before, a frame
// therefore owes at most three steps, however long the pause.
constexpr float MAX_FRAME_MS = 250;
constexpr int MAX_STEPS_PER_FRAME = 5;
constexpr float CASH_REFRESH_MS = 500;
constexpr float EDGE_MARGIN = 4;
constexpr float PAN_PIXELS_PER_SECOND = 900;
// Five steps a day: a day always ends on a step, so a game run k days,
// saved and run on takes the very steps of one run straight through.
constexpr std::int64_t MINUTES_PER_ADVANCE = sim::MINUTES_PER_DAY / 5;

constexpr std::uint64_t FNV_BASIS = 0xcbf29ce484222325ULL;
constexpr std::uint64_t FNV_PRIME = 0x100000001b3ULL;
// Offsets into an industry record. ui_items_hash reacts to changes in these bytes and to no others
// of the record.
constexpr std::array<std::size_t, 6> INDUSTRY_HASH_BYTES{6, 34, 35, 36, 37, 82};
constexpr std::size_t TRACK_KIND_BYTE = 0;
constexpr std::size_t TRACK_FLAG_BYTE = 35;
constexpr std::size_t TILE_HASH_FIRST = 7;
constexpr std::size_t TILE_HASH_SECOND = 4;

// FNV-1a: the byte is mixed in before the multiplication, and the product wraps modulo 2^64 by
// design. The result depends on the order of the bytes.
struct Fnv {
  std::uint64_t h = FNV_BASIS;
  void add(std::uint8_t b) { h = (h ^ b) * FNV_PRIME; }
};

// A short record yields 0 for a byte it lacks, so each record adds the same number of bytes to the
// hash.
std::uint8_t byte_or_zero(core::Bytes record, std::size_t at) {
  return at < record.size() ? record[at] : std::uint8_t{0};
}

bool shows_labels(float zoom) {
  return zoom / render::SPRITE_ZOOM >= MIN_LABEL_SCALE;
}

}  // namespace

// Minutes of game time in one step. The speed is an index held to 10 and to the table's last
// entry, so speed 7 with four factors uses entry 3. A factor of 0.5 gives 0.5 * 100 * 3.2 = 160
// minutes.
std::int64_t speed_minutes(std::span<const float> factors, std::uint8_t speed) {
  // Must come first: size() - 1 would wrap round on an empty table.
  if (factors.empty()) return 0;
  const std::size_t i = std::min<std::size_t>({speed, 10, factors.size() - 1});
  return core::trunc_sat(static_cast<double>(factors[i]) * 100.0 * 3.2);
}

// Walks both pools in their stored order, so reordering records changes the hash as surely as
// editing them. Only the low eight bits of an id count: 257 hashes like 1.
std::uint64_t ui_items_hash(const formats::Map& map) {
  Fnv f;
  const formats::RecordPool& industries = map.pool(formats::PoolKind::Industry);
  for (std::uint64_t id : industries.order_ids) {
    const formats::PoolRecord* r = industries.find(id);
    if (r == nullptr) continue;
    f.add(static_cast<std::uint8_t>(id));
    for (std::size_t at : INDUSTRY_HASH_BYTES) f.add(byte_or_zero(r->bytes, at));
  }
  const formats::RecordPool& track = map.pool(formats::PoolKind::Track);
  for (std::uint64_t id : track.order_ids) {
    const formats::PoolRecord* r = track.find(id);
    if (r == nullptr) continue;
    f.add(static_cast<std::uint8_t>(id));
    f.add(byte_or_zero(r->bytes, TRACK_KIND_BYTE));
    // Only the lowest bit of this byte matters; changes to the others leave the hash alone.
    f.add(byte_or_zero(r->bytes, TRACK_FLAG_BYTE) & 1);
  }
  const std::size_t tiles = map.tile_count();
  const std::uint8_t* t = map.tiles.data();
  for (std::size_t i = 0; i < tiles; ++i, t += formats::TILE_SIZE) {
    f.add(t[TILE_HASH_FIRST]);
    f.add(t[TILE_HASH_SECOND]);
  }
  return f.h;
}

std::optional<double> read_player_cash(const sim::SimState& state) {
  const std::optional<std::int32_t> company = player_company(state);
  if (!company) return std::nullopt;
  // read_company_cash gives 0 for a value that is not finite; look again.
  const double cash = read_company_cash(state, *company);
  const formats::PoolRecord* r =
      state.map.pool(formats::PoolKind::Company).get(static_cast<std::uint64_t>(*company));
  // The length is tested before the field is read. A missing or short record keeps the value from
  // read_company_cash.
  if (r != nullptr && r->bytes.size() >= formats::company_record::CASH.end() &&
      !std::isfinite(formats::get(core::Bytes(r->bytes), formats::company_record::CASH)))
    return std::nullopt;
  return cash;
}

// Keys and window edges add up, so a component can reach 2 in size; camera_pan cuts it back. Only
// the chord's key is compared, not its modifiers.
std::pair<int, int> App::pan_vector() const {
  auto held = [this](KeyAction a) {
    for (const Chord& c : key_bindings.chords[static_cast<std::size_t>(a)])
      if (held_keys.contains(c.key)) return 1;
    return 0;
  };
  int dx = held(KeyAction::PanRight) - held(KeyAction::PanLeft);
  int dy = held(KeyAction::PanUp) - held(KeyAction::PanDown);
  if (!overlay && config.gameplay.edge_scroll && !ui.hover && cursor) {
    const auto [x, y] = *cursor;
    const float w = static_cast<float>(window_size.first);
    const float h = static_cast<float>(window_size.second);
    // Five pixels on each side: 0 to 4 here, and w - 5 to w - 1 opposite.
    if (x <= EDGE_MARGIN) dx -= 1;
    if (x >= w - 5) dx += 1;
    if (y <= EDGE_MARGIN) dy += 1;
    if (y >= h - 5) dy -= 1;
  }
  return {dx, dy};
}

std::pair<int, int> App::camera_pan() const {
  const GameSession* g = game();
  // A negative info page kind means that no page is open.
  if (g == nullptr || ctrl_held || overlay || g->info_page.kind >= 0 || !g->dialogs.empty()) return {0, 0};
  const auto [dx, dy] = pan_vector();
  return {std::clamp(dx, -1, 1), std::clamp(dy, -1, 1)};
}

bool App::simulation_runs() const {
  const GameSession* g = game();
  return g != nullptr && !g->editor && g->world.speed != 0 && !overlay && g->dialogs.empty() &&
         !g->world.pending_question;
}

// Milliseconds until a frame is needed: 0 asks for one at once, and an empty result means that
// nothing here is waiting for time to pass.
std::optional<float> App::wake_after_ms() const {
  const GameSession* g = game();
  if (g == nullptr) return std::nullopt;
  if (simulation_runs() || camera_pan() != std::pair{0, 0}) return 0.0F;
  if (g->editor) {
    if (g->editor->scene_stale) return g->editor->refresh_timer;
    return std::nullopt;
  }
  if (g->status) return std::max(g->status->seconds * 1000.0F, 0.0F);
  return std::nullopt;
}

// Pans the camera by the vector; true when it moved with a tool selected.
// The first frame after the window rested comes seconds after the last: it
// pans no farther than a frame may run the game.
bool App::panned_with_tool(float dt_ms, int dx, int dy) {
  GameSession& g = *game();
  if (dx == 0 && dy == 0) return false;
  const float ms = std::min(dt_ms, MAX_FRAME_MS);
  // pan_speed is a percentage of 900 pixels a second: at 50, a frame of 100 ms moves 45 pixels on
  // each panned axis.
  const float v =
      static_cast<float>(config.gameplay.pan_speed) / 100.0F * PAN_PIXELS_PER_SECOND * ms / 1000.0F;
  g.camera.pan(static_cast<float>(dx) * v, static_cast<float>(dy) * v);
  return g.tools.active();
}

// The tiles the world changed in the picture, for the next scene rebuild:
// a step that changed none keeps the scene and the picture drawn of it.
void App::take_world_changes(GameSession& g) {
  const std::optional<sim::TileRect> told = g.world.take_drawn_changes();
  if (!told) return;
  render::tile_box_take_in(scene_changes,
                           {static_cast<std::uint64_t>(told->x0), static_cast<std::uint64_t>(told->y0),
                            static_cast<std::uint64_t>(told->x1), static_cast<std::uint64_t>(told->y1)});
  // The serial is part of the ViewKey, so detect_view_change notices the changed tiles.
  ++g.world_serial;
}

void App::run_steps(GameSession& g) {
  if (g.step_accumulator < STEP_MS) return;
  int steps = 0;
  while (g.step_accumulator >= STEP_MS) {
    g.step_accumulator -= STEP_MS;
    // Steps beyond the limit are still subtracted but not run, so lost time is dropped instead of
    // piling up: 730 ms runs five steps and leaves 30 ms.
    if (steps++ < MAX_STEPS_PER_FRAME)
      g.world.update(static_cast<std::int32_t>(speed_minutes(g.speed_factors, g.world.speed)));
  }
  if (!g.world.state) return;
  live_snapshot = render::live_snapshot(*g.world.state);
  // Lets map_pass push this snapshot after the previous one; advance_days sets the flag to start
  // afresh.
  snapshot_reset = false;
  take_world_changes(g);
}

void App::autosave(GameSession& g) {
  const GameDate now = clock_date(g.world.clock);
  // From November of one year to February of the next: 12 + (2 - 11) = 3 months.
  const std::int32_t months =
      (std::int32_t{now.year} - g.autosave_year) * 12 + (std::int32_t{now.month} - g.autosave_month);
  // The clock stands before the last mark, so counting restarts. A negative count would also turn
  // huge in the unsigned comparison below.
  if (months < 0) {
    g.autosave_year = now.year;
    g.autosave_month = now.month;
    return;
  }
  if (static_cast<std::uint32_t>(months) < config.gameplay.autosave_months) return;
  // The mark moves before anything can fail, so a skipped or failed save waits a full interval
  // instead of being retried every frame.
  g.autosave_year = now.year;
  g.autosave_month = now.month;
  if (g.game_over || g.world.pending_question) return;
  std::optional<SaveMeta> meta = save_meta(SaveKind::autosave);
  if (!meta) return;
  std::optional<Thumbnail> thumbnail;
  if (g.overview_picture) thumbnail = rgba_to_rgb(*g.overview_picture);
  const core::ByteVec bytes = g.world.to_save().to_bytes();
  auto folder = saves_folder();
  if (!folder) {
    g.set_status(lang.app_fmt("Cannot save: %1", {folder.error()}));
    return;
  }
  auto written = write_autosave(*folder, config.gameplay.autosave_keep, bytes, *meta, thumbnail);
  g.set_status(written ? lang.app_text("Autosaved")
                       : lang.app_fmt("Cannot save: %1", {written.error().text()}));
}

void App::year_rollover(GameSession& g) {
  const std::uint16_t year = clock_date(g.world.clock).year;
  if (g.last_year >= year) return;
  // Noted before the early returns, so each new year is handled once. The dialog pushed below also
  // stops time from accumulating in update.
  g.last_year = year;
  if (!g.world.state || !data_tables) return;
  const std::optional<std::int32_t> company = player_company(*g.world.state);
  if (!company || *company == 0) return;
  const std::string past = std::to_string(year - 1);
  log_message(lang.app_fmt("The annual report for %1 is ready.", {past}));
  push_dialog(Dialog{Dialog::YearEnd{year - 1, static_cast<std::uint32_t>(*company), 0}});
}

void App::detect_view_change(GameSession& g, bool tool_pan) {
  const ViewKey key{g.world_serial, g.camera.centre_x, g.camera.centre_y,
                    g.camera.zoom,  g.camera.rotation, static_cast<float>(ui_scale) / 100.0F};
  if (view_key == key) {
    if (tool_pan) rebuild_ui();
    return;
  }
  // The old zoom counts too: zooming out past the limit needs one more rebuild to take the labels
  // away.
  const bool labels_were_shown = view_key && shows_labels(view_key->zoom);
  view_key = key;
  if (tool_pan || shows_labels(key.zoom) || labels_were_shown) rebuild_ui();
}

void App::update(float dt_ms) {
  if (game() == nullptr) return;
  const auto [dx, dy] = camera_pan();
  const bool tool_pan = panned_with_tool(dt_ms, dx, dy);
  GameSession* g = game();
  if (g->editor) {
    // Time owed from before the editor must not run as steps afterwards.
    g->step_accumulator = 0;
    if (tool_pan) rebuild_ui();
    editor_refresh(*this, dt_ms);
    return;
  }
  if (!overlay && g->dialogs.empty()) g->step_accumulator += std::min(dt_ms, MAX_FRAME_MS);
  run_steps(*g);
  // The share of the next step already elapsed: 30 ms left over gives 0.3.
  blend = std::clamp(g->step_accumulator / STEP_MS, 0.0F, 1.0F);
  g->cash_refresh_ms -= dt_ms;
  drain_sim_events();
  // The session may be gone after the events, so the pointer is fetched again before use, as it is
  // after the autosave.
  if ((g = game()) == nullptr) return;
  if (config.gameplay.autosave_months != 0 && autosave_enabled) {
    autosave(*g);
    if ((g = game()) == nullptr) return;
  }
  if (g->cash_refresh_ms <= 0) {
    g->cash_refresh_ms = CASH_REFRESH_MS;
    g->player_cash = g->world.state ? read_player_cash(*g->world.state) : std::nullopt;
  }
  if (g->status) {
    g->status->seconds -= dt_ms / 1000.0F;
    if (g->status->seconds <= 0) g->status.reset();
  }
  year_rollover(*g);
  detect_view_change(*g, tool_pan);
  build_status_line();
  const std::int32_t day = g->world.clock / sim::MINUTES_PER_DAY;
  if (day != g->last_day) {
    g->last_day = day;
    if (g->info_page.kind < 0 && g->dialogs.empty()) rebuild_ui();
  }
  // The page remembers its own day, apart from last_day, and is rebuilt when that differs from the
  // clock.
  if (g->info_page.kind >= 0 && g->info_page.day != day) {
    g->info_page.day = day;
    rebuild_ui();
  }
}

void App::advance_days(std::uint32_t days) {
  GameSession* g = game();
  if (g == nullptr) return;
  const std::int64_t total = std::int64_t{days} * sim::MINUTES_PER_DAY;
  for (std::int64_t done = 0; done < total; done += MINUTES_PER_ADVANCE)
    g->world.update(static_cast<std::int32_t>(std::min(total - done, MINUTES_PER_ADVANCE)));
  // Years passed in the jump are marked as seen, so year_rollover announces no report for them.
  g->last_year = clock_date(g->world.clock).year;
  // The next frame shows the world as it now stands, not the cash read before the jump.
  g->player_cash = g->world.state ? read_player_cash(*g->world.state) : std::nullopt;
  g->cash_refresh_ms = CASH_REFRESH_MS;
  if (!g->world.state) return;
  live_snapshot = render::live_snapshot(*g->world.state);
  snapshot_reset = true;
  take_world_changes(*g);
}

}  // namespace kelvo::game
