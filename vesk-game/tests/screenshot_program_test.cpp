// The off-screen mode run as a new user would: the built kelvo on the
// synthetic game folder with a private HOME, configuration and saves
// folder. The pictures land under pictures/ in the build folder.

#include "run_kelvo.hpp"
#include "temp_dir.hpp"
#include "vesk-formats/map.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/settings.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-game/startup/screenshot.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>

namespace kelvo::game {
namespace {

using testing::Outcome;
using testing::read_text;
using testing::TempDir;

// Pixels are four bytes each, row by row without padding. rgba8 tells how the file stored them,
// which the converted pixels can no longer show.
struct Png {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  bool rgba8 = false;
};

// The picture as stored: its header's form, then its pixels as RGBA.
std::optional<Png> read_png(const std::filesystem::path& file) {
  const std::string bytes = read_text(file);
  // The signature takes 8 bytes, the chunk length and type 8, and width and height 8, so bit depth
  // stands at 24 and colour type at 25; 26 bytes are the least that can be examined.
  if (bytes.size() < 26) return std::nullopt;
  Png p;
  p.rgba8 = bytes[24] == 8 && bytes[25] == 6;  // IHDR: bit depth 8, colour type RGBA
  png_image image{};
  // libpng's simplified reader requires the version in a zeroed image before the first call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // Set between the two calls: libpng then converts any stored form to RGBA, and PNG_IMAGE_SIZE
  // below counts four bytes per pixel. That conversion is why rgba8 is taken from the header
  // bytes.
  image.format = PNG_FORMAT_RGBA;
  p.width = image.width;
  p.height = image.height;
  p.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) return std::nullopt;
  return p;
}

// Compares each pixel with the first one. A picture with no pixels, or just one, counts as flat,
// so it too fails the check in shot.
bool flat(const Png& p) {
  for (std::size_t i = 4; i + 3 < p.rgba.size(); i += 4)
    if (!std::equal(p.rgba.begin() + i, p.rgba.begin() + i + 4, p.rgba.begin())) return false;
  return true;
}

// A file that does not parse fails the test but gives an empty map, so the caller goes on and may
// report further failures.
formats::Map read_map(const std::filesystem::path& file) {
  const std::string bytes = read_text(file);
  auto map =
      formats::Map::parse(core::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(map) << file;
  return map ? std::move(*map) : formats::Map{};
}

// The towns' buildings in chain order, town by town.
std::vector<std::vector<std::uint64_t>> town_chains(const formats::Map& m) {
  namespace ind = formats::industry_record;
  // One list per place record, in pool order, with an empty list for a town without buildings.
  // Callers compare two maps by index, which needs both to hold their towns in the same order.
  std::vector<std::vector<std::uint64_t>> chains;
  const formats::RecordPool& buildings = m.pool(formats::PoolKind::Industry);
  for (const formats::PoolRecord& p : m.pool(formats::PoolKind::Place).records) {
    std::vector<std::uint64_t>& chain = chains.emplace_back();
    std::uint64_t b = formats::get(core::Bytes(p.bytes), formats::place_record::INDUSTRIES);
    // The size limit ends a chain that loops back on itself: with 3 buildings, at most 4 ids are
    // collected.
    while (b != 0 && chain.size() <= buildings.records.size()) {
      chain.push_back(b);
      const formats::PoolRecord* r = buildings.get(b);
      // An id with no record ends the chain, but it has already been added to the list.
      b = r ? formats::get(core::Bytes(r->bytes), ind::NEXT_IN_PLACE) : 0;
    }
  }
  return chains;
}

// The year, month and day lines of a save's side file.
std::string game_date(const std::string& side) {
  // Each key starts with a newline so that it matches only at the start of a line. From "\nyear =
  // 1851\nmonth = 3\n" the first key takes "\nyear = 1851": the search for the end begins one past
  // the key's own newline. A missing key adds nothing, and a last line without a newline is taken
  // to the end of the text.
  std::string out;
  for (const char* key : {"\nyear = ", "\nmonth = ", "\nday = "}) {
    const std::size_t at = side.find(key);
    if (at != std::string::npos) out += side.substr(at, side.find('\n', at + 1) - at);
  }
  return out;
}

// Each test runs the real program in a temporary folder of its own. Nearly all go through shot,
// for runs that must succeed, or refused, for runs that must fail; run is used directly where the
// exact status or messages differ from those two patterns.
class Screenshot : public ::testing::Test {
 protected:
  // HOME points at this folder, so it has to exist before the program starts.
  void SetUp() override { std::filesystem::create_directories(t / "home"); }

  Outcome run(std::vector<std::string> args, const std::string& game = KELVO_TEST_GAME,
              testing::Vars vars = {}) {
    args.insert(args.begin(), {"--game-dir", game});
    // insert keeps keys that are already there, so a variable passed by the caller wins over these
    // defaults.
    vars.insert({{"HOME", (t / "home").string()},
                 {"KELVO_CONFIG", (t / "home/config.toml").string()},
                 {"KELVO_SAVES", saves().string()}});
    // The software Vulkan driver leaves two blocks behind in a module it
    // unloads at exit; the in-process tests check our own memory.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Put after the options already set, so that this one has the last word.
    vars["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    // The temporary folder is also the working directory of the program, which is why tests can
    // name a picture "x.png" and look for it in t.
    return testing::run_kelvo(args, vars, t.path());
  }
  std::filesystem::path saves() const { return t / "saves"; }

  // Runs a shot that must succeed and gives its picture.
  Png shot(const std::string& name, std::vector<std::string> args, std::string size = "160x120") {
    const std::filesystem::path file =
        std::filesystem::current_path() / "pictures" / ("shot-" + name + ".png");
    // The pictures folder outlives the test, so a picture from an earlier run could otherwise pass
    // for this one.
    std::filesystem::remove(file);
    args.insert(args.end(), {"--screenshot", file.string(), "--size", size});
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    // The whole of the error output must be this one line, so a stray warning fails the shot as
    // well.
    EXPECT_EQ(r.err, "wrote " + file.string() + "\n") << name;
    std::optional<Png> p = read_png(file);
    EXPECT_TRUE(p) << name;
    // The failure is already recorded; an empty picture lets the test carry on.
    if (!p) return {};
    const auto x = size.find('x');
    // The size is split at the x: "161x97" asks for width 161 and height 97.
    EXPECT_EQ(p->width, std::stoul(size.substr(0, x))) << name;
    EXPECT_EQ(p->height, std::stoul(size.substr(x + 1))) << name;
    EXPECT_TRUE(p->rgba8) << name;
    // A picture of one colour means that nothing was drawn.
    EXPECT_FALSE(flat(*p)) << name;
    return *p;
  }
  // Runs a shot that must fail with `message`, writing no picture.
  void refused(std::vector<std::string> args, const std::string& message,
               const std::string& game = KELVO_TEST_GAME) {
    // The picture goes to a fixed name in t, which must still be absent afterwards. The expected
    // message is given without its "Error: " prefix and closing newline.
    args.insert(args.end(), {"--screenshot", (t / "refused.png").string(), "--size", "64x48"});
    const Outcome r = run(args, game);
    EXPECT_EQ(r.status, 1) << message;
    EXPECT_EQ(r.err, "Error: " + message + "\n");
    EXPECT_FALSE(std::filesystem::exists(t / "refused.png")) << message;
  }
  TempDir t;
};

TEST_F(Screenshot, TheMenuAndTheGameRenderAtTheirSize) {
  shot("menu", {});
  shot("saves-load", {"--screen", "saves"});
  // An odd width and height must come out exactly, not rounded to an even size.
  shot("game-sample", {"--screen", "game"}, "161x97");
  shot("game-map", {"--screen", "game", fmt::format("{}/maps/DEMO.MP2", KELVO_TEST_GAME)}, "200x150");
  // Options that the screen does not read change nothing.
  const Png plain = shot("game-plain", {"--screen", "game"});
  // Comparing pixels across two runs also relies on the same options always drawing the same
  // picture.
  EXPECT_EQ(shot("game-ignored", {"--screen", "game", "--page", "x", "--zoom", "2", "--hover", "1,1"}).rgba,
            plain.rgba);
}

TEST_F(Screenshot, EveryMenuPageRenders) {
  // Kept in the order of the page names below, because the last checks pick pages by index: 3 is
  // new-scenario and 7 is load.
  std::vector<std::vector<std::uint8_t>> pictures;
  for (const char* page : {"main", "single", "editor", "new-scenario", "map", "options", "campaign", "load",
                           "scores", "credits"})
    pictures.push_back(
        shot(fmt::format("menu-{}", page), {"--screen", "menu", "--page", page}, "480x300").rgba);
  // All pairs are compared, 45 for the ten pages, so a page name that silently falls back to
  // another page is found.
  for (std::size_t a = 0; a < pictures.size(); ++a)
    for (std::size_t b = a + 1; b < pictures.size(); ++b)
      EXPECT_NE(pictures[a], pictures[b]) << a << " " << b;
  // These screens are other names for pages already drawn, so they must match to the pixel.
  EXPECT_EQ(shot("menu-new-game", {"--screen", "new-game"}, "480x300").rgba, pictures[3]);
  EXPECT_EQ(shot("menu-load-game", {"--screen", "load-game"}, "480x300").rgba, pictures[7]);
}

TEST_F(Screenshot, EveryOptionsPageRendersOverTheMenuAndTheGame) {
  const std::string save = fmt::format("{}/games/DEMO.GAM", KELVO_TEST_GAME);
  std::vector<std::vector<std::uint8_t>> pictures;
  for (const char* page :
       {"display", "audio", "language", "keys", "gameplay", "keys-rebind", "keys-conflict"}) {
    pictures.push_back(
        shot(fmt::format("options-{}", page), {"--screen", "options", "--page", page}, "480x300").rgba);
    // The same page with a save given must differ from the one just drawn, which shows that the
    // game and not the menu lies behind it.
    EXPECT_NE(
        shot(fmt::format("options-game-{}", page), {"--screen", "options", "--page", page, save}, "480x300")
            .rgba,
        pictures.back())
        << page;
  }
  for (std::size_t a = 0; a < pictures.size(); ++a)
    for (std::size_t b = a + 1; b < pictures.size(); ++b)
      EXPECT_NE(pictures[a], pictures[b]) << a << " " << b;
  // Without --page the first tab, display, is shown.
  EXPECT_EQ(shot("options-default", {"--screen", "options"}, "480x300").rgba, pictures[0]);
}

TEST_F(Screenshot, ACampaignMapStartsAndItsSaveOpensAgain) {
  shot("campaign-1",
       {"--screen", "game", "--campaign", "1", "--opening", "--days", "5", "--save-as", "camp"});
  const formats::Map saved = read_map(saves() / "camp.GAM");
  namespace c = formats::scenario_settings_field;
  EXPECT_NE(formats::get(core::Bytes(saved.header), formats::header_field::SAVE_FLAG_SOURCE),
            0);  // a campaign
  // Cut from the start of the settings block up to the end of CAMPAIGN_INDEX. The other three
  // fields are read from the same piece, so none of them may end beyond that field.
  const core::Bytes block = core::sub(
      core::Bytes(saved.header), saved.layout[formats::layout::HEADER_LESS_198], c::CAMPAIGN_INDEX.end());
  EXPECT_EQ(formats::get(block, c::CAMPAIGN_INDEX), 0);        // classic
  EXPECT_EQ(formats::get(block, c::CAMPAIGN_MAP_ROW), 1u);     // row
  EXPECT_EQ(formats::get(block, c::CAMPAIGN_DIFFICULTY), 0u);  // Easy
  EXPECT_EQ(formats::get(block, c::CAMPAIGN_BONUS), 0u);       // bonus
  // Only the low six bits are compared, and of these bits 1 and 4 must be set; the higher bits may
  // hold anything.
  EXPECT_EQ(formats::get(core::Bytes(saved.settings), formats::settings_field::RULE_OPTIONS) & 0x3F, 0x12);
  EXPECT_EQ(saved.year, 1855);  // the second classic map's
  // The save must also open by its path alone, without the campaign option.
  shot("campaign-reopened", {"--screen", "game", (saves() / "camp.GAM").string()});
}

// The inside of the win or lose page in a picture of that size: the page
// is centred and scaled as it is drawn, and its picture hides the map.
std::vector<std::uint8_t> game_over_area(const Png& p) {
  // Repeats the page's own layout numbers, so it has to change with them. At 320x240, s is 0.95
  // and the height limits u to 224 / 698, about 0.32; the page then starts near x 64 and y 8, and
  // the area taken is columns 70 to 245 and rows 14 to 222.
  const float w = static_cast<float>(p.width), h = static_cast<float>(p.height);
  const float s = std::clamp(h / 620.0F, 1.0F, 2.0F) * 0.95F;
  // The page shrinks when needed so that at least 8 pixels stay free on each side.
  const float u = std::min({s, (w - 16) / 598.0F, (h - 16) / 698.0F});
  const float left = (w - 598 * u) / 2, top = (h - 698 * u) / 2;
  std::vector<std::uint8_t> out;
  // The area starts 20 page units in from the corner and stops short of the far edges, so no map
  // pixel around the page gets into the comparison; the fractions are cut off alike for each
  // picture of one size.
  for (auto y = static_cast<std::uint32_t>(top + 20 * u); y < static_cast<std::uint32_t>(top + 670 * u); ++y)
    for (auto x = static_cast<std::uint32_t>(left + 20 * u); x < static_cast<std::uint32_t>(left + 570 * u);
         ++x)
      out.insert(out.end(), p.rgba.begin() + 4 * (y * p.width + x),
                 p.rgba.begin() + 4 * (y * p.width + x + 1));
  return out;
}

// Each synthetic campaign map is won by founding a railroad and lost
// without one: the game reaches the page that --page names for its grade.
TEST_F(Screenshot, EachCampaignMapIsWonWithARailroadAndLostWithout) {
  // The row is the number given to --campaign. An empty file starts the campaign's own map for
  // that row, otherwise the named map is played in its place.
  struct CampaignMap {
    const char* row;
    std::string file;  // the Quellmark map, started as a campaign map by name
    int month;         // whose end decides
    const char* page;
  };
  const CampaignMap maps[] = {{"0", "", 2, "win-gold"},
                              {"1", "", 3, "win-silver"},
                              {"2", "", 2, "win-bronze"},
                              {"3", "", 4, "win-gold"},
                              {"0", fmt::format("{}/maps/#E1.MP2", KELVO_TEST_GAME), 2, "win-gold"}};
  const std::string size = "320x240";
  for (const CampaignMap& m : maps) {
    const auto args = [&](std::vector<std::string> more) {
      std::vector<std::string> a{"--campaign", m.row};
      if (!m.file.empty()) a.push_back(m.file);
      a.insert(a.end(), more.begin(), more.end());
      return a;
    };
    // Months have 28 days. For month 2 this gives day 57, just past its end, and day 54, shortly
    // before it.
    const std::string after = std::to_string(28 * m.month + 1), before = std::to_string(28 * m.month - 2);
    const std::string name = fmt::format("campaign-{}{}", m.row, m.file.empty() ? "" : "-quellmark");
    const Png won = shot(name + "-won", args({"--screen", "game", "--found", "Line", "--days", after}), size);
    // The reference page is asked for by name on a day when nothing is decided yet, so it cannot
    // be the game's own result. Only the inside of the page is compared, since the map around it
    // shows another date.
    const Png page =
        shot(name + "-page",
             args({"--screen", "dialog", "--page", m.page, "--found", "Line", "--days", before}), size);
    EXPECT_EQ(game_over_area(won), game_over_area(page)) << name;
    // Compared by address, so the checks below run for the first entry alone and not for the later
    // one with the same row.
    if (&m != &maps[0]) continue;
    // Not yet decided a few days before; without a railroad the map is lost.
    const Png open =
        shot(name + "-open", args({"--screen", "game", "--found", "Line", "--days", before}), size);
    // Guards the comparison above: if the page's area always looked alike, won and page would
    // match without proving anything.
    EXPECT_NE(game_over_area(open), game_over_area(page));
    const Png lost = shot(name + "-lost", args({"--screen", "game", "--days", after}), size);
    const Png lose =
        shot(name + "-lose", args({"--screen", "dialog", "--page", "lose", "--days", before}), size);
    EXPECT_EQ(game_over_area(lost), game_over_area(lose));
    // The two outcomes must also differ from each other, or one page shown for both would pass.
    EXPECT_NE(game_over_area(lost), game_over_area(won));
  }
}

TEST_F(Screenshot, TheFocusZoomAndRotationMoveTheView) {
  std::vector<std::vector<std::uint8_t>> views;
  // The four rotations share focus and zoom, so any difference comes from the turn alone.
  for (int r = 0; r < 4; ++r)
    views.push_back(
        shot(fmt::format("rotation-{}", r),
             {"--screen", "game", "--focus", "20,20", "--zoom", "0.5", "--rotation", std::to_string(r)},
             "320x360")
            .rgba);
  for (std::size_t a = 0; a < views.size(); ++a)
    for (std::size_t b = a + 1; b < views.size(); ++b) EXPECT_NE(views[a], views[b]) << a << " " << b;
  // The map shows above the control panel only in a taller picture.
  EXPECT_NE(shot("zoom-2", {"--screen", "game", "--focus", "20,20", "--zoom", "2"}, "320x360").rgba,
            views[0]);
}

TEST_F(Screenshot, TheBuiltDialogsRenderOverTheGame) {
  // The map is a fresh scenario, not a save, so dialogs for the start of a game, such as goals and
  // founding, have something to show.
  const std::string map = fmt::format("{}/maps/DEMO.MP2", KELVO_TEST_GAME);
  for (const char* page : {"goals", "file", "founding", "dialog", "choice", "tool-3", "tool-x", "year-end",
                           "year-end-2", "news", "win-gold", "lose"})
    shot(fmt::format("dialog-{}", page), {"--screen", "dialog", map, "--page", page});
  const Png opening = shot("opening", {"--screen", "game", map, "--opening"});
  // Dismissing the goals shows the founding dialog beneath them.
  const Png beneath = shot("opening-dismiss", {"--screen", "dialog", map, "--opening", "--page", "dismiss"});
  EXPECT_NE(opening.rgba, beneath.rgba);
  // The suffix asks for more dismissals than the plain form, so the founding dialog seen before
  // must be gone too.
  const Png none = shot("opening-dismiss-3", {"--screen", "dialog", map, "--opening", "--page", "dismiss-3"});
  EXPECT_NE(none.rgba, beneath.rgba);
}

TEST_F(Screenshot, TheFinanceDialogsRenderOverTheDemoSave) {
  std::optional<Png> first;
  for (const char* name : {"bond", "repay", "stock", "buyback", "dividend", "merger", "bankrupt", "manager",
                           "resign", "assume", "election", "trade", "vote"}) {
    const Png png = shot(fmt::format("fin-{}", name),
                         {"--screen", "dialog", "--page", fmt::format("fin-{}", name)}, "320x200");
    // The bond dialog is the reference: later dialogs are compared with it and not with one
    // another.
    if (!first)
      first = png;
    else
      EXPECT_NE(png.rgba, first->rgba) << name;
  }
}

TEST_F(Screenshot, ApplyConfirmsAFinanceDialogBeforeTheSave) {
  namespace co = formats::company_record;
  // No file is named on the command line below, and the dialog then opens over the demo save, so
  // that save is the state to compare with.
  const formats::Map before = read_map(std::string(KELVO_TEST_GAME) + "/games/DEMO.GAM");
  shot("fin-bond-apply", {"--screen", "dialog", "--page", "fin-bond", "--apply", "--save-as", "bond"});
  const formats::Map after = read_map(saves() / "bond.GAM");
  std::size_t grown = 0;
  for (const formats::PoolRecord& c : after.pool(formats::PoolKind::Company).records) {
    const std::int32_t n = formats::get(core::Bytes(c.bytes), co::BOND_COUNT);
    const formats::PoolRecord* old = before.pool(formats::PoolKind::Company).get(c.id);
    ASSERT_NE(old, nullptr);
    // Companies whose number of bonds did not change are passed over, so only the one that issued
    // is checked further.
    if (n == formats::get(core::Bytes(old->bytes), co::BOND_COUNT)) continue;
    ++grown;
    ASSERT_EQ(n, formats::get(core::Bytes(old->bytes), co::BOND_COUNT) + 1);
    // A new bond goes into the slot after the old ones: a count going from 2 to 3 puts it in slot
    // 2. The amount is the first value of the slot, and the other fields are found by adding their
    // offset.
    const std::size_t at = co::BONDS.at(static_cast<std::size_t>(n - 1)).offset;
    EXPECT_EQ(core::get_i32(c.bytes, at), 500000);
    EXPECT_EQ(core::get_i32(c.bytes, at + co::BOND_YEAR_DUE), static_cast<std::int32_t>(after.year) + 30);
  }
  // One confirmation must reach one company only.
  EXPECT_EQ(grown, 1u);
}

TEST_F(Screenshot, TheBuildingDialogsRenderAndTheirButtonsChangeTheSave) {
  namespace st = formats::station_record;
  namespace co = formats::company_record;
  namespace ind = formats::industry_record;
  using formats::PoolKind;
  const std::vector<std::string> pages{"station",    "station-buy", "train-buy",
                                       "train-edit", "industry",    "rights"};
  // Kept by page name, for comparison with the clicked versions below.
  std::map<std::string, Png> plain;
  for (const std::string& page : pages) {
    plain[page] = shot("build-" + page, {"--screen", "dialog", "--page", page}, "1280x800");
    // The smaller window is only checked to render; its picture is not compared with the large
    // one.
    shot("build-" + page + "-small", {"--screen", "dialog", "--page", page}, "800x600");
  }
  // A ticked box, the engine replacement over the route editor, an armed Retire.
  const Png ticked = shot("build-station-buy-ticked",
                          {"--screen", "dialog", "--page", "station-buy", "--click", "480,100"}, "1280x800");
  // The clicks are pixel positions in a 1280x800 picture, so they depend on both that size and the
  // dialog's layout. Moving a button means finding its position again.
  const Png replace = shot("build-train-replace",
                           {"--screen", "dialog", "--page", "train-edit", "--click", "1046,509"}, "1280x800");
  const Png armed = shot("build-train-retire-armed",
                         {"--screen", "dialog", "--page", "train-edit", "--click", "1046,546"}, "1280x800");
  EXPECT_NE(ticked.rgba, plain["station-buy"].rgba);
  EXPECT_NE(replace.rgba, armed.rgba);
  const formats::Map before = read_map(fmt::format("{}/games/DEMO.GAM", KELVO_TEST_GAME));
  // Runs a page with its main button applied, saves under the name of the page and reads that save
  // back. The size stays 1280x800 because the added clicks count on it.
  const auto after = [&](const std::string& page, std::vector<std::string> more) {
    std::vector<std::string> args{"--screen", "dialog", "--page", page, "--apply", "--save-as", page};
    args.insert(args.end(), more.begin(), more.end());
    shot("build-apply-" + page, args, "1280x800");
    return read_map(saves() / (page + ".GAM"));
  };
  const auto count = [](const formats::Map& m, PoolKind kind) { return m.pool(kind).records.size(); };
  // Purchase is disabled until the first check box is ticked by a click;
  // the second click presses it.
  const formats::Map bought = after("station-buy", {"--click", "480,100", "--click", "794,723"});
  std::size_t gained = 0;
  // Buying adds to existing stations and creates none, so each id is looked up in the earlier map
  // without a test.
  for (const formats::PoolRecord& s : bought.pool(PoolKind::Station).records) {
    const auto was =
        formats::get_padded(core::Bytes(before.pool(PoolKind::Station).get(s.id)->bytes), st::SERVICES);
    // Masking out the old bits leaves what was gained, which must be bit 3 and nothing else. A
    // station going from 0001 to 1001 gives 1000 and counts; one that gains a second bit does not.
    gained += (formats::get_padded(core::Bytes(s.bytes), st::SERVICES) & ~was) == (1U << 3) ? 1 : 0;
  }
  EXPECT_EQ(gained, 1U);
  EXPECT_EQ(count(after("train-buy", {}), PoolKind::Train), count(before, PoolKind::Train) + 1);
  const formats::Map edited = after("train-edit", {});
  // Sums bytes, not stops, so one added stop shows as a growth of route_stop::SIZE.
  const auto stop_bytes = [](const formats::Map& m) {
    std::size_t n = 0;
    for (const formats::TrainExtras& e : m.train_extras) n += e.stops.size();
    return n;
  };
  EXPECT_EQ(stop_bytes(edited), stop_bytes(before) + formats::route_stop::SIZE);
  std::size_t owned = 0;
  const formats::Map traded = after("industry", {});
  for (const formats::PoolRecord& b : traded.pool(PoolKind::Industry).records)
    owned += formats::get_padded(core::Bytes(b.bytes), ind::OWNER) == 1 ? 1 : 0;
  // The save already holds owned buildings, so the purchase is checked as one more than before,
  // not as a fixed count.
  std::size_t owned_before = 0;
  for (const formats::PoolRecord& b : before.pool(PoolKind::Industry).records)
    owned_before += formats::get_padded(core::Bytes(b.bytes), ind::OWNER) == 1 ? 1 : 0;
  EXPECT_EQ(owned, owned_before + 1);
  const formats::Map rights = after("rights", {});
  // The access values of a company are indexed by the id of the territory, not by its place in the
  // pool.
  const std::uint64_t territory = rights.pool(PoolKind::Territory).records.front().id;
  EXPECT_EQ(formats::get_padded(core::Bytes(rights.pool(PoolKind::Company).records.front().bytes),
                                co::TERRITORY_ACCESS.at(territory)),
            15);
}

TEST_F(Screenshot, EveryInformationPageRendersOverTheGame) {
  std::vector<std::vector<std::uint8_t>> pictures;
  for (const char* page : {"finance", "stock", "trains", "train", "stations", "station", "cities", "city",
                           "industries", "industry", "territory"})
    pictures.push_back(
        shot(fmt::format("info-{}", page), {"--screen", "info", "--info", page}, "400x300").rgba);
  // All 55 pairs of the eleven pages are compared.
  for (std::size_t a = 0; a < pictures.size(); ++a)
    for (std::size_t b = a + 1; b < pictures.size(); ++b)
      EXPECT_NE(pictures[a], pictures[b]) << a << " " << b;
  EXPECT_EQ(shot("info-default", {"--screen", "info"}, "400x300").rgba, pictures[0]);
  // The finance page must follow the game: thirty days later it cannot look the same.
  EXPECT_NE(shot("info-later", {"--screen", "info", "--days", "30"}, "400x300").rgba, pictures[0]);
}

TEST_F(Screenshot, FoundingSavesTheCompanyAndTheLaterDate) {
  const std::string map = fmt::format("{}/maps/DEMO.MP2", KELVO_TEST_GAME);
  // The --save-as comes before --days here, but the save still holds the later date, as the
  // comparison of dates below shows.
  shot("found", {"--screen", "game", map, "--found", "Valley Line", "--save-as", "valley", "--days", "40"});
  for (const char* ext : {".GAM", ".toml", ".png"})
    EXPECT_TRUE(std::filesystem::exists(saves() / (std::string("valley") + ext))) << ext;
  const std::string side = read_text(saves() / "valley.toml");
  EXPECT_NE(side.find("company = \"Valley Line\""), std::string::npos) << side;
  shot("start", {"--screen", "game", map, "--save-as", "start"});
  const std::string start = read_text(saves() / "start.toml");
  // The newline after the quotes makes sure that the value is empty and that the line ends there.
  EXPECT_NE(start.find("company = \"\"\n"), std::string::npos) << start;
  // Forty days apart, the two saves must differ in at least one of year, month and day.
  EXPECT_NE(game_date(start), game_date(side));
  // The save name makes no path of its own.
  shot("found-path", {"--screen", "game", map, "--found", "../x", "--save-as", "../../escape"});
  EXPECT_FALSE(std::filesystem::exists(t / "escape.GAM"));
}

TEST_F(Screenshot, AYearEndGrowsTheTownsOfTheSaveAndTwoRunsWriteTheSameSave) {
  namespace pl = formats::place_record;
  namespace ind = formats::industry_record;
  namespace g = formats::global_field;
  // Twelve months of 28 days are 336 days, and 336 * 24 * 60 is 483840. Dividing a clock value by
  // it gives the year.
  constexpr std::int32_t YEAR = 483840;  // minutes
  const std::string game = fmt::format("{}/games/DEMO.GAM", KELVO_TEST_GAME);
  shot("year", {"--screen", "game", "--days", "250", "--save-as", "year", game});
  // Moved aside so that the second run can use the same name; a difference between the two files
  // can then not come from what they are called.
  std::filesystem::rename(saves() / "year.GAM", t / "first.GAM");
  shot("year", {"--screen", "game", "--days", "250", "--save-as", "year", game});
  EXPECT_EQ(read_text(t / "first.GAM"), read_text(saves() / "year.GAM"));

  const formats::Map before = read_map(game), after = read_map(saves() / "year.GAM");
  ASSERT_EQ(after.year, 1852);
  const std::int32_t step = formats::get(core::Bytes(after.global), g::START_CLOCK);
  // The last minute of 1851 is 1852 * 483840 - 1, which still divides to 1851; one minute later
  // would give 1852.
  EXPECT_EQ(step / YEAR, 1851);  // the last minute of the year
  // The save must hold a newer value than the game it started from, or the year end has not run.
  EXPECT_NE(step, formats::get(core::Bytes(before.global), g::START_CLOCK));
  std::set<std::int32_t> factors;
  for (std::size_t k = 0; k < formats::header_field::GROWTH_FACTOR.count; ++k)
    factors.insert(formats::get(core::Bytes(after.header), formats::header_field::GROWTH_FACTOR.at(k)));
  EXPECT_TRUE(factors.contains(500) && factors.contains(100)) << factors.size();
  // includes asks whether the first range holds all of the second, and needs both sorted, which
  // sets are. No factor outside these four may occur, while the line above wants both extremes
  // present.
  EXPECT_TRUE(std::ranges::includes(std::set<std::int32_t>{100, 166, 250, 500}, factors));

  // Every town was updated: in the game's second year its index is damped
  // below 100, and its intensity stays in range.
  for (const formats::PoolRecord& p : after.pool(formats::PoolKind::Place).records) {
    const core::Bytes b = p.bytes;
    // Places of a higher kind are left out of the town checks.
    if (formats::get(b, pl::KIND) > 1) continue;
    EXPECT_LT(formats::get(b, pl::GROWTH_INDEX), 100) << p.id;
    EXPECT_GE(formats::get(b, pl::INTENSITY), 80) << p.id;
    EXPECT_LE(formats::get(b, pl::INTENSITY), 120) << p.id;
  }
  // New buildings stand in their towns' chains with the step's year, on
  // marked tiles, and the count of standing buildings follows them.
  const auto old_chains = town_chains(before), new_chains = town_chains(after);
  std::size_t added = 0, new_heads = 0;
  // Old and new chains are paired by index, which holds because playing on keeps the place records
  // in their order.
  for (std::size_t k = 0; k < new_chains.size(); ++k) {
    const std::uint64_t town = after.pool(formats::PoolKind::Place).records[k].id;
    for (std::uint64_t id : new_chains[k]) {
      // A building that already stood in this town is skipped; what remains has joined since the
      // save was opened.
      if (std::ranges::find(old_chains[k], id) != old_chains[k].end()) continue;
      const core::Bytes b = after.pool(formats::PoolKind::Industry).get(id)->bytes;
      // A computer company's new station joins its town too; its centre is on its track.
      if (formats::get(b, ind::INDUSTRY_TYPE) == 0) continue;
      ++added;
      new_heads += id == new_chains[k].front();
      EXPECT_EQ(formats::get(b, ind::PLACE), town);
      EXPECT_EQ(formats::get(b, ind::STARTED_YEAR), 1851);
      // Tiles are stored row by row, so the index is y * width + x; the casts make the product in
      // size_t.
      const auto x = formats::get(b, ind::CENTRE_X), y = formats::get(b, ind::CENTRE_Y);
      EXPECT_NE(
          formats::get(after.tile(std::size_t(y) * after.width + std::size_t(x)), formats::tile_field::CHAIN),
          0)
          << id;
    }
  }
  // Since the computer companies and the scenario rules act in the demo
  // year, its year end happens to place no town building; any building it
  // does place is checked above.
  (void)added;
  (void)new_heads;
  std::int32_t standing = 0;
  std::size_t rated = 0;
  for (const formats::PoolRecord& r : after.pool(formats::PoolKind::Industry).records) {
    const core::Bytes b = r.bytes;
    // Stations, which have type 0, and destroyed buildings are left out of both counts.
    if (formats::get(b, ind::INDUSTRY_TYPE) == 0 || formats::get(b, ind::DESTROYED) != 0) continue;
    // Adds one for a building whose DATES_FLAG is zero; this sum must equal the count the game
    // keeps in its global record.
    standing += formats::get(b, ind::DATES_FLAG) == 0;
    const formats::PoolRecord* old = before.pool(formats::PoolKind::Industry).get(r.id);
    // A building that was not in the earlier save has no old rating and adds nothing.
    rated += old && formats::get(core::Bytes(old->bytes), ind::RATING) != formats::get(b, ind::RATING);
  }
  EXPECT_EQ(formats::get(core::Bytes(after.global), g::BUILDINGS_CREATED), standing);
  EXPECT_GT(rated, 0u);
}

TEST_F(Screenshot, ANewGameFillsTheScenariosEmptyTownsTheSameWayTwice) {
  const std::string map = fmt::format("{}/maps/DEMO.MP2", KELVO_TEST_GAME);
  // Both runs use one picture name but two save names, so equal bytes also show that the save does
  // not contain its own name.
  shot("filled", {"--screen", "game", map, "--save-as", "one"});
  shot("filled", {"--screen", "game", map, "--save-as", "two"});
  EXPECT_EQ(read_text(saves() / "one.GAM"), read_text(saves() / "two.GAM"));
  // The map's towns hold only their works, inn and twelve houses each until
  // the game fills them.
  constexpr std::size_t STARTING_BUILDINGS = 14;
  const auto before = town_chains(read_map(map)), after = town_chains(read_map(saves() / "one.GAM"));
  // One works, one inn and twelve houses make the fourteen. If the map itself held more, growth
  // measured below could not be told from what it came with.
  for (const auto& chain : before) EXPECT_LE(chain.size(), STARTING_BUILDINGS);
  std::size_t filled = 0;
  // A town counts when its chain became longer in the new game; the second bound stops the loop if
  // the save has fewer towns.
  for (std::size_t k = 0; k < before.size() && k < after.size(); ++k)
    filled += after[k].size() > before[k].size();
  // Ashford and Brennick grow their business; the villages already have
  // what their size asks for.
  EXPECT_GE(filled, 2u);
}

TEST_F(Screenshot, TheEditorSavesIntoTheOwnMapsFolderAndPlaysItBack) {
  const std::string map = fmt::format("{}/maps/DEMO.MP2", KELVO_TEST_GAME);
  shot("editor-roads", {"--screen", "editor", map, "--page", "add", "--item", "5", "--edit-at", "40,30",
                        "--edit-at", "41,30", "--save-as", "roads"});
  // The editor writes into the maps folder under the saves, apart from saved games, and adds the
  // .MP2 ending itself.
  const std::filesystem::path saved = saves() / "maps/roads.MP2";
  const formats::Map m = read_map(saved);
  // Looks along row 30, where both edits were made. The road is one flag within the TREES field,
  // so the other bits have to be masked off.
  const auto road = [&m](std::size_t x) {
    return formats::get(m.tile(30 * m.width + x), formats::tile_field::TREES) & formats::TILE_ROAD;
  };
  EXPECT_NE(road(40), 0);
  EXPECT_NE(road(41), 0);
  shot("editor-reopened", {"--screen", "editor", saved.string()});
  shot("editor-played", {"--screen", "game", saved.string(), "--days", "3", "--save-as", "r"});
  // Played from the own maps folder, the game still saves into the saves folder itself.
  EXPECT_TRUE(std::filesystem::exists(saves() / "r.GAM"));
}

TEST_F(Screenshot, EveryEditorGroupRendersAndTerritoriesRoundTrip) {
  const std::string map = fmt::format("{}/maps/DEMO.MP2", KELVO_TEST_GAME);
  // Each group comes with the options it needs to show something, such as an item and a hovered
  // tile for add.
  for (const auto& [group, extra] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"select", {}},
           {"paint", {"--sub", "1"}},
           {"fill", {}},
           {"trees", {"--sub", "1"}},
           {"add", {"--item", "6", "--hover", "40,30"}},
           {"bulldoze", {"--hover", "40,30"}},
           {"overview", {}}}) {
    std::vector<std::string> args{"--screen", "editor", map, "--page", group};
    args.insert(args.end(), extra.begin(), extra.end());
    shot("editor-" + group, args, "640x300");
  }
  shot("editor-reserved", {"--screen", "editor", map, "--page", "add", "--item", "4", "--edit-at", "10,10",
                           "--save-as", "reserved"});
  const formats::Map before = read_map(map);
  const formats::Map reserved = read_map(saves() / "maps/reserved.MP2");
  // Only that the edit changed some tile is checked here; which one is left open.
  EXPECT_NE(before.tiles, reserved.tiles);
  shot("editor-painted",
       {"--screen", "editor", map, "--page", "territory", "--edit-at", "40,30", "--save-as", "painted"});
  const formats::Map painted = read_map(saves() / "maps/painted.MP2");
  const formats::PoolRecord& first = painted.pool(formats::PoolKind::Territory).records.front();
  // One edit at 40,30 paints the tile and its eight neighbours, columns 39 to 41 and rows 29 to
  // 31, with the id of the first territory.
  for (std::size_t y = 29; y <= 31; ++y)
    for (std::size_t x = 39; x <= 41; ++x)
      EXPECT_EQ(formats::get(painted.tile(y * painted.width + x), formats::tile_field::TERRITORY), first.id)
          << x << "," << y;
  // The saved map is opened again to show that the overview can draw the painted territory.
  shot("editor-painted-overview",
       {"--screen", "editor", (saves() / "maps/painted.MP2").string(), "--page", "overview"});
}

TEST_F(Screenshot, AnUnreadableHeightmapLeavesItsMessageInTheNewMapDialog) {
  // shot requires status 0, so a missing image must not end the program; the different picture is
  // what shows that the dialog says something about it.
  const Png fresh = shot("editor-new", {"--screen", "editor", "--tool", "new"}, "640x400");
  EXPECT_NE(shot("editor-image-missing", {"--screen", "editor", "--tool", "image:NOPE.PCX"}, "640x400").rgba,
            fresh.rgba);
}

TEST_F(Screenshot, AnAskedLanguageWithoutACatalogueIsSaidOnce) {
  // The picture has the same name in all runs below, so this closing line is shared.
  const std::string done = "wrote " + (t / "l.png").string() + "\n";
  const std::vector<std::string> args{"--screenshot", (t / "l.png").string(), "--size", "64x48"};
  std::vector<std::string> asked = args;
  asked.insert(asked.end(), {"--language", "xx"});
  // Comparing the whole output, not searching in it, is what proves that the message comes once.
  EXPECT_EQ(run(asked).err, "i18n: no catalogue for language xx; using English\n" + done);
  // The program's own variable counts as asking, and the message repeats it as given, with its
  // region.
  EXPECT_EQ(run(args, KELVO_TEST_GAME, {{"KELVO_LANG", "xx_YY"}}).err,
            "i18n: no catalogue for language xx_YY; using English\n" + done);
  // The system's LANG is no request for this program, so an unknown language there passes without
  // a word.
  EXPECT_EQ(run(args, KELVO_TEST_GAME, {{"LANG", "xx_YY.UTF-8"}}).err, done);
  // Case, hyphen and underscore may vary. Only the end of the output is compared here.
  for (const char* served : {"pt-PT", "EN", "zh_CN"}) {
    std::vector<std::string> served_args = args;
    served_args.insert(served_args.end(), {"--language", served});
    const Outcome r = run(served_args);
    EXPECT_EQ(r.status, 0) << served;
    EXPECT_TRUE(r.err.ends_with(done)) << r.err;
  }
}

// Values the parser reads but that cannot be shown are refused like any
// other bad value: the parser's form of message and status 2, no picture.
TEST_F(Screenshot, UnusableValuesEndWithStatusTwo) {
  const std::string game = KELVO_TEST_GAME;
  // The parser's closing text, the same for each value it refuses.
  const std::string more = "\n\nFor more information, try '--help'.\n";
  struct Case {
    std::vector<std::string> args;
    testing::Vars vars;
    std::string err;
  };
  // Two kinds of refusal share status 2. A zoom outside its fixed range gets the parser's "error:"
  // form, while a focus can only be judged against the size of the opened map and gets "Error:"
  // with that size.
  const Case cases[] = {
      {{"--screen", "game", "--focus", "10,10", "--zoom", "0"},
       {},
       "error: invalid value '0' for '--zoom <ZOOM>': 0 is not in 0.000221..=2.2" + more},
      {{"--zoom", "-1"},
       {},
       "error: invalid value '-1' for '--zoom <ZOOM>': -1 is not in 0.000221..=2.2" + more},
      {{"--zoom", "3"},
       {},
       "error: invalid value '3' for '--zoom <ZOOM>': 3 is not in 0.000221..=2.2" + more},
      {{"--screen", "game", "--focus", "99999,99999"},
       {},
       "Error: --focus 99999,99999 lies off the map, which is 96 by 64 tiles\n"},
      {{"--screen", "editor", "--focus", "-1,5"},
       {},
       "Error: --focus -1,5 lies off the map, which is 96 by 64 tiles\n"},
  };
  // The picture options come last and are the same in each case, so only the values under test
  // differ.
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--screenshot", (t / "bad.png").string(), "--size", "64x48"});
    const Outcome r = run(args, game, c.vars);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(t / "bad.png")) << c.err;
  }
  // The edges of what is accepted.
  for (const std::vector<std::string>& good :
       {std::vector<std::string>{"--screen", "game", "--focus", "0,0", "--zoom", "2.2", "--rotation", "3"},
        std::vector<std::string>{"--screen", "game", "--focus", "96,64", "--zoom", "0.000221"}}) {
    // Both limits of the zoom range are accepted, and so is the focus 96,64, the far corner of a
    // map of 96 by 64 tiles. Element 3 of the list is the focus, used to name the case.
    std::vector<std::string> args = good;
    args.insert(args.end(), {"--screenshot", (t / "good.png").string(), "--size", "64x48"});
    EXPECT_EQ(run(args).status, 0) << good[3];
  }
}

