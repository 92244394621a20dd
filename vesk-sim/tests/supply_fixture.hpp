/*
 * RecordKit writes records straight into the pools and ties them into the chains that the station
 * table code walks, while StationTables owns the world and the view it works through. Both of the
 * kit's pointers must be set before a helper runs, and the fixture's constructor does so before it
 * empties the type table. New entries go to the front of their list, so a list reads newest first.
 * Tests then fill type rows, link records and read the results cell by cell.
 */
#pragma once
// A world of hand-made stations, industries, links and lots for the station
// table tests: records added to the demo world's pools, an industry-type
// table of empty rows, and a view over it all.

#include "sim_fixture.hpp"
#include "vesk-formats/pool.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-sim/industry_types.hpp"
#include "vesk-sim/view.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace kelvo::sim::test {

namespace st = formats::station_record;
namespace ind = formats::industry_record;
namespace lk = formats::link_record;
namespace lt = formats::lot_record;
namespace itr = formats::industry_type_row;

// Record helpers over a state and a view.
struct RecordKit {
  // Both pointers are borrowed and start null; whoever uses the kit sets them and keeps the state
  // and the view alive.
  SimState* s = nullptr;
  TrainStepView* v = nullptr;

  // Records start as zero bytes, so a field that a helper does not set reads 0, and a list's first
  // entry gets a next id of 0.
  std::int32_t add(PoolKind kind, std::size_t size) {
    return static_cast<std::int32_t>(formats::pool_alloc(s->map.pool(kind), ByteVec(size, 0)).value());
  }
  // type_identity_t keeps the value out of template deduction: T comes from the field alone, and a
  // plain 3 converts to the field's type.
  template <typename T>
  void put(PoolKind kind, std::int32_t id, formats::Field<T> f, std::type_identity_t<T> value) {
    v->record_put(kind, id, f, value);
  }
  template <typename T>
  T get(PoolKind kind, std::int32_t id, formats::Field<T> f) const {
    return v->record_get(kind, id, f);
  }
  // A station whose building was built in the year.
  std::int32_t station(std::int16_t built = 1800) {
    // Station and building name each other. The way from building to station is what lets a test
    // link a neighbour by its building, and the building's year gives the station's age.
    const std::int32_t id = add(PoolKind::Station, st::STORED_SIZE);
    put(PoolKind::Station, id, st::OWN_ID, static_cast<std::uint32_t>(id));
    const std::int32_t building = add(PoolKind::Industry, ind::STORED_SIZE);
    put(PoolKind::Industry, building, ind::STATION, static_cast<std::uint16_t>(id));
    put(PoolKind::Industry, building, ind::STARTED_YEAR, built);
    put(PoolKind::Station, id, st::BUILDING, building);
    return id;
  }
  std::int32_t industry(std::uint8_t type) {
    const std::int32_t id = add(PoolKind::Industry, ind::STORED_SIZE);
    put(PoolKind::Industry, id, ind::INDUSTRY_TYPE, type);
    return id;
  }
  // Links the station and the industry at the front of both chains.
  void link(std::int32_t station, std::int32_t industry) {
    // One Link record sits in two chains, NEXT for the industry and NEXT_OF_STATION for the
    // station. The old heads must be copied into it before the heads are overwritten, or the
    // earlier links would be lost.
    const std::int32_t l = add(PoolKind::Link, lk::STORED_SIZE);
    put(PoolKind::Link, l, lk::BUILDING, static_cast<std::uint16_t>(industry));
    put(PoolKind::Link, l, lk::VALUE, static_cast<std::uint16_t>(station));
    put(PoolKind::Link, l, lk::NEXT, get(PoolKind::Industry, industry, ind::LINKS));
    put(PoolKind::Link, l, lk::NEXT_OF_STATION,
        static_cast<std::int32_t>(get(PoolKind::Station, station, st::LINKS_A)));
    put(PoolKind::Industry, industry, ind::LINKS, l);
    // This count divides the industry's demand between its stations: with two linked, a demand of
    // 7 gives each 3. Tests overwrite it to make it disagree with the chain.
    put(PoolKind::Industry, industry, ind::LINKED_STATIONS,
        static_cast<std::uint8_t>(get(PoolKind::Industry, industry, ind::LINKED_STATIONS) + 1));
    put(PoolKind::Station, station, st::LINKS_A, static_cast<std::uint32_t>(l));
    put(PoolKind::Station, station, st::LINKS_B, get(PoolKind::Station, station, st::LINKS_B) + 1);
  }
  // A lot dropped at the station, at the front of its list.
  std::int32_t drop(std::int32_t station, std::uint8_t cargo, std::uint32_t created = 0) {
    // WAITING_AT has to name the station whose list holds the lot, since a walk of that list ends
    // at a lot that waits elsewhere.
    const std::int32_t l = add(PoolKind::Lot, lt::STORED_SIZE);
    put(PoolKind::Lot, l, lt::CARGO, cargo);
    put(PoolKind::Lot, l, lt::CREATED, created);
    put(PoolKind::Lot, l, lt::WAITING_AT, static_cast<std::uint16_t>(station));
    put(PoolKind::Lot, l, lt::NEXT_DROPPED, get(PoolKind::Station, station, st::DROPPED_LOTS));
    put(PoolKind::Station, station, st::DROPPED_LOTS, static_cast<std::uint16_t>(l));
    return l;
  }
  // A lot in the industry's pile, at the front of its list.
  std::int32_t pile(std::int32_t industry, std::uint8_t cargo, std::uint32_t created) {
    // Only the list changes here; the industry's PILES counts are separate fields and stay as they
    // were.
    const std::int32_t l = add(PoolKind::Lot, lt::STORED_SIZE);
    put(PoolKind::Lot, l, lt::CARGO, cargo);
    put(PoolKind::Lot, l, lt::CREATED, created);
    put(PoolKind::Lot, l, lt::INDUSTRY, static_cast<std::uint16_t>(industry));
    put(PoolKind::Lot, l, lt::NEXT, get(PoolKind::Industry, industry, ind::FIRST_LOT));
    put(PoolKind::Industry, industry, ind::FIRST_LOT, static_cast<std::uint16_t>(l));
    return l;
  }
  void slot(std::uint8_t type, std::size_t k, const ProductionSlot& p) {
    industry_type_slot_put(s->industry_types[type], k, p);
  }
  // Cargo and amount are paired by the same index i. The row belongs to the type, so the cell
  // applies to all industries of that type.
  void demand_cell(std::uint8_t type, std::size_t i, std::uint8_t cargo, std::uint8_t amount) {
    s->industry_types[type][itr::STOCK_MAP.at(i).offset] = cargo;
    s->industry_types[type][itr::STOCK_WEIGHTS.at(i).offset] = amount;
  }
  template <typename T>
  T cell(std::int32_t station, formats::FieldArray<T> f, std::size_t c) const {
    return get(PoolKind::Station, station, f.at(c));
  }
  // An industry-type table of empty rows and every cargo switched on.
  void empty_types() {
    // Zero bytes would not do for an empty row: a STOCK_MAP cell of 0 would name cargo 0, so the
    // cells get NO_CARGO.
    IndustryTypeRow empty{};
    for (std::size_t k = 0; k < itr::SLOT_COUNT; ++k) industry_type_slot_put(empty, k, ProductionSlot{});
    for (std::size_t i = 0; i < itr::STOCK_MAP.count; ++i) empty[itr::STOCK_MAP.at(i).offset] = itr::NO_CARGO;
    // Type numbers index this table directly, so they must stay below 45.
    s->industry_types.assign(45, empty);
    for (std::size_t c = 0; c < 44; ++c)
      formats::put(MutBytes(s->map.global), formats::global_field::CARGO_PRESENT.at(c), 1);
  }
};

struct StationTables : ::testing::Test, RecordKit {
  World world = demo_world();
  std::unique_ptr<TrainStepView> view;

  StationTables() {
    // The tests count on the year 1860, both for production slots with first and last years and
    // for the age of a station. The view is declared after the world it refers to, so it is
    // destroyed first.
    world.clock = at(1860, 3, 1, 0, 0);
    s = world.state.get();
    view = std::make_unique<TrainStepView>(*s, world.random, world.game_random, world.clock);
    v = view.get();
    empty_types();
  }
};

}  // namespace kelvo::sim::test
