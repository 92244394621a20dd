#pragma once
// The frame the in-game dialogs share: the scale rule, the centred panel in
// nine size classes, the message layout with its button row, and the text
// wrapping of the in-game text blocks.

#include "vesk-game/screen/dialogs.hpp"
#include "vesk-game/tools/tool_state.hpp"
#include "vesk-ui/ui.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::game {

class App;

struct ButtonSpec {
  std::string label;
  std::uint32_t action = 0;
  bool enabled = true;
  bool operator==(const ButtonSpec&) const = default;
};

// A panel of `dialog_panel`: its content rectangle relative to the root, the
// panel scale, the button row's y and the size class.
struct DialogPanel {
  ui::Rect content;
  std::size_t root = 0;
  float scale = 1;
  float button_y = 0;
  std::uint32_t size_class = 0;
};

// What a finance dialog shows inside the frame.
struct FinanceContent {
  std::string title;
  std::vector<std::string> paragraphs;
  std::vector<ButtonSpec> buttons;
};

struct ToolbarEntry {
  std::uint32_t text_id = 0;
  std::string_view title;
  std::string_view short_name;
  std::uint32_t picture_key = 0;
};

// The toolbar's slots from the top, the indices of `toolbar_entries`: the
// three construction tools, the map overview's panel, the train purchase,
// the stock market, the control panel and the file options.
enum class ToolbarSlot : std::uint8_t { Track, Station, Bulldoze, Maps, Trains, Stock, Panel, File };

// The construction tool a toolbar slot selects; none for the other slots.
std::optional<BuildTool> toolbar_tool(ToolbarSlot slot);

inline constexpr std::size_t TOOLBAR_ENTRY_COUNT = 8;
extern const std::array<ToolbarEntry, TOOLBAR_ENTRY_COUNT> toolbar_entries;

inline constexpr std::string_view PLACEHOLDER_PANEL_TEXT =
    "This tool is not available yet: construction is still being built into the simulation. (Placeholder "
    "panel.)";
inline constexpr std::uint32_t MAX_SIZE_CLASS = 6;

// The window in logical pixels (width, height) of the App's current widget tree.
std::pair<float, float> logical_window(const App& app);
// s: the dialogs' scale for the logical window height.
float dialog_scale(float logical_h);
// The size class for `lines` lines of message text at scale s.
std::uint32_t size_class_for_lines(std::size_t lines, float s, float logical_h);
// Adds a centred panel of size class n (0 to 8) as a new root.
DialogPanel dialog_panel(App& app, std::uint32_t n);
// The message layout; button i carries `DialogAction::FirstMessageButton` + i.
void dialog_frame(App& app, std::string_view title, std::string_view text,
                  std::span<const DialogButton> buttons);
// The message layout with buttons of any action.
void message_layout(App& app, std::string_view title, std::string_view text,
                    std::span<const ButtonSpec> buttons);
// The button row under the panel's text; the first three specs are drawn.
void dialog_buttons(App& app, const DialogPanel& panel, std::span<const ButtonSpec> buttons);
// A finance dialog's title, paragraphs and buttons (two or three columns
// under the text).
void finance_content_frame(App& app, const FinanceContent& content);
// A text block filling the panel's content rectangle.
void dialog_text_block(App& app, const DialogPanel& panel, std::vector<std::string> lines);

// The tool panel's text for a toolbar entry (entries above 7 show entry 7).
std::string tool_panel_text(const App& app, std::uint64_t entry);

// Word wrap at `width` characters (at least 8).
std::vector<std::string> split_text_lines(std::string_view text, std::size_t width);
// A title with an empty line, then each paragraph wrapped for a text block.
std::vector<std::string> dialog_paragraphs(std::string_view title, std::span<const std::string> paragraphs,
                                           float width, float text_size);
// The characters a line of that width and text size holds.
std::size_t dialog_columns(float width, float text_size);
// dialog_paragraphs at a number of characters per line.
std::vector<std::string> dialog_paragraphs_at(std::string_view title, std::span<const std::string> paragraphs,
                                              std::size_t columns);
// A goal condition as shown: single spaces, words and operators apart.
std::string tidy_condition_text(std::string_view text);

// Each improvement name beside the engine text "built".
std::vector<std::array<std::string, 2>> label_rows_step(const App& app, std::span<const std::string> names);
// Folder entries of campaign maps: names starting "#", "#e" ones for campaign 1.
template <class Entry>
std::vector<Entry> file_entry_rows_step(std::vector<Entry> entries, std::uint8_t campaign);
// Folder entries whose name does not start with "#".
template <class Entry>
std::vector<Entry> skip_hash_entries_step(std::vector<Entry> entries);

// ---- implementation of the templates: entries have an optional `name` ----

namespace detail {
bool is_campaign_name(std::string_view name, std::uint8_t campaign);
}

template <class Entry>
std::vector<Entry> file_entry_rows_step(std::vector<Entry> entries, std::uint8_t campaign) {
  std::erase_if(entries, [campaign](const Entry& e) {
    return !e.name || !detail::is_campaign_name(*e.name, campaign);
  });
  return entries;
}

template <class Entry>
std::vector<Entry> skip_hash_entries_step(std::vector<Entry> entries) {
  std::erase_if(entries, [](const Entry& e) { return e.name && e.name->starts_with('#'); });
  return entries;
}

}  // namespace kelvo::game
