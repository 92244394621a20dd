/*
 * Moves what the simulation has queued onto the session's dialog stack and into the message log.
 * `App::drain_sim_events` takes the whole event queue, walks it from newest to oldest, and lets
 * `event_dialog` choose a dialog and `news_text` the wording for each event. Two helpers live for
 * one drain: `NewsNames` remembers names and catalogue texts already read, and `NewsText` builds
 * an event's text on first use and shares it between dialog and log. The scenario's outcome and
 * the world's pending question are pushed after the events' dialogs, so they end up above them.
 */
#include "vesk-game/screen/events.hpp"

#include "vesk-core/bytes.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/info/builders.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-sim/event_fields.hpp"

#include <algorithm>
#include <deque>
#include <utility>

namespace kelvo::game {
namespace {

namespace f = sim::event_field;
using formats::PoolKind;
using sim::SimEvent;

// A scenario message with this trigger makes `drain_sim_events` return true.
constexpr std::uint8_t TRIGGER_BRIEFING = 6;
constexpr std::uint8_t OUTPUT_DIALOG = 0;
constexpr std::uint8_t OUTPUT_NEWSPAPER = 1;
// The economy states 0 to 4 have consecutive text numbers from here, 1215 to 1219.
constexpr std::uint32_t FIRST_ECONOMY_TEXT = 1215;
constexpr std::uint8_t LAST_ECONOMY_STATE = 4;
// Highest outcome value accepted; 1 to 4 map to the grades 0 to 3, so 4 becomes
// `GoalGrade::Defeat`.
constexpr std::uint8_t OUTCOME_LOST = 4;
constexpr std::size_t LOG_LINE_MAX = 120;
// Leaves room for the three dots: 117 + 3 = 120 characters.
constexpr std::size_t LOG_LINE_CUT = 117;

using NameReader = std::string (*)(const sim::World&, std::uint64_t);

// A record's name for the news; empty without the state, the data tables
// or the record.
std::string news_name(const App& app, PoolKind kind, std::int32_t id, NameReader reader) {
  const GameSession* g = app.game();
  // Ids of zero or below are turned away before the cast to 64 bits, where a negative one would
  // become a huge key.
  if (g == nullptr || !g->world.state || !app.data_tables || id <= 0) return {};
  if (g->world.state->map.pool(kind).find(static_cast<std::uint64_t>(id)) == nullptr) return {};
  return reader(g->world, static_cast<std::uint64_t>(id));
}

// The names and texts read during one drain: a burst of news names the
// same few companies and places in the same few templates again and again,
// and no record changes meanwhile.
class NewsNames {
 public:
  explicit NewsNames(const App& app) : app_(app) {}
  // The reader is part of the key because a company is read both for its own name and for its
  // chairman's. An empty result is stored too, so a missing record is looked up once per drain.
  // The view stays valid as long as this object does.
  std::string_view get(PoolKind kind, std::int32_t id, NameReader reader) {
    for (const Entry& e : entries_)
      if (e.kind == kind && e.id == id && e.reader == reader) return e.name;
    return entries_.emplace_back(Entry{kind, id, reader, news_name(app_, kind, id, reader)}).name;
  }
  // Fallback texts are compared by address, not by content, which is cheap and enough for
  // literals. Equal literals at two addresses would only cost a second entry.
  std::string_view text(std::uint32_t number, std::string_view english) {
    for (const Text& t : texts_)
      if (t.number == number && t.english.data() == english.data()) return t.text;
    return texts_.emplace_back(Text{number, english, app_.lang.text_view(number, english)}).text;
  }
  // The literal's address is the key, so pass only string literals: a reused buffer would return
  // the text stored for its earlier content.
  std::string_view app_text(std::string_view literal) {
    for (const AppText& t : app_texts_)
      if (t.literal.data() == literal.data()) return t.text;
    return app_texts_.emplace_back(AppText{literal, app_.lang.app_text(literal)}).text;
  }
  const App& app() const { return app_; }

