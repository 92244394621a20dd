/*
 * Finds the human player's company and reads a company's cash straight from the raw records of the
 * map's pools. Records may be shorter than their fields, so reads are padded or checked for length
 * first. Nothing is cached or changed, so each call reflects the state passed in.
 */
#include "vesk-game/player.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/person.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace kelvo::game {
namespace {

using formats::PoolKind;
namespace company = formats::company_record;
namespace person = formats::person_record;

// A field of a record that may end early: the bytes it holds, the rest 0.
template <typename T>
T read_padded(core::Bytes record, formats::Field<T> field) {
  std::array<std::uint8_t, sizeof(T)> raw{};
  // The test also keeps the unsigned subtraction below from wrapping. A 4-byte field at offset 10
  // of a 12-byte record gets 2 bytes; the other two, the high ones in little-endian order, stay 0.
  if (record.size() > field.offset)
    std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(field.offset),
                std::min(sizeof(T), record.size() - field.offset), raw.begin());
  return core::get_le<T>(core::Bytes(raw), 0);
}

bool is_human(const sim::SimState& state, std::int32_t id) {
  // Negative ids must go before the cast, which would turn them into huge ones.
  if (id <= 0) return false;
  const formats::PoolRecord* p = state.map.pool(PoolKind::Person).get(static_cast<std::uint64_t>(id));
  return p != nullptr && p->bytes.size() > person::HUMAN_FLAG.offset &&
         formats::get(core::Bytes(p->bytes), person::HUMAN_FLAG) != 0;
}

}  // namespace

std::optional<std::int32_t> player_company(const sim::SimState& state) {
  const formats::RecordPool& pool = state.map.pool(PoolKind::Company);
  for (std::uint64_t id : pool.order_ids) {
    const formats::PoolRecord* c = pool.get(id);
    // Ids without a record are passed over, and a record too short to hold the flag reads as not
    // in play.
    if (c == nullptr || read_padded(c->bytes, company::IN_PLAY) == 0) continue;
    if (!is_human(state, read_padded(c->bytes, company::CHAIRMAN))) continue;
    return static_cast<std::int32_t>(id);
  }
  return std::nullopt;
}

double read_company_cash(const sim::SimState& state, std::int32_t id) {
  if (id <= 0) return 0.0;
  const formats::PoolRecord* c = state.map.pool(PoolKind::Company).get(static_cast<std::uint64_t>(id));
  if (c == nullptr) return 0.0;
  const double cash = read_padded(c->bytes, company::CASH);
  // NaN and infinity become 0, so callers can format the amount.
  return std::isfinite(cash) ? cash : 0.0;
}

}  // namespace kelvo::game
