// The menu artwork and the station view over archives whose sheets are the
// input: every slot and the canvas stay in bounds whatever the pictures'
// sizes and offsets.
#include "fuzz.hpp"
#include "tools/make-game/qba_writer.hpp"
#include "vesk-game/screen/stationview.hpp"
#include "vesk-game/startup/artwork.hpp"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  core::ByteVec sheet(data, data + size);
  std::vector<mkgame::ArchiveEntry> entries;
  for (const char* name :
       {"setup.imb", "setupb.imb", "setupp.imb", "mainbut.imb", "eagled.imb", "paper.imb", "yearend.imb",
        "winlose.imb", "bpmisc.imb", "sdmbkg1.imb", "SDVSTAT1.imb", "SDVtrees.imb"})
    entries.push_back({name, sheet});
  std::array<core::ByteVec, render::ARCHIVE_COUNT> archives;
  archives.back() = mkgame::qba_write(entries);
  auto assets = render::Assets::from_archives(std::move(archives));
  fuzz::require(assets.has_value(), "an archive of the writer opens");
  game::Artwork art = game::Artwork::load(*assets);
  fuzz::require(art.station_view_picture.has_value(), "the station view picture is there with its sheet");
  for (const ui::PictureSlot& slot : art.skin.slots)
    fuzz::require(slot.scale >= 1, "pictures keep their scale");
  auto canvas = game::draw_station_view(*assets, 0, 0, 1u | 1u << 28);
  if (canvas)
    fuzz::require(canvas->size() == std::size_t{game::STATION_VIEW_WIDTH} * game::STATION_VIEW_HEIGHT * 4,
                  "the canvas keeps its size");
  return 0;
}
