/*
 * Draws the information panel and turns its buttons, rows and keys into page changes. The
 * session's info_page is the shared state: kind says which page shows (-1 for none), id which
 * record (0 for the default one) and first_row how far a list is scrolled. Opening, stepping and
 * scrolling change that state and ask for a rebuild; build then fetches the content through
 * info_page_content and lays it out with PageScreen. Clicks carry only the row as shown, so the
 * content is built again to find the record behind it. list_body writes the clamped scroll back,
 * which those lookups rely on.
 */
#include "vesk-game/info/info_ui.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/app/input_math.hpp"
#include "vesk-game/info/builders.hpp"
#include "vesk-game/info/finance_dialogs.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/screen/dialog_frame.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-game/tools/player.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvo::game {
namespace {

using formats::get_padded;
using formats::PoolKind;
using ui::NodeKind;
using ui::NodeLayout;
namespace co = formats::company_record;

constexpr ui::Rgba8 BACKDROP{0, 0, 0, 120};
// The rows the list's keys scroll by.
constexpr std::uint64_t END_SCROLL = 1073741823;
// Both large jumps only need to exceed a real list's length: End overshoots and list_body pulls
// the value back to the last full view, while Home stops at 0.
constexpr std::uint64_t HOME_SCROLL = 1073741824;
constexpr std::uint64_t PAGE_SCROLL = 10;
// A company record must reach past its in-play word to count on the market.
constexpr std::size_t MARKET_RECORD_REACH = 369;

// The tab of a shown page, or -1.
std::int32_t tab_of(std::int32_t kind) {
  const InfoKind* k = info_kind(kind);
  return k != nullptr ? k->tab : -1;
}

// Whole days since the clock's zero. Integer division drops the minutes of the current day.
std::int32_t day_of(const GameSession& g) {
  return static_cast<std::int32_t>(g.world.clock / sim::MINUTES_PER_DAY);
}

// Testing a against the maximum less b detects the overflow without performing it; the result then
// sticks at the maximum, which lies past the end of a real list.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// The record of a shown row (0: the first row shown) of the shown list.
std::optional<std::uint32_t> shown_row_record(const App& app, std::uint64_t row) {
  // The content is built anew on each call, so the row is looked up in the list as it stands now,
  // not as it was when drawn. With first_row 20, shown row 3 is table row 23.
  const GameSession* g = app.game();
  if (g == nullptr) return std::nullopt;
  const InfoContent content = info_page_content(app, g->info_page.kind, g->info_page.id);
  const auto* t = std::get_if<InfoTable>(&content);
  if (t == nullptr) return std::nullopt;
  return listed_row_record(*t, saturating_add(g->info_page.first_row, row));
}

// The first id in the pool's own order that has a record; 0 for an empty pool, which callers treat
// as no record.
std::uint32_t first_existing(const formats::RecordPool& pool) {
  const std::vector<std::int32_t> ids = existing_record_ids(pool.order_ids.ids(), pool);
  return ids.empty() ? 0 : static_cast<std::uint32_t>(ids.front());
}

// The default record of a detail page; 0 where none qualifies.
std::uint32_t default_record(const PageContext& c, std::int32_t kind) {
  const formats::Map& map = c.world.state->map;
  switch (kind) {
    case FINANCE_PAGE:
      return player_company_of(c).value_or(0);
    case TRAIN_PAGE:
      return first_existing(map.pool(PoolKind::Train));
    case STATION_PAGE:
      return first_existing(map.pool(PoolKind::Station));
    case CITY_PAGE:
      return first_existing(map.pool(PoolKind::Place));
    case INDUSTRY_PAGE: {
      const formats::RecordPool& pool = map.pool(PoolKind::Industry);
      // next_listed_record moves the span it is given, so it gets a local copy; one call is enough
      // for the first industry that the list would show.
      std::span<const std::uint64_t> ids = pool.order_ids.ids();
      const formats::PoolRecord* r = next_listed_record(ids, pool);
      return r != nullptr ? static_cast<std::uint32_t>(r->id) : 0;
    }
    case TERRITORY_PAGE:
      return first_existing(map.pool(PoolKind::Territory));
    default:
      return 0;
  }
}

// The player when marked human; the pointer lives as long as `p`.
const HumanPlayer* marked_human(const std::optional<HumanPlayer>& p) {
  return p && p->human ? &*p : nullptr;
}

ui::TextStyle sized(ui::TextClass cls, float size) {
  ui::TextStyle style = ui::text_style(cls);
  style.size = size;
  return style;
}

// Positions count from the parent's top left corner, so all the offsets in PageScreen are relative
// to the panel.
NodeLayout at(float x, float y, float w, float h) {
  return NodeLayout{.offset_x = x, .offset_y = y, .width = w, .height = h, .anchor = ui::Anchor::TopLeft};
}

// Builds one page into the panel: the sizes every step shares.
struct PageScreen {
  App& app;
  GameSession& g;
  std::size_t panel = 0;
  float w = 0;  // panel width W
  float h = 0;  // panel height H
  float a = 0;  // inner width A
  // The lower edge of the page body. finance_menu and stock_summary move it up for what they draw
  // at the foot, so they must run before the body is laid out.
  float bottom = 0;
  std::int32_t kind = -1;

