/*
 * Turns the words of the command line, plus two environment variables, into an Args value or a
 * CliExit that carries an exit code and the text to print. parse_args first only matches words to
 * options, subcommands and bare arguments; after that it fills gaps from the environment and the
 * defaults, and converts the collected texts in one last pass. The table in options() drives this:
 * matching, conversion, storing, help texts and error messages read the same entries. Conversion
 * functions return a Refusal rather than a finished message, and invalid_value words it for the
 * option concerned.
 */
#include "vesk-game/startup/cli.hpp"

#include "vesk-core/try.hpp"
#include "vesk-game/text/text.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <expected>
#include <limits>

namespace kelvo::game {

namespace {

constexpr std::string_view ABOUT = "Ordavin, rebuilt: menu, map view and simulation";
constexpr std::string_view SET_PATH_ABOUT = "Remember the original game's install folder in config.toml";
constexpr std::string_view HELP_ABOUT = "Print this message or the help of the given subcommand(s)";
constexpr std::string_view USAGE = "Usage: kelvo [OPTIONS] [FILE] [COMMAND]";
constexpr std::string_view SET_PATH_USAGE = "Usage: kelvo set-path [OPTIONS] <DIR>";
constexpr std::string_view FILE_HELP = "A save (.GAM) or scenario map (.MAP/.MP2) to open straight away";
constexpr std::string_view MORE_INFO = "For more information, try '--help'.";
constexpr std::string_view UTF8_ERROR = "invalid UTF-8 was detected in one or more arguments";

struct ScreenValue {
  std::string_view name;
  std::string_view help;
};
// The position of a name is cast straight to ScreenArg, so the order must follow that enum; a new
// screen has to be added at the same place in both.
constexpr ScreenValue SCREENS[] = {
    {"menu", ""},
    {"new-game", ""},
    {"load-game", ""},
    {"game", "The main window over a game"},
    {"dialog", "A dialog (`--page`) over the main window"},
    {"options",
     "The Options screen over the menu (or over the game when a file is given); `--page` is the tab: "
     "display, audio, "
     "language, keys, gameplay"},
    {"saves", "The Save Game or Load Game dialog over the game; `--page` is `save` or `load`"},
    {"info",
     "An information screen over the loaded game: finance, stock, trains, train, stations, station, cities, "
     "city, "
     "industries, industry or territory (see `--info`)"},
    {"editor", "The map editor over a map (`--page` is the tool group, `--tool` the dialog; see docs/ui.md)"},
};

// ---- value conversions ----

using Value =
    std::variant<std::filesystem::path, std::string, std::uint64_t, float, XY, PixelSize, ScreenArg, bool>;

// Selects the branch of convert. The result type has to fit the option's setter: u8 and u32 also
// yield a 64-bit number, and the setter narrows it after the range check.
enum class Conv { path, text, u32, u8, u64, f32, screen, size, xy, flag };

// Carries why a value was turned down, without the option's name, which the conversions do not
// know. The two flags stand for cases whose wording invalid_value supplies.
struct Refusal {
  std::string reason;   // after "...': "; empty for the cases below
  bool utf8 = false;    // the value is not valid Unicode
  bool screen = false;  // not one of the --screen names
};

using Converted = std::expected<Value, Refusal>;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal integer with an optional "+" (and "-" when `allow_minus`), as
// integer reading reports it. The magnitude may reach `max`, or `max + 1`
// when negative, as in a two's-complement type.
struct Decimal {
  bool negative = false;
  std::uint64_t magnitude = 0;
};
std::expected<Decimal, std::string> read_decimal(std::string_view s, std::uint64_t max, bool allow_minus) {
  if (s.empty()) return std::unexpected("cannot parse integer from empty string");
  Decimal d;
  // A sign alone is refused as an invalid digit, while an empty text has its own message. With
  // allow_minus false a "-" is left in place and fails the digit check below.
  if (s[0] == '+' || (allow_minus && s[0] == '-')) {
    d.negative = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty()) return std::unexpected("invalid digit found in string");
  }
  // A caller must not allow a minus together with the largest 64-bit max, as max + 1 would wrap to
  // 0.
  std::uint64_t limit = d.negative ? max + 1 : max;
  for (char c : s) {
    if (!is_digit(c)) return std::unexpected("invalid digit found in string");
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the new magnitude cannot overflow. With limit 4294967295 and
    // 429496729 read so far, a next digit 5 passes, but 6 is refused because (4294967295 - 6) / 10
    // is 429496728.
    if (d.magnitude > (limit - digit) / 10)
      return std::unexpected(d.negative ? "number too small to fit in target type"
                                        : "number too large to fit in target type");
    d.magnitude = d.magnitude * 10 + digit;
  }
  return d;
}

// An unsigned decimal with an optional "+", no "-", up to `max`.
std::expected<std::uint64_t, std::string> read_unsigned(std::string_view s, std::uint64_t max) {
  KELVO_TRY(d, read_decimal(s, max, false));
  return d.magnitude;
}

// Decimal float syntax (sign, digits, fraction, exponent) or inf, infinity
// and nan in any letter case; nothing else, no blanks.
std::expected<float, std::string> read_f32(std::string_view s) {
  if (s.empty()) return std::unexpected("cannot parse float from empty string");
  constexpr std::string_view invalid = "invalid float literal";
  bool negative = s[0] == '-';
  std::string_view body = s;
  // The sign is taken off here and put back at the end, so the code between works on the bare
  // number.
  if (s[0] == '+' || s[0] == '-') body.remove_prefix(1);
  if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity"))
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  if (ascii_iequals(body, "nan")) return std::numeric_limits<float>::quiet_NaN();
  std::size_t i = 0;
  // Digits before and after the point count together, so "5." and ".5" are accepted and "." is
  // not.
  std::size_t mantissa_digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::unexpected(std::string(invalid));
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::unexpected(std::string(invalid));
  }
  // from_chars reads as far as it can and ignores the rest, so the scan must have used up the
  // whole text: without this, "1.5x" would be read as 1.5.
  if (i != body.size()) return std::unexpected(std::string(invalid));
  float v = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the float range: infinity when too large, zero when too small.
    std::string copy(body);
    // Reading again as double only serves to tell the two cases apart: 1e50 is at least 1 and
    // becomes infinity, 1e-50 becomes 0.
    double d = std::strtod(copy.c_str(), nullptr);
    v = std::fabs(d) >= 1.0 ? std::numeric_limits<float>::infinity() : 0.0f;
  }
  return negative ? -v : v;
}

