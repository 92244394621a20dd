/*
 * Checks the conversion between a ScenarioEvent and its stored record in both directions.
 * event_file_record_from_event builds the fixed block, the operands and the raw texts;
 * from_file_record decodes them, also from an older, shorter layout and from a block cut off
 * early. stored_effect reads a single effect straight from the record and has to agree with that
 * full decoding.
 */
#include "vesk-sim/scenario/event.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {

namespace r = formats::rule_field;
using core::ByteVec;

ScenarioEvent sample_rule() {
  ScenarioEvent e;
  e.condition = "YEAR >= 1852";
  // Tokens and operands match in number, since the stored form pads operands to the token count
  // and a shorter list would not compare equal after the round trip.
  e.tokens = {1, 2, 3};
  e.operands = {0, 1852, 0};
  e.text = "Caf\xC3\xA9 opens";
  e.subtitle = "sub";
  e.buttons = "Yes|No";
  e.comment = "note";
  for (std::size_t i = 0; i < r::EFFECT_COUNT; ++i) {
    // An index above 127 wraps to a negative int8, 128 to -128, while the second group cycles from
    // 0 to -99; the groups differ from index 1 on, so swapping them would show.
    e.effects[0][i] = static_cast<std::int8_t>(i);
    e.effects[1][i] = static_cast<std::int8_t>(-static_cast<int>(i % 100));
  }
  e.delay_months = {3, 7};
  e.due_year = 1860;
  e.due_month = 4;
  e.due_player = 2;
  e.due_company = 9;
  e.permanent = {1, 0};
  e.only_territory = -2;
  e.scheduled = 1;
  e.each_company = 1;
  e.each_territory = 1;
  e.ai_companies = 1;
  e.human_players = 1;
  e.only_once = 1;
  e.fired = 1;
  e.message_once_per_check = 1;
  e.human_player_only = 1;
  e.output_kind = 2;
  e.trigger = 5;
  e.player_mode = 2;
  return e;
}

TEST(ScenarioEvent, StoredFormRoundTrips) {
  const ScenarioEvent e = sample_rule();
  const formats::EventFileRecord stored = event_file_record_from_event(e);
  ASSERT_EQ(stored.fixed.size(), r::SIZE);
  EXPECT_EQ(get(Bytes(stored.fixed), r::TOKEN_COUNT), 3);
  EXPECT_EQ(get(Bytes(stored.fixed), r::FIRED), 1u);
  EXPECT_EQ(get(Bytes(stored.fixed), r::PLAYER_MODE), 2);
  EXPECT_EQ(get(Bytes(stored.fixed), r::EFFECTS_1.at(1)), -1);
  EXPECT_EQ(ScenarioEvent::from_file_record(stored), e);
}

TEST(ScenarioEvent, TextsAreStoredAsLatin1WithTheirEnd) {
  ScenarioEvent e;
  e.text = "Caf\xC3\xA9";
  e.comment = "\xE2\x82\xAC";  // not in ISO 8859-1
  const formats::EventFileRecord stored = event_file_record_from_event(e);
  // The two UTF-8 bytes C3 A9 become the single byte E9, and the three of the euro sign one
  // question mark. A zero byte ends each raw text, so an empty condition still takes one byte.
  EXPECT_EQ(stored.texts_raw[0], (ByteVec{0x43, 0x61, 0x66, 0xE9, 0x00}));
  EXPECT_EQ(stored.texts_raw[3], (ByteVec{'?', 0x00}));
  EXPECT_EQ(stored.condition_raw, ByteVec{0x00});
  EXPECT_EQ(stored.texts[0], "Caf\xC3\xA9");
}

TEST(ScenarioEvent, FlagsKeepTheirWidthAndTheIncludeFlagsTheirLowBit) {
  ScenarioEvent e;
  e.ai_companies = 2;
  e.human_companies = 3;
  e.only_once = 7;
  e.tokens = {1, 2};
  e.operands = {5};  // one per token in the file
  const formats::EventFileRecord stored = event_file_record_from_event(e);
  // Only the low bit of the include flags survives: 2 is stored as 0 and 3 as 1.
  EXPECT_EQ(get(Bytes(stored.fixed), r::AI_COMPANIES), 0u);
  EXPECT_EQ(get(Bytes(stored.fixed), r::HUMAN_COMPANIES), 1u);
  EXPECT_EQ(get(Bytes(stored.fixed), r::ONLY_ONCE), 1u);
  EXPECT_EQ(stored.operands, (std::vector<std::int32_t>{5, 0}));
}