  void label(std::string text, ui::TextStyle style, ui::Rgba8 colour, std::uint8_t align, NodeLayout where) {
    app.ui.child(panel, ui::Node::label(std::move(text), style, colour, align), where);
  }

  void button(std::string text, float size, std::uint32_t action, bool enabled, NodeLayout where) {
    app.ui.child(panel,
                 NodeKind{NodeKind::Button{.text = std::move(text),
                                           .accel = ui::NO_ACCEL,
                                           .style = sized(ui::TextClass::Heading, size),
                                           .action = action,
                                           .enabled = enabled}},
                 where);
  }

  void title_row(const InfoContent& content) {
    // Width kept free at the right for the buttons that navigation draws: two for the finance
    // page, one where a Back page exists. info_kind is dereferenced without a test because build
    // returns early for an unknown kind.
    const float nav = kind == FINANCE_PAGE ? 248.0F : info_kind(kind)->back >= 0 ? 120.0F : 0.0F;
    const float c = std::max(a - nav - 8, 60.0F);
    std::string title = app.lang.app_text("Not available");
    std::string subtitle;
    if (const auto* t = std::get_if<InfoTable>(&content)) title = t->title;
    // The comma joins both assignments into one statement, so the subtitle too is set only for a
    // detail page.
    if (const auto* d = std::get_if<InfoDetail>(&content)) title = d->title, subtitle = d->subtitle;
    // The title's width is estimated at 16 per character plus 12 and capped at 70 percent of the
    // free width, which leaves room for the subtitle. With c at 800, 20 characters give 332 and 50
    // give the cap of 560.
    const float title_w = std::min(static_cast<float>(char_count(title)) * 16 + 12, 0.7F * c);
    ui::TextStyle style = ui::text_style(ui::TextClass::Label);
    style.shadow = true;
    label(std::move(title), style, ui::CELL_COLOUR, ui::ALIGN_LEFT, at(30, 18, title_w, 32));
    if (!subtitle.empty())
      label(std::move(subtitle), sized(ui::TextClass::Heading, 15), ui::KEY_COLOUR, ui::ALIGN_RIGHT,
            at(30 + title_w, 18, c - title_w, 32));
  }

  void navigation() {
    if (kind == FINANCE_PAGE) {
      button(app.lang.text(303, "Previous"), 14, action_id(InfoAction::Previous), true,
             at(w - 278, 17, 112, 30));
      button(app.lang.text(301, "Next"), 14, action_id(InfoAction::Next), true, at(w - 158, 17, 112, 30));
    } else if (info_kind(kind)->back >= 0) {
      button(app.lang.app_text("Back"), 14, action_id(InfoAction::Back), true, at(w - 150, 17, 112, 30));
    }
  }

  void tabs() {
    const std::array<std::string, 7> labels{app.lang.text(111, "Finances"), app.lang.app_text("Market"),
                                            app.lang.text(978, "Trains"),   app.lang.app_text("Stations"),
                                            app.lang.text(103, "Cities"),   app.lang.app_text("Industries"),
                                            app.lang.app_text("Close")};
    // Seven buttons with a gap of 6 after each: an inner width of 940 gives (940 - 42) / 7, about
    // 128. The cap of 170 keeps them from stretching on a wide panel.
    const float t = std::min((a - 42) / 7, 170.0F);
    const std::int32_t shown = tab_of(kind);
    for (std::size_t j = 0; j < labels.size(); ++j) {
      // The last label is no tab and has its own action. The other buttons send their index, so
      // the order of the labels must match the tab numbers that open_tab looks up in TAB_PAGES.
      const bool close = j == 6;
      button(labels[j], 13,
             close ? action_id(InfoAction::Close)
                   : action_id(InfoAction::FirstTab, static_cast<std::uint32_t>(j)),
             close || static_cast<std::int32_t>(j) != shown,
             at(30 + static_cast<float>(j) * (t + 6), 54, t, 28));
    }
  }

