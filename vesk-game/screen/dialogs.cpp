/*
 * Runs the stack of in-game dialogs kept in the game session: the last one is on top, and it alone
 * is drawn and takes the presses. push_dialog and pop_dialog change the stack and then refresh the
 * screen, and build_dialog turns the top dialog into panels and buttons with action ids. A press
 * comes back as such an id to GameDialogs::click, which offers it to one handler after another
 * until one takes it. Handlers may close or replace the dialog they are working for, so they use
 * copies of it.
 */
#include "vesk-game/screen/dialogs.hpp"

#include "vesk-core/bytes.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/info/finance_dialogs.hpp"
#include "vesk-game/screen/dialog_frame.hpp"
#include "vesk-game/screen/founding.hpp"
#include "vesk-game/screen/full_pages.hpp"
#include "vesk-game/screen/goals.hpp"
#include "vesk-game/startup/keys.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-game/tools/build_dialogs.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::game {
namespace {

// The shown button (plain or picture) with the action id.
std::optional<std::size_t> shown_button(const ui::Ui& ui, std::uint32_t action) {
  // Nodes, rectangles and shown flags are parallel lists. The rectangle bound matters because
  // press_main_button reads the rectangle at the returned index; a node without a shown flag
  // counts as shown.
  for (std::size_t i = 0; i < ui.nodes.size() && i < ui.rects.size(); ++i) {
    if (i < ui.shown.size() && ui.shown[i] == 0) continue;
    const ui::Node& n = ui.nodes[i];
    const auto* b = n.kind.get<ui::NodeKind::Button>();
    const auto* p = n.kind.get<ui::NodeKind::PictureButton>();
    if ((b != nullptr && b->action == action) || (p != nullptr && p->action == action)) return i;
  }
  return std::nullopt;
}

}  // namespace

// The ids are in order of preference, since press_main_button takes the first one that is shown
// and enabled. The building dialogs are told apart by their distance from TAG_FIRST_BUILDING, so
// their tags must keep this order. An empty list means the dialog has no main button.
std::vector<std::uint32_t> main_button_actions(const Dialog& dialog) {
  switch (dialog.tag()) {
    case TAG_FIRST_BUILDING:
      return {action_id(BuildDialogAction::BuyBuildings)};
    case TAG_FIRST_BUILDING + 1:
      return {action_id(BuildDialogAction::PurchaseImprovements)};
    case TAG_FIRST_BUILDING + 2:
      return {action_id(BuildDialogAction::PurchaseTrain)};
    case TAG_FIRST_BUILDING + 3:
      return {action_id(BuildDialogAction::AddStop)};
    case TAG_FIRST_BUILDING + 4:
      return {action_id(BuildDialogAction::BuyBuilding), action_id(BuildDialogAction::SellBuilding)};
    case TAG_LAST_BUILDING:
      return {action_id(BuildDialogAction::FirstRight), action_id(BuildDialogAction::FirstRight, 1),
              action_id(BuildDialogAction::FirstRight, 2), action_id(BuildDialogAction::FirstRight, 3)};
    case TAG_FINANCE: {
      // The confirmation (OK, Hire, Yes), or Buy on the share trade screen.
      const auto& f = std::get<Dialog::Finance>(dialog.value);
      if (f.kind == FinanceDialogKind::None) return {};
      return {
          action_id(f.kind == FinanceDialogKind::TradeShares ? FinanceButton::Buy : FinanceButton::Confirm)};
    }
    default:
      return {};
  }
}

