/*
 * Chooses the language of the interface and hands out its texts. They come from two sources: the
 * numbered texts of the game's own table, and the program's English literals, which program_texts
 * numbers by position. First load_catalogues gathers the translations, then Lang::load reads the
 * game's table, and set_language picks a catalogue and rebuilds the state that the lookups read. A
 * later call of set_language switches language without reading files again. A text with no
 * translation falls back to English, and a catalogue that cannot be used is reported on the err
 * stream and skipped.
 */
#include "vesk-game/text/lang.hpp"

#include "vesk-core/atomic_file.hpp"
#include "vesk-game/app/listings.hpp"
#include "vesk-game/text/text.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstring>
#include <expected>
#include <unordered_map>

#include "lang/builtin_catalogues.hpp"

namespace kelvo::game {

// An entry's position is its number: PROGRAM_TEXT_BASE plus the index, so "Save" at index 1 is
// 100001 by the row marks. Inserting or deleting an entry would shift each later number and attach
// translations to the wrong texts; add new texts at the end and leave an empty string where one is
// dropped. The wording is a key as well, because app_text finds an entry by the exact literal its
// caller passes, so change both together. One long entry spans two source lines, since adjacent
// literals join.
const std::array<std::string_view, PROGRAM_TEXT_COUNT> program_texts = {
    // 100000
    "",  // no longer shown
    "Save",
    "Language",
    "Saved %1",
    "Cannot save: %1",
    "%1  (saved)",
    "kelvo %1   |   UI scale %2%  (Ctrl +/- to change)   |   %3",
    "%1 %2, %3",
    "Market",
    "Stations",
    // 100010
    "Industries",
    "Not available",
    "Back",
    "Close",
    "No game state to show.",
    "Nothing to show.",
    "Left / Right: company   Esc: close",
    "Backspace: back   Esc: close",
    "Click a row for details   Wheel, PgUp, PgDn: scroll   Esc: close",
    "Paused",
    // 100020
    "Speed:",
    "Cash",
    "Dividend",
    "Book Value",
    "Rating",
    "This year",
    "Last year",
    "Engine",
    "Cars",
    "Route",
    // 100030
    "Speed",
    "Age",
    "Vehicle",
    "Cargo",
    "Station",
    "Wait",
    "Owner",
    "Improvements",
    "Cargo waiting",
    "Waiting",
    // 100040
    "Level",
    "Delivered",
    "Kind",
    "Houses",
    "Growth",
    "Shipped",
    "Location",
    "Industry",
    "Built",
    "Place",
    // 100050
    "Received",
    "Output",
    "Per year",
    "Produced",
    "Input",
    "Stock",
    "No such company.",
    "Founded",
    "Tender",
    "Restaurant car",
    // 100060
    "Caboose",
    "Car",
    "Purchased",
    "Status",
    "stopped",
    "running",
    "Weight",
    "Condition",
    "broken down",
    "empty",
    // 100070
    "loaded",
    "waypoint",
    "Consist",
    "Linked buildings",
    "none",
    "built",
    "industry",
    "",  // no longer shown
    "",  // no longer shown
    "Extent",
    // 100080
    "Growth index",
    "Intensity",
    "Trend",
    "Land tiles",
    "Connection bonus",
    "Lots delivered (yr)",
    "Lots shipped (yr)",
    "No industries belong to this place.",
    "TODO: population and cargo demand per place are not decoded in the save.",
    "Region",
    // 100090
    "Tiles",
    "Cities and regions",
    "Type",
    "Price paid",
    "Profitability",
    "Profit last year",
    "Linked stations",
    "Lots received (yr)",
    "This building produces no cargo this year.",
    "Production",
    // 100100
    "Inputs",
    "",  // no longer shown
    "Train %1",
    "Engine %1",
    "Vehicle %1",
    "%1 car",
    "half full",
    "full",
    "no wait",
    "TODO: profit, cargo carried per stop and the schedule status are not decoded in the save yet.",
    // 100110
    "TODO: territory effects, company rights and goodwill are not decoded here.",
    "code %1",
    "cargo %1",
    "Improvement bit %1",
    "Class %1",
    "Type %1",
    "Building %1",
    "%1 mph",
    "%1 years",
    "%1 t",
    // 100120
    "* = human chairman   Click a row for the company report   Esc: close",
    "Game started: %1.",
    "Companies",
    "Messages",
    "The annual report for %1 is ready.",
    "",  // no longer shown
    "This tool is not available yet: construction is still being built into the simulation. (Placeholder "
    "panel.)",
    "Main Menu",
    "No scenario rules in this game.",
    "This scenario has no victory conditions.",
    // 100130
    "Defeat",
    "Total capital",
    "You buy",
    "You need at least %1 in personal cash and purchasing power to start a company.",
    "start of year",
    "end of year",
    "start of month",
    "end of month",
    "track or station change",
    "company founded",
    // 100140
    "checked during play",
    "You (human player)",
    "Computer player %1",
    "TODO: these options are kept but not applied to the simulation yet.",
    "Classic Campaign",
    "Quellmark",
    "Starting bonus",
    "TODO: the bonuses of this campaign are not decoded.",
    "TODO: the high scores list is not built yet.",
    "TODO: the credits are not built yet.",
    // 100150
    "Income",
    "Balance",
    "Goals",
    "No route can be built between those two places.",
    "That object no longer exists.",
    "This industry cannot be bought or sold here.",
    "The command was refused.",
    "Territory %1",
    "",  // no longer shown
    "Track laid for %1.",
    // 100160
    "Station built.",
    "Bulldozed for %1.",
    "Drag from a track end or a station to where the track should go. Esc cancels.",
    "Click next to existing track to place the station. The shaded area is its catchment.",
    "Click to bulldoze the shaded area. Stations cannot be bulldozed.",
    "Track",
    "Power",
    "Ordinary",
    "Wooden bridge",
    "Stone bridge",
    // 100170
    "Iron bridge",
    "The kind of bridge to build over water.",
    "Bridges",
    "The direction of the station's track.",
    "Auto",
    "Direction",
    "The architecture of the station building.",
    "Style",
    "The size of the area the bulldozer clears.",
    "Brush",
    // 100180
    "Cost: %1",
    "Buy buildings",
    "replaced",
    "not yet available",
    "First two stations (default route)",
    "Route of the new train",
    "Steam",
    "Diesel",
    "Available from",
    "Map router: click a station to add a stop",
    // 100190
    "Add a stop at",
    "Add stop",
    "Insert before",
    "Delete stop",
    "Click again to sell",
    "Details",
    "You have these rights.",
    "The train was sold (there is no refund).",
    "Default",
    "Victorian",
    // 100200
    "Colonial",
    "Mission",
    "Tudor",
    "Kyoto",
    "Run trains",
    "Lay track",
    "Build stations",
    "The economy is now: %1.",
    "%1 was founded.",
    "a new company",
    // 100210
    "The investment values are not valid for this person.",
    "There is no player who can start a company.",
    "The company could not be started.",
    "Construction needs a company: start one first (Start New Company).",
    "Repay Bond",
    "Trade Shares",
    "Buy on Margin",
    "Short Sell",
    "Shares held",
    "Shares for sale",
    // 100220
    "Lot to buy",
    "Lot to sell",
    "Board's limit",
    "%1 of %2",
    "That manager already works for another company.",
    "You cannot buy shares of this company now.",
    "You cannot sell shares of this company now.",
    "You have no bonds outstanding.",
    "Bond issued at %1.",
    "Issued %1 shares at %2.",
    // 100230
    "Bought back %1 shares at %2.",
    "Dividend set to %1 per share.",
    "%1 offers %2 per share for %3.",
    "Bond repaid.",
    "You resigned as chairman.",
    "Bought %1 shares of %2 at %3 (%4).",
    "Sold %1 shares of %2 at %3 (%4).",
    "%1: %2   %3: %4   %5: %6   %7: %8",
    "Options",
    "Reset all keys",
    // 100240
    "Reset this tab",
    "On",
    "Off",
    "Window size does not apply in borderless fullscreen, which uses the monitor's size.",
    "The interface changes language at once.",
    "(none)",
    "Select an action, then Rebind (Enter) to replace its keys or Add key for another.",
    "Rebind",
    "Add key",
    "Reset this key",
    // 100250
    "Press the new key for \"%1\" (Esc cancels).",
    "Quick saved",
    "There is no quick save yet.",
    "Autosaved",
    "Press Delete again to delete this save.",
    "Save Game",
    "Load Game",
    "(original)",
    "(auto)",
    "(quick)",
    // 100260
    "No saved games yet.",
    "Name",
    "Load",
    "Overwrite",
    "Really delete?",
    "Delete",
    "Cancel",
    "Scenario",
    "Company",
    "Game date",
    // 100270
    "Saved",
    "Source",
    "Original game",
    "Cannot load: %1",
    "Windowed",
    "Borderless fullscreen",
    "Current",
    "As in the save",
    "%1 months",
    "Display, audio, language, keys and gameplay settings.",
    // 100280
    "Pause / resume",
    "Faster",
    "Slower",
    "Quick save",
    "Quick load",
    "Save game dialog",
    "Load game dialog",
    "File options",
    "Rotate view left",
    "Rotate view right",
    // 100290
    "Fit the whole map",
    "Pan left",
    "Pan right",
    "Pan up",
    "Pan down",
    "Larger interface",
    "Smaller interface",
    "Toggle fullscreen",
    "Mute sound",
    "Next music track",
    // 100300
    "Finance screen",
    "Stock market screen",
    "Trains screen",
    "Stations screen",
    "Cities screen",
    "Industries screen",
    "Display",
    "Audio",
    "Keys",
    "Gameplay",
    // 100310
    "Window mode",
    "Window size",
    "Monitor",
    "Vertical sync",
    "Interface scale from the monitor",
    "Interface scale",
    "Master volume",
    "Music volume",
    "Effects volume",
    "Mute all sound",
    // 100320
    "Game speed at start",
    "Autosave every",
    "Autosaves kept",
    "Scroll at the window edge",
    "Camera speed",
    "Reverse mouse dragging",
    "Reverse wheel zoom",
    "Wheel zoom speed",
    "%1 is already used by \"%2\". Press it again to move it to \"%3\", or press another key (Esc cancels).",
    "The map already has 31 territories.",
    // 100330
    "The original game's folder is read only.",
    "Select",
    "Height",
    "Paint",
    "Fill",
    "Trees",
    "Territories",
    "Add",
    "Bulldoze",
    "Overview",
    // 100340
    "Click a city, region or label to edit it.",
    "Raise, lower and smooth the ground.",
    "Paint terrain, solid or mixed.",
    "Fill an area with terrain.",
    "Add and cut trees.",
    "Draw territories on the map.",
    "Add buildings, industries, cities, rivers and roads.",
    "Clear track, trees and buildings.",
    "See the territories on the radar.",
    "Undo",
    // 100350
    "Undo the last change.",
    "Map Options...",
    "Name, goals, restrictions and economy of the scenario.",
    "Rules...",
    "Edit the scenario's events and victory rules.",
    "Save the map.",
    "Save As...",
    "Save the map under a new name.",
    "Open...",
    "Open another map.",
    // 100360
    "New Map...",
    "Start a new, empty map.",
    "Leave the editor.",
    "Raise / lower (drag)",
    "Smooth (Shift: flatten)",
    "Lower to level 0",
    "Solid",
    "Mixed",
    "Adjacent",
    "All",
    // 100370
    "Add trees",
    "Cut trees",
    "The size of the brush.",
    "Click a city, region or label on the map to change its name, size, architecture and industries.",
    "Press on the map and drag up to raise the ground, down to lower it.",
    "Click to smooth the ground. Hold Shift or Ctrl to level it to the height under the click.",
    "Click to pull the ground down to level 0.",
    "Match",
    "Above",
    "Below",
    // 100380
    "Replace",
    "Fill tiles of the same terrain as the one clicked.",
    "Fill tiles at least as high as the one clicked.",
    "Fill tiles at most as high as the one clicked.",
    "Mix %1",
    "Trees %1",
    "New territory...",
    "Edit territory...",
    "Choose a territory, then paint its tiles on the map.",
    "Architecture",
    // 100390
    "Click the map to put a new place; its dialog opens next.",
    "Click the map to lay a river tile.",
    "Click the map to toggle reserved cells (use the brush size).",
    "Click the map to lay a road tile.",
    "Click the map to place the building. Green marks where it fits.",
    "Click to bulldoze the shaded area: track, trees, houses and industries. Stations cannot be bulldozed.",
    "The radar shows each territory in its own colour.",
    "Terrain %1",
    "New map",
    "New Map",
    // 100400
    "Width",
    "Base terrain",
    "Open Map",
    "Save Map As",
    "Saved as an .MP2 map in your maps folder.",
    "Unsaved changes",
    "Discard the changes to this map?",
    "Discard",
    "Map Options",
    "General",
    // 100410
    "Victory Conditions",
    "Restrictions",
    "Economy",
    "",  // no longer shown
    "Briefing text",
    "Start year",
    "Starting cash",
    "Each goal is a rule: the condition below must hold. Leave a goal empty for none.",
    "Bronze",
    "Silver",
    // 100420
    "Gold",
    "Basic",
    "Advanced",
    "Expert",
    "Financial model",
    "Industrial model",
    "Industry set",
    "Original industries",
    "Expansion industries",
    "",  // no longer shown
    // 100430
    "Scenario Rules",
    "Copy",
    "Up",
    "Down",
    "No rules yet. Add one.",
    "When",
    "The condition is valid.",
    "Only once",
    "Each company",
    "Each player",
    // 100440
    "Each territory",
    "AI companies",
    "Human companies",
    "AI players",
    "Human players",
    "Show if false (status)",
    "Message once per check",
    "First territory only",
    "Message",
    "Dialog",
    // 100450
    "Newspaper",
    "Choice",
    "Text",
    "Buttons",
    "Subtitle",
    "Comment",
    "Effects",
    "Button",
    "Use this effect",
    "Range %1 to %2",
    // 100460
    "Instant: not undone.",
    "Remove effect",
    "Add effect...",
    "Permanent",
    "New place",
    "Size",
    "All 0",
    "All 100",
    "Weights of the buildings this place builds, 0 to 200.",
    "Trains",
    // 100470
    "Buildings",
    "Load Map",
    "Open an existing map or scenario to edit it.",
    "Start of year",
    "End of year",
    "Start of month",
    "End of month",
    "Track or station changed",
    "Company created",
    "Briefing",
    // 100480
    "Status line",
    "This effect needs the rule to test each company.",
    "This effect needs the rule to test each player.",
    "This effect needs the rule to test each territory.",
    "From Image",
    "From Scratch",
    "Image file",
    "Height scale (1 to 2000)",
    "The image could not be read (an indexed or 24-bit PCX is needed).",
    "Remove Territory",
    // 100490
    "The first territory cannot be removed.",
    "Territory %1 remaps to this one; remap it first.",
    "At most 32 players.",
    "neighbour station",
    "Cannot read %1: %2",
    "not a regular file",
    "larger than %1 MiB",
    "not an indexed or 24-bit PCX picture",
};

namespace {

// English names for when the game's table has no text for the month. Index 0 is January, so
// format_date subtracts 1 from the month.
constexpr std::array<std::string_view, 12> ENGLISH_MONTHS = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};
constexpr std::array<std::string_view, 12> ENGLISH_MONTHS_SHORT = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};
// The number just before January's, so that a month from 1 to 12 can be added directly: March is
// 1425 + 3 = 1428 in short form and 1440 + 3 = 1443 in full.
constexpr std::uint32_t SHORT_MONTH_BEFORE = 1425;  // 1426..1437: Jan..Dec
constexpr std::uint32_t FULL_MONTH_BEFORE = 1440;   // 1441..1452: January..December
// Limits how many untranslated ids set_language lists, so that a nearly empty catalogue does not
// flood the output. The full count is still printed.
constexpr std::size_t REPORTED_IDS = 5;

