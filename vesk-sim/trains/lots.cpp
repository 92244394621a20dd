/*
 * Removes lots from the simulation or puts loaded ones back into their industry's stock, keeping
 * the records that refer to them in step. A lot can be tied to an industry's pile list, to station
 * supply counts and to a car, with id 0 meaning none. The return path hands a lot that is too old
 * or has no existing industry to removal. Removal unlinks the pile, releases supply and clears the
 * car before freeing the record, because those steps still read the lot's fields.
 */
#include "vesk-sim/trains/lots.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-sim/counters.hpp"
#include "vesk-sim/view.hpp"

namespace kelvo::sim {

namespace {

namespace lot = formats::lot_record;
namespace ind = formats::industry_record;
namespace st = formats::station_record;

constexpr std::string_view TRAINS = "trains";
constexpr std::uint32_t LIFETIME_AT = 8;  // i32 in the cargo row
// The data image's industry table: 53 rows per industry set, slot k's cargo
// at 5 + 32 k.
constexpr std::uint32_t INDUSTRY_ROW_SIZE = 144;
constexpr std::uint32_t ROWS_PER_SET = 53;
constexpr std::uint32_t SLOT_CARGO_AT = 5;
constexpr std::uint32_t SLOT_SIZE = 32;

void waiting_gap(TrainStepView& view) {
  record_gap(view.counters(), "station_unlink_lot",
             "not performed: taking the lot out of its station's dropped-lot list", TRAINS);
}

// Takes the lot out of its industry's pile list; answers whether it was found.
// The walk stops after the Lot pool's record count + 1 lots.
bool unlink_from_pile(TrainStepView& view, std::int32_t l, std::int32_t industry) {
  if (!view.record_exists(PoolKind::Industry, industry)) return false;
  // Read before the lot's own link is cleared, because the predecessor or the list head takes it
  // over. In a list 4, 7, 9, removing 7 makes 4 point to 9.
  const std::uint16_t next = view.record_get(PoolKind::Lot, l, lot::NEXT);
  std::int32_t at = view.record_get(PoolKind::Industry, industry, ind::FIRST_LOT);
  if (at == 0) return false;
  if (at == l) {
    view.record_put(PoolKind::Industry, industry, ind::FIRST_LOT, next);
    view.record_put(PoolKind::Lot, l, lot::NEXT, 0);
    return true;
  }
  // The bound ends the walk on a list that loops back on itself.
  std::size_t budget = view.state().map.pool(PoolKind::Lot).records.size() + 1;
  while (budget-- > 0 && view.record_exists(PoolKind::Lot, at)) {
    const std::int32_t after = view.record_get(PoolKind::Lot, at, lot::NEXT);
    if (after == 0) return false;
    if (after == l) {
      view.record_put(PoolKind::Lot, at, lot::NEXT, next);
      view.record_put(PoolKind::Lot, l, lot::NEXT, 0);
      return true;
    }
    at = after;
  }
  return false;
}

// Adds d to the supply count of the cargo at each of the first n stations
// of the industry's chain (n = its linked-station count).
void linked_supply_add(TrainStepView& view, std::int32_t industry, std::int8_t cargo, std::int16_t d) {
  // Read as a signed byte: a stored 200 becomes -56 and the loop changes no station.
  const std::int32_t n =
      static_cast<std::int8_t>(view.record_get(PoolKind::Industry, industry, ind::LINKED_STATIONS));
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t s = view.view_supply_value(industry, static_cast<std::uint32_t>(i));
    const std::size_t at = st::SUPPLY_COUNT.at(0).offset + 2 * cargo;
    view.record_put<std::int16_t>(PoolKind::Station, s, at,
                                  static_cast<std::int16_t>(view.record_i16(PoolKind::Station, s, at) + d));
  }
}

// The pile counter of the cargo by the data image's industry table.
formats::Field<std::uint16_t> image_pile_counter(const TrainStepView& view, std::int32_t industry,
                                                 std::int8_t cargo) {
  const std::uint32_t set =
      formats::get_or_zero(Bytes(view.state().map.header), formats::header_field::INDUSTRY_SET);
  const std::uint32_t type = view.record_get(PoolKind::Industry, industry, ind::INDUSTRY_TYPE);
  // Set 1, type 2 gives row 53 + 2 = 55, which starts 7920 bytes into the table.
  const std::uint32_t row = formats::INDUSTRY_TABLE_VA + INDUSTRY_ROW_SIZE * (ROWS_PER_SET * set + type);
  // The first slot holding the cargo selects the pile counter of the same index; a cargo in no
  // slot uses PILE_OTHER.
  for (std::size_t k = 0; k < ind::PILES.count; ++k)
    if (static_cast<std::int8_t>(view.state().tables.image.read_u8(
            row + SLOT_CARGO_AT + SLOT_SIZE * static_cast<std::uint32_t>(k))) == cargo)
      return ind::PILES.at(k);
  return ind::PILE_OTHER;
}

// Whether the lot's age is below half its cargo's lifetime. A lifetime of 101 gives a limit of 50,
// so age 49 passes and 50 does not. The age is unsigned, so a creation time ahead of the clock
// wraps to a huge age.
bool young(const TrainStepView& view, std::int32_t l, std::int8_t cargo) {
  const auto age =
      core::wrap_sub(static_cast<std::uint32_t>(view.clock), view.record_get(PoolKind::Lot, l, lot::CREATED));
  return age < static_cast<std::uint32_t>(lot_lifetime(view, cargo) >> 1);
}

}  // namespace

