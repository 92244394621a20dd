// The choice of language from the environment and `config.toml`, and the
// game's text table loaded under it: a locale that normalises is a tag
// that normalises to itself; any wanted language resolves to a catalogue
// that exists, or English; the game folder's text table, whatever it holds,
// loads or is left out, and every lookup answers.
#include "vesk-game/text/lang.hpp"
#include "fuzz.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::input_text(data, size);
  std::ostringstream err;
  static const std::vector<game::Catalogue> catalogues = game::load_catalogues(std::nullopt, err);

  if (auto tag = game::normalize_locale(text)) {
    fuzz::require(!tag->empty(), "a locale tag is not empty");
    fuzz::require(game::normalize_locale(*tag) == tag, "a tag normalises to itself");
  }
  const std::string chosen = game::resolve_language(text, catalogues);
  bool known = chosen == "en";
  for (const game::Catalogue& c : catalogues) known = known || c.locale == chosen;
  fuzz::require(known, "the chosen language is English or a catalogue's");

  // The input as the game folder's text table, and its first line as the wanted language.
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvo-fuzz-lang-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream out(dir / "default2.lng", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string_view wanted = text.substr(0, std::min<std::size_t>(text.find('\n'), 32));
  game::Lang lang = game::Lang::load(dir, catalogues, wanted, err);
  (void)lang.text(0, "zero");
  (void)lang.text(394, "fallback");
  (void)lang.app_fmt("The annual report for %1 is ready.", {wanted});
  lang.set_language(text.substr(0, 16), err);
  (void)lang.text(1, "one");
  return 0;
}