// Presses the top dialog's main button by sending a real mouse click to its centre, so it takes
// the same path as a click by the player. Returns false if there is no session, no dialog or no
// such button on screen, and true even if the button found is disabled.
bool GameDialogs::press_main_button(App& app) {
  const GameSession* g = app.game();
  const ui::Ui& ui = app.ui;
  if (g == nullptr || g->dialogs.empty()) return false;
  // The first enabled one of those shown, else the first shown, which then
  // swallows the click as a disabled button does.
  std::optional<std::size_t> node;
  for (const std::uint32_t action : main_button_actions(g->dialogs.back())) {
    const std::optional<std::size_t> shown = shown_button(ui, action);
    if (!shown) continue;
    const auto* b = ui.nodes[*shown].kind.get<ui::NodeKind::Button>();
    // Picture buttons are not checked for an enabled state here, so a shown one is taken at once.
    if (b == nullptr || b->enabled) {
      node = shown;
      break;
    }
    if (!node) node = shown;
  }
  if (node) {
    // The rectangle is copied, as the click can rebuild the widget tree and its lists.
    const ui::Rect r = ui.rects[*node];
    // As a click would: an enabled button acts, a disabled one swallows it.
    const float to_physical = static_cast<float>(ui.scale) / 100.0F;
    // Rectangles are in logical pixels and the mouse takes physical ones: at scale 150 a centre at
    // 200 is sent as 300. The move comes first so that the press lands on the button.
    app.mouse_moved((r.x + r.w / 2) * to_physical, (r.y + r.h / 2) * to_physical);
    app.mouse_button(true, true);
    app.mouse_button(true, false);
    app.update(0);
    return true;
  }
  return false;
}

// Without a session the dialog is dropped, but the screen is still rebuilt.
void App::push_dialog(Dialog dialog) {
  GameSession* g = game();
  if (g != nullptr) g->dialogs.push_back(std::move(dialog));
  rebuild_ui();
}

void App::pop_dialog() {
  GameSession* g = game();
  if (g == nullptr || g->dialogs.empty()) return;
  // Moved out of the stack first, because its type is still needed after the removal. Closing the
  // game-over dialog leads to the main menu instead of back to the game screen.
  const Dialog top = std::move(g->dialogs.back());
  g->dialogs.pop_back();
  if (std::holds_alternative<Dialog::GameOver>(top.value)) {
    MenuState::open(*this, MenuPage::Main);
    return;
  }
  rebuild_ui();
}

// Returns true when the press was used up. The order matters: the general dialog ids come first,
// then the founding dialog and the report tabs, and the finance ids last. A finance id is used up
// even when the top dialog is not a finance one, and then does nothing.
bool GameDialogs::click(App& app, GameSession& g, std::uint32_t id) {
  if (action(app, id) || FoundingDialog::press(app, g, id) || report_tab_click(app, g, id)) return true;
  if (!action_offset(id, FinanceButton::Confirm, FinanceButton::ShortSell)) return false;
  const auto* finance = g.dialogs.empty() ? nullptr : std::get_if<Dialog::Finance>(&g.dialogs.back().value);
  // A copy: the press may replace or close the dialog.
  if (finance != nullptr) Dialog::Finance(*finance).press(app, FinanceButton{id});
  return true;
}

bool GameDialogs::key(App& app, std::uint8_t key, std::string_view text) {
  return FoundingDialog::key(app, key, text);
}

bool GameDialogs::action(App& app, std::uint32_t id) {
  GameSession* g = app.game();
  using enum DialogAction;
  // Close removes whichever dialog is on top, whatever its type.
  if (id == action_id(Close)) {
    app.pop_dialog();
    return true;
  }
  // The offset from FirstMessageButton is the button's position in the row, as dialog_frame
  // numbered it. These ids are used up even when no dialog is open or the position is past the end
  // of the message's list.
  if (const auto button = action_offset(id, FirstMessageButton, LastMessageButton)) {
    if (g == nullptr || g->dialogs.empty()) return true;
    // A clone, because pop_dialog destroys the original while the button's answer is still to be
    // read from it.
    const Dialog top = g->dialogs.back().clone();
    const std::size_t i = *button;
    if (const auto* m = std::get_if<Dialog::Message>(&top.value)) {
      if (i >= m->buttons.size()) return true;
      // The message is closed before its answer is sent, so the removal cannot hit a dialog that
      // the answer might bring up.
      app.pop_dialog();
      if (m->buttons[i].has_action) answer_prompt(app, m->buttons[i].action_id, m->buttons[i].answer);
    } else if (top.tag() == TAG_TOOL_PANEL || top.tag() == TAG_FINANCE) {
      // Their one OK button closes them (the finance dialog's only when it
      // shows the fallback message; its own buttons carry other ids).
      app.pop_dialog();
    }
    return true;
  }
  // Other ids are handed back so that click can try the remaining handlers. The test relies on the
  // file option ids lying between LoadGame and Options.
  if (!action_offset(id, LoadGame, Options)) return false;
  // A file option counts only while that dialog is on top; otherwise the press is used up without
  // effect.
  if (g == nullptr || g->dialogs.empty() ||
      !std::holds_alternative<Dialog::FileOptions>(g->dialogs.back().value))
    return true;
  // Quit merely queues an exit request and leaves the dialog open, while the other choices below
  // close it before they open their own screen.
  if (id == action_id(Quit)) {
    app.requests.push_back(AppRequest{AppRequest::Exit{}});
    return true;
  }
  app.pop_dialog();
  switch (id) {
    case action_id(LoadGame):
      SaveListState::open(app, SaveListMode::Load);
      break;
    case action_id(SaveGame):
      SaveListState::open(app, SaveListMode::Save);
      break;
    case action_id(NewGame):
      MenuState::open(app, MenuPage::NewScenario);
      break;
    case action_id(MainMenu):
      MenuState::open(app, MenuPage::Main);
      break;
    // Options lands here, and so would a new id placed inside the range without a case of its own.
    default:
      OptionsOverlay::open(app);
      break;
  }
  return true;
}

