/*
 * Turns the settings and a save's metadata into TOML text and back, and moves a numeric option
 * within its range. Reading parses the text into a table, then a mapper copies the known keys into
 * a struct; a value that does not fit throws, and the reading functions catch that and return the
 * message as an error. Writing appends lines in call order, so top-level keys must come before the
 * first table header, or they would belong to that table. Readers and writers share key names and
 * word tables, which have to change together.
 */
#include "vesk-game/startup/config.hpp"

#include "vesk-core/atomic_file.hpp"
#include "vesk-core/try.hpp"
#include "vesk-game/text/text.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>
#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace kelvo::game {

namespace {

// ---- reading ----

// The first value that does not fit its field ends the mapping.
struct MapFailure {
  // Complete text for the user, already framed with position and source line, so the catching
  // functions pass it on unchanged.
  std::string message;
};

// Formats a reader message: the position, the offending line with carets
// under the offending text, then the description.
std::string error_frame(std::string_view source, const toml::source_region& where,
                        std::string_view description) {
  // Positions count from 1. Raising a zero to 1 keeps `col - 1` below from wrapping to a huge
  // number of spaces.
  std::size_t line_no = std::max<std::size_t>(where.begin.line, 1);
  std::size_t col = std::max<std::size_t>(where.begin.column, 1);
  std::string_view line = source;
  // Drops one line per round. If the text has fewer lines than the position claims, the quoted
  // line ends up empty instead of reading past the end.
  for (std::size_t i = 1; i < line_no; ++i) {
    auto nl = line.find('\n');
    line = nl == std::string_view::npos ? std::string_view{} : line.substr(nl + 1);
  }
  line = line.substr(0, line.find('\n'));
  // With CRLF line ends the cut at the newline leaves the carriage return behind, which would
  // disturb the printed frame.
  if (line.ends_with('\r')) line.remove_suffix(1);
  // The end column is exclusive: a region from column 9 to column 12 of one line gets three carets
  // after eight spaces. A region that is empty or spans several lines gets a single caret at its
  // start.
  std::size_t carets = 1;
  if (where.end.line == where.begin.line && where.end.column > where.begin.column)
    carets = where.end.column - where.begin.column;
  std::string num = std::to_string(line_no);
  std::string pad(num.size(), ' ');
  return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}{}\n{}", line_no, col,
                     pad, num, lossy_utf8(line), pad, std::string(col - 1, ' '), std::string(carets, '^'),
                     description);
}

// What a value is, for the "invalid type" messages.
std::string describe(const toml::node& node) {
  if (auto v = node.as_integer()) return fmt::format("integer `{}`", v->get());
  if (auto v = node.as_floating_point()) return fmt::format("floating point `{}`", v->get());
  if (auto v = node.as_boolean()) return fmt::format("boolean `{}`", v->get());
  if (auto v = node.as_string()) return fmt::format("string \"{}\"", v->get());
  if (node.is_array()) return "sequence";
  if (node.is_table()) return "map";
  // What is left after the tests above is a date, a time or both together; they share one word.
  return "datetime";
}

// Copies values from a parsed table into fields, converting nothing: a float is refused for an
// integer field. An absent key leaves the target as it was, so defaults must be in place before
// the call and required keys must be checked separately. A key that is present but unfit throws
// MapFailure through `fail`, so callers need a try block around the calls.
class Mapper {
 public:
  explicit Mapper(std::string_view source) : source_(source) {}

  [[noreturn]] void fail(const toml::node& node, std::string_view description) const {
    // The node must come from parsing `source_`, since its position is looked up in that text to
    // quote the line.
    throw MapFailure{error_frame(source_, node.source(), description)};
  }
  [[noreturn]] void wrong_type(const toml::node& node, std::string_view expected) const {
    fail(node, fmt::format("invalid type: {}, expected {}", describe(node), expected));
  }

