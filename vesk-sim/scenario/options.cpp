/*
 * Reads and edits scenario settings stored as fields in a map's raw blocks: start date, rule
 * models, players and their personas, engines, ports and robbers. A player exists in two places,
 * as an id in the ordered list of the global block and as a record in the Person pool, so adding
 * and removing change both. The first id in the list is special and is refused some changes. The
 * header keeps a summary derived from list and records; the player setters do not refresh it, so
 * scenario_update_player_summary has to run after them. Many setters check the block's length
 * first and do nothing when the field does not fit.
 */
#include "vesk-sim/scenario/options.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-core/range_rng.hpp"
#include "vesk-formats/records/engine.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/persona.hpp"
#include "vesk-formats/records/settings.hpp"

#include <algorithm>
#include <array>

namespace kelvo::sim {

namespace {

namespace header = formats::header_field;
namespace global = formats::global_field;
namespace person = formats::person_record;
namespace persona_row = formats::persona_row;
namespace settings = formats::settings_field;
using formats::get;
using formats::PoolKind;
using formats::put;

constexpr std::size_t NAME_AT = 4, DESCRIPTION_AT = 602, TEXT_FIELD = 301, TEXT_MAX = 300;
// 336 days of 1440 minutes, the length of a year on the map's clock.
constexpr std::int32_t MINUTES_A_YEAR = 483840;
constexpr std::uint8_t MODEL_MAX = 2;
// Both models share one byte: the industrial one in bits 0 to 2, the financial one in bits 3 to 5.
constexpr std::uint8_t INDUSTRIAL_BITS = 0x07, FINANCIAL_SHIFT = 3;
constexpr std::size_t MAX_PLAYERS = global::MAX_PLAYERS;
// Larger than both limits below, so a record made here passes the size tests of persona_view and
// the player totals.
constexpr std::size_t NEW_PERSON_SIZE = 1398;
constexpr std::size_t PERSON_VIEW_SIZE = 1361;
constexpr std::size_t PERSON_ENTRY_SIZE = 1332;
constexpr double NEW_CASH = 100000.0;
constexpr std::int32_t TURN_DAYS_SPAN = 391, TURN_DAYS_BASE = 60, MINUTES_A_DAY = 1440;
// Row 0 is the generic persona, which any number of players may share; rows 1 to 40 are the ones
// kept unique.
constexpr std::uint32_t PERSONAS = 41;
// The persona is stored as a signed byte, so a value with this bit set reads as negative and
// stands for no persona.
constexpr std::uint8_t NO_PERSONA_BIT = 0x80;
constexpr int PERSONA_PROBES = 98;
constexpr std::uint16_t GENERIC_NAME_TEXT = 20;
constexpr std::uint32_t ENGINES = 66, MANAGERS = 40;
constexpr std::uint32_t PORT_TEXT_VA = formats::DATA_IMAGE_BASE + 124464;
constexpr std::uint32_t PORTS = 4, ROBBERS = 4;
constexpr std::uint8_t NO_CARGO = 127, DEFAULT_DEMAND = 7;
constexpr float QUANTITY_MIN = 1.0f, QUANTITY_MAX = 7.0f;
constexpr std::uint32_t ROBBERY_MAX = 364;
constexpr std::size_t ROBBER_NAME = 20;
constexpr std::uint32_t ROBBER_YEAR_MIN = 1800, ROBBER_YEAR_MAX = 2100;
// Status codes in the low 16 bits of scenario_add_player's result; on success the new id fills the
// high 16 bits.
constexpr std::uint32_t ADD_REFUSED = 0x301, ADD_DONE = 0x300;

// The end is exclusive: a block of 10 bytes reaches 10 but not 11.
bool reaches(Bytes block, std::size_t end) {
  return block.size() >= end;
}
template <typename T>
bool holds(Bytes block, formats::Field<T> f) {
  return reaches(block, f.end());
}

// Clears the whole field, then copies at most max bytes. A max below the field size guarantees a
// closing zero; with the two equal, a full-length text has none, and the reader must stop at the
// field's width.
void store_bytes(MutBytes block, std::size_t at, std::size_t field, std::size_t max, Bytes text) {
  std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(at), field, std::uint8_t{0});
  std::copy_n(text.begin(), std::min(text.size(), max), block.begin() + static_cast<std::ptrdiff_t>(at));
}
std::string text_up_to_nul(Bytes block, std::size_t at, std::size_t window) {
  // The window shrinks to what the block still holds, so a field cut off by a short block yields a
  // shorter text.
  const std::size_t n = std::min(window, block.size() > at ? block.size() - at : 0);
  const Bytes f = block.subspan(at, n);
  const auto end = std::find(f.begin(), f.end(), std::uint8_t{0});
  return core::lossy_utf8(
      {reinterpret_cast<const char*>(f.data()), static_cast<std::size_t>(end - f.begin())});
}

// Id 0 means nobody and is answered without asking the pool.
formats::PoolRecord* person_of(formats::Map& map, std::uint32_t id) {
  return id == 0 ? nullptr : map.pool(PoolKind::Person).get(id);
}
const formats::PoolRecord* person_of(const formats::Map& map, std::uint32_t id) {
  return id == 0 ? nullptr : map.pool(PoolKind::Person).get(id);
}
// Goes by the position in the player list, not by the id, so the first player need not have id 1.
// An empty list has no first player.
bool is_first(const formats::Map& map, std::uint32_t id) {
  const std::vector<std::uint16_t> ids = scenario_player_list(map);
  return !ids.empty() && ids.front() == id;
}

// Address in the data image of one field of a persona's row: table start, plus whole rows, plus
// the field's offset.
std::uint32_t persona_va(std::uint32_t persona, std::uint32_t offset) {
  return persona_row::TABLE_VA + persona_row::SIZE * persona + offset;
}

// Port slot changes keep the slot's mode rules: annual supply between 1 and 7
// a year, manufactured supply at 1.
void port_settle(MutBytes h, std::uint32_t p) {
  put(h, header::SLOT_MARK.at(p), NO_CARGO);
  std::fill_n(h.begin() + static_cast<std::ptrdiff_t>(header::PORT_CLEARED.at(p).offset),
              header::PORT_CLEARED_BYTES, std::uint8_t{0});
  // With annual supply a quantity of 9 becomes 7 and 0 becomes 1. Without it the stored quantity
  // is lost, so switching annual supply off and on again gives 1.
  if (get(Bytes(h), header::PORT_ANNUAL.at(p)) != 0) {
    put(h, header::PORT_QUANTITY.at(p),
        std::clamp(get(Bytes(h), header::PORT_QUANTITY.at(p)), QUANTITY_MIN, QUANTITY_MAX));
    put(h, header::PORT_MANUFACTURED.at(p), std::uint8_t{0});
  } else {
    put(h, header::PORT_MANUFACTURED.at(p), std::uint8_t{1});
    put(h, header::PORT_QUANTITY.at(p), 1.0f);
  }
}
// Tests the end of the last slot whatever p is, so the four slots are usable together or not at
// all.
bool port_ok(const formats::Map& map, std::uint32_t p) {
  return p < PORTS &&
         reaches(map.header, header::PORT_CLEARED.at(PORTS - 1).offset + header::PORT_CLEARED_BYTES);
}
// The slot number is tested first, so the field position is computed for valid slots only.
bool robber_ok(const formats::Map& map, std::uint32_t r) {
  return r < ROBBERS && reaches(map.global, global::MOTION_YEAR.at(r).end());
}

}  // namespace

