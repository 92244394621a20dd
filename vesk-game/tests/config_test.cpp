/*
 * Checks how settings and the small data files beside saves are turned into TOML text and back,
 * and how a setting moves within its range. Text and values are compared directly where possible,
 * and a temporary folder serves the cases that need real files, links and folders. Defaults
 * written out must match one fixed text byte for byte, which is also the yardstick for later
 * saves. Errors come back as a text or a chain that runs from the file down to the cause, and both
 * are checked.
 */
#include "vesk-game/startup/config.hpp"

#include "temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kelvo::game {
namespace {

using testing::read_text;
using testing::TempDir;

// The expected output for default settings, so a changed default or key must be changed here too.
// A list of one entry stays on one line, and a longer one is spread out with a comma after its
// last entry. Optional values that are unset, such as the monitor, do not appear at all.
const char* const DEFAULT_KEYS_TABLE = R"([keys]
pause = [
    "Pause",
    "Space",
]
speed_up = [
    "Equal",
    "NumpadAdd",
]
speed_down = [
    "Minus",
    "NumpadSubtract",
]
save = ["F5"]
menu = ["Escape"]
rotate_left = ["KeyQ"]
rotate_right = ["KeyE"]
reframe = ["Home"]
pan_left = [
    "KeyA",
    "ArrowLeft",
]
pan_right = [
    "KeyD",
    "ArrowRight",
]
pan_up = [
    "KeyW",
    "ArrowUp",
]
pan_down = [
    "KeyS",
    "ArrowDown",
]
ui_scale_up = [
    "ctrl+Equal",
    "ctrl+NumpadAdd",
]
ui_scale_down = [
    "ctrl+Minus",
    "ctrl+NumpadSubtract",
]
fullscreen = ["F11"]
mute = ["ctrl+KeyM"]
next_track = ["ctrl+KeyN"]
quick_load = ["F9"]
save_dialog = ["ctrl+KeyS"]
load_dialog = ["ctrl+KeyL"]
options = ["F10"]
finance = ["KeyF"]
stock = ["KeyM"]
trains = ["KeyT"]
stations = ["KeyG"]
cities = ["KeyC"]
industries = ["KeyI"]

[audio]
master = 100
music = 100
sfx = 100
mute = false

[display]
mode = "windowed"
width = 1280
height = 800
vsync = true

[gameplay]
default_speed = 0
autosave_months = 3
autosave_keep = 5
edge_scroll = false
pan_speed = 100
invert_drag = false
invert_zoom = false
zoom_speed = 100
)";

TEST(ConfigWrite, FixedLayout) {
  EXPECT_EQ(*config_text(Config::defaults()), DEFAULT_KEYS_TABLE);
  // A plain Config already holds the defaults, so just the three set values may differ. They stand
  // before [keys], because in TOML a key after a table header belongs to that table.
  Config c;
  c.game_dir = "/g";
  c.ui_scale = 150;
  c.language = "pt-BR";
  EXPECT_EQ(*config_text(c),
            std::string("game_dir = \"/g\"\nui_scale = 150\nlanguage = \"pt-BR\"\n\n") + DEFAULT_KEYS_TABLE);
}

TEST(ConfigWrite, ArraysStringsAndOptionalsRoundTrip) {
  Config c;
  // Backslash, quote and the control character 0x7F cannot stand raw in a quoted TOML string, so
  // they have to be escaped and read back unchanged.
  c.game_dir = "C:\\Games\\\"Ordavin\"\t\x7f";
  c.keys.of(KeyAction::Pause) = {};
  // Unknown and repeated key names survive the round trip, since writing neither checks nor merges
  // them.
  c.keys.of(KeyAction::Menu) = {"Spcae", "Esc", "Esc"};
  // The values go to the edges of their types, such as 255 for a byte and 4294967295 for 32 bits,
  // although a volume's default is 100.
  c.audio = {50, 0, 255, true};
  c.display = {WindowMode::borderless, 0, 4294967295u, 3, false};
  c.gameplay.autosave_months = 0;
  std::string text = *config_text(c);
  EXPECT_NE(text.find("pause = []\n"), std::string::npos);
  EXPECT_NE(text.find("monitor = 3\nvsync = false\n"), std::string::npos);
  EXPECT_EQ(config_from_text(text), c);
}

