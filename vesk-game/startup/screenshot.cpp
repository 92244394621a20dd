/*
 * Turns a parsed command line into one off-screen picture: run_screenshot makes the application,
 * set_up_screen routes it along the menu, editor or game path, and the resulting frame is read
 * back and written as a PNG. The set-up steps return a Step, and a failed one ends the run before
 * any picture is written. Over a game the order matters: the file is opened, the clock advanced
 * and the camera placed before dialogs, tools and clicks act on the result. check_screenshot_args
 * tests names ahead of all this and shares the refusal functions with the screens, so both give
 * the same words. The table of named dialogs likewise serves both the check and the opening.
 */
#include "vesk-game/startup/screenshot.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/try.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/app/gfx.hpp"
#include "vesk-game/editor/editor.hpp"
#include "vesk-game/editor/editor_state.hpp"
#include "vesk-game/info/info_ui.hpp"
#include "vesk-game/menus/campaign.hpp"
#include "vesk-game/menus/front_menu.hpp"
#include "vesk-game/menus/options.hpp"
#include "vesk-game/screen/founding.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-game/tools/build_dialogs.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-game/tools/tool_state.hpp"
#include "vesk-render/offscreen.hpp"
#include "vesk-sim/state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <system_error>
#include <vector>

namespace kelvo::game {
namespace {

using Step = std::expected<void, Failure>;

constexpr float ZOOM_UNIT = 90.50967F;  // 64 x sqrt 2: one screen pixel per artwork pixel
constexpr float MIN_ZOOM = 0.02F;
constexpr float MAX_ZOOM = 200;
constexpr float BENCH_FRAME_MS = 16.7F;
// Rows count from 0, so this bound lets 19 of them through. The number of maps found in the game
// folder is a separate limit, tested in campaign_start.
constexpr std::uint64_t LAST_CAMPAIGN_GAME = 18;
constexpr std::uint64_t LAST_YEAR_END_TAB = 3;
constexpr std::uint64_t LAST_TOOLBAR_ENTRY = 7;
constexpr std::uint32_t CHOICE_QUESTION = 2;
constexpr std::uint8_t OUTPUT_DIALOG = 0;
constexpr std::uint8_t OUTPUT_NEWSPAPER = 1;
constexpr std::uint8_t OUTPUT_CHOICE = 2;

// These samples stand in when the scenario has no message of the wanted kind, so the picture shows
// a filled dialog either way.
constexpr std::string_view NEWS_HEADLINE = "Railroad reaches the coast!";
constexpr std::string_view NEWS_SUBLINE = "Crowds cheer as the first train arrives";
constexpr std::string_view NEWS_BODY =
    "Citizens celebrate the connection of the two cities. Merchants expect trade to double within the year, "
    "and the company's shares rose on the news.";
constexpr std::string_view DIALOG_TITLE = "Encouragement";
constexpr std::string_view DIALOG_TEXT = "You've moved a good deal of cargo. Keep it up!";
constexpr std::string_view CHOICE_TEXT =
    "The town council offers you a gift. Take the cash now, or the land?";

Failure fail(std::string message) {
  return Failure{std::move(message), {}};
}

Failure from_gpu(const gpu::GpuError& e) {
  Failure f{e.message, {}};
  // An empty cause is left out so that the failure does not carry a blank entry.
  if (!e.cause.empty()) f.causes.push_back(e.cause);
  return f;
}

Failure from_open(const OpenError& e) {
  // The first link of the chain becomes the message and the rest its causes: a, b, c gives message
  // a with causes b and c. The empty chain must be caught first, since there is then no front to
  // take.
  if (e.chain.empty()) return fail("cannot open the game");
  return Failure{e.chain.front(), {e.chain.begin() + 1, e.chain.end()}};
}

// The refusals of names, given both by the checks made before set-up and by
// the screens that meet a name only the open game can refuse.
std::unexpected<Failure> refuse(std::string message) {
  return std::unexpected(fail(std::move(message)));
}
std::unexpected<Failure> unknown_options_tab(std::string_view tab) {
  return refuse(fmt::format("unknown options tab {}", tab));
}
std::unexpected<Failure> unknown_menu_page(std::string_view page) {
  return refuse(fmt::format("unknown --page {}", page));
}
std::unexpected<Failure> unknown_dialog(std::string_view name) {
  return refuse(fmt::format("unknown --page dialog {}", name));
}
std::unexpected<Failure> unknown_saves_page(std::string_view name) {
  return refuse(fmt::format("unknown --page saves {} (save or load)", name));
}
std::unexpected<Failure> unknown_editor_group(std::string_view name) {
  return refuse(fmt::format("unknown editor tool group {}", name));
}
std::unexpected<Failure> unknown_editor_dialog(std::string_view name) {
  return refuse(fmt::format("unknown editor dialog {}", name));
}
// Serves both an unknown name and a known tool that select_named turns down, which is why the
// message offers two reasons.
std::unexpected<Failure> unselectable_tool(std::string_view name) {
  return refuse(fmt::format("cannot select the tool {} (unknown, or no playable save)", name));
}
std::unexpected<Failure> campaign_out_of_range(std::uint64_t row) {
  return refuse(fmt::format("--campaign {}: campaign games are numbered 0 to {}", row, LAST_CAMPAIGN_GAME));
}

std::unexpected<Failure> unknown_info_screen(std::string_view info) {
  return refuse(fmt::format("unknown --info screen {}", info));
}

// "fin-" and an action's name, or the sample vote.
bool finance_page_named(std::string_view name) {
  // The vote is compared whole because it is accepted without a look-up among the actions. For the
  // others substr(4) drops "fin-" and leaves the action's name.
  return name == "fin-vote" ||
         (name.starts_with("fin-") && finance_action_from_name(name.substr(4)) != FinanceAction::None);
}

// ---- screen set-up ----

Step options_screen(App& app, const Args& args) {
  const std::string tab = args.page.value_or("display");
  if (!OptionsOverlay::open_named(app, tab)) return unknown_options_tab(tab);
  return {};
}

Step menu_screen(App& app, const Args& args) {
  switch (args.screen) {
    case ScreenArg::menu:
      // Without --page nothing is opened here, and the application stays on the screen it starts
      // with.
      if (args.page && !MenuState::open_named(app, *args.page)) return unknown_menu_page(*args.page);
      return {};
    case ScreenArg::new_game:
      MenuState::open(app, MenuPage::NewScenario);
      return {};
    case ScreenArg::load_game:
      MenuState::open(app, MenuPage::LoadScenario);
      return {};
    default:
      return options_screen(app, args);
  }
}

// Row N of the classic campaign (or FILE), Easy, no bonus.
std::expected<std::pair<std::filesystem::path, GameStart>, Failure> campaign_start(const App& app,
                                                                                   const Args& args) {
  // The caller must have seen that --campaign is set, as open_file does; the optional is read here
  // without a test.
  const std::uint64_t row = *args.campaign;
  // Tested before the file is chosen, so the limit holds for a FILE given by the user as well.
  if (row > LAST_CAMPAIGN_GAME) return campaign_out_of_range(row);
  std::filesystem::path file;
  if (args.file) {
    file = *args.file;
  } else {
    const std::vector<MenuEntry> maps = campaign_map_list(app.game_dir, CLASSIC_CAMPAIGN);
    // The folder may hold fewer maps than the fixed limit allows: with 10 maps, row 10 passes the
    // test above but would index past the end here.
    if (row >= maps.size())
      return std::unexpected(
          fail(fmt::format("--campaign {}: the classic campaign has {} maps", row, maps.size())));
    file = maps[row].path;
  }
  const CampaignValues values{
      .campaign = 0, .map_row = static_cast<std::uint32_t>(row), .difficulty = 0, .starting_bonus = 0};
  return std::pair{file, GameStart{GameStart::Campaign{values, campaign_setup(0)}}};
}

Step open_file(App& app, const Args& args) {
  // The sample save is only the default. With --campaign this path is replaced below by the one
  // campaign_start settles on, which is again FILE when one was given.
  std::filesystem::path file = args.file.value_or(app.game_dir / SAMPLE_SAVE);
  std::optional<GameStart> start;
  if (args.campaign) {
    KELVO_TRY(campaign, campaign_start(app, args));
    file = campaign.first;
    start = std::move(campaign.second);
  }
  if (auto opened = app.open_game(file, std::move(start)); !opened)
    return std::unexpected(from_open(opened.error()));
  return {};
}

Step advance(App& app, std::uint32_t days) {
  GameSession* g = app.game();
  if (g == nullptr) return {};
  // Both terms are widened to 64 bits before the sum, so a large day count reaches the test below
  // as its true value instead of a wrapped one. The refusal comes before advance_days, so the
  // clock has not moved by then.
  const std::int64_t end = std::int64_t{g->world.clock} + std::int64_t{days} * sim::MINUTES_PER_DAY;
  if (end > std::numeric_limits<sim::GameClock>::max())
    return std::unexpected(fail(fmt::format("--days {} goes past the last game date", days)));
  app.advance_days(days);
  return {};
}

// A centre off the map shows nothing but the background, so it is refused
// like a mistyped value; the map's far edge still counts as on it.
Step focus(App& app, const Args& args) {
  GameSession* g = app.game();
  if (!args.focus || g == nullptr || !g->world.state) return {};
  const formats::Map& map = g->world.state->map;
  // Both ends count as inside: on a map 256 wide, 256 passes and 256.5 does not. NaN fails both
  // comparisons and is refused too.
  const auto inside = [](float v, std::uint64_t size) { return v >= 0 && v <= static_cast<float>(size); };
  if (!inside(args.focus->x, map.width) || !inside(args.focus->y, map.height)) {
    Failure f = fail(fmt::format("--focus {},{} lies off the map, which is {} by {} tiles", args.focus->x,
                                 args.focus->y, map.width, map.height));
    // Sets this failure apart from the others built here, which keep the default status.
    f.status = 2;
    return std::unexpected(std::move(f));
  }
  const float zoom = args.zoom * ZOOM_UNIT;
  // NaN is replaced first because std::clamp would hand it back unchanged. A --zoom of 1 gives
  // about 90.5, while 3 gives about 271.5 and is held to 200.
  g->camera.zoom = std::isnan(zoom) ? MIN_ZOOM : std::clamp(zoom, MIN_ZOOM, MAX_ZOOM);
  // Whole turns drop out, so a rotation of 5 becomes 1.
  g->camera.rotation = static_cast<std::uint8_t>(args.rotation % 4);
  // Comes after the two assignments above, so the camera it receives already has its final zoom
  // and rotation.
  centre_view_on(g->camera, map, args.focus->x, args.focus->y, app.window_size, app.ui_scale);
  return {};
}

Step last_screen(App& app, const Args& args) {
  switch (args.screen) {
    case ScreenArg::dialog: {
      const std::string name = args.page.value_or("goals");
      // The depth of the dialog stack before the opening. For a "fin-" name, success with an
      // unchanged depth means that nothing was pushed. Other names are not held to this, because
      // "dismiss" succeeds while making the stack shorter.
      const std::size_t before = app.game() != nullptr ? app.game()->dialogs.size() : 0;
      const bool finance = name.starts_with("fin-");
      // A false result has two readings: a valid finance name that could not be shown for this
      // player, or a name nobody knows. finance_page_named tells them apart so that the message
      // fits.
      if (!GameDialogs::open_named(app, name)) {
        if (finance_page_named(name))
          return std::unexpected(fail(fmt::format(
              "--page dialog {}: no finance dialog to show here (the player has no company)", name)));
        return unknown_dialog(name);
      }
      // A finance opening may find nothing to act for; say so rather than show the bare game.
      if (finance && (app.game() == nullptr || app.game()->dialogs.size() == before))
        return std::unexpected(fail(fmt::format("--page dialog {}: no finance dialog to show here", name)));
      return {};
    }
    case ScreenArg::options:
      return options_screen(app, args);
    case ScreenArg::info:
      // The name is tested by itself first, a negative number marking an unknown one. A refusal by
      // open_named after that can be reported as a lack of a game.
      if (info_from_name(args.info).first < 0) return unknown_info_screen(args.info);
      if (!InfoPageState::open_named(app, args.info))
        return std::unexpected(fail(fmt::format("no game to show --info {}", args.info)));
      return {};
    case ScreenArg::saves: {
      const std::string name = args.page.value_or("load");
      if (!SaveListState::open_named(app, name)) return unknown_saves_page(name);
      return {};
    }
    default:
      return {};
  }
}

Step save(App& app, const std::string& name) {
  if (auto saved = app.save_as(name); !saved) return std::unexpected(fail(saved.error()));
  return {};
}

Step game_screen(App& app, const Args& args) {
  if (auto opened = open_file(app, args); !opened) return opened;
  if (args.opening) app.show_opening();
  if (args.found) FoundingDialog::found_for_screenshot(app, *args.found);
  if (auto advanced = advance(app, args.days); !advanced) return advanced;
  if (auto focused = focus(app, args); !focused) return focused;
  // An update of zero milliseconds after the clock and camera have changed, before the save is
  // written or a dialog is put on top.
  app.update(0);
  // A save asked for with --apply holds what the tool built.
  if (args.save_as && !args.apply)
    if (auto saved = save(app, *args.save_as); !saved) return saved;
  // Opened before the tool, --apply and the clicks, so that a click or a button press can act on
  // the dialog just shown.
  if (auto shown = last_screen(app, args); !shown) return shown;
  if (args.tool) {
    const auto tile = [](const std::optional<XY>& xy) {
      return xy ? std::optional{tile_of(*xy)} : std::nullopt;
    };
    if (!ConstructionTools::select_named(app, *args.tool, tile(args.drag_from), tile(args.hover)))
      return unselectable_tool(*args.tool);
  }
  // With a tool, --apply builds; without one it presses the main button of the top dialog. When
  // both a dialog and a tool are asked for, the tool takes it.
  if (args.apply) {
    if (args.tool) {
      ConstructionTools::apply(app);
    } else if (!GameDialogs::press_main_button(app)) {
      return std::unexpected(fail("--apply: no dialog with a main button on top"));
    }
  }
  // Each click is a full move, press and release followed by an update, so the next one meets the
  // screen the last one left behind. The positions are passed on as given, not cut down to tiles.
  for (const XY& at : args.clicks) {
    app.mouse_moved(at.x, at.y);
    app.mouse_button(true, true);
    app.mouse_button(true, false);
    app.update(0);
  }
  // Comes after the clicks, so this save holds what they changed as well as what the tool built.
  if (args.save_as && args.apply)
    if (auto saved = save(app, *args.save_as); !saved) return saved;
  return {};
}

Step open_editor(App& app, const Args& args) {
  if (args.file) {
    if (auto opened = editor_open_path(app, *args.file); !opened)
      return std::unexpected(Failure{display_path(*args.file), {opened.error()}});
    return {};
  }
  // With no FILE the editor starts a new map from a template scenario, and fails if none is found.
  std::optional<EditorTemplate> base = editor_find_template(app);
  if (!base) return std::unexpected(fail("no scenario to use as the template of a new map"));
  if (auto opened = editor_open_map(app, std::move(base->map), base->path); !opened)
    return std::unexpected(fail(opened.error()));
  return {};
}

// Save Map As with the name typed and OK, pressed again when the first press
// found a map of that name in the way.
Step editor_save_as(App& app, const std::string& name) {
  open_save_as_modal(app);
  GameSession* g = app.game();
  // The form just opened is replaced by one that already holds the name, which stands for typing
  // it.
  g->set_editor_modal(EditorModal{SaveAsForm{name, std::nullopt}});
  // Stops as soon as the modal has closed, so a new name takes one press and an existing one two.
  // The limit of two also keeps a modal that stays open from looping forever.
  for (int press = 0; press < 2; ++press) {
    editor_modal_dispatch(app, action_id(ModalAction::Ok));
    const EditorState* e = editor_of(app);
    if (e == nullptr || !e->modal) break;
  }
  const EditorState* e = editor_of(app);
  // The outcome is read from the editor's status, which holds the text to report when the save did
  // not succeed.
  if (e == nullptr || !e->status_ok) return std::unexpected(fail(e != nullptr ? e->status.value_or("") : ""));
  return {};
}

Step editor_screen(App& app, const Args& args) {
  if (auto opened = open_editor(app, args); !opened) return opened;
  // In the editor --page names a tool group and --tool, further down, names a dialog, unlike over
  // a game, where --page names the dialog and --tool the tool.
  if (args.page && !editor_select_tool(app, *args.page, args.sub, args.item))
    return unknown_editor_group(*args.page);
  if (auto focused = focus(app, args); !focused) return focused;
  if (args.hover) {
    // The hover tile is written straight into the editor's state instead of arriving through a
    // mouse move, so the interface is rebuilt afterwards to show it.
    if (EditorState* e = editor_of(app)) e->hover = tile_of(*args.hover);
    app.rebuild_ui();
  }
  for (const XY& at : args.edit_at) {
    const auto [x, y] = tile_of(at);
    editor_edit_at(app, x, y, true);
  }
  // Saved after the edits, so that the file holds them, and before a dialog is opened on top.
  if (args.save_as)
    if (auto saved = editor_save_as(app, *args.save_as); !saved) return saved;
  if (args.tool) {
    if (!editor_open_page(app, *args.tool)) return unknown_editor_dialog(*args.tool);
  }
  app.update(0);
  return {};
}

Step set_up_screen(App& app, const Args& args) {
  switch (args.screen) {
    case ScreenArg::menu:
    case ScreenArg::new_game:
    case ScreenArg::load_game:
      return menu_screen(app, args);
    case ScreenArg::options:
      // Options are shown over the game when a FILE is given and over the menu otherwise.
      // check_screenshot_args makes the same split and has to stay in step with it.
      return args.file ? game_screen(app, args) : menu_screen(app, args);
    case ScreenArg::editor:
      return editor_screen(app, args);
    default:
      return game_screen(app, args);
  }
}

// ---- the frames ----

struct FrameTimes {
  double median = 0;
  double worst = 0;
};

// Takes its own copy, since it sorts the times. For 4, 1, 3, 2 the sorted middle pair is 2 and 3,
// giving a median of 2.5 and a worst of 4; for 5, 1, 3 the median is 3.
FrameTimes median_and_worst(std::vector<double> ms) {
  // Without this return, an empty list would have no middle element to read and no last one.
  if (ms.empty()) return {};
  std::ranges::sort(ms);
  const std::size_t n = ms.size();
  const double median = n % 2 == 1 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  return {median, ms.back()};
}

// `frames` frames of a player's view: each an update of one display
// interval (which runs the simulation's steps when the game runs) and a
// draw with its read-back. Their times in milliseconds.
std::expected<std::vector<double>, Failure> bench_frames(DrawContext& ctx, App& app, const Args& args,
                                                         std::uint32_t frames) {
  std::vector<double> ms;
  ms.reserve(frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    // The measured span covers the update and the draw with its read-back. The pixels themselves
    // are dropped; only a failure to draw matters here.
    const auto start = std::chrono::steady_clock::now();
    app.update(BENCH_FRAME_MS);
    if (auto px = render_offscreen(ctx, app, args.size.width, args.size.height); !px)
      return std::unexpected(from_gpu(px.error()));
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    ms.push_back(took.count());
  }
  return ms;
}

// The frames a player sees with the game running at its speed (a paused
// save runs at the speed it would resume at), steps included, then as many
// with the game paused; the game is left at the speed it had.
Step bench(DrawContext& ctx, App& app, const Args& args, std::ostream& err) {
  // Zero means no benchmark was asked for. Leaving here also keeps the average below from dividing
  // by zero.
  if (args.bench == 0) return {};
  GameSession* g = app.game();
  // Speed 0 means paused. The flag is taken before the toggle below because it decides at the end
  // whether the game is set running again.
  const bool was_paused = g != nullptr && g->world.speed == 0;
  if (was_paused) g->world.command(sim::WorldCommand::toggle_pause());
  // Read once the game has been resumed, and kept for the report, because the second run pauses
  // the game and the speed would then read 0.
  const std::uint8_t speed = g != nullptr ? g->world.speed : 0;
  // The view's first picture, drawn whole, is not one of the frames a
  // player watches the game by.
  KELVO_TRY_VOID(bench_frames(ctx, app, args, 1));
  KELVO_TRY(running, bench_frames(ctx, app, args, args.bench));
  // The session is fetched again because updates have run since it was last looked up. The speed
  // is tested because the command is a toggle: sent to a game that is already paused, it would
  // start it.
  if ((g = app.game()) != nullptr && g->world.speed != 0) g->world.command(sim::WorldCommand::toggle_pause());
  KELVO_TRY(paused, bench_frames(ctx, app, args, args.bench));
  // Only a game that was running on entry is resumed; one that came in paused stays paused.
  if ((g = app.game()) != nullptr && !was_paused && g->world.speed == 0)
    g->world.command(sim::WorldCommand::toggle_pause());
  double total = 0;
  // The average covers the running frames alone, and the paused ones appear only in the second
  // line of the report.
  for (double m : running) total += m;
  const FrameTimes run = median_and_worst(running);
  const FrameTimes rest = median_and_worst(paused);
  err << fmt::format("{:.2f} ms/frame (incl. readback) over {} frames\n",
                     total / static_cast<double>(args.bench), args.bench);
  err << fmt::format(
      "running at speed {}: median {:.2f} ms, worst {:.2f} ms; paused: median {:.2f} ms, worst {:.2f} ms\n",
      speed, run.median, run.worst, rest.median, rest.worst);
  return {};
}

// The picture's folder made if missing, then the picture written.
Step write_picture(const std::filesystem::path& path, PixelSize size,
                   const std::vector<std::uint8_t>& pixels) {
  // A bare file name has no parent, so there is no folder to make.
  if (path.has_parent_path()) {
    // With an error code the call reports trouble instead of throwing, and the system's text can
    // go into the failure as its cause. A folder that already exists is not an error.
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
      return std::unexpected(
          Failure{fmt::format("cannot create {}", display_path(path.parent_path())), {ec.message()}});
  }
  if (auto saved = render::save_png(path, size.width, size.height, pixels); !saved)
    return std::unexpected(fail(saved.error().text()));
  return {};
}

// The first newspaper message supplies headline and subline, while the body is the sample text in
// either case. The result is never empty; it is optional only to fit the table's function type.
std::optional<Dialog> news_dialog(const std::vector<ScenarioMessage>& messages) {
  for (const ScenarioMessage& m : messages)
    if (m.output_mode == OUTPUT_NEWSPAPER)
      return Dialog{Dialog::News{m.texts[0], m.texts[1], std::string(NEWS_BODY)}};
  return Dialog{Dialog::News{std::string(NEWS_HEADLINE), std::string(NEWS_SUBLINE), std::string(NEWS_BODY)}};
}

Dialog message_dialog(const App& app, const std::vector<ScenarioMessage>& messages) {
  Dialog::Message d{std::string(DIALOG_TITLE), std::string(DIALOG_TEXT), {}};
  for (const ScenarioMessage& m : messages) {
    // Everything but a newspaper qualifies, so a choice message can be shown here too: with modes
    // 1, 2, 0 the second message is taken.
    if (m.output_mode == OUTPUT_NEWSPAPER) continue;
    d.title = m.texts[0];
    d.text = m.texts[1];
    break;
  }
  d.buttons.push_back(DialogButton{app.lang.text(451, "OK")});
  return Dialog{std::move(d)};
}

Dialog choice_dialog(const App& app, const std::vector<ScenarioMessage>& messages) {
  Dialog::Message d{{}, std::string(CHOICE_TEXT), {}};
  for (const ScenarioMessage& m : messages)
    if (m.output_mode == OUTPUT_CHOICE) {
      // Only the text comes from the scenario. The title stays empty and the two buttons are the
      // sample pair.
      d.text = m.texts[1];
      break;
    }
  // Both buttons carry the same question number and differ in the value before it, 0 for the cash
  // and 1 for the land.
  d.buttons.push_back(DialogButton{app.lang.app_text("Take the cash"), true, 0, CHOICE_QUESTION});
  d.buttons.push_back(DialogButton{app.lang.app_text("Take the land"), true, 1, CHOICE_QUESTION});
  return Dialog{std::move(d)};
}

Dialog game_over_dialog(const GameSession& g, GoalGrade grade) {
  std::string text;
  // The first goal whose level equals the grade gives the text. With no scenario information or no
  // such goal the text stays empty and the dialog is still made.
  if (g.info)
    for (const ScenarioGoal& goal : g.info->goals)
      if (goal.level == static_cast<std::uint8_t>(grade)) {
        text = goal.first_text;
        break;
      }
  return Dialog{Dialog::GameOver{grade, std::move(text)}};
}

Dialog year_end_dialog(const GameSession& g, std::uint64_t tab) {
  // Without a company to act for, number 0 is used. The tab is held to the last one, so
  // "year-end-9" shows tab 3.
  const std::optional<std::int32_t> company = g.world.state ? player_company(*g.world.state) : std::nullopt;
  return Dialog{Dialog::YearEnd{g.world.clock / sim::MINUTES_PER_YEAR - 1,
                                static_cast<std::uint32_t>(company.value_or(0)),
                                std::min(tab, LAST_YEAR_END_TAB)}};
}

// The number after a name's prefix, or `fallback` when there is none.
std::uint64_t count_or(std::string_view rest, std::uint64_t fallback) {
  // Text that is not a number gives the fallback as well, so "year-end-x" opens tab 0.
  return parse_count(rest).value_or(fallback);
}

const std::vector<ScenarioMessage>& messages_of(const GameSession& g) {
  // A reference is returned, so the empty list has to outlive the call. In the other case the
  // reference points into the session's own information and is good only as long as that is.
  static const std::vector<ScenarioMessage> NONE;
  return g.info ? g.info->messages : NONE;
}

// The dialogs `--page` names over a game. A prefixed name may end in a
// number: the year-end report's tab, the toolbar entry.
struct NamedDialog {
  std::string_view name;
  // When true, the name only has to begin a request, and what follows it is passed to make as
  // `rest`. When false the whole request must match, and `rest` is empty.
  bool prefix;
  // An empty result means that the dialog cannot be made for this game, and open_named then
  // reports failure.
  std::optional<Dialog> (*make)(const App& app, const GameSession& g, std::string_view rest);
};
// Searched from the top with the first match winning, so a prefix entry would hide any later name
// that begins with the same letters.
constexpr NamedDialog NAMED_DIALOGS[] = {
    {"goals", false,
     [](const App&, const GameSession&, std::string_view) { return std::optional{Dialog{Dialog::Goals{}}}; }},
    {"file", false,
     [](const App&, const GameSession&, std::string_view) {
       return std::optional{Dialog{Dialog::FileOptions{}}};
     }},
    {"founding", false,
     [](const App& app, const GameSession&, std::string_view) { return default_company_name(app); }},
    {"news", false,
     [](const App&, const GameSession& g, std::string_view) { return news_dialog(messages_of(g)); }},
    {"dialog", false,
     [](const App& app, const GameSession& g, std::string_view) {
       return std::optional{message_dialog(app, messages_of(g))};
     }},
    {"choice", false,
     [](const App& app, const GameSession& g, std::string_view) {
       return std::optional{choice_dialog(app, messages_of(g))};
     }},
    {"win-gold", false,
     [](const App&, const GameSession& g, std::string_view) {
       return std::optional{game_over_dialog(g, GoalGrade::Gold)};
     }},
    {"win-silver", false,
     [](const App&, const GameSession& g, std::string_view) {
       return std::optional{game_over_dialog(g, GoalGrade::Silver)};
     }},
    {"win-bronze", false,
     [](const App&, const GameSession& g, std::string_view) {
       return std::optional{game_over_dialog(g, GoalGrade::Bronze)};
     }},
    {"lose", false,
     [](const App&, const GameSession& g, std::string_view) {
       return std::optional{game_over_dialog(g, GoalGrade::Defeat)};
     }},
    {"year-end", true,
     [](const App&, const GameSession& g, std::string_view rest) {
       // The hyphen is not part of the table's name, so it is removed here: "year-end-2" leaves
       // "-2" and opens tab 2, while plain "year-end" opens tab 0.
       return std::optional{year_end_dialog(g, rest.starts_with('-') ? count_or(rest.substr(1), 0) : 0)};
     }},
    {"tool-", true,
     [](const App&, const GameSession&, std::string_view rest) {
       // The hyphen belongs to the prefix, so `rest` is the bare number: "tool-5" gives entry 5,
       // and "tool-12" is held to 7.
       return std::optional{Dialog{Dialog::ToolPanel{std::min(count_or(rest, 0), LAST_TOOLBAR_ENTRY)}}};
     }},
};

const NamedDialog* find_dialog(std::string_view name) {
  for (const NamedDialog& d : NAMED_DIALOGS)
    if (d.prefix ? name.starts_with(d.name) : name == d.name) return &d;
  return nullptr;
}

// "dismiss", "dismiss-N" or "dismissN" closes the top N dialogs.
bool is_dismiss(std::string_view name) {
  return name.starts_with("dismiss");
}

// ---- names checked before set-up ----

Step check_options_tab(const Args& args) {
  // The default must match the one in options_screen, or the check would test a different tab from
  // the one opened.
  const std::string tab = args.page.value_or("display");
  if (!options_tab_known(tab)) return unknown_options_tab(tab);
  return {};
}

Step check_editor_names(const Args& args) {
  // Only the group's name is tested. The --sub and --item values first count when
  // editor_select_tool runs, and it can still refuse then, with this same message.
  if (args.page && !editor_tool_named(*args.page)) return unknown_editor_group(*args.page);
  if (!args.tool) return {};
  if (!editor_page_known(*args.tool)) return unknown_editor_dialog(*args.tool);
  return {};
}

// The names of a screen over a game, in the order the screen meets them.
Step check_game_names(const Args& args) {
  if (args.campaign && *args.campaign > LAST_CAMPAIGN_GAME) return campaign_out_of_range(*args.campaign);
  if (args.screen == ScreenArg::info && info_from_name(args.info).first < 0)
    return unknown_info_screen(args.info);
  if (args.screen == ScreenArg::dialog) {
    const std::string name = args.page.value_or("goals");
    // These are the four sources GameDialogs::open_named draws on. A dialog name added there by a
    // new route must be accepted here too, or it is refused before the game is opened.
    if (find_dialog(name) == nullptr && !is_dismiss(name) && !finance_page_named(name) &&
        !build_dialog_named(name))
      return unknown_dialog(name);
  }
  if (args.screen == ScreenArg::options)
    if (auto tab = check_options_tab(args); !tab) return tab;
  if (args.screen == ScreenArg::saves && args.page && *args.page != "save" && *args.page != "load")
    return unknown_saves_page(*args.page);
  // Only the part before the first colon is looked up, so "abc:2" is tested as "abc". With no
  // colon, find returns npos and substr keeps the whole name.
  if (args.tool && !tool_by_name(args.tool->substr(0, args.tool->find(':'))))
    return unselectable_tool(*args.tool);
  return {};
}

}  // namespace

std::pair<std::int32_t, std::int32_t> tile_of(XY xy) {
  const auto one = [](float v) {
    // The saturating truncation is clamped in 64 bits before it is narrowed: 3.9 gives 3, -0.5
    // gives 0, and 1e12 gives 2147483647.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(core::trunc_sat(v),
                                                              std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
  };
  return {one(xy.x), one(xy.y)};
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : text) {
    // One wrong character refuses the whole text, even after the value has reached its limit. Only
    // one leading "+" is removed, so "++5" fails here.
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The bound is compared before multiplying, so the product cannot wrap. With n at
    // 1844674407370955161, a digit of 5 gives exactly the 64-bit maximum and a 6 is held to it.
    // Once there, n stays there for any further digits.
    n = n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10
            ? std::numeric_limits<std::uint64_t>::max()
            : n * 10 + digit;
  }
  return n;
}