// Two refusals share one game text. The %1 of code 7 is returned as it is, for the caller to fill
// in, and a code without a message gives an empty string.
std::string option_result_text(std::uint8_t code, const formats::TextTable& texts) {
  const auto game = [&](std::uint32_t id) { return std::string(texts.get(id).value_or("")); };
  switch (code) {
    case OPTION_FIRST_MANDATORY:
    case OPTION_FIRST_NOT_REMOVED:
      return game(2290);
    case OPTION_FIRST_NOT_COMPUTER:
      return game(2291);
    case OPTION_TOO_MANY:
      return "At most 32 players.";
    case 6:
      return "The first territory cannot be removed.";
    case 7:
      return "Territory %1 remaps to this one; remap it first.";
    default:
      return {};
  }
}

void map_set_name(formats::Map& map, Bytes text) {
  store_bytes(map.header, NAME_AT, TEXT_FIELD, TEXT_MAX, text);
  // Map.name is a decoded copy of the header field, so it is refreshed from the stored bytes,
  // after any cut to 300.
  map.name = core::latin1_field(core::sub(Bytes(map.header), NAME_AT, TEXT_FIELD));
}
void map_set_description(formats::Map& map, Bytes text) {
  store_bytes(map.header, DESCRIPTION_AT, TEXT_FIELD, TEXT_MAX, text);
}
std::string map_name(const formats::Map& map) {
  return text_up_to_nul(map.header, NAME_AT, TEXT_FIELD);
}
std::string map_description(const formats::Map& map) {
  return text_up_to_nul(map.header, DESCRIPTION_AT, TEXT_FIELD);
}

