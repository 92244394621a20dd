/*
 * Chooses which music track plays and when, without touching any audio. MusicPlayer::create builds
 * a sorted playlist with random starting stamps; later calls return Stop and Play commands that
 * the caller must carry out in order. A change of track while one is playing is parked in pending_
 * until tick finds its time has come, and on_track_end supplies the successor of a finished track.
 * The stamps record how recently each track was picked and steer both pick and latest.
 */
#include "vesk-audio/music.hpp"

#include "vesk-core/bytes.hpp"
#include "vesk-core/fatal.hpp"

#include <algorithm>
#include <compare>

namespace kelvo::audio {

// One xorshift step. Zero maps to itself under shifts and xors, so a zero state would produce
// zeros forever.
std::uint64_t AudioRng::step() {
  std::uint64_t x = state_;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  state_ = x;
  return x;
}

std::uint64_t AudioRng::next_u64() {
  // The multiplication scrambles the result only; the state keeps the unmultiplied value.
  return step() * 0x2545F4914F6CDD1Dull;
}

std::uint32_t AudioRng::below(std::uint32_t n) {
  // Uses the upper 31 bits of the number. n must not be 0, and the result lies in 0 to n - 1:
  // below(1001) gives 0 to 1000.
  return static_cast<std::uint32_t>((next_u64() >> 33) % n);
}

namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Byte order with ASCII letters folded to lower case, then plain byte order.
bool playlist_less(const std::string& a, const std::string& b) {
  const auto folded =
      std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Compared as unsigned so that bytes above 127, as in UTF-8 names, sort after ASCII
        // whether or not char is signed.
        return static_cast<unsigned char>(ascii_lower(x)) <=> static_cast<unsigned char>(ascii_lower(y));
      });
  // Names that differ only in case fall through to byte order, which puts "A.mp3" before "a.mp3"
  // and makes the order independent of the listing.
  if (folded != 0) return folded < 0;
  return a < b;  // std::string compares its chars as unsigned bytes
}

bool starts_with_letter(const std::string& name, char upper) {
  return !name.empty() && ascii_lower(name[0]) == ascii_lower(upper);
}

void mark(MusicTrack& track, std::uint8_t category) {
  track.special = true;
  track.category = category;
}

}  // namespace

MusicPlayer MusicPlayer::create(std::vector<std::string> names, AudioRng rng) {
  std::erase_if(names, [](const std::string& n) { return n.size() > MAX_TRACK_NAME; });
  // Sorting comes before the cut and before the stamps are drawn, so the same names and seed give
  // the same playlist in whatever order the folder listed them.
  std::stable_sort(names.begin(), names.end(), playlist_less);
  if (names.size() > MAX_TRACKS) names.resize(MAX_TRACKS);

  MusicPlayer player(rng);
  for (std::string& name : names)
    player.tracks_.push_back({std::move(name), player.rng_.below(1001), false, GAME_MUSIC});
  auto& tracks = player.tracks_;
  // An empty list has no smallest element to mark. The menu track below is the smallest name in
  // plain byte order, which need not be the first of the list: "Z.mp3" beats "a.mp3".
  if (tracks.empty()) return player;

  // min_element keeps the first of equal names.
  mark(*std::min_element(tracks.begin(), tracks.end(),
                         [](const MusicTrack& a, const MusicTrack& b) { return a.name < b.name; }),
       MENU_MUSIC);
  const std::pair<char, std::uint8_t> letters[] = {{'C', 2}, {'W', 3}};
  // The first track in playlist order with the letter, in either case, gets the category. A track
  // marked before can be marked again, and the later category stays.
  for (auto [letter, category] : letters) {
    auto it = std::find_if(tracks.begin(), tracks.end(),
                           [&](const MusicTrack& t) { return starts_with_letter(t.name, letter); });
    if (it != tracks.end()) mark(*it, category);
  }
  return player;
}

std::vector<std::size_t> MusicPlayer::eligible(std::uint8_t category) const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < tracks_.size(); ++i)
    if (tracks_[i].category == category) out.push_back(i);
  // A category without tracks falls back to the whole playlist, so the result is empty only when
  // the playlist is.
  if (out.empty())
    for (std::size_t i = 0; i < tracks_.size(); ++i) out.push_back(i);
  return out;
}

// The most recently played track of a category; the first of equal stamps.
std::optional<std::size_t> MusicPlayer::latest(std::uint8_t category) const {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    if (tracks_[i].category != category) continue;
    if (!best || tracks_[i].stamp > tracks_[*best].stamp) best = i;
  }
  return best;
}