TEST(ConfigWrite, NonUnicodeFolderIsRefusedBeforeTheFileIsTouched) {
  TempDir t;
  auto file = t.write("config.toml", "old");
  Config c;
  c.game_dir = std::filesystem::path("/g/\xff");
  // The text is built before the file is opened, so a folder name that cannot be written as UTF-8
  // leaves the old file as it was. The error has one entry and no file name.
  auto r = c.save(file);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain, std::vector<std::string>{"path contains invalid UTF-8 characters"});
  EXPECT_EQ(read_text(file), "old");
}

TEST(ConfigRead, MissingKeysTakeTheirDefaults) {
  Config audio_only = *config_from_text("[audio]\nmaster = 50\n");
  Config expected;
  expected.audio.master = 50;
  EXPECT_EQ(audio_only, expected);

  EXPECT_EQ(config_from_text(""), Config::defaults());
  EXPECT_EQ(config_from_text("# only a comment\n"), Config::defaults());
  // Unknown tables and keys are skipped without a message.
  EXPECT_EQ(config_from_text("[video]\nx = 1\n[display]\nfullscreen = true\n[keys]\npuase = [\"KeyP\"]\n"),
            Config::defaults());

  // An empty list and a missing key are different things: the first leaves the action without
  // keys, the second keeps its default keys.
  Config no_pause = *config_from_text("[keys]\npause = []\n");
  EXPECT_TRUE(no_pause.keys.of(KeyAction::Pause).empty());
  EXPECT_EQ(no_pause.keys.of(KeyAction::SpeedUp), Keys::defaults().of(KeyAction::SpeedUp));

  Config odd =
      *config_from_text("[keys]\npause = [\" Spcae\"]\n[audio]\nmaster = 150\n[display]\nwidth = 0\n");
  // Reading checks types and not sense. An unknown key name, a volume of 150 and a width of 0 all
  // fit their types and are kept.
  EXPECT_EQ(odd.keys.of(KeyAction::Pause), KeyList{" Spcae"});  // kept untrimmed
  EXPECT_EQ(odd.audio.master, 150);
  EXPECT_EQ(odd.display.width, 0u);
}

TEST(ConfigRead, ValuesThatDoNotFitAreReported) {
  // Each text's error ends with the given description.
  const std::pair<const char*, const char*> cases[] = {
      {"[display]\nmode = \"Borderless\"\n",
       "unknown variant `Borderless`, expected `windowed` or `borderless`"},
      {"[audio]\nmaster = 300\n", "invalid value: integer `300`, expected u8"},
      {"[display]\nwidth = -1\n", "invalid value: integer `-1`, expected u32"},
      {"[display]\nmonitor = -2\n", "invalid value: integer `-2`, expected u64"},
      {"ui_scale = 4294967296\n", "invalid value: integer `4294967296`, expected u32"},
      {"[audio]\nmute = 1\n", "invalid type: integer `1`, expected a boolean"},
      {"[keys]\npause = \"Space\"\n", "invalid type: string \"Space\", expected a sequence"},
      {"[keys]\npause = [\"Space\", 3]\n", "invalid type: integer `3`, expected a string"},
      {"audio = 5\n", "invalid type: integer `5`, expected struct AudioSettings"},
      {"keys = [1]\n", "invalid type: sequence, expected struct Keys"},
      {"game_dir = 2.5\n", "invalid type: floating point `2.5`, expected a string"},
  };
  // The start and the end of the message are compared separately, because the position and the
  // quoted line between them vary from case to case.
  for (auto [text, description] : cases) {
    auto r = config_from_text(text);
    ASSERT_FALSE(r) << text;
    EXPECT_TRUE(r.error().starts_with("TOML parse error at line ")) << r.error();
    EXPECT_TRUE(r.error().ends_with(description)) << r.error();
  }
}

// The column counts from 1. "mode = " takes seven characters, so the value starts at column 8, and
// the twelve carets cover the ten letters with both quotes.
TEST(ConfigRead, ErrorFramePointsAtTheValue) {
  auto r = config_from_text("# settings\n\n[display]\nmode = \"Borderless\"\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "TOML parse error at line 4, column 8\n"
            "  |\n"
            "4 | mode = \"Borderless\"\n"
            "  |        ^^^^^^^^^^^^\n"
            "unknown variant `Borderless`, expected `windowed` or `borderless`");
  auto dup = config_from_text("[audio]\nmaster = 1\nmaster = 2\n");
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error().starts_with("TOML parse error at line 3")) << dup.error();
}