// ---- drawing the top dialog ----

namespace {

constexpr ui::Rgba8 DIMMING{0, 0, 0, 150};
// Class 4 gives 4 * 46 + 59 = 243 units of content height. The seven buttons need four rows, the
// last ending at 36 + 3 * 48 + 40 = 220, so a further row would need a larger class.
constexpr std::uint32_t FILE_OPTIONS_CLASS = 4;
constexpr std::uint32_t GOALS_MIN_CLASS = 3;
constexpr float FILE_BUTTON_W = 150;
constexpr float FILE_BUTTON_H = 40;
constexpr float FILE_COLUMN_STEP = 164;
constexpr float FILE_ROW_STEP = 48;
constexpr float FILE_FIRST_ROW = 36;
// The width of both columns together, the column step plus one button: 164 + 150. It is used to
// centre them and must change with either value.
constexpr float FILE_COLUMNS_W = 314;
constexpr float FINANCE_GAP = 8;
constexpr float FINANCE_BUTTON_W = 150;
constexpr float FINANCE_BUTTON_H = 34;
constexpr float MIN_BUTTON_TEXT = 9;

// The scale for counting lines before the panel exists. The cap of 1.6 matches MEASURE_SCALE_MAX
// in dialog_frame.cpp.
float measuring_scale(const App& app) {
  return std::min(dialog_scale(logical_window(app).second), 1.6F);
}

ui::TextStyle button_style(float g) {
  ui::TextStyle t = ui::text_style(ui::TextClass::Large);
  t.size = std::max(std::round(23 * g * 0.8F), 10.0F);
  return t;
}

// The OK button gets the first message button id from dialog_frame, and GameDialogs::action closes
// the panel on it by its tag.
void tool_panel(App& app, const Dialog::ToolPanel& d) {
  const ToolbarEntry& e = toolbar_entries[std::min<std::uint64_t>(d.entry, TOOLBAR_ENTRY_COUNT - 1)];
  const std::array<DialogButton, 1> ok{DialogButton{app.lang.text(451, "OK")}};
  dialog_frame(app, app.lang.app_text(e.short_name), tool_panel_text(app, d.entry), ok);
}

void file_options(App& app) {
  const DialogPanel p = dialog_panel(app, FILE_OPTIONS_CLASS);
  dialog_text_block(app, p, {app.lang.text(1787, "File options (Load, Save, Quit, New Game)")});
  const std::array<std::pair<std::string, std::uint32_t>, 7> buttons{{
      {app.lang.text(1688, "Load Game"), action_id(DialogAction::LoadGame)},
      {app.lang.app_text("Save"), action_id(DialogAction::SaveGame)},
      {app.lang.text(1686, "New Game"), action_id(DialogAction::NewGame)},
      {app.lang.app_text("Options"), action_id(DialogAction::Options)},
      {app.lang.app_text("Main Menu"), action_id(DialogAction::MainMenu)},
      {app.lang.text(1684, "Quit"), action_id(DialogAction::Quit)},
      {app.lang.text(454, "Cancel"), action_id(DialogAction::Close)},
  }};
  const float g = p.scale;
  // Fills two columns row by row: k % 2 is the column and k / 2 the row, so the seventh button,
  // Cancel, stands alone at the left of the fourth row.
  for (std::size_t k = 0; k < buttons.size(); ++k) {
    const float x = p.content.x + (p.content.w - FILE_COLUMNS_W * g) / 2 +
                    static_cast<float>(k % 2) * FILE_COLUMN_STEP * g;
    const float y = p.content.y + FILE_FIRST_ROW * g + static_cast<float>(k / 2) * FILE_ROW_STEP * g;
    app.ui.child(p.root,
                 ui::NodeKind{ui::NodeKind::Button{
                     .text = buttons[k].first, .style = button_style(g), .action = buttons[k].second}},
                 ui::NodeLayout{
                     .offset_x = x, .offset_y = y, .width = FILE_BUTTON_W * g, .height = FILE_BUTTON_H * g});
  }
}

// Builds the goal text twice, first to count its lines at the measuring scale and then at the
// panel's real width and scale. The 379 and 15 are the content width and text size of
// dialog_frame.cpp and must follow them.
void goals_frame(App& app) {
  const float m = measuring_scale(app);
  const float h = logical_window(app).second;
  const std::size_t measured = goals_dialog(app, 379 * m, 15 * m).size();
  // The minimum class is applied after the window limit, so a low window can get a panel taller
  // than that limit allows; dialog_panel then lowers the scale to fit it.
  const std::uint32_t n = std::max(size_class_for_lines(measured, dialog_scale(h), h), GOALS_MIN_CLASS);
  const DialogPanel p = dialog_panel(app, std::min(n, MAX_SIZE_CLASS));
  dialog_text_block(app, p, goals_dialog(app, p.content.w, 15 * p.scale));
  const std::array<ButtonSpec, 1> ok{
      ButtonSpec{app.lang.text(451, "OK"), action_id(DialogAction::Close), true}};
  dialog_buttons(app, p, ok);
}

// Places the buttons in a centred grid right below the text. The lines argument must be the number
// of lines really shown at this scale, or the buttons would overlap the text or leave a gap.
void finance_buttons(App& app, const DialogPanel& p, std::span<const ButtonSpec> buttons, std::size_t lines) {
  const float g = p.scale;
  const std::size_t k = buttons.size() < 5 ? 2 : 3;
  const float kf = static_cast<float>(k);
  const float gap = FINANCE_GAP * g;
  // Buttons are 150 units wide unless the columns would not fit. At scale 1, two columns keep 150,
  // while three get (379 - 16) / 3 = 121.
  const float bw = std::min(FINANCE_BUTTON_W * g, (p.content.w - (kf - 1) * gap) / kf);
  const float x0 = p.content.x + (p.content.w - kf * bw - (kf - 1) * gap) / 2;
  // The same rounded line height as in dialog_text_block; without the rounding the error would add
  // up over many lines.
  const float h = std::round(1.3F * 15 * g);
  const float y0 = p.content.y + h * static_cast<float>(lines) + gap;
  const float big = button_style(g).size;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const std::size_t m = char_count(buttons[i].label);
    // Shrinks the label until its estimated width, 0.66 of the text size per character, fits 92
    // percent of the button. At scale 1 with a width of 121, a label of 12 characters gives 111.3
    // / 142.6 = 0.78, so size 18 becomes 14. An empty label counts as one character to avoid a
    // division by zero.
    const float f =
        std::min(0.92F * bw / (0.66F * big * static_cast<float>(std::max<std::size_t>(m, 1))), 1.0F);
    ui::TextStyle style = button_style(g);
    style.size = std::max(std::round(f * big), MIN_BUTTON_TEXT);
    const float x = x0 + static_cast<float>(i % k) * (bw + gap);
    const float y = y0 + static_cast<float>(i / k) * (FINANCE_BUTTON_H * g + gap);
    app.ui.child(p.root,
                 ui::NodeKind{ui::NodeKind::Button{.text = buttons[i].label,
                                                   .style = style,
                                                   .action = buttons[i].action,
                                                   .enabled = buttons[i].enabled}},
                 ui::NodeLayout{.offset_x = x, .offset_y = y, .width = bw, .height = FINANCE_BUTTON_H * g});
  }
}

