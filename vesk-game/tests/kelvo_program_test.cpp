// Runs the built kelvo program as a user would and checks what it prints and
// how it ends.

#include "run_kelvo.hpp"
#include "temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kelvo::game {
namespace {

using testing::Outcome;
using testing::read_text;
using testing::run_kelvo;
using testing::TempDir;
using testing::Vars;

// A start that works is recognised here by how it fails: once start-up is through, creating the
// window goes wrong and the program ends with 1. Other start-up errors end with 1 too, so the
// message has to be checked as well as the status.
bool reached_the_window(const Outcome& r) {
  return r.status == 1 && r.err.find("Error: cannot create the window: ") != std::string::npos;
}

// A folder with a game folder G, a folder H that lacks the archive, and a
// private HOME, so no test touches the user's own settings.
class KelvoProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // Four zero bytes are an archive the program can open, as starts with G reach the window. The
    // three bytes "abc" that a later test writes are not.
    t.write("G/data/VESK.QBA", std::string(4, '\0'));
    t.write("G/VESK_KRAN.EXE", "");
    t.write("H/VESK_KRAN.EXE", "");
    std::filesystem::create_directories(t / "home");
  }
  // Without a display a start that gets through start-up ends at the window.
  Outcome run(const std::vector<std::string>& args, Vars vars = {}) {
    // emplace keeps an entry the test has already given, so a test can replace these defaults, as
    // the one without a display does by passing an empty SDL_VIDEODRIVER.
    vars.emplace("HOME", (t / "home").string());
    vars.emplace("SDL_VIDEODRIVER", "dummy");
    vars.emplace("SDL_AUDIODRIVER", "dummy");
    // Running inside the temporary folder lets the tests name G and H by relative paths.
    return run_kelvo(args, vars, t.path());
  }
  // The plain joined path, compared with the canonical one that set-path prints. The two agree as
  // long as the temporary folder's own path has no symbolic links.
  std::string G() const { return (t / "G").string(); }
  TempDir t;
};

TEST_F(KelvoProgram, HelpAndVersionGoToTheStandardOutput) {
  Outcome v = run({"-V"});
  EXPECT_EQ(v.status, 0);
  // The text between the brackets is left open, but a new version number must be entered here too.
  EXPECT_TRUE(v.out.starts_with("kelvo 0.3.0 (") && v.out.ends_with(")\n")) << v.out;
  EXPECT_EQ(v.err, "");

  // /x stands in the help text as the variable's value. Help still ends with 0, so the folder is
  // not required to be usable.
  Outcome h = run({"--help"}, {{"VESK_DIR", "/x"}});
  EXPECT_EQ(h.status, 0);
  EXPECT_TRUE(h.out.starts_with("Ordavin, rebuilt: menu, map view and simulation\n")) << h.out;
  EXPECT_NE(h.out.find("[env: VESK_DIR=/x]"), std::string::npos);
  EXPECT_EQ(h.err, "");
}

// Each case gives the start of the message. The loop adds the shared last line and leaves open
// what stands between, such as the list of possible values.
TEST_F(KelvoProgram, RefusedCommandLinesEndWithStatus2) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--size", "0x720"}, "error: invalid value '0x720' for '--size <SIZE>': size must be non-zero\n"},
      {{"--page", "a", "--page", "b"}, "error: the argument '--page <PAGE>' cannot be used multiple times\n"},
      {{"a.GAM", "b.GAM"}, "error: unexpected argument 'b.GAM' found\n"},
      {{"set-path"}, "error: the following required arguments were not provided:\n  <DIR>\n"},
      {{"set-path", "G", "--screen", "game"}, "error: unexpected argument '--screen' found\n"},
      {{"--screen", "Game"}, "error: invalid value 'Game' for '--screen <SCREEN>'\n[possible values: "},
  };
  for (const auto& [args, start] : cases) {
    // The config file does not exist beforehand, so the check after the loop proves that no
    // refused command line created it, not even the set-path that names a good folder.
    Outcome r = run(args, {{"KELVO_CONFIG", (t / "c.toml").string()}});
    EXPECT_EQ(r.status, 2) << start;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(start)) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n\nFor more information, try '--help'.\n")) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(t / "c.toml"));
}

