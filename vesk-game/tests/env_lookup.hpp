#pragma once
// An environment of its own for a test: the variables in a map, nothing else.

#include "vesk-game/startup/cli.hpp"

#include <map>
#include <optional>
#include <string>

namespace kelvo::game::testing {

inline EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace kelvo::game::testing