// The content is worked out afresh at each drawing. If there is none, a plain message without a
// title takes its place.
void finance_frame(App& app, const Dialog::Finance& d) {
  const std::optional<FinanceContent> c = d.content(app);
  if (!c) {
    const std::array<DialogButton, 1> ok{DialogButton{app.lang.text(451, "OK")}};
    dialog_frame(app, {}, app.lang.app_text("That object no longer exists."), ok);
    return;
  }
  finance_content_frame(app, *c);
}

}  // namespace

void finance_content_frame(App& app, const FinanceContent& content) {
  const float m = measuring_scale(app);
  const float h = logical_window(app).second;
  // The same column rule as in finance_buttons; if they differed, the panel would be sized for the
  // wrong number of rows.
  const std::size_t k = content.buttons.size() < 5 ? 2 : 3;
  const std::size_t rows = (content.buttons.size() + k - 1) / k;
  // The panel is sized by the lines at the measuring scale; where those wrap
  // as the shown ones do (nearly always) the text is wrapped once.
  const std::size_t measured_columns = dialog_columns(379 * m, 15 * m);
  std::vector<std::string> measured =
      dialog_paragraphs_at(content.title, content.paragraphs, measured_columns);
  // Each button row is counted as three text lines, 58.5 units for a 34-unit button and its 8-unit
  // gap, plus one line to spare. Five buttons make two rows, so six lines of text are sized as 6 +
  // 6 + 1 = 13 lines, which needs class 5.
  const DialogPanel p =
      dialog_panel(app, size_class_for_lines(3 * rows + measured.size() + 1, dialog_scale(h), h));
  const std::size_t columns = dialog_columns(p.content.w, 15 * p.scale);
  std::vector<std::string> shown = columns == measured_columns
                                       ? std::move(measured)
                                       : dialog_paragraphs_at(content.title, content.paragraphs, columns);
  // Counted before the lines are moved into the text block.
  const std::size_t shown_lines = shown.size();
  dialog_text_block(app, p, std::move(shown));
  finance_buttons(app, p, content.buttons, shown_lines);
}