// The part before the first hyphen: "pt-BR" gives "pt". Without a hyphen find returns npos and
// substr keeps the whole tag. The result is a view, so the string behind tag must outlive it.
std::string_view primary_subtag(std::string_view tag) {
  return tag.substr(0, tag.find('-'));
}

// Position of every program text, built once.
const std::unordered_map<std::string_view, std::uint32_t>& program_text_index() {
  // Built on the first call; C++ makes other threads wait until that is done. The keys are views
  // of string literals, which live as long as the program.
  static const auto index = [] {
    std::unordered_map<std::string_view, std::uint32_t> m;
    // Dropped entries are empty and are left out, so an empty literal finds no number. If a text
    // stood in the table twice, emplace would keep the first index, and a translation under the
    // second number would go unused.
    for (std::uint32_t i = 0; i < program_texts.size(); ++i)
      if (!program_texts[i].empty()) m.emplace(program_texts[i], i);
    return m;
  }();
  return index;
}

// The text of a folder entry named *.toml, or why it cannot be a catalogue;
// an empty reason for a folder, which is no file at all.
std::expected<std::string, std::string> catalogue_file_text(const std::filesystem::path& path) {
  // With an error code, status does not throw. It follows symbolic links, so a link to a regular
  // file is accepted. A missing file passes both tests below and goes on to read_file, whose
  // reason is then reported.
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (std::filesystem::is_directory(st)) return std::unexpected(std::string());
  // Opening a pipe or a device could wait for ever.
  if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st))
    return std::unexpected(std::string("not a regular file"));
  auto bytes = core::read_file(path);
  if (!bytes) return std::unexpected(bytes.error().reason);
  std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Rejecting malformed bytes here means that a folder file reaches Catalogue::parse only if it
  // decodes from start to end.
  if (!is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace

// Counts the entries that still need a translation, as the total for set_language's report.
// Dropped entries are empty and do not count.
std::size_t program_text_live_count() {
  return static_cast<std::size_t>(std::count_if(program_texts.begin(), program_texts.end(),
                                                [](std::string_view t) { return !t.empty(); }));
}

// KELVO_LANG_DIR comes first and is taken as given, with no check that the folder exists.
// Otherwise the result is the lang folder beside the executable, found through the link
// /proc/self/exe that Linux provides, so it does not depend on the working directory. With no
// folder, load_catalogues uses the built-in catalogues alone.
std::optional<std::filesystem::path> lang_dir(const EnvLookup& env) {
  if (auto dir = env("KELVO_LANG_DIR")) return std::filesystem::path(*dir);
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  std::filesystem::path dir = exe.parent_path() / "lang";
  if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

// Tries the variables in the order of priority that POSIX gives them. An unset, empty or malformed
// value is passed over, and so is one that names no language: with LC_ALL=C and LANG=de_DE.UTF-8
// the result is "de-DE".
std::optional<std::string> system_locale(const EnvLookup& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env(name);
    if (!value || value->empty() || !is_valid_utf8(*value)) continue;
    if (auto tag = normalize_locale(*value)) return tag;
  }
  return std::nullopt;
}

// Cuts the encoding and modifier off a POSIX locale name and puts hyphens for underscores:
// "de_DE.UTF-8@euro" becomes "de-DE". Letter case is kept, which is why the language lookups
// compare with ascii_iequals. No result means that the text names no language.
std::optional<std::string> normalize_locale(std::string_view text) {
  std::string tag(text.substr(0, text.find_first_of(".@")));
  if (tag.empty()) return std::nullopt;
  std::replace(tag.begin(), tag.end(), '_', '-');
  // Tested after the cut, so "C.UTF-8" counts as no language too.
  if (tag == "C" || tag == "POSIX") return std::nullopt;
  return tag;
}

// Appends the catalogue only if it parses. A bad one costs a line on err and leaves list as it
// was, so it does not keep the others from loading. The name serves only for that message.
void push_catalogue(std::vector<Catalogue>& list, std::string_view name, std::string_view text,
                    std::ostream& err) {
  auto parsed = Catalogue::parse(text);
  if (!parsed) {
    err << fmt::format("i18n: skipping {}: {}\n", name, parsed.error().text());
    return;
  }
  list.push_back(std::move(*parsed));
}

// Built-in catalogues go in before those of the folder, and the sort at the end relies on that
// order. A folder entry that cannot be read or parsed is skipped, so the result may be shorter
// than the list of files.
std::vector<Catalogue> load_catalogues(const std::optional<std::filesystem::path>& folder,
                                       std::ostream& err) {
  std::vector<Catalogue> list;
  for (const auto& builtin : embedded::builtin_catalogues)
    push_catalogue(list, builtin.name, builtin.text, err);
  if (folder) {
    std::vector<std::filesystem::path> files;
    for (auto& path : list_dir(*folder))
      if (path.extension() == ".toml") files.push_back(std::move(path));
    // Sorting by path makes the choice between two files of the same locale independent of the
    // order in which list_dir returns them.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
      auto text = catalogue_file_text(path);
      if (!text) {
        if (!text.error().empty())
          err << fmt::format("i18n: skipping {}: {}\n", display_path(path), text.error());
        continue;
      }
      push_catalogue(list, display_path(path), *text, err);
    }
  }
  // The stable sort keeps catalogues of equal locale in load order: a built-in one stays ahead of
  // a folder file, and files stay in path order. resolve_language and set_language take the first
  // match, so this order decides which one is used.
  std::stable_sort(list.begin(), list.end(),
                   [](const Catalogue& a, const Catalogue& b) { return a.locale < b.locale; });
  return list;
}

