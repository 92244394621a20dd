#pragma once
// The application: the one object the window loop and the off-screen mode
// drive. It owns the settings, the languages, the key bindings, the current
// screen with the game in progress, the overlay, the widget tree of the last
// build, the data tables and the hand-overs to the renderer, the window loop
// and the audio.

#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/exe.hpp"
#include "vesk-formats/records/field.hpp"
#include "vesk-game/app/listings.hpp"
#include "vesk-game/app/save_list.hpp"
#include "vesk-game/editor/editor.hpp"
#include "vesk-game/info/finance_dialogs.hpp"
#include "vesk-game/info/pages.hpp"
#include "vesk-game/menus/front_menu.hpp"
#include "vesk-game/menus/options.hpp"
#include "vesk-game/screen/dialog_frame.hpp"
#include "vesk-game/screen/dialogs.hpp"
#include "vesk-game/screen/mainwin.hpp"
#include "vesk-game/screen/radar.hpp"
#include "vesk-game/screen/stationview.hpp"
#include "vesk-game/startup/artwork.hpp"
#include "vesk-game/startup/config.hpp"
#include "vesk-game/startup/keys.hpp"
#include "vesk-game/startup/startup.hpp"
#include "vesk-game/text/lang.hpp"
#include "vesk-game/tools/construction_tools.hpp"
#include "vesk-render/camera.hpp"
#include "vesk-render/live.hpp"
#include "vesk-render/scene.hpp"
#include "vesk-sim/commands.hpp"
#include "vesk-sim/world.hpp"
#include "vesk-ui/ui.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvo::game {

struct WindowLoop;
struct WindowEvent;
class EventLoop;

// ---- queues to the window loop and the audio ----

struct AudioCommand {
  struct Music {
    std::uint32_t category = 0;  // 1 in a game, 0 on the menus
  };
  struct Sfx {
    std::uint8_t event = 0;
  };
  struct NextTrack {};
  struct Volumes {
    AudioSettings settings;
  };
  std::variant<Music, Sfx, NextTrack, Volumes> value;
};

// Sound events the input queues.
inline constexpr std::uint8_t SFX_CLICK = 0;
inline constexpr std::uint8_t SFX_PRESS = 1;
inline constexpr std::uint8_t SFX_ROW_POINTER = 2;
inline constexpr std::uint8_t SFX_ROW_KEY = 3;

struct AppRequest {
  struct Exit {};
  struct ApplyDisplay {
    Display display;
  };
  struct SaveConfig {
    std::unique_ptr<Config> config;
  };
  std::variant<Exit, ApplyDisplay, SaveConfig> value;
};

// ---- the opened file ----

struct ScenarioGoal {
  std::string fourth_text;
  std::string condition;
  std::string first_text;
  std::uint8_t level = 0;  // 0..2 win grades, 3 loss
  std::uint8_t trigger = 0;
  bool operator==(const ScenarioGoal&) const = default;
};

struct ScenarioBriefing {
  std::string fourth_text;
  std::string first_text;
  bool operator==(const ScenarioBriefing&) const = default;
};

struct ScenarioMessage {
  std::array<std::string, 2> texts;
  std::uint8_t output_mode = 0;
  std::uint8_t trigger = 0;
  bool operator==(const ScenarioMessage&) const = default;
};

struct GameDate {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  bool operator==(const GameDate&) const = default;
};

struct ScenarioInfo {
  std::string title;
  std::string briefing;
  std::vector<ScenarioGoal> goals;
  std::vector<ScenarioBriefing> briefing_rules;
  std::vector<ScenarioMessage> messages;
  std::size_t rules = 0;  // stored rules; none: the game has no briefing
  std::pair<std::uint64_t, std::uint64_t> map_size{};
  std::uint64_t persons = 0;
  std::uint64_t companies = 0;
  GameDate start_date;

  static ScenarioInfo from_file(const formats::Map& map, core::Bytes file, std::string title);
};

// A file that `App::open_game` starts as a new game: a scenario map (.map, .mp2).
bool is_scenario_path(const std::filesystem::path& path);

// How `App::open_game` starts a file.
struct CampaignValues {
  std::uint8_t campaign = 0;  // which of the campaigns
  std::uint32_t map_row = 0;  // the map's row in the campaign's list
  std::uint32_t difficulty = 0;
  std::uint32_t starting_bonus = 0;
};

struct GameStart {
  struct Save {};
  struct Scenario {
    GameSetup setup;
  };
  struct Campaign {
    CampaignValues values;
    GameSetup setup;
    bool flag = false;
  };
  std::variant<Save, Scenario, Campaign> value;
};

