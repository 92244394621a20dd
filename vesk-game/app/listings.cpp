/*
 * Collects the save and map files of a folder into rows with display titles, and reads single
 * files for opening or preview. Listing goes through list_dir_sorted, which filters and orders
 * paths; saves take their file stem as title, while maps have just their header read and pass its
 * two names through entry_title_texts. Failure shrinks the result instead of stopping it: an
 * unreadable folder gives no rows, an unreadable header falls back to the stem, and load_game_file
 * settles for grids when the whole map does not parse.
 */
#include "vesk-game/app/listings.hpp"

#include "vesk-core/atomic_file.hpp"
#include "vesk-core/bytes.hpp"
#include "vesk-core/try.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/text/text.hpp"

#include <unicode/uchar.h>

#include <algorithm>

namespace kelvo::game {

namespace {

// Tests the Unicode category Cc, so tabs and line breaks count as well as other control codes.
bool has_control_char(std::string_view text) {
  while (auto ch = core::decode_utf8(text)) {
    if (u_charType(static_cast<UChar32>(ch->cp)) == U_CONTROL_CHAR) return true;
    text.remove_prefix(ch->len);
  }
  return false;
}

bool usable_title(std::string_view text) {
  return !text.empty() && !has_control_char(text);
}

// A map's header fields, read from the file's first bytes and its size
// alone: a listing shows only the titles, and the grids behind them are
// most of the file.
std::optional<formats::MapHeader> read_header_of(const std::filesystem::path& path) {
  const auto start = core::read_file_start(path, formats::MAP_HEADER_BYTES);
  if (!start) return std::nullopt;
  auto header = formats::read_map_header(core::Bytes(start->bytes), start->size);
  if (!header) return std::nullopt;
  return std::move(*header);
}

std::vector<GameFileRow> stem_rows(const std::vector<std::filesystem::path>& paths, GameFileSource source) {
  std::vector<GameFileRow> rows;
  for (const auto& path : paths) rows.push_back({path, path_stem_text(path), source});
  return rows;
}

}  // namespace

std::string map_briefing_text(core::Bytes file) {
  namespace h = formats::header_field;
  // The whole field is cut out below, so a file that ends inside it must be turned away first.
  if (file.size() < h::BRIEFING.end()) return {};
  std::string raw = cstr_text(core::sub(file, h::BRIEFING.offset, h::BRIEFING.count));
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Drops the carriage return of a CR LF pair only: "a\r\nb" becomes "a\nb", while a lone one
    // stays.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out.push_back(raw[i]);
  }
  return std::string(trim_unicode_space(out));
}

std::uint64_t live_record_count(const formats::RecordPool& pool) {
  std::uint64_t n = 0;
  // An id in order_ids may have no record behind it, so the list's size could overcount. An id
  // named twice counts twice.
  for (std::uint64_t id : pool.order_ids) n += pool.find(id) != nullptr ? 1 : 0;
  return n;
}

MapPreview map_summary(const formats::Map& map, core::Bytes file, std::string name) {
  MapPreview p;
  p.name = std::move(name);
  p.description = map_briefing_text(file);
  p.map_width = map.width;
  p.map_height = map.height;
  p.persons = live_record_count(map.pool(formats::PoolKind::Person));
  p.year = map.year;
  p.month = map.month;
  p.day = map.day;
  return p;
}

std::vector<std::filesystem::path> list_dir(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // The error code overloads report failure without throwing; if an increment fails, the loop ends
  // and the entries found so far are kept.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) out.push_back(it->path());
  return out;
}

std::vector<std::filesystem::path> list_dir_sorted(const std::filesystem::path& folder,
                                                   std::initializer_list<std::string_view> extensions) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    const std::string ext = path.extension().native();
    if (ext.empty()) continue;
    // The extension starts with its dot, and the check above for an empty one keeps substr(1) in
    // range; ".GAM" is compared as "GAM" and matches "gam".
    std::string_view bare = std::string_view(ext).substr(1);
    if (!is_valid_utf8(bare)) continue;
    if (std::none_of(extensions.begin(), extensions.end(),
                     [&](std::string_view want) { return ascii_iequals(bare, want); }))
      continue;
    // The entry's own type where the listing gives it; links are followed.
    std::error_code type_ec;
    // A failed type query yields false, so that entry is left out.
    if (it->is_regular_file(type_ec)) out.push_back(path);
  }
  // One folder: its paths differ only in their file names, compared byte by byte.
  std::stable_sort(
      out.begin(), out.end(),
      [](const std::filesystem::path& a, const std::filesystem::path& b) { return a.native() < b.native(); });
  return out;
}

std::vector<GameFileRow> list_game_saves(const std::filesystem::path& game_dir,
                                         const std::optional<std::filesystem::path>& saves_dir) {
  std::vector<GameFileRow> rows;
  // Each group is sorted by itself and they are not merged, so a save present in both folders
  // appears twice, told apart by source.
  if (saves_dir) rows = stem_rows(list_dir_sorted(*saves_dir, {"gam"}), GameFileSource::EngineSave);
  auto game_rows = stem_rows(list_dir_sorted(game_dir / "games", {"gam"}), GameFileSource::GameFolderSave);
  rows.insert(rows.end(), game_rows.begin(), game_rows.end());
  return rows;
}

std::vector<GameFileRow> list_maps(const std::filesystem::path& game_dir) {
  std::vector<GameFileRow> rows;
  for (const auto& path : list_dir_sorted(game_dir / "maps", {"map", "mp2"})) {
    const std::optional<formats::MapHeader> header = read_header_of(path);
    std::string title =
        header ? entry_title_texts(header->second_text, header->name, path) : path_stem_text(path);
    rows.push_back({path, std::move(title), GameFileSource::ScenarioMap});
  }
  return rows;
}

std::expected<LoadedGameFile, formats::MapError> load_game_file(core::Bytes bytes) {
  auto map = formats::Map::parse(bytes);
  if (map) {
    LoadedGameFile out;
    // These fields are copied out before map is moved below; reading them afterwards would find
    // moved-from strings.
    out.grids.name = map->name;
    out.grids.second_text = map->second_text;
    out.grids.width = map->width;
    out.grids.height = map->height;
    out.grids.version = map->version;
    out.map = std::move(*map);
    return out;
  }
  KELVO_TRY(grids, formats::read_map_grids(bytes));
  return LoadedGameFile{std::move(grids), std::nullopt, std::move(map.error())};
}

std::string entry_title_texts(const formats::MapGrids& grids, const std::filesystem::path& path) {
  return entry_title_texts(grids.second_text, grids.name, path);
}

std::string entry_title_texts(std::string_view second_text, std::string_view name,
                              const std::filesystem::path& path) {
  // A title that trims to nothing is skipped: second text "@@" and name " Coast " give "Coast".
  std::string short_name = trim_game_text(second_text);
  if (usable_title(short_name)) return short_name;
  std::string scenario = trim_game_text(name);
  if (usable_title(scenario)) return scenario;
  return path_stem_text(path);
}

std::string trim_game_text(std::string_view text) {
  // One round only: " Coast @@ " loses its outer spaces, then the signs, then the space before
  // them.
  text = trim_unicode_space(text);
  while (text.ends_with('@')) text.remove_suffix(1);
  return std::string(trim_unicode_space(text));
}

std::string path_stem_text(const std::filesystem::path& path) {
  return lossy_utf8(path.stem().native());
}

}  // namespace kelvo::game