  // Offers the human player the finance actions that fit the shown company: one set for the
  // company the player runs, another for the rest. It draws them as rows of buttons at the panel's
  // foot and raises bottom by the space they take.
  void finance_menu(const std::optional<HumanPlayer>& human) {
    const HumanPlayer* p = marked_human(human);
    if (p == nullptr || !g.world.state) return;
    // An info_page id of 0 stands for the default company and must become a real number before it
    // is compared with the player's own.
    const auto company = InfoPageState::company(app, g.info_page.id);
    std::vector<FinanceAction> actions;
    const std::optional<std::int32_t> own = player_company(*g.world.state);
    if (own && *own == company) {
      const formats::PoolRecord* r =
          g.world.state->map.pool(PoolKind::Company).get(static_cast<std::uint64_t>(company));
      const bool bonds = r != nullptr && get_padded(r->bytes, co::BOND_COUNT) > 0;
      // Relies on the order of FinanceAction: the values from 0 through ResignChairman are the
      // ones offered for the own company. An action for other companies placed before that value
      // would show up here. RepayBond is offered only while the company has a bond.
      for (std::uint8_t k = 0; k <= static_cast<std::uint8_t>(FinanceAction::ResignChairman); ++k)
        if (k != static_cast<std::uint8_t>(FinanceAction::RepayBond) || bonds)
          actions.push_back(static_cast<FinanceAction>(k));
    } else {
      actions.push_back(FinanceAction::TradeShares);
      // Trading is offered for every other company; the two bids for its chair depend on what the
      // quote allows this person.
      const sim::ChairmanQuote q = g.world.chairman_quote(p->person_id, company);
      if (q.take_over) actions.push_back(FinanceAction::AssumeChairmanship);
      if (q.election) actions.push_back(FinanceAction::SpecialElection);
    }
    const std::vector<FinanceActionRow> rows = collect_finance_actions(app, actions);
    if (rows.empty()) return;
    const MenuLayout m = finance_menu_layout(a, rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const float column = static_cast<float>(i % m.columns);
      const float line = static_cast<float>(i / m.columns);
      // An empty label counts as one character, which keeps the division below from dividing by
      // zero. The text shrinks with its length: a button 170 wide with 20 characters gives 170 /
      // 15.6, about 10.9, within the limits of 9 and 12.5.
      const float chars = static_cast<float>(std::max<std::size_t>(char_count(rows[i].label), 1));
      button(
          rows[i].label, std::clamp(m.width / (chars * 0.78F), 9.0F, 12.5F), rows[i].action, true,
          at(30 + column * (m.width + 6), h - 30 - 34 * (static_cast<float>(m.lines) - line), m.width, 30));
    }
    // Must match the button positions above: each line takes 34 and the gap over the first one 4,
    // so a single line raises the body's end by 38.
    bottom -= 34 * static_cast<float>(m.lines) + 4;
  }

  // Sums up the player's holdings by asking for a trade quote on each company in play, then writes
  // one line of totals and, if any shares are held, a second naming them.
  void stock_summary(const std::optional<HumanPlayer>& human) {
    const HumanPlayer* p = marked_human(human);
    if (p == nullptr || !g.world.state) return;
    const bool tables = app.data_tables.has_value();
    double cash = 0;
    double power = 0;
    double sum = 0;
    std::vector<std::string> holdings;
    const formats::RecordPool& pool = g.world.state->map.pool(PoolKind::Company);
    for (std::uint64_t id : pool.order_ids.ids()) {
      const formats::PoolRecord* r = pool.get(id);
      // The length test comes first, so a record that ends before the in-play word is passed over
      // instead of being read for it.
      if (r == nullptr || r->bytes.size() <= MARKET_RECORD_REACH || get_padded(r->bytes, co::IN_PLAY) == 0)
        continue;
      const sim::ShareTradeQuote q = g.world.share_trade_quote(p->person_id, static_cast<std::int32_t>(id));
      if (q.short_sale == sim::QUOTE_NOTHING) continue;
      // Cash and purchasing power belong to the person, not to the company, so each answered quote
      // just overwrites them. They are taken before the test for held shares, so a player without
      // stock still sees them; with no answered quote both stay 0.
      cash = q.cash;
      power = q.purchasing_power;
      if (q.held == 0) continue;
      // Multiplied as doubles, so a large holding at a high price can't overflow an integer.
      const double value = static_cast<double>(q.held) * static_cast<double>(q.price);
      sum += value;
      // Without the data tables the company's name stays empty and only the count and value are
      // listed.
      holdings.push_back((tables ? company_name(g.world, id) : std::string()) + " " +
                         money_text_plain(q.held) + " (" + group_digits(value) + ")");
    }
    std::vector<std::string> lines;
    const std::string figures[8] = {app.lang.text(31, "Cash"),
                                    group_digits(cash),
                                    app.lang.text(41, "Stock"),
                                    group_digits(sum),
                                    app.lang.text(2261, "Purchasing Power"),
                                    group_digits(power),
                                    app.lang.text(181, "Net Worth"),
                                    group_digits(sum + cash)};
    // These views point into figures, which therefore has to stay alive until app_fmt has
    // returned.
    const std::array<std::string_view, 8> args{figures[0], figures[1], figures[2], figures[3],
                                               figures[4], figures[5], figures[6], figures[7]};
    lines.push_back(app.lang.app_fmt("%1: %2   %3: %4   %5: %6   %7: %8", args));
    if (!holdings.empty()) {
      std::string line = app.lang.text(40, "Stock Holdings") + ": ";
      for (std::size_t i = 0; i < holdings.size(); ++i) line += (i > 0 ? ";  " : "") + holdings[i];
      lines.push_back(std::move(line));
    }
    // Makes room before drawing, as the labels are placed downwards from the new bottom: two lines
    // take 46, and the first starts 6 below the body's end.
    bottom -= 20 * static_cast<float>(lines.size()) + 6;
    for (std::size_t i = 0; i < lines.size(); ++i)
      label(std::move(lines[i]), sized(ui::TextClass::Heading, 14), ui::CELL_COLOUR, ui::ALIGN_LEFT,
            at(30, bottom + 6 + 20 * static_cast<float>(i), a, 20));
  }

