#pragma once
// How often each simulation operation ran, and which sub-steps of the game's
// rules the engine left out. Purely diagnostic: kept, copied and dropped with
// the simulation state, never read back to decide anything.

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

namespace kelvo::sim {

struct GapEntry {
  std::string_view description;  // what was left out, and why
  std::string_view reference;    // the rule it stands for
  std::uint64_t count = 0;
};

// Keys, descriptions and references are static texts of the program; the
// maps order their keys byte by byte, shorter first on a common prefix.
struct OpCounters {
  std::map<std::string_view, std::uint64_t, std::less<>> hits;
  std::map<std::string_view, GapEntry, std::less<>> gaps;

  std::uint64_t& hit_entry(std::string_view name);
  GapEntry& gap_entry(std::string_view name, std::string_view description, std::string_view reference);

  std::uint64_t hit_count(std::string_view name) const;
  std::uint64_t gap_count(std::string_view name) const;
  bool operator==(const OpCounters&) const;
};

void count_op(OpCounters& counters, std::string_view name);
void record_gap(OpCounters& counters, std::string_view name, std::string_view description,
                std::string_view reference);

}  // namespace kelvo::sim