// Returns the locale in the catalogue's own spelling, which set_language needs because it then
// searches with an exact comparison. A wanted text that names no language becomes an empty tag.
std::string resolve_language(std::string_view wanted, std::span<const Catalogue> catalogues) {
  std::string w = normalize_locale(wanted).value_or("");
  // The full tag is tried on all catalogues first, so that "pt-BR" gets its own catalogue even
  // when another "pt" one sorts before it.
  for (const auto& c : catalogues)
    if (ascii_iequals(c.locale, w)) return c.locale;
  // Next, the same language from another region will do: "de_AT" with only "de-CH" and "de-DE"
  // present gives "de-CH", the first in sorted order. A plain "de" finds it as well.
  for (const auto& c : catalogues)
    if (ascii_iequals(primary_subtag(c.locale), primary_subtag(w))) return c.locale;
  // English is built into the program, so this answer is valid even when no catalogue has that
  // locale.
  return "en";
}

// resolve_language returns "en" both for a match and for a failure, so English is tested
// separately. "en_GB" counts as served without a catalogue, and so does a text that names no
// language, such as "C".
bool language_served(std::string_view wanted, std::span<const Catalogue> catalogues) {
  const std::optional<std::string> tag = normalize_locale(wanted);
  return !tag || ascii_iequals(primary_subtag(*tag), "en") || resolve_language(wanted, catalogues) != "en";
}