  // Lays out a list page: a background block, a clickable list of blank rows, the table's text
  // over it and, on the stock page for a human player, a column of trade buttons at the right.
  void list_body(const InfoTable& t, const std::optional<HumanPlayer>& human) {
    const float r = h > 560 ? 26.0F : 21.0F;
    const std::uint64_t v = list_visible_rows(bottom, r);
    const std::uint64_t rows = t.table.rows.size();
    // Keeps the last view full: with 50 rows and 20 visible the scroll stops at 30, and a list
    // that fits stays at 0.
    const std::uint64_t f = std::min(rows > v ? rows - v : 0, g.info_page.first_row);
    // Written back so that the next key press or row click starts from the offset really shown.
    // Without it the huge value left by End would make shown_row_record look past the table.
    g.info_page.first_row = f;
    const std::uint64_t s = std::min(rows - f, v);
    const HumanPlayer* p = kind == STOCK_PAGE ? marked_human(human) : nullptr;
    // Room for the two trade buttons, in step with the row height: 161.2 for rows of 26. Without a
    // human player the table takes the full width.
    const float q = p != nullptr ? 6.2F * r : 0.0F;
    const float d = a - q;
    app.ui.child(panel, NodeKind{NodeKind::Panel{ui::PanelStyle::Fill, ui::BLOCK_COLOUR}},
                 at(30, 90, d, static_cast<float>(v) * r + (4 + r) + 4));
    if (rows == 0)
      label(app.lang.app_text("Nothing to show."), sized(ui::TextClass::Heading, 16), ui::KEY_COLOUR,
            ui::ALIGN_LEFT, at(42, 130, d, r));
    // The list exists to take clicks and the selection; its rows are empty strings and ui_table
    // draws the visible text. It starts at row 0 with just the shown rows, so a selected index
    // counts from the top of the view and open_row adds the scroll.
    app.ui.child(panel,
                 NodeKind{NodeKind::List{.selected = std::nullopt,
                                         .rows = std::vector<std::string>(s),
                                         .first_row = 0,
                                         .style = sized(ui::TextClass::Heading, 0.62F * r),
                                         .row_height = r,
                                         .action = action_id(InfoAction::Row)}},
                 at(30, 93 + r, d, static_cast<float>(s) * r + 2));
    // The table stays 10 narrower when not all the rows fit.
    ui::ui_table(app.ui, panel, t.table, 30, 92, rows > v ? d - 10 : d, r, 0.62F * r, f, v, false);
    if (p != nullptr) trade_buttons(t, *p, f, std::min(s, TRADE_BUTTON_ROWS), r, q, d);
    // Counts from 1 for the reader: f 30 and s 20 of 50 rows read 31-50 of 50. An empty list shows
    // no range.
    const std::string range =
        rows == 0 ? std::string()
                  : app.lang.app_fmt("%1 of %2", {fmt_range(f + 1, f + s), std::to_string(rows)});
    label(range, sized(ui::TextClass::Heading, 13), ui::HEADER_COLOUR, ui::ALIGN_RIGHT,
          at(30, h - 28, d, 20));
  }

  static std::string fmt_range(std::uint64_t first, std::uint64_t last) {
    return std::to_string(first) + "-" + std::to_string(last);
  }

  void trade_buttons(const InfoTable& t, const HumanPlayer& p, std::uint64_t f, std::uint64_t shown, float r,
                     float q, float d) {
    const std::string buy = strip_ampersands(app.lang.text(305, "Buy"));
    const std::string sell = strip_ampersands(app.lang.text(307, "Sell"));
    // Both buttons share the column equally after a margin of 8; each is drawn 2 narrower than its
    // half, which leaves a gap between them.
    const float pitch = (q - 8) / 2;
    for (std::uint64_t k = 0; k < shown; ++k) {
      const std::optional<std::uint32_t> company = listed_row_record(t, f + k);
      // A heading row has no company and gets no buttons, but k still counts it, so the buttons
      // below stay level with their rows.
      if (!company) continue;
      const sim::ShareTradeQuote quote =
          g.world.share_trade_quote(p.person_id, static_cast<std::int32_t>(*company));
      const bool quoted = quote.short_sale != sim::QUOTE_NOTHING;
      const float y = 95 + r + static_cast<float>(k) * r;
      // The action carries the row's place in the view, not the company; stock_row turns it back
      // into a company when pressed.
      const auto id = static_cast<std::uint32_t>(k);
      // Buy is live if the quote allows any purchase, with cash or on margin. The button needs an
      // answered quote first, since the other fields are only used then.
      button(buy, 0.558F * r, action_id(InfoAction::FirstBuy, id),
             quoted && (quote.buy != 0 || quote.buy_on_margin != 0), at(34 + d, y, pitch - 2, r - 2));
      // Sell also stays live without shares to sell when the quote permits a short sale.
      button(sell, 0.558F * r, action_id(InfoAction::FirstSell, id),
             quoted && (quote.sell != 0 || quote.short_sale == 1), at(34 + d + pitch, y, pitch - 2, r - 2));
    }
  }