TEST(ConfigFile, LoadErrorsCarryTheirChain) {
  TempDir t;
  // A missing file is no error and gives the defaults, and loading must not create it.
  EXPECT_EQ(Config::load(t / "absent.toml"), Config::defaults());
  EXPECT_FALSE(std::filesystem::exists(t / "absent.toml"));

  // The length is given because the text contains zero bytes, at the first of which a plain C
  // string would end. 0xFF never occurs in UTF-8, so reading fails before any parsing and the
  // chain has two entries.
  auto utf16 = t.write("utf16.toml", std::string("\xff\xfe[\0a\0]\0", 8));
  EXPECT_EQ(Config::load(utf16).error().chain,
            (std::vector<std::string>{utf16.string(), "stream did not contain valid UTF-8"}));

  // A file that can be read but not parsed adds a step to the chain: the file, the kind of
  // failure, then the detail. Column 5 is the second equals sign.
  auto bad = t.write("bad.toml", "a = = 1\n");
  auto chain = Config::load(bad).error().chain;
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0], bad.string());
  EXPECT_EQ(chain[1], "invalid config.toml");
  EXPECT_TRUE(chain[2].starts_with("TOML parse error at line 1, column 5\n")) << chain[2];

  // A folder exists but cannot be read as a file, so it must give an error and not the defaults of
  // a missing file.
  std::filesystem::create_directory(t / "folder.toml");
  EXPECT_EQ(Config::load(t / "folder.toml").error().chain.size(), 2u);
}

TEST(ConfigFile, SaveCreatesFoldersAndReplacesTheWholeFile) {
  TempDir t;
  auto file = t / "a/b/config.toml";
  Config c;
  c.language = "de";
  // Neither a nor b exists yet, so saving has to create both before it can write.
  ASSERT_TRUE(c.save(file));
  EXPECT_EQ(Config::load(file), c);

  // Unknown keys and comments of the old file are not carried over.
  t.write("a/b/config.toml", "# mine\n[video]\nx = 1\n");
  ASSERT_TRUE(Config::defaults().save(file));
  EXPECT_EQ(read_text(file), DEFAULT_KEYS_TABLE);
  // Nothing but the file is left in its folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t / "a/b"), {}), 1);

  // A folder that cannot be made is reported with that folder.
  t.write("plain", "x");
  auto r = c.save(t / "plain/sub/config.toml");
  // "plain" is a file, so no folder can be made below it, and the chain starts with that folder
  // instead of the config file.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain.at(0), (t / "plain/sub").string());
}

// The new text has to reach the file behind the link. Renaming a finished file onto the link's own
// path would replace the link and leave the real file with its old content.
TEST(ConfigFile, SaveThroughALinkKeepsTheLink) {
  TempDir t;
  auto real = t.write("dotfiles/config.toml", "");
  std::filesystem::create_symlink(real, t / "config.toml");
  ASSERT_TRUE(Config::defaults().save(t / "config.toml"));
  EXPECT_TRUE(std::filesystem::is_symlink(t / "config.toml"));
  EXPECT_EQ(read_text(real), DEFAULT_KEYS_TABLE);
}