// Draws the top dialog and leaves those below it undrawn. The dimming layer is added as a root
// before the dialog's own, and it stretches over the whole window.
void App::build_dialog() {
  GameSession* g = game();
  if (g == nullptr || g->dialogs.empty()) return;
  const Dialog top = g->dialogs.back().clone();
  ui.root(ui::NodeKind{ui::NodeKind::Panel{ui::PanelStyle::Fill, DIMMING}},
          ui::NodeLayout{.anchor = ui::Anchor::Stretch});
  const std::uint8_t tag = top.tag();
  // The building dialogs share one tag range and are drawn by build_dialog_ui; the chain below
  // picks the others by the type they hold.
  if (tag >= TAG_FIRST_BUILDING && tag <= TAG_LAST_BUILDING) {
    build_dialog_ui(*this, top);
    return;
  }
  if (const auto* m = std::get_if<Dialog::Message>(&top.value)) {
    dialog_frame(*this, m->title, m->text, m->buttons);
  } else if (const auto* t = std::get_if<Dialog::ToolPanel>(&top.value)) {
    tool_panel(*this, *t);
  } else if (std::holds_alternative<Dialog::FileOptions>(top.value)) {
    file_options(*this);
  } else if (std::holds_alternative<Dialog::Goals>(top.value)) {
    goals_frame(*this);
  } else if (const auto* s = std::get_if<FoundingDialog>(&top.value)) {
    s->content(*this);
  } else if (const auto* f = std::get_if<Dialog::Finance>(&top.value)) {
    finance_frame(*this, *f);
  } else if (const auto* y = std::get_if<Dialog::YearEnd>(&top.value)) {
    year_end_page(*this, *y);
  } else if (const auto* n = std::get_if<Dialog::News>(&top.value)) {
    news_page(*this, *n);
  } else if (const auto* o = std::get_if<Dialog::GameOver>(&top.value)) {
    game_over_page(*this, *o);
  }
}

// Sends the answer only if the world is still waiting for this very question, so a message left
// open cannot answer a later one. Any answer other than 0 counts as yes.
void GameDialogs::answer_prompt(App& app, std::uint32_t question, std::uint8_t answer) {
  GameSession* g = app.game();
  if (g == nullptr || !g->world.pending_question ||
      static_cast<std::uint32_t>(g->world.pending_question_id) != question)
    return;
  g->world.command(sim::WorldCommand::answer(answer != 0, g->world.pending_question_id));
}

}  // namespace kelvo::game