bool GameDialogs::open_named(App& app, std::string_view name) {
  // The makers in the table are handed the session by reference, so there has to be one.
  if (app.game() == nullptr) return false;
  if (is_dismiss(name)) {
    // 7 is the length of "dismiss"; the hyphens after it are then dropped, leaving the count.
    std::string_view rest = name.substr(7);
    while (rest.starts_with('-')) rest.remove_prefix(1);
    // A missing count means 1. The loop ends early when the stack is empty, so "dismiss-3" over
    // two dialogs closes both and still succeeds, and a huge count does not keep it turning.
    for (std::uint64_t n = count_or(rest, 1); n > 0; --n) {
      GameSession* g = app.game();
      if (g == nullptr || g->dialogs.empty()) break;
      app.pop_dialog();
    }
    return true;
  }
  if (name.starts_with("fin-")) return FinanceDialog::open_named(app, name);
  const NamedDialog* named = find_dialog(name);
  // A name that is neither a dismissal, a finance page nor in the table goes to the build dialogs,
  // which have the last word on whether it is known.
  if (named == nullptr) return BuildDialogs::open_named(app, name);
  std::optional<Dialog> dialog = named->make(app, *app.game(), name.substr(named->name.size()));
  if (!dialog) return false;
  app.push_dialog(std::move(*dialog));
  return true;
}