 private:
  struct Entry {
    PoolKind kind;
    std::int32_t id;
    NameReader reader;
    std::string name;
  };
  struct Text {
    std::uint32_t number;
    std::string_view english;
    std::string_view text;  // in the catalogue, which outlives the drain
  };
  struct AppText {
    std::string_view literal;
    // Owned here, unlike `Text::text`, so the container must not move its entries while views of
    // them are in use; hence a deque.
    std::string text;
  };
  const App& app_;
  std::deque<Entry> entries_;  // keeps the names in place for the views given out
  std::vector<Text> texts_;
  std::deque<AppText> app_texts_;
};

std::string_view place(NewsNames& names, std::int32_t id) {
  return names.get(PoolKind::Place, id, place_label);
}

std::string_view company(NewsNames& names, const SimEvent& e) {
  return names.get(PoolKind::Company, sim::get(e, f::COMPANY), company_name);
}

std::string text_of(const SimEvent& e, std::size_t i) {
  return lossy_utf8(sim::event_text(e, i));
}

std::string_view economy_name(NewsNames& names, const SimEvent& e) {
  // A state above 4 is read as 4, so 9 gives text 1219 and never a number past the economy names.
  const std::uint8_t state = std::min(sim::get(e, f::ECONOMY_NEW), LAST_ECONOMY_STATE);
  return names.text(FIRST_ECONOMY_TEXT + state, "");
}

// The arguments may view temporaries, such as a `group_digits` result written in the call: those
// live until the full expression ends, and the result owns its characters.
std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args) {
  return fill_placeholders(tmpl, std::span<const std::string_view>(args.begin(), args.size()));
}

Dialog message(std::string text) {
  return Dialog{Dialog::Message{{}, std::move(text), {}}};
}

std::string_view ok_text(NewsNames& names) {
  return names.text(451, "OK");
}

Dialog ok_message(NewsNames& names, std::string text) {
  return Dialog{Dialog::Message{{}, std::move(text), {DialogButton{std::string(ok_text(names))}}}};
}

Dialog news(std::string headline, std::string body) {
  return Dialog{Dialog::News{std::move(headline), {}, std::move(body)}};
}

// Output 0 is a plain message with OK and output 1 a newspaper page with the texts as headline and
// subline. Any other value is a question whose buttons send an answer back.
std::optional<Dialog> scenario_dialog(NewsNames& names, const SimEvent& e) {
  const App& app = names.app();
  const std::uint8_t mode = sim::get(e, f::MESSAGE_OUTPUT);
  if (mode == OUTPUT_DIALOG) return ok_message(names, text_of(e, 0));
  if (mode == OUTPUT_NEWSPAPER) return Dialog{Dialog::News{text_of(e, 0), text_of(e, 1), {}}};
  const GameSession* g = app.game();
  // Only questions are held back while `look_ahead` is non-zero; the two forms above have already
  // returned.
  if (g == nullptr || g->world.look_ahead != 0) return std::nullopt;
  const std::uint32_t trigger = sim::get(e, f::MESSAGE_TRIGGER);
  Dialog d = message(text_of(e, 0));
  auto& buttons = std::get<Dialog::Message>(d.value).buttons;
  const std::string first = text_of(e, 1);
  // Without a text of its own the first option reads OK but still answers 0. Both buttons carry
  // the trigger as the question's id.
  buttons.push_back({first.empty() ? std::string(ok_text(names)) : first, true, 0, trigger});
  // The second option exists only when it has a text, and answers 1.
  if (std::string third = text_of(e, 2); !third.empty())
    buttons.push_back({std::move(third), true, 1, trigger});
  return d;
}

// Kind 9 gets the merger wording and the other kind sent here, 10, the chairmanship wording. The
// tally's rows follow the heading, one per line.
std::optional<Dialog> vote_dialog(NewsNames& names, const SimEvent& e) {
  const App& app = names.app();
  const bool won = sim::get(e, f::VOTE_SUCCESS) != 0;
  std::string text = e.kind() == 9
                         ? unescape_newlines(won ? app.lang.text(24, "Merger Succeeds!!!")
                                                 : app.lang.text(25, "Merger Fails!!!"))
                         : unescape_newlines(won ? app.lang.text(26, "New Chairman Takes Over!!!")
                                                 : app.lang.text(28, "Chairmanship Takeover Fails!!!"));
  // An event without a tally is shown with a default-constructed one.
  for (const std::string& row : merger_vote_text(app, e.tally.value_or(sim::VoteTally{}))) text += "\n" + row;
  return ok_message(names, std::move(text));
}

// Needs a running session, since `app.game()` is dereferenced directly. `drain_sim_events` has
// checked it before the events reach this test.
bool addressed_to_human(const App& app, const SimEvent& e) {
  const std::optional<HumanPlayer> h = human_player(app.game()->world);
  return h && h->human && h->person_id == sim::get(e, f::PERSON);
}

struct Outcome {
  GoalGrade grade;
  std::string text;
  bool another_won;
};

// Gives nothing once `game_over` is set, so an outcome that stays in the rules is announced in one
// drain only.
std::optional<Outcome> read_outcome(const GameSession& g) {
  if (g.game_over || !g.world.state || !g.world.state->rules) return std::nullopt;
  const sim::RuleState& rules = *g.world.state->rules;
  if (rules.outcome == 0 || rules.outcome > OUTCOME_LOST) return std::nullopt;
  // Outcomes count from 1 and grades from 0: outcome 3 becomes `GoalGrade::Gold`.
  return Outcome{static_cast<GoalGrade>(rules.outcome - 1), core::latin1_field(g.world.outcome_text()),
                 rules.won != 0};
}

// The question stays pending in the world across drains, so the stack is searched first: a message
// that already has a button for this id means the question is on screen and must not be pushed
// again.
std::optional<Dialog> question_dialog(const App& app, const GameSession& g) {
  if (!g.world.pending_question) return std::nullopt;
  const auto id = static_cast<std::uint32_t>(g.world.pending_question_id);
  for (const Dialog& d : g.dialogs)
    if (const auto* m = std::get_if<Dialog::Message>(&d.value))
      for (const DialogButton& b : m->buttons)
        if (b.has_action && b.action_id == id) return std::nullopt;
  const auto& texts = g.world.pending_question->texts;
  Dialog d = message(lossy_utf8(texts[0]));
  auto& buttons = std::get<Dialog::Message>(d.value).buttons;
  // `texts[0]` is the question and the next two are its options; an empty first option becomes OK,
  // an empty second one gets no button.
  buttons.push_back({texts[1].empty() ? app.lang.text(451, "OK") : lossy_utf8(texts[1]), true, 0, id});
  if (!texts[2].empty()) buttons.push_back({lossy_utf8(texts[2]), true, 1, id});
  return d;
}

std::string news_text(NewsNames& names, const SimEvent& e) {
  const App& app = names.app();
  switch (e.kind()) {
    case 0:
      return text_of(e, 0);
    case 1:
      return app.lang.text(sim::get(e, f::TEXT_ID), "");
    case 2:
      return fill(names.app_text("The economy is now: %1."), {economy_name(names, e)});
    case 3: {
      const std::int32_t at = sim::get(e, f::BUILDING_PLACE);
      // An event without a place takes the wording that names none.
      if (at <= 0) return app.lang.text(95, "A new type of building was built for the first time");
      return fill(names.text(94, "A new type of building was built for the first time near %1:"),
                  {place(names, at)});
    }
    case 4:
      return fill(
          names.text(226,
                     "%1 has offered a bonus of %2 to the first railroad that connects it to another town!"),
          {place(names, sim::get(e, f::BONUS_PLACE)), group_digits(sim::get(e, f::BONUS_AMOUNT))});
    case 5:
      return fill(names.text(166, "%1 has just started the %2."),
                  {names.get(PoolKind::Company, sim::get(e, f::COMPANY), chairman_name), company(names, e)});
    case 6:
      return fill(names.text(240, "%1 has connected %2 to %3."),
                  {company(names, e), place(names, sim::get(e, f::CONNECTED_FIRST)),
                   place(names, sim::get(e, f::CONNECTED_SECOND))});
    case 7:
      return fill(names.text(182, "%1 has declared bankruptcy!"), {company(names, e)});
    case 8:
      return fill(names.text(169, "The stock of %1 has split %2 for 1!"),
                  {company(names, e), i32_to_string(sim::get(e, f::SPLIT_RATIO))});
    default:
      // Kinds not listed above get their wording from the finance notices.
      return finance_notice_text(app, e);
  }
}

// An event's news text, built only when a dialog shows it or the log keeps
// its line. A dialog gets a copy while the log still wants the text, else
// the text itself.
class NewsText {
 public:
  // Holds references, so it must not outlive the names or the event.
  NewsText(NewsNames& names, const SimEvent& e, bool logged) : names_(names), e_(e), logged_(logged) {}
  // When the text is not logged it is moved out and the string left behind is spent, so call this
  // at most once per event.
  std::string for_dialog() {
    if (!logged_) return std::move(get());
    return get();
  }
  // The text for the log; empty when the log keeps no more lines.
  std::string take_for_log() { return logged_ ? std::move(get()) : std::string(); }