  void hint() {
    std::string_view text = "Click a row for details   Wheel, PgUp, PgDn: scroll   Esc: close";
    // The later tests override the earlier ones, so a page with a Back target shows the Backspace
    // text whatever came before.
    if (kind == FINANCE_PAGE) text = "Left / Right: company   Esc: close";
    if (kind == STOCK_PAGE) text = "* = human chairman   Click a row for the company report   Esc: close";
    if (info_kind(kind)->back >= 0) text = "Backspace: back   Esc: close";
    label(app.lang.app_text(text), sized(ui::TextClass::Heading, 12), ui::KEY_COLOUR, ui::ALIGN_LEFT,
          at(30, h - 26, a, 18));
  }
};

}  // namespace

// Null for a kind outside the table, which includes the -1 of a closed page; callers use this as
// the test for a page being open.
const InfoKind* info_kind(std::int32_t kind) {
  return kind >= 0 && static_cast<std::size_t>(kind) < INFO_KINDS.size()
             ? &INFO_KINDS[static_cast<std::size_t>(kind)]
             : nullptr;
}

std::int32_t page_of_map_object(MapObjectKind kind) {
  switch (kind) {
    case MapObjectKind::Industry:
      return INDUSTRY_PAGE;
    case MapObjectKind::Station:
      return STATION_PAGE;
    case MapObjectKind::Place:
      return CITY_PAGE;
    case MapObjectKind::Territory:
      return TERRITORY_PAGE;
  }
  // Reached only by a value outside the enum, such as one cast from a number; -1 is no page.
  return -1;
}

// The name must match exactly. The id is 0 in either case, so a page opened by name shows its
// default record.
std::pair<std::int32_t, std::uint32_t> info_from_name(std::string_view name) {
  for (std::size_t k = 0; k < INFO_KINDS.size(); ++k)
    if (INFO_KINDS[k].name == name) return {static_cast<std::int32_t>(k), 0};
  return {-1, 0};
}

// Falls back in three steps: the player's own company, the first one in play, the first that
// exists. With no own company, 4 out of play and 7 in play, the answer is 7; if neither were in
// play it would be 4.
std::optional<std::uint32_t> player_company_of(const sim::SimState& state) {
  if (const std::optional<std::int32_t> own = player_company(state)) return static_cast<std::uint32_t>(*own);
  const formats::RecordPool& pool = state.map.pool(PoolKind::Company);
  std::optional<std::uint32_t> first;
  for (std::uint64_t id : pool.order_ids.ids()) {
    const formats::PoolRecord* r = pool.get(id);
    if (r == nullptr) continue;
    if (get_padded(r->bytes, co::IN_PLAY) != 0) return static_cast<std::uint32_t>(id);
    if (!first) first = static_cast<std::uint32_t>(id);
  }
  return first;
}

std::optional<std::uint32_t> player_company_of(const PageContext& c) {
  return player_company_of(*c.world.state);
}

// Keeps the order of the ids and drops those without a record. An id above 2147483647 is dropped
// too, because the cast to a signed 32-bit number would change it.
std::vector<std::int32_t> existing_record_ids(std::span<const std::uint64_t> ids,
                                              const formats::RecordPool& pool) {
  std::vector<std::int32_t> out;
  out.reserve(ids.size());
  for (std::uint64_t id : ids)
    if (id <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) &&
        pool.find(id) != nullptr)
      out.push_back(static_cast<std::int32_t>(id));
  return out;
}

// Takes the span by reference and cuts off everything up to and including the record it returns,
// so calling it again with the same span yields the next one. Null means the span is used up.
const formats::PoolRecord* next_listed_record(std::span<const std::uint64_t>& ids,
                                              const formats::RecordPool& industries) {
  while (!ids.empty()) {
    const formats::PoolRecord* r = industries.find(ids.front());
    ids = ids.subspan(1);
    if (r == nullptr) continue;
    // A record too short to hold its type counts as listed; the size test has to come first so
    // that no type is read from it.
    if (r->bytes.size() <= formats::industry_record::INDUSTRY_TYPE.offset ||
        industry_listed(get_padded(r->bytes, formats::industry_record::INDUSTRY_TYPE)))
      return r;
  }
  return nullptr;
}

InfoContent info_page_content(const App& app, std::int32_t kind, std::uint32_t id) {
  const std::optional<PageContext> c = page_context(app);
  if (!c) return Unavailable{};
  // An id of 0 asks for the default record. Where none qualifies, 0 goes on to the builder, which
  // has to cope with a missing record as territory_page does.
  if (id == 0) id = default_record(*c, kind);
  switch (kind) {
    case FINANCE_PAGE:
      return finances_page(*c, id);
    case STOCK_PAGE:
      return company_table(*c);
    case TRAINS_PAGE:
      return trains_list(*c);
    case TRAIN_PAGE:
      return train_page(*c, id);
    case STATIONS_PAGE:
      return stations_list(*c);
    case STATION_PAGE:
      return station_page(*c, id);
    case CITIES_PAGE:
      return cities_list(*c);
    case CITY_PAGE:
      return city_page(*c, id);
    case INDUSTRIES_PAGE:
      return industries_list(*c);
    case INDUSTRY_PAGE:
      return industry_page(*c, id);
    case TERRITORY_PAGE:
      return territory_page(*c, id);
    default:
      return Unavailable{};
  }
}

