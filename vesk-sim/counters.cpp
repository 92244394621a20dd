/*
 * Counts operations and gaps by name, creating an entry at zero on first use, while the read
 * functions answer 0 for an unknown name and add nothing.
 */
#include "vesk-sim/counters.hpp"

namespace kelvo::sim {

std::uint64_t& OpCounters::hit_entry(std::string_view name) {
  return hits.try_emplace(name, 0).first->second;
}

GapEntry& OpCounters::gap_entry(std::string_view name, std::string_view description,
                                std::string_view reference) {
  // An existing entry keeps its first description and reference; later texts for the same name are
  // ignored.
  return gaps.try_emplace(name, GapEntry{description, reference, 0}).first->second;
}

std::uint64_t OpCounters::hit_count(std::string_view name) const {
  auto it = hits.find(name);
  return it == hits.end() ? 0 : it->second;
}

std::uint64_t OpCounters::gap_count(std::string_view name) const {
  auto it = gaps.find(name);
  return it == gaps.end() ? 0 : it->second.count;
}

bool OpCounters::operator==(const OpCounters& o) const {
  if (hits != o.hits || gaps.size() != o.gaps.size()) return false;
  // Equal sizes and sorted keys let both maps be walked in step. The reference text is not
  // compared.
  for (auto a = gaps.begin(), b = o.gaps.begin(); a != gaps.end(); ++a, ++b) {
    if (a->first != b->first || a->second.count != b->second.count ||
        a->second.description != b->second.description)
      return false;
  }
  return true;
}

void count_op(OpCounters& counters, std::string_view name) {
  ++counters.hit_entry(name);
}

void record_gap(OpCounters& counters, std::string_view name, std::string_view description,
                std::string_view reference) {
  ++counters.gap_entry(name, description, reference).count;
}

}  // namespace kelvo::sim