TEST(SaveMetaFile, RoundTripAndReadingRules) {
  // The last three members are the two checksums and the resume values. Being unset, they leave no
  // line in the text.
  SaveMeta m{1, SaveKind::autosave, "Scen \"A\"", "Rail Co", 1850, 12, 28, -1234, 1700000000, {}, {}, {}};
  std::string text = save_meta_text(m);
  EXPECT_EQ(
      text,
      "version = 1\nkind = \"auto\"\nscenario = \"Scen \\\"A\\\"\"\ncompany = \"Rail Co\"\nyear = 1850\n"
      "month = 12\nday = 28\ncash = -1234\nsaved_at = 1700000000\n");
  EXPECT_EQ(save_meta_from_text(text), m);

  // Every key but `cash` must be there; `skip` leaves one out, `swap` replaces one line.
  auto side_file = [](std::string_view skip, std::string_view swap = "") {
    std::string text;
    for (std::string_view line : {"version = 1", "kind = \"manual\"", "scenario = \"\"", "company = \"\"",
                                  "year = 1850", "month = 1", "day = 1", "saved_at = 0"}) {
      // The key is the part before the first space. An empty `skip` matches no key and so leaves
      // out nothing.
      std::string_view key = line.substr(0, line.find(' '));
      if (key == skip) continue;
      // A replacement is recognised by its beginning, so "year = 70000" takes the place of the
      // year line and the others stay.
      text += std::string(!swap.empty() && swap.starts_with(key) ? swap : line) + "\n";
    }
    return text;
  };
  auto no_cash = save_meta_from_text(side_file(""));
  ASSERT_TRUE(no_cash);
  EXPECT_EQ(no_cash->cash, std::nullopt);
  EXPECT_EQ(no_cash->kind, SaveKind::manual);
  for (std::string_view key : {"version", "kind", "scenario", "company", "year", "month", "day", "saved_at"})
    EXPECT_EQ(save_meta_from_text(side_file(key)), std::unexpected(fmt::format("missing field `{}`", key)))
        << key;
  auto bad_kind = save_meta_from_text(side_file("", "kind = \"Auto\""));
  ASSERT_FALSE(bad_kind);
  EXPECT_TRUE(
      bad_kind.error().ends_with("unknown variant `Auto`, expected one of `manual`, `quick`, `auto`"));
  // 70000 lies above the 16-bit limit of 65535 and 256 just above a byte. Both must be refused
  // rather than cut down to a smaller number.
  EXPECT_FALSE(save_meta_from_text(side_file("", "year = 70000")));
  EXPECT_FALSE(save_meta_from_text(side_file("", "month = 256")));

  // The checksums and the resume values follow `saved_at`; the resume values
  // count only all together.
  m.checksum = 4000000000u;
  m.picture_checksum = 7;
  // A released car is written as its id, a colon and two hex digits per byte, so id 7 with the
  // bytes 1 and 0xAB becomes "7:01ab".
  m.resume = sim::ResumeState{4294967295u, 12, -3, 40, {{7, {1, 0xab}}}};
  text = save_meta_text(m);
  EXPECT_TRUE(
      text.ends_with("saved_at = 1700000000\nchecksum = 4000000000\npicture_checksum = 7\n"
                     "random = 4294967295\ngame_random = 12\ncar_serial = -3\n"
                     "industry_capacity_at_start = 40\nreleased_cars = [\"7:01ab\"]\n"))
      << text;
  EXPECT_EQ(save_meta_from_text(text), m);
  // A car without bytes must also survive, with nothing after its colon.
  m.resume->released_cars.emplace(9, core::ByteVec{});
  EXPECT_EQ(save_meta_from_text(save_meta_text(m)), m);
  // Two of the five resume values are present. The file is still accepted, and the resume state as
  // a whole stays empty.
  auto partial = save_meta_from_text(side_file("") + "random = 1\ngame_random = 2\n");
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->resume, std::nullopt);
  EXPECT_FALSE(save_meta_from_text(side_file("") + "checksum = -1\n"));
  // The other four resume values are valid here, so each refusal below is due to the car list. A
  // malformed entry is an error, unlike a missing key.
  const std::string resume = "random = 1\ngame_random = 2\ncar_serial = 3\nindustry_capacity_at_start = 4\n";
  for (const char* cars : {"[\"7\"]", "[\"x:00\"]", "[\"7:0\"]", "[\"7:zz\"]", "[\":00\"]", "[1]"})
    EXPECT_FALSE(save_meta_from_text(side_file("") + resume + "released_cars = " + cars + "\n")) << cars;
}

// A range is given as lowest, highest and step. A set value goes to the nearest step, so 37
// becomes 35 and 38 becomes 40, and then stays within the limits. Adding 2147483647 to 10 would
// already overflow 32 bits, so the sum needs a wider type or an earlier limit. Other inputs give
// no value, which tells the caller to change nothing.
TEST(OptionStep, StepsAndSetsWithinTheRange) {
  struct Case {
    StepInput input;
    std::int32_t amount, current;
    SettingRange range;
    std::optional<std::int32_t> result;
  };
  const Case cases[] = {
      {StepInput::Step, 1, 100, {0, 100, 5}, 100},
      {StepInput::Set, 37, 0, {0, 100, 5}, 35},
      {StepInput::Set, 38, 0, {0, 100, 5}, 40},
      {StepInput::Set, 12, 150, {100, 300, 25}, 100},
      {StepInput::Set, 999, 150, {100, 300, 25}, 300},
      {StepInput::Step, -1, 1, {1, 20, 1}, 1},
      {StepInput::Step, 2147483647, 10, {0, 100, 5}, 100},  // clamps instead of wrapping
      {StepInput::Step, -2147483647 - 1, 10, {0, 100, 5}, 0},
      {StepInput::Other, 5, 10, {0, 100, 5}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(option_step(c.input, c.amount, c.current, c.range), c.result)
        << c.amount << " from " << c.current;
}

}  // namespace
}  // namespace kelvo::game
