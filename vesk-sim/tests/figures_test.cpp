/*
 * Checks how figures, company lists, human persons and names are read out of a world's raw
 * records. The fixture starts from demo_world, adds zero-filled person and company records to the
 * pools and sets single fields through bytes(); the functions under test then read the same
 * SimState. Ids tie the records together: the id that add returns for a person is stored as a
 * company's chairman, and 0 stands for none.
 */
#include "vesk-sim/economy/figures.hpp"
#include "sim_fixture.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-sim/economy/finance.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {

namespace g = formats::global_field;
namespace company = formats::company_record;
namespace person = formats::person_record;
using formats::PoolKind;

struct FiguresFixture : ::testing::Test {
  World world = test::demo_world();
  // Refers into world, so it must be declared after it: members are initialised in declaration
  // order.
  SimState& s = *world.state;

  std::int32_t add(PoolKind kind, ByteVec rec) {
    return static_cast<std::int32_t>(formats::pool_alloc(s.map.pool(kind), std::move(rec)).value());
  }
  std::int32_t add_person(std::int32_t human, std::int32_t chairs = 0) {
    ByteVec p(person::STORED_SIZE, 0);
    formats::put(p, person::HUMAN, human);
    formats::put(p, person::CHAIRS, chairs);
    return add(PoolKind::Person, std::move(p));
  }
  std::int32_t add_company(std::int32_t chairman) {
    ByteVec c(company::STORED_SIZE, 0);
    formats::put(c, company::CHAIRMAN, chairman);
    return add(PoolKind::Company, std::move(c));
  }
  // The lookup result is dereferenced unchecked, so the id must be one that is in the pool.
  formats::RecordBytes& bytes(PoolKind kind, std::int32_t id) {
    return s.map.pool(kind).get(static_cast<std::uint64_t>(id))->bytes;
  }
};

TEST_F(FiguresFixture, FiguresCombineTheGameTheCompanyAndTheChairman) {
  const std::int32_t chairman = add_person(0);
  const std::int32_t c = add_company(chairman);
  const std::int32_t bare = add_company(0);
  formats::put(s.map.global, g::FIGURE_SLOTS.at(12), std::int16_t{-50});
  formats::put(bytes(PoolKind::Person, chairman), person::FIGURE_SLOTS.at(12), std::int16_t{-100});
  formats::put(bytes(PoolKind::Company, bare), company::FIGURE_SLOTS.at(12), std::int16_t{20});
  // The integer form adds percentages, -50 - 100 = -150, while the float form multiplies factors
  // and stops at 0.01. For the company without a chairman that is -50 + 20 = -30 against 0.5 * 1.2
  // = 0.6.
  EXPECT_EQ(company_figure_i(s, 12, c), -150);
  EXPECT_EQ(company_figure_f(s, 12, c), 0.01f);
  EXPECT_EQ(company_figure_f(s, 12, 0), 0.5f);
  EXPECT_EQ(company_figure_f(s, 12, 9999), 0.5f);
  EXPECT_EQ(company_figure_f(s, 12, bare), static_cast<float>(0.5 * 1.2));
  EXPECT_EQ(company_figure_i(s, 12, bare), -30);
}

TEST_F(FiguresFixture, ListsSlotsAndHumans) {
  formats::put(s.map.global, g::COMPANY_COUNT, -1);
  EXPECT_TRUE(global_id_list_577(s).empty());
  formats::put(s.map.global, g::COMPANY_COUNT, 40);
  // Ids repeat as 100, 101, 102, so 102 stands in several slots and the lookup must return the
  // first, 2.
  for (std::size_t i = 0; i < g::MAX_COMPANIES; ++i)
    formats::put(s.map.global, g::COMPANY_IDS.at(i), static_cast<std::uint16_t>(100 + i % 3));
  EXPECT_EQ(global_id_list_577(s).size(), g::MAX_COMPANIES);
  EXPECT_EQ(company_slot(s, 102), 2u);
  EXPECT_EQ(company_slot(s, 7), std::nullopt);

  // Persons of the demo world could be human, so their flags are cleared before the empty answer
  // is tested.
  for (const std::uint64_t id : s.map.pool(PoolKind::Person).order())
    formats::put(bytes(PoolKind::Person, static_cast<std::int32_t>(id)), person::HUMAN, 0);
  EXPECT_EQ(first_human_person(s), HumanPerson{});
  // A negative chair count is reported as 0.
  const std::int32_t p = add_person(1, -4);
  EXPECT_EQ(first_human_person(s), (HumanPerson{static_cast<std::uint64_t>(p), 0}));
  EXPECT_TRUE(person_is_human(s, p));
  EXPECT_FALSE(person_is_human(s, -p));
  const std::int32_t c = add_company(p);
  EXPECT_FALSE(company_is_active(s, c));
  // Just the top byte of the field is set, so a check of its low byte alone would miss it.
  formats::put(bytes(PoolKind::Company, c), company::IN_PLAY, 1 << 24);
  EXPECT_TRUE(company_is_active(s, c));
  EXPECT_FALSE(company_is_active(s, 0));
}

TEST_F(FiguresFixture, NamesAreLatin1UpToTheirFirstZeroByte) {
  const std::int32_t p = add_person(0);
  auto& rec = bytes(PoolKind::Person, p);
  for (std::size_t i = 0; i < person::NAME.count; ++i) rec[person::NAME.offset + i] = 'a';
  rec[person::NAME.offset] = 0xE9;  // e acute; not valid UTF-8 on its own
  rec[person::NAME.end()] = 'z';    // beyond the field
  const std::string name = person_name_text(s.map.pool(PoolKind::Person), p);
  // The first character takes two bytes in UTF-8; the z after the field must not appear.
  EXPECT_EQ(name, "\xC3\xA9" + std::string(30, 'a'));
  EXPECT_EQ(person_name_text(s.map.pool(PoolKind::Person), 0), "");
  const std::int32_t c = add_company(0);
  EXPECT_EQ(company_name_text(s.map.pool(PoolKind::Company), c), "");
}

}  // namespace
}  // namespace kelvo::sim
