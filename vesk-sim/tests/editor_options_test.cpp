/*
 * Checks the scenario editor's options on small synthetic maps: players and their personas, the
 * player summary in the header, persona pools and engine sets, and the limits on names, years,
 * robbers and ports. The tests build a World, change it through its editor methods, through free
 * functions on its Map or through ScenarioEdit, and read the result back from views or from raw
 * record, header, global and settings bytes. editor_add_player packs the new id into the upper 16
 * bits of its answer, and the later calls take that id. Option calls answer 255 when the change
 * was made and a small code when it was refused.
 */
#include "sim_small_map.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/settings.hpp"
#include "vesk-sim/scenario/scenario_edit.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {

using formats::PoolKind;
namespace header = formats::header_field;
namespace person = formats::person_record;

// Views the characters without copying them, so the string must outlive the use of the returned
// bytes.
Bytes text(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A world whose person pool and player list are empty.
World no_players() {
  World w = test::small_world(4, 4, 100);
  formats::RecordPool& pool = w.state->map.pool(PoolKind::Person);
  for (std::uint64_t id : pool.order()) pool.free(id);
  // The player list lives in the global block, apart from the pool. Freeing the records does not
  // shorten it, so its count is set to 0 as well.
  put(w.state->map.global, formats::global_field::PLAYER_COUNT, 0);
  return w;
}

// Holds the two texts these tests look for: entry 20 is the stem of a new player's name, and entry
// 2290 is the answer to refusal code 2.
formats::TextTable texts_with_name() {
  formats::TextTable t;
  t.texts[20] = "Player";
  t.texts[2290] = "first mandatory";
  return t;
}

TEST(ScenarioPlayers, AddedPlayersTakeTheirRolesUpTo32) {
  World w = no_players();
  const formats::TextTable texts = texts_with_name();
  const std::uint32_t first = w.editor_add_player(texts);
  // The answer has the id in its upper half and 0x300 in its lower half when a player was added.
  // Id 5, for example, would give 0x00050300.
  ASSERT_EQ(first & 0xFFFF, 0x300u);
  const std::uint32_t second = w.editor_add_player(texts);
  const formats::Map& m = w.state->map;
  const PersonaView a = *persona_view(m, first >> 16), b = *persona_view(m, second >> 16);
  EXPECT_EQ(a,
            (PersonaView{"Player " + std::to_string(first >> 16), 100000.0, first >> 16, true, true, 0, 0}));
  // The first player added is mandatory; the next one is not, and takes role 2.
  EXPECT_FALSE(b.mandatory);
  EXPECT_EQ(b.role, 2);
  const Bytes rec = m.pool(PoolKind::Person).get(first >> 16)->bytes;
  const std::int32_t delay = get(rec, person::TURN_DELAY);
  // The delay is kept in minutes but falls on whole days of 1440. The bounds below let it lie from
  // 60 to 450 days, which is 86400 to 648000 minutes.
  EXPECT_EQ(delay % 1440, 0);
  EXPECT_GE(delay / 1440, 60);
  EXPECT_LE(delay / 1440, 450);
  // Two players exist already, so these thirty calls fill the list to 32. The low byte stays 0 as
  // long as the player was added.
  for (int i = 2; i < 32; ++i) EXPECT_EQ(w.editor_add_player(texts) & 0xFF, 0) << i;
  // The 33rd player is refused: id 0 in the upper half, code 3 in the second byte and 1 in the low
  // byte. Code 3 is the one turned into text below.
  EXPECT_EQ(w.editor_add_player(texts), 0x301u);
  EXPECT_EQ(scenario_player_list(m).size(), 32u);
  EXPECT_EQ(option_result_text(3, texts), "At most 32 players.");
}

TEST(ScenarioPlayers, RemovalRolesAndTheSummaryKeepTheFirstPlayerMandatory) {
  World w = no_players();
  const formats::TextTable texts = texts_with_name();
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(w.editor_add_player(texts) >> 16);
  formats::Map& m = w.state->map;
  // The first player in the list may not be removed (2), made optional (0) or turned into a
  // computer player (1). The third player accepts both a change of kind and of the mandatory flag.
  EXPECT_EQ(scenario_remove_player(m, ids[0]), 2);
  EXPECT_EQ(option_result_text(2, texts), "first mandatory");
  EXPECT_EQ(scenario_set_player_mandatory(m, ids[0], false), 0);
  EXPECT_EQ(scenario_set_player_kind(m, ids[0], PlayerRole::Computer), 1);
  EXPECT_EQ(scenario_set_player_kind(m, ids[2], PlayerRole::Computer), 255);
  EXPECT_EQ(scenario_set_player_mandatory(m, ids[2], true), 255);
  // No player has id 999, which answers 4, the same code as removing a player twice further down.
  EXPECT_EQ(player_set_allow_override(m, 999, 1), 4);
  EXPECT_EQ(scenario_player_totals(m), (PlayerTotals{2, 3, 1, 2, 1, 2}));
  scenario_update_player_summary(m);
  EXPECT_EQ(get(Bytes(m.header), header::PLAYERS_B), 3u);
  // Entry 2 belongs to ids[2], the third in the list, which was made a computer player above. The
  // change shows here once scenario_update_player_summary has rewritten the header.
  EXPECT_EQ(get(Bytes(m.header), header::PLAYER_ENTRIES.at(2)), 0);  // persona
  EXPECT_EQ(m.header[header::PLAYER_ENTRIES.at(2).offset + 2], 1);   // computer
  EXPECT_EQ(m.header[header::PLAYER_ENTRIES.at(2).offset + 3], 0);   // human

  EXPECT_EQ(scenario_remove_player(m, ids[1]), 255);
  // Removing the middle player closes the gap: ids[2] moves up to position 1 and the slot it
  // leaves, position 2, is set to 0.
  EXPECT_EQ(scenario_player_list(m),
            (std::vector<std::uint16_t>{std::uint16_t(ids[0]), std::uint16_t(ids[2])}));
  EXPECT_EQ(get(Bytes(m.global), formats::global_field::PLAYER_IDS.at(2)), 0);
  EXPECT_EQ(scenario_remove_player(m, ids[1]), 4);
  // The record can still be read after the removal, with PRESENT cleared; it stays in the pool to
  // be taken again.
  EXPECT_EQ(get(Bytes(m.pool(PoolKind::Person).get(ids[1])->bytes), person::PRESENT), 0u);
  // A freed record is taken again before a new one is made.
  EXPECT_EQ(w.editor_add_player(texts) >> 16, ids[1]);
}

// Persons in play beside the list (a scenario's investors) hold every record:
// the fourth player gets a new record rather than the 33rd player's refusal.
TEST(ScenarioPlayers, InvestorsOutsideTheListLeaveRoomForAnotherPlayer) {
  World w = no_players();
  const formats::TextTable texts = texts_with_name();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(w.editor_add_player(texts) & 0xFF, 0);
  formats::Map& m = w.state->map;
  formats::RecordPool& pool = m.pool(PoolKind::Person);
  for (int i = 0; i < 3; ++i) {
    // A zeroed record with just PRESENT set is in play as far as the pool is concerned, yet it is
    // not entered in the player list.
    ByteVec investor(person::STORED_SIZE, 0);
    put(investor, person::PRESENT, std::uint32_t{1});
    ASSERT_TRUE(formats::pool_alloc(pool, std::move(investor)));
  }
  const std::uint32_t added = w.editor_add_player(texts);
  ASSERT_EQ(added & 0xFFFF, 0x300u);
  // Three players, three investors and the new player make 7 records, while the list counts the 4
  // players alone and has the new one at its end.
  EXPECT_EQ(pool.records.size(), 7u);
  EXPECT_EQ(scenario_player_list(m).size(), 4u);
  EXPECT_EQ(scenario_player_list(m).back(), added >> 16);
}

// The summary rewrites all 32 entries of 5 bytes, the last one's flags too,
// and nothing past them.
TEST(ScenarioPlayers, TheSummaryClearsEveryEntryBeyondTheList) {
  World w = no_players();
  const formats::TextTable texts = texts_with_name();
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 32; ++i) ids.push_back(w.editor_add_player(texts) >> 16);
  formats::Map& m = w.state->map;
  const std::size_t first = header::PLAYER_ENTRIES.offset, end = header::PLAYER_ENTRIES.entries_end();
  // One byte lies between the last entry and POOL_PERSONAS. It belongs to neither and serves below
  // as the guard that a write past the entries would spoil.
  ASSERT_EQ(end, header::POOL_PERSONAS.offset - 1);
  // 32 players use every entry, 31 leave just the last one to be cleared, and 3 leave 29.
  for (const std::size_t n : {32u, 31u, 3u}) {
    // Players go from the back, so the mandatory first one is not touched and ids keeps the order
    // of the list.
    while (ids.size() > n) {
      EXPECT_EQ(scenario_remove_player(m, ids.back()), 255);
      ids.pop_back();
    }
    // A filler that is not zero covers the entries and the guard byte. Without it, an entry the
    // summary forgot to clear could still hold a zero and pass.
    std::fill(m.header.begin() + first, m.header.begin() + end + 1, std::uint8_t{0xEE});
    scenario_update_player_summary(m);
    std::vector<std::uint8_t> want(end - first, 0);
    for (std::size_t k = 0; k < n; ++k) {
      const Bytes rec = m.pool(PoolKind::Person).get(ids[k])->bytes;
      // An entry is a straight copy of the 5 bytes of the person record that start at PERSONA.
      // Entry 2 fills bytes 10 to 14 of the block.
      std::copy_n(rec.begin() + person::PERSONA.offset, header::PLAYER_ENTRIES.stride,
                  want.begin() + static_cast<std::ptrdiff_t>(k * header::PLAYER_ENTRIES.stride));
    }
    EXPECT_EQ(std::vector<std::uint8_t>(m.header.begin() + first, m.header.begin() + end), want) << n;
    EXPECT_EQ(m.header[end], 0xEE) << n;
    EXPECT_EQ(get(Bytes(m.header), header::PLAYERS_B), n);
  }
}