std::optional<std::uint32_t> listed_row_record(const InfoTable& t, std::uint64_t row) {
  if (row >= t.table.row_marks.size()) return std::nullopt;
  // Read as signed, so that the mark of a heading row, -1, is told apart from a record id and
  // opens nothing.
  const auto id = static_cast<std::int32_t>(t.table.row_marks[row]);
  if (id < 0) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

// Drops every ampersand, a doubled one included, so that menu texts can serve as plain button
// labels.
std::string strip_ampersands(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text)
    if (ch != '&') out.push_back(ch);
  return out;
}

// Finds the button width and the number of columns and lines for a row of buttons with gaps of 6.
// Nine buttons in 940 are (940 - 48) / 9, about 99 wide, and fit in 9 columns on one line. Three
// are capped at 170, so 946 / 176 allows 5 columns, more than needed. Zero buttons count as one to
// avoid dividing by zero.
MenuLayout finance_menu_layout(float inner_width, std::size_t buttons) {
  const std::size_t n = std::max<std::size_t>(buttons, 1);
  const auto nf = static_cast<float>(n);
  MenuLayout m;
  m.width = std::min((inner_width - (nf - 1) * 6) / nf, 170.0F);
  // n buttons of that width fill the row exactly; the tolerance keeps the
  // floating rounding from wrapping the last one to a line of its own.
  constexpr double FIT_TOLERANCE = 1e-3;
  const double fit =
      std::floor((static_cast<double>(inner_width) + 6) / (static_cast<double>(m.width) + 6) + FIT_TOLERANCE);
  // Never less than 1, even for a fit that is not finite, because finance_menu divides by the
  // columns.
  m.columns = fit >= 1 && std::isfinite(fit) ? static_cast<std::size_t>(std::min(fit, 1e6)) : 1;
  if (m.columns < n) {
    const auto k = static_cast<float>(m.columns);
    m.width = std::min((inner_width - (k - 1) * 6) / k, 170.0F);
  }
  // Division rounded up: 3 buttons in 5 columns give 7 / 5, which is 1 line.
  m.lines = (n + m.columns - 1) / m.columns;
  return m;
}

// Takes the top offset of 90 and a header of 4 plus one row off the height, then counts whole
// rows: a bottom of 600 with rows of 26 gives 480 / 26, so 18. At least 3 are returned even when
// they don't fit, which keeps a list usable in a very low window.
std::uint64_t list_visible_rows(float bottom, float row_height) {
  const double fit = std::floor((static_cast<double>(bottom) - 90 - (4 + row_height)) / row_height);
  const std::uint64_t rows = fit > 0 && std::isfinite(fit) ? static_cast<std::uint64_t>(fit) : 0;
  return std::max<std::uint64_t>(rows, 3);
}

std::string info_page_title(const App& app, std::uint8_t kind, std::uint32_t id) {
  if (kind > static_cast<std::uint8_t>(MapObjectKind::Territory)) return {};
  // The help strip asks on every frame; a region's page would count the
  // whole map's tiles for a title that is only its name.
  if (kind == static_cast<std::uint8_t>(MapObjectKind::Territory)) {
    const std::optional<PageContext> c = page_context(app);
    if (!c) return {};
    return territory_page_title(*c, id == 0 ? default_record(*c, TERRITORY_PAGE) : id);
  }
  // For the other kinds the whole page is built just to take its title; anything but a detail page
  // gives an empty string.
  const InfoContent content =
      info_page_content(app, page_of_map_object(static_cast<MapObjectKind>(kind)), id);
  if (const auto* d = std::get_if<InfoDetail>(&content)) return d->title;
  return {};
}

// Adds the backdrop and the panel to the interface and fills the panel for the current page.
// Without a game or a known kind it adds nothing, and the PageScreen methods count on that test.
void InfoPageState::build(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || info_kind(g->info_page.kind) == nullptr) return;
  const auto [lw, lh] = logical_window(app);
  PageScreen s{.app = app, .g = *g};
  s.kind = g->info_page.kind;
  // The panel leaves 8 on either side and stays between 300 and 1400 wide: a window of 1280 by 720
  // gives w 1264, h 656, a 1204 and bottom 622.
  s.w = std::clamp(lw - 16, 300.0F, 1400.0F);
  s.h = std::max(lh - 54 - 10, 200.0F);
  s.a = s.w - 60;
  s.bottom = s.h - 34;
  app.ui.root(NodeKind{NodeKind::Panel{ui::PanelStyle::Fill, BACKDROP}},
              NodeLayout{.anchor = ui::Anchor::Stretch});
  s.panel = app.ui.root(
      NodeKind{NodeKind::Panel{ui::PanelStyle::Frame, {}}},
      NodeLayout{.offset_x = 0, .offset_y = 54, .width = s.w, .height = s.h, .anchor = ui::Anchor::Top});
  const InfoContent content = info_page_content(app, s.kind, g->info_page.id);
  const std::optional<HumanPlayer> human =
      g->world.state && app.data_tables ? human_player(g->world) : std::nullopt;
  s.title_row(content);
  s.navigation();
  s.tabs();
  // Both foot sections lower s.bottom and so must come before the body, which fills the space down
  // to it.
  if (s.kind == FINANCE_PAGE) s.finance_menu(human);
  if (s.kind == STOCK_PAGE) s.stock_summary(human);
  if (std::holds_alternative<Unavailable>(content)) {
    s.label(app.lang.app_text("No game state to show."), sized(ui::TextClass::Heading, 16), ui::KEY_COLOUR,
            ui::ALIGN_LEFT, at(30, 90, s.a, 24));
  } else if (const auto* d = std::get_if<InfoDetail>(&content)) {
    ui::ui_page_table(app.ui, s.panel, d->page, 30, 90, s.a, s.bottom, s.w);
  } else {
    s.list_body(std::get<InfoTable>(content), human);
  }
  s.hint();
}