  // An unsigned or signed integer field that must hold the value unchanged.
  template <class T>
  void integer(const toml::table& t, std::string_view key, T& out, std::string_view type_name) const {
    const toml::node* n = t.get(key);
    if (!n) return;
    auto v = n->as_integer();
    if (!v) wrong_type(*n, type_name);
    std::int64_t x = v->get();
    // An unsigned field refuses negatives here, before the cast at the end could turn -1 into a
    // large positive number.
    if (x < 0 && !std::numeric_limits<T>::is_signed)
      fail(*n, fmt::format("invalid value: integer `{}`, expected {}", x, type_name));
    // The comparison is made in unsigned 64 bits because the maximum of a u64 field does not fit
    // the signed value TOML delivers. For a u8 field 255 passes and 256 is refused. Negatives are
    // kept out by `x > 0`, as they would look huge after the cast.
    if (static_cast<std::uint64_t>(x) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()) && x > 0)
      fail(*n, fmt::format("invalid value: integer `{}`, expected {}", x, type_name));
    out = static_cast<T>(x);
  }
  template <class T>
  void integer(const toml::table& t, std::string_view key, std::optional<T>& out,
               std::string_view type_name) const {
    // Returning early keeps "not given" distinct from a given 0. The value goes through a plain
    // local, which selects the overload above and its range checks, and `out` is set only once
    // those have passed.
    if (!t.get(key)) return;
    T v{};
    integer(t, key, v, type_name);
    out = v;
  }

  void boolean(const toml::table& t, std::string_view key, bool& out) const {
    const toml::node* n = t.get(key);
    if (!n) return;
    auto v = n->as_boolean();
    if (!v) wrong_type(*n, "a boolean");
    out = v->get();
  }

  void string(const toml::table& t, std::string_view key, std::string& out) const {
    const toml::node* n = t.get(key);
    if (!n) return;
    auto v = n->as_string();
    if (!v) wrong_type(*n, "a string");
    out = v->get();
  }
  void string(const toml::table& t, std::string_view key, std::optional<std::string>& out) const {
    if (!t.get(key)) return;
    std::string s;
    string(t, key, s);
    out = std::move(s);
  }

  // A string that must be one of `words`; its index.
  template <class E, std::size_t N>
  void variant(const toml::table& t, std::string_view key, E& out, const std::string_view (&words)[N],
               std::string_view enum_name) const {
    const toml::node* n = t.get(key);
    if (!n) return;
    auto v = n->as_string();
    if (!v) wrong_type(*n, fmt::format("enum {}", enum_name));
    for (std::size_t i = 0; i < N; ++i) {
      if (v->get() == words[i]) {
        // The position in `words` becomes the enum value, so each table must list its words in the
        // order of the enum's values, counted from 0. The match is exact, including case.
        out = static_cast<E>(i);
        return;
      }
    }
    std::string expected;
    // Two words read as "`windowed` or `borderless`"; longer tables read as "one of `manual`,
    // `quick`, `auto`".
    if (N == 2) {
      expected = fmt::format("`{}` or `{}`", words[0], words[1]);
    } else {
      expected = "one of ";
      for (std::size_t i = 0; i < N; ++i) expected += fmt::format("{}`{}`", i ? ", " : "", words[i]);
    }
    fail(*n, fmt::format("unknown variant `{}`, expected {}", v->get(), expected));
  }

  // A section table; null when absent.
  const toml::table* table(const toml::table& t, std::string_view key, std::string_view struct_name) const {
    const toml::node* n = t.get(key);
    if (!n) return nullptr;
    if (!n->is_table()) wrong_type(*n, fmt::format("struct {}", struct_name));
    return n->as_table();
  }

  void key_list(const toml::table& t, std::string_view key, KeyList& out) const {
    const toml::node* n = t.get(key);
    if (!n) return;
    const toml::array* arr = n->as_array();
    if (!arr) wrong_type(*n, "a sequence");
    // Collected separately and swapped in at the end, so the given list replaces the default
    // instead of adding to it. An empty array therefore clears the list, while an absent key keeps
    // it.
    KeyList list;
    for (const toml::node& e : *arr) {
      auto s = e.as_string();
      if (!s) wrong_type(e, "a string");
      list.push_back(s->get());
    }
    out = std::move(list);
  }

 private:
  // A view, not a copy: the text must outlive the mapper, because it is read again when an error
  // is framed.
  std::string_view source_;
};