// Prints the wanted text as it was passed in, not the normalised tag, so the user can recognise
// the setting.
void report_unserved_language(std::string_view wanted, std::span<const Catalogue> catalogues,
                              std::ostream& err) {
  if (language_served(wanted, catalogues)) return;
  err << fmt::format("i18n: no catalogue for language {}; using English\n", wanted);
}

// Takes over the catalogues and reads the game's table before set_language runs, because
// set_language works from both. Messages about the chosen catalogue go to err.
Lang Lang::load(const std::filesystem::path& game_dir, std::vector<Catalogue> catalogues,
                std::string_view wanted, std::ostream& err) {
  Lang lang;
  lang.catalogues = std::move(catalogues);
  // A missing or unreadable table is not an error here: base stays unset, and text_view then
  // returns the English text its caller supplies.
  if (auto bytes = core::read_file(game_dir / "default2.lng")) {
    if (auto table = formats::TextTable::parse(*bytes)) lang.base = std::move(*table);
  }
  lang.set_language(wanted, err);
  return lang;
}

// Rebuilds current, app and tag for the wanted language. It can be called again at any time after
// load, since catalogues and base are left unchanged.
void Lang::set_language(std::string_view wanted, std::ostream& err) {
  std::string t = resolve_language(wanted, catalogues);
  auto found =
      std::find_if(catalogues.begin(), catalogues.end(), [&](const Catalogue& c) { return c.locale == t; });
  // Null when the answer is "en" and there is no English catalogue. The pointer goes into
  // catalogues, so that vector must not change while it is in use.
  const Catalogue* c = found == catalogues.end() ? nullptr : &*found;
  // Starting again from base keeps texts of the previously chosen language out of the new one.
  current = base;
  // Without the game's table there is nothing for the catalogue's numbered strings to apply to, so
  // only its app texts are used.
  if (c && current) {
    auto missing = formats::text_table_collect(current->texts, c->strings);
    if (!missing.empty()) {
      // A view of at most the first 5 ids; with 3 missing it holds 3. It points into missing,
      // which must stay alive until the message is written.
      std::span<const std::uint32_t> first(missing.data(), std::min(missing.size(), REPORTED_IDS));
      err << fmt::format("i18n: {}: {} of {} ids are not translated and stay English (first: [{}])\n",
                         c->locale, missing.size(), current->texts.size(), fmt::join(first, ", "));
    }
  }
  // Replaced as a whole, so a switch to English without a catalogue empties the map and app_text
  // returns its literals again.
  app = c ? c->app : std::map<std::uint32_t, std::string>{};
  if (c) {
    std::size_t untranslated = 0;
    // Adds 1 for an entry that is neither dropped nor translated. Keys in app are full numbers,
    // hence the added base.
    for (std::uint32_t i = 0; i < PROGRAM_TEXT_COUNT; ++i)
      untranslated += program_texts[i].empty() || app.contains(PROGRAM_TEXT_BASE + i) ? 0 : 1;
    if (untranslated > 0)
      err << fmt::format("i18n: {}: {} of {} [app] strings are not translated and stay English\n", c->locale,
                         untranslated, program_text_live_count());
  }
  // Set last, because the search above compares against t until then. The tag holds the language
  // really in use, which may differ from the one wanted.
  tag = std::move(t);
}