// ---- opening and navigation ----

namespace {

// A Buy or Sell of a market row: Trade Shares for its company.
void stock_row(App& app, std::uint64_t row) {
  GameSession* g = app.game();
  if (g == nullptr || !g->world.state) return;
  const std::optional<std::uint32_t> company = shown_row_record(app, row);
  // The temporary from human_player lives to the end of this condition, so the pointer into it may
  // be compared here but not kept.
  if (!company || marked_human(human_player(g->world)) == nullptr) return;
  app.push_dialog(Dialog{Dialog::Finance{.kind = FinanceDialogKind::TradeShares,
                                         .company = static_cast<std::int32_t>(*company)}});
}

}  // namespace

void InfoPageState::open(App& app, std::int32_t kind, std::uint32_t id) {
  GameSession* g = app.game();
  if (g == nullptr || info_kind(kind) == nullptr) return;
  InfoPageState& page = g->info_page;
  // Opening the page that already shows keeps its scroll position. For a list the id makes no
  // difference, so the kind alone decides.
  const bool same = page.kind == kind && (info_kind(kind)->list || page.id == id);
  // The new value is complete before it is assigned, so page.first_row on the right still reads
  // the old scroll.
  page = InfoPageState{.kind = kind, .id = id, .first_row = same ? page.first_row : 0, .day = day_of(*g)};
  app.rebuild_ui();
}

void InfoPageState::open_tab(App& app, std::uint8_t tab) {
  GameSession* g = app.game();
  if (g == nullptr || tab >= TAB_PAGES.size()) return;
  const std::int32_t kind = TAB_PAGES[tab];
  const InfoPageState& page = g->info_page;
  // A tab pressed for the page it already shows closes it. The finance page is the exception while
  // it shows a chosen company: the tab then leads back to the default company, and only a second
  // press closes.
  if (page.kind == kind && (kind != FINANCE_PAGE || page.id == 0)) {
    g->info_page.kind = -1;
    app.rebuild_ui();
    return;
  }
  open(app, kind, 0);
}

void InfoPageState::step(App& app, std::int32_t delta) {
  GameSession* g = app.game();
  if (g == nullptr || g->info_page.kind != FINANCE_PAGE || !g->world.state) return;
  const formats::RecordPool& pool = g->world.state->map.pool(PoolKind::Company);
  const std::vector<std::int32_t> ids = existing_record_ids(pool.order_ids.ids(), pool);
  if (ids.empty()) return;
  std::uint32_t current = g->info_page.id;
  // The default company has to be resolved first, or stepping from it would start at the wrong
  // place in the list.
  if (current == 0 && app.data_tables) current = player_company_of(*g->world.state).value_or(0);
  const auto found = std::ranges::find(ids, static_cast<std::int32_t>(current));
  // A company that isn't in the list counts as position 0, so Next goes on to the second entry.
  const std::int64_t pos = found == ids.end() ? 0 : found - ids.begin();
  const auto n = static_cast<std::int64_t>(ids.size());
  // Wraps at both ends. The remainder keeps the sign of the dividend, so from position 0 of 5 a
  // step of -1 gives -1, and adding n makes it 4.
  std::int64_t i = (pos + delta) % n;
  if (i < 0) i += n;
  const auto next = static_cast<std::uint32_t>(ids[static_cast<std::size_t>(i)]);
  InfoPageState& page = g->info_page;
  // The scroll survives only if the step lands on the same id, as it does with a single company
  // that was already chosen by number.
  page = InfoPageState{
      .kind = FINANCE_PAGE, .id = next, .first_row = next == page.id ? page.first_row : 0, .day = day_of(*g)};
  app.rebuild_ui();
}

// Turns a page id into a company number: a given id stands as it is, 0 becomes the default
// company, and the result is 0 if there is nothing to choose from.
std::int32_t InfoPageState::company(const App& app, std::uint32_t id) {
  if (id != 0) return static_cast<std::int32_t>(id);
  const GameSession* g = app.game();
  if (g == nullptr || !g->world.state || !app.data_tables) return 0;
  return static_cast<std::int32_t>(player_company_of(*g->world.state).value_or(0));
}

bool InfoPageState::open_named(App& app, std::string_view name) {
  const auto [kind, id] = info_from_name(name);
  // Reports failure for an unknown name or without a game; open would return silently in both
  // cases.
  if (kind < 0 || app.game() == nullptr) return false;
  open(app, kind, id);
  return true;
}

