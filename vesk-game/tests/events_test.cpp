/*
 * Feeds hand-built simulation events to an open game and compares what drain_sim_events leaves
 * behind: the lines of message_log, the stack in dialogs and the rebuilt UI. An event goes into
 * the world's list as raw bytes plus texts, the drain empties that list, and the expected wording
 * is mostly built from the app's own language table. The log has its newest line at the front,
 * while the dialog at the back of the stack is on top and belongs to the oldest event. The later
 * tests call the text helpers directly: news lines, word joining, number formats and finance
 * notices.
 */
#include "app_fixture.hpp"

#include <cmath>
#include <cstdint>
#include "vesk-formats/records/person.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/screen/events.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-sim/event_fields.hpp"

namespace kelvo::game {
namespace {

using testing::AppTest;
namespace f = sim::event_field;

// Only the kind byte is written; the other fields keep what a new SimEvent holds, so a test sets
// just the fields its kind reads.
sim::SimEvent event(std::uint8_t kind) {
  sim::SimEvent e;
  e.bytes[f::KIND] = kind;
  return e;
}

sim::SimEvent company_event(std::uint8_t kind, std::int32_t company) {
  sim::SimEvent e = event(kind);
  sim::put(e, f::COMPANY, company);
  return e;
}

// Scenario messages are kind 0. The mode picks the form of the dialog, and the trigger travels
// through to the buttons, so that an answer can be matched with the message that asked.
sim::SimEvent scenario_message(std::uint8_t mode, std::uint8_t trigger, std::vector<std::string> texts) {
  sim::SimEvent e = event(0);
  sim::put(e, f::MESSAGE_OUTPUT, mode);
  sim::put(e, f::MESSAGE_TRIGGER, trigger);
  e.texts = std::move(texts);
  return e;
}

struct DrainTest : AppTest {
  GameSession* g = nullptr;
  std::int32_t company = 0;