void scenario_set_start_year(formats::Map& map, std::uint16_t year) {
  // Minutes counted from year 0: 1830 gives 1830 * 483840 = 885427200. The product is formed in 64
  // bits before it is narrowed.
  map.clock_minutes = static_cast<std::int32_t>(std::int64_t{year} * MINUTES_A_YEAR);
  map.year = year;
  map.month = 1;
  map.day = 1;
  map.hour = 0;
  map.minute = 0;
  // Comes after the clock members are set, since it takes no arguments and works from the map
  // itself.
  map.store_clock();
  if (holds(map.settings, settings::START_YEAR)) put(map.settings, settings::START_YEAR, year);
}
// Replaces bits 3 to 5 and keeps the rest: a byte of 0x05 with model 2 becomes 0x15. Models above
// 2 are stored as 2.
void scenario_set_financial_model(formats::Map& map, std::uint8_t model) {
  if (!holds(map.settings, settings::RULE_OPTIONS)) return;
  const std::uint8_t b = get(Bytes(map.settings), settings::RULE_OPTIONS);
  put(map.settings, settings::RULE_OPTIONS,
      static_cast<std::uint8_t>((b & ~(INDUSTRIAL_BITS << FINANCIAL_SHIFT)) | std::min(model, MODEL_MAX)
                                                                                  << FINANCIAL_SHIFT));
}
// Replaces the low three bits and leaves the financial model alone: 0x15 with model 1 becomes
// 0x11.
void scenario_set_industrial_model(formats::Map& map, std::uint8_t model) {
  if (!holds(map.settings, settings::RULE_OPTIONS)) return;
  const std::uint8_t b = get(Bytes(map.settings), settings::RULE_OPTIONS);
  put(map.settings, settings::RULE_OPTIONS,
      static_cast<std::uint8_t>((b & ~INDUSTRIAL_BITS) | std::min(model, MODEL_MAX)));
}

std::vector<std::uint16_t> scenario_player_list(const formats::Map& map) {
  if (!holds(map.global, global::PLAYER_COUNT)) return {};
  // The stored count is signed. Cast to unsigned, a negative one turns huge and is cut to
  // MAX_PLAYERS like any other oversized count, and the loop below still stops at the end of the
  // block.
  const auto n = std::min<std::uint32_t>(
      static_cast<std::uint32_t>(get(Bytes(map.global), global::PLAYER_COUNT)), MAX_PLAYERS);
  std::vector<std::uint16_t> ids;
  for (std::uint32_t i = 0; i < n && holds(map.global, global::PLAYER_IDS.at(i)); ++i)
    ids.push_back(get(Bytes(map.global), global::PLAYER_IDS.at(i)));
  return ids;
}

// Gives nothing for id 0, an id without a record, or a record too short to hold the viewed fields.
std::optional<PersonaView> persona_view(const formats::Map& map, std::uint32_t id) {
  const formats::PoolRecord* r = person_of(map, id);
  if (!r || r->bytes.size() < PERSON_VIEW_SIZE) return std::nullopt;
  const Bytes b = r->bytes;
  const bool computer = get(b, person::COMPUTER_MAY_PLAY) != 0, human = get(b, person::HUMAN_MAY_PLAY) != 0;
  // The role is 2 when the two flags agree, both set or both clear, 1 for computer only and 0 for
  // human only. Mandatory is the inverse of the stored OPTIONAL flag.
  return PersonaView{text_up_to_nul(b, person::NAME.offset, person::NAME_CHARS),
                     get(b, person::CASH),
                     id,
                     get(b, person::OPTIONAL) == 0,
                     get(b, person::OVERRIDE_ALLOWED) != 0,
                     static_cast<std::uint8_t>(computer == human ? 2
                                               : computer        ? 1
                                                                 : 0),
                     static_cast<std::uint8_t>(get(b, person::PERSONA))};
}

std::vector<PersonaView> scenario_player_rows(const formats::Map& map) {
  std::vector<PersonaView> rows;
  // Listed ids without a usable record are skipped, so a row's index can differ from its position
  // in the list.
  for (std::uint16_t id : scenario_player_list(map))
    if (auto v = persona_view(map, id)) rows.push_back(std::move(*v));
  return rows;
}

