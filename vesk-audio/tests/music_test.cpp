/*
 * Checks the playlist logic without any sound engine. MusicPlayer is fed requests, track ends and
 * times in milliseconds, and answers with lists of Stop and Play commands that the tests compare
 * exactly. A change of track while something plays takes two steps: a Stop is returned at once,
 * and the new track waits as pending until a tick reaches its due time. Seeds are fixed, and where
 * the random choice still matters the tests accept either track and follow on from it. The last
 * tests cover how music names are collected from a folder.
 */
#include "vesk-audio/music.hpp"

#include "vesk-audio/tests/fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kelvo::audio {
namespace {

using Stop = MusicCommand::Stop;
using Play = MusicCommand::Play;

// Wraps each bare Stop or Play in a MusicCommand, so an expected answer can be written as a plain
// list and compared as a whole.
MusicCommands cmds(std::vector<std::variant<Stop, Play>> list) {
  MusicCommands out;
  for (auto& c : list) out.push_back({c});
  return out;
}

std::vector<std::string> names_of(const MusicPlayer& p) {
  std::vector<std::string> out;
  for (const MusicTrack& t : p.tracks()) out.push_back(t.name);
  return out;
}

// The track a single Play command starts.
std::size_t played(const MusicCommands& c) {
  // An ASSERT cannot be used in a function that returns a value. On an empty list or a leading
  // Stop, at() or std::get throws, which fails the test as well.
  EXPECT_EQ(c.size(), 1u);
  return std::get<Play>(c.at(0).value).track;
}

TEST(AudioRng, SeedStepAndRange) {
  AudioRng rng(0);
  // The starting state mixes the seed with a constant. Seed 0 gives the constant itself, and a
  // seed equal to the constant, which would cancel it out, gives 1.
  EXPECT_EQ(rng.state(), 0x9E3779B97F4A7C15ull);
  EXPECT_EQ(rng.next_u64(), 0x0d83b3e29a21487aull);
  // The bound is exclusive, as below(1) returning 0 shows. below(1001) therefore covers 0 to 1000,
  // the range of the starting stamps checked in the next test.
  EXPECT_EQ(rng.below(1001), 23u);
  EXPECT_EQ(AudioRng(0x9E3779B97F4A7C15ull).state(), 1u);  // never 0
  AudioRng one(7);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(one.below(1), 0u);
}

TEST(MusicPlayer, SortsAndMarksCategories) {
  auto p = MusicPlayer::create({"x.mp3", "c.mp3", "B.mp3", "w.mp3", "a.mp3"}, AudioRng(1));
  EXPECT_EQ(names_of(p), (std::vector<std::string>{"a.mp3", "B.mp3", "c.mp3", "w.mp3", "x.mp3"}));
  // The menu category 0 goes to B.mp3 and not to a.mp3, the head of the list, because a capital B
  // is lower than a small a in plain bytes. Special is set for the tracks outside the common
  // category 1.
  const std::uint8_t categories[] = {1, 0, 2, 3, 1};
  const bool special[] = {false, true, true, true, false};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(p.tracks()[i].category, categories[i]) << i;
    EXPECT_EQ(p.tracks()[i].special, special[i]) << i;
    EXPECT_LE(p.tracks()[i].stamp, 1000u);
  }
  // Stamps handed out later start above the highest starting value of 1000, so a track that was
  // chosen counts as newer than one that was not.
  EXPECT_EQ(p.next_stamp(), 2000u);
  EXPECT_EQ(p.current(), std::nullopt);
  EXPECT_EQ(p.category(), std::nullopt);

  // Folded order first, then plain bytes; "C" is both the smallest name and
  // the first with C, and the later mark wins.
  auto q = MusicPlayer::create({"ab", "AB", "Ab", "a", "C"}, AudioRng(1));
  EXPECT_EQ(names_of(q), (std::vector<std::string>{"a", "AB", "Ab", "ab", "C"}));
  EXPECT_EQ(q.tracks()[4].category, 2);
  EXPECT_EQ(q.tracks()[0].category, 1);

  EXPECT_TRUE(MusicPlayer::create({}, AudioRng(1)).tracks().empty());
}