// Also indexed by the enum when writing, so a changed word or order alters how existing files are
// read.
constexpr std::string_view MODE_WORDS[] = {"windowed", "borderless"};
constexpr std::string_view KIND_WORDS[] = {"manual", "quick", "auto"};

// Parses TOML text; the reader's own syntax errors come back framed.
std::expected<toml::table, std::string> parse_toml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    return std::unexpected(error_frame(text, e.source(), e.description()));
  }
}

// Starts from a fresh Config and overwrites what the text names, so a partial file is valid and
// missing sections keep their initial values. Unknown keys are ignored. The first unfit value in
// the order of these calls, not in the order of the file, is the one reported.
Config map_config(const Mapper& m, const toml::table& root) {
  Config c;
  std::optional<std::string> game_dir;
  m.string(root, "game_dir", game_dir);
  if (game_dir) c.game_dir = std::filesystem::path(*game_dir);
  m.integer(root, "ui_scale", c.ui_scale, "u32");
  if (const toml::table* keys = m.table(root, "keys", "Keys")) {
    // The key names come from the same action table that `config_text` uses, so a new action is
    // read and written without a change here.
    for (KeyAction a : keys_field_order()) m.key_list(*keys, key_action_info(a).config_key, c.keys.of(a));
  }
  m.string(root, "language", c.language);
  if (const toml::table* t = m.table(root, "audio", "AudioSettings")) {
    m.integer(*t, "master", c.audio.master, "u8");
    m.integer(*t, "music", c.audio.music, "u8");
    m.integer(*t, "sfx", c.audio.sfx, "u8");
    m.boolean(*t, "mute", c.audio.mute);
  }
  if (const toml::table* t = m.table(root, "display", "Display")) {
    m.variant(*t, "mode", c.display.mode, MODE_WORDS, "WindowMode");
    m.integer(*t, "width", c.display.width, "u32");
    m.integer(*t, "height", c.display.height, "u32");
    m.integer(*t, "monitor", c.display.monitor, "u64");
    m.boolean(*t, "vsync", c.display.vsync);
  }
  if (const toml::table* t = m.table(root, "gameplay", "Gameplay")) {
    Gameplay& g = c.gameplay;
    m.integer(*t, "default_speed", g.default_speed, "u8");
    m.integer(*t, "autosave_months", g.autosave_months, "u32");
    m.integer(*t, "autosave_keep", g.autosave_keep, "u32");
    m.boolean(*t, "edge_scroll", g.edge_scroll);
    m.integer(*t, "pan_speed", g.pan_speed, "u32");
    m.boolean(*t, "invert_drag", g.invert_drag);
    m.boolean(*t, "invert_zoom", g.invert_zoom);
    m.integer(*t, "zoom_speed", g.zoom_speed, "u32");
  }
  return c;
}

// ---- writing ----

// Writes TOML in a fixed layout: top-level keys, then tables, each header
// after an empty line unless it is the first line.
class TomlWriter {
 public:
  void header(std::string_view name) {
    // The empty buffer test stops a text that begins with a table from starting with a blank line.
    if (!out_.empty()) out_ += '\n';
    out_ += fmt::format("[{}]\n", name);
  }
  void raw(std::string_view key, std::string_view value) { out_ += fmt::format("{} = {}\n", key, value); }
  void str(std::string_view key, std::string_view value) { raw(key, quote(value)); }
  void boolean(std::string_view key, bool v) { raw(key, v ? "true" : "false"); }
  template <class T>
  void integer(std::string_view key, T v) {
    raw(key, fmt::format("{}", v));
  }
  void array(std::string_view key, const std::vector<std::string>& items) {
    // Lists of none or one stay on a single line, as in `[]` or `["a"]`. Longer ones put each item
    // on its own line with a comma after the last too, which TOML allows in arrays.
    if (items.size() < 2) {
      raw(key, items.empty() ? "[]" : fmt::format("[{}]", quote(items[0])));
      return;
    }
    out_ += fmt::format("{} = [\n", key);
    for (const std::string& item : items) out_ += fmt::format("    {},\n", quote(item));
    out_ += "]\n";
  }
  // Moves the buffer out, so the writer is finished after this call.
  std::string take() { return std::move(out_); }

