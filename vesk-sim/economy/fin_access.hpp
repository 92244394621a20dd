#pragma once
// Record lookups that the finance commands, quotes and ballots share.

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-sim/lookup.hpp"

#include <cstdint>

namespace kelvo::sim::fin {

// The person's holding of the company in the slot; 0 for an unknown person.
inline std::int32_t holding(const SimState& s, std::uint64_t person, std::uint32_t slot) {
  const formats::PoolRecord* p = s.map.pool(PoolKind::Person).get(person);
  if (!p || slot >= formats::person_record::HOLDINGS.count) return 0;
  return formats::get(Bytes(p->bytes), formats::person_record::HOLDINGS.at(slot));
}
inline bool person_active(const formats::PoolRecord* p) {
  return p && formats::get(Bytes(p->bytes), formats::person_record::PRESENT) != 0;
}
inline bool person_human(const formats::PoolRecord* p) {
  return p && formats::get(Bytes(p->bytes), formats::person_record::HUMAN) != 0;
}
inline std::int32_t person_chairs(const formats::PoolRecord* p) {
  return p ? formats::get(Bytes(p->bytes), formats::person_record::CHAIRS) : 0;
}

}  // namespace kelvo::sim::fin