void scenario_push_player(MutBytes g, std::uint16_t id) {
  if (!holds(g, global::PLAYER_COUNT)) return;
  const auto n = static_cast<std::uint32_t>(get(Bytes(g), global::PLAYER_COUNT));
  // A negative count is huge after the cast and is refused here too. Nothing is reported back when
  // the id is not added.
  if (n >= MAX_PLAYERS || !holds(g, global::PLAYER_IDS.at(n))) return;
  put(g, global::PLAYER_IDS.at(n), id);
  put(g, global::PLAYER_COUNT, static_cast<std::int32_t>(n + 1));
}

// Takes an unused person record if there is one, otherwise allocates one, then lists the player
// and gives it the generic persona. The random state moves only when a record is allocated.
std::uint32_t scenario_add_player(SimState& state, std::uint32_t& random, const formats::TextTable& texts) {
  formats::Map& map = state.map;
  const std::vector<std::uint16_t> ids = scenario_player_list(map);
  if (ids.size() >= MAX_PLAYERS) return ADD_REFUSED;
  formats::RecordPool& pool = map.pool(PoolKind::Person);
  std::uint32_t id = 0;
  // Without more records than listed players the search for a spare one is skipped.
  if (ids.size() < pool.records.size()) {
    for (std::uint64_t p : pool.order())
      if (formats::PoolRecord* r = pool.get(p); r && get(Bytes(r->bytes), person::PRESENT) == 0) {
        id = static_cast<std::uint32_t>(p);
        // A reused record keeps its old role flags, optional flag and turn delay; besides these
        // two fields, only the persona data is written again further down.
        put(r->bytes, person::PRESENT, std::uint32_t{1});
        put(r->bytes, person::CASH, NEW_CASH);
        break;
      }
  }
  // Persons in play outside the player list (investors) leave no record to
  // reuse: the new player then gets a record of its own, as with a full list
  // of records. Only 32 players or a full pool refuse.
  if (id == 0) {
    const auto made =
        formats::pool_alloc(pool, ByteVec(std::max<std::uint64_t>(pool.record_size, NEW_PERSON_SIZE), 0));
    if (!made) return ADD_REFUSED;
    id = *made;
    const MutBytes b = pool.get(id)->bytes;
    // The first player of an empty list is mandatory and human only; later ones are optional and
    // open to both.
    const std::uint8_t later = ids.empty() ? 0 : 1;
    put(b, person::OWN_ID, id);
    put(b, person::PRESENT, std::uint32_t{1});
    put(b, person::OPTIONAL, later);
    put(b, person::COMPUTER_MAY_PLAY, later);
    put(b, person::HUMAN_MAY_PLAY, std::uint8_t{1});
    put(b, person::OVERRIDE_ALLOWED, std::uint8_t{1});
    put(b, person::HUMAN, std::int32_t{id == 1 ? 1 : 0});
    put(b, person::CASH, NEW_CASH);
    // Advances the generator once before the draw. Dropping this step would change the delay and
    // every later number from the same state.
    core::range_rng_step(random);
    const auto d = static_cast<std::int32_t>(core::range_rng_draw(random));
    // The remainder adds up to 390 days to a base of 60, stored in minutes: a draw of 400 gives 9
    // + 60 = 69 days, or 99360.
    put(b, person::TURN_DELAY, ((d % TURN_DAYS_SPAN) + TURN_DAYS_BASE) * MINUTES_A_DAY);
  }
  scenario_push_player(map.global, static_cast<std::uint16_t>(id));
  // Persona 0 puts the id into the name, so the id must be settled first. It also overwrites the
  // name left in a reused record.
  player_apply_persona(map, state.tables.image, texts, id, 0);
  // Id 5 returns 0x50300.
  return id << 16 | ADD_DONE;
}