Converted refuse(std::string reason) {
  return std::unexpected(Refusal{std::move(reason)});
}

// Splits at the first lower-case "x", so "800x600" gives 800 and 600, while "1x2x3" fails because
// "2x3" is not a number. Both parts are read with the 32-bit maximum, which keeps the casts at the
// end lossless.
Converted parse_size(std::string_view s) {
  if (!is_valid_utf8(s)) return std::unexpected(Refusal{"", true});
  auto x = s.find('x');
  if (x == std::string_view::npos) return refuse("expected WIDTHxHEIGHT");
  auto w = read_unsigned(s.substr(0, x), std::numeric_limits<std::uint32_t>::max());
  if (!w) return refuse(w.error());
  auto h = read_unsigned(s.substr(x + 1), std::numeric_limits<std::uint32_t>::max());
  if (!h) return refuse(h.error());
  if (*w == 0 || *h == 0) return refuse("size must be non-zero");
  // Sizes beyond what a texture can hold would only fail later, deep in drawing.
  if (*w > MAX_TEXTURE_SIDE || *h > MAX_TEXTURE_SIDE)
    return refuse(fmt::format("size must be at most {0}x{0}", MAX_TEXTURE_SIDE));
  return PixelSize{static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
}

// Splits at the first comma and trims each half, so "12, 7.5" is accepted. Infinity and nan pass
// here; an option that must not take them uses finite_xy as its check.
Converted parse_xy(std::string_view s) {
  if (!is_valid_utf8(s)) return std::unexpected(Refusal{"", true});
  auto comma = s.find(',');
  if (comma == std::string_view::npos) return refuse("expected X,Y");
  auto x = read_f32(trim_unicode_space(s.substr(0, comma)));
  if (!x) return refuse(x.error());
  auto y = read_f32(trim_unicode_space(s.substr(comma + 1)));
  if (!y) return refuse(y.error());
  return XY{*x, *y};
}

// Converts one text by kind, with no knowledge of the option it belongs to, so limits that hold
// for a single option go into that option's own check.
Converted convert(Conv conv, std::string_view s) {
  switch (conv) {
    case Conv::path:
      return std::filesystem::path(std::string(s));
    case Conv::text:
      if (!is_valid_utf8(s)) return std::unexpected(Refusal{"", true});
      return std::string(s);
    case Conv::u32:
    case Conv::u8: {
      // Read as a 64-bit signed number first, so "-5" is out of range, not malformed.
      auto d = read_decimal(s, std::numeric_limits<std::int64_t>::max(), true);
      if (!d) return refuse(d.error());
      std::uint64_t max = conv == Conv::u8 ? 255 : 4294967295;
      // "-0" passes as 0, while "-5" is refused for u8 with "-5 is not in 0..=255". Numbers beyond
      // the signed 64-bit range have already been refused by read_decimal with its own message.
      if ((d->negative && d->magnitude != 0) || d->magnitude > max)
        return refuse(fmt::format("{}{} is not in 0..={}", d->negative ? "-" : "", d->magnitude, max));
      return d->magnitude;
    }
    case Conv::u64: {
      auto v = read_unsigned(s, std::numeric_limits<std::uint64_t>::max());
      if (!v) return refuse(v.error());
      return *v;
    }
    case Conv::f32: {
      auto v = read_f32(s);
      if (!v) return refuse(v.error());
      return *v;
    }
    case Conv::screen:
      for (std::size_t i = 0; i < std::size(SCREENS); ++i)
        if (s == SCREENS[i].name) return static_cast<ScreenArg>(i);
      return std::unexpected(Refusal{"", false, true});
    case Conv::size:
      return parse_size(s);
    case Conv::xy:
      return parse_xy(s);
    case Conv::flag:
      return true;
  }
  return refuse("unknown conversion");
}

// Camera values must be finite numbers: NaN or infinity cannot be drawn.
Converted finite_xy(std::string_view s) {
  auto v = parse_xy(s);
  if (v && (!std::isfinite(std::get<XY>(*v).x) || !std::isfinite(std::get<XY>(*v).y)))
    return refuse("X and Y must be finite numbers");
  return v;
}
// The zoom the camera can show: outside it the camera would hold the value
// at its limit, and near zero the map shrinks to nothing.
Converted camera_zoom(std::string_view s) {
  auto v = convert(Conv::f32, s);
  if (!v) return v;
  const float zoom = std::get<float>(*v);
  // Tested first so that infinity and nan get their own message; nan would fail the range test
  // below too, since both of its comparisons would be false.
  if (!std::isfinite(zoom)) return refuse("the number must be finite");
  if (!(zoom >= MIN_ZOOM_ARG && zoom <= MAX_ZOOM_ARG))
    return refuse(fmt::format("{} is not in {}..={}", s, MIN_ZOOM_ARG, MAX_ZOOM_ARG));
  return v;
}

// ---- the option table ----

struct OptionDef {
  std::string_view name;        // "--size"
  std::string_view value_name;  // empty for a flag
  Conv conv;
  // Empty means no default, so the setter is not called when the option is absent. It is kept as
  // text because it goes through the same conversion as typed values.
  std::string_view default_text;
  // Null when no environment variable backs the option; test it before calling env_note or
  // EnvValues::of.
  const char* env;
  bool repeat;
  std::string_view help;
  // Must take the alternative of Value that conv or check produces, because std::get throws on any
  // other.
  void (*set)(Args&, Value&);
  Converted (*check)(std::string_view) = nullptr;  // replaces the plain conversion
};

template <class T>
T take(Value& v) {
  return std::move(std::get<T>(v));
}

// Built on the first call and kept for the whole run. find_option and Occurrence hand around
// pointers to the entries, and parse_args compares those pointers to tell options apart, so the
// list must stay one unchanging object. Its order is also the order of the help texts and of the
// checks on environment and default values.
const std::vector<OptionDef>& options() {
  using P = std::filesystem::path;
  static const std::vector<OptionDef> OPTIONS = {
      {"--game-dir", "GAME_DIR", Conv::path, "", "VESK_DIR", false,
       "The original game's install folder (default: `game_dir` of config.toml)",
       [](Args& a, Value& v) { a.game_dir = take<P>(v); }},
      {"--ui-scale", "UI_SCALE", Conv::u32, "", nullptr, false,
       "UI scale in percent, 100 to 300 (default: from the monitor DPI, or config.toml)",
       [](Args& a, Value& v) { a.ui_scale = static_cast<std::uint32_t>(take<std::uint64_t>(v)); }},
      {"--language", "LANGUAGE", Conv::text, "", "KELVO_LANG", false,
       "UI language tag such as pt-BR (default: `language` of config.toml, else the system locale)",
       [](Args& a, Value& v) { a.language = take<std::string>(v); }},
      {"--screenshot", "PNG", Conv::path, "", nullptr, false,
       "Render one frame offscreen to this PNG and exit",
       [](Args& a, Value& v) { a.screenshot = take<P>(v); }},
      {"--screen", "SCREEN", Conv::screen, "menu", nullptr, false, "Screen to render with --screenshot",
       [](Args& a, Value& v) { a.screen = take<ScreenArg>(v); }},
      {"--page", "PAGE", Conv::text, "", nullptr, false,
       "With `--screen menu`: the page (main, single, editor, new-scenario, map, options, campaign, load, "
       "scores, credits). "
       "With `--screen dialog`: the dialog (goals, founding, year-end, year-end-1..3, news, dialog, "
       "choice, win-gold, win-silver, win-bronze, lose, file, tool-0..7, dismiss or dismiss-N, station, "
       "station-buy, train-buy, train-edit, industry, rights, or a finance dialog fin-NAME: bond, repay, "
       "stock, buyback, dividend, merger, bankrupt, manager, resign, assume, election, trade, vote)",
       [](Args& a, Value& v) { a.page = take<std::string>(v); }},
      {"--info", "INFO", Conv::text, "finance", nullptr, false,
       "With `--screen info`: finance, stock, trains, train, stations, station, cities, city, industries, "
       "industry "
       "or territory",
       [](Args& a, Value& v) { a.info = take<std::string>(v); }},
      {"--click", "CLICK", Conv::xy, "", nullptr, true,
       "With `--screen game` or `--screen dialog`: click at this physical pixel (X,Y) before the shot (a "
       "press, a release and one frame update), to try the click-to-inspect pages or a dialog's boxes, "
       "rows and buttons; repeatable, the clicks run in the given order, after `--apply`",
       [](Args& a, Value& v) { a.clicks.push_back(take<XY>(v)); }},
      {"--size", "SIZE", Conv::size, "1920x1080", nullptr, false, "Screenshot size in pixels, WIDTHxHEIGHT",
       [](Args& a, Value& v) { a.size = take<PixelSize>(v); }},
      {"--focus", "FOCUS", Conv::xy, "", nullptr, false,
       "With --screenshot --screen game: centre the camera on this tile (X,Y)",
       [](Args& a, Value& v) { a.focus = take<XY>(v); }, finite_xy},
      {"--zoom", "ZOOM", Conv::f32, "1", nullptr, false,
       "With --focus: pixels per native pixel (1 = the original's full zoom)",
       [](Args& a, Value& v) { a.zoom = take<float>(v); }, camera_zoom},
      {"--rotation", "ROTATION", Conv::u8, "0", nullptr, false, "With --focus: view rotation, 0..3",
       [](Args& a, Value& v) { a.rotation = static_cast<std::uint8_t>(take<std::uint64_t>(v)); }},
      {"--bench", "BENCH", Conv::u32, "0", nullptr, false,
       "With --screenshot --screen game: render this many extra live frames (simulation running, "
       "interpolated "
       "cars) and print the mean time per frame",
       [](Args& a, Value& v) { a.bench = static_cast<std::uint32_t>(take<std::uint64_t>(v)); }},
      {"--days", "DAYS", Conv::u32, "0", nullptr, false,
       "With --screenshot --screen game: simulated days to advance before the shot",
       [](Args& a, Value& v) { a.days = static_cast<std::uint32_t>(take<std::uint64_t>(v)); }},
      {"--tool", "TOOL", Conv::text, "", nullptr, false,
       "With `--screen game`: select a construction tool (track, station, bulldoze)",
       [](Args& a, Value& v) { a.tool = take<std::string>(v); }},
      {"--hover", "HOVER", Conv::xy, "", nullptr, false,
       "With `--tool`: the tile under the cursor (X,Y in map tiles)",
       [](Args& a, Value& v) { a.hover = take<XY>(v); }},
      {"--drag-from", "DRAG_FROM", Conv::xy, "", nullptr, false,
       "With `--tool track`: the tile the drag started on (X,Y in map tiles)",
       [](Args& a, Value& v) { a.drag_from = take<XY>(v); }},
      {"--apply", "", Conv::flag, "", nullptr, false,
       "With `--tool`: send the tool's command (as a click or the end of the drag would); without "
       "`--tool`: press the main button of the dialog on top, as a click would (only when it is enabled; "
       "a finance dialog's OK, Hire or Yes, or Buy on Trade Shares)",
       [](Args& a, Value& v) { a.apply = take<bool>(v); }},
      {"--opening", "", Conv::flag, "", nullptr, false,
       "With `--screen game`: open the dialogs a started game opens (briefing, then Start New Company when "
       "the "
       "player has no company), as the menus do",
       [](Args& a, Value& v) { a.opening = take<bool>(v); }},
      {"--found", "FOUND", Conv::text, "", nullptr, false,
       "With `--screen game`: found a company with this name (the dialog's middle sliders)",
       [](Args& a, Value& v) { a.found = take<std::string>(v); }},
      {"--save-as", "SAVE_AS", Conv::text, "", nullptr, false,
       "With a game screen: write a save with this name into the saves folder (`KELVO_SAVES`) before the "
       "shot, to have something to list in the Load dialog (with `--apply`: after the apply and the "
       "clicks, so that the save holds what they did); with `--screen editor`: save the edited map "
       "as NAME.MP2 in the saves folder's `maps` folder (Save Map As, after the `--edit-at` points)",
       [](Args& a, Value& v) { a.save_as = take<std::string>(v); }},
      {"--campaign", "CAMPAIGN", Conv::u64, "", nullptr, false,
       "With `--screen game`: start a scenario map as a campaign game (index 0..18)",
       [](Args& a, Value& v) { a.campaign = take<std::uint64_t>(v); }},
      {"--sub", "SUB", Conv::u64, "0", nullptr, false,
       "With `--screen editor`: the tool inside the group (0, 1, ...)",
       [](Args& a, Value& v) { a.sub = take<std::uint64_t>(v); }},
      {"--item", "ITEM", Conv::u64, "", nullptr, false,
       "With `--screen editor`: the palette entry (terrain slot, mix or tree type)",
       [](Args& a, Value& v) { a.item = take<std::uint64_t>(v); }},
      {"--edit-at", "EDIT_AT", Conv::xy, "", nullptr, true,
       "With `--screen editor`: click the map at these tiles (X,Y) before the shot, repeatable",
       [](Args& a, Value& v) { a.edit_at.push_back(take<XY>(v)); }},
  };
  return OPTIONS;
}

const OptionDef* find_option(std::string_view name) {
  for (const OptionDef& o : options())
    if (o.name == name) return &o;
  return nullptr;
}

std::string arg_display(const OptionDef& o) {
  return o.value_name.empty() ? std::string(o.name) : fmt::format("{} <{}>", o.name, o.value_name);
}

// ---- similar names for the "tip:" line ----

double jaro(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // Two equal characters only match when their positions differ by at most window, which is half
  // the longer length, less one: for lengths 5 and 6 that is 2. It stops at 0 for short words,
  // since the type is unsigned and would wrap.
  std::size_t window = std::max(a.size(), b.size()) / 2;
  window = window > 0 ? window - 1 : 0;
  std::vector<bool> am(a.size()), bm(b.size());
  double matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t lo = i > window ? i - window : 0;
    std::size_t hi = std::min(b.size(), i + window + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      if (!bm[j] && a[i] == b[j]) {
        am[i] = bm[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  double transpositions = 0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!am[i]) continue;
    while (!bm[k]) ++k;
    if (a[i] != b[k]) ++transpositions;
    ++k;
  }
  // The mean of three shares: matched characters in a, matched characters in b, and matches in the
  // same order, where two misplaced characters make one transposition. "--zom" against "--zoom"
  // has 5 matches, all in order, so (5/5 + 5/6 + 5/5) / 3 gives about 0.94.
  return (matches / a.size() + matches / b.size() + (matches - transpositions / 2) / matches) / 3.0;
}

std::optional<std::string_view> similar(std::string_view word,
                                        const std::vector<std::string_view>& candidates) {
  std::optional<std::string_view> best;
  // A candidate must score above 0.7 to be offered, so a word unlike all of them gets no tip. On
  // equal scores the earlier candidate stays.
  double best_score = 0.7;
  for (std::string_view c : candidates) {
    double s = jaro(word, c);
    if (s > best_score) best_score = s, best = c;
  }
  return best;
}

// ---- help texts ----

std::string env_note(const OptionDef& o, const std::optional<std::string>& value) {
  return fmt::format("[env: {}={}]", o.env, value ? lossy_utf8(*value) : "");
}

struct HelpRow {
  std::string left;
  std::string text;
};

// Pads the first column to its longest text and puts two spaces after it: next to "  set-path",
// which is 10 characters long, "  help" gets four more. The width counts bytes, which equals
// columns only for ASCII text.
std::string two_columns(const std::vector<HelpRow>& rows) {
  std::size_t width = 0;
  for (const HelpRow& r : rows) width = std::max(width, r.left.size());
  std::string out;
  for (const HelpRow& r : rows) out += fmt::format("{:<{}}  {}\n", r.left, width, r.text);
  return out;
}

std::string commands_block() {
  return two_columns({{"  set-path", std::string(SET_PATH_ABOUT)}, {"  help", std::string(HELP_ABOUT)}});
}

std::string option_left(const OptionDef& o) {
  return "      " + arg_display(o);
}

std::string screen_names() {
  std::string s;
  for (const ScreenValue& v : SCREENS) s += fmt::format("{}{}", s.empty() ? "" : ", ", v.name);
  return s;
}

struct EnvValues {
  std::optional<std::string> game_dir;
  std::optional<std::string> language;
  const std::optional<std::string>& of(const OptionDef& o) const {
    // Call this only for an option that has a variable, as a string_view cannot be made from null.
    // Whatever is not VESK_DIR gets the language value, so a third variable needs its own case
    // here.
    return std::string_view(o.env) == "VESK_DIR" ? game_dir : language;
  }
};

std::string short_help(const EnvValues& env) {
  std::vector<HelpRow> options_rows;
  for (const OptionDef& o : options()) {
    std::string text(o.help);
    if (o.env) {
      text += ' ';
      text += env_note(o, env.of(o));
    }
    if (!o.default_text.empty()) text += fmt::format(" [default: {}]", o.default_text);
    if (o.conv == Conv::screen) text += fmt::format(" [possible values: {}]", screen_names());
    options_rows.push_back({option_left(o), text});
  }
  options_rows.push_back({"  -h, --help", "Print help (see more with '--help')"});
  options_rows.push_back({"  -V, --version", "Print version"});
  return fmt::format("{}\n\n{}\n\nCommands:\n{}\nArguments:\n{}\nOptions:\n{}", ABOUT, USAGE,
                     commands_block(), two_columns({{"  [FILE]", std::string(FILE_HELP)}}),
                     two_columns(options_rows));
}

std::string long_help(const EnvValues& env) {
  std::string out = fmt::format("{}\n\n{}\n\nCommands:\n{}\nArguments:\n  [FILE]\n          {}\n\nOptions:\n",
                                ABOUT, USAGE, commands_block(), FILE_HELP);
  for (const OptionDef& o : options()) {
    out += option_left(o) + "\n          " + std::string(o.help) + "\n";
    if (o.conv == Conv::screen) {
      out += "\n          Possible values:\n";
      for (const ScreenValue& v : SCREENS)
        out += v.help.empty() ? fmt::format("          - {}\n", v.name)
                              : fmt::format("          - {}: {}\n", v.name, v.help);
    }
    if (o.env) out += "\n          " + env_note(o, env.of(o)) + "\n";
    if (!o.default_text.empty()) out += fmt::format("\n          [default: {}]\n", o.default_text);
    out += "\n";
  }
  out += "  -h, --help\n          Print help (see a summary with '-h')\n\n";
  out += "  -V, --version\n          Print version\n";
  return out;
}

std::string set_path_help(const EnvValues& env) {
  // The result is dereferenced untested, so the table must keep an entry with this name and with a
  // variable for env_note.
  const OptionDef& game_dir = *find_option("--game-dir");
  std::string text = std::string(game_dir.help) + " " + env_note(game_dir, env.game_dir);
  return fmt::format("{}\n\n{}\n\nArguments:\n  <DIR>\n\nOptions:\n{}", SET_PATH_ABOUT, SET_PATH_USAGE,
                     two_columns({{option_left(game_dir), text}, {"  -h, --help", "Print help"}}));
}

// ---- errors ----

CliExit refused(std::string first_line, std::vector<std::string> more = {}, std::string_view usage = {}) {
  // Joins the parts of an error in a fixed order: the line itself, extra lines, a usage line if
  // given, then the pointer to --help. The exit code is 2, where help and version leave with 0.
  std::string err = "error: " + first_line + "\n";
  for (const std::string& line : more) err += line + "\n";
  if (!usage.empty()) err += fmt::format("\n{}\n", usage);
  err += fmt::format("\n{}\n", MORE_INFO);
  return CliExit{2, "", err};
}

// A tip is looked for only when the word starts with two dashes; a bare word or "-x" gets the
// plain error. Within set-path only --help and --game-dir are candidates, as other table options
// are refused there.
CliExit unexpected_argument(std::string_view word, bool in_set_path) {
  std::vector<std::string> more;
  if (word.starts_with("--")) {
    std::vector<std::string_view> names{"--help"};
    if (in_set_path) {
      names.push_back("--game-dir");
    } else {
      names.push_back("--version");
      for (const OptionDef& o : options()) names.push_back(o.name);
    }
    if (auto tip = similar(word, names))
      more.push_back(fmt::format("tip: a similar argument exists: '{}'", *tip));
  }
  return refused(fmt::format("unexpected argument '{}' found", lossy_utf8(word)), std::move(more),
                 in_set_path ? SET_PATH_USAGE : USAGE);
}

// Tests the flags before using the reason, because a refusal with a flag set has an empty reason.
// Only a wrong screen name gets the list of possible values and perhaps a tip.
CliExit invalid_value(const OptionDef& o, std::string_view value, const Refusal& r) {
  if (r.utf8) return refused(std::string(UTF8_ERROR));
  std::string head = fmt::format("invalid value '{}' for '{}'", lossy_utf8(value), arg_display(o));
  if (!r.screen) return refused(head + ": " + r.reason);
  std::vector<std::string> more{fmt::format("[possible values: {}]", screen_names())};
  std::vector<std::string_view> names;
  for (const ScreenValue& v : SCREENS) names.push_back(v.name);
  if (auto tip = similar(value, names))
    more.push_back(fmt::format("tip: a similar value exists: '{}'", *tip));
  return refused(head, std::move(more));
}

// One option value as matched, before conversion.
struct Occurrence {
  const OptionDef* option;
  std::string value;
};

}  // namespace

// Gives a refusal decided outside the conversions the same wording as invalid_value. An option
// missing from the table is shown by the name passed in.
CliExit refused_value(std::string_view option, std::string_view value, std::string_view reason) {
  const OptionDef* o = find_option(option);
  const std::string shown = o != nullptr ? arg_display(*o) : std::string(option);
  return refused(fmt::format("invalid value '{}' for '{}': {}", lossy_utf8(value), shown, reason));
}

std::string version_text(std::string_view revision) {
  return fmt::format("0.3.0 ({})", revision);
}

// The first problem found ends parsing, and so does a request for help or the version as soon as
// the loop reaches it; an unknown option further left is therefore reported instead of the help.
// The words must not include the program name, since the first one is read as an argument like the
// others.
std::variant<Args, CliExit> parse_args(std::span<const std::string> words, const EnvLookup& env,
                                       std::string_view version) {
  // The environment is read once, while the options are defined.
  EnvValues env_values{env("VESK_DIR"), env("KELVO_LANG")};

  enum class Mode { main, set_path, help };
  // Changes at most once, at a bare set-path or help; from then on words are read by that mode's
  // rules.
  Mode mode = Mode::main;
  bool options_ended = false;
  std::optional<std::string> file;
  std::optional<std::string> dir;
  std::vector<std::string> help_words;
  std::vector<Occurrence> given;

  auto seen = [&](const OptionDef* o) {
    return std::any_of(given.begin(), given.end(), [&](const Occurrence& g) { return g.option == o; });
  };

  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // After "--" words count as bare even with leading dashes, so "-- -x.gam" names a file. A
    // second "--" is itself a bare word, and in help mode it is simply collected.
    if (!options_ended && mode != Mode::help && w == "--") {
      options_ended = true;
      continue;
    }
    if (!options_ended && mode != Mode::help && w.size() > 1 && w[0] == '-') {
      if (w == "-h" || w == "--help") {
        if (mode == Mode::set_path) return CliExit{0, set_path_help(env_values), ""};
        return CliExit{0, w == "-h" ? short_help(env_values) : long_help(env_values), ""};
      }
      if (mode == Mode::main && (w == "-V" || w == "--version"))
        return CliExit{0, fmt::format("kelvo {}\n", version), ""};
      // Only help and version have short forms, so another word with a single dash is refused
      // whole.
      if (!w.starts_with("--")) return unexpected_argument(w, mode == Mode::set_path);
      auto eq = w.find('=');
      // Without "=", eq is npos and substr keeps the whole word. Only the first "=" splits:
      // "--found=a=b" gives the value "a=b".
      std::string_view name = std::string_view(w).substr(0, eq);
      const OptionDef* o = find_option(name);
      if (!o || (mode == Mode::set_path && o->name != "--game-dir"))
        return unexpected_argument(name, mode == Mode::set_path);
      std::string value;
      if (o->conv == Conv::flag) {
        if (eq != std::string::npos)
          return refused(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                     lossy_utf8(std::string_view(w).substr(eq + 1)), o->name));
      } else if (eq != std::string::npos) {
        value = w.substr(eq + 1);
      } else if (i + 1 < words.size()) {
        // The next word is taken whatever it looks like, so "--focus -5,3" works and "--page
        // --help" makes "--help" the page. Moving the index keeps the loop from reading that word
        // again.
        value = words[++i];
      } else {
        return refused(fmt::format("a value is required for '{}' but none was supplied", arg_display(*o)));
      }
      if (!o->repeat && seen(o))
        return refused(fmt::format("the argument '{}' cannot be used multiple times", arg_display(*o)));
      // The value stays text until all words are matched, so "--size abc --help" still prints the
      // help instead of an error about abc.
      given.push_back({o, std::move(value)});
      continue;
    }
    // A bare word.
    if (mode == Mode::help) {
      help_words.push_back(w);
    } else if (mode == Mode::set_path) {
      if (dir) return unexpected_argument(w, true);
      dir = w;
    } else if (!options_ended && w == "set-path") {
      // This can also follow a file or main options, which stay recorded. Once "--" has been seen,
      // set-path and help are read as plain bare words instead.
      mode = Mode::set_path;
    } else if (!options_ended && w == "help") {
      mode = Mode::help;
    } else if (!file) {
      file = w;
    } else {
      return unexpected_argument(w, false);
    }
  }

  if (mode == Mode::help) {
    // Only the first word after help decides; further words are ignored.
    if (help_words.empty() || help_words[0] == "help") return CliExit{0, long_help(env_values), ""};
    if (help_words[0] == "set-path") return CliExit{0, set_path_help(env_values), ""};
    return refused(fmt::format("unrecognized subcommand '{}'", lossy_utf8(help_words[0])));
  }
  if (mode == Mode::set_path && !dir)
    return refused("the following required arguments were not provided:", {"  <DIR>"}, SET_PATH_USAGE);

  // Options not given fall back to their environment variable, then to
  // their default; both are converted exactly like given values.
  std::vector<Occurrence> fallbacks;
  // A typed value wins, and then the option's variable is not even converted, so a bad variable
  // does no harm there. Environment values join the given list, which means a bad one is reported
  // ahead of any fault in a default.
  for (const OptionDef& o : options()) {
    if (seen(&o)) continue;
    if (o.env && env_values.of(o)) {
      given.push_back({&o, *env_values.of(o)});
    } else if (!o.default_text.empty()) {
      fallbacks.push_back({&o, std::string(o.default_text)});
    }
  }

  Args args;
  // Order matters twice: repeated options reach their setter in the order typed, and the first
  // value that fails is the one reported.
  for (auto* list : {&given, &fallbacks}) {
    for (const Occurrence& g : *list) {
      // An option's own check has to return the type its setter takes. Defaults pass through it
      // too, which means the default zoom must lie inside the camera limits.
      Converted v = g.option->check ? g.option->check(g.value) : convert(g.option->conv, g.value);
      if (!v) return invalid_value(*g.option, g.value, v.error());
      g.option->set(args, *v);
    }
  }
  if (file) args.file = std::filesystem::path(*file);
  args.version = std::string(version);
  // The command is added to a filled Args, so options given before set-path and the defaults are
  // present in it as well.
  if (dir) args.command = SetPath{std::filesystem::path(*dir)};
  return args;
}

}  // namespace kelvo::game