// An RGBA picture: 4 bytes a pixel, rows from the top.
struct RgbaPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The overview map of a map, as an RGBA picture.
RgbaPicture overview_rgba(const formats::Map& map);
RgbaPicture overview_rgba(const RadarPicture& radar);

struct StatusText {
  std::string text;
  float seconds = 0;
};

struct GameSession {
  sim::World world;
  std::string title;
  GameSetup setup;
  std::pair<std::uint64_t, std::uint64_t> map_size{};
  render::Camera camera;
  std::unique_ptr<ScenarioInfo> info;
  // Counts the changes of the world that the picture shows.
  std::uint64_t world_serial = 0;
  std::unique_ptr<EditorState> editor;
  std::array<float, formats::SPEED_FACTOR_COUNT> speed_factors{};
  float step_accumulator = 0;
  float cash_refresh_ms = 500;
  std::int32_t last_day = -1;
  std::uint16_t autosave_year = 0;
  std::uint8_t autosave_month = 0;
  std::uint16_t last_year = 0;
  bool game_over = false;
  std::optional<double> player_cash;
  ConstructionTools tools;
  std::uint64_t list_kind = 0;  // 0 stations, 1 trains, 2 players, 3 companies
  std::optional<std::uint64_t> list_selected;
  std::uint64_t list_first_row = 0;
  std::vector<Dialog> dialogs;
  std::vector<MessageLogEntry> message_log;  // newest first
  std::optional<StatusText> status;
  std::optional<RgbaPicture> overview_picture;
  // The radar's terrain picture the view outline is drawn on.
  std::optional<RadarPicture> overview_radar;
  InfoPageState info_page;
  MainWindowNodes main_nodes;
  RadarCache radar_cache;

  // Shows the text in the status line for a few seconds.
  void set_status(std::string text);
  // The editor's open modal; dropped without an editor.
  void set_editor_modal(std::optional<EditorModal> modal);
};

using Screen = std::variant<MenuState, std::unique_ptr<GameSession>>;

using Overlay = std::variant<SaveListState, OptionsOverlay>;

// What the last in-game build showed.
struct ViewKey {
  std::uint64_t world_serial = 0;
  float centre_x = 0;
  float centre_y = 0;
  float zoom = 0;
  std::uint8_t rotation = 0;
  float ui_scale = 0;
  bool operator==(const ViewKey&) const = default;
};

// What the in-game help strip's text was made from: a pointer move that
// changes none of it keeps the text.
struct HoverHelpKey {
  const GameSession* game = nullptr;
  const void* state = nullptr;
  std::int64_t clock = 0;
  std::uint64_t world_serial = 0;
  std::size_t nodes = 0;
  std::optional<std::size_t> hover;
  std::optional<std::pair<std::int32_t, std::int32_t>> tile;
  bool operator==(const HoverHelpKey&) const = default;
};

struct Tooltips {
  std::vector<std::pair<std::size_t, std::string>> texts;
  std::optional<std::size_t> shown;
};

struct OpenError {
  std::vector<std::string> chain;  // outermost first
  std::string text() const;        // joined by ": "
};

class App {
 public:
  // Cannot fail: missing catalogues, texts or saves folder are handled inside.
  static App make(AppSetup start, const EnvLookup& env = process_env);

  // ---- game start ----
  std::expected<void, OpenError> open_game(const std::filesystem::path& path,
                                           std::optional<GameStart> start = std::nullopt);
  std::expected<const formats::DataTables*, OpenError> load_data_tables();
  void log_message(std::string text);
  // Lines in the order they happened, all under today's date: the last ends
  // up first in the log.
  void log_messages(std::vector<std::string> texts);
  void open_list_view();

  // ---- the widget tree and the hand-overs ----
  void rebuild_ui();
  std::shared_ptr<const render::Scene> take_scene();
  std::vector<AudioCommand> take_audio_commands();

  // ---- the frame ----
  void update(float dt_ms);
  void advance_days(std::uint32_t days);
  // The simulation steps: a game at a speed, with no dialog, overlay or
  // question holding it.
  bool simulation_runs() const;
  // The camera's pan direction per axis from held keys and the pointer at
  // the window's edge; zero where nothing lets the camera move.
  std::pair<int, int> camera_pan() const;
  // How long the App may go without an update when no input arrives: 0
  // while something moves, else the milliseconds to its next timer; none
  // when only input can change what it shows.
  std::optional<float> wake_after_ms() const;