// Takes the id out of the list but leaves the record in the pool, marked not present, so that
// scenario_add_player can use it again.
std::uint8_t scenario_remove_player(formats::Map& map, std::uint32_t id) {
  if (is_first(map, id)) return OPTION_FIRST_NOT_REMOVED;
  std::vector<std::uint16_t> ids = scenario_player_list(map);
  const auto at = std::find(ids.begin(), ids.end(), id);
  if (id == 0 || at == ids.end()) return OPTION_NO_PLAYER;
  if (formats::PoolRecord* r = person_of(map, id)) {
    const MutBytes b = r->bytes;
    // Holdings are wiped so that they do not pass to the next player who gets this record.
    std::fill_n(b.begin() + person::HOLDINGS.offset, person::HOLDINGS.end() - person::HOLDINGS.offset,
                std::uint8_t{0});
    put(b, person::PRESENT, std::uint32_t{0});
  }
  const auto k = static_cast<std::size_t>(at - ids.begin());
  // Closes the gap and keeps the order, since the front entry has special rights: removing 4 from
  // 1, 4, 7 leaves 1, 7, 0 with a count of 2.
  for (std::size_t i = k; i + 1 < ids.size(); ++i) put(map.global, global::PLAYER_IDS.at(i), ids[i + 1]);
  put(map.global, global::PLAYER_IDS.at(ids.size() - 1), std::uint16_t{0});
  put(map.global, global::PLAYER_COUNT, static_cast<std::int32_t>(ids.size() - 1));
  return OPTION_DONE;
}

// The first player can be made mandatory but not optional. The record stores the opposite sense,
// so mandatory writes 0.
std::uint8_t scenario_set_player_mandatory(formats::Map& map, std::uint32_t id, bool mandatory) {
  if (!mandatory && is_first(map, id)) return OPTION_FIRST_MANDATORY;
  formats::PoolRecord* r = person_of(map, id);
  if (!r) return OPTION_NO_PLAYER;
  put(r->bytes, person::OPTIONAL, static_cast<std::uint8_t>(mandatory ? 0 : 1));
  return OPTION_DONE;
}

// Each flag is cleared only by the opposite role, so a role that is neither Human nor Computer
// sets both. The first player may become human only, but not computer only.
std::uint8_t scenario_set_player_kind(formats::Map& map, std::uint32_t id, PlayerRole role) {
  if (role == PlayerRole::Computer && is_first(map, id)) return OPTION_FIRST_NOT_COMPUTER;
  formats::PoolRecord* r = person_of(map, id);
  if (!r) return OPTION_NO_PLAYER;
  put(r->bytes, person::COMPUTER_MAY_PLAY, std::uint8_t{role != PlayerRole::Human});
  put(r->bytes, person::HUMAN_MAY_PLAY, std::uint8_t{role != PlayerRole::Computer});
  return OPTION_DONE;
}

std::uint8_t player_set_allow_override(formats::Map& map, std::uint32_t id, std::uint8_t value) {
  formats::PoolRecord* r = person_of(map, id);
  if (!r) return OPTION_NO_PLAYER;
  // Stored as given rather than reduced to 0 or 1; persona_view reads any nonzero value as
  // allowed.
  put(r->bytes, person::OVERRIDE_ALLOWED, value);
  return OPTION_DONE;
}

// Moves a player to the next free persona in the direction of step, wrapping around the 41 rows
// and falling back to the generic one.
std::uint8_t player_step_persona(SimState& state, std::uint32_t& random, const formats::TextTable& texts,
                                 std::uint16_t id, std::int32_t step) {
  formats::Map& map = state.map;
  const formats::PoolRecord* own = person_of(map, id);
  if (!own) return OPTION_NO_PLAYER;
  // Marks personas held by present persons, listed as players or not, including the player's own.
  // Index 0 is never marked, so it is always free.
  std::array<bool, PERSONAS> used{};
  for (const formats::PoolRecord& r : map.pool(PoolKind::Person).records) {
    if (get(Bytes(r.bytes), person::PRESENT) == 0 || r.bytes.size() <= person::PERSONA.offset) continue;
    const auto p = static_cast<std::uint8_t>(get(Bytes(r.bytes), person::PERSONA));
    if ((p & NO_PERSONA_BIT) == 0 && p > 0 && p < PERSONAS) used[p] = true;
  }
  // Drawn even when the player has a persona and the value goes unused, so the random state
  // advances equally in both cases.
  const std::uint32_t d = core::range_rng_draw(random);
  // Modulo 41, adding 40 steps back by one, 42 steps forward by one and 41 stays put, all without
  // negative numbers. From persona 5 they lead to 4, 6 and 5.
  const std::uint32_t b = step < 0 ? 40 : step > 0 ? 42 : 41;
  const auto current = static_cast<std::uint8_t>(get(Bytes(own->bytes), person::PERSONA));
  std::uint32_t index = (current & NO_PERSONA_BIT) ? d % PERSONAS : (current + b) % PERSONAS;
  // Stepping by one meets index 0 within 41 probes, so the limit matters for step 0, where the
  // index cannot move.
  for (int n = 0; n < PERSONA_PROBES && used[index]; ++n) index = (index + b) % PERSONAS;
  // Reached with step 0 when the persona is taken, the player's own included: the player becomes
  // generic.
  if (used[index]) index = 0;
  player_apply_persona(map, state.tables.image, texts, id, static_cast<std::uint8_t>(index));
  return OPTION_DONE;
}

