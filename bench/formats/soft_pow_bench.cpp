// The exact power beside the platform's power on the same arguments: the
// simulation calls it per train and step.

#include "vesk-formats/soft_pow.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

struct Args {
  double a, b;
};

// Arguments of the kinds the simulation uses: (20 d + 1)^2.3, 0.98^x, growth rates.
std::vector<Args> inputs() {
  std::vector<Args> v;
  for (int i = 0; i < 256; ++i) {
    const double d = i * 0.37;
    switch (i % 3) {
      case 0:
        v.push_back({20 * d + 1, 2.3});
        break;
      case 1:
        v.push_back({0.98, d * 3.1});
        break;
      default:
        v.push_back({1.0 + i * 0.001, 12.0 + i % 7});
        break;
    }
  }
  return v;
}

void BM_soft_pow(benchmark::State& state) {
  const auto args = inputs();
  for (auto _ : state) {
    for (const Args& x : args) benchmark::DoNotOptimize(kelvo::formats::soft_pow(x.a, x.b));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * args.size()));
}
BENCHMARK(BM_soft_pow);

void BM_std_pow(benchmark::State& state) {
  const auto args = inputs();
  for (auto _ : state) {
    for (const Args& x : args) benchmark::DoNotOptimize(std::pow(x.a, x.b));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * args.size()));
}
BENCHMARK(BM_std_pow);

}  // namespace