TEST(MusicPlayer, NameLengthAndCountLimits) {
  // The limit of 40 characters includes the extension: 36 + 4 is kept, 37 + 4 is left out.
  const std::string n40 = std::string(36, 'k') + ".mp3";
  const std::string n41 = std::string(37, 'k') + ".mp3";
  auto p = MusicPlayer::create({n41, n40}, AudioRng(1));
  EXPECT_EQ(names_of(p), std::vector<std::string>{n40});

  std::vector<std::string> many;
  // Names are added from t60 down to t00. Keeping t00 to t59 shows that the list is sorted before
  // it is cut to 60; cutting first would have lost t00.
  for (int i = 60; i >= 0; --i) many.push_back(fmt::format("t{:02}.mp3", i));
  auto q = MusicPlayer::create(many, AudioRng(1));
  ASSERT_EQ(q.tracks().size(), 60u);
  EXPECT_EQ(q.tracks().front().name, "t00.mp3");
  EXPECT_EQ(q.tracks().back().name, "t59.mp3");
}

TEST(MusicPlayer, GameRotationAlternatesAndMenuWaitsForTheFade) {
  auto p = MusicPlayer::create({"a.mp3", "B.mp3", "c.mp3", "w.mp3", "x.mp3"}, AudioRng(42));
  // Positions in the sorted list. The tracks a and x are the only ones in category 1, so the game
  // rotation can do nothing but alternate between them.
  const std::size_t a = 0, b = 1, x = 4;
  const std::size_t first = played(p.set_category(1, 0));
  EXPECT_TRUE(first == a || first == x);
  EXPECT_EQ(p.set_category(1, 5), MusicCommands{});
  const std::size_t other = first == a ? x : a;
  EXPECT_EQ(p.on_track_end(), cmds({Play{other, 0}}));
  EXPECT_EQ(p.on_track_end(), cmds({Play{first, 0}}));
  EXPECT_EQ(p.on_track_end(), cmds({Play{other, 0}}));

  EXPECT_EQ(p.set_category(0, 1000), cmds({Stop{1300}}));
  // The due time is the request time plus the fade: 1000 + 1300 = 2300. The ticks at 2299 and 2300
  // test both sides of it.
  EXPECT_EQ(p.pending(), (PendingTrack{b, 2300}));
  EXPECT_EQ(p.set_category(0, 1100), MusicCommands{});  // also while fading
  EXPECT_EQ(p.on_track_end(), MusicCommands{});         // ignored while a start waits
  EXPECT_EQ(p.tick(2299), MusicCommands{});
  EXPECT_EQ(p.tick(2300), cmds({Play{b, 500}}));
  EXPECT_EQ(p.current(), b);
  EXPECT_EQ(p.pending(), std::nullopt);
  // The menu track is special: it plays again at its end.
  EXPECT_EQ(p.on_track_end(), cmds({Play{b, 0}}));
  EXPECT_EQ(p.set_category(256, 3000), MusicCommands{});
}

TEST(MusicPlayer, RequestsWhileWaitingReplaceThePendingStart) {
  auto p = MusicPlayer::create({"a.mp3", "p.mp3", "q.mp3"}, AudioRng(3));
  EXPECT_EQ(played(p.set_category(0, 0)), 0u);
  EXPECT_EQ(p.set_category(1, 100), cmds({Stop{1300}}));
  const std::size_t waiting = p.pending()->track;
  EXPECT_EQ(p.pending()->due, 1400u);
  // A next-track request picks another game track and restarts the wait.
  EXPECT_EQ(p.start(600), cmds({Stop{1300}}));
  EXPECT_NE(p.pending()->track, waiting);
  EXPECT_EQ(p.pending()->due, 1900u);
  EXPECT_EQ(p.tick(1400), MusicCommands{});
  EXPECT_EQ(p.tick(5000).size(), 1u);
}

TEST(MusicPlayer, SingleTrackServesEveryCategory) {
  auto p = MusicPlayer::create({"intro.mp3"}, AudioRng(9));
  ASSERT_TRUE(p.tracks()[0].special);
  EXPECT_EQ(p.tracks()[0].category, 0);
  EXPECT_EQ(p.set_category(0, 0), cmds({Play{0, 500}}));
  EXPECT_EQ(p.on_track_end(), cmds({Play{0, 0}}));
  // Into a game: the same track fades out and comes back.
  EXPECT_EQ(p.set_category(1, 10), cmds({Stop{1300}}));
  // With no track in category 1, the game falls back on the only track there is. It is still faded
  // out first and is due at 10 + 1300 = 1310.
  EXPECT_EQ(p.pending(), (PendingTrack{0, 1310}));
  // Back to the menu before it started: the pending start is that track already.
  EXPECT_EQ(p.set_category(0, 20), MusicCommands{});
  EXPECT_EQ(p.category(), 0);
  EXPECT_EQ(p.tick(1310), cmds({Play{0, 500}}));
  // Next track on the menu: the one track again, after the fade.
  EXPECT_EQ(p.start(2000), cmds({Stop{1300}}));
  EXPECT_EQ(p.tick(3300), cmds({Play{0, 500}}));
}

