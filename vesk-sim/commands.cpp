#include "vesk-sim/commands.hpp"

namespace kelvo::sim {

PlayerCommand PlayerCommand::make(std::uint8_t kind, std::int32_t company) {
  PlayerCommand c;
  c.bytes[0] = kind;
  core::put_le<std::int32_t>(c.bytes, 4, company);
  return c;
}

}  // namespace kelvo::sim
