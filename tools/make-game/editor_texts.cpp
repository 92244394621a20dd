/*
 * Hands a fixed list of numbered texts to the table writer it is given, as two chains of calls
 * that each start with a heading comment. Nothing is kept or returned here.
 */
#include "tools/make-game/editor_texts.hpp"

namespace kelvo::mkgame {

void add_editor_texts(LngWriter& w) {
  // Entries are grouped by use, not sorted: 3321 sits with the other special rows. A swatch's
  // number is 700 plus its terrain type, so 704 is left out for type 4.
  w.comment("Map editor")
      .entry(29, "New Town")
      .entry(395, "A town already stands here.")
      .entry(534, "The building does not fit here.")
      .entry(536, "** Special - Add Town **")
      .entry(537, "** Special - Add Region **")
      .entry(538, "** Special - Add Label **")
      .entry(539, "** Special - Lay River **")
      .entry(540, "** Special - Reserve Cells **")
      .entry(3321, "** Special - Lay Road **")
      .entry(1126, "The editor refused that.")
      .comment("Terrain swatches by terrain type; type 4 has no name")
      .entry(700, "Beach")
      .entry(701, "Desert")
      .entry(702, "Wasteland")
      .entry(703, "Dirt")
      .entry(705, "Grass")
      .entry(706, "Lush Grass")
      .entry(707, "Swamp")
      .entry(708, "Snow")
      .entry(712, "Rock")
      .entry(713, "Sea");
  // "Town" is entered twice: 1146 names a kind of place beside Region and Label, 1153 a size
  // between Hamlet and City.
  w.comment("Place editor and Territory Setup")
      .entry(1146, "Town")
      .entry(1147, "Region")
      .entry(1148, "Label")
      .entry(1152, "Hamlet")
      .entry(1153, "Town")
      .entry(1154, "City")
      .entry(1155, "Metropolis")
      .entry(1156, "Megalopolis")
      .entry(2395, "Default Goodwill (1 to 100)")
      .entry(2396, "Remap To Territory ID")
      .entry(2397, "Remap right mouse click")
      .entry(2398, "Allow separate rights purchases")
      .entry(2399, "Access Rights - Default Statuses")
      .entry(2401, "Buyable")
      .entry(2403, "Territory Setup")
      .entry(2411, "Border is visible");
}

}  // namespace kelvo::mkgame