TEST(ScenarioEvent, StoredValuesAreReadAsFlagsKindsAndTriggers) {
  formats::EventFileRecord stored;
  stored.fixed.assign(r::SIZE, 0);
  const core::MutBytes f(stored.fixed);
  put(f, r::OUTPUT_KIND, 7);
  put(f, r::TRIGGER, 0x103);
  put(f, r::ONLY_ONCE, 0x100);
  put(f, r::SHOW_IF_FALSE, 9);
  put(f, r::PLAYER_MODE, 200);
  put(f, r::ONLY_TERRITORY, -5);
  const ScenarioEvent e = ScenarioEvent::from_file_record(stored);
  // Kind 7 falls back to 0, and trigger 0x103 keeps its low byte, 3. A flag tests the whole field:
  // 0x100 has a zero low byte yet reads as 1.
  EXPECT_EQ(e.output_kind, 0);
  EXPECT_EQ(e.trigger, 3);
  EXPECT_EQ(e.only_once, 1);
  EXPECT_EQ(e.show_if_false, 1);
  EXPECT_EQ(e.player_mode, 200);
  EXPECT_EQ(e.only_territory, -5);
}

TEST(ScenarioEvent, OldRecordsReadTheirShiftedFieldsAndShortRecordsZeros) {
  formats::EventFileRecord old;
  old.fixed.assign(r::OLD_SIZE, 0);
  const core::MutBytes f(old.fixed);
  f[100] = 11;
  f[100 + r::OLD_EFFECT_COUNT - 1] = 12;
  f[373] = 13;
  f[695] = 2;                                                         // player mode
  put(f, formats::Field<std::uint32_t>{858 - r::OLD_TAIL_SHIFT}, 6);  // delay of array 0
  put(f, r::FIRED, 1);
  const ScenarioEvent e = ScenarioEvent::from_file_record(old);
  EXPECT_EQ(e.effects[0][0], 11);
  EXPECT_EQ(e.effects[0][r::OLD_EFFECT_COUNT - 1], 12);
  // The index after the last old effect reads 0, not the bytes that follow the group.
  EXPECT_EQ(e.effects[0][r::OLD_EFFECT_COUNT], 0);
  EXPECT_EQ(e.effects[1][0], 13);
  EXPECT_EQ(e.player_mode, 2);
  EXPECT_EQ(e.delay_months[0], 6u);
  EXPECT_EQ(e.fired, 1);

  formats::EventFileRecord cut;
  // The fired field is only partly present, so it reads 0 rather than a value made from the
  // remaining 0xFF bytes; only_once ends before the cut and reads 1.
  cut.fixed.assign(78, 0xFF);  // ends inside the fired flag
  const ScenarioEvent c = ScenarioEvent::from_file_record(cut);
  EXPECT_EQ(c.only_once, 1);
  EXPECT_EQ(c.fired, 0);
  EXPECT_EQ(c.effects[0][0], 0);
  EXPECT_EQ(c.player_mode, 0);
}

// One stored effect, read without decoding, is what the decoded rule holds,
// in both layouts and in a record cut short; past a group it reads 0.
TEST(ScenarioEvent, OneStoredEffectMatchesTheDecodedRule) {
  formats::EventFileRecord full;
  full.fixed.assign(r::SIZE, 0);
  formats::EventFileRecord old;
  old.fixed.assign(r::OLD_SIZE, 0);
  formats::EventFileRecord cut;
  // Effects 0 to 2 of the first group fit; index 3 is the first missing one.
  cut.fixed.assign(r::EFFECTS_0.offset + 3, 0);
  // The pattern repeats only after 256 bytes because 7 is odd, so an offset wrong by less than
  // that reads another value: byte 36 holds 253, byte 37 holds 260 - 256 = 4.
  for (formats::EventFileRecord* rec : {&full, &old, &cut})
    for (std::size_t i = 0; i < rec->fixed.size(); ++i) rec->fixed[i] = static_cast<std::uint8_t>(i * 7 + 1);
  for (const formats::EventFileRecord* rec : {&full, &old, &cut}) {
    const ScenarioEvent e = ScenarioEvent::from_file_record(*rec);
    for (std::size_t group = 0; group < 2; ++group)
      for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                                  r::OLD_EFFECT_COUNT - 1, r::OLD_EFFECT_COUNT, r::EFFECT_COUNT - 1})
        EXPECT_EQ(stored_effect(*rec, group, i), e.effects[group][i])
            << rec->fixed.size() << " " << group << " " << i;
    EXPECT_EQ(stored_effect(*rec, 0, r::EFFECT_COUNT), 0);
    EXPECT_EQ(stored_effect(*rec, 2, 0), 0);
  }
  EXPECT_NE(stored_effect(old, 1, 0), stored_effect(full, 1, 0)) << "the old second group starts earlier";
}

}  // namespace
}  // namespace kelvo::sim
