/*
 * Prepares the figures that train incidents draw on, in two separate places. One function patches
 * the two goodwill losses into the data image; the other fills a save's global block with gangs
 * and its company records with goodwill. The gang table is picked by the size of the save, while
 * the goodwill step is the same for both sizes. It counts trains from the train pool, so the
 * trains and their owners must be in the map beforehand.
 */
#include "tools/make-game/incident_data.hpp"

#include "vesk-formats/exe.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/train.hpp"

#include <array>
#include <string_view>

namespace kelvo::mkgame {

namespace {

namespace co = formats::company_record;
namespace g = formats::global_field;
using formats::PoolKind;

constexpr std::uint32_t CRASH_LOSS_VA = 0x535510;
constexpr std::uint32_t INCIDENT_LOSS_VA = 0x535690;
constexpr std::uint8_t GANG_ACTIVE = 2;
constexpr std::uint8_t GANG_ARRESTED = 3;

struct Gang {
  std::string_view name;
  std::uint8_t flags;
  std::int16_t years_ahead;  // first year relative to the save's
};

// The demo save: no theft yet, one gang that turns up in a few years. The
// large save: an active gang, one still to come and one already caught.
constexpr std::array<Gang, 1> DEMO_GANGS = {Gang{"Hollow Creek Gang", GANG_ACTIVE, 3}};
constexpr std::array<Gang, 3> LARGE_GANGS = {Gang{"Hollow Creek Gang", GANG_ACTIVE, -4},
                                             Gang{"Lantern Riders", GANG_ACTIVE, 2},
                                             Gang{"Millrace Boys", GANG_ARRESTED, -10}};

template <std::size_t N>
void put_gangs(formats::Map& map, const std::array<Gang, N>& gangs) {
  for (std::size_t i = 0; i < N; ++i) {
    // The name is cut to leave the last byte of the text free. No terminator is written: bytes
    // after the name keep what the map held.
    const std::size_t text = g::TEXT_RECORDS.at(i).offset;
    for (std::size_t k = 0; k < gangs[i].name.size() && k < g::TEXT_RECORD_TEXT - 1; ++k)
      map.global[text + k] = static_cast<std::uint8_t>(gangs[i].name[k]);
    put(map.global, g::THIEF_GANG_FLAGS.at(i), gangs[i].flags);
    // The year follows the save: with a map year of 1880, 3 years ahead gives 1883 and -4 gives
    // 1876.
    put(map.global, g::THIEF_GANG_YEAR.at(i), static_cast<std::int16_t>(map.year + gangs[i].years_ahead));
  }
}

// Each comparison adds 1 or 0, so a company without trains gets 0.
std::int32_t trains_of(const formats::Map& map, std::uint64_t company) {
  std::int32_t n = 0;
  for (const formats::PoolRecord& t : map.pool(PoolKind::Train).records)
    n += formats::get(core::Bytes(t.bytes), formats::train_record::OWNER) ==
         static_cast<std::int32_t>(company);
  return n;
}

// Goodwill above the floor everywhere, different by company and territory.
void company_goodwill(formats::Map& map) {
  const std::size_t territories = map.pool(PoolKind::Territory).records.size();
  for (formats::PoolRecord& c : map.pool(PoolKind::Company).records) {
    put(c.bytes, co::TRAIN_COUNT, trains_of(map, c.id));
    put(c.bytes, co::GOODWILL, static_cast<std::int32_t>(4000 + 250 * c.id));
    // Index 0 is filled as well as one entry per territory, up to the size of the field. Company 2
    // at index 3 gets 5000 - 900 - 100 = 4000.
    for (std::size_t t = 0; t <= territories && t < co::SERVICE_RATINGS.count; ++t)
      put(c.bytes, co::SERVICE_RATINGS.at(t), static_cast<std::int16_t>(5000 - 300 * t - 50 * c.id));
  }
}

}  // namespace

void write_incident_image(core::ByteVec& image) {
  // Both constants are doubles, so each write covers eight bytes; changing their type would change
  // the stored layout.
  core::put_le(image, formats::image_offset(CRASH_LOSS_VA), CRASH_GOODWILL_LOSS);
  core::put_le(image, formats::image_offset(INCIDENT_LOSS_VA), INCIDENT_GOODWILL_LOSS);
}

void add_incident_data(formats::Map& map, const MapPlan& plan) {
  if (!plan.save || plan.version != formats::MAP_VERSION_9032) return;
  put(map.global, g::THEFT_LEVEL, std::int16_t{0});
  if (plan.large)
    put_gangs(map, LARGE_GANGS);
  else
    put_gangs(map, DEMO_GANGS);
  company_goodwill(map);
}

}  // namespace kelvo::mkgame
