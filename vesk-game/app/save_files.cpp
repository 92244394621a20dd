/*
 * Keeps each save as a .GAM file with a .toml side file and a .png picture of the same stem, and
 * lists, numbers, rotates and deletes such sets. write_save_files writes the three in a fixed
 * order, and the side file holds the checksums that tie the other two to it. list_saves_dir
 * attaches a side file only when its checksum equals the one in the .GAM's header. write_autosave
 * lists the folder, writes under the next number and then removes the lowest ones. Nothing is
 * remembered between calls; the folder itself is the record.
 */
#include "vesk-game/app/save_files.hpp"

#include "vesk-core/atomic_file.hpp"
#include "vesk-core/png.hpp"
#include "vesk-core/try.hpp"
#include "vesk-formats/map.hpp"
#include "vesk-game/app/listings.hpp"
#include "vesk-game/text/text.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>

namespace kelvo::game {

namespace {

constexpr std::string_view AUTOSAVE_PREFIX = "autosave-";
constexpr std::string_view NAME_PUNCTUATION = " -_.()#&',!+@=";
constexpr std::size_t MAX_STEM_CHARS = 60;
constexpr std::string_view DEFAULT_STEM = "save";

core::Bytes text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

SaveError fs_error(const std::filesystem::path& path, const std::error_code& ec) {
  return SaveError{{display_path(path), ec.message()}};
}

std::filesystem::path with_extension(std::filesystem::path path, std::string_view ext) {
  return path.replace_extension(ext);
}

std::string_view trim_dots(std::string_view text) {
  while (text.starts_with('.')) text.remove_prefix(1);
  while (text.ends_with('.')) text.remove_suffix(1);
  return text;
}

// Spaces and dots trimmed in turn until neither is left at an end: " . . "
// is no name, and a stem of "." would make a hidden file.
std::string_view trim_name_ends(std::string_view text) {
  // Each trim can uncover what the other removes. " . . " is " " after the first round and empty
  // after the second; the third changes nothing and the loop ends.
  for (std::string_view before; before != text;) {
    before = text;
    text = trim_dots(trim_unicode_space(text));
  }
  return text;
}

// The first `count` characters of UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    auto ch = core::decode_utf8(text.substr(at));
    at += ch ? ch->len : 1;
  }
  return text.substr(0, at);
}

std::uint64_t modified_seconds(const std::filesystem::path& path) {
  std::error_code ec;
  auto t = std::filesystem::last_write_time(path, ec);
  if (ec) return 0;
  auto secs =
      std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(t)).time_since_epoch().count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::optional<SaveMeta> read_side_meta(const std::filesystem::path& path) {
  auto bytes = core::read_file(path);
  if (!bytes) return std::nullopt;
  auto meta =
      save_meta_from_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!meta) return std::nullopt;
  return std::move(*meta);
}

// The checksum the .GAM's header holds, read from its first bytes.
std::optional<std::uint32_t> stored_checksum(const std::filesystem::path& game) {
  // Only the head is read, so listing a folder does not load each save whole.
  auto start = core::read_file_start(game, formats::MAP_CHECKSUM_BYTES);
  if (!start) return std::nullopt;
  return formats::map_stored_checksum(start->bytes);
}

// The side file's time wins over the file's own, which may change when a save is copied. A
// saved_at of 0 counts as unset.
std::uint64_t listing_key(const SaveFileEntry& e) {
  return e.side_meta && e.side_meta->saved_at != 0 ? e.side_meta->saved_at : e.modified;
}