TEST(MusicPlayer, EmptyPlaylistDoesNothing) {
  auto p = MusicPlayer::create({}, AudioRng(1));
  EXPECT_EQ(p.set_category(1, 0), MusicCommands{});
  // A request that finds no track is not remembered, so the category stays unset.
  EXPECT_EQ(p.category(), std::nullopt);
  EXPECT_EQ(p.start(0), MusicCommands{});
  EXPECT_EQ(p.tick(0), MusicCommands{});
  EXPECT_EQ(p.on_track_end(), MusicCommands{});
  EXPECT_EQ(p.pick(1), std::nullopt);
}

TEST(MusicPlayer, FourTracksRepeatInOrder) {
  auto p = MusicPlayer::create({"a.mp3", "p.mp3", "q.mp3", "r.mp3", "s.mp3"}, AudioRng(77));
  std::vector<std::size_t> order = {played(p.set_category(1, 0))};
  for (int i = 0; i < 11; ++i) order.push_back(played(p.on_track_end()));
  EXPECT_EQ(std::set<std::size_t>(order.begin(), order.begin() + 4), (std::set<std::size_t>{1, 2, 3, 4}));
  // Leaving out the three newest of four tracks leaves one candidate, the oldest. The random order
  // of the first round therefore repeats for good.
  for (std::size_t i = 4; i < order.size(); ++i) EXPECT_EQ(order[i], order[i - 4]) << i;
}

TEST(MusicPlayer, PickAvoidsTheThreeNewest) {
  auto p = MusicPlayer::create({"a.mp3", "p.mp3", "q.mp3", "r.mp3", "s.mp3", "t.mp3", "u.mp3"}, AudioRng(5));
  std::set<std::size_t> seen;
  for (int i = 0; i < 200; ++i) {
    std::vector<std::pair<std::uint32_t, std::size_t>> stamps;
    for (std::size_t t = 1; t < p.tracks().size(); ++t) stamps.push_back({p.tracks()[t].stamp, t});
    // Sorting through reverse iterators puts the highest stamp first, so entries 0 to 2 are the
    // three tracks chosen most recently.
    std::sort(stamps.rbegin(), stamps.rend());
    const std::size_t choice = p.pick(1).value();
    ASSERT_NE(choice, 0u);  // the menu track is not in the rotation
    for (int k = 0; k < 3; ++k) EXPECT_NE(choice, stamps[k].second);
    seen.insert(choice);
  }
  EXPECT_EQ(seen.size(), 6u);
  // Every pick moves the next stamp on by 1000, so 200 picks end at 202000. pick therefore changes
  // the player and is not a plain query.
  EXPECT_EQ(p.next_stamp(), 2000u + 200 * 1000);
}

TEST(ListMusic, KeepsMp3NamesInAnyCase) {
  testing::TempGame dir;
  for (const char* name : {"Song.MP3", "x.Mp3", "song.mp3.bak", ".mp3", "song.ogg", "mp3", "a.mp3"})
    dir.touch(std::string("data2/") + name);
  std::filesystem::create_directories(dir.path() / "data2" / "folder.mp3");
  auto names = list_music(dir.path() / "data2");
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  // Only the name decides, so even a directory called folder.mp3 is listed. A bare .mp3 is left
  // out, since it has no name before the extension.
  EXPECT_EQ(*names, (std::vector<std::string>{"Song.MP3", "a.mp3", "folder.mp3", "x.Mp3"}));
  EXPECT_FALSE(list_music(dir.path() / "missing"));
}

TEST(ListMusic, InvalidNamesBecomeReplacementCharacters) {
  testing::TempGame dir;
  dir.touch("data2/b\xFF.mp3");
  auto names = list_music(dir.path() / "data2");
  ASSERT_TRUE(names);
  // The byte FF cannot occur in UTF-8 and is replaced by U+FFFD, which takes the three bytes EF BF
  // BD.
  EXPECT_EQ(*names, std::vector<std::string>{"b\xEF\xBF\xBD.mp3"});
}

}  // namespace
}  // namespace kelvo::audio