std::optional<std::size_t> MusicPlayer::pick(std::uint8_t category) {
  if (tracks_.empty()) return std::nullopt;
  std::vector<std::size_t> candidates = eligible(category);
  // At least 1, since the playlist is not empty, so n - 1 cannot wrap. Of 5 candidates 3 are
  // removed and 2 remain; of 2 one remains; a single one is kept and may repeat.
  const std::size_t n = candidates.size();
  // The min(n - 1, 3) most recently played sit this pick out.
  for (std::size_t k = std::min<std::size_t>(n - 1, 3); k > 0; --k) {
    auto newest = std::max_element(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
      return tracks_[a].stamp < tracks_[b].stamp;
    });
    candidates.erase(newest);
  }
  const std::size_t choice = candidates[rng_.below(static_cast<std::uint32_t>(candidates.size()))];
  // Marks the choice as played; the growing stamp makes each pick newer than the one before.
  tracks_[choice].stamp = next_stamp_;
  next_stamp_ += 1000;
  return choice;
}

MusicCommands MusicPlayer::start_track(std::size_t track, std::uint64_t now) {
  MusicCommands out;
  // With nothing playing the track is due now and Play is returned at once. Otherwise it waits for
  // the fade-out, and current_ names the old track until tick starts the new one. Another change
  // during that wait replaces the pending track and restarts the delay.
  const std::uint64_t due = current_ ? now + FADE_OUT_MS : now;
  pending_ = PendingTrack{track, due};
  if (current_) out.push_back({MusicCommand::Stop{FADE_OUT_MS}});
  if (now >= due) {
    pending_.reset();
    current_ = track;
    out.push_back({MusicCommand::Play{track, FADE_IN_MS}});
  }
  return out;
}

MusicCommands MusicPlayer::set_category(std::uint32_t category, std::uint64_t now) {
  if (category > 255) return {};
  const auto c = static_cast<std::uint8_t>(category);
  if (category_ == c) return {};
  // Returns to the category's latest track instead of picking a new one. pick is reached only when
  // the category has no tracks of its own, and it then chooses from the whole playlist.
  std::optional<std::size_t> track = latest(c);
  if (!track) track = pick(c);
  if (!track) return {};
  // Stored only once a track is found, so with an empty playlist the old category stays and the
  // same request is tried again later.
  category_ = c;
  // The wanted track is already waiting, so it keeps its due time.
  if (pending_ && pending_->track == *track) return {};
  return start_track(*track, now);
}

MusicCommands MusicPlayer::start(std::uint64_t now) {
  std::optional<std::size_t> track = pick(wanted());
  if (!track) return {};
  return start_track(*track, now);
}

MusicCommands MusicPlayer::tick(std::uint64_t now) {
  if (!pending_ || now < pending_->due) return {};
  const std::size_t track = pending_->track;
  pending_.reset();
  current_ = track;
  return {{MusicCommand::Play{track, FADE_IN_MS}}};
}

MusicCommands MusicPlayer::on_track_end() {
  // While a track is pending, tick will start it, so an ending in between must not choose another.
  if (pending_ || !current_) return {};
  // A special track follows itself. Here and below the successor starts at full level, as no
  // fade-in time is given.
  if (tracks_[*current_].special) return {{MusicCommand::Play{*current_, 0}}};
  std::optional<std::size_t> track = pick(wanted());
  core::check_invariant(track.has_value(), "a playing track means the playlist has tracks");
  current_ = *track;
  return {{MusicCommand::Play{*current_, 0}}};
}

namespace {

// The extension is the part after the last dot, unless that dot starts the
// name; ".." has none.
bool has_mp3_extension(std::string_view name) {
  if (name == "..") return false;
  const std::size_t dot = name.rfind('.');
  // A leading dot does not begin an extension, so ".mp3" is refused while "a.MP3" is accepted.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  return ext.size() == 3 && ascii_lower(ext[0]) == 'm' && ascii_lower(ext[1]) == 'p' && ext[2] == '3';
}

}  // namespace

std::expected<std::vector<std::string>, std::error_code> list_music(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(ec);
  std::vector<std::string> names;
  // A failing increment turns the iterator into the end iterator and leaves the loop; the check
  // after it then reports the error and drops the names found so far.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = core::lossy_utf8(it->path().filename().native());
    if (has_mp3_extension(name)) names.push_back(std::move(name));
  }
  if (ec) return std::unexpected(ec);
  return names;
}

}  // namespace kelvo::audio