std::expected<void, Failure> check_screenshot_args(const Args& args, const std::filesystem::path& game_dir) {
  // Tested ahead of the names and for every screen, because each of them ends in writing the
  // picture.
  if (args.screenshot && writes_inside(*args.screenshot, game_dir))
    return std::unexpected(fail("refusing to write inside the game install"));
  switch (args.screen) {
    case ScreenArg::menu:
      if (args.page && !menu_page_named(*args.page)) return unknown_menu_page(*args.page);
      return {};
    case ScreenArg::new_game:
    case ScreenArg::load_game:
      return {};
    case ScreenArg::options:
      return args.file ? check_game_names(args) : check_options_tab(args);
    case ScreenArg::editor:
      return check_editor_names(args);
    default:
      return check_game_names(args);
  }
}

std::expected<OffscreenGpu, Failure> open_offscreen_gpu(const GpuDriverMemory& gpu_driver) {
  auto dq = open_headless_gpu(gpu_driver);
  if (!dq) return std::unexpected(from_gpu(dq.error()));
  ui::UiRenderer ui = ui::UiRenderer::create_without_skin(dq->device, render::OFFSCREEN_FORMAT);
  // Done while dq still holds the device and queue; only afterwards are both parts moved into the
  // result.
  ui.warm_up(dq->device, dq->queue, render::OFFSCREEN_FORMAT);
  return OffscreenGpu{std::move(*dq), std::move(ui)};
}

