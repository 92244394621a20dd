#pragma once
// A search benchmark measured against its baseline in the same run: the
// baseline is timed first and says how much work it did; the search's ratio
// to it is reported only when that work is what the goal names, since a
// baseline that stops early makes any ratio meaningless.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstddef>
#include <string>

namespace kelvo::bench {

// The thread's CPU seconds: on a shared machine wall time mostly measures
// the other builds.
inline double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Baseline {
  double seconds = 0;    // per run
  std::size_t work = 0;  // cells, tiles or states visited in one run
  bool complete = false;
};

// Runs the baseline for at least 50 ms of CPU time. `run` answers {work, complete}.
template <class Run>
Baseline time_baseline(Run run) {
  Baseline b;
  std::size_t runs = 0;
  const double start = cpu_seconds();
  double now = start;
  do {
    const auto [work, complete] = run();
    benchmark::DoNotOptimize(work);
    b.work = work;
    b.complete = complete;
    ++runs;
    now = cpu_seconds();
  } while (now - start < 0.05 || runs < 3);
  b.seconds = (now - start) / static_cast<double>(runs);
  return b;
}

// The benchmark's loop over `search`, with the baseline's work as
// "baseline_<unit>" and the CPU time per search over the baseline's as
// "x_baseline"; an incomplete baseline skips the benchmark with the reason.
template <class Search>
void run_against(benchmark::State& st, const Baseline& b, const char* unit, Search search) {
  st.counters[std::string("baseline_") + unit] = static_cast<double>(b.work);
  if (!b.complete) {
    const std::string why = "baseline incomplete after " + std::to_string(b.work) + " " + unit + ": no ratio";
    st.SkipWithError(why.c_str());
    return;
  }
  const double start = cpu_seconds();
  for (auto _ : st) search();
  st.counters["x_baseline"] = (cpu_seconds() - start) / static_cast<double>(st.iterations()) / b.seconds;
}

}  // namespace kelvo::bench
