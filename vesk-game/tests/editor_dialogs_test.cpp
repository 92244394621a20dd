#include "app_fixture.hpp"
#include "vesk-game/editor/editor.hpp"
#include "vesk-game/editor/territory_dialog.hpp"

namespace kelvo::game {
namespace {

using testing::AppTest;

struct EditorDialogsTest : AppTest {};

TEST_F(EditorDialogsTest, ValidationTexts) {
  make();
  const std::string mandatory = "The first player is always mandatory.";
  struct Case {
    std::uint8_t code;
    std::uint32_t value;
    std::string text;
  };
  const Case cases[] = {
      {0, 0, mandatory},
      {1, 0, "The first player may not be an AI only player."},
      {2, 0, mandatory},
      {3, 0, "At most 32 players."},
      {4, 0, ""},
      {5, 9, ""},
      {6, 0, "The first territory cannot be removed."},
      {7, 8, "Territory 8 remaps to this one; remap it first."},
      {7, 31, "Territory 31 remaps to this one; remap it first."},
      {8, 0, mandatory},
      {255, 3, mandatory},
  };
  for (const Case& c : cases) EXPECT_EQ(editor_validation_text(*app, c.code, c.value), c.text) << int(c.code);
  // A translated catalogue fills the id into its own wording.
  app->lang.app[PROGRAM_TEXT_BASE + 491] = "Gebiet %1 verweist hierher.";
  ASSERT_EQ(program_texts[491], "Territory %1 remaps to this one; remap it first.");
  EXPECT_EQ(editor_validation_text(*app, 7, 12), "Gebiet 12 verweist hierher.");
}

}  // namespace
}  // namespace kelvo::game