  // A TOML basic string.
  static std::string quote(std::string_view s) {
    std::string q = "\"";
    for (char ch : s) {
      // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would
      // pass the `c < 0x20` test. As unsigned they are 0x80 or more and are copied unchanged.
      auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '"':
          q += "\\\"";
          break;
        case '\\':
          q += "\\\\";
          break;
        case '\b':
          q += "\\b";
          break;
        case '\t':
          q += "\\t";
          break;
        case '\n':
          q += "\\n";
          break;
        case '\f':
          q += "\\f";
          break;
        case '\r':
          q += "\\r";
          break;
        default:
          if (c < 0x20 || c == 0x7F)
            q += fmt::format("\\u{:04X}", c);
          else
            q += ch;
      }
    }
    return q + "\"";
  }

 private:
  std::string out_;
};

}  // namespace

// Syntax errors and unfit values reach the caller in the same form, a framed message without the
// file's name; `load` adds the path.
std::expected<Config, std::string> config_from_text(std::string_view text) {
  KELVO_TRY(root, parse_toml(text));
  try {
    return map_config(Mapper(text), root);
  } catch (const MapFailure& f) {
    return std::unexpected(f.message);
  }
}

std::expected<Config, ConfigError> Config::load(const std::filesystem::path& path) {
  auto bytes = core::read_file(path);
  if (!bytes) {
    // No file is the normal first start and gives the defaults. Any other read failure is returned
    // as an error, so an unreadable file is not mistaken for an absent one.
    if (bytes.error().missing) return Config::defaults();
    return std::unexpected(ConfigError{{display_path(path), bytes.error().reason}});
  }
  // A view into `bytes`, which has to stay alive until the mapping below is done.
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!is_valid_utf8(text))
    return std::unexpected(ConfigError{{display_path(path), "stream did not contain valid UTF-8"}});
  auto config = config_from_text(text);
  // The messages run from the outside in: the path, what was wrong with it, then the framed
  // detail.
  if (!config)
    return std::unexpected(ConfigError{{display_path(path), "invalid config.toml", config.error()}});
  return *config;
}

std::expected<std::string, ConfigError> config_text(const Config& c) {
  TomlWriter w;
  if (c.game_dir) {
    // A native path may hold any bytes, but TOML text must be UTF-8. Refusing here avoids writing
    // a file that `load` would reject.
    if (!is_valid_utf8(c.game_dir->native()))
      return std::unexpected(ConfigError{{"path contains invalid UTF-8 characters"}});
    w.str("game_dir", c.game_dir->native());
  }
  // Unset optional values are left out instead of being written as some placeholder, so they read
  // back as unset.
  if (c.ui_scale) w.integer("ui_scale", *c.ui_scale);
  if (c.language) w.str("language", *c.language);
  w.header("keys");
  for (KeyAction a : keys_field_order()) w.array(key_action_info(a).config_key, c.keys.of(a));
  w.header("audio");
  w.integer("master", c.audio.master);
  w.integer("music", c.audio.music);
  w.integer("sfx", c.audio.sfx);
  w.boolean("mute", c.audio.mute);
  w.header("display");
  w.str("mode", MODE_WORDS[static_cast<std::size_t>(c.display.mode)]);
  w.integer("width", c.display.width);
  w.integer("height", c.display.height);
  if (c.display.monitor) w.integer("monitor", *c.display.monitor);
  w.boolean("vsync", c.display.vsync);
  w.header("gameplay");
  const Gameplay& g = c.gameplay;
  w.integer("default_speed", g.default_speed);
  w.integer("autosave_months", g.autosave_months);
  w.integer("autosave_keep", g.autosave_keep);
  w.boolean("edge_scroll", g.edge_scroll);
  w.integer("pan_speed", g.pan_speed);
  w.boolean("invert_drag", g.invert_drag);
  w.boolean("invert_zoom", g.invert_zoom);
  w.integer("zoom_speed", g.zoom_speed);
  return w.take();
}

