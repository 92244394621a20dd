/*
 * Sizes and builds the centred panel behind the in-game dialogs, fills it with text and buttons,
 * and wraps or tidies the strings shown there. Panel measures are constants in unscaled units;
 * dialog_panel picks one scale for the window and hands it on in DialogPanel, so it has to run
 * before dialog_text_block and dialog_buttons. A message is wrapped once to count its lines, the
 * count picks a size class, and the text is wrapped again at the scale the panel really got.
 * Buttons carry action ids, through which their presses are later handled.
 */
#include "vesk-game/screen/dialog_frame.hpp"

#include "vesk-core/bytes.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/text/text.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace kelvo::game {
namespace {

using ui::NodeKind;
using ui::NodeLayout;

constexpr float PANEL_W = 513;
constexpr float PANEL_TOP_H = 137;
constexpr float PANEL_MIDDLE_H = 46;
constexpr float PANEL_BOTTOM_H = 256;
// The height with no middle piece, 137 + 256 = 393 units. Each size class adds one 46-unit middle
// piece, and the content height and the button row grow by the same 46, so the text area, which
// ends at 120 + 59 = 179, stays 9 units above the buttons at 188.
constexpr float PANEL_BASE_H = PANEL_TOP_H + PANEL_BOTTOM_H;
constexpr float FRAME_Y = 20;
constexpr float FRAME_BASE_H = 333;
constexpr float CONTENT_X = 79;
constexpr float CONTENT_Y = 120;
constexpr float CONTENT_W = 379;
constexpr float CONTENT_BASE_H = 59;
constexpr float BUTTON_ROW_Y = 188;
constexpr float WINDOW_MARGIN = 16;
constexpr float MIN_PANEL_SCALE = 0.3F;
constexpr float MEASURE_SCALE_MAX = 1.6F;
constexpr float FIT_SCALE = 0.75F;
constexpr float TEXT_SIZE = 15;
constexpr float LINE_FACTOR = 1.3F;
constexpr float GLYPH_WIDTH = 0.56F;
constexpr float MIN_TEXT_SIZE = 10;
constexpr std::size_t MIN_WRAP = 8;
constexpr ui::Rgba8 DIALOG_TEXT{244, 234, 200, 255};
constexpr ui::Rgba8 SKINNED_BUTTON_TEXT{42, 28, 12, 255};

struct Slot {
  float x, w, h;
  // Index of the slot's picture pair in the button artwork: the normal picture is at 2 * pair and
  // the pressed one right after it, so the right slot uses pictures 2 and 3.
  std::size_t pair;  // 0 left, 1 right, 2 centre
};
constexpr Slot LEFT_SLOT{80, 138, 60, 0};
constexpr Slot CENTRE_SLOT{216, 110, 54, 2};
constexpr Slot RIGHT_SLOT{316, 138, 60, 1};

float round_half_away(float v) {
  return std::round(v);
}

ui::TextStyle sized(ui::TextClass cls, float size) {
  ui::TextStyle t = ui::text_style(cls);
  t.size = size;
  return t;
}

// Greedy wrap of one paragraph, counted in characters and not bytes. Words are rejoined with a
// single space, and a paragraph without words still gives one empty line, which keeps blank lines
// in the text. The width must not be 0, or the splitting loop below would never shrink the word;
// split_text_lines guarantees at least 8.
void wrap_paragraph(std::string_view paragraph, std::size_t width, std::vector<std::string>& out) {
  std::string line;
  std::size_t line_chars = 0;
  for (std::string_view word : unicode_words(paragraph)) {
    std::size_t w = char_count(word);
    if (line_chars != 0 && line_chars + 1 + w > width) {
      out.push_back(std::move(line));
      // The string was moved from, so its content is unspecified until it is cleared.
      line.clear();
      line_chars = 0;
    }
    if (line_chars != 0) {
      line.append(" ").append(word);
      line_chars += 1 + w;
      continue;
    }
    // A word longer than a whole line is cut into full lines and its rest starts the next one: at
    // width 8, a word of 20 characters gives two lines of 8 and leaves 4. The rest is never empty,
    // because the loop stops once the word fits.
    for (; w > width; w -= width) {
      const std::size_t cut = char_prefix_bytes(word, width);
      out.emplace_back(word.substr(0, cut));
      word.remove_prefix(cut);
    }
    line.assign(word);
    line_chars = w;
  }
  out.push_back(std::move(line));
}

bool is_operator(char32_t c) {
  return c == '<' || c == '=' || c == '>';
}

// Decides whether a space goes between the previous character p and the next one e. A lower-case
// letter before a capital is split, and so is the border between an operator and anything else,
// except after an opening or before a closing bracket. Two operators in a row stay together, so
// "a>=5" becomes "a >= 5".
bool needs_space(char32_t p, char32_t e) {
  if (p == ' ') return false;
  if (u_islower(static_cast<UChar32>(p)) && u_isupper(static_cast<UChar32>(e))) return true;
  return is_operator(p) != is_operator(e) && p != '(' && e != ')';
}

void add_picture(App& app, std::size_t root, std::uint32_t picture, float y, float h, float g) {
  app.ui.child(root, NodeKind{NodeKind::Image{picture, 0}},
               NodeLayout{.offset_x = 0, .offset_y = y * g, .width = PANEL_W * g, .height = h * g});
}

}  // namespace

