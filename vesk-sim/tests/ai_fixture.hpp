#pragma once
// The computer players' test world: the demo save with every person a live
// computer person, no engine on offer and a view over a chosen date.

#include "vesk-formats/exe.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-sim/ai/engine.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/tests/sim_fixture.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace kelvo::sim::test {

struct AiWorld : ::testing::Test {
  World w = demo_world();
  SimState& s = *w.state;
  std::unique_ptr<TrainStepView> view;
  std::unique_ptr<OpContext> ctx;

  AiWorld() {
    for (auto& r : s.map.pool(PoolKind::Person).records) {
      formats::put(MutBytes(r.bytes), formats::person_record::PRESENT, 1);
      formats::put(MutBytes(r.bytes), formats::person_record::HUMAN, 0);
    }
    // Engine row j uses vehicle type j, whose years lie long past: nothing
    // qualifies until a test offers it.
    for (std::uint32_t j = 0; j < formats::ENGINE_COUNT; ++j) {
      engine(j, 0, 0, 0);
      image_put<std::uint8_t>(engine_va(j) + 44, static_cast<std::uint8_t>(j));
      years(j, 1700, 1701);
      formats::put(MutBytes(s.map.global), formats::global_field::ENGINE_ALLOWED.at(j), 0);
      // No figure forces or bars an engine.
      const std::size_t slot = engine_allowance_slot(j);
      formats::put(MutBytes(s.map.global), formats::global_field::FIGURE_SLOTS.at(slot), 0);
      for (auto& c : s.map.pool(PoolKind::Company).records)
        formats::put(MutBytes(c.bytes), formats::company_record::FIGURE_SLOTS.at(slot), 0);
      for (auto& p : s.map.pool(PoolKind::Person).records)
        formats::put(MutBytes(p.bytes), formats::person_record::FIGURE_SLOTS.at(slot), 0);
    }
  }
  static std::uint32_t engine_va(std::uint32_t j) {
    return formats::ENGINE_TABLE_VA + formats::ENGINE_ROW_SIZE * j;
  }
  template <typename T>
  void image_put(std::uint32_t va, T v) {
    core::put_le<T>(s.tables.image.bytes_mut(), formats::image_offset(va), v);
  }
  void engine(std::uint32_t j, std::uint8_t offered, std::int32_t choice, std::uint8_t kind) {
    image_put<std::uint8_t>(engine_va(j), offered);
    image_put<std::int32_t>(engine_va(j) + 20, choice);
    image_put<std::uint8_t>(engine_va(j) + 40, kind);
  }
  void years(std::uint32_t j, std::uint16_t first, std::uint16_t last) {
    image_put<std::uint16_t>(formats::MODEL_TABLE_VA + formats::MODEL_ROW_SIZE * j + 28, first);
    image_put<std::uint16_t>(formats::MODEL_TABLE_VA + formats::MODEL_ROW_SIZE * j + 30, last);
  }
  // Offered, listed by the scenario and in its years.
  void offer(std::uint32_t j, std::int32_t choice, std::uint8_t kind, std::uint16_t first = 1800) {
    engine(j, 1, choice, kind);
    years(j, first, 1900);
    formats::put(MutBytes(s.map.global), formats::global_field::ENGINE_ALLOWED.at(j), 1);
  }
  std::int32_t company_id(std::size_t i) {
    return static_cast<std::int32_t>(s.map.pool(PoolKind::Company).records.at(i).id);
  }
  MutBytes company(std::size_t i) { return s.map.pool(PoolKind::Company).records.at(i).bytes; }
  MutBytes person(std::int32_t id) {
    return s.map.pool(PoolKind::Person).get(static_cast<std::uint64_t>(id))->bytes;
  }
  std::int32_t chairman(std::size_t i) {
    return formats::get(Bytes(company(i)), formats::company_record::CHAIRMAN);
  }
  // A context at the date, acting for company i (or none).
  OpContext& at_date(GameClock t, std::int32_t acting = 0) {
    ctx.reset();
    view.reset();
    w.clock = t;
    view = std::make_unique<TrainStepView>(s, w.random, w.game_random, t);
    ctx = std::make_unique<OpContext>(*view);
    ctx->acting_company = acting;
    return *ctx;
  }
  void finish() {
    if (ctx) ctx->drop();
    ctx.reset();
    view.reset();
  }
  ~AiWorld() override { finish(); }
};

}  // namespace kelvo::sim::test