std::expected<void, Failure> run_screenshot(AppSetup setup, ui::Skin skin, OffscreenGpu gpu, const Args& args,
                                            std::ostream& err) {
  // The path is read without a test further down, so its absence is settled here.
  if (!args.screenshot) return std::unexpected(fail("no --screenshot path"));
  // Declared outside the block so that the writing task can outlive it: leaving the block frees
  // the application and the device while the picture is being written.
  std::future<Step> written;
  {
    // Declared first in the block and so destroyed last, after the application and the context
    // with the renderer that was made from this device.
    const gpu::DeviceAndQueue dq = std::move(gpu.dq);
    DrawContext ctx{std::nullopt,
                    std::nullopt,
                    dq.device,
                    dq.queue,
                    args.size.width,
                    args.size.height,
                    render::OFFSCREEN_FORMAT};
    // The application needs nothing of the GPU: it is made while the atlas is sent.
    auto skinned = std::async(std::launch::async | std::launch::deferred,
                              [&] { gpu.ui.set_skin(dq.device, dq.queue, std::move(skin)); });
    // Until the get() below, gpu.ui and skin belong to the task and must not be touched here. If
    // the library defers the task, it runs inside get() instead and nothing overlaps.
    App app = App::make(std::move(setup));
    // Waits for the skin and passes on any exception from the task. The renderer may be moved into
    // the context only after this.
    skinned.get();
    ctx.ui = std::move(gpu.ui);
    if (auto ready = set_up_screen(app, args); !ready) return ready;
    // Comes before the final draw, so the picture shows the game as the benchmark's updates left
    // it.
    if (auto benched = bench(ctx, app, args, err); !benched) return benched;
    auto px = render_offscreen(ctx, app, args.size.width, args.size.height);
    if (!px) return std::unexpected(from_gpu(px.error()));
    // The picture is encoded and written while the world and the GPU device
    // are freed.
    written = std::async(std::launch::async | std::launch::deferred,
                         [&path = *args.screenshot, size = args.size, pixels = std::move(*px)] {
                           // The task owns its pixels and size but only refers to the path, so
                           // args must stay alive until it ends; the get() below sees to that.
                           return write_picture(path, size, pixels);
                         });
  }
  // The success line is printed only after the file has been written, and a failure to write
  // becomes the result of the run.
  if (auto w = written.get(); !w) return w;
  err << "wrote " << args.screenshot->string() << "\n";
  return {};
}

}  // namespace kelvo::game