const std::array<ToolbarEntry, TOOLBAR_ENTRY_COUNT> toolbar_entries{{
    {1778, "Lay track", "Track", 20},
    {1780, "Build a new station", "Station", 24},
    {1779, "Bulldoze objects (track, buildings, etc.)", "Bulldoze", 22},
    {1788, "Map Overview", "Maps", 42},
    {1784, "Purchase a new train", "Trains", 32},
    {1785, "Go to the stock market", "Stock", 34},
    {1786, "Control panel", "Panel", 36},
    {1787, "File options (Load, Save, Quit, New Game)", "File", 38},
}};

std::optional<BuildTool> toolbar_tool(ToolbarSlot slot) {
  switch (slot) {
    case ToolbarSlot::Track:
      return BuildTool::Track;
    case ToolbarSlot::Station:
      return BuildTool::Station;
    case ToolbarSlot::Bulldoze:
      return BuildTool::Bulldoze;
    default:
      return std::nullopt;
  }
}

// The UI scale is a percentage: at 150, a window 1920 pixels wide is 1280 logical pixels wide.
std::pair<float, float> logical_window(const App& app) {
  const float k = static_cast<float>(app.ui.scale) / 100.0F;
  return {static_cast<float>(app.ui.window_w) / k, static_cast<float>(app.ui.window_h) / k};
}

// Stays at 0.95 up to a height of 620, then grows with the window to 1.9 at 1240 and above; a
// height of 930 gives 1.5 * 0.95 = 1.425.
float dialog_scale(float logical_h) {
  return std::clamp(logical_h / 620.0F, 1.0F, 2.0F) * 0.95F;
}

// Takes the smaller of the class the text needs and the class the window can hold. The scale
// cancels out of the text height apart from float rounding, so a line counts 19.5 units: 10 lines
// need (195 - 59) / 46 = 2.96, hence class 3.
std::uint32_t size_class_for_lines(std::size_t lines, float s, float logical_h) {
  const float m = std::min(s, MEASURE_SCALE_MAX);
  const float text_h = static_cast<float>(lines) * (TEXT_SIZE * m * LINE_FACTOR) / m;
  const float t = std::max(std::ceil((text_h - CONTENT_BASE_H) / PANEL_MIDDLE_H), 0.0F);
  // The tallest class that still fits the window at scale 0.75. A logical height of 480 gives (464
  // / 0.75 - 393) / 46 = 4.9, hence class 4, so longer text does not shrink the panel further.
  const float u =
      std::max(std::floor(((logical_h - WINDOW_MARGIN) / FIT_SCALE - PANEL_BASE_H) / PANEL_MIDDLE_H), 0.0F);
  return static_cast<std::uint32_t>(std::min({t, u, static_cast<float>(MAX_SIZE_CLASS)}));
}

DialogPanel dialog_panel(App& app, std::uint32_t n) {
  const auto [w, h] = logical_window(app);
  const float nf = static_cast<float>(n);
  const float panel_h = PANEL_BASE_H + PANEL_MIDDLE_H * nf;
  // The tightest of three limits wins: the usual dialog scale, the window's width and its height,
  // each less the margin. Class 3 is 531 units tall, so in a window 480 high the scale is at most
  // 464 / 531 = 0.87. The lower bound of 0.3 is applied last and therefore wins even when the
  // panel then exceeds a tiny window.
  const float g =
      std::max(std::min({dialog_scale(h), (w - WINDOW_MARGIN) / PANEL_W, (h - WINDOW_MARGIN) / panel_h}),
               MIN_PANEL_SCALE);
  const std::size_t root = app.ui.root(NodeKind{NodeKind::Panel{ui::PanelStyle::Plain, {}}},
                                       NodeLayout{.offset_x = 0,
                                                  .offset_y = 0,
                                                  .width = PANEL_W * g,
                                                  .height = panel_h * g,
                                                  .anchor = ui::Anchor::Centre});
  // With artwork the panel is a top piece, n copies of the middle piece and a bottom piece,
  // stacked without gaps. Otherwise a plain frame grows by the same 46 units per class, so the
  // content rectangle below serves both.
  if (const auto& pieces = app.artwork.eagled_a) {
    add_picture(app, root, (*pieces)[0], 0, PANEL_TOP_H, g);
    for (std::uint32_t i = 0; i < n; ++i)
      add_picture(app, root, (*pieces)[1], PANEL_TOP_H + PANEL_MIDDLE_H * static_cast<float>(i),
                  PANEL_MIDDLE_H, g);
    add_picture(app, root, (*pieces)[2], PANEL_TOP_H + PANEL_MIDDLE_H * nf, PANEL_BOTTOM_H, g);
  } else {
    app.ui.child(root, NodeKind{NodeKind::Panel{ui::PanelStyle::Frame, {}}},
                 NodeLayout{.offset_x = 0,
                            .offset_y = FRAME_Y * g,
                            .width = PANEL_W * g,
                            .height = (FRAME_BASE_H + PANEL_MIDDLE_H * nf) * g});
  }
  return DialogPanel{
      .content = {CONTENT_X * g, CONTENT_Y * g, CONTENT_W * g, (PANEL_MIDDLE_H * nf + CONTENT_BASE_H) * g},
      .root = root,
      .scale = g,
      .button_y = (PANEL_MIDDLE_H * nf + BUTTON_ROW_Y) * g,
      .size_class = n};
}

