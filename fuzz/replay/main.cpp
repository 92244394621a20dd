// Replays stored inputs through a harness without the fuzzer. The test build
// links every harness into this one program and runs each corpus once, so an
// input that once broke a harness keeps being checked by every test run.
#include "replay/replay.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Custom mutators call the fuzzer's own mutation; a replay never mutates.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t*, std::size_t size, std::size_t) {
  return size;
}

namespace {

namespace fs = std::filesystem;
using kelvo::fuzz::NamedHarness;

// Every regular file under the paths, in name order so a failure is found
// again at the same place.
bool collect_inputs(std::span<char*> paths, std::vector<fs::path>& inputs) {
  for (const char* arg : paths) {
    const fs::path p(arg);
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) {
      inputs.push_back(p);
      continue;
    }
    if (!fs::is_directory(p, ec)) {
      std::fprintf(stderr, "kelvo-fuzz-replay: %s is neither a file nor a folder\n", arg);
      return false;
    }
    for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file(ec)) inputs.push_back(it->path());
    if (ec) {
      std::fprintf(stderr, "kelvo-fuzz-replay: cannot list %s: %s\n", arg, ec.message().c_str());
      return false;
    }
  }
  std::ranges::sort(inputs);
  return true;
}

// The input in a buffer of exactly its size, as the fuzzer gives it, so a
// read past its end is caught.
bool run_input(const NamedHarness& h, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    std::fprintf(stderr, "kelvo-fuzz-replay: cannot read %s\n", file.c_str());
    return false;
  }
  const auto data = std::make_unique<std::uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), data.get());
  std::fprintf(stderr, "input %s\n", file.c_str());
  h.run(data.get(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const auto harnesses = kelvo::fuzz::replay_harnesses();
  if (argc < 3) {
    std::fprintf(stderr, "usage: kelvo-fuzz-replay HARNESS FILE_OR_FOLDER...\nharnesses:");
    for (const NamedHarness& h : harnesses) std::fprintf(stderr, " %.*s", int(h.name.size()), h.name.data());
    std::fprintf(stderr, "\n");
    return 2;
  }
  const std::string_view name = argv[1];
  const auto h = std::ranges::find(harnesses, name, &NamedHarness::name);
  if (h == harnesses.end()) {
    std::fprintf(stderr, "kelvo-fuzz-replay: no harness named %s\n", argv[1]);
    return 2;
  }
  std::vector<fs::path> inputs;
  if (!collect_inputs(std::span(argv + 2, argv + argc), inputs)) return 1;
  if (inputs.empty()) {
    std::fprintf(stderr, "kelvo-fuzz-replay: no inputs for %s\n", argv[1]);
    return 1;
  }
  for (const fs::path& file : inputs)
    if (!run_input(*h, file)) return 1;
  std::printf("replay %s: %zu inputs passed\n", argv[1], inputs.size());
  return 0;
}