std::int32_t lot_lifetime(const TrainStepView& view, std::int8_t cargo) {
  const auto va = static_cast<std::uint32_t>(std::int64_t{formats::CARGO_TABLE_VA} +
                                             std::int64_t{formats::CARGO_ROW_SIZE} * cargo + LIFETIME_AT);
  return static_cast<std::int32_t>(view.state().tables.image.read_u32(va));
}

void lot_supply_release(TrainStepView& view, std::int32_t l) {
  if (l <= 0 || !view.record_exists(PoolKind::Lot, l)) return;
  const auto c = static_cast<std::int8_t>(view.record_get(PoolKind::Lot, l, lot::CARGO));
  const std::int32_t w = view.record_get(PoolKind::Lot, l, lot::WAITING_AT);
  // A waiting lot counts at one station, a pile lot at the stations linked to its industry, so
  // this field decides which counts drop.
  if (w != 0) {
    const std::size_t at = st::SUPPLY_COUNT.at(0).offset + 2 * c;
    const auto count = static_cast<std::int16_t>(view.record_i16(PoolKind::Station, w, at) - 1);
    view.record_put<std::int16_t>(PoolKind::Station, w, at, count);
    // The flag is cleared only when the count reaches exactly 0 and only if it marks supply from a
    // neighbour; other values stay.
    const std::size_t flag = st::SUPPLY_FLAG.at(0).offset + c;
    if (count == 0 && view.record_u8(PoolKind::Station, w, flag) == st::SUPPLY_FROM_NEIGHBOUR)
      view.record_put<std::uint8_t>(PoolKind::Station, w, flag, 0);
    return waiting_gap(view);
  }
  const std::int32_t industry = view.record_get(PoolKind::Lot, l, lot::INDUSTRY);
  if (industry == 0 || !view.record_exists(PoolKind::Industry, industry)) return;
  linked_supply_add(view, industry, c, -1);
}

void station_unlink_lot(TrainStepView& view, std::int32_t l) {
  if (l <= 0) return;
  const bool exists = view.record_exists(PoolKind::Lot, l);
  const std::int32_t industry = view.record_get(PoolKind::Lot, l, lot::INDUSTRY);
  // A lot missing from its industry's list loses its waiting station before the release reads it,
  // so the release then goes through the industry's linked stations.
  if (exists && industry != 0 && !unlink_from_pile(view, l, industry))
    view.record_put(PoolKind::Lot, l, lot::WAITING_AT, 0);
  if (view.record_get(PoolKind::Lot, l, lot::WAITING_AT) != 0) waiting_gap(view);
  // A lot with a loading station skips the release, so its removal leaves the supply counts alone.
  if (!exists || view.record_get(PoolKind::Lot, l, lot::LOADING_STATION) == 0) lot_supply_release(view, l);
  const std::int32_t car = view.record_get(PoolKind::Lot, l, lot::CAR);
  // The car is cleared only while it still names this lot; one that now carries another lot keeps
  // it.
  if (car != 0 && view.record_get(PoolKind::Car, car, formats::car_record::LOT) == l)
    view.record_put(PoolKind::Car, car, formats::car_record::LOT, 0);
  view.view_remove_record(PoolKind::Lot, l);
}

void lot_back_to_industry(TrainStepView& view, std::int32_t l) {
  const auto c = static_cast<std::int8_t>(view.record_get(PoolKind::Lot, l, lot::CARGO));
  (void)lot_lifetime(view, c);  // an address outside the image stops here, as for every lot
  if (l <= 0) return station_unlink_lot(view, l);
  const std::int32_t industry = view.record_get(PoolKind::Lot, l, lot::INDUSTRY);
  if (!view.record_exists(PoolKind::Lot, l) || !young(view, l, c) || industry == 0 ||
      !view.record_exists(PoolKind::Industry, industry))
    return station_unlink_lot(view, l);
  const auto pile = image_pile_counter(view, industry, c);
  view.record_put(PoolKind::Industry, industry, pile,
                  static_cast<std::uint16_t>(view.record_get(PoolKind::Industry, industry, pile) + 1));
  // The pile link stays: the lot never left its industry's list.
  view.record_put(PoolKind::Lot, l, lot::LOADING_STATION, 0);
  // Only the lot's side of the link is cleared; unlike station_unlink_lot, this leaves the car
  // record untouched.
  view.record_put(PoolKind::Lot, l, lot::CAR, 0);
  view.record_put(PoolKind::Lot, l, lot::LOADED_AT, 0);
  // Counterpart of the -1 in lot_supply_release: the lot counts as supply at the linked stations
  // again.
  linked_supply_add(view, industry, c, 1);
  count_op(view.counters(), "lot_back_to_industry");
}

}  // namespace kelvo::sim
