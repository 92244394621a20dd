#include "vesk-game/editor/territory_dialog.hpp"

#include "vesk-game/app/app.hpp"

namespace kelvo::game {
namespace {

constexpr std::uint32_t FIRST_PLAYER_MANDATORY_TEXT = 2290;
constexpr std::uint32_t FIRST_PLAYER_NOT_AI_TEXT = 2291;

}  // namespace

std::string editor_validation_text(const App& app, std::uint8_t code, std::uint32_t value) {
  switch (code) {
    case 1:
      return app.lang.text(FIRST_PLAYER_NOT_AI_TEXT, "The first player may not be an AI only player.");
    case 3:
      return app.lang.app_text("At most 32 players.");
    case 4:
    case 5:
      return {};
    case 6:
      return app.lang.app_text("The first territory cannot be removed.");
    case 7: {
      const std::string id = std::to_string(value);
      return app.lang.app_fmt("Territory %1 remaps to this one; remap it first.", {id});
    }
    default:  // 0, 2 and every unknown code
      return app.lang.text(FIRST_PLAYER_MANDATORY_TEXT, "The first player is always mandatory.");
  }
}

}  // namespace kelvo::game