// Returns a copy, which stays valid after a change of language, unlike the result of text_view.
std::string Lang::text(std::uint32_t number, std::string_view english) const {
  return std::string(text_view(number, english));
}

// The english argument is used when there is no game table or it lacks the number. As the result
// may be a view of that argument, the caller's string must outlive it; a view obtained earlier
// should not be kept across set_language, which replaces current.
std::string_view Lang::text_view(std::uint32_t number, std::string_view english) const {
  if (current) {
    if (auto found = current->get(number)) return *found;
  }
  return english;
}

// Goes from literal to index to number to translation: "Save" has index 1, so app is searched for
// PROGRAM_TEXT_BASE + 1. A literal that is not in program_texts, or has no translation, comes back
// unchanged and without a message.
std::string Lang::app_text(std::string_view literal) const {
  const auto& index = program_text_index();
  if (auto at = index.find(literal); at != index.end()) {
    if (auto tr = app.find(PROGRAM_TEXT_BASE + at->second); tr != app.end()) return tr->second;
  }
  return std::string(literal);
}

// The template is translated before it is filled, since program_texts holds it with its %1 marks.
// A text filled beforehand would not be found there.
std::string Lang::app_fmt(std::string_view literal, std::span<const std::string_view> args) const {
  return fill_placeholders(app_text(literal), args);
}