TEST(ScenarioPlayers, PersonaStepsSkipUsedPersonasAndWrap) {
  World w = no_players();
  const formats::TextTable texts = texts_with_name();
  const std::uint32_t a = w.editor_add_player(texts) >> 16, b = w.editor_add_player(texts) >> 16;
  formats::Map& m = w.state->map;
  // The personas are written straight into the records to set up the edge: b stands on 39, and the
  // one above it, 40, belongs to a.
  put(MutBytes(m.pool(PoolKind::Person).get(a)->bytes), person::PERSONA, std::int8_t{40});
  put(MutBytes(m.pool(PoolKind::Person).get(b)->bytes), person::PERSONA, std::int8_t{39});
  EXPECT_EQ(w.editor_pick_persona(texts, static_cast<std::uint16_t>(b), 1), 255);
  EXPECT_EQ(persona_view(m, b)->persona, 0);  // 40 is taken: wraps to 0
  EXPECT_EQ(w.editor_pick_persona(texts, static_cast<std::uint16_t>(b), 1), 255);
  EXPECT_EQ(persona_view(m, b)->persona, 1);
  EXPECT_EQ(w.editor_pick_persona(texts, static_cast<std::uint16_t>(b), -1), 255);
  EXPECT_EQ(persona_view(m, b)->persona, 0);
  EXPECT_EQ(w.editor_pick_persona(texts, 999, 1), 4);
  EXPECT_EQ(get(Bytes(m.pool(PoolKind::Person).get(b)->bytes), person::PERSONA_VALUE), 0);
}