std::expected<void, ConfigError> Config::save(const std::filesystem::path& path) const {
  std::filesystem::path parent = path.parent_path();
  std::error_code ec;
  // A bare file name has an empty parent, and there is no directory to create for it. An existing
  // directory is not an error.
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(ConfigError{{display_path(parent), ec.message()}});
  }
  // The whole text is built before the file is touched, so a refused path leaves the old settings
  // in place.
  KELVO_TRY(text, config_text(*this));
  // A config file that is a link (a managed dotfile, say) is replaced at the
  // link's target, as writing into it would.
  std::filesystem::path target = path;
  if (std::filesystem::is_symlink(path, ec)) {
    auto resolved = std::filesystem::weakly_canonical(path, ec);
    // If the link cannot be resolved, the target stays the path as given.
    if (!ec) target = resolved;
  }
  auto written = core::write_file_atomic(
      target, core::Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // Names the path the caller asked for, even when the write went to a link's target.
  if (!written) return std::unexpected(ConfigError{{display_path(path), written.error().reason}});
  return {};
}

namespace {

// `save_meta_text` writes these five as a group, and the reader wants all of them; a key added to
// one side must be added to the others.
constexpr std::string_view RESUME_KEYS[] = {"random", "game_random", "car_serial",
                                            "industry_capacity_at_start", "released_cars"};
// A released car's record is a few dozen bytes; a longer one is no record.
constexpr std::size_t MAX_RELEASED_CAR_BYTES = 1024;

// "id:hex bytes".
std::string released_car_text(std::uint32_t id, const core::ByteVec& bytes) {
  std::string text = fmt::format("{}:", id);
  // Two digits for every byte, leading zero included, because the reader takes the digits in
  // pairs. Id 7 with bytes 0A and FF gives `7:0aff`.
  for (std::uint8_t b : bytes) text += fmt::format("{:02x}", b);
  return text;
}

// The inverse of `released_car_text`; none for text that is not exactly in that form. `7:` is
// accepted and gives a car with no bytes.
std::optional<std::pair<std::uint32_t, core::ByteVec>> released_car_from_text(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::uint32_t id = 0;
  const std::string_view digits = text.substr(0, colon);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  const std::string_view hex = text.substr(colon + 1);
  // Comparing `end` refuses ids with trailing characters, such as `7x:`, and the error code
  // catches ids above 32 bits. The length is checked before the buffer is allocated, so an
  // overlong record costs no memory.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || hex.size() % 2 != 0 ||
      hex.size() / 2 > MAX_RELEASED_CAR_BYTES)
    return std::nullopt;
  core::ByteVec bytes(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto [at, bad] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, bytes[i], 16);
    // A pair such as `0g` converts without an error but stops after one digit, so the end position
    // has to be checked as well.
    if (bad != std::errc() || at != hex.data() + 2 * i + 2) return std::nullopt;
  }
  return std::pair{id, std::move(bytes)};
}

}  // namespace

std::string save_meta_text(const SaveMeta& m) {
  TomlWriter w;
  w.integer("version", m.version);
  w.str("kind", KIND_WORDS[static_cast<std::size_t>(m.kind)]);
  w.str("scenario", m.scenario);
  w.str("company", m.company);
  w.integer("year", m.year);
  w.integer("month", m.month);
  w.integer("day", m.day);
  if (m.cash) w.integer("cash", *m.cash);
  w.integer("saved_at", m.saved_at);
  if (m.checksum) w.integer("checksum", *m.checksum);
  if (m.picture_checksum) w.integer("picture_checksum", *m.picture_checksum);
  // With no cars the list is still written as `[]`; without that key the reader would drop the
  // whole group.
  if (m.resume) {
    w.integer("random", m.resume->random);
    w.integer("game_random", m.resume->game_random);
    w.integer("car_serial", m.resume->car_serial);
    w.integer("industry_capacity_at_start", m.resume->industry_capacity_at_start);
    std::vector<std::string> cars;
    for (const auto& [id, bytes] : m.resume->released_cars) cars.push_back(released_car_text(id, bytes));
    w.array("released_cars", cars);
  }
  return w.take();
}