std::string persona_name(const formats::DataImage& image, const formats::TextTable& texts,
                         std::uint8_t persona) {
  return persona_texts(image, texts, persona).first;
}

std::pair<std::string, std::string> persona_texts(const formats::DataImage& image,
                                                  const formats::TextTable& texts, std::uint8_t persona) {
  // The image holds a 16-bit text id, not the text itself; an id missing from the table gives an
  // empty string.
  const auto text = [&](std::uint32_t va) { return std::string(texts.get(image.read_u16(va)).value_or("")); };
  const std::string bio = text(persona_va(persona, persona_row::BIOGRAPHY_TEXT.offset));
  // The generic persona takes its name from a fixed text, while its biography still comes from row
  // 0.
  if (persona == 0) return {std::string(texts.get(GENERIC_NAME_TEXT).value_or("")), bio};
  return {text(persona_va(persona, persona_row::NAME_TEXT.offset)), bio};
}

void player_apply_persona(formats::Map& map, const formats::DataImage& image, const formats::TextTable& texts,
                          std::uint32_t id, std::uint8_t persona) {
  formats::PoolRecord* r = person_of(map, id);
  if (!r) return;
  auto [name, bio] = persona_texts(image, texts, persona);
  // Several players can be generic at once, so the id is appended to tell them apart: player 7
  // gets the generic name followed by a space and 7.
  if (persona == 0) {
    name += ' ';
    name += std::to_string(id);
  }
  const MutBytes b = r->bytes;
  // The persona number is kept in two fields, one signed and one unsigned, which must be written
  // together.
  put(b, person::PERSONA, static_cast<std::int8_t>(persona));
  put(b, person::PERSONA_VALUE, persona);
  // Field and limit are equal here, so a name that fills the field has no closing zero;
  // persona_view reads it with the same width.
  store_bytes(b, person::NAME.offset, person::NAME_CHARS, person::NAME_CHARS, core::latin1_lossy(name));
  store_bytes(b, person::BIOGRAPHY.offset, person::BIOGRAPHY_CHARS, person::BIOGRAPHY_CHARS,
              core::latin1_lossy(bio));
}

PlayerTotals scenario_player_totals(const formats::Map& map) {
  PlayerTotals t;
  for (std::uint16_t id : scenario_player_list(map)) {
    const formats::PoolRecord* r = person_of(map, id);
    if (!r) continue;
    // Stricter than persona_view, which skips a short record: a listed player with one is a broken
    // map and stops here, while an id with no record is passed over.
    core::check_invariant(r->bytes.size() >= PERSON_ENTRY_SIZE, "a listed player's record holds its flags");
    const Bytes b = r->bytes;
    const bool mandatory = get(b, person::OPTIONAL) == 0;
    const bool computer = get(b, person::COMPUTER_MAY_PLAY) != 0, human = get(b, person::HUMAN_MAY_PLAY) != 0;
    t.mandatory += mandatory;
    t.players += 1;
    t.mandatory_not_computer += mandatory && !computer;
    t.human_playable += human;
    t.mandatory_not_human += mandatory && !human;
    t.computer_playable += computer;
  }
  return t;
}

