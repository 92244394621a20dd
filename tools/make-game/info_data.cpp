/*
 * Fills in what the information pages would otherwise find blank in a save. Companies and persons
 * without a name get one made from word lists and their position in the pool, in small and large
 * saves alike. Small saves also get supply and demand at the first two stations and a bonus on one
 * place. The labels are written separately, through the text table writer, and do not depend on
 * the map.
 */
#include "tools/make-game/info_data.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace kelvo::mkgame {
namespace {

using formats::PoolKind;
using formats::put;
namespace co = formats::company_record;
namespace per = formats::person_record;
namespace st = formats::station_record;
namespace pl = formats::place_record;

constexpr std::array<std::string_view, 8> COMPANY_WORDS = {
    "Ashford & Valley",   "Brennick Northern", "Mill Creek",        "Highmoor Central",
    "Saltings & Western", "Plains Pacific",    "Lowfield Junction", "Corran Coast",
};
constexpr std::array<std::string_view, 10> GIVEN_NAMES = {"Ada",   "Bram",  "Cora", "Desmond", "Edith",
                                                          "Felix", "Greta", "Hugo", "Ines",    "Jasper"};
constexpr std::array<std::string_view, 6> FAMILY_NAMES = {"Hollis", "Marsh",   "Penrose",
                                                          "Quill",  "Tarrant", "Wexley"};

// A record too short to hold the byte counts as unnamed too, so callers check the full name
// field's size before writing.
bool unnamed(Bytes rec, std::size_t at) {
  return rec.size() <= at || rec[at] == 0;
}

void name_companies_and_persons(formats::Map& map) {
  std::size_t n = 0;
  for (formats::PoolRecord& r : map.pool(PoolKind::Company).records) {
    if (r.bytes.size() >= co::NAME.end() && unnamed(r.bytes, co::NAME.offset)) {
      const std::string_view word = COMPANY_WORDS[n % COMPANY_WORDS.size()];
      put_text(
          r.bytes, formats::FieldArray<std::uint8_t>{co::NAME.offset, co::NAME.count - 1},
          n < COMPANY_WORDS.size() ? fmt::format("{} Railway", word) : fmt::format("{} Line {}", word, n));
    }
    // Named records are counted too, so a generated name depends on position alone and does not
    // shift when another record already has its name.
    ++n;
  }
  // Given names repeat every 10 and family names every 6, so position alone would bring back the
  // same pair after 30. Adding n / 10 stretches that to 60: person 0 is Ada Hollis, person 30 is
  // Ada Quill, since (3 + 30) % 6 = 3.
  n = 0;
  for (formats::PoolRecord& r : map.pool(PoolKind::Person).records) {
    if (r.bytes.size() >= per::NAME.end() && unnamed(r.bytes, per::NAME.offset))
      put_text(r.bytes, formats::FieldArray<std::uint8_t>{per::NAME.offset, per::NAME.count - 1},
               fmt::format("{} {}", GIVEN_NAMES[n % GIVEN_NAMES.size()],
                           FAMILY_NAMES[(n / GIVEN_NAMES.size() + n) % FAMILY_NAMES.size()]));
    ++n;
  }
}

// Lots the station can load, where they come from, and what it demands.
void station_supply(formats::Map& map) {
  auto& stations = map.pool(PoolKind::Station).records;
  // Both stations are filled or neither is.
  if (stations.size() < 2) return;
  auto& a = stations[0].bytes;
  put(a, st::SUPPLY_COUNT.at(0), std::int16_t{4});
  put(a, st::SUPPLY_FLAG.at(0), std::uint8_t{1});
  put(a, st::SUPPLY_COUNT.at(1), std::int16_t{2});
  // Slot 1 differs from slot 0 in its source: these lots are marked as coming from a neighbour.
  put(a, st::SUPPLY_FLAG.at(1), st::SUPPLY_FROM_NEIGHBOUR);
  put(a, st::SUPPLY_FLAG.at(6), std::uint8_t{5});  // a code the pages show raw
  // Acceptance, demand and level are set together for the same cargo slot, here 11 and on the
  // second station 0.
  put(a, st::ACCEPTS.at(11), std::uint8_t{1});
  put(a, st::DEMAND.at(11), 14.5F);
  put(a, st::CARGO_LEVEL.at(11), std::uint8_t{3});
  auto& b = stations[1].bytes;
  put(b, st::ACCEPTS.at(0), std::uint8_t{1});
  put(b, st::DEMAND.at(0), 6.0F);
  put(b, st::CARGO_LEVEL.at(0), std::uint8_t{6});
  put(b, st::DELIVERED.at(0), 2.5F);
}

// A connection bonus on the last town; the others offer none.
void place_bonus(formats::Map& map) {
  // The walk runs from the back and stops at the first record of kind 0; if there is none, no
  // bonus is written.
  auto& places = map.pool(PoolKind::Place).records;
  for (auto it = places.rbegin(); it != places.rend(); ++it)
    if (formats::get(core::Bytes(it->bytes), pl::KIND) == 0) {
      put(it->bytes, pl::BONUS, 25000);
      return;
    }
}

}  // namespace

void add_info_data(formats::Map& map, const MapPlan& plan) {
  if (!plan.save || plan.version != formats::MAP_VERSION_9032) return;
  name_companies_and_persons(map);
  // Large saves stop here, with names but without the station and bonus figures.
  if (plan.large) return;
  station_supply(map);
  place_bonus(map);
}

void add_info_texts(LngWriter& w) {
  w.blank()
      .comment("Information pages; the other labels keep their English fallbacks")
      .entry(961, "Passenger Fares")
      .entry(974, "Cash on Hand")
      .entry(103, "Cities and Towns")
      .entry(1020, "F")
      .entry(1021, "D")
      .entry(1022, "C")
      .entry(1023, "CC")
      .entry(1024, "CCC")
      .entry(1025, "B")
      .entry(1026, "BB")
      .entry(1027, "BBB")
      .entry(1028, "A")
      .entry(1029, "AA")
      .entry(1030, "AAA");
}

}  // namespace kelvo::mkgame
