/*
 * Checks the steps that turn arguments, environment and config file into a ready setup: interface
 * scale, config and saves paths, install detection and error text, each tested alone before
 * prepare_app is run over them. Variables come from a map through env_of, and install files are
 * written into a TempDir.
 */
#include "vesk-game/startup/startup.hpp"

#include "env_lookup.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <map>

namespace kelvo::game {
namespace {

using testing::env_of;
using testing::TempDir;

TEST(UiScale, ChosenFromTheArgumentsThenTheFileAndSnapped) {
  // The argument beats the file's 250 and is then snapped: 113 is 13 above 100 but 12 below 125,
  // so it goes up.
  EXPECT_EQ(choose_ui_scale(113, 250).percent, 125u);
  // A scale from the file counts as explicit too; only the fallback of 100 does not.
  EXPECT_TRUE(choose_ui_scale(std::nullopt, 250).is_explicit);
  UiScaleChoice none = choose_ui_scale(std::nullopt, std::nullopt);
  EXPECT_EQ(none.percent, 100u);
  EXPECT_FALSE(none.is_explicit);
}

TEST(Folders, ConfigAndSavesFollowTheirOwnVariables) {
  auto env = env_of({{"KELVO_CONFIG", "rel/c.toml"}, {"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}});
  EXPECT_EQ(config_path(env), "rel/c.toml");
  EXPECT_EQ(saves_dir(env), "/xdg/kelvo/saves");  // not beside KELVO_CONFIG
  EXPECT_EQ(saves_dir(env_of({{"KELVO_SAVES", "/s"}, {"HOME", "/h"}})), "/s");
  EXPECT_EQ(config_path(env_of({{"HOME", "/home/u"}})), "/home/u/.config/kelvo/config.toml");
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME, whereas a relative KELVO_CONFIG
  // is returned as given.
  EXPECT_EQ(config_path(env_of({{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/h"}})),
            "/h/.config/kelvo/config.toml");
  EXPECT_EQ(config_path(env_of({})), std::nullopt);
  // An empty HOME counts as unset, so there is no path at all.
  EXPECT_EQ(saves_dir(env_of({{"HOME", ""}})), std::nullopt);
}

TEST(Install, MarkersMustBeRegularFiles) {
  TempDir t;
  EXPECT_EQ(check_install(t.path()).error().message,
            t.path().string() + ": does not look like an Ordavin install (missing data/VESK.QBA)");
  t.write("data/VESK.QBA", std::string(4, '\0'));
  // A folder with the marker's name must still be reported as missing.
  std::filesystem::create_directory(t / "VESK_KRAN.EXE");
  EXPECT_EQ(check_install(t.path()).error().message,
            t.path().string() + ": does not look like an Ordavin install (missing VESK_KRAN.EXE)");
  std::filesystem::remove(t / "VESK_KRAN.EXE");
  t.write("VESK_KRAN.EXE", "");
  EXPECT_TRUE(check_install(t.path()));

  Config c;
  c.game_dir = "/nowhere";
  EXPECT_EQ(resolve_game_dir(t.path(), c), t.path());  // the override wins, unchanged
  EXPECT_TRUE(resolve_game_dir(std::nullopt, c).error().message.starts_with("/nowhere: "));
  EXPECT_EQ(resolve_game_dir(std::nullopt, Config{}).error().message,
            "no Ordavin install configured.\n"
            "Run `kelvo set-path <folder>` once, or pass --game-dir <folder>, or set VESK_DIR.");
}

TEST(Report, CausesAreIndentedAndNumbered) {
  EXPECT_EQ(failure_report({"plain", {}}), "Error: plain\n");
  EXPECT_EQ(failure_report({"m", {"one\ntwo"}}), "Error: m\n\nCaused by:\n    one\n    two\n");
  // Several causes are numbered from 0. Later lines of a cause are indented by 7, four spaces plus
  // the width of "1: ", and a blank line gets no indent.
  EXPECT_EQ(failure_report({"m", {"a", "b\n\nc"}}),
            "Error: m\n\nCaused by:\n    0: a\n    1: b\n\n       c\n");
}

TEST(Startup, LanguageAndScaleOverridesReachTheSetup) {
  TempDir t;
  t.write("G/data/VESK.QBA", std::string(4, '\0'));
  t.write("G/VESK_KRAN.EXE", "");
  auto cfg =
      t.write("c.toml", "ui_scale = 160\nlanguage = \"de\"\ngame_dir = \"" + (t / "G").string() + "\"\n");
  Args args;
  args.language = "pt-BR";
  args.size = {800, 600};
  auto setup = prepare_app(args, cfg);
  ASSERT_TRUE(setup) << setup.error().message;
  EXPECT_EQ(setup->config.language, "pt-BR");
  EXPECT_EQ(setup->game_dir, t / "G");
  // No scale argument is given, so the file's 160 is snapped to 150, 10 away against 15 for 175.
  EXPECT_EQ(setup->ui_scale, 150u);
  EXPECT_TRUE(setup->scale_explicit);
  EXPECT_EQ(setup->view_size, (PixelSize{800, 600}));
  // No config path: the defaults, and then the folder must come from elsewhere.
  args.game_dir = t / "G";
  auto bare = prepare_app(args, std::nullopt);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->scale_explicit);
}

}  // namespace
}  // namespace kelvo::game
