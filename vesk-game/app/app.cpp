/*
 * Sets up the application, opens saves and scenario maps as the game in progress, and keeps that
 * game's message log. Opening reads the file, makes sure the executable's data tables are loaded,
 * builds a world from the save or the scenario, then prepares the scene, camera and first log
 * line. The session is filled on its own and becomes the current screen near the end, so a failed
 * open leaves the running game in place. Code that needs the running game asks game(), which gives
 * null on the menus.
 */
#include "vesk-game/app/app.hpp"

#include "vesk-core/atomic_file.hpp"
#include "vesk-core/try.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/settings.hpp"
#include "vesk-game/info/info_ui.hpp"
#include "vesk-game/screen/radar.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-game/tools/player.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>

namespace kelvo::game {
namespace {

constexpr const char* EXE_NAME = "VESK_KRAN.EXE";

OpenError path_error(const std::filesystem::path& path, std::string cause) {
  return OpenError{{display_path(path), std::move(cause)}};
}

// A save start carries no set-up, so it gets the default one.
GameSetup setup_of(const GameStart& start) {
  if (const auto* s = std::get_if<GameStart::Scenario>(&start.value)) return s->setup;
  if (const auto* c = std::get_if<GameStart::Campaign>(&start.value)) return c->setup;
  return GameSetup{};
}

}  // namespace

// Letter case is ignored. In open_game the extension decides only when the caller names no kind of
// start.
bool is_scenario_path(const std::filesystem::path& path) {
  const std::string ext = lossy_utf8(path.extension().native());
  return ascii_iequals(ext, ".map") || ascii_iequals(ext, ".mp2");
}

std::string OpenError::text() const {
  return fmt::format("{}", fmt::join(chain, ": "));
}

GameDate clock_date(sim::GameClock clock) {
  // Minutes since the year began. Whole months and then whole days are taken from it counting from
  // 0, hence the + 1: the first minute of a year is month 1, day 1.
  const std::int32_t in_year = clock % sim::MINUTES_PER_YEAR;
  return GameDate{static_cast<std::uint16_t>(clock / sim::MINUTES_PER_YEAR),
                  static_cast<std::uint8_t>(in_year / sim::MINUTES_PER_MONTH + 1),
                  static_cast<std::uint8_t>(in_year % sim::MINUTES_PER_MONTH / sim::MINUTES_PER_DAY + 1)};
}

RgbaPicture overview_rgba(const formats::Map& map) {
  return overview_rgba(radar_picture(map));
}

RgbaPicture overview_rgba(const RadarPicture& radar) {
  RgbaPicture out{radar.width, radar.height, {}};
  // Each packed pixel is written lowest byte first: 0xFF332211 becomes 11, 22, 33, FF, so red sits
  // in the low byte and alpha in the high one.
  out.pixels.reserve(radar.pixels.size() * 4);
  for (std::uint32_t p : radar.pixels)
    for (int shift = 0; shift < 32; shift += 8) out.pixels.push_back(static_cast<std::uint8_t>(p >> shift));
  return out;
}

void GameSession::set_status(std::string text) {
  status = StatusText{std::move(text), 4.0F};
}

App App::make(AppSetup start, const EnvLookup& env) {
  App app;
  std::vector<Catalogue> catalogues = load_catalogues(lang_dir(env), std::cerr);
  // Only a language asked for by name is worth a word; the system's locale
  // falls back to English quietly.
  if (start.config.language) report_unserved_language(*start.config.language, catalogues, std::cerr);
  // A configured language goes before the system's locale, and English is the last resort. This
  // and the key bindings read start.config, so both must stay above the line that moves it away.
  std::string tag = start.config.language ? *start.config.language : system_locale(env).value_or("en");
  app.lang = Lang::load(start.game_dir, std::move(catalogues), tag, std::cerr);
  app.key_bindings = KeyBindings::from_keys(start.config.keys);
  // An object without names rather than a null pointer, until load_data_tables reads the real
  // ones.
  app.structure_names = std::make_shared<const render::VehicleNames>();
  app.screen = MenuState{};
  app.saves_dir = game::saves_dir(env);
  app.config = std::move(start.config);
  app.game_dir = std::move(start.game_dir);
  app.assets = std::move(start.assets);
  app.artwork = std::move(start.artwork);
  // Neither side may be 0, so a window of 0 by 0 is held as 1 by 1.
  app.window_size = {std::max(start.view_size.width, 1u), std::max(start.view_size.height, 1u)};
  app.ui_scale = start.ui_scale;
  app.ui_scale_fixed = start.scale_explicit;
  app.version = std::move(start.version);
  app.ui = ui::Ui(app.ui_scale);
  // Comes last, when the language, artwork, scale and screen it can draw on are in place.
  app.rebuild_ui();
  return app;
}

GameSession* App::game() {
  auto* g = std::get_if<std::unique_ptr<GameSession>>(&screen);
  return g != nullptr ? g->get() : nullptr;
}

const GameSession* App::game() const {
  const auto* g = std::get_if<std::unique_ptr<GameSession>>(&screen);
  return g != nullptr ? g->get() : nullptr;
}

const formats::PoolRecord* App::company_record(std::int32_t company) const {
  const GameSession* g = game();
  // A negative number has to be refused before the cast, which would turn -1 into a huge unsigned
  // key.
  if (g == nullptr || !g->world.state || company < 0) return nullptr;
  return g->world.state->map.pool(formats::PoolKind::Company).find(static_cast<std::uint64_t>(company));
}

// Reads the executable once and keeps the tables; later calls return the kept copy. The pointer
// leads into this App, so it does not outlive it. After a failure nothing is kept and the next
// call tries again.
std::expected<const formats::DataTables*, OpenError> App::load_data_tables() {
  if (data_tables) return &*data_tables;
  const std::filesystem::path exe_path = game_dir / EXE_NAME;
  auto bytes = core::read_file(exe_path);
  if (!bytes) return std::unexpected(path_error(exe_path, bytes.error().reason));
  auto image = formats::ExeImage::parse(std::move(*bytes));
  if (!image)
    return std::unexpected(
        OpenError{{display_path(exe_path), "reading VESK_KRAN.EXE", image.error().text()}});
  // Set before the tables are parsed, so the names are in place even if that next step fails.
  structure_names = std::make_shared<const render::VehicleNames>(read_structure_names(*image));
  auto tables = formats::load_data_tables(*image);
  if (!tables)
    return std::unexpected(
        OpenError{{display_path(exe_path), "loading the data tables", tables.error().text()}});
  data_tables = std::move(*tables);
  return &*data_tables;
}

std::expected<void, OpenError> App::open_game(const std::filesystem::path& path,
                                              std::optional<GameStart> start) {
  auto bytes = core::read_file(path);
  if (!bytes) return std::unexpected(path_error(path, bytes.error().reason));
  auto loaded = load_game_file(*bytes);
  if (!loaded) return std::unexpected(path_error(path, loaded.error().text()));
  // The file could be read but holds no map. state_error, when there is one, supplies the cause.
  if (!loaded->map) {
    // A file cut short is a broken copy, not a file of another kind: say so, and where.
    const auto* cut = loaded->state_error
                          ? std::get_if<formats::MapError::Truncated>(&loaded->state_error->error)
                          : nullptr;
    if (cut != nullptr && cut->ran_out_at)
      return std::unexpected(OpenError{{fmt::format("{} ends early", display_path(path)),
                                        fmt::format("the file stops after {} bytes, inside {} (from byte {})",
                                                    cut->len, cut->what, *cut->ran_out_at)}});
    OpenError e{
        {fmt::format("{} has no game state (neither a saved game nor a scenario)", display_path(path))}};
    if (loaded->state_error) e.chain.push_back(loaded->state_error->text());
    // The chain runs from the general statement to its cause, the order in which OpenError::text
    // joins it.
    return std::unexpected(std::move(e));
  }
  if (!start) {
    start = is_scenario_path(path) ? GameStart{GameStart::Scenario{}} : GameStart{GameStart::Save{}};
  }
  std::string title = path_stem_text(path);
  if (title.empty()) title = "game";
  // The last step that can fail. The pending scene, the snapshot and the screen are changed only
  // below it, so an error up to here does not disturb the game on show.
  KELVO_TRY(tables, load_data_tables());
  const formats::Map& map = *loaded->map;

  auto g = std::make_unique<GameSession>();
  g->setup = setup_of(*start);
  if (std::holds_alternative<GameStart::Save>(start->value)) {
    g->world = sim::World::from_loaded(map, *tables, seed);
    // Seeding goes before the resume below, so whatever the side file restores is applied on top
    // of it.
    g->world.command(sim::WorldCommand::seed_random(static_cast<std::int32_t>(seed)));
    // A save of ours goes on from where its side file says it stood.
    if (auto side = read_matching_side_meta(path, formats::map_stored_checksum(*bytes)); side && side->resume)
      g->world.resume(*side->resume);
  } else {
    const auto* campaign = std::get_if<GameStart::Campaign>(&start->value);
    // The name is the header's own, so the new game's header keeps it.
    const core::Bytes name = core::sub(core::Bytes(map.header), formats::header_field::GAME_NAME.offset,
                                       formats::header_field::GAME_NAME_MAX);
    sim::NewGameOptions options =
        sim::new_game_options(map, name, campaign != nullptr, static_cast<std::int32_t>(seed));
    // The options must be patched before from_scenario, which builds the world from them. Only a
    // campaign passes its values along; a plain scenario passes none.
    patch_scenario_start(options, map, g->setup,
                         campaign != nullptr ? std::optional(campaign->values) : std::nullopt, seed);
    // The game gets its own copy of the table, so replacing the language later does not change the
    // texts it was given.
    if (lang.base) options.texts = std::make_shared<const formats::TextTable>(*lang.base);
    g->world = sim::World::from_scenario(map, options, *tables, seed);
  }
  // Prefers the world's own map, which may differ from the one in the file. The reference stays
  // good when the session moves to `screen`, as only the pointer moves and not the object.
  const formats::Map& shown = g->world.state ? g->world.state->map : map;
  if (assets && g->world.state)
    pending_scene = std::make_shared<const render::Scene>(
        render::Scene::build(assets, shown, *g->world.state, structure_names));
  // Cleared first, so that a world without state does not keep the previous game's moving objects.
  live_snapshot.reset();
  if (g->world.state) live_snapshot = render::live_snapshot(*g->world.state);
  snapshot_reset = true;
  blend = 1.0F;
  // The scene is built from the world as it stands.
  g->world.take_drawn_changes();
  // Tiles noted for the previous game mean nothing on the new map.
  scene_changes.reset();
  if (g->world.state) g->player_cash = read_player_cash(*g->world.state);
  g->map_size = {map.width, map.height};
  g->camera = frame_map(map.width, map.height, window_size, ui_scale);
  g->info = std::make_unique<ScenarioInfo>(
      ScenarioInfo::from_file(map, *bytes, entry_title_texts(loaded->grids, path)));
  g->title = std::move(title);
  const GameDate date = clock_date(g->world.clock);
  // A save holds no message log: its first line says it was loaded, not begun.
  const bool resumed = std::holds_alternative<GameStart::Save>(start->value);
  // Added directly and not through log_message, which would write to the game still on screen, or
  // nowhere from the menu.
  g->message_log.push_back(
      MessageLogEntry{format_date(lang, date.month, date.day, date.year),
                      lang.app_fmt(resumed ? "Game loaded: %1." : "Game started: %1.", {g->info->title})});
  g->overview_radar = radar_picture(map);
  g->overview_picture = overview_rgba(*g->overview_radar);
  // These start at the game's own date and not at 0, so comparing them with the clock right after
  // opening shows no change of month or year.
  g->autosave_year = date.year;
  g->autosave_month = date.month;
  g->last_year = date.year;
  // The target is a fixed array of SPEED_FACTOR_COUNT floats, so the tables must not hold more
  // factors than that.
  std::copy((tables)->speed_factors.begin(), (tables)->speed_factors.end(), g->speed_factors.begin());
  g->world.look_ahead = interactive ? 1 : 0;
  // A default speed of 0 sends no command, and the world keeps the speed it has.
  if (config.gameplay.default_speed != 0)
    g->world.command(
        sim::WorldCommand::set_speed(false, static_cast<std::int8_t>(config.gameplay.default_speed)));
  // Replaces the old screen and destroys its session. `g` is empty from here on, and game() finds
  // the new session, which is why the widgets are rebuilt only afterwards.
  screen = std::move(g);
  rebuild_ui();
  return {};
}

void App::log_message(std::string text) {
  std::vector<std::string> one;
  one.push_back(std::move(text));
  log_messages(std::move(one));
}

void App::log_messages(std::vector<std::string> texts) {
  GameSession* g = game();
  if (g == nullptr || texts.empty()) return;
  // All texts of one call share this date, read from the clock once.
  const GameDate date = clock_date(g->world.clock);
  const std::string when = format_date(lang, date.month, date.day, date.year);
  // Newest first, and only as many as the log keeps: the date is formatted
  // once and the older entries move once.
  std::vector<MessageLogEntry> log;
  log.reserve(std::min(texts.size() + g->message_log.size(), MESSAGE_LOG_LIMIT));
  // Walks the new texts backwards: A, B added to a log holding X gives B, A, X. If the new texts
  // alone reach the limit, the earliest of them and the whole old log are dropped.
  for (auto t = texts.rbegin(); t != texts.rend() && log.size() < MESSAGE_LOG_LIMIT; ++t)
    log.emplace_back(when, std::move(*t));
  for (auto e = g->message_log.begin(); e != g->message_log.end() && log.size() < MESSAGE_LOG_LIMIT; ++e)
    log.push_back(std::move(*e));
  g->message_log = std::move(log);
}

void App::open_list_view() {
  GameSession* g = game();
  if (g == nullptr) return;
  // Stations and trains have pages of their own; the players and companies lists, 2 and 3, both
  // lead to the stock page.
  const std::int32_t kind = g->list_kind == 0 ? STATIONS_PAGE : g->list_kind == 1 ? TRAINS_PAGE : STOCK_PAGE;
  InfoPageState::open(*this, kind, g->info_page.id);
}

std::vector<std::string> read_structure_names(const formats::ExeImage& image) {
  constexpr std::uint64_t NAME_BYTES = 5;
  std::vector<std::string> names;
  names.reserve(formats::MODEL_COUNT);
  for (std::uint32_t i = 0; i < formats::MODEL_COUNT; ++i) {
    auto name = image.read_bytes(formats::MODEL_TABLE_VA + formats::MODEL_ROW_SIZE * i, NAME_BYTES);
    // An unreadable name still takes a place as an empty string, so that index i in the list stays
    // model i.
    names.push_back(
        name ? lossy_utf8(std::string_view(reinterpret_cast<const char*>(name->data()), name->size()))
             : std::string());
  }
  return names;
}

void patch_scenario_start(sim::NewGameOptions& start, const formats::Map& map, const GameSetup& setup,
                          const std::optional<CampaignValues>& campaign, std::uint32_t seed) {
  namespace s = formats::settings_field;
  namespace c = formats::scenario_settings_field;
  // A settings block no longer than the minimum is left as it is, since the fields below might lie
  // past its end.
  if (start.settings.size() > s::START_PATCH_MIN) {
    formats::put(start.settings, s::START_SEED, seed);
    formats::put(start.settings, s::START_YEAR, map.year);
    // The top two bits of the rule byte survive and the lower six are replaced.
    const std::uint8_t kept = formats::get(core::Bytes(start.settings), s::RULE_OPTIONS) & 0xC0;
    // The financial model sits above the three low bits, which hold the industrial one: models 1
    // and 2 give 0x0A, and with an old byte of 0xC5 the result is 0xCA. A campaign ignores the
    // set-up and uses 0x12, which is model 2 for both. An industrial value above 7 would spill
    // into the financial bits.
    const std::uint8_t models =
        campaign ? 0x12
                 : static_cast<std::uint8_t>(static_cast<std::uint8_t>(setup.financial_model) << 3 |
                                             static_cast<std::uint8_t>(setup.industrial_model));
    formats::put(start.settings, s::RULE_OPTIONS, static_cast<std::uint8_t>(kept | models));
  }
  // The header values below belong to campaigns; a plain scenario keeps its header tail unchanged.
  if (!campaign) return;
  // A view and not a copy, so the writes land in start.header_tail.
  core::MutBytes block(start.header_tail);
  // Skips a field that a short header tail does not fully hold, so each value is either written
  // whole or not at all.
  auto put_if = [&block](auto field, auto value) {
    if (block.size() >= field.end()) formats::put(block, field, value);
  };
  put_if(c::CAMPAIGN_DIFFICULTY, campaign->difficulty);
  put_if(c::CAMPAIGN_MAP_ROW, campaign->map_row);
  put_if(c::IN_CAMPAIGN, std::uint32_t{1});
  put_if(c::CAMPAIGN_BONUS, campaign->starting_bonus);
  put_if(c::CAMPAIGN_INDEX, campaign->campaign);
}

}  // namespace kelvo::game