// Rebuilds the header's player counts and entries from the list and the records. Call it after
// changes to either, as nothing else here keeps the header in step.
void scenario_update_player_summary(formats::Map& map) {
  MutBytes h = map.header;
  if (h.size() < header::PLAYERS_B.offset) return;
  const PlayerTotals t = scenario_player_totals(map);
  const std::array<std::int32_t, 6> values{
      t.mandatory,           t.players,          t.mandatory_not_computer, t.human_playable,
      t.mandatory_not_human, t.computer_playable};
  // Matched with the values by position, and the names do not follow the contents: COMPUTERS
  // receives mandatory_not_human and LAST_PLAYER receives computer_playable. Reordering one array
  // means reordering the other.
  const std::array<formats::Field<std::uint32_t>, 6> fields{header::PLAYERS_A,   header::PLAYERS_B,
                                                            header::PLAYERS_ONE, header::HUMANS,
                                                            header::COMPUTERS,   header::LAST_PLAYER};
  for (std::size_t i = 0; i < values.size(); ++i)
    if (holds(h, fields[i])) put(h, fields[i], static_cast<std::uint32_t>(values[i]));
  if (!reaches(h, header::PLAYER_ENTRIES.entries_end())) return;
  // Cleared as a whole first, so entries of removed players do not linger behind a shorter list.
  std::fill(h.begin() + header::PLAYER_ENTRIES.offset, h.begin() + header::PLAYER_ENTRIES.entries_end(),
            std::uint8_t{0});
  const std::vector<std::uint16_t> ids = scenario_player_list(map);
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const formats::PoolRecord* r = person_of(map, ids[k]);
    if (!r) continue;
    core::check_invariant(r->bytes.size() >= PERSON_ENTRY_SIZE, "a listed player's record holds its flags");
    // A raw copy of one entry's length starting at the persona field, so the entry has the same
    // byte layout as that part of the person record. Entries go by list position, and a missing
    // record leaves its entry zero.
    std::copy_n(r->bytes.begin() + person::PERSONA.offset, header::PLAYER_ENTRIES.stride,
                h.begin() + static_cast<std::ptrdiff_t>(header::PLAYER_ENTRIES.at(k).offset));
  }
}

// Takes the cash of the first record in pool order, whether or not that person is listed or
// present, and 0 when the pool is empty.
double scenario_starting_cash(const formats::Map& map) {
  const formats::RecordPool& pool = map.pool(PoolKind::Person);
  for (std::uint64_t id : pool.order())
    if (const formats::PoolRecord* r = pool.get(id)) return get(Bytes(r->bytes), person::CASH);
  return 0;
}

// Covers every person record, so persons outside the player list and spare records get the amount
// as well.
void set_all_players_cash(formats::Map& map, double cash) {
  for (formats::PoolRecord& r : map.pool(PoolKind::Person).records)
    if (r.bytes.size() >= person::CASH.end()) put(r.bytes, person::CASH, cash);
}

std::uint8_t player_set_cash(formats::Map& map, std::uint32_t id, std::int64_t cash) {
  formats::PoolRecord* r = person_of(map, id);
  if (!r) return OPTION_NO_PLAYER;
  put(r->bytes, person::CASH, static_cast<double>(cash));
  return OPTION_DONE;
}

// Turns on the personas of one region and turns off all the others. Flag 0 belongs to persona 1,
// as the generic persona has no flag.
void scenario_pool_select(formats::Map& map, const formats::DataImage& image, std::uint8_t region) {
  for (std::uint32_t i = 1; i < PERSONAS; ++i)
    if (holds(map.header, header::POOL_PERSONAS.at(i - 1)))
      put(map.header, header::POOL_PERSONAS.at(i - 1),
          std::uint8_t{image.read_u8(persona_va(i, persona_row::REGION.offset)) == region});
}
void scenario_set_pool_flag(formats::Map& map, std::uint32_t persona, std::uint8_t value) {
  // Persona 0 has to be refused before the subtraction, which would wrap around.
  if (persona >= 1 && persona < PERSONAS && holds(map.header, header::POOL_PERSONAS.at(persona - 1)))
    put(map.header, header::POOL_PERSONAS.at(persona - 1), value);
}
std::uint32_t scenario_count_pool_personas(const formats::Map& map) {
  std::uint32_t n = 0;
  // Runs over flags 0 to 39, which are personas 1 to 40.
  for (std::uint32_t i = 0; i + 1 < PERSONAS; ++i)
    n += holds(map.header, header::POOL_PERSONAS.at(i)) &&
         get(Bytes(map.header), header::POOL_PERSONAS.at(i)) != 0;
  return n;
}
void scenario_enable_engine_set(formats::Map& map, const formats::DataImage& image, std::uint8_t set) {
  // There are three sets, 0 to 2; a higher number picks the last.
  const std::uint32_t s = std::min<std::uint32_t>(set, 2);
  for (std::uint32_t i = 0; i < ENGINES; ++i)
    if (holds(map.global, global::ENGINE_ALLOWED.at(i)))
      put(map.global, global::ENGINE_ALLOWED.at(i),
          std::uint8_t{image.read_u8(formats::ENGINE_TABLE_VA + formats::ENGINE_ROW_SIZE * i +
                                     static_cast<std::uint32_t>(formats::engine_row::IN_SET.at(s).offset)) !=
                       0});
}
std::uint32_t scenario_count_engines(const formats::Map& map) {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < ENGINES; ++i)
    n += holds(map.global, global::ENGINE_ALLOWED.at(i)) &&
         get(Bytes(map.global), global::ENGINE_ALLOWED.at(i)) != 0;
  return n;
}
std::uint32_t scenario_count_managers(const formats::Map& map) {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < MANAGERS; ++i)
    n += holds(map.global, global::MANAGER_ENABLED.at(i)) &&
         get(Bytes(map.global), global::MANAGER_ENABLED.at(i)) != 0;
  return n;
}
std::uint16_t engine_text_id(const formats::DataImage& image, std::uint32_t engine) {
  // Ids are two bytes each, so engine 3 is read 6 bytes into the table.
  return image.read_u16(formats::ENGINE_NAME_IDS_VA + 2 * engine);
}
std::uint16_t port_text_id(const formats::DataImage& image, std::uint32_t cargo) {
  return image.read_u16(PORT_TEXT_VA + 2 * cargo);
}

