#pragma once
// Scenario maps (.MAP, .MP2) and saved games (.GAM): one binary format in two
// versions, 9020 and 9032. The reader keeps every block and record as raw
// bytes so that writing an unchanged map gives back the file that was read.

#include "vesk-core/bytes.hpp"
#include "vesk-formats/pool.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/pool_header.hpp"
#include "vesk-formats/records/rule.hpp"
#include "vesk-formats/records/train.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvo::formats {

inline constexpr std::uint32_t MAP_VERSION_9020 = 9020;
inline constexpr std::uint32_t MAP_VERSION_9032 = 9032;

// Every size that differs between the versions, 21 values per version.
using LayoutDescriptor = std::array<std::uint64_t, 21>;
namespace layout {
inline constexpr std::size_t HEADER_LESS_198 = 0;
inline constexpr std::size_t GLOBAL_SIZE = 1;
inline constexpr std::size_t FIRST_POOL_RECORD_SIZE = 2;  // then one per slot pool; 0 = stored size
inline constexpr std::size_t STOP_ENTRY_SIZE = 17;
inline constexpr std::size_t RING_STEP_SIZE = 18;
inline constexpr std::size_t RULE_FIXED_SIZE = 19;
inline constexpr std::size_t VERSION = 20;
inline constexpr std::size_t HEADER_EXTRA = 198;
}  // namespace layout

// The descriptor of a version; nothing for versions the format does not have.
const LayoutDescriptor* layout_for(std::uint32_t version);

inline constexpr std::size_t SETTINGS_BLOCK_SIZE = 182;
inline constexpr std::size_t SETTINGS_CARRIED = 46;  // i32 in the 182-byte block

inline constexpr std::size_t TILE_SIZE = 10;
inline constexpr std::uint32_t MAX_MAP_SIDE = 4096;

inline constexpr std::size_t RULE_RESERVE_CAP = 4096;

// The fewest bytes a record of each kind must hold: the largest offset the
// engine reads from it, or the game's own 9032 record size where that is
// larger. A file whose pools store shorter records is refused.
std::uint64_t min_record_size(PoolKind kind);

// One train's extras: its route (14-byte stops) and its path ring, raw.
struct TrainExtras {
  ByteVec stops;
  ByteVec ring;
  std::uint64_t train_id = 0;
};

// A scenario rule as a map stores it. The writer emits the raw texts.
struct EventFileRecord {
  ByteVec fixed;
  std::string condition;  // decoded up to the first zero byte
  std::vector<std::int32_t> tokens;
  std::vector<std::int32_t> operands;
  std::array<std::string, 4> texts;  // message, text, text, title; decoded
  ByteVec condition_raw;
  std::array<ByteVec, 4> texts_raw;
  bool operator==(const EventFileRecord&) const = default;
};

struct MapError {
  struct Truncated {
    std::uint64_t len = 0;
    std::string_view what;
    // Where the bytes of `what` begin, when the file ends before them; none
    // when `what` is implausible rather than cut off.
    std::optional<std::uint64_t> ran_out_at;
  };
  struct BadMagic {
    std::uint32_t version = 0;
  };
  struct BadSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  // A slot pool whose header, record size or links the engine cannot use.
  struct BadPool {
    enum class Problem : std::uint8_t {
      RecordSize,
      LiveCount,
      Hint,
      LinkedCapacity,
      HeadTail,
      Links,
      ListedFree
    };
    std::uint32_t pool = 0;
    Problem problem{};
    // The value at fault (size, count, hint, capacity, head, a live id, or the free slot listed).
    std::int64_t value = 0;
    std::int64_t other = 0;  // the tail, the link of that id, or the id listing the free slot (0: the head)
    std::int64_t limit = 0;  // the bound it breaks
  };
  // A count of the global state block beyond the room its list has.
  struct BadCount {
    std::string_view what;
    std::int64_t value = 0;
    std::int64_t limit = 0;
  };
  // A train record the simulation cannot step without running off its ring,
  // its route or the map, walking a car chain forever, or writing to a car
  // its chain names but the Car pool does not hold.
  struct BadTrain {
    enum class Problem : std::uint8_t {
      RingSize,
      HeldSpan,
      SpanWithoutPath,
      HeldStepOffMap,
      RingIndex,
      CarOffMap,
      StopCount,
      CurrentStop,
      CarChain,
      MissingCar,
      CarInFront,
      LastCar,
      Owner,
      NoCurrentStop
    };
    std::uint64_t train = 0;
    Problem problem{};
    std::int64_t value =
        0;  // the ring size, a span end, a ring index, a stop count or index, a car id, the owner
    // The other span end, the car's column, the stop count, the car's train, the car
    // before a missing one, the car a car names in front, or the chain's last car.
    std::int64_t other = 0;
    std::int64_t third = 0;  // the car's row, or the car before it in the chain
  };
  // A lot or station whose links the deliveries would follow into nothing.
  struct BadCargo {
    enum class Problem : std::uint8_t { LotCargo, WaitingStation, LoadingStation, StationPlace };
    std::uint64_t id = 0;  // the lot (the car for LoadingStation) or the station
    Problem problem{};
    std::int64_t value = 0;  // the cargo, station, lot or place
  };
  // A track piece whose owner the doubling and removal of track book on, but no company.
  struct BadTrack {
    std::uint64_t track = 0;
    std::int64_t owner = 0;
  };
  // A tile that names a track piece the Track pool does not hold, or is
  // marked as track without naming one.
  struct BadTile {
    std::uint64_t column = 0;
    std::uint64_t row = 0;
    std::int64_t track = 0;  // 0: marked as track without a piece
  };
  std::variant<Truncated, BadMagic, BadSize, BadPool, BadCount, BadTrain, BadCargo, BadTrack, BadTile> error;