// Lowest number first is the order write_autosave deletes in. The sort is stable, so stems with
// one number, such as autosave-7 and autosave-0007, stay in listing order.
std::vector<std::pair<std::uint32_t, SaveFileEntry>> autosaves_by_number(std::vector<SaveFileEntry> listed) {
  std::vector<std::pair<std::uint32_t, SaveFileEntry>> out;
  for (auto& entry : listed)
    if (auto numbered = autosave_entry_filter(std::move(entry))) out.push_back(std::move(*numbered));
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace

std::string SaveError::text() const {
  return fmt::format("{}", fmt::join(chain, ": "));
}

std::expected<void, SaveError> write_via_tmp(const std::filesystem::path& target, core::Bytes bytes,
                                             core::Flush flush) {
  auto written = core::write_file_atomic(target, bytes, flush);
  if (!written)
    return std::unexpected(SaveError{{display_path(written.error().path), written.error().reason}});
  return {};
}

std::filesystem::path thumbnail_path(const std::filesystem::path& folder, std::string_view stem) {
  return folder / (std::string(stem) + ".png");
}

std::expected<std::filesystem::path, SaveError> write_save_files(const std::filesystem::path& folder,
                                                                 std::string_view stem, core::Bytes save,
                                                                 const SaveMeta& meta,
                                                                 const std::optional<Thumbnail>& thumbnail) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(fs_error(folder, ec));
  // The extension is appended because replace_extension would take the tail of a stem like "a.b"
  // for an extension and give "a.GAM".
  std::filesystem::path game = folder / (std::string(stem) + ".GAM");
  // The .GAM goes first and is flushed, as the other two are of no use without it. If this write
  // fails, the old picture and side file are still untouched.
  KELVO_TRY_VOID(write_via_tmp(game, save));
  // The side file goes last and names the .GAM and the picture by their
  // checksums: a save killed before it ends leaves an old side file that
  // names neither. The picture and the side file are not flushed: each flush
  // costs a journal commit, and a lost or damaged one only reads as missing.
  SaveMeta side = meta;
  side.checksum = formats::map_stored_checksum(save);
  side.picture_checksum.reset();
  std::filesystem::path picture = thumbnail_path(folder, stem);
  if (!thumbnail) {
    // The error code is ignored: often there is no picture to remove, and the new side file names
    // none, so save_list_entry does not show a leftover.
    std::filesystem::remove(picture, ec);
  } else {
    auto png = core::encode_png_rgb(thumbnail->width, thumbnail->height, thumbnail->rgb);
    if (!png) return std::unexpected(SaveError{{display_path(picture), png.error()}});
    KELVO_TRY_VOID(write_via_tmp(picture, *png, core::Flush::No));
    // Taken over the encoded PNG, not the pixels, because read_thumbnail checks the file before
    // decoding it.
    side.picture_checksum = formats::map_checksum(*png);
  }
  // A failure here is returned although the new .GAM is already in place, so a caller that gets an
  // error may still find the save listed.
  KELVO_TRY_VOID(write_via_tmp(folder / (std::string(stem) + ".toml"), text_bytes(save_meta_text(side)),
                               core::Flush::No));
  return game;
}

std::optional<SaveMeta> read_matching_side_meta(const std::filesystem::path& game,
                                                std::optional<std::uint32_t> checksum) {
  if (!checksum) return std::nullopt;
  auto meta = read_side_meta(with_extension(game, ".toml"));
  // A side file left by an earlier save under the same stem fails here, so its details are not
  // shown for the new .GAM.
  if (!meta || meta->checksum != checksum) return std::nullopt;
  return meta;
}

// Letters and digits of any script pass, but '/', ':' and control characters become '_'. The c <
// 0x80 test must come before the cast: U+2028 cut to one byte would be 0x28, the '(' in the list.
char32_t filename_char_filter(char32_t c) {
  bool keep = is_unicode_alphanumeric(c) ||
              (c < 0x80 && NAME_PUNCTUATION.find(static_cast<char>(c)) != std::string_view::npos);
  return keep ? c : U'_';
}

// Each character is kept or becomes one '_' before the ends are trimmed: "../x." turns into
// ".._x." and then "_x", while ".." trims to nothing and gives "save".
std::string save_file_stem(std::string_view typed) {
  std::string filtered;
  while (!typed.empty()) {
    auto ch = core::decode_utf8(typed);
    std::size_t len = ch ? ch->len : 1;  // an invalid byte is no name character
    if (ch && filename_char_filter(ch->cp) == ch->cp)
      filtered.append(typed.substr(0, len));
    else
      filtered += '_';
    typed.remove_prefix(len);
  }
  std::string_view stem = trim_name_ends(filtered);
  // Trimmed again because the cut may leave a space or dot from inside the name at the end.
  stem = trim_name_ends(first_chars(stem, MAX_STEM_CHARS));
  return stem.empty() ? std::string(DEFAULT_STEM) : std::string(stem);
}