void dialog_text_block(App& app, const DialogPanel& panel, std::vector<std::string> lines) {
  const float g = panel.scale;
  app.ui.child(
      panel.root,
      NodeKind{NodeKind::TextView{
          .lines = std::move(lines),
          .first_line = 0,
          .style = sized(ui::TextClass::Body, std::max(round_half_away(TEXT_SIZE * g), MIN_TEXT_SIZE)),
          .line_height = round_half_away(LINE_FACTOR * TEXT_SIZE * g),
          .colour = DIALOG_TEXT}},
      NodeLayout{.offset_x = panel.content.x,
                 .offset_y = panel.content.y,
                 .width = panel.content.w,
                 .height = panel.content.h});
}

// One button goes in the centre, two go left and right, and any other count uses all three slots
// in order. An empty list draws nothing, because the loop stops at the shorter of slots and
// buttons.
void dialog_buttons(App& app, const DialogPanel& panel, std::span<const ButtonSpec> buttons) {
  const float g = panel.scale;
  std::vector<Slot> slots;
  if (buttons.size() == 1) {
    slots = {CENTRE_SLOT};
  } else if (buttons.size() == 2) {
    slots = {LEFT_SLOT, RIGHT_SLOT};
  } else {
    slots = {LEFT_SLOT, CENTRE_SLOT, RIGHT_SLOT};
  }
  const auto& pictures = app.artwork.eagled_b;
  const ui::TextStyle style =
      sized(ui::TextClass::Large,
            std::max(round_half_away(ui::text_style(ui::TextClass::Large).size * g * 0.85F), MIN_TEXT_SIZE));
  for (std::size_t i = 0; i < std::min(slots.size(), buttons.size()); ++i) {
    const Slot& s = slots[i];
    NodeKind::PictureButton b{.text = buttons[i].label, .style = style, .action = buttons[i].action};
    if (pictures) {
      b.picture = (*pictures)[2 * s.pair];
      b.pressed_picture = (*pictures)[2 * s.pair + 1];
    }
    app.ui.child(
        panel.root, NodeKind{std::move(b)},
        NodeLayout{.offset_x = s.x * g, .offset_y = panel.button_y, .width = s.w * g, .height = s.h * g});
    if (!pictures) continue;
    // On artwork the caption is a node of its own, in dark text, centred in the middle 74 percent
    // of the button with 13 percent left free on each side.
    app.ui.child(panel.root, ui::Node::label(buttons[i].label, style, SKINNED_BUTTON_TEXT, ui::ALIGN_CENTRE),
                 NodeLayout{.offset_x = (s.x + 0.13F * s.w) * g,
                            .offset_y = panel.button_y,
                            .width = 0.74F * s.w * g,
                            .height = s.h * g});
  }
}

