/*
 * Converts player commands between their typed structs and the 36-byte record. Each command type
 * has one layout function listing its fields and offsets; encode runs it with a Writer and decode
 * with a Reader, so the two directions cannot drift apart. The tag goes in byte 0, outside the
 * layouts, and decode leaves it to the caller to pick the type that matches.
 */
#include "vesk-sim/commands.hpp"

#include <algorithm>
#include <concepts>

namespace kelvo::sim {

// Fills only the tag and the company at offset 4; the other bytes stay 0 from the array's
// initializer.
PlayerCommand PlayerCommand::make(std::uint8_t kind, std::int32_t company) {
  PlayerCommand c;
  c.bytes[0] = kind;
  core::put_le<std::int32_t>(c.bytes, 4, company);
  return c;
}

// Must agree with the layouts below: these are the tags that keep a company at offset 4. An
// unknown tag byte falls to the default and names none.
bool PlayerCommand::names_company() const {
  switch (static_cast<CommandTag>(kind())) {
    case CommandTag::Bulldoze:
    case CommandTag::LayTrack:
    case CommandTag::PlaceBuilding:
    case CommandTag::BuyTrain:
    case CommandTag::BuyRights:
    case CommandTag::TradeBuilding:
      return true;
    default:
      return false;
  }
}

namespace {

// The two directions a layout is walked in: into the record, or out of it.
struct Writer {
  PlayerCommand& c;
  void u8(std::size_t at, std::uint8_t v) { c.bytes[at] = v; }
  // Writes exactly 0 or 1, while the Reader takes any nonzero byte as true.
  void flag(std::size_t at, bool v) { c.bytes[at] = v ? 1 : 0; }
  void i32(std::size_t at, std::int32_t v) { core::put_le<std::int32_t>(c.bytes, at, v); }
  template <std::size_t N>
  void raw(std::size_t at, const std::array<std::uint8_t, N>& v) {
    std::copy(v.begin(), v.end(), c.bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
};
// Offers the same calls as Writer but takes references to fill, which is why the layouts receive
// their command as non-const even when writing.
struct Reader {
  const PlayerCommand& c;
  void u8(std::size_t at, std::uint8_t& v) const { v = c.u8_at(at); }
  void flag(std::size_t at, bool& v) const { v = c.u8_at(at) != 0; }
  void i32(std::size_t at, std::int32_t& v) const { v = c.i32_at(at); }
  template <std::size_t N>
  void raw(std::size_t at, std::array<std::uint8_t, N>& v) const {
    std::copy_n(c.bytes.begin() + static_cast<std::ptrdiff_t>(at), N, v.begin());
  }
};

// Where each tag keeps its fields.
template <typename Io>
void layout(Io& io, Bulldoze& c) {
  io.i32(4, c.company);
  io.i32(8, c.x);
  io.i32(12, c.y);
  io.i32(16, c.area);
}
template <typename Io>
void layout(Io& io, LayTrack& c) {
  io.u8(1, c.single);
  io.u8(2, c.electric);
  io.i32(4, c.company);
  io.i32(8, c.x1);
  io.i32(12, c.y1);
  io.i32(16, c.x2);
  io.i32(20, c.y2);
  io.i32(24, c.start_dir);
  io.i32(28, c.end_dir);
  // Occupies bytes 32 to 35, the end of the record; another field here would need a larger
  // PLAYER_COMMAND_SIZE or one of the free low bytes.
  io.i32(32, c.bridge_type);
}
template <typename Io>
void layout(Io& io, PlaceBuilding& c) {
  io.i32(4, c.company);
  io.i32(8, c.x);
  io.i32(12, c.y);
  io.i32(16, c.type);
  io.i32(20, c.style);
}
template <typename Io>
void layout(Io& io, StationImprovements& c) {
  io.i32(4, c.station);
  io.i32(8, c.mask);
}
template <typename Io>
void layout(Io& io, BuyTrain& c) {
  io.i32(4, c.company);
  // Bytes 8 to 11 are skipped: encode leaves them 0 and decode ignores them.
  io.i32(12, c.engine);
  io.i32(16, c.copy_from);
}
template <typename Io>
void layout(Io& io, StopInsert& c) {
  io.u8(1, c.flag);
  io.i32(4, c.train);
  io.i32(8, c.position);
  io.i32(12, c.station);
  io.i32(16, c.x);
  io.i32(20, c.y);
}
// The stop edits that name a train and a stop.
template <typename Io, typename C>
requires std::same_as<C, StopDelete> || std::same_as<C, StopCargo>
void layout(Io& io, C& c) {
  // The requires clauses keep the shared layouts apart; without them these templates would have
  // the same signature and clash.
  io.i32(4, c.train);
  io.i32(8, c.index);
}
template <typename Io, typename C>
requires std::same_as<C, TrainDelete> || std::same_as<C, TrainStart>
void layout(Io& io, C& c) {
  io.i32(4, c.train);
}
template <typename Io>
void layout(Io& io, ReplaceEngine& c) {
  io.i32(4, c.train);
  io.i32(8, c.engine);
}
template <typename Io, typename C>
requires std::same_as<C, StopFieldA> || std::same_as<C, StopFieldB>
void layout(Io& io, C& c) {
  io.u8(1, c.value);
  io.i32(4, c.train);
  io.i32(8, c.index);
}
template <typename Io>
void layout(Io& io, SetConsist& c) {
  // The six slots fill bytes 1 to 6 and so run over offset 4, which pushes the train to 8. Reading
  // company() on this record therefore yields slot bytes, not the train.
  io.raw(1, c.slots);
  io.i32(8, c.train);
  io.i32(12, c.index);
}
template <typename Io>
void layout(Io& io, TrainFlags& c) {
  io.u8(1, c.value);
  io.i32(4, c.train);
}
template <typename Io>
void layout(Io& io, BuyRights& c) {
  io.u8(1, c.mask);
  io.i32(4, c.company);
  io.i32(8, c.territory);
  io.i32(12, c.price);
}
template <typename Io>
void layout(Io& io, TradeBuilding& c) {
  io.flag(1, c.buy);
  io.i32(4, c.company);
  io.i32(8, c.building);
}

}  // namespace

PlayerCommand encode(const PlayerAction& action) {
  PlayerCommand out;
  // The visitor takes its command by value because layout needs a modifiable object and the action
  // is const. A StopFieldA with value 3, train 7 and index 2 becomes byte 0 = 14, byte 1 = 3, then
  // 7 at offset 4 and 2 at offset 8.
  std::visit(
      [&out](auto c) {
        out.bytes[0] = static_cast<std::uint8_t>(decltype(c)::TAG);
        Writer w{out};
        layout(w, c);
      },
      action);
  return out;
}

template <typename T>
T decode(const PlayerCommand& c) {
  // Fields start from their defaults, and the layout then overwrites each one it lists.
  T out{};
  const Reader r{c};
  layout(r, out);
  return out;
}

// The template body and the layouts are visible only in this source file, so a new command type
// needs its own line here or callers elsewhere fail to link.
template Bulldoze decode<Bulldoze>(const PlayerCommand&);
template LayTrack decode<LayTrack>(const PlayerCommand&);
template PlaceBuilding decode<PlaceBuilding>(const PlayerCommand&);
template StationImprovements decode<StationImprovements>(const PlayerCommand&);
template BuyTrain decode<BuyTrain>(const PlayerCommand&);
template StopInsert decode<StopInsert>(const PlayerCommand&);
template StopDelete decode<StopDelete>(const PlayerCommand&);
template TrainDelete decode<TrainDelete>(const PlayerCommand&);
template ReplaceEngine decode<ReplaceEngine>(const PlayerCommand&);
template StopCargo decode<StopCargo>(const PlayerCommand&);
template StopFieldB decode<StopFieldB>(const PlayerCommand&);
template SetConsist decode<SetConsist>(const PlayerCommand&);
template TrainFlags decode<TrainFlags>(const PlayerCommand&);
template TrainStart decode<TrainStart>(const PlayerCommand&);
template StopFieldA decode<StopFieldA>(const PlayerCommand&);
template BuyRights decode<BuyRights>(const PlayerCommand&);
template TradeBuilding decode<TradeBuilding>(const PlayerCommand&);

}  // namespace kelvo::sim