// The synthetic image spreads the personas over the three pools and leaves a
// third of the engines out of each of the first two sets.
TEST(ScenarioOptions, PoolsAndEngineSetsFollowTheImage) {
  World w = test::small_world(4, 4, 100);
  formats::Map& m = w.state->map;
  const formats::DataImage& image = test::tables().image;
  std::vector<std::uint32_t> pools, engines;
  // The value 3 goes one past the last pool and the last engine set. It selects no persona at all,
  // but for engines it acts as set 2.
  for (std::uint8_t v = 0; v <= 3; ++v) {
    scenario_pool_select(m, image, v);
    pools.push_back(scenario_count_pool_personas(m));
    scenario_enable_engine_set(m, image, v);
    engines.push_back(scenario_count_engines(m));
  }
  // The three pools add up to 40 personas. That the counts go 13, 14, 13, 0 also shows a selection
  // replaces the one before it rather than adding to it.
  EXPECT_EQ(pools, (std::vector<std::uint32_t>{13, 14, 13, 0}));
  EXPECT_EQ(get(Bytes(m.header), header::POOL_PERSONAS.at(0)), 0);  // persona 1, pool 1
  // The loop ended on pool 3, which left the flags empty; choosing pool 1 is what turns persona 1
  // on.
  scenario_pool_select(m, image, 1);
  EXPECT_EQ(get(Bytes(m.header), header::POOL_PERSONAS.at(0)), 1);
  // Set 2 allows 26 engines. Set 0 leaves out 9 of them and set 1 leaves out 8, which gives 17 and
  // 18.
  EXPECT_EQ(engines, (std::vector<std::uint32_t>{17, 18, 26, 26}));  // a set above 2 is set 2
  scenario_enable_engine_set(m, image, 0);
  EXPECT_EQ(get(Bytes(m.global), formats::global_field::ENGINE_ALLOWED.at(1)), 0);
  EXPECT_EQ(get(Bytes(m.global), formats::global_field::ENGINE_ALLOWED.at(2)), 1);
}