void message_layout(App& app, std::string_view title, std::string_view text,
                    std::span<const ButtonSpec> buttons) {
  // Wraps the message for a given scale. The scale cancels here too, 379 / (0.56 * 15) giving 45
  // characters, so the measured and the shown lines differ at most through float rounding. The
  // title is put in whole, without wrapping.
  auto lines_at = [&](float scale) {
    const auto width =
        static_cast<std::size_t>(std::floor(CONTENT_W * scale / (GLYPH_WIDTH * TEXT_SIZE * scale)));
    std::vector<std::string> lines;
    if (!title.empty()) lines = {std::string(title), std::string()};
    std::vector<std::string> body = split_text_lines(text, width);
    lines.insert(lines.end(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
    return lines;
  };
  const float h = logical_window(app).second;
  const float s = dialog_scale(h);
  const std::uint32_t n = size_class_for_lines(lines_at(std::min(s, MEASURE_SCALE_MAX)).size(), s, h);
  const DialogPanel panel = dialog_panel(app, n);
  // Wrapped again because the final scale is known only now: it depends on the size class, which
  // came from the first count.
  dialog_text_block(app, panel, lines_at(panel.scale));
  dialog_buttons(app, panel, buttons);
}

// The button's position is coded into its action id, and GameDialogs::action uses it to index the
// message's own button list, so the order must be kept.
void dialog_frame(App& app, std::string_view title, std::string_view text,
                  std::span<const DialogButton> buttons) {
  std::vector<ButtonSpec> specs;
  for (std::size_t i = 0; i < buttons.size(); ++i)
    specs.push_back(ButtonSpec{
        buttons[i].label, action_id(DialogAction::FirstMessageButton, static_cast<std::uint32_t>(i)), true});
  message_layout(app, title, text, specs);
}

std::string tool_panel_text(const App& app, std::uint64_t entry) {
  const ToolbarEntry& e = toolbar_entries[std::min<std::uint64_t>(entry, TOOLBAR_ENTRY_COUNT - 1)];
  return app.lang.text(e.text_id, e.title) + "\n\n" + app.lang.app_text(PLACEHOLDER_PANEL_TEXT);
}

// Each line feed ends a paragraph, and empty lines at the end are dropped while at least one line
// is kept: "a\n\nb\n" gives "a", "" and "b", and an empty text gives one empty line.
std::vector<std::string> split_text_lines(std::string_view text, std::size_t width) {
  width = std::max(width, MIN_WRAP);
  std::vector<std::string> out;
  while (true) {
    const std::size_t lf = text.find('\n');
    wrap_paragraph(text.substr(0, lf), width, out);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  while (out.size() > 1 && out.back().empty()) out.pop_back();
  return out;
}

std::size_t dialog_columns(float width, float text_size) {
  return static_cast<std::size_t>(std::max(std::floor(width / (GLYPH_WIDTH * text_size)), 0.0F));
}

std::vector<std::string> dialog_paragraphs(std::string_view title, std::span<const std::string> paragraphs,
                                           float width, float text_size) {
  return dialog_paragraphs_at(title, paragraphs, dialog_columns(width, text_size));
}

// Wraps line by line, so unlike a single split_text_lines call on the whole text it keeps trailing
// blank lines: the paragraph "a\n" gives "a" and an empty line. The title is not wrapped.
std::vector<std::string> dialog_paragraphs_at(std::string_view title, std::span<const std::string> paragraphs,
                                              std::size_t c) {
  std::vector<std::string> out;
  if (!title.empty()) out = {std::string(title), std::string()};
  for (std::string_view p : paragraphs) {
    while (true) {
      const std::size_t lf = p.find('\n');
      const std::string_view piece = p.substr(0, lf);
      if (piece.empty()) {
        out.emplace_back();
      } else {
        std::vector<std::string> lines = split_text_lines(piece, c);
        out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
      }
      if (lf == std::string_view::npos) break;
      p.remove_prefix(lf + 1);
    }
  }
  return out;
}

// Runs through the text one character at a time, with p holding the previous one, and trims the
// ends at the finish. "netWorth  >=5" becomes "net Worth >= 5".
std::string tidy_condition_text(std::string_view text) {
  std::string out;
  char32_t p = ' ';
  while (!text.empty()) {
    const std::optional<core::Utf8Char> c = core::decode_utf8(text);
    // A byte that does not decode counts as one character and is replaced by U+FFFD, so the loop
    // always moves forward.
    const std::size_t len = c ? c->len : 1;
    const char32_t e = c ? c->cp : 0xFFFD;
    if (core::is_unicode_space(e)) {
      if (out.empty() || out.back() != ' ') out.push_back(' ');
      p = ' ';
    } else {
      if (needs_space(p, e)) out.push_back(' ');
      out.append(c ? text.substr(0, len) : std::string_view("\xEF\xBF\xBD"));
      p = e;
    }
    text.remove_prefix(len);
  }
  return std::string(trim_unicode_space(out));
}

std::vector<std::array<std::string, 2>> label_rows_step(const App& app, std::span<const std::string> names) {
  std::vector<std::array<std::string, 2>> rows;
  for (const std::string& n : names) rows.push_back({n, app.lang.app_text("built")});
  return rows;
}

namespace detail {
bool is_campaign_name(std::string_view name, std::uint8_t campaign) {
  if (!name.starts_with('#')) return false;
  // The size check comes first so that a bare "#" is not read past its end; such a name counts as
  // not "e" and so belongs to the campaigns other than 1.
  const bool e = name.size() > 1 && (name[1] == 'e' || name[1] == 'E');
  return campaign == 1 ? e : !e;
}
}  // namespace detail

}  // namespace kelvo::game