TEST_F(KelvoProgram, SetPathStoresTheCanonicalFolder) {
  // The folders new/dir do not exist yet, so set-path has to create them before it can save.
  std::string config = (t / "new/dir/config.toml").string();
  // The detour through G/.. must be gone from both the printed and the stored path, and --game-dir
  // has no effect on set-path.
  Outcome r = run({"set-path", "./G/../G", "--game-dir", "ignored"}, {{"KELVO_CONFIG", config}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "game folder set to " + G() + "\nsaved in " + config + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(read_text(config).starts_with("game_dir = \"" + G() + "\"\n\n[keys]\n"));

  // Without a config folder it fails, but only after the folder was checked.
  Vars none{{"HOME", ""}};
  Outcome no_folder = run_kelvo({"set-path", "G"}, none, t.path());
  EXPECT_EQ(no_folder.status, 1);
  EXPECT_EQ(no_folder.out, "");
  EXPECT_EQ(no_folder.err, "Error: cannot find a config folder; set KELVO_CONFIG to a file path\n");
  // The same environment has no config folder either, yet the error names the game folder. This is
  // what shows the order of the two checks.
  Outcome missing = run_kelvo({"set-path", "/no/such"}, none, t.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: /no/such does not exist\n\nCaused by:\n    No such file or directory\n");
  // H was given as a relative path but is reported in full, while --game-dir H is reported as
  // typed in MissingOrIncompleteGameFolder.
  Outcome not_install = run({"set-path", "H"}, {{"KELVO_CONFIG", config}});
  EXPECT_EQ(not_install.err, "Error: " + (t / "H").string() +
                                 ": does not look like an Ordavin install (missing data/VESK.QBA)\n");
}

TEST_F(KelvoProgram, SetPathUsesTheUserConfigFolder) {
  // With no KELVO_CONFIG the file goes below HOME, which is the private folder that run sets.
  Outcome r = run({"set-path", "G"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(t / "home/.config/kelvo/config.toml"));
  // The stored folder is used by the next start.
  Outcome start = run({});
  EXPECT_TRUE(reached_the_window(start)) << start.err;
  EXPECT_EQ(start.out, "");
}

TEST_F(KelvoProgram, WithoutADisplayTheWindowPointsToTheOffScreenMode) {
  // The empty driver entry keeps run from putting "dummy" in its place. Empty display variables
  // count as unset in the message.
  Outcome r = run({"--game-dir", "G"}, {{"SDL_VIDEODRIVER", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: no display (DISPLAY and WAYLAND_DISPLAY are unset): use --screenshot for the off-screen "
            "mode\n");
}

TEST_F(KelvoProgram, MissingOrIncompleteGameFolder) {
  // The config file named here does not exist. That alone is no error: the start goes on and fails
  // for want of a game folder.
  Vars vars{{"KELVO_CONFIG", (t / "none.toml").string()}};
  Outcome none = run({}, vars);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err,
            "Error: no Ordavin install configured.\n"
            "Run `kelvo set-path <folder>` once, or pass --game-dir <folder>, or set VESK_DIR.\n");
  Outcome h = run({"--game-dir", "H"}, vars);
  EXPECT_EQ(h.status, 1);
  EXPECT_EQ(h.err, "Error: H: does not look like an Ordavin install (missing data/VESK.QBA)\n");
  vars["VESK_DIR"] = "H";
  // A folder from VESK_DIR goes through the same check and gives the same message as one from
  // --game-dir.
  EXPECT_EQ(run({}, vars).err, h.err);
  // VESK_DIR still names H here, so reaching the window means that G was used.
  EXPECT_TRUE(reached_the_window(run({"--game-dir", "G"}, vars)));  // the command line wins
  EXPECT_FALSE(std::filesystem::exists(t / "none.toml"));
}

TEST_F(KelvoProgram, BadConfigIsReportedAndLeftAsItWas) {
  auto bad = t.write("bad.toml", "a = = 1\n");
  // Both a start and set-path must stop at the broken file. If set-path went on, it would
  // overwrite settings the user could still repair.
  for (std::vector<std::string> args : {std::vector<std::string>{"--game-dir", "G"}, {"set-path", "G"}}) {
    Outcome r = run(args, {{"KELVO_CONFIG", bad.string()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Column 5 is the second equals sign: in "a = = 1" the characters are a, space, =, space, =.
    EXPECT_EQ(r.err, "Error: " + bad.string() +
                         "\n\nCaused by:\n"
                         "    0: invalid config.toml\n"
                         "    1: TOML parse error at line 1, column 5\n"
                         "         |\n"
                         "       1 | a = = 1\n"
                         "         |     ^\n"
                         "       Error while parsing value: could not determine value type\n");
    EXPECT_EQ(read_text(bad), "a = = 1\n");
  }
  // The length is given because the text holds a zero byte, which would otherwise end it after
  // three. The byte 0xff never occurs in valid UTF-8.
  auto utf16 = t.write("utf16.toml", std::string("\xff\xfe[\0", 4));
  EXPECT_EQ(run({"--game-dir", "G"}, {{"KELVO_CONFIG", utf16.string()}}).err,
            "Error: " + utf16.string() + "\n\nCaused by:\n    stream did not contain valid UTF-8\n");
}

TEST_F(KelvoProgram, StartsWithTheConfiguredFolderAndHandsOverToTheWindow) {
  // The stored folder does not exist, so the start works because --game-dir is preferred to it.
  // The unchanged text afterwards shows that a start does not rewrite the config.
  auto cfg = t.write("c.toml", "game_dir = \"/no/such\"\nui_scale = 113\n");
  Outcome r = run({"--game-dir", "G"}, {{"KELVO_CONFIG", cfg.string()}});
  EXPECT_TRUE(reached_the_window(r)) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_text(cfg), "game_dir = \"/no/such\"\nui_scale = 113\n");

  // The off-screen mode writes nothing inside the game folder.
  Outcome shot = run({"--game-dir", "G", "--screenshot", "G/../G/x.png"}, {{"KELVO_CONFIG", cfg.string()}});
  EXPECT_EQ(shot.status, 1);
  EXPECT_EQ(shot.err, "Error: refusing to write inside the game install\n");
  EXPECT_FALSE(std::filesystem::exists(t / "G/x.png"));
}

TEST_F(KelvoProgram, ArchivesAreOpenedFromTheGameFolder) {
  // Both files exist, so B passes the install check and the failure comes later, when the archive
  // is opened.
  t.write("B/data/VESK.QBA", "abc");
  t.write("B/VESK_KRAN.EXE", "");
  Outcome bad = run({"--game-dir", "B"}, {{"KELVO_CONFIG", (t / "c.toml").string()}});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.err.starts_with("Error: opening the game in B\n\nCaused by:\n    ")) << bad.err;
  // The wording of the cause is left open as long as it names the archive.
  EXPECT_NE(bad.err.find("VESK.QBA"), std::string::npos) << bad.err;

  // The synthetic game folder's archives, with an executable beside them.
  std::filesystem::create_directories(t / "S");
  std::filesystem::copy(std::filesystem::path(KELVO_TEST_GAME) / "data", t / "S/data",
                        std::filesystem::copy_options::recursive);
  if (!std::filesystem::exists(t / "S/VESK_KRAN.EXE")) t.write("S/VESK_KRAN.EXE", "");
  Outcome good = run({"--game-dir", "S"}, {{"KELVO_CONFIG", (t / "c.toml").string()}});
  EXPECT_TRUE(reached_the_window(good)) << good.err;
}

}  // namespace
}  // namespace kelvo::game