TEST(ScenarioOptions, TextsYearsModelsPortsAndRobbersKeepTheirLimits) {
  World w = test::small_world(4, 4, 100);
  formats::Map& m = w.state->map;
  const std::string long_name(400, 'n');
  map_set_name(m, text(long_name));
  EXPECT_EQ(map_name(m), std::string(300, 'n'));
  // The name starts at header byte 4, so its 300 characters end at 303 and an x at 304 continues
  // it. The cut to 300 is made when the name is written; reading goes on to 301.
  m.header[304] = 'x';
  EXPECT_EQ(map_name(m).size(), 301u);
  map_set_description(m, text("Briefing"));
  EXPECT_EQ(map_description(m), "Briefing");

  scenario_set_start_year(m, 1860);
  // A year here is 483840 minutes, or 336 days of 1440. The start of 1860 is minute 899942400,
  // which fits a 32-bit signed integer.
  EXPECT_EQ(m.clock_minutes, 1860 * 483840);
  EXPECT_EQ(get(Bytes(m.settings), formats::settings_field::START_YEAR), 1860);
  // Both models share this byte. The financial model sets bit 4, with 5 counting as on (0xC1 to
  // 0xD1), and the industrial model uses bit 0 (0xD1 to 0xD0). The two top bits must come through
  // unchanged.
  m.settings[50] = 0xC1;
  scenario_set_financial_model(m, 5);
  EXPECT_EQ(m.settings[50], 0xD1);
  scenario_set_industrial_model(m, 1);
  EXPECT_EQ(m.settings[50], 0xD1);
  scenario_set_industrial_model(m, 0);
  EXPECT_EQ(m.settings[50], 0xD0);

  set_robbery_level(m, 400);
  // Levels above 364 are stored as 364.
  EXPECT_EQ(robbery_level(m), 364u);
  robber_set_name(m, 1, text("The very long robber name"));
  robber_set_begin_year(m, 1, 1750);
  // Robber names are cut to 20 characters. A begin year of 1750 is stored as 0 and one of 2200 as
  // 2100, and robber 4 does not exist, so its lookup is empty.
  EXPECT_EQ(robber_name(m, 1)->name, "The very long robber");
  EXPECT_EQ(robber_name(m, 1)->begin_year, 0);
  robber_set_begin_year(m, 1, 2200);
  EXPECT_EQ(robber_name(m, 1)->begin_year, 2100);
  EXPECT_FALSE(robber_name(m, 4));

  put(m.header, header::PORT_DEMANDED.at(2), std::uint8_t{127});
  port_set_annual_supply(m, 2, true);
  // The quantity 9 is brought down to 7 and held as a float. After annual supply is switched off
  // again, the demanded field reads 7 in place of 127 and the quantity is back at 1.
  port_set_quantity(m, 2, 9);
  EXPECT_EQ(get(Bytes(m.header), header::PORT_QUANTITY.at(2)), 7.0f);
  port_set_annual_supply(m, 2, false);
  EXPECT_EQ(get(Bytes(m.header), header::PORT_DEMANDED.at(2)), 7);
  EXPECT_EQ(get(Bytes(m.header), header::PORT_QUANTITY.at(2)), 1.0f);
  EXPECT_EQ(get(Bytes(m.header), header::PORT_MANUFACTURED.at(2)), 1);
  EXPECT_EQ(get(Bytes(m.header), header::SLOT_MARK.at(2)), 127);
  port_set_annual_supply(m, 7, true);  // no such port

  set_all_players_cash(m, 5000.0);
  EXPECT_EQ(scenario_starting_cash(m), 5000.0);
  std::fill_n(m.header.begin() + 521, 40, std::uint8_t{0});
  // The 40 flags start at header byte 521 and personas count from 1, so persona 3 sits at 521 + 2
  // = 523. Persona 41 would land past the flags and is ignored, which keeps the count at 1.
  scenario_set_pool_flag(m, 3, 1);
  scenario_set_pool_flag(m, 41, 1);
  EXPECT_EQ(scenario_count_pool_personas(m), 1u);
  EXPECT_EQ(m.header[523], 1);
}