// Annual supply and a demanded cargo exclude each other: turning it on clears the demand, and
// turning it off puts in cargo 7 unless a real cargo is already there.
void port_set_annual_supply(formats::Map& map, std::uint32_t p, bool annual) {
  if (!port_ok(map, p)) return;
  const MutBytes h = map.header;
  put(h, header::PORT_ANNUAL.at(p), std::uint8_t{annual});
  if (annual)
    put(h, header::PORT_DEMANDED.at(p), NO_CARGO);
  else if (get(Bytes(h), header::PORT_DEMANDED.at(p)) == NO_CARGO)
    put(h, header::PORT_DEMANDED.at(p), DEFAULT_DEMAND);
  // Must follow the write of PORT_ANNUAL, which decides how the quantity is settled.
  port_settle(h, p);
}
void port_set_supplied_cargo(formats::Map& map, std::uint32_t p, std::uint8_t cargo) {
  if (!port_ok(map, p)) return;
  put(map.header, header::PORT_SUPPLIED.at(p), cargo);
  port_settle(map.header, p);
}
void port_set_demanded_cargo(formats::Map& map, std::uint32_t p, std::uint8_t cargo) {
  if (!port_ok(map, p)) return;
  put(map.header, header::PORT_DEMANDED.at(p), cargo);
  port_settle(map.header, p);
}
void port_set_quantity(formats::Map& map, std::uint32_t p, std::int32_t quantity) {
  if (!port_ok(map, p)) return;
  // Takes effect only with annual supply, where port_settle limits 12 to 7; otherwise it is reset
  // to 1 at once.
  put(map.header, header::PORT_QUANTITY.at(p), static_cast<float>(quantity));
  port_settle(map.header, p);
}

// A header too short for the field reads as level 0.
std::uint32_t robbery_level(const formats::Map& map) {
  return holds(map.header, header::ROBBERY_LEVEL) ? get(Bytes(map.header), header::ROBBERY_LEVEL) : 0;
}
void set_robbery_level(formats::Map& map, std::uint32_t level) {
  if (holds(map.header, header::ROBBERY_LEVEL))
    put(map.header, header::ROBBERY_LEVEL, std::min(level, ROBBERY_MAX));
}
std::optional<RobberView> robber_name(const formats::Map& map, std::uint32_t r) {
  if (!robber_ok(map, r)) return std::nullopt;
  return RobberView{text_up_to_nul(map.global, global::TEXT_RECORDS.at(r).offset, ROBBER_NAME),
                    static_cast<std::uint16_t>(get(Bytes(map.global), global::MOTION_YEAR.at(r)))};
}
void robber_set_name(formats::Map& map, std::uint32_t r, Bytes name) {
  // Clears 21 bytes but copies at most 20, so the stored name always ends in a zero.
  if (robber_ok(map, r))
    store_bytes(map.global, global::TEXT_RECORDS.at(r).offset, ROBBER_NAME + 1, ROBBER_NAME, name);
}
void robber_set_begin_year(formats::Map& map, std::uint32_t r, std::uint32_t year) {
  if (!robber_ok(map, r)) return;
  // Years below 1800 become 0 and are not raised to the minimum, while later ones stop at 2100:
  // 1799 gives 0 and 2500 gives 2100. Both ends fit the signed 16-bit field.
  const std::uint32_t y = year < ROBBER_YEAR_MIN ? 0 : std::min(year, ROBBER_YEAR_MAX);
  put(map.global, global::MOTION_YEAR.at(r), static_cast<std::int16_t>(y));
}

}  // namespace kelvo::sim