 private:
  std::string& get() {
    if (!text_) text_ = news_text(names_, e_);
    return *text_;
  }
  NewsNames& names_;
  const SimEvent& e_;
  bool logged_;
  std::optional<std::string> text_;
};

// Chooses which kinds interrupt the player. Kinds that reach the default, such as a founded
// company (5), a new connection (6) or a stock split (8), appear only in the log.
std::optional<Dialog> event_dialog(NewsNames& names, const SimEvent& e, NewsText& t) {
  const App& app = names.app();
  switch (e.kind()) {
    case 0:
      return scenario_dialog(names, e);
    case 1:
      return ok_message(names, app.lang.text(sim::get(e, f::TEXT_ID), ""));
    case 2:
      return news(std::string(economy_name(names, e)), t.for_dialog());
    case 3:
      return news(app.lang.text(industry_type_text_id(sim::get(e, f::BUILDING_TYPE)), ""), t.for_dialog());
    case 4:
      return news(std::string(place(names, sim::get(e, f::BONUS_PLACE))), t.for_dialog());
    case 7:
    case 15:
    case 16:
      return ok_message(names, t.for_dialog());
    case 9:
    case 10:
      return vote_dialog(names, e);
    case 13:
    case 14:
      // These notices concern one person and open a dialog only if that person is the human
      // player; the log line is kept either way.
      if (addressed_to_human(app, e)) return ok_message(names, t.for_dialog());
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// The log line of a news text no longer needed: in the common case the
// text itself.
std::string log_line_of(std::string text) {
  // At most 120 bytes is also at most 120 characters, so such a text needs no cutting.
  if (text.size() <= LOG_LINE_MAX && words_joined(text)) return text;
  return news_log_line(text);
}

}  // namespace

// The cache lives for this one call, which is fine because the returned string owns its text.
std::string sim_event_news_text(const App& app, const SimEvent& e) {
  NewsNames names(app);
  return news_text(names, e);
}

std::string news_log_line(std::string_view text) {
  // Without a blank line `find` returns `npos` and `substr` keeps the whole text.
  std::string line = join_words(text.substr(0, text.find("\n\n")));
  // The byte length is tested first because it is free; characters are counted only for a line
  // longer than 120 bytes.
  if (line.size() <= LOG_LINE_MAX || char_count(line) <= LOG_LINE_MAX) return line;
  // The cut is made at a character's end, so a UTF-8 sequence is never split. Trimming then avoids
  // a space before the dots.
  const std::string_view kept = std::string_view(line).substr(0, char_prefix_bytes(line, LOG_LINE_CUT));
  return std::string(trim_unicode_space(kept)) + "...";
}

// Returns whether a scenario briefing was among the events.
bool App::drain_sim_events() {
  GameSession* g = game();
  if (g == nullptr) return false;
  std::vector<SimEvent> events;
  // Swapping in an empty queue means no event is handled twice, and any added later waits for the
  // next drain.
  if (g->world.state) events = std::exchange(g->world.state->events, {});
  FinanceDialog::show_pending_votes(*this);
  // The session is fetched again because the call above works on the whole app.
  if ((g = game()) == nullptr) return false;
  const std::optional<Outcome> outcome = read_outcome(*g);
  std::optional<Dialog> question = question_dialog(*this, *g);
  if (events.empty() && !outcome && !question) return false;
  const bool briefed = std::any_of(events.begin(), events.end(), [](const SimEvent& e) {
    return e.kind() == 0 && sim::get(e, f::MESSAGE_TRIGGER) == TRIGGER_BRIEFING;
  });
  // Newest first: the first event's dialog ends on top of the stack, and the
  // lines are put back in event order for the log.
  std::vector<std::string> lines;
  lines.reserve(std::min(events.size(), MESSAGE_LOG_LIMIT));
  // Each event adds at most one dialog; the extra two are for the outcome and the question.
  g->dialogs.reserve(g->dialogs.size() + events.size() + 2);
  NewsNames names(*this);
  // Events A, B, C push their dialogs as C, B, A, leaving A to be read first. Lines are collected
  // in the same order and reversed below.
  for (auto e = events.rbegin(); e != events.rend(); ++e) {
    // Older lines than the log keeps are never built.
    NewsText t(names, *e, lines.size() < MESSAGE_LOG_LIMIT);
    // The dialog must come before the log line, because `take_for_log` moves the text out.
    if (std::optional<Dialog> d = event_dialog(names, *e, t)) g->dialogs.push_back(std::move(*d));
    if (std::string l = log_line_of(t.take_for_log()); !l.empty()) lines.push_back(std::move(l));
  }
  std::reverse(lines.begin(), lines.end());
  log_messages(std::move(lines));
  if (outcome) {
    // Stops `read_outcome` from reporting the same result in the next drain.
    g->game_over = true;
    std::string text = outcome->text;
    if (text.empty() && outcome->another_won) text = lang.text(2691, "Another player has won the game.");
    g->dialogs.push_back(Dialog{Dialog::GameOver{outcome->grade, std::move(text)}});
  }
  // Pushed last, so a pending question lies on top of even the game-over page.
  if (question) g->dialogs.push_back(std::move(*question));
  rebuild_ui();
  return briefed;
}

}  // namespace kelvo::game