std::optional<std::uint32_t> autosave_number(std::string_view stem) {
  if (!stem.starts_with(AUTOSAVE_PREFIX)) return std::nullopt;
  std::string_view digits = stem.substr(AUTOSAVE_PREFIX.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Only digits are left here, so what fails is a number beyond 32 bits: autosave-4294967295
  // counts, while autosave-4294967296 is treated as an ordinary save and is not rotated away.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

std::optional<std::pair<std::uint32_t, SaveFileEntry>> autosave_entry_filter(SaveFileEntry entry) {
  auto n = autosave_number(entry.stem);
  if (!n) return std::nullopt;
  return std::pair{*n, std::move(entry)};
}

namespace {
// A write of the largest save takes a few seconds; a temporary untouched for
// a minute is no write under way.
constexpr std::chrono::seconds ABANDONED_AFTER{60};
}  // namespace

std::vector<SaveFileEntry> list_saves_dir(const std::filesystem::path& folder) {
  // Partial files of saves killed while they were written are never listed
  // and do not outlive the next look at the folder.
  core::remove_abandoned_temporaries(folder, ABANDONED_AFTER);
  std::vector<SaveFileEntry> out;
  for (auto& path : list_dir_sorted(folder, {"gam"})) {
    SaveFileEntry e;
    e.side_meta = read_matching_side_meta(path, stored_checksum(path));
    e.stem = path_stem_text(path);
    e.modified = modified_seconds(path);
    e.path = std::move(path);
    out.push_back(std::move(e));
  }
  std::stable_sort(out.begin(), out.end(), [](const SaveFileEntry& a, const SaveFileEntry& b) {
    std::uint64_t ka = listing_key(a), kb = listing_key(b);
    return ka != kb ? ka > kb : a.stem < b.stem;
  });
  return out;
}

std::expected<std::filesystem::path, SaveError> write_autosave(const std::filesystem::path& folder,
                                                               std::uint32_t keep, core::Bytes save,
                                                               const SaveMeta& meta,
                                                               const std::optional<Thumbnail>& thumbnail) {
  // One listing serves both the numbering and the rotation: the new save's
  // number is larger than every other, so it sorts last whatever its time.
  // Counted in 64 bits: a stem autosave-4294967295 must not wrap the next
  // number round to the oldest.
  auto autosaves = autosaves_by_number(list_saves_dir(folder));
  // Gaps are not filled: with 3 and 7 in the folder the next number is 8, so numbers follow the
  // order of writing.
  const std::uint64_t next = autosaves.empty() ? 1 : std::uint64_t{autosaves.back().first} + 1;
  if (next > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(
        SaveError{{display_path(folder), fmt::format("no autosave number is left after autosave-{}",
                                                     std::numeric_limits<std::uint32_t>::max())}});
  const std::string stem = fmt::format("{}{:04}", AUTOSAVE_PREFIX, next);
  auto written = write_save_files(folder, stem, save, meta, thumbnail);
  // Returning before the rotation means no older autosave is given up for one that failed.
  if (!written) return written;
  autosaves.emplace_back(static_cast<std::uint32_t>(next), SaveFileEntry{std::nullopt, *written, stem, 0});
  // A keep of 0 would delete the save just written, so it counts as 1.
  std::size_t kept = std::max<std::uint32_t>(keep, 1);
  if (autosaves.size() > kept) {
    // With autosaves 1 to 5, a new 6 and a keep of 3, i runs from 0 to 2 and removes 1, 2 and 3. A
    // failed removal is ignored because the new save succeeded; the file is listed and tried again
    // next time.
    for (std::size_t i = 0; i < autosaves.size() - kept; ++i) (void)remove_save_files(autosaves[i].second);
  }
  return written;
}

std::expected<void, SaveError> remove_save_files(const SaveFileEntry& entry) {
  std::error_code ec;
  if (!std::filesystem::remove(entry.path, ec)) {
    // std::filesystem::remove returns false with no error when the file does not exist, so the
    // reason is filled in for the message.
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return std::unexpected(fs_error(entry.path, ec));
  }
  // Failures from here on are ignored: listings go by .GAM files, so a side file or picture left
  // behind shows no save.
  std::filesystem::remove(with_extension(entry.path, ".toml"), ec);
  std::filesystem::remove(with_extension(entry.path, ".png"), ec);
  return {};
}

std::optional<Thumbnail> read_thumbnail(const std::filesystem::path& path,
                                        std::optional<std::uint32_t> checksum) {
  auto bytes = core::read_file(with_extension(path, ".png"));
  // The checksum is compared first, so a picture of another save is dropped without being decoded.
  if (!bytes || (checksum && formats::map_checksum(*bytes) != *checksum)) return std::nullopt;
  auto picture = core::decode_png_rgb8(*bytes, MAX_THUMBNAIL_SIDE);
  if (!picture) return std::nullopt;
  return Thumbnail{picture->width, picture->height, std::move(picture->pixels)};
}

std::string saved_at_text(std::uint64_t seconds) {
  if (seconds == 0) return "";
  // Days to a proleptic Gregorian date in 400-year eras.
  std::int64_t z = static_cast<std::int64_t>(seconds / 86400) + 719468;
  std::uint64_t of_day = seconds % 86400;
  // For 1772874300, which is 2026-03-07 09:05, the 20519 days give z = 739987, era 5 and doe 9502,
  // the day within the era. Then yoe is 26, doy 6 and mp 0, so the date is day 7 of month 3 in
  // year 26 + 2000.
  std::int64_t era = z / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years are counted from March, which puts the leap day last: mp 0 is March and mp 10 is
  // January. January and February thus belong to the year begun the March before, and the year
  // line adds one for them.
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", year, month, day, of_day / 3600, of_day % 3600 / 60);
}

}  // namespace kelvo::game