// Pairs of locale and display name for a choice of languages. English comes first and is present
// even with no catalogues at all.
std::vector<std::pair<std::string, std::string>> Lang::languages() const {
  std::vector<std::pair<std::string, std::string>> out{{"en", "English"}};
  // An English catalogue is passed over, as its entry is already in the list.
  for (const auto& c : catalogues)
    if (c.locale != "en") out.emplace_back(c.locale, c.language);
  return out;
}

// Puts args[0] for %1 up to args[8] for %9: "%1 of %2" with "3" and "10" gives "3 of 10".
// Translations may reorder or repeat the marks. The template is scanned once and inserted text is
// not scanned, so a "%1" inside an argument stays as it is.
std::string fill_placeholders(std::string_view tmpl, std::span<const std::string_view> args) {
  std::string out;
  std::size_t longest = tmpl.size();
  for (std::string_view a : args) longest += a.size();
  out.reserve(longest);  // enough unless an argument comes twice
  std::size_t run = 0;   // where the template's text not yet copied starts
  for (std::size_t i = tmpl.find('%'); i != std::string_view::npos; i = tmpl.find('%', run)) {
    out.append(tmpl.substr(run, i - run));
    // Just one digit is read, so "%10" means argument 1 followed by "0". A percent sign before
    // anything else, or at the very end, is kept: in "UI scale %2%" the second sign is printed.
    if (i + 1 < tmpl.size() && tmpl[i + 1] >= '1' && tmpl[i + 1] <= '9') {
      const auto arg = static_cast<std::size_t>(tmpl[++i] - '1');
      // A mark with no matching argument is dropped from the output instead of reading past the
      // end of args.
      if (arg < args.size()) out.append(args[arg]);
    } else {
      out.push_back('%');
    }
    // In the branch with a digit i has already moved onto it, so this steps past the whole mark;
    // otherwise it steps past the percent sign alone.
    run = i + 1;
  }
  out.append(tmpl.substr(std::min(run, tmpl.size())));
  return out;
}

// Looks up the month's names in the game's table and the layout in the program's texts, so a
// translation can change the order of the parts. In English, month 3, day 5, year 1870 gives
// "March 5, 1870". Day and year are printed without a range check.
std::string format_date(const Lang& lang, std::uint8_t month, std::uint8_t day, std::uint16_t year) {
  // Keeps the index into the month arrays within 0 to 11: month 0 is shown as January and 13 as
  // December.
  std::uint32_t m = std::clamp<std::uint32_t>(month, 1, 12);
  std::string full = lang.text(FULL_MONTH_BEFORE + m, ENGLISH_MONTHS[m - 1]);
  std::string short_name = lang.text(SHORT_MONTH_BEFORE + m, ENGLISH_MONTHS_SHORT[m - 1]);
  std::string day_text = fmt::format("{}", day);
  std::string year_text = fmt::format("{}", year);
  // The short name is passed as %4. The English layout does not use it, but a translation may, in
  // place of the full name in %1. The literal must stay equal to its entry in program_texts, or
  // the translated layout is not found.
  return lang.app_fmt("%1 %2, %3", {full, day_text, year_text, short_name});
}

}  // namespace kelvo::game