std::expected<SaveMeta, std::string> save_meta_from_text(std::string_view text) {
  KELVO_TRY(root, parse_toml(text));
  // Only `cash` and the checks and resume values that follow `saved_at` may be left out.
  for (std::string_view key : {"version", "kind", "scenario", "company", "year", "month", "day", "saved_at"})
    if (!root.contains(key)) return std::unexpected(fmt::format("missing field `{}`", key));
  Mapper m(text);
  SaveMeta meta;
  try {
    m.integer(root, "version", meta.version, "u32");
    m.variant(root, "kind", meta.kind, KIND_WORDS, "SaveKind");
    m.string(root, "scenario", meta.scenario);
    m.string(root, "company", meta.company);
    m.integer(root, "year", meta.year, "u16");
    m.integer(root, "month", meta.month, "u8");
    m.integer(root, "day", meta.day, "u8");
    m.integer(root, "cash", meta.cash, "i64");
    m.integer(root, "saved_at", meta.saved_at, "u64");
    m.integer(root, "checksum", meta.checksum, "u32");
    m.integer(root, "picture_checksum", meta.picture_checksum, "u32");
    // The resume values go together; a side file with only some of them resumes nothing.
    if (std::ranges::all_of(RESUME_KEYS, [&](std::string_view k) { return root.contains(k); })) {
      sim::ResumeState r;
      m.integer(root, "random", r.random, "u32");
      m.integer(root, "game_random", r.game_random, "u32");
      m.integer(root, "car_serial", r.car_serial, "i32");
      m.integer(root, "industry_capacity_at_start", r.industry_capacity_at_start, "u64");
      KeyList cars;
      m.key_list(root, "released_cars", cars);
      for (const std::string& text : cars) {
        auto car = released_car_from_text(text);
        // The error points at the `released_cars` array as a whole; the message itself names the
        // bad entry.
        if (!car) m.fail(*root.get("released_cars"), fmt::format("invalid released car `{}`", text));
        // If an id occurs twice, the later entry wins.
        r.released_cars.insert_or_assign(car->first, std::move(car->second));
      }
      meta.resume = std::move(r);
    }
  } catch (const MapFailure& f) {
    return std::unexpected(f.message);
  }
  return meta;
}

// Gives the option's new value, or none for an input that does not change it. The range needs
// `min` no greater than `max` and a step above zero, since `Set` divides by it.
std::optional<std::int32_t> option_step(StepInput input, std::int32_t amount, std::int32_t current,
                                        SettingRange r) {
  // Wide arithmetic: a large amount must clamp, not wrap.
  std::int64_t v;
  switch (input) {
    case StepInput::Step:
      // Moves by whole steps from the current value without snapping to the grid: 42 plus one step
      // of 10 is 52.
      v = std::int64_t{current} + std::int64_t{amount} * r.step;
      break;
    case StepInput::Set: {
      // Rounds to the nearest step counted from `min`, not from zero. With min 5, max 100 and step
      // 10, an amount of 32 gives offset 27, then 32 after adding half a step, then 30 after the
      // remainder is cut, so the result is 35.
      std::int64_t offset = amount < r.min ? 0 : std::int64_t{std::min(amount, r.max)} - r.min;
      offset += r.step / 2;
      offset -= offset % r.step;
      v = offset + r.min;
      break;
    }
    default:
      return std::nullopt;
  }
  // Rounding up can pass a maximum that lies off the grid: with min 0, max 95 and step 10, setting
  // 95 gives 100, brought back to 95 here. After the clamp the value fits 32 bits again.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, r.min, r.max));
}

}  // namespace kelvo::game