  // The log and the stack are emptied after opening, so the sizes and indexes in the tests count
  // only what the drain adds.
  void SetUp() override {
    g = &open("games/DEMO.GAM");
    g->dialogs.clear();
    g->message_log.clear();
    company = player_company(*g->world.state).value();
  }
  std::vector<sim::SimEvent>& events() { return g->world.state->events; }
  // Counts from the back of the stack: message(0) is the dialog on top. std::get throws if that
  // dialog is not a Message, which fails the test.
  const Dialog::Message& message(std::size_t from_top) {
    return std::get<Dialog::Message>(g->dialogs.at(g->dialogs.size() - 1 - from_top).value);
  }
  std::string lng(std::uint32_t id, std::string_view english) { return app->lang.text(id, english); }
};

// An empty list leaves the UI alone, but a consumed event rebuilds it even when it shows nothing.
// The return value is false in both cases, so it does not tell whether a rebuild took place.
TEST_F(DrainTest, NothingHappenedNothingRebuilt) {
  std::size_t marker = testing::mark_ui(*app);
  EXPECT_FALSE(app->drain_sim_events());
  EXPECT_FALSE(testing::rebuilt_since(*app, marker));
  events().push_back(event(17));  // unknown kinds are consumed quietly
  EXPECT_FALSE(app->drain_sim_events());
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(g->dialogs.empty());
  EXPECT_TRUE(g->message_log.empty());
  EXPECT_TRUE(testing::rebuilt_since(*app, marker));
}

TEST_F(DrainTest, EventsLogAndStackInTheirOrder) {
  // The three events show the two orders at once. The bankruptcy comes first, so its line sinks to
  // index 2 of the log while its dialog ends on top; the event of kind 5 comes last and leaves
  // only a line, at index 0.
  sim::SimEvent economy = event(2);
  sim::put(economy, f::ECONOMY_NEW, std::uint8_t{9});  // held to 4
  events() = {company_event(7, company), economy, company_event(5, company)};
  EXPECT_FALSE(app->drain_sim_events());
  ASSERT_EQ(g->message_log.size(), 3u);
  const std::string bankrupt =
      fill_placeholders(lng(182, "%1 has declared bankruptcy!"),
                        std::vector<std::string_view>{company_name(g->world, company)});
  EXPECT_EQ(g->message_log[2].text, news_log_line(bankrupt));
  EXPECT_EQ(g->message_log[0].text,
            news_log_line(fill_placeholders(lng(166, "%1 has just started the %2."),
                                            std::vector<std::string_view>{chairman_name(g->world, company),
                                                                          company_name(g->world, company)})));
  ASSERT_EQ(g->dialogs.size(), 2u);
  EXPECT_EQ(message(0).text, bankrupt);
  EXPECT_EQ(message(0).buttons, (std::vector<DialogButton>{{lng(451, "OK")}}));
  const auto& news = std::get<Dialog::News>(g->dialogs[0].value);
  EXPECT_EQ(news.headline, lng(1219, ""));
  EXPECT_EQ(news.body, app->lang.app_fmt("The economy is now: %1.", {lng(1219, "")}));
}

TEST_F(DrainTest, ChoiceMessagesAndBriefings) {
  // Each expected button lists its label, whether it is enabled, its place among the answers and
  // the trigger. Mode 2 gives one button, labelled OK when the second text is empty; mode 5 gives
  // two, with answers 0 and 1; mode 1 becomes a News dialog with the first two texts as headline
  // and body.
  events() = {scenario_message(2, 3, {"Pick", "", ""}), scenario_message(2, 1, {"Pick", "Left", ""}),
              scenario_message(5, 6, {"Pick", "Left", "Right"}), scenario_message(1, 6, {"Head", "Sub", ""})};
  EXPECT_TRUE(app->drain_sim_events());
  ASSERT_EQ(g->dialogs.size(), 4u);
  EXPECT_EQ(message(0).buttons, (std::vector<DialogButton>{{lng(451, "OK"), true, 0, 3}}));
  EXPECT_EQ(message(1).buttons, (std::vector<DialogButton>{{"Left", true, 0, 1}}));
  EXPECT_EQ(message(2).buttons, (std::vector<DialogButton>{{"Left", true, 0, 6}, {"Right", true, 1, 6}}));
  EXPECT_EQ(std::get<Dialog::News>(g->dialogs[0].value), (Dialog::News{"Head", "Sub", ""}));

  // With the look-ahead on, the world asks instead.
  g->dialogs.clear();
  // The same message as before now opens no dialog, yet its text still reaches the log.
  g->world.look_ahead = 1;
  events() = {scenario_message(2, 3, {"Pick", "", ""})};
  app->drain_sim_events();
  EXPECT_TRUE(g->dialogs.empty());
  EXPECT_EQ(g->message_log.front().text, "Pick");
}

TEST_F(DrainTest, APendingQuestionIsBuiltOnceAndAgainWhenClosed) {
  g->world.pending_question = sim::Prompt{{"Lay the branch?", "", ""}};
  // The id is the question's counterpart of a trigger: it comes back as the last value of the OK
  // button below.
  g->world.pending_question_id = 4;
  app->drain_sim_events();
  ASSERT_EQ(g->dialogs.size(), 1u);
  EXPECT_EQ(message(0), (Dialog::Message{"", "Lay the branch?", {{lng(451, "OK"), true, 0, 4}}}));
  // With another dialog on top, the question is no longer the top one but still lies in the stack.
  // The drain has to find it there, or each call would add a copy.
  app->push_dialog(Dialog{Dialog::FileOptions{}});
  app->drain_sim_events();
  EXPECT_EQ(g->dialogs.size(), 2u);
  GameDialogs::action(*app, action_id(DialogAction::Close));
  // The first Close removes the file options, the second the question. pending_question is still
  // set, so the next drain has to build the dialog again.
  GameDialogs::action(*app, action_id(DialogAction::Close));  // closed without an answer
  app->drain_sim_events();
  EXPECT_EQ(g->dialogs.size(), 1u);
}

TEST_F(DrainTest, GameOverLiesBetweenTheQuestionAndTheEvents) {
  // Outcome 4 together with won = 1 has to read as a defeat, because another player took the game.
  g->world.state->rules.emplace();
  g->world.state->rules->outcome = 4;
  g->world.state->rules->won = 1;
  g->world.pending_question = sim::Prompt{{"Q", "A", "B"}};
  events() = {company_event(15, company), company_event(7, company)};
  app->drain_sim_events();
  // From the top down the stack holds the question, the game over, the dividend notice of kind 15
  // and the bankruptcy of kind 7. The last two keep their event order, the earlier one above.
  ASSERT_EQ(g->dialogs.size(), 4u);
  EXPECT_EQ(message(0).buttons.size(), 2u);
  EXPECT_EQ(std::get<Dialog::GameOver>(g->dialogs[2].value),
            (Dialog::GameOver{GoalGrade::Defeat, lng(2691, "Another player has won the game.")}));
  EXPECT_EQ(message(2).text, lng(2274, "Your board of directors has suspended the dividend."));
  EXPECT_TRUE(g->game_over);
  // Clearing the stack leaves game_over set, and that flag keeps the announcement from returning.
  // The one dialog that does come back is the question, which is still pending.
  g->dialogs.clear();
  app->drain_sim_events();  // announced once
  EXPECT_EQ(g->dialogs.size(), 1u);

  // With the flag, the question and the outcome all reset, nothing is left to announce; an outcome
  // of 0 must not end the game.
  g->game_over = false;
  g->world.pending_question.reset();
  g->world.state->rules->outcome = 0;
  g->dialogs.clear();
  EXPECT_FALSE(app->drain_sim_events());
  EXPECT_TRUE(g->dialogs.empty());
}

TEST_F(DrainTest, NamesAreEmptyWithoutTheDataTables) {
  app->data_tables.reset();
  // One valid company and one negative id: both must give an empty name and neither may fail.
  // message(1) belongs to the second event, with id -5, and message_log[1] to the first, so the
  // two checks cover both ids.
  events() = {company_event(7, company), company_event(7, -5)};
  app->drain_sim_events();
  const std::string text =
      fill_placeholders(lng(182, "%1 has declared bankruptcy!"), std::vector<std::string_view>{""});
  EXPECT_EQ(message(1).text, text);
  EXPECT_EQ(g->message_log[1].text, news_log_line(text));
  EXPECT_EQ(g->message_log[1].text.front(), text.at(1));  // the leading space is gone
}

TEST_F(DrainTest, MarginNoticesOpenADialogOnlyForTheHumanPlayer) {
  const std::optional<HumanPlayer> human = human_player(g->world);
  ASSERT_TRUE(human && human->human);
  sim::SimEvent mine = event(13);
  sim::put(mine, f::PERSON, human->person_id);
  sim::SimEvent theirs = event(14);
  // The id next to the player's own is enough to make the notice somebody else's: it is logged but
  // opens no dialog.
  sim::put(theirs, f::PERSON, human->person_id + 1);
  theirs.texts = {"Rival\xFF"};  // not UTF-8
  events() = {mine, theirs};
  app->drain_sim_events();
  EXPECT_EQ(g->message_log.size(), 2u);
  ASSERT_EQ(g->dialogs.size(), 1u);
  // The invalid byte 0xFF must come out as U+FFFD, the three bytes EF BF BD, so that the log line
  // is valid UTF-8.
  EXPECT_NE(g->message_log[0].text.find("Rival\xEF\xBF\xBD"), std::string::npos);
}

TEST_F(DrainTest, VoteResultsListTheHolders) {
  const std::optional<HumanPlayer> human = human_player(g->world);
  sim::SimEvent vote = event(9);
  sim::put(vote, f::MERGER_PRICE, 45);
  vote.texts = {"A", "B"};
  // The total is the named holders plus the rest: 2500 + 100 = 2600. The side against is left
  // empty to show that it still gets its heading, an "other" row of 0 and a total of 0.
  vote.tally =
      sim::VoteTally{.yes = {{human->person_id, 2500}}, .float_yes = 100, .total_yes = 2600, .no = {}};
  events() = {vote};
  app->drain_sim_events();
  const std::string head = unescape_newlines(lng(25, "Merger Fails!!!"));
  // The log gets a short form with both company names and the price, while the dialog below
  // carries the whole list of votes.
  EXPECT_EQ(g->message_log[0].text, news_log_line(head + " A -> B ($45)"));
  const std::string other = unescape_newlines(lng(19, "Other Investors"));
  EXPECT_EQ(message(0).text, head + "\n\n" + unescape_newlines(lng(63, "Votes in favor")) + "\n" +
                                 person_name(g->world, std::uint64_t(human->person_id)) + ": 2,500\n" +
                                 other + ": 100\n= 2,600\n\n" + unescape_newlines(lng(64, "Votes against")) +
                                 "\n" + other + ": 0\n= 0");
}

// A burst longer than the log: the log keeps the newest lines, counting only
// events with a text, and every dialog still shows its event's whole text.
TEST_F(DrainTest, ABurstLongerThanTheLogKeepsItsNewestLinesAndEveryDialog) {
  const std::optional<HumanPlayer> human = human_player(g->world);
  ASSERT_TRUE(human && human->human);
  sim::SimEvent connected = company_event(6, company);
  sim::put(connected, f::CONNECTED_FIRST, 1);
  sim::put(connected, f::CONNECTED_SECOND, 2);
  sim::SimEvent to_human = event(13);
  sim::put(to_human, f::PERSON, human->person_id);
  sim::SimEvent to_rival = event(14);
  sim::put(to_rival, f::PERSON, human->person_id + 1);
  to_rival.texts = {"Rival"};
  // An event, and whether it opens a dialog.
  const std::vector<std::pair<sim::SimEvent, bool>> kinds{
      {event(2), true},
      {company_event(5, company), false},
      {connected, false},
      {company_event(7, company), true},
      {event(17), false},                    // no text, no line
      {scenario_message(0, 0, {""}), true},  // a dialog without a line
      {to_human, true},
      {to_rival, false},
      {company_event(8, company), false},
  };
  std::vector<sim::SimEvent> burst;
  std::vector<std::string> texts_with_dialogs;  // oldest first
  std::vector<std::string> lines;               // newest first
  for (std::size_t i = 0; i < 130; ++i) {
    // 5 and 9 have no common factor, so i * 5 mod 9 runs 0, 5, 1, 6, 2, 7, 3, 8, 4 and meets each
    // kind once in nine steps. The 130 events are 14 full rounds and four more, which mixes kinds
    // with and without lines or dialogs.
    const auto& [e, dialog] = kinds[(i * 5) % kinds.size()];
    burst.push_back(e);
    if (dialog) texts_with_dialogs.push_back(sim_event_news_text(*app, e));
  }
  // Walks from the newest event backwards and skips empty lines without counting them, so `lines`
  // has the same order as the log.
  for (auto e = burst.rbegin(); e != burst.rend() && lines.size() < MESSAGE_LOG_LIMIT; ++e)
    if (std::string l = news_log_line(sim_event_news_text(*app, *e)); !l.empty()) lines.push_back(l);
  // Makes sure the burst really fills the log; with fewer lines the cut at the limit would go
  // untested.
  ASSERT_EQ(lines.size(), MESSAGE_LOG_LIMIT);
  events() = burst;
  app->drain_sim_events();
  ASSERT_EQ(g->message_log.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(g->message_log[i].text, lines[i]) << i;
  ASSERT_EQ(g->dialogs.size(), texts_with_dialogs.size());
  for (std::size_t i = 0; i < texts_with_dialogs.size(); ++i) {
    // The first entry of texts_with_dialogs is the oldest event's text and is compared with the
    // last element of dialogs, the top of the stack.
    const Dialog& d = g->dialogs[texts_with_dialogs.size() - 1 - i];  // the oldest event's is lowest
    // Economy events open a News dialog and the others here a Message, so the text is taken from
    // whichever the event produced.
    const auto* news = std::get_if<Dialog::News>(&d.value);
    EXPECT_EQ(news ? news->body : std::get<Dialog::Message>(d.value).text, texts_with_dialogs[i]) << i;
  }
}

TEST(NewsLogLine, FirstParagraphOnOneLine) {
  // A line holds 120 characters at most. Here the spaces collapse to one, giving 137 characters;
  // the cut at 117 leaves a space at the end, which is dropped before the dots, so 116 letters
  // remain. A text of exactly 120 stays whole.
  const std::string long_text = std::string(116, 'a') + "   " + std::string(20, 'b');
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Word\n\nMore text\n\nAnd more", "Word"},
      {"  one   two\n three  ", "one two three"},
      {"", ""},
      {std::string(120, 'x'), std::string(120, 'x')},
      {long_text, std::string(116, 'a') + "..."},
      {std::string(130, 'c'), std::string(117, 'c') + "..."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(news_log_line(in), out) << in;
  // 131 characters in 132 bytes. The cut keeps 117 characters, the two-byte letter and 116 x, and
  // adds three dots: 121 bytes.
  const std::string wide = news_log_line("\xC3\xA9" + std::string(130, 'x'));
  EXPECT_EQ(wide.substr(0, 2), "\xC3\xA9");
  EXPECT_EQ(wide.size(), 2 + 116 + 3u);  // characters, not bytes
}

// The quick check reads eight bytes at a time: put each odd piece at every
// place across two of those reads and compare with the words split one by one.
TEST(JoinWords, AgreesWithTheWordSplitWhereverTheOddPieceLies) {
  // The pieces mix white space of one, two and three bytes, characters that merely share a lead
  // byte with such space, and bytes that are not valid UTF-8 on their own.
  for (const std::string_view odd : {" ", "  ", "\t", "\n", "\x7F", "\xC3\xA9", "\xC2\xA0", "\xC2\xA9",
                                     "\xE2\x80\x83", "\xE2\x82\xAC", "\xC3", "\x85"}) {
    for (std::size_t at = 0; at <= 19; ++at) {
      std::string text = "abcd efgh ijkl mnop";
      text.insert(at, odd);
      std::string split;
      for (std::string_view w : unicode_words(text)) split += (split.empty() ? "" : " ") + std::string(w);
      EXPECT_EQ(join_words(text), split) << at << " " << odd;
      // The quick check may say no to a text that is already joined, but a yes must be right: then
      // the text has to equal its words joined by single spaces.
      if (words_joined(text)) {
        EXPECT_EQ(text, split) << at << " " << odd;
      }
    }
  }
  EXPECT_TRUE(words_joined("abcdefg hijklmno p"));
  EXPECT_FALSE(words_joined("abcdefg  hijklmno"));  // the two spaces straddle two reads
  // The trailing space is the ninth byte, outside the first full read, so the handling of the
  // remainder must catch it.
  EXPECT_FALSE(words_joined("abcdefgh "));
}

// The check runs over whole vectors without early exits: against the rule
// read byte by byte, for every byte value at each end and in the middle of
// texts around the vector widths, and for texts drawn from the bytes at the
// edges of the rule.
TEST(JoinWords, TheVectorCheckAgreesWithTheByteRule) {
  const auto by_bytes = [](std::string_view text) {
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) return false;
    bool space_before = false;
    for (const char c : text) {
      const auto b = static_cast<std::uint8_t>(c);
      // Bytes up to 0x20 hold the ASCII white space. 0xC2 is refused because it leads U+0085 and
      // U+00A0, and lead bytes from 0xE0 on because the wider spaces start there. That also
      // refuses harmless characters, which then take the slower way.
      const bool plain = (b > 0x20 && b < 0xC0) || (b >= 0xC3 && b <= 0xDF);
      if (b == 0x20 ? space_before : !plain) return false;
      space_before = b == 0x20;
    }
    return true;
  };
  // The lengths lie on both sides of 16, 32 and 64, where a loop over whole vectors hands over to
  // its remainder. At length 1 the three places are the same byte.
  for (const std::size_t len : {1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 120}) {
    for (int b = 0; b < 256; ++b) {
      for (const std::size_t at : {std::size_t{0}, len / 2, len - 1}) {
        std::string text(len, 'x');
        text[at] = static_cast<char>(b);
        EXPECT_EQ(words_joined(text), by_bytes(text)) << len << " " << b << " at " << at;
      }
    }
  }
  const std::string_view edges = " ax\x1F\x7F\xBF\xC0\xC2\xC3\xDF\xE0\xFF";
  std::uint32_t seed = 12345;
  for (int round = 0; round < 5000; ++round) {
    // Unsigned arithmetic wraps, so the fixed seed gives the same texts on every run. The low bits
    // of such a generator repeat quickly, hence the shift by 8. Lengths run from 0 to 69 and
    // include the empty text.
    seed = seed * 1664525 + 1013904223;
    std::string text((seed >> 8) % 70, 'a');
    for (char& c : text) {
      seed = seed * 1664525 + 1013904223;
      const std::uint32_t pick = (seed >> 8) % 40;  // mostly letters and spaces
      // Of 40 picks, 0 to 11 take a byte from `edges`, 12 to 29 an 'a' and 30 to 39 a space, so
      // double spaces turn up often.
      c = pick < edges.size() ? edges[pick] : pick < 30 ? 'a' : ' ';
    }
    EXPECT_EQ(words_joined(text), by_bytes(text)) << text;
  }
}

// ---- names and numbers ----

TEST(NumberTexts, GroupsAndPlaceholders) {
  // Halves round away from zero: 0.5 gives $1 and -1234567.5 gives -$1,234,568. A value that
  // rounds to zero loses its minus sign, and NaN shows as $0.
  const std::vector<std::pair<double, std::string>> money{
      {0, "$0"},   {1234, "$1,234"}, {-1234567.5, "-$1,234,568"}, {0.5, "$1"}, {-0.4, "$0"},
      {NAN, "$0"}, {999, "$999"}};
  for (const auto& [v, text] : money) EXPECT_EQ(group_digits(v), text) << v;
  EXPECT_EQ(money_text_plain(0), "0");
  EXPECT_EQ(money_text_plain(-1234), "-1,234");
  // The smallest 64-bit value has no positive counterpart, so the digits cannot be had by simply
  // negating it.
  EXPECT_EQ(money_text_plain(INT64_MIN), "-9,223,372,036,854,775,808");
  EXPECT_EQ(i32_to_string(-3), "-3");
  // A backslash before another backslash is not an escape: of the two, the first stays and the
  // second forms a line break with the n. That break and the outer spaces are then trimmed.
  EXPECT_EQ(unescape_newlines("  a\\nb\\\\n "), "a\nb\\");  // the last break is trimmed
  const std::vector<std::string> two{"1", "2"};
  // The values are used in order, and a %s without a value left becomes empty.
  EXPECT_EQ(replace_percent_s("%s and %s and %s!", two), "1 and 2 and !");
  EXPECT_EQ(replace_percent_s("none", two), "none");
}

TEST_F(AppTest, FinanceNotices) {
  make();
  auto notice = [&](sim::SimEvent e) { return finance_notice_text(*app, e); };
  sim::SimEvent margin = event(13);
  // Months count from 0 and wrap after twelve: 13 is 1 again, February.
  sim::put(margin, f::MARGIN_MONTH, std::uint8_t{13});
  EXPECT_EQ(notice(margin), replace_percent_s(unescape_newlines(app->lang.text(
                                                  2270, "Your broker called the margin by the end of %s.")),
                                              std::vector<std::string>{app->lang.text(1442, "February")}));
  sim::SimEvent sold = event(14);
  sim::put(sold, f::BROKER_SHARES, 2500);
  sold.texts = {"Coast Line"};
  EXPECT_NE(notice(sold).find("2,500"), std::string::npos);
  // A copy of the sale that differs only in its variant, so the other wording can come from
  // nothing else.
  sim::SimEvent squeeze = sold;
  sim::put(squeeze, f::BROKER_VARIANT, std::uint8_t{2});
  EXPECT_EQ(notice(squeeze), fill_placeholders(unescape_newlines(app->lang.text(
                                                   2273, "You were caught in a short squeeze: %1, %2.")),
                                               std::vector<std::string_view>{"Coast Line", "2,500"}));
  sim::SimEvent reduced = event(16);
  sim::put(reduced, f::DIVIDEND, 1.5F);
  EXPECT_NE(notice(reduced).find("$1.50"), std::string::npos);
  // Kinds that are not finance notices give an empty text.
  EXPECT_EQ(notice(event(8)), "");
  EXPECT_EQ(notice(event(17)), "");
  // Without a single named holder the list still has its four fixed rows.
  EXPECT_EQ(stock_holder_rows(*app, "Votes", {}, 0, 0).size(), 4u);
}

}  // namespace
}  // namespace kelvo::game