  // ---- saving ----
  std::expected<std::filesystem::path, std::string> save_game(std::string_view stem, SaveKind kind);
  std::expected<std::filesystem::path, std::string> saves_folder() const;
  std::optional<SaveMeta> save_meta(SaveKind kind) const;
  void report_save(const std::expected<std::filesystem::path, std::string>& result, bool quick);
  std::expected<std::filesystem::path, std::string> save_as(std::string_view typed);

  // Opens the quick save, or says in the status line why not.
  void quick_load();

  // ---- screens still to come ----
  void build_main_window();
  void build_status_line();
  void build_dialog();
  void push_dialog(Dialog dialog);
  void pop_dialog();
  // True when a briefing message was among the drained events.
  bool drain_sim_events();
  // After a world command: the scene data, the state hash and the cash shown.
  void after_command();
  void map_hover_tooltip();
  // The help strip after a pointer move, given the tile under the pointer
  // (read only when no widget is hovered); left as it is when nothing it
  // is made from changed.
  void refresh_hover_help(std::optional<std::pair<std::int32_t, std::int32_t>> under);
  void show_opening();

  // ---- pointer, window and keyboard input ----
  // The window loop's handler: one event to the App, then the drains.
  static void handle_event(WindowLoop& loop, const WindowEvent& event, EventLoop& active);
  void mouse_moved(float x, float y);
  void mouse_button(bool left, bool pressed);
  void mouse_wheel(float lines);
  void resize(std::uint32_t width, std::uint32_t height);
  void set_scale_factor(double factor);
  void cursor_left();
  void focus_lost();
  void to_main_menu();
  void dispatch_ui_events(std::vector<ui::UiEvent> events);
  void key_input(std::uint8_t key, bool pressed, bool repeat, std::string_view text);
  // One key code (a character or a `ui::SpecialKey`) to the widget tree.
  void ui_key(std::uint32_t code);
  void run_bound_action(std::uint8_t key, bool ctrl);
  void back();

  // ---- settings the keys change ----
  void queue_config_save();
  void toggle_mute();
  void toggle_fullscreen();
  void set_language(std::string_view tag);
  void set_monitors(std::vector<std::string> labels);
  void reload_key_bindings();

  // ---- handlers of screens still to come, reached by the input ----
  void replace_top_dialog(Dialog dialog);
  // Runs one command for the world and refreshes; refused with REFUSAL_MISSING outside a game.
  sim::Outcome run_command(const sim::Command& command);
  // Enter, Space, Tab and the navigation keys to the widget tree; false for
  // another key.
  bool toolkit_key(std::uint8_t key);
  // Opens the file as the game with the opening dialogs; a failure is one
  // line on the error stream and a fresh main menu.
  void start_game_file(const std::filesystem::path& path, std::optional<GameStart> options);

  // The game in progress, or none.
  GameSession* game();
  const GameSession* game() const;
  // The company's record; none without a game or for an unknown company.
  const formats::PoolRecord* company_record(std::int32_t company) const;
  const SaveListState* save_list() const;
  SaveListState* save_list();

  // ---- fields ----
  Config config;
  std::filesystem::path game_dir;
  Lang lang;
  KeyBindings key_bindings;
  std::optional<std::filesystem::path> saves_dir;

  std::vector<AppRequest> requests;
  std::vector<AudioCommand> audio_commands;
  std::optional<bool> music_mode_sent;
  std::vector<std::string> monitors;

  Screen screen;
  std::optional<Overlay> overlay;
  ui::Ui ui{ui::MIN_UI_SCALE};
  Tooltips tooltips;
  // Filled by the menu on each build.
  std::optional<std::size_t> help_line;
  std::vector<std::pair<std::size_t, std::string>> help_texts;
  std::optional<std::size_t> menu_list;
  std::optional<ViewKey> view_key;
  std::optional<HoverHelpKey> hover_help_key;

  std::optional<formats::DataTables> data_tables;
  std::shared_ptr<const render::VehicleNames> structure_names;
  std::shared_ptr<const render::Assets> assets;
  Artwork artwork;
  std::shared_ptr<const render::Scene> scene;
  std::shared_ptr<const render::Scene> pending_scene;
  // The moving objects for the renderer, taken by the next drawn game frame.
  std::optional<render::LiveSnapshot> live_snapshot;
  bool snapshot_reset = false;
  // The tiles the world says it changed since the scene was last rebuilt.
  std::optional<render::TileBox> scene_changes;
  // The world changed somewhere not told: the next rebuild compares it whole.
  bool world_changed = false;
  // Something the window shows changed since the last presented frame.
  bool frame_wanted = true;
  float blend = 1;
  // Computed pictures for the UI atlas, written and emptied by the draw path.
  std::vector<std::pair<std::uint32_t, ui::SharedPixels>> picture_updates;
  // The station picture now in the artwork's station-view slot.
  std::optional<StationViewKey> station_view_cache;

