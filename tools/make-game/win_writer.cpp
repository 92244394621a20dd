/*
 * Builds the tool buttons' window description files as tagged byte streams and adds them to the
 * game folder. add_window_files turns each button into a WinFile through tool_window, and
 * win_write lays that out as header, title and items under the tags 2000, 2001 and 2004. put_item
 * brackets each item with 2002 and 2003, and put_text stores the texts as tag, length and Latin-1
 * bytes.
 */
#include "tools/make-game/win_writer.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-formats/artwork.hpp"

#include <fmt/format.h>

namespace kelvo::mkgame {

namespace {

constexpr std::uint16_t BUTTON_PICTURE_ID = 2000;

void put_text(core::ByteWriter& w, std::uint32_t tag, std::string_view utf8) {
  auto latin1 = core::utf8_to_latin1(utf8);
  core::check_invariant(latin1.has_value(), "window texts are UTF-8");
  // The length is taken after the conversion and so counts Latin-1 bytes: the hint text "Réglage"
  // is written with length 7, although its UTF-8 form has 8 bytes.
  w.u32(tag).u32(static_cast<std::uint32_t>(latin1->size())).bytes(*latin1);
}

void put_item(core::ByteWriter& w, const WinItem& item) {
  // The kind is a shift count here and also the index into the block size and extra tag tables
  // below, so it is checked before either use. Kind 5 is stored as 32.
  core::check_invariant(item.kind < 10, "window item kind below 10");
  w.u32(2002).u32(1u << item.kind);
  put_text(w, 3007, "");
  put_text(w, 3000, fmt::format("item {}", item.id));
  put_text(w, 3001, item.name);
  core::ByteWriter block(formats::ART_BLOCK_SIZE[item.kind]);
  block.u16(item.id).u16(0).u8(1).u16(static_cast<std::uint16_t>(item.kind * 10));
  block.i32(item.x).i32(item.y);         // 8 bytes at 7
  block.i32(item.w).i32(item.h);         // 16 bytes at 15
  block.i32(0).i32(0).u32(0xFFFFFFFFu);  // ... then u32 at 31
  block.u8(0).zeros(17);                 // u8 at 35, 17 bytes at 36
  core::check_invariant(block.size() == formats::ART_COMMON_SIZE, "window item common block is 53 bytes");
  core::ByteVec data = item.kind_data;
  // The kind's block size includes the 53 common bytes, so the kind's own data gets the rest. For
  // a picture item, the picture number therefore comes directly after the common block.
  data.resize(formats::ART_BLOCK_SIZE[item.kind] - formats::ART_COMMON_SIZE, 0);
  block.bytes(data);
  w.bytes(block.vec());
  // A kind with an extra tag gets the text record even when no text was set. For a kind whose tag
  // is 0, a set text is not written.
  if (formats::ART_EXTRA_TAG[item.kind] != 0)
    put_text(w, formats::ART_EXTRA_TAG[item.kind], item.extra_text.value_or(""));
  w.u32(2003);
}

core::ByteVec u16_data(std::uint16_t v) {
  return core::ByteWriter(2).u16(v).take();
}

WinItem make_item(std::uint8_t kind, std::uint16_t id, std::string name, core::ByteVec kind_data = {},
                  std::optional<std::string> extra = std::nullopt) {
  WinItem item;
  item.kind = kind;
  item.id = id;
  item.name = std::move(name);
  item.kind_data = std::move(kind_data);
  item.extra_text = std::move(extra);
  return item;
}

// A tool button's window: a frame, a caption, the button picture (item
// 2000, kind 2) after a decoy picture item, and a few other kinds.
WinFile tool_window(const ToolButton& button) {
  WinFile f;
  f.title = fmt::format("{} tool", button.name);
  f.fields = {640, 480, 0, 0, 64, 64, 1, 2};
  const std::string sheet = fmt::format("{}.imb", button.name);
  f.items.push_back(make_item(0, 1, "frame", {}, "Close"));
  f.items.push_back(make_item(1, 10, "caption", {}, "Tool"));
  // Same kind and sheet as the real button picture, but a different id and picture number 7, so
  // code that takes the first picture item instead of looking for id 2000 shows up.
  f.items.push_back(make_item(2, 1999, sheet, u16_data(7)));
  WinItem picture = make_item(2, BUTTON_PICTURE_ID, sheet, u16_data(button.picture));
  picture.x = 4;
  picture.y = 4;
  picture.w = 32;
  picture.h = 32;
  f.items.push_back(std::move(picture));
  f.items.push_back(make_item(3, 20, "list", {}, "Entries"));
  f.items.push_back(make_item(5, 30, "slider"));
  f.items.push_back(make_item(8, 40, "hint", {}, "R\u00e9glage"));
  f.items.push_back(make_item(9, 50, "spacer"));
  if (button.name == "bppaintt") f.items.push_back(make_item(2, 60, "bpmisc.imb", u16_data(MISC_PICTURE)));
  return f;
}

}  // namespace

core::ByteVec win_write(const WinFile& file) {
  core::ByteWriter w;
  w.u32(2000);
  core::ByteVec header(formats::ART_HEADER_SIZE, 0);
  // The field offsets are lowered by 4 because the tag 2000, four bytes long, is already written
  // and is not part of this buffer.
  for (std::size_t i = 0; i < 8; ++i)
    core::put_le<std::int32_t>(header, formats::ART_FIELD_AT[i] - 4, file.fields[i]);
  w.bytes(header);
  put_text(w, 3006, file.title);
  w.u32(2001);
  for (const WinItem& item : file.items) put_item(w, item);
  w.u32(2004);
  return w.take();
}

std::expected<void, std::string> add_window_files(GameFolder& folder) {
  for (const ToolButton& button : TOOL_BUTTONS) {
    folder.add_entry("VESK.QBA", fmt::format("{}.win", button.name), win_write(tool_window(button)));
  }
  return {};
}

}  // namespace kelvo::mkgame