// ---- actions and rows ----

bool InfoPageState::action(App& app, std::uint32_t id) {
  GameSession* g = app.game();
  const std::optional<std::uint32_t> anywhere_tab =
      action_offset(id, InfoAction::FirstTabAnywhere, InfoAction::LastTabAnywhere);
  // With no page open only the tab actions that work anywhere are taken; other ids return false so
  // that the caller can offer them elsewhere.
  if (g == nullptr || g->info_page.kind < 0) {
    if (anywhere_tab) open_tab(app, static_cast<std::uint8_t>(*anywhere_tab));
    return anywhere_tab.has_value();
  }
  InfoPageState& page = g->info_page;
  const InfoAction a{id};
  if (const std::optional<std::uint32_t> tab =
          anywhere_tab ? anywhere_tab : action_offset(id, InfoAction::FirstTab, InfoAction::LastTab)) {
    open_tab(app, static_cast<std::uint8_t>(*tab));
  } else if (a == InfoAction::Close) {
    page.kind = -1;
    app.rebuild_ui();
  } else if (a == InfoAction::Back) {
    // A page without a Back target ignores the action but still counts it as handled. The page
    // gone back to starts at its top, since the old scroll belonged to the page being left.
    if (const InfoKind* k = info_kind(page.kind); k != nullptr && k->back >= 0) {
      page.kind = k->back;
      page.first_row = 0;
      page.day = day_of(*g);
      app.rebuild_ui();
    }
  } else if (a == InfoAction::Previous || a == InfoAction::Next) {
    step(app, a == InfoAction::Previous ? -1 : 1);
  } else if (a == InfoAction::Row) {
    // The Row action says only that a row was chosen; which one is read from the selection of the
    // focused list.
    if (const std::optional<std::size_t> focused = app.ui.focused_state())
      if (const auto* list = app.ui.node(*focused).kind.get<NodeKind::List>();
          list != nullptr && list->selected)
        open_row(app, *list->selected);
  } else if (const auto action =
                 action_offset(id, FinanceMenuAction::FirstAction, FinanceMenuAction::LastAction)) {
    // The finance page acts on the company it shows. On other pages, or if that gives 0, the
    // player's own company is used.
    std::int32_t shown = page.kind == FINANCE_PAGE ? company(app, page.id) : 0;
    if (shown == 0 && g->world.state) shown = player_company(*g->world.state).value_or(0);
    FinanceDialog::open(app, static_cast<FinanceAction>(*action), shown);
  } else if (const auto buy = action_offset(id, InfoAction::FirstBuy, InfoAction::LastBuy)) {
    // Buy and Sell both open the same trade dialog for the row's company, where the choice is then
    // made.
    stock_row(app, *buy);
  } else if (const auto sell = action_offset(id, InfoAction::FirstSell, InfoAction::LastSell)) {
    stock_row(app, *sell);
  } else {
    return false;
  }
  return true;
}

void InfoPageState::open_row(App& app, std::uint64_t row) {
  const GameSession* g = app.game();
  const InfoKind* k = g != nullptr ? info_kind(g->info_page.kind) : nullptr;
  // Only list pages have rows that open something; row_opens names the page for the record found.
  if (k == nullptr || !k->list) return;
  if (const std::optional<std::uint32_t> id = shown_row_record(app, row)) open(app, k->row_opens, *id);
}

bool InfoPageState::press_key(App& app, std::uint8_t key) {
  GameSession* g = app.game();
  if (g == nullptr) return false;
  InfoPageState& page = g->info_page;
  // Rebuilds only if the offset really changes, so Home or Page Up at the top costs nothing.
  auto scroll_to = [&](std::uint64_t row) {
    if (row == page.first_row) return;
    page.first_row = row;
    app.rebuild_ui();
  };
  switch (key) {
    case KEY_BACKSPACE:
      // The key counts as handled even on a page without a Back target, because the result of
      // action is not passed on.
      action(app, action_id(InfoAction::Back));
      return true;
    case KEY_END:
      scroll_to(scroll_rows(page.first_row, END_SCROLL));
      return true;
    case KEY_HOME:
      // Compared before subtracting, as the unsigned offset would wrap to a huge value below 0;
      // Page Up does the same, so from row 7 it goes to 0.
      scroll_to(page.first_row > HOME_SCROLL ? page.first_row - HOME_SCROLL : 0);
      return true;
    case KEY_PAGE_DOWN:
      scroll_to(scroll_rows(page.first_row, PAGE_SCROLL));
      return true;
    case KEY_PAGE_UP:
      scroll_to(page.first_row > PAGE_SCROLL ? page.first_row - PAGE_SCROLL : 0);
      return true;
    case KEY_ARROW_LEFT:
      // Left and right count as handled on every page, but step acts only on the finance page.
      step(app, -1);
      return true;
    case KEY_ARROW_RIGHT:
      step(app, 1);
      return true;
    case KEY_ESCAPE:
      page.kind = -1;
      app.rebuild_ui();
      return true;
    default:
      return false;
  }
}

}  // namespace kelvo::game
