/*
 * Turns the running game into save files and puts the outcome on the game's status line. A save
 * first gets its folder, refused when it lies inside the game install, then gathers the metadata,
 * an optional thumbnail and the world's bytes for write_save_files. Errors travel back as text,
 * and report_save turns either outcome into a message.
 */
#include "vesk-core/exact.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-game/tools/player.hpp"

#include "vesk-core/try.hpp"

#include <chrono>
#include <cmath>

namespace kelvo::game {
namespace {

// The folder's path begins with every component of `root` (the root itself
// counts as inside).
bool starts_with_components(const std::filesystem::path& folder, const std::filesystem::path& root) {
  // Whole components are compared, not characters, so /games/ab does not count as inside /games/a.
  // A folder shorter than the root runs out first and gives false.
  auto f = folder.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f) {
    // The root /games/a/ ends in an empty component, which /games/a/saves does not have at that
    // place.
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator
    if (f == folder.end() || *f != *r) return false;
  }
  return true;
}

// Links, "." and ".." resolved as far as the path exists; relative paths
// taken from the working folder.
std::filesystem::path resolved(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path out = std::filesystem::weakly_canonical(std::filesystem::absolute(p, ec), ec);
  return ec ? std::filesystem::absolute(p, ec).lexically_normal() : out;
}

std::uint64_t now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before the epoch gives a negative count, which would wrap to a huge unsigned
  // number.
  return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

}  // namespace

Thumbnail rgba_to_rgb(const RgbaPicture& picture) {
  Thumbnail t{picture.width, picture.height, {}};
  t.rgb.reserve(picture.pixels.size() / 4 * 3);
  // The fourth byte of each pixel is skipped: 8 bytes in give 6 out. Testing i + 3 drops an
  // incomplete last pixel instead of reading past the end.
  for (std::size_t i = 0; i + 3 < picture.pixels.size(); i += 4)
    t.rgb.insert(t.rgb.end(), picture.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                 picture.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
  return t;
}

bool writes_inside(const std::filesystem::path& target, const std::filesystem::path& folder) {
  // The first test takes the paths as written; the second catches a link or a ".." that leads into
  // the folder from elsewhere.
  return starts_with_components(target, folder) || starts_with_components(resolved(target), resolved(folder));
}

std::expected<std::filesystem::path, std::string> App::saves_folder() const {
  if (!saves_dir) return std::unexpected("no data folder");
  if (writes_inside(*saves_dir, game_dir))
    return std::unexpected("refusing to write inside the game install");
  return *saves_dir;
}

std::optional<SaveMeta> App::save_meta(SaveKind kind) const {
  const GameSession* g = game();
  if (g == nullptr) return std::nullopt;
  SaveMeta meta;
  meta.version = 1;
  meta.kind = kind;
  meta.scenario = g->info ? g->info->title : g->title;
  const std::optional<std::int32_t> company =
      g->world.state ? player_company(*g->world.state) : std::optional<std::int32_t>{};
  // The name also needs the data tables, the cash below only the company, which is set only when
  // the world has a state.
  if (company && data_tables) meta.company = company_name(g->world, static_cast<std::uint64_t>(*company));
  const GameDate date = clock_date(g->world.clock);
  meta.year = date.year;
  meta.month = date.month;
  meta.day = date.day;
  if (company) meta.cash = core::trunc_sat(std::round(read_company_cash(*g->world.state, *company)));
  meta.saved_at = now_seconds();
  if (g->world.state) meta.resume = g->world.resume_state();
  return meta;
}

std::expected<std::filesystem::path, std::string> App::save_game(std::string_view stem, SaveKind kind) {
  const GameSession* g = game();
  if (g == nullptr) return std::unexpected("no game");
  // The folder comes first, so a refused one ends the save before the world is serialised.
  KELVO_TRY(folder, saves_folder());
  std::optional<SaveMeta> meta = save_meta(kind);
  if (!meta) return std::unexpected("no game");
  std::optional<Thumbnail> thumbnail;
  if (g->overview_picture) thumbnail = rgba_to_rgb(*g->overview_picture);
  const core::ByteVec bytes = g->world.to_save().to_bytes();
  auto written = write_save_files(folder, stem, bytes, *meta, thumbnail);
  if (!written) return std::unexpected(written.error().text());
  return *written;
}

void App::report_save(const std::expected<std::filesystem::path, std::string>& result, bool quick) {
  GameSession* g = game();
  if (g == nullptr) return;
  if (!result) {
    g->set_status(lang.app_fmt("Cannot save: %1", {result.error()}));
  } else if (quick) {
    g->set_status(lang.app_text("Quick saved"));
  } else {
    g->set_status(lang.app_fmt("Saved %1", {display_path(*result)}));
  }
}

std::expected<std::filesystem::path, std::string> App::save_as(std::string_view typed) {
  return save_game(save_file_stem(typed), SaveKind::manual);
}

}  // namespace kelvo::game
