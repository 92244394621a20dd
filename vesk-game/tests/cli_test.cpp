/*
 * Feeds word lists and a made-up environment to parse_args and checks what comes back: either the
 * parsed arguments or an exit with a status and the texts for the two output streams. The helpers
 * ok and exit_of each expect one of these outcomes and report a test failure on the other. No
 * process is started and the real environment is not read, so a case depends on nothing but its
 * own words and variables. The exact wording of messages is part of what is tested.
 */
#include "vesk-game/startup/cli.hpp"

#include <gtest/gtest.h>
#include <cmath>
#include <map>

namespace kelvo::game {
namespace {

using Env = std::map<std::string, std::string>;

// Runs the parser against the given map instead of the process environment. The words leave out
// the program name, and the fixed version text is what the version check expects to see again.
std::variant<Args, CliExit> parse(std::vector<std::string> words, Env env = {}) {
  return parse_args(
      words,
      [&](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        // An absent variable gives nullopt and one set to nothing gives an empty string. The
        // parser treats the two differently, so they must not be merged here.
        if (it == env.end()) return std::nullopt;
        return it->second;
      },
      "0.3.0 (abc)");
}

// On a refusal this records a failure and returns default arguments, so the calling test goes on
// and its own checks may fail as well.
Args ok(std::vector<std::string> words, Env env = {}) {
  auto r = parse(words, env);
  if (auto* e = std::get_if<CliExit>(&r)) {
    ADD_FAILURE() << "refused: " << e->err;
    return {};
  }
  return std::get<Args>(r);
}

// Help and version count as exits too, with status 0, so a returned exit is not necessarily an
// error.
CliExit exit_of(std::vector<std::string> words, Env env = {}) {
  auto r = parse(words, env);
  if (auto* e = std::get_if<CliExit>(&r)) return *e;
  ADD_FAILURE() << "accepted";
  return {};
}

// Without a line feed, find gives npos and substr then returns the whole text.
std::string first_line(const std::string& s) {
  return s.substr(0, s.find('\n'));
}

TEST(CommandLine, NoArgumentsGiveTheDefaults) {
  Args a = ok({});
  // The options here are optional values that must all be unset, so one negated chain covers them.
  EXPECT_FALSE(a.command || a.file || a.game_dir || a.ui_scale || a.language || a.screenshot || a.page);
  EXPECT_EQ(a.screen, ScreenArg::menu);
  EXPECT_EQ(a.size, (PixelSize{1920, 1080}));
  EXPECT_EQ(a.zoom, 1.0f);
  EXPECT_EQ(a.info, "finance");
  EXPECT_EQ(a.rotation + a.bench + a.days + a.sub, 0u);
  EXPECT_FALSE(a.apply || a.opening);
  EXPECT_TRUE(a.edit_at.empty());
}

// Integers may carry a plus sign, and spaces around the numbers of a --click pair are dropped. The
// largest values are tried too: 8192 for a side of --size, where 8193 is refused, and
// 18446744073709551615 for --item, the top of 64 bits.
TEST(CommandLine, AcceptedValues) {
  EXPECT_EQ(ok({"--size", "1280x720"}).size, (PixelSize{1280, 720}));
  EXPECT_EQ(ok({"--size=+1280x720"}).size, (PixelSize{1280, 720}));
  EXPECT_EQ(ok({"--size", "8192x1"}).size, (PixelSize{8192, 1}));
  EXPECT_EQ(ok({"--click", " 10 , 20.5"}).clicks, (std::vector<XY>{{10, 20.5f}}));
  EXPECT_EQ(ok({"--click", "1,2", "--click", "3,4"}).clicks, (std::vector<XY>{{1, 2}, {3, 4}}));
  EXPECT_EQ(ok({"--focus=-3.5,7"}).focus, (XY{-3.5f, 7}));
  EXPECT_EQ(ok({"--zoom", "2"}).zoom, 2.0f);
  EXPECT_EQ(ok({"--zoom", ".5"}).zoom, 0.5f);
  EXPECT_EQ(ok({"--rotation", "4"}).rotation, 4);
  EXPECT_EQ(ok({"--ui-scale", "400"}).ui_scale, 400u);
  EXPECT_EQ(ok({"--ui-scale", "+50"}).ui_scale, 50u);
  // The sign alone is no reason to refuse. The number is read first and then held against the
  // range, and -0 is 0.
  EXPECT_EQ(ok({"--ui-scale", "-0"}).ui_scale, 0u);
  EXPECT_EQ(ok({"--campaign", "40"}).campaign, 40u);
  EXPECT_EQ(ok({"--item", "18446744073709551615"}).item, 18446744073709551615u);
  EXPECT_EQ(ok({"--screen", "game"}).screen, ScreenArg::game);
  EXPECT_EQ(ok({"--screen=load-game"}).screen, ScreenArg::load_game);
  EXPECT_TRUE(ok({"--apply"}).apply);
  EXPECT_EQ(ok({"--page", "a,b x"}).page, "a,b x");
  // NaN is unequal even to itself, so isnan is needed. --hover and --drag-from let such values
  // through, whereas --focus and --zoom demand finite numbers.
  EXPECT_TRUE(std::isnan(ok({"--hover", "NaN,inf"}).hover->x));
  EXPECT_EQ(ok({"--drag-from", "-Infinity,1"}).drag_from->x, -INFINITY);
}

TEST(CommandLine, EditAtRepeatsInOrderAndTakesOneValueEach) {
  Args a = ok({"--edit-at", "1,2", "--edit-at=3,4"});
  EXPECT_EQ(a.edit_at, (std::vector<XY>{{1, 2}, {3, 4}}));
  // The option takes one word per use, so the next bare word becomes the FILE.
  Args b = ok({"--edit-at", "1,2", "3,4"});
  EXPECT_EQ(b.edit_at, (std::vector<XY>{{1, 2}}));
  EXPECT_EQ(b.file, "3,4");
}

// The messages show the order of the checks. For --days, -9223372036854775808 still fits a signed
// 64-bit number and fails on the range, while -99999999999999999999 cannot be read at all.
// --campaign is read as unsigned straight away, so its minus sign is already an invalid digit.
TEST(CommandLine, RefusedCommandLines) {
  // --size is cut at the first small x and --click at the first comma, and the rest must be one
  // number. So 1280x720x2 fails on the height "720x2", and 1,2,3 on the second number "2,3". For
  // --zoom, 1e39 exceeds the largest float of about 3.4e38 and becomes infinite, which gives the
  // message about finite numbers.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--size", "0x720"}, "error: invalid value '0x720' for '--size <SIZE>': size must be non-zero"},
      {{"--size", "1280X720"}, "error: invalid value '1280X720' for '--size <SIZE>': expected WIDTHxHEIGHT"},
      {{"--size", "x720"},
       "error: invalid value 'x720' for '--size <SIZE>': cannot parse integer from empty string"},
      {{"--size", "1280x720x2"},
       "error: invalid value '1280x720x2' for '--size <SIZE>': invalid digit found in string"},
      {{"--size", " 1280x720"},
       "error: invalid value ' 1280x720' for '--size <SIZE>': invalid digit found in string"},
      {{"--size", "99999999999x1"},
       "error: invalid value '99999999999x1' for '--size <SIZE>': number too large to fit in target type"},
      {{"--size", "8193x100"},
       "error: invalid value '8193x100' for '--size <SIZE>': size must be at most 8192x8192"},
      {{"--rotation", "256"},
       "error: invalid value '256' for '--rotation <ROTATION>': 256 is not in 0..=255"},
      // Below the camera's zoom range the map shrinks to nothing.
      {{"--zoom", "1e-50"},
       "error: invalid value '1e-50' for '--zoom <ZOOM>': 1e-50 is not in 0.000221..=2.2"},
      {{"--ui-scale", "-5"},
       "error: invalid value '-5' for '--ui-scale <UI_SCALE>': -5 is not in 0..=4294967295"},
      {{"--days", "-9223372036854775808"},
       "error: invalid value '-9223372036854775808' for '--days <DAYS>': -9223372036854775808 is not in "
       "0..=4294967295"},
      {{"--days", "-99999999999999999999"},
       "error: invalid value '-99999999999999999999' for '--days <DAYS>': number too small to fit in target "
       "type"},
      {{"--bench", "+"}, "error: invalid value '+' for '--bench <BENCH>': invalid digit found in string"},
      {{"--campaign=-1"},
       "error: invalid value '-1' for '--campaign <CAMPAIGN>': invalid digit found in string"},
      {{"--sub", ""}, "error: invalid value '' for '--sub <SUB>': cannot parse integer from empty string"},
      {{"--click", "10"}, "error: invalid value '10' for '--click <CLICK>': expected X,Y"},
      {{"--click", "1,2,3"}, "error: invalid value '1,2,3' for '--click <CLICK>': invalid float literal"},
      {{"--click", ",5"},
       "error: invalid value ',5' for '--click <CLICK>': cannot parse float from empty string"},
      {{"--zoom", " 2"}, "error: invalid value ' 2' for '--zoom <ZOOM>': invalid float literal"},
      {{"--zoom", "1e"}, "error: invalid value '1e' for '--zoom <ZOOM>': invalid float literal"},
      {{"--zoom", "nan"}, "error: invalid value 'nan' for '--zoom <ZOOM>': the number must be finite"},
      {{"--zoom", "1e39"}, "error: invalid value '1e39' for '--zoom <ZOOM>': the number must be finite"},
      {{"--focus", "inf,1"},
       "error: invalid value 'inf,1' for '--focus <FOCUS>': X and Y must be finite numbers"},
      {{"--page", "a", "--page", "b"}, "error: the argument '--page <PAGE>' cannot be used multiple times"},
      {{"--apply", "--apply"}, "error: the argument '--apply' cannot be used multiple times"},
      {{"--apply=yes"}, "error: unexpected value 'yes' for '--apply' found; no more were expected"},
      {{"a.GAM", "b.GAM"}, "error: unexpected argument 'b.GAM' found"},
      {{"--nope"}, "error: unexpected argument '--nope' found"},
      {{"-x"}, "error: unexpected argument '-x' found"},
      {{"--size"}, "error: a value is required for '--size <SIZE>' but none was supplied"},
      {{"set-path"}, "error: the following required arguments were not provided:"},
      {{"set-path", "/x", "--screen", "game"}, "error: unexpected argument '--screen' found"},
      {{"set-path", "/x", "/y"}, "error: unexpected argument '/y' found"},
      {{"--screen", "Game"}, "error: invalid value 'Game' for '--screen <SCREEN>'"},
      {{"--page", "\xff"}, "error: invalid UTF-8 was detected in one or more arguments"},
      {{"--size", "1x\xff"}, "error: invalid UTF-8 was detected in one or more arguments"},
      {{"help", "nope"}, "error: unrecognized subcommand 'nope'"},
  };
  for (const auto& [words, line] : cases) {
    CliExit e = exit_of(words);
    EXPECT_EQ(e.status, 2) << line;
    EXPECT_EQ(e.out, "");
    // Just the first line is compared in full, because usage lines, tips and lists of values may
    // follow it.
    EXPECT_EQ(first_line(e.err), line);
    EXPECT_TRUE(e.err.ends_with("\n\nFor more information, try '--help'.\n")) << e.err;
  }
}

// These hints stand below the first line, which the table of refusals compares alone. A tip
// appears when a known name is close enough, and a word near to nothing gets none.
TEST(CommandLine, MessagesNameThePossibleAndSimilarValues) {
  CliExit screen = exit_of({"--screen", "Game"});
  EXPECT_NE(
      screen.err.find(
          "\n[possible values: menu, new-game, load-game, game, dialog, options, saves, info, editor]\n"),
      std::string::npos);
  EXPECT_NE(screen.err.find("\ntip: a similar value exists: 'game'\n"), std::string::npos);
  EXPECT_NE(exit_of({"--sise", "1x1"}).err.find("\ntip: a similar argument exists: '--size'\n"),
            std::string::npos);
  EXPECT_EQ(exit_of({"--qqqqqqq"}).err.find("tip:"), std::string::npos);
}

TEST(CommandLine, EnvironmentFallbacks) {
  // The command line wins over the variable, and the variable is used when the option is missing.
  EXPECT_EQ(ok({"--game-dir", "/cli"}, {{"VESK_DIR", "/env"}}).game_dir, "/cli");
  EXPECT_EQ(ok({}, {{"VESK_DIR", "/env"}}).game_dir, "/env");
  // A variable set to an empty value still counts.
  EXPECT_EQ(ok({}, {{"VESK_DIR", ""}}).game_dir, std::filesystem::path());
  EXPECT_EQ(ok({}, {{"KELVO_LANG", ""}}).language, "");
  EXPECT_EQ(ok({"--language", "de"}, {{"KELVO_LANG", "ru"}}).language, "de");
  // An environment value is converted like a given one.
  CliExit bad = exit_of({}, {{"KELVO_LANG", "\xc3"}});
  // The byte 0xC3 opens a two-byte UTF-8 character, and with nothing after it the value is
  // invalid.
  EXPECT_EQ(first_line(bad.err), "error: invalid UTF-8 was detected in one or more arguments");
  // A variable the game folder does not listen to must not fill it.
  EXPECT_FALSE(ok({}, {{"KELVO_SAVES", "/s"}}).game_dir);
}

TEST(CommandLine, SetPathSubcommand) {
  // --game-dir is accepted after the subcommand as well, unlike --screen, which is refused there.
  Args a = ok({"set-path", "dir", "--game-dir", "X"});
  ASSERT_TRUE(a.command);
  EXPECT_EQ(a.command->dir, "dir");
  EXPECT_EQ(a.game_dir, "X");
  // A bare word before set-path is still taken as the FILE, so both can be given together.
  Args b = ok({"save.GAM", "set-path", "d"});
  EXPECT_EQ(b.file, "save.GAM");
  EXPECT_EQ(b.command->dir, "d");
  // After "--" the words are bare: a FILE literally named set-path.
  Args c = ok({"--", "set-path"});
  EXPECT_FALSE(c.command);
  EXPECT_EQ(c.file, "set-path");
  EXPECT_EQ(ok({"--", "--size"}).file, "--size");
  // After the double dash even a folder that starts with a dash can be named.
  EXPECT_EQ(ok({"set-path", "--", "-odd"}).command->dir, "-odd");
}

TEST(CommandLine, HelpAndVersion) {
  CliExit v = exit_of({"-V"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "kelvo 0.3.0 (abc)\n");
  EXPECT_EQ(exit_of({"--version", "--bogus"}).out, v.out);  // ends at the flag

  // Help shows the current value next to a variable's name, so VESK_DIR appears with its path and
  // the unset KELVO_LANG with nothing after the equals sign.
  CliExit shorter = exit_of({"-h"}, {{"VESK_DIR", "/x"}});
  EXPECT_EQ(shorter.status, 0);
  EXPECT_EQ(shorter.err, "");
  for (const char* part :
       {"Ordavin, rebuilt: menu, map view and simulation\n", "\nUsage: kelvo", "\nCommands:\n",
        "Remember the original game's install folder in config.toml", "\nArguments:\n", "[FILE]",
        "\nOptions:\n", "[env: VESK_DIR=/x]", "[env: KELVO_LANG=]", "[default: 1920x1080]", "[default: 1]",
        "[possible values: menu, new-game,", "Print help (see more with '--help')", "Print version"})
    EXPECT_NE(shorter.out.find(part), std::string::npos) << part;

  CliExit longer = exit_of({"--help"});
  for (const char* part : {"Possible values:\n", "- game: The main window over a game\n", "- menu\n",
                           "Print help (see a summary with '-h')", "[default: finance]"})
    EXPECT_NE(longer.out.find(part), std::string::npos) << part;
  // The help subcommand prints the long form, not the short one. Both calls run with an empty
  // environment, since the values shown would otherwise make the texts differ.
  EXPECT_EQ(exit_of({"help"}).out, longer.out);

  CliExit sub = exit_of({"set-path", "--help"});
  EXPECT_TRUE(sub.out.starts_with("Remember the original game's install folder in config.toml\n")) << sub.out;
  EXPECT_NE(sub.out.find("<DIR>"), std::string::npos);
  EXPECT_EQ(exit_of({"help", "set-path"}).out, sub.out);
}

}  // namespace
}  // namespace kelvo::game