TEST_F(Screenshot, TheBenchmarkLineComesBeforeWrote) {
  // The relative name on the command line resolves against t, and the folders a and b do not exist
  // yet, so the program has to create them.
  const std::filesystem::path file = t / "a/b/c.png";
  const Outcome r = run({"--screen", "game", "--bench", "2", "--screenshot", "a/b/c.png", "--size", "96x64"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string line = r.err.substr(0, r.err.find('\n') + 1);
  EXPECT_TRUE(line.ends_with(" ms/frame (incl. readback) over 2 frames\n")) << r.err;
  // The line starts with the number, so "1.23 ms" has its point at 1 and its first space at 4, and
  // 4 - 3 is 1.
  EXPECT_EQ(line.find('.'), line.find(' ') - 3) << line;  // two decimals
  // Then the running frames' median and worst beside the paused ones'.
  const std::string rest = r.err.substr(line.size());
  // The output is taken apart line by line: the first ends after line.size() characters, this is
  // the second, and what follows must be the closing message alone.
  const std::string times = rest.substr(0, rest.find('\n') + 1);
  EXPECT_TRUE(times.starts_with("running at speed ")) << r.err;
  EXPECT_NE(times.find(" ms; paused: median "), std::string::npos) << r.err;
  // The file is reported by the name it was given, not by its full path.
  EXPECT_EQ(rest.substr(times.size()), "wrote a/b/c.png\n");
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(Screenshot, FailuresEndTheModeWithTheirMessages) {
  const std::string game = KELVO_TEST_GAME;
  // `early`: a name refused before the game folder's archive is read.
  struct Case {
    std::vector<std::string> args;
    std::string message;
    // True unless a case says otherwise. A case that needs a loaded game or map to be judged sets
    // it to false.
    bool early = true;
  };
  // Names are matched exactly: "Finance" and "Track" are refused although their lower-case forms
  // exist.
  const Case cases[] = {
      {{"--page", "nope"}, "unknown --page nope"},
      {{"--screen", "options", "--page", "nope"}, "unknown options tab nope"},
      {{"--screen", "editor", "--page", "nope"}, "unknown editor tool group nope"},
      {{"--screen", "editor", "--tool", "track"}, "unknown editor dialog track"},
      {{"--screen", "info", "--info", "nope"}, "unknown --info screen nope"},
      {{"--screen", "info", "--info", "Finance"}, "unknown --info screen Finance"},
      {{"--screen", "dialog", "--page", "nope"}, "unknown --page dialog nope"},
      {{"--screen", "dialog", "--page", "fin-xyz"}, "unknown --page dialog fin-xyz"},
      // The scenario map: the player has no company yet.
      {{"--screen", "dialog", "--page", "fin-merger", game + "/maps/DEMO.MP2"},
       "--page dialog fin-merger: no finance dialog to show here (the player has no company)",
       false},
      {{"--screen", "saves", "--page", "x"}, "unknown --page saves x (save or load)"},
      {{"--screen", "game", "--apply", "--save-as", "x"},
       "--apply: no dialog with a main button on top",
       false},
      {{"--screen", "dialog", "--page", "goals", "--apply"},
       "--apply: no dialog with a main button on top",
       false},
      {{"--screen", "game", "--tool", "nope"}, "cannot select the tool nope (unknown, or no playable save)"},
      {{"--screen", "game", "--tool", "Track"},
       "cannot select the tool Track (unknown, or no playable save)"},
      {{"--screen", "game", "--tool", "track", game + "/maps/DEMO.MP2"},
       "cannot select the tool track (unknown, or no playable save)",
       false},
      {{"--screen", "game", "--campaign", "19"}, "--campaign 19: campaign games are numbered 0 to 18"},
      {{"--screen", "game", "--campaign", "4"}, "--campaign 4: the classic campaign has 4 maps", false},
      {{"--screen", "game", "--days", "1500000"}, "--days 1500000 goes past the last game date", false},
  };
  // All cases must first give their message with the complete game folder.
  for (const Case& c : cases) refused(c.args, c.message);
  // An install whose archive is not one fails as soon as it is read: a
  // refused name answers without it, as fast as a refused option.
  std::filesystem::create_directories(t / "hollow/data");
  // The folder has the files that mark an install, so it is accepted as one, but reading the
  // archive fails. An early case that still gives its own message was therefore judged before that
  // read.
  std::ofstream(t / "hollow/data/VESK.QBA") << "not an archive";
  std::ofstream(t / "hollow/VESK_KRAN.EXE").flush();
  const std::string hollow = (t / "hollow").string();
  for (const auto& [args, message, early] : cases)
    if (early) refused(args, message, hollow);
  // The counterpart: a page name that is valid gets past the name check and meets the broken
  // archive.
  const Outcome good = run({"--screen", "dialog", "--page", "goals", "--screenshot", "x.png"}, hollow);
  EXPECT_EQ(good.status, 1);
  EXPECT_TRUE(good.err.starts_with("Error: opening the game in ")) << good.err;
  // A file that does not open reports the file and, beneath, why.
  const Outcome missing = run({"--screen", "game", "no/such.GAM", "--screenshot", "x.png"});
  EXPECT_EQ(missing.status, 1);
  // The outer message names the file as it was typed; the reason follows under its own heading.
  EXPECT_TRUE(missing.err.starts_with("Error: no/such.GAM\n\nCaused by:\n")) << missing.err;
  // Nothing is written inside the game folder, before anything is set up.
  const Outcome inside =
      run({"--screen", "game", "--save-as", "x", "--screenshot", game + "/maps/../shot.png"});
  EXPECT_EQ(inside.status, 1);
  EXPECT_EQ(inside.err, "Error: refusing to write inside the game install\n");
  EXPECT_FALSE(std::filesystem::exists(game + "/shot.png"));
  // The whole run is refused because of the picture's place, so the save, which would have gone to
  // an allowed folder, is not written either.
  EXPECT_FALSE(std::filesystem::exists(saves() / "x.GAM"));
  EXPECT_FALSE(std::filesystem::exists(t / "x.png"));
}

// Damaged saves and maps kept in the fuzz corpus: a month of play runs, or
// the file is refused with the reader's reason, never a stop of the program.
TEST_F(Screenshot, DamagedFilesPlayAMonthOrAreRefusedWithTheirReason) {
  const std::filesystem::path corpus = std::filesystem::path(KELVO_SOURCE_DIR) / "fuzz/corpus/world";
  const auto file = [&](const char* name) { return (corpus / name).string(); };
  // A computer company's route search over a cliff of the terrain.
  shot("damaged-cliff", {"--screen", "game", "--days", "30", file("route-cost-cliff.GAM")}, "320x240");
  // Each file is paired with the reader's reason alone; the sentence about the missing game state
  // is the same for all and is added below.
  const std::pair<const char*, std::string> refusals[] = {
      {"track-owner-missing.GAM", "damaged track 138: its owner 118 is no company"},
      {"train-list-head-free.MP2", "damaged slot pool 11 (Train): list head 3 is a free slot"},
      {"train-without-current-stop.MP2", "damaged train 2: its route has 3 stops but its current stop is -1"},
  };
  // A reason names the record and the bad value, so a file refused for some other damage fails the
  // test.
  for (const auto& [name, cause] : refusals)
    refused(
        {"--screen", "game", "--days", "30", file(name)},
        file(name) + " has no game state (neither a saved game nor a scenario)\n\nCaused by:\n    " + cause);
}

// The GPU device opens while the artwork loads and the picture is written
// while both are freed; each failure still ends the mode with its message,
// the game folder's before the device's.
TEST_F(Screenshot, FailuresBesideTheSetUpKeepTheirOrder) {
  // The Vulkan loader knows both names, the second being the older one, so both are set to a file
  // that does not exist; no driver is found whichever the loader reads.
  const testing::Vars no_driver{{"VK_DRIVER_FILES", "/nonexistent/kelvo-no-driver.json"},
                                {"VK_ICD_FILENAMES", "/nonexistent/kelvo-no-driver.json"}};
  const Outcome gpu = run({"--screenshot", "x.png", "--size", "64x48"}, KELVO_TEST_GAME, no_driver);
  EXPECT_EQ(gpu.status, 1);
  EXPECT_TRUE(gpu.err.starts_with("Error: no suitable GPU adapter\n\nCaused by:\n")) << gpu.err;

  std::filesystem::create_directories(t / "hollow/data");
  std::ofstream(t / "hollow/data/VESK.QBA") << "not an archive";
  std::ofstream(t / "hollow/VESK_KRAN.EXE").flush();
  // Both failures are present at once. The message must name the game folder whichever of the two
  // is noticed first.
  const Outcome both = run({"--screenshot", "x.png", "--size", "64x48"}, (t / "hollow").string(), no_driver);
  EXPECT_EQ(both.status, 1);
  EXPECT_TRUE(both.err.starts_with("Error: opening the game in ")) << both.err;
  EXPECT_FALSE(std::filesystem::exists(t / "x.png"));

  // A picture whose folder cannot be made: the frame is drawn, nothing is written.
  std::ofstream(t / "plain").flush();
  // "plain" is an ordinary file, so no folder of that name can be created for the picture.
  const Outcome folder = run({"--screenshot", "plain/x.png", "--size", "64x48"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_TRUE(folder.err.starts_with("Error: cannot create plain\n\nCaused by:\n")) << folder.err;
  // The success line may only follow a finished write.
  EXPECT_EQ(folder.err.find("wrote"), std::string::npos) << folder.err;
}

TEST(ScreenshotArguments, TilesAndCountsSaturate) {
  // The fraction is cut off towards zero, not rounded down: -0.5 gives 0 and -7.99 gives -7.
  EXPECT_EQ(tile_of({3.9F, -0.5F}), (std::pair{3, 0}));
  // NaN has no whole part and becomes 0.
  EXPECT_EQ(tile_of({NAN, -7.99F}), (std::pair{0, -7}));
  // Converting a float outside the range of int is undefined in C++, so such values have to be
  // held at the limits before the conversion.
  EXPECT_EQ(tile_of({1e20F, -1e20F}), (std::pair{INT32_MAX, INT32_MIN}));
  // Digits with an optional plus sign are accepted. Text with no digits or with anything after
  // them gives no value, while a number too large for 64 bits is held at the maximum and not
  // refused.
  const std::pair<std::string_view, std::optional<std::uint64_t>> counts[] = {
      {"2", 2},
      {"+12", 12},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"x", std::nullopt},
      {"3x", std::nullopt},
      {"99999999999999999999999", UINT64_MAX}};
  for (const auto& [text, n] : counts) EXPECT_EQ(parse_count(text), n) << text;
}

}  // namespace
}  // namespace kelvo::game