  std::string text() const;
};

// The header fields a list of files shows.
struct MapHeader {
  std::string name;
  std::string second_text;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint32_t version = 0;
};

// How many of a file's first bytes read_map_header needs.
inline constexpr std::size_t MAP_HEADER_BYTES = header_field::PREFIX_SIZE;

// The header from the file's first bytes (MAP_HEADER_BYTES of them, or all
// of a shorter file) and the file's size: refused exactly where
// read_map_grids refuses the whole file, and with the same error.
std::expected<MapHeader, MapError> read_map_header(Bytes prefix, std::uint64_t file_size);

// The header and grids alone, for lists and previews.
struct MapGrids {
  std::string name;
  std::string second_text;
  ByteVec tiles;  // TILE_SIZE bytes per tile, row by row
  std::vector<std::uint16_t> elevations;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint32_t version = 0;
};

std::expected<MapGrids, MapError> read_map_grids(Bytes file);

// The 36 bytes of a pool's header as a map file stores them.
void write_pool_header(ByteWriter& out, const RecordPool& pool);

struct Map {
  std::string name;
  std::string second_text;
  ByteVec tiles;  // TILE_SIZE bytes per tile, row by row; index = row * width + column
  std::vector<std::uint16_t> elevations;  // (width + 1) * (height + 1) corners
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint32_t version = 0;
  ByteVec header;    // written as held: name, size and version above are copies
  ByteVec settings;  // the 182-byte block
  ByteVec global;
  std::array<RecordPool, MAP_POOL_COUNT> pools;
  std::vector<TrainExtras> train_extras;  // in the Train pool's order
  std::vector<EventFileRecord> rules;
  LayoutDescriptor layout{};
  std::uint32_t stored_checksum = 0;  // header u32 at the checksum offset as read; never checked
  std::int32_t clock_minutes = 0;
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::int32_t carried = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t speed = 0;

  static std::expected<Map, MapError> parse(Bytes file);
  // The file's bytes; a 9032 file gets its checksum. Cannot fail for a
  // consistent map (pool records match their bitmaps, extras match trains).
  ByteVec to_bytes() const;
  // Stores the clock fields into a global state block and a 182-byte block.
  void write_clock(MutBytes global_block, MutBytes settings_block) const;
  // Stores only the date fields (clock minutes to minute) into a global state block.
  void write_date_fields(MutBytes global_block) const;
  // Stores the clock fields into the map's own two blocks.
  void store_clock();

  std::size_t tile_count() const { return tiles.size() / TILE_SIZE; }
  // The bytes of tile `index`; an index beyond the grid is a broken invariant.
  Bytes tile(std::size_t index) const { return sub(Bytes(tiles), index * TILE_SIZE, TILE_SIZE); }
  MutBytes tile(std::size_t index) { return sub(MutBytes(tiles), index * TILE_SIZE, TILE_SIZE); }

  RecordPool& pool(PoolKind kind) { return pools[map_pool_index(kind)]; }
  const RecordPool& pool(PoolKind kind) const { return pools[map_pool_index(kind)]; }

  // Edits of the rule list, whose order is the order rules of one trigger
  // run in. An index outside the list changes nothing and answers false.
  bool replace_rule(std::size_t index, EventFileRecord rule);
  void append_rule(EventFileRecord rule);
  bool remove_rule(std::size_t index);  // later rules move up
  bool swap_rule_with_next(std::size_t index);
  bool insert_rule_copy(std::size_t index);  // the copy goes right after it
};

// A deep copy of a whole map record.
inline Map pool_records_clone(const Map& map) {
  return map;
}

// The version-9032 file checksum over `file` as given (the caller zeroes the
// checksum field first).
std::uint32_t map_checksum(Bytes file);

// How many of a file's first bytes map_stored_checksum needs.
inline constexpr std::size_t MAP_CHECKSUM_BYTES = header_field::CHECKSUM.end();
// The checksum a version-9032 file's header holds, read from its first
// bytes; none for another version or a shorter prefix.
std::optional<std::uint32_t> map_stored_checksum(Bytes prefix);

}  // namespace kelvo::formats