  std::pair<std::uint32_t, std::uint32_t> window_size{1, 1};
  double scale_factor = 1;
  std::uint32_t ui_scale = ui::MIN_UI_SCALE;
  bool ui_scale_fixed = false;
  std::optional<std::pair<float, float>> cursor;
  std::optional<std::pair<float, float>> press_origin;
  std::set<std::uint8_t> held_keys;
  bool ctrl_held = false;
  bool shift_held = false;
  bool right_drag = false;
  bool dispatching_click = false;

  std::uint32_t seed = 1;
  std::string version;  // "0.3.0 (revision)"
  bool autosave_enabled = false;
  bool interactive = false;

  // Takes the tiles the world changed in the picture for the next scene rebuild.
  void take_world_changes(GameSession& g);

 private:
  App() = default;
  void add_map_labels();
  void add_tile_highlights();
  bool panned_with_tool(float dt_ms, int dx, int dy);
  std::pair<int, int> pan_vector() const;
  void run_steps(GameSession& g);
  void autosave(GameSession& g);
  void year_rollover(GameSession& g);
  void detect_view_change(GameSession& g, bool tool_pan);
  // ---- input ----
  void mouse_pressed(bool left);
  void mouse_released(bool left);
  void map_click();
  void click(std::uint32_t id);
  void position_click(std::uint32_t id, float x, float y);
  bool table_row(std::uint32_t id, std::uint64_t row);
  bool global_binding(std::uint8_t key, bool repeat);
  // The in-game help strip's text over the tile (taken when no widget is hovered).
  void show_hover_help(GameSession& g, std::optional<std::pair<std::int32_t, std::int32_t>> tile);
  std::optional<HoverHelpKey> hover_help_now(const GameSession& g,
                                             std::optional<std::pair<std::int32_t, std::int32_t>> tile) const;
};

// ---- helpers ----

// Patches a new game's options with the set-up (and a campaign's values).
void patch_scenario_start(sim::NewGameOptions& start, const formats::Map& map, const GameSetup& setup,
                          const std::optional<CampaignValues>& campaign, std::uint32_t seed);
// The 175 structure names of the game executable; empty where the image
// does not hold a name.
std::vector<std::string> read_structure_names(const formats::ExeImage& image);

std::string replace_placeholder(std::string_view text, std::string_view placeholder, std::string_view value);

// Game minutes of one simulation step at a speed.
std::int64_t speed_minutes(std::span<const float> factors, std::uint8_t speed);
// What the map shows: industries, track and tiles.
std::uint64_t ui_items_hash(const formats::Map& map);
std::optional<double> read_player_cash(const sim::SimState& state);
Thumbnail rgba_to_rgb(const RgbaPicture& picture);
// The target lies in the folder (or is it), by its path as given or with
// links, "." and ".." resolved.
bool writes_inside(const std::filesystem::path& target, const std::filesystem::path& folder);

// The whole map in the view above the control panel.
render::Camera frame_map(std::uint64_t width, std::uint64_t height,
                         std::pair<std::uint32_t, std::uint32_t> window, std::uint32_t ui_scale);
// Turns the view a quarter at a time about the ground point in the middle of
// the map area above the control panel, so that what was looked at stays put.
void turn_view(render::Camera& camera, int delta, std::pair<std::uint32_t, std::uint32_t> window,
               std::uint32_t ui_scale);
// Puts the ground point of map coordinates x, y in the middle of the map
// area above the control panel, at the camera's zoom and rotation.
void centre_view_on(render::Camera& camera, const formats::Map& map, float x, float y,
                    std::pair<std::uint32_t, std::uint32_t> window, std::uint32_t ui_scale);
// The tile drawn under a window point, none off the map.
std::optional<std::pair<std::int32_t, std::int32_t>> tile_under(const App& app, const GameSession& game,
                                                                float x, float y);

// The game's text of a .lng id, empty when the table or the id is missing;
// handed to the simulation's option and rule texts by the map editor.
std::string game_text(const Lang& lang, std::uint32_t id);

// Year, month (1..12) and day (1..28) of the game clock.
GameDate clock_date(sim::GameClock clock);

}  // namespace kelvo::game