// What goes with an editor change goes with it: the world's clock with the
// start year, the stored player summary with every player operation, and a
// title put back whole.
TEST(ScenarioEdits, CarryTheClockTheSummaryAndTheTitle) {
  World w = no_players();
  const formats::TextTable texts = texts_with_name();
  std::optional<ScenarioEdit> edit = ScenarioEdit::of(w);
  ASSERT_TRUE(edit);
  edit->set_start_year(1862);
  // The world holds a clock of its own beside the map's. Changing the start year has to move both,
  // or the two would disagree.
  EXPECT_EQ(w.clock, w.state->map.clock_minutes);
  EXPECT_EQ(w.state->map.year, 1862);

  const auto summary_is_fresh = [&] {
    formats::Map fresh = w.state->map;
    scenario_update_player_summary(fresh);
    return fresh.global == w.state->map.global;
  };
  const std::uint32_t first = edit->add_player(texts) >> 16;
  const std::uint32_t second = edit->add_player(texts) >> 16;
  EXPECT_TRUE(summary_is_fresh());
  EXPECT_EQ(edit->set_player_kind(second, PlayerRole::Computer), OPTION_DONE);
  EXPECT_TRUE(summary_is_fresh());
  EXPECT_EQ(edit->remove_player(second), OPTION_DONE);
  EXPECT_TRUE(summary_is_fresh());
  EXPECT_EQ(scenario_player_list(w.state->map),
            std::vector<std::uint16_t>{static_cast<std::uint16_t>(first)});

  // The title takes in the whole header and the separate name string, so restoring it undoes a
  // renaming in both places.
  const ScenarioEdit::Title before = edit->title();
  edit->set_name(text("Renamed"));
  EXPECT_EQ(w.state->map.name, "Renamed");
  edit->restore_title(before);
  EXPECT_EQ(w.state->map.header, before.header);
  EXPECT_EQ(w.state->map.name, before.name);

  World empty;
  // A World without a state gives no edit, so callers have to test the optional before they use
  // it.
  EXPECT_FALSE(ScenarioEdit::of(empty));
}

}  // namespace
}  // namespace kelvo::sim
