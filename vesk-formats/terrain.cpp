/*
 * Holds a grid of terrain cells and derives the overlay entries on them: rivers, roads, blends
 * between ground classes and territory borders. One set of tables, built once, numbers the kinds
 * and layers that the grid code looks up. Tile bytes come in through the builders, the rebuild
 * passes replace a cell's entries slot by slot, and the store function writes words and flags back
 * without the overlay lists. Rivers and roads go down before the ground transitions, which choose
 * their form by whether a cell already carries entries. Random draws use the caller's state, so
 * their number and order shape the result.
 */
#include "vesk-formats/terrain.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-core/range_rng.hpp"
#include "vesk-formats/records/territory.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace kelvo::formats {

namespace {

// Per class: base variants, alternates, third group, fourth group.
constexpr std::array<std::array<int, 4>, TERRAIN_CLASSES> CLASS_COUNTS{{
    {3, 0, 2, 8}, {6, 0, 2, 0}, {6, 0, 2, 0},  {6, 3, 2, 0},  {6, 3, 2, 0},  {6, 3, 2, 0}, {6, 3, 2, 0},
    {6, 4, 2, 0}, {5, 0, 2, 0}, {5, 0, 0, 12}, {5, 0, 0, 12}, {5, 0, 0, 12}, {8, 0, 2, 0}, {4, 0, 2, 0},
    {4, 0, 2, 0}, {4, 0, 2, 0}, {4, 0, 2, 0},  {5, 0, 0, 12}, {4, 0, 0, 0},
}};

// The classes that blend into each other through pair kinds.
constexpr std::array<std::pair<int, int>, 9> PAIRS{
    {{3, 4}, {3, 5}, {3, 6}, {3, 7}, {4, 5}, {4, 6}, {5, 6}, {5, 7}, {6, 7}}};

// Order does not matter here: PAIRS lists each couple once, lower class first, and both directions
// are tested.
bool is_pair(int i, int j) {
  for (auto [a, b] : PAIRS)
    if ((a == i && b == j) || (a == j && b == i)) return true;
  return false;
}

}  // namespace

// Class 0 takes own kinds 0 to 12 and edge kinds 13 to 31, so class 1 starts at 32. Class 3 starts
// at 86, has edge kinds 97 to 115 and then three pair kinds for each of its partners 4, 5, 6 and
// 7, from 116 to 127.
TerrainTables terrain_tables_build() {
  TerrainTables t;
  // Kinds: own kinds, 19 edge kinds, then 3 pair kinds per partner.
  int kind = 0;
  std::array<std::array<int, TERRAIN_CLASSES>, TERRAIN_CLASSES> pair_kind{};
  for (int i = 0; i < TERRAIN_CLASSES; ++i) {
    const auto& n = CLASS_COUNTS[i];
    TerrainClassRecord& r = t.classes[i];
    r.first_base = kind;
    r.first_alternate = r.first_base + n[0];
    r.first_third = r.first_alternate + n[1];
    r.first_fourth = r.first_third + n[2];
    r.end = r.first_fourth + n[3];
    kind = r.end + TERRAIN_CLASSES;
    for (int j = 0; j < TERRAIN_CLASSES; ++j) {
      if (!is_pair(i, j)) continue;
      pair_kind[i][j] = kind;
      // transition_cell reads a start of 0 as "these classes are no pair". That works because kind
      // 0 belongs to class 0's base variants, so no real pair can start there.
      t.pair_start[i][j] = kind;
      kind += 3;
    }
  }
  // The counts above and the fixed table sizes must agree. A change to CLASS_COUNTS or PAIRS
  // shifts all later kinds, and this stops a mismatch before the arrays indexed by kind are
  // filled.
  if (kind != TERRAIN_KINDS) fatal(fmt::format("terrain kind total {} is not {}", kind, TERRAIN_KINDS));

  // Layers: the class's own kinds from its base layer, then 3 layers for
  // each partner above it.
  int layer = 0;
  std::array<std::array<int, TERRAIN_CLASSES>, TERRAIN_CLASSES> pair_layer{};
  for (int i = 0; i < TERRAIN_CLASSES; ++i) {
    t.base_layer[i] = static_cast<std::uint16_t>(layer);
    layer += t.classes[i].end - t.classes[i].first_base;
    for (int j = i + 1; j < TERRAIN_CLASSES; ++j) {
      if (!is_pair(i, j)) continue;
      // Both directions of a pair share the same three layers, although each direction has three
      // kinds of its own. Classes 3 and 4 share layers 40 to 42, for example; transition_cell
      // picks the kind so that both sides agree on the picture.
      pair_layer[i][j] = pair_layer[j][i] = layer;
      layer += 3;
    }
  }
  if (layer != TERRAIN_LAYERS) fatal(fmt::format("terrain layer total {} is not {}", layer, TERRAIN_LAYERS));

  for (int i = 0; i < TERRAIN_CLASSES; ++i) {
    const TerrainClassRecord& r = t.classes[i];
    for (int k = r.first_base; k < r.end; ++k) {
      t.class_of[k] = static_cast<std::uint8_t>(i);
      t.layer[k] = static_cast<std::uint16_t>(t.base_layer[i] + (k - r.first_base));
    }
    for (int j = 0; j < TERRAIN_CLASSES; ++j) {
      t.class_of[r.end + j] = static_cast<std::uint8_t>(i);
      // An edge kind belongs to class i but shows the first base layer of class j. A cell can so
      // take on its neighbour's look while word_class still reports its own class.
      t.layer[r.end + j] = t.base_layer[j];
      if (!is_pair(i, j)) continue;
      for (int k = 0; k < 3; ++k) {
        t.class_of[pair_kind[i][j] + k] = static_cast<std::uint8_t>(i);
        t.layer[pair_kind[i][j] + k] = static_cast<std::uint16_t>(pair_layer[i][j] + k);
      }
    }
  }
  return t;
}

// The local static is built on the first call and shared from then on; C++ makes that first
// initialisation happen once even with several threads.
const TerrainTables& terrain_tables() {
  static const TerrainTables tables = terrain_tables_build();
  return tables;
}

// Classes by a different numbering from terrain_tables: here kind 30 is class 1, while in the
// tables it is an edge kind of class 0. The spans are sorted by their inclusive last kind, so the
// first match decides. Negative kinds and those above 406 give class 0, and classes 13 to 17 never
// come out.
int terrain_class(int kind) {
  struct Span {
    int last, cls;
  };
  static constexpr Span spans[] = {{26, 0},  {48, 1},  {70, 2},  {107, 3},  {141, 4},  {178, 5},  {215, 6},
                                   {250, 7}, {271, 8}, {302, 9}, {333, 10}, {364, 11}, {388, 12}, {406, 18}};
  if (kind < 0) return 0;
  for (const Span& s : spans)
    if (kind <= s.last) return s.cls;
  return 0;
}

// Gives the first and last kind, both inclusive, that a cell at this position may take. For class
// 3 that is 86 to 91, or 92 to 94 where the position selects the alternates. The choice draws
// nothing at random.
std::pair<int, int> terrain_variant(int cls, std::int32_t a, std::int32_t b) {
  check_invariant(cls >= 0 && cls < TERRAIN_CLASSES, "terrain class within the class table");
  const TerrainTables& t = terrain_tables();
  const TerrainClassRecord& r = t.classes[cls];
  const std::int32_t h =
      wrap_sub(wrap_mul(b, std::int32_t(1103515245)), wrap_mul(a, std::int32_t(967938816)));
  const int alternates = CLASS_COUNTS[cls][1];
  // The remainder is signed, so a negative h never gives 1 and only non-negative hashes can select
  // the alternates.
  if (h % 40 == 1 && alternates > 0) return {r.first_alternate, r.first_alternate + alternates - 1};
  return {r.first_base, r.first_base + CLASS_COUNTS[cls][0] - 1};
}

// Takes one run of neighbours out of the mask and returns its piece and turn; callers repeat until
// the mask is 0. North and south together, 0x11, widen to 0xBB: the first call takes bits 3 to 5
// and leaves 0x83, the second takes bits 7, 0 and 1 and leaves 0.
MaskPiece neighbour_mask_variant(std::uint8_t& mask) {
  std::uint8_t m = mask;
  // A set side (even bit) also sets the corners on either side of it. Every run therefore starts
  // and ends on a corner and has length 1, 3, 5 or 7, unless the whole ring is set.
  if (m & 0x05) m |= 0x02;
  if (m & 0x14) m |= 0x08;
  if (m & 0x50) m |= 0x20;
  if (m & 0x41) m |= 0x80;
  if ((m & 0x7F) == 0x7F) {
    mask = 0;
    return {4, 0};
  }
  int clear = 0;
  while (m & (1u << clear)) ++clear;  // a clear bit among 0-6 exists
  // Searching onward from a clear bit finds the true start of a run, even one that wraps from bit
  // 7 to bit 0. Starting at bit 0 would cut such a run in two.
  int r = clear;
  for (int k = 1; k <= 8; ++k) {
    r = (clear + k) % 8;
    if (m & (1u << r)) break;
  }
  if (!(m & (1u << r))) {  // nothing set at all
    mask = 0;
    return {0, 0};
  }
  int len = 0;
  while (len < 8 && (m & (1u << ((r + len) % 8)))) {
    m = static_cast<std::uint8_t>(m & ~(1u << ((r + len) % 8)));
    ++len;
  }
  mask = m;
  const int piece = len >= 7 ? 3 : len >= 5 ? 2 : len >= 3 ? 1 : 0;
  // For mask 0x01 the widened mask is 0x83, the run starts at 7 and has length 3, so the piece is
  // 1 and the turn is -3 mod 4 = 1. Starts 1, 3 and 5 give turns 0, 3 and 2.
  return {piece, ((-(r / 2)) % 4 + 4) % 4};
}

std::uint32_t terrain_rng_draw(std::uint32_t& state) {
  return range_rng_draw(state);
}

int terrain_rng_range(std::uint32_t& state, int lo, int hi) {
  // A range of one value returns without drawing, so the state stays as it was. Drawing here as
  // well would shift the values that later cells receive.
  if (hi == lo) return lo;
  // The terrain only ever draws from spans that one draw covers.
  check_invariant(hi > lo && hi - lo <= 32767, "terrain random range");
  return range_rng_range(state, lo, hi);
}

// ---------------------------------------------------------------- grid

namespace {

// Bits 6 to 15 of a word are the kind. Below them, bit 0 marks a river, bits 1 and 2 hold its flow
// direction (0 north, then clockwise) and bits 4 and 5 hold the turn of a pair kind.
constexpr int kind_of(std::uint16_t word) {
  return word >> 6;
}
// The low three bits name the slot an entry belongs to: 0 ground blend, 1 territory border, 2
// river, 3 road. Each pass clears its own slot by this number before laying anew.
constexpr std::uint32_t slot_of(std::uint32_t entry) {
  return entry & 7;
}
// The word with its kind replaced; the low six bits stay.
constexpr std::uint16_t with_kind(std::uint16_t word, int kind) {
  return static_cast<std::uint16_t>((kind << 6) | (word & 0x3F));
}

// Whether the cell's kind is one of its class's own kinds.
bool has_own_kind(const TerrainCell& c) {
  const TerrainTables& t = terrain_tables();
  // The range test has to come first, since it keeps an oversized word out of the table lookups to
  // its right.
  return c.word <= TERRAIN_MAX_WORD && t.is_own(t.word_class(c.word), kind_of(c.word));
}

// Removes the entries matching `pred`; answers whether any went.
template <typename Pred>
bool remove_entries(TerrainCell& c, Pred pred) {
  auto it = std::remove_if(c.layers.begin(), c.layers.end(), pred);
  bool removed = it != c.layers.end();
  c.layers.erase(it, c.layers.end());
  return removed;
}

bool remove_slot(TerrainCell& c, std::uint32_t slot) {
  return remove_entries(c, [slot](std::uint32_t e) { return slot_of(e) == slot; });
}

// Keeps the list in falling slot order, with a new entry ahead of older ones in the same slot.
// Inserting a second slot 1 entry into slots 3, 1, 0 gives 3, new 1, old 1, 0. An entry lower than
// the rest, or one for an empty list, goes at the end.
void insert_ordered(TerrainCell& c, std::uint32_t entry) {
  auto it = std::find_if(c.layers.begin(), c.layers.end(),
                         [&](std::uint32_t e) { return slot_of(e) <= slot_of(entry); });
  c.layers.insert(it, entry);
}

// Brings the two flag bits back in line with the overlay list; code that changes the list calls
// this afterwards. Without overlays, TILE_OFF_VARIANT depends on where the kind lies relative to
// its class's own range.
void refresh(TerrainCell& c) {
  const TerrainTables& t = terrain_tables();
  const bool layered = !c.layers.empty();
  c.byte6 = static_cast<std::uint8_t>((c.byte6 & ~TILE_LAYERED) | (layered ? TILE_LAYERED : 0));
  c.byte2 = static_cast<std::uint8_t>((c.byte2 & ~TILE_OFF_VARIANT) | (layered ? TILE_OFF_VARIANT : 0));
  if (!layered) {
    const int cls = t.word_class(c.word);
    const int kind = kind_of(c.word);
    if (kind < t.classes[cls].first_base || kind > t.classes[cls].end) c.byte2 |= TILE_OFF_VARIANT;
  }
}

// A value from 0 to 32767 fixed by the map position alone. Rivers and roads take their look from
// it, so rebuilding a cell gives the same picture and uses no random draw. The unsigned arithmetic
// wraps by design of the type.
std::uint32_t position_hash(std::int64_t col, std::int64_t row) {
  std::uint32_t v =
      static_cast<std::uint32_t>(col) * 1282155771u + static_cast<std::uint32_t>(row) * 1639436823u + 12345u;
  return (v >> 16) & 0x7FFF;
}

// River pieces by direction and the mask of river neighbours (N 1, E 2, S 4,
// W 8): piece * 4 + turn, or -1 for none.
constexpr int R(int piece, int turn) {
  // river_cell undoes this packing with e / 4 and e % 4: R(6, 2) is 26, which gives back piece 6
  // and turn 2.
  return piece * 4 + turn;
}
constexpr int NO_PIECE = -1;
// Row d has a piece only for an empty mask or one that includes side d, the side the river flows
// to. With d = 0 and neighbours north and south, mask 5 gives R(0, 2), piece 0 with turn 2.
constexpr std::array<std::array<int, 16>, 4> RIVER_TABLE{{
    {R(6, 2), R(6, 2), -1, R(2, 0), -1, R(0, 2), -1, R(5, 0), -1, R(1, 1), -1, R(4, 1), -1, R(3, 2), -1,
     R(4, 1)},
    {R(6, 1), -1, R(6, 1), R(1, 0), -1, -1, R(2, 3), R(4, 0), -1, -1, R(0, 1), R(3, 1), -1, -1, R(5, 3),
     R(4, 0)},
    {R(6, 0), -1, -1, -1, R(6, 0), R(0, 0), R(1, 3), R(3, 0), -1, -1, -1, -1, R(2, 2), R(5, 2), R(4, 3),
     R(4, 3)},
    {R(6, 3), -1, -1, -1, -1, -1, -1, -1, R(6, 3), R(2, 1), R(0, 3), R(5, 1), R(1, 2), R(4, 2), R(3, 3),
     R(4, 2)},
}};
// Six choices per piece, indexed by piece * 6 plus the position hash modulo 6. Repeats set the
// odds: piece 0 has six different layers, piece 1 shows layers 1, 10 and 13 equally often, and
// piece 3 is always layer 3.
constexpr std::array<std::uint8_t, 42> RIVER_LAYERS{0,  9, 12, 15, 16, 17, 1, 10, 13, 1, 10, 13, 2, 11,
                                                    14, 2, 11, 14, 3,  3,  3, 3,  3,  3, 4,  4,  4, 4,
                                                    4,  4, 5,  5,  5,  5,  5, 5,  6,  6, 6,  6,  6, 6};

// Road pieces by the mask of present sides.
constexpr std::array<MaskPiece, 16> ROAD_TABLE{{{4, 2},
                                                {4, 2},
                                                {4, 1},
                                                {1, 0},
                                                {4, 0},
                                                {0, 0},
                                                {1, 3},
                                                {2, 0},
                                                {4, 3},
                                                {1, 1},
                                                {0, 1},
                                                {2, 1},
                                                {1, 2},
                                                {2, 2},
                                                {2, 3},
                                                {3, 0}}};
// Nine choices per piece, indexed by piece * 9 plus the position hash modulo 9. Piece 0 shows
// layer 0 in four of nine cases and layers 8 to 12 in one case each.
constexpr std::array<std::uint8_t, 72> ROAD_LAYERS{0, 8,  9,  10, 11, 12, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                   2, 13, 14, 2,  13, 14, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                                                   4, 4,  4,  4,  4,  4,  4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                                                   6, 6,  6,  6,  6,  6,  6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7};

// Corner piece of a bend by its present and joinable sides.
int road_corner(unsigned e, unsigned j) {
  // Sides are bits: north 1, east 2, south 4, west 8. For a bend from east to south, e is 6; a
  // joinable road in the south only gives j = 4 and piece 7, both sides give piece 5, and neither
  // side falls through to piece 1.
  struct Row {
    unsigned e, one, two, both;  // the j of pieces 6, 7 and 5
  };
  static constexpr Row rows[] = {{3, 1, 2, 3}, {6, 2, 4, 6}, {9, 8, 1, 9}, {12, 4, 8, 12}};
  for (const Row& r : rows) {
    if (r.e != e) continue;
    if (j == r.one) return 6;
    if (j == r.two) return 7;
    if (j == r.both) return 5;
  }
  return 1;
}

bool joinable(std::uint32_t e) {
  // 959 is layer 14 with all six lower bits set, so this turns away layer 15 and above.
  if ((e & 0xFFFF) > 959) return false;
  const std::uint32_t layer = (e >> 6) & 0x3FF;
  switch (layer) {
    case 1:
    case 5:
    case 6:
    case 7:
    case 11:
    case 12:
    case 13:
    case 14:
      return true;
    default:
      return false;
  }
}

// The result points into the cell's own list, so use it before the list changes. It is null when
// the cell has no road entry.
const std::uint32_t* first_road(const TerrainCell& c) {
  for (const std::uint32_t& e : c.layers)
    if (slot_of(e) == 3) return &e;
  return nullptr;
}

bool road_joinable(const TerrainCell& c) {
  const std::uint32_t* e = first_road(c);
  return e && joinable(*e);
}

// These are the classes with twelve kinds in their fourth group: three pieces in four turns, which
// transition_cell indexes as 3 * turn + piece.
constexpr bool ring_class(int cls) {
  return cls == 9 || cls == 10 || cls == 11 || cls == 17;
}

// The 8 neighbours, bit k = direction k (0 north, clockwise).
constexpr std::array<std::pair<int, int>, 8> DIRS{
    {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}}};

}  // namespace

TerrainGrid::TerrainGrid(std::uint64_t width, std::uint64_t height)
    : width_(width),
      height_(height),
      map_width_(width),
      map_height_(height),
      cells_(static_cast<std::size_t>(width * height)) {}

// Cells of a window keep their map coordinates. The map's size is stored separately so that edge
// tests still refer to the whole map and position hashes match those of a full grid.
TerrainGrid TerrainGrid::window(std::uint64_t map_width, std::uint64_t map_height, std::uint64_t col0,
                                std::uint64_t row0, std::uint64_t width, std::uint64_t height) {
  check_invariant(col0 + width <= map_width && row0 + height <= map_height, "a grid window lies on its map");
  TerrainGrid grid(width, height);
  grid.col0_ = col0;
  grid.row0_ = row0;
  grid.map_width_ = map_width;
  grid.map_height_ = map_height;
  return grid;
}

// Tests against the map and not the window: a position can be inside and still have no stored cell
// here, in which case cell() rejects it.
bool TerrainGrid::inside(std::int64_t col, std::int64_t row) const {
  return col >= 0 && row >= 0 && static_cast<std::uint64_t>(col) < map_width_ &&
         static_cast<std::uint64_t>(row) < map_height_;
}

const TerrainCell& TerrainGrid::cell(std::int64_t col, std::int64_t row) const {
  check_invariant(held(col, row), "terrain cell inside the grid");
  // In a window 20 wide that starts at column 10, row 5, cell (12, 6) has index (6 - 5) * 20 + (12
  // - 10) = 22.
  return cells_[(static_cast<std::size_t>(row) - row0_) * width_ + (static_cast<std::size_t>(col) - col0_)];
}
TerrainCell& TerrainGrid::cell(std::int64_t col, std::int64_t row) {
  check_invariant(held(col, row), "terrain cell inside the grid");
  return cells_[(static_cast<std::size_t>(row) - row0_) * width_ + (static_cast<std::size_t>(col) - col0_)];
}

int TerrainGrid::cell_class(std::int64_t col, std::int64_t row) const {
  return terrain_tables().word_class(cell(col, row).word);
}

void TerrainGrid::refresh_cell(std::int64_t col, std::int64_t row) {
  refresh(cell(col, row));
}

void TerrainGrid::insert_layer(std::int64_t col, std::int64_t row, std::uint32_t entry) {
  TerrainCell& c = cell(col, row);
  insert_ordered(c, entry);
  refresh(c);
}

// Draws a fresh kind of the cell's class and returns the previous word. Bits 4 and 5 are dropped
// because they hold a pair kind's turn, which means nothing for a base or alternate kind. The
// overlay list and flags are not touched.
std::uint16_t TerrainGrid::reroll_variant(std::int64_t col, std::int64_t row, std::uint32_t& rng) {
  TerrainCell& c = cell(col, row);
  const std::uint16_t old = c.word;
  auto [lo, hi] = terrain_variant(terrain_tables().word_class(c.word), static_cast<std::int32_t>(col),
                                  static_cast<std::int32_t>(row));
  const int kind = terrain_rng_range(rng, lo, hi);
  c.word = static_cast<std::uint16_t>((kind << 6) | (c.word & 0x0F));  // bits 4-5 cleared
  return old;
}

// Replaces an edge or pair kind with a random base variant of the same class. It draws exactly
// once when it replaces and not at all otherwise; alternates are never chosen.
void TerrainGrid::keep_own(TerrainCell& c, std::uint32_t& rng) const {
  if (has_own_kind(c)) return;
  const TerrainTables& t = terrain_tables();
  const int cls = t.word_class(c.word);
  const int kind = t.classes[cls].first_base +
                   static_cast<int>(terrain_rng_draw(rng) % std::uint32_t(CLASS_COUNTS[cls][0]));
  c.word = with_kind(c.word, kind);
}

// With all set, the slot argument is ignored. Ground blends can also change the word's kind, so
// clearing slot 0 may have to put a base kind back, at the cost of one draw. Clearing another slot
// alone leaves the word and the random state as they are.
bool TerrainGrid::clear_slot(std::int64_t col, std::int64_t row, std::uint32_t slot, bool all,
                             std::uint32_t& rng) {
  TerrainCell& c = cell(col, row);
  const bool removed = all ? remove_entries(c, [](std::uint32_t) { return true; }) : remove_slot(c, slot);
  if ((slot == 0 || all) && !has_own_kind(c)) {
    keep_own(c, rng);
    return false;
  }
  if (removed) refresh(c);
  return removed;
}

// ---------------------------------------------------------------- rivers

void TerrainGrid::river_cell(std::int64_t col, std::int64_t row) {
  const TerrainTables& t = terrain_tables();
  TerrainCell& c = cell(col, row);
  // The old entry goes before the river bit is tested, so a cell that has lost its river also
  // loses the picture, and repeated calls do not pile up entries.
  if (remove_slot(c, 2)) refresh(c);
  if (!(c.word & 1)) return;
  // Positions off the map count as river, which lets a river run out over the map's edge instead
  // of ending there.
  auto river_at = [&](std::int64_t x, std::int64_t y) { return !inside(x, y) || (seen(x, y).word & 1); };
  unsigned mask = 0;
  if (river_at(col, row - 1)) mask |= 1;
  if (river_at(col + 1, row)) mask |= 2;
  if (river_at(col, row + 1)) mask |= 4;
  if (river_at(col - 1, row)) mask |= 8;
  const int d = (c.word >> 1) & 3;
  std::uint32_t layer = 0;
  std::uint32_t turn = 0;
  if (t.word_class(c.word) != WATER_CLASS) {
    int e = RIVER_TABLE[d][mask];
    // d ^ 2 is the opposite direction. It serves a river cell with no river on the side it flows
    // to but one behind it: with d = 0 and mask 4, row 0 has no piece and row 2 gives R(6, 0). If
    // both rows fail, layer 0 with turn 0 is laid.
    if (e == NO_PIECE) e = RIVER_TABLE[d ^ 2][mask];
    if (e != NO_PIECE) {
      layer = RIVER_LAYERS[(e / 4) * 6 + position_hash(col, row) % 6];
      turn = static_cast<std::uint32_t>(e % 4);
    }
  } else {
    // A river mouth: its look depends on the tile the river flows to. The
    // last row counts as outside, as the game has it.
    const auto [dx, dy] = DIRS[static_cast<std::size_t>(2 * d)];
    const std::int64_t x = col + dx, y = row + dy;
    const bool in = x >= 0 && static_cast<std::uint64_t>(x) < map_width_ && y >= 0 &&
                    static_cast<std::uint64_t>(y) + 1 < map_height_;
    layer = !in ? 0 : t.word_class(seen(x, y).word) == WATER_CLASS ? 7 : 8;
    static constexpr std::uint32_t TURNS[4] = {0, 3, 2, 1};
    turn = TURNS[d];
    // Turns a ground entry of layer 11 into layer 6 and keeps bits 3 to 5, which include its turn.
    // Both are piece 1 of class 0's water edge: 5 + 1 is the first set and 5 + 6 the second, as
    // transition_cell lays them.
    for (std::uint32_t& e : c.layers)
      if ((e & 0xFFFF & ~0x38u) == (11u << 6)) e = (e & ~0xFFC7u) | (6u << 6);
  }
  insert_ordered(c, layer_entry(layer, SLOT_RIVER, turn));
  refresh(c);
}

// river_cell reads only the words of its neighbours, never their overlays, so one pass is enough
// and the order of cells does not matter.
void TerrainGrid::rebuild_rivers() {
  for (std::uint64_t row = row0_; row < row0_ + height_; ++row)
    for (std::uint64_t col = col0_; col < col0_ + width_; ++col)
      river_cell(std::int64_t(col), std::int64_t(row));
}

// ---------------------------------------------------------------- roads

void TerrainGrid::road_cell(std::int64_t col, std::int64_t row) {
  TerrainCell& c = cell(col, row);
  if (remove_slot(c, 3)) refresh(c);
  if (!(c.byte3 & TILE_ROAD)) return;
  // e collects the sides that have a road, j those whose road entry can be joined, so j is always
  // a subset of e. Positions off the map count as both.
  unsigned e = 0, j = 0;
  static constexpr std::array<std::pair<int, int>, 4> sides{{{0, -1}, {1, 0}, {0, 1}, {-1, 0}}};
  for (unsigned s = 0; s < 4; ++s) {
    const std::int64_t x = col + sides[s].first, y = row + sides[s].second;
    if (!inside(x, y)) {
      e |= 1u << s;
      j |= 1u << s;
      continue;
    }
    const TerrainCell& n = seen(x, y);
    if (!(n.byte3 & TILE_ROAD)) continue;
    e |= 1u << s;
    if (road_joinable(n)) j |= 1u << s;
  }
  MaskPiece p = ROAD_TABLE[e];
  // The four values are the bends, two neighbouring sides; only their shape depends on j. A
  // straight road north to south has e = 5 and keeps piece 0 with turn 0 from the table.
  if (e == 3 || e == 6 || e == 9 || e == 12) p.piece = road_corner(e, j);
  const std::uint32_t layer =
      ROAD_LAYERS[static_cast<std::size_t>(p.piece) * 9 + position_hash(col, row) % 9];
  insert_ordered(c, layer_entry(layer, SLOT_ROAD, static_cast<std::uint32_t>(p.turn)));
  refresh(c);
}

void TerrainGrid::rebuild_roads() {
  for (std::uint64_t row = row0_; row < row0_ + height_; ++row)
    for (std::uint64_t col = col0_; col < col0_ + width_; ++col)
      road_cell(std::int64_t(col), std::int64_t(row));
  // In the first pass the east and south neighbours were not yet laid when a bend looked at them.
  // The second pass redoes joinable cells with all roads in place. Every bend piece (1, 5, 6, 7)
  // is itself joinable, so redoing one cannot change what its neighbours see.
  for (std::uint64_t row = row0_; row < row0_ + height_; ++row)
    for (std::uint64_t col = col0_; col < col0_ + width_; ++col)
      if (road_joinable(cell(std::int64_t(col), std::int64_t(row))))
        road_cell(std::int64_t(col), std::int64_t(row));
}

// ---------------------------------------------------------------- transitions

void TerrainGrid::transition_cell(std::int64_t col, std::int64_t row, std::uint32_t& rng) {
  const TerrainTables& t = terrain_tables();
  TerrainCell& c = cell(col, row);
  const bool removed = remove_slot(c, 0);
  if (!has_own_kind(c)) {
    keep_own(c, rng);
  } else if (removed) {
    refresh(c);
  }
  const int g = t.word_class(c.word);
  // Ring classes get no blend of their own; their edge is drawn on the cells around them.
  if (ring_class(g)) return;

  // Classes never change along the pass (pair and edge kinds belong to the
  // cell's own class), so the neighbours' classes are taken once.
  std::array<int, 8> near{};
  // If two opposite corners of the 3 by 3 block are held, the whole block is, and neighbours can
  // be read by offset without a check for each. Otherwise a position off the map becomes -1, which
  // matches no class.
  if (held(col - 1, row - 1) && held(col + 1, row + 1)) {
    // Every neighbour lies in the rectangle, which most cells are.
    const TerrainCell* centre = &c;
    const auto stride = static_cast<std::ptrdiff_t>(width_);
    for (std::size_t k = 0; k < 8; ++k)
      near[k] = t.word_class(centre[DIRS[k].second * stride + DIRS[k].first].word);
  } else {
    for (std::size_t k = 0; k < 8; ++k) {
      const std::int64_t x = col + DIRS[k].first, y = row + DIRS[k].second;
      near[k] = inside(x, y) ? t.word_class(seen(x, y).word) : -1;
    }
  }
  auto lay = [&](int kind, int turn) {
    insert_ordered(c, layer_entry(t.layer[static_cast<std::size_t>(kind)], SLOT_GROUND,
                                  static_cast<std::uint32_t>(turn)));
    refresh(c);
  };
  auto set_kind = [&](int kind) { c.word = with_kind(c.word, kind); };

  // l is the neighbouring class, q the shape (0 one neighbour, 1 two side by side, 2 all three)
  // and p its turn.
  struct Form {
    int l, q, p;
  };
  // True while the word holds a pair kind from this call. The form is remembered because a second
  // form needs overlays, and the first is then laid as an overlay too.
  bool pending = false;
  Form remembered{};
  auto overlay = [&](const Form& f) {
    // With three neighbours of class l, the roles swap: the word takes the edge kind that looks
    // like l, and the cell's own class is laid over it as the small corner.
    if (f.q == 2) {
      set_kind(t.classes[g].end + f.l);
      lay(t.classes[g].first_third, (f.p + 3) % 4);
    } else {
      lay(t.classes[f.l].first_third + f.q, f.p);
    }
  };

  for (int l = 0; l < TERRAIN_CLASSES; ++l) {
    // Leaves each boundary to one side. A water cell draws its shore, so other cells skip water; a
    // class 0 cell draws its edges with land classes, so those skip class 0.
    if (l == g || l == WATER_CLASS || (l == 0 && g != WATER_CLASS)) continue;
    if (ring_class(l) || g == 0 || (g == WATER_CLASS && l == 0)) {
      std::uint8_t mask = 0;
      for (std::size_t k = 0; k < 8; ++k)
        if (near[k] == l) mask |= static_cast<std::uint8_t>(1u << k);
      while (mask != 0) {
        const MaskPiece mp = neighbour_mask_variant(mask);
        const int p = mp.piece, tr = mp.turn;
        if (ring_class(l)) {
          // Each turn has its own three kinds, so the entry itself is laid unturned: piece 1 with
          // turn 2 is kind first_fourth + 7. Pieces 3 and 4 lay nothing.
          if (p <= 2) lay(t.classes[l].first_fourth + 3 * tr + p, 0);
        } else if (g == WATER_CLASS) {
          // The eight kinds are pieces 0 to 4 followed by a second look for pieces 0 to 2. Pieces
          // 3 and 4 have no second look and must use the first set. Otherwise position decides:
          // column 1, row 1 gives 132, which has bit 0x80, so the first set.
          const bool first_set = ((109 * row + 23 * col) & 0x80) != 0 || p >= 3;
          lay(t.classes[0].first_fourth + (first_set ? p : p + 5), tr);
        } else if (p == 2) {
          set_kind(t.classes[0].end + l);
          lay(t.classes[0].first_third, (tr + 1) % 4);
        } else {
          lay(t.classes[l].first_third + p, p == 1 ? (tr + 3) % 4 : tr);
        }
      }
      continue;
    }
    // Corner case: the neighbours sharing the cell's north-west corner.
    const int o = (near[0] == l ? 1 : 0) | (near[7] == l ? 2 : 0) | (near[6] == l ? 4 : 0);
    if (o == 0) continue;
    Form forms[2];
    int count = 1;
    // Bits are north 1, north-west 2, west 4. Value 5 has north and west without the corner
    // between them, so it becomes two separate single forms.
    switch (o) {
      case 1:
        forms[0] = {l, 0, 0};
        break;
      case 2:
        forms[0] = {l, 0, 1};
        break;
      case 4:
        forms[0] = {l, 0, 2};
        break;
      case 3:
        forms[0] = {l, 1, 0};
        break;
      case 6:
        forms[0] = {l, 1, 1};
        break;
      case 7:
        forms[0] = {l, 2, 0};
        break;
      default:
        forms[0] = {l, 0, 0};
        forms[1] = {l, 0, 2};
        count = 2;
        break;  // o = 5
    }
    for (int f = 0; f < count; ++f) {
      const Form& form = forms[f];
      // A pair kind fits only a cell with an empty overlay list, so a road or river forces the
      // overlay form, as does a class pair without pair kinds.
      if (!c.layers.empty() || t.pair_start[g][l] == 0 || pending) {
        overlay(form);
        if (pending) {
          overlay(remembered);
          pending = false;
        }
        continue;
      }
      // The shared layers count the quarters held by the higher class, minus one; turns 0 to 2
      // stand for north, north-west and west, 3 for the cell itself. With g = 5 and l = 3 in the
      // west only, the higher class has three quarters: gsel is 2, fsel is 2 and the kind is 197 +
      // 2 = 199. With two quarters each, p ^ 2 turns to the opposite half.
      int gsel = 0, fsel = 0;
      if (form.q == 2) {
        gsel = l > g ? 2 : 0;
        fsel = 3;
      } else if (l > g) {
        gsel = form.q;
        fsel = form.p;
      } else {
        gsel = form.q == 0 ? 2 : 1;
        fsel = form.q == 0 ? form.p : form.p ^ 2;
      }
      c.word = static_cast<std::uint16_t>(((t.pair_start[g][l] + gsel) << 6) | (fsel << 4) | (c.word & 0x0F));
      refresh(c);
      pending = true;
      remembered = form;
    }
  }
}

void TerrainGrid::rebuild_rect(std::int64_t col, std::int64_t row, std::int64_t w, std::int64_t h,
                               std::uint32_t& rng) {
  if (width_ == 0 || height_ == 0) return;
  // Gives the last column or row to visit, inclusive, cut off at the end of the stored cells.
  // Cells are then visited row by row, which fixes the order of random draws.
  auto last_of = [](std::int64_t first, std::int64_t len, std::uint64_t start, std::uint64_t size) {
    const std::int64_t end = first + len;
    const std::int64_t last = end == 0 ? 0 : end - 1;
    return std::min(static_cast<std::int64_t>(start + size) - 1, last);
  };
  const std::int64_t last_col = last_of(col, w, col0_, width_);
  const std::int64_t last_row = last_of(row, h, row0_, height_);
  // A rectangle reaching past the top or left edge starts at the edge.
  const std::int64_t first_col = std::max(col, static_cast<std::int64_t>(col0_));
  const std::int64_t first_row = std::max(row, static_cast<std::int64_t>(row0_));
  if (first_col > last_col || first_row > last_row) return;
  for (std::int64_t y = first_row; y <= last_row; ++y)
    for (std::int64_t x = first_col; x <= last_col; ++x) transition_cell(x, y, rng);
}

void TerrainGrid::rebuild_all(std::uint32_t& rng) {
  rebuild_rivers();
  rebuild_roads();
  rebuild_rect(static_cast<std::int64_t>(col0_), static_cast<std::int64_t>(row0_),
               static_cast<std::int64_t>(width_), static_cast<std::int64_t>(height_), rng);
}

// ---------------------------------------------------------------- builders

TerrainGrid ground_grid_window(std::uint64_t map_width, std::uint64_t map_height, std::uint64_t col0,
                               std::uint64_t row0, std::uint64_t width, std::uint64_t height, Bytes tiles) {
  // Limiting the sides first keeps the byte count in the next check from overflowing.
  check_invariant(map_width <= MAX_MAP_SIDE && map_height <= MAX_MAP_SIDE,
                  "terrain grid at most 4096 tiles a side");
  check_invariant(tiles.size() >= map_width * map_height * TILE_SIZE, "tile grid holds every tile");
  TerrainGrid grid = TerrainGrid::window(map_width, map_height, col0, row0, width, height);
  for (std::uint64_t row = row0; row < row0 + height; ++row) {
    for (std::uint64_t col = col0; col < col0 + width; ++col) {
      // tiles covers the whole map even for a window, so the row stride is map_width and not
      // width.
      const std::size_t at = static_cast<std::size_t>((row * map_width + col) * TILE_SIZE);
      TerrainCell& c = grid.cell(std::int64_t(col), std::int64_t(row));
      c.word = get_u16(tiles, at);
      c.byte2 = tiles[at + 2];
      c.byte3 = tiles[at + 3];
      c.byte6 = tiles[at + 6];
    }
  }
  return grid;
}

TerrainGrid ground_grid_new(std::uint64_t width, std::uint64_t height, Bytes tiles) {
  return ground_grid_window(width, height, 0, 0, width, height, tiles);
}

TerrainGrid terrain_grid_from_map(std::uint64_t width, std::uint64_t height, Bytes tiles,
                                  std::uint32_t& rng) {
  TerrainGrid grid = ground_grid_new(width, height, tiles);
  const TerrainTables& t = terrain_tables();
  for (std::uint64_t row = 0; row < height; ++row) {
    for (std::uint64_t col = 0; col < width; ++col) {
      TerrainCell& c = grid.cell(std::int64_t(col), std::int64_t(row));
      // Translates the incoming numbering to the tables': kind 30 is class 1 there and becomes 32.
      // It has to precede reroll_variant, which finds the class through the tables. Running it on
      // words already translated would misread them.
      c.word = with_kind(c.word, t.classes[terrain_class(kind_of(c.word))].first_base);
    }
  }
  for (std::uint64_t row = 0; row < height; ++row)
    for (std::uint64_t col = 0; col < width; ++col)
      grid.reroll_variant(std::int64_t(col), std::int64_t(row), rng);
  return grid;
}

namespace {

constexpr std::uint32_t SLOT_BORDER = 1;
// 9 & 7 is 1, so slot_of still finds these entries under SLOT_BORDER and the clearing step below
// removes them.
constexpr std::uint32_t BORDER_BITS = 9;  // type 1 with flag 8
constexpr std::array<std::array<int, 2>, 8> NEIGHBOURS{
    {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}}};

// The conversion's maps always hold whole territory records; a short one
// there is a broken invariant, while the editor's maps pass it over.
enum class ShortTerritory { Skip, Stop };

bool shows_border(const RecordPool& pool, std::uint8_t territory, ShortTerritory short_record) {
  const PoolRecord* r = pool.get(territory);
  if (!r) return false;
  if (r->bytes.size() < territory_record::SHOWS_BORDER.end()) {
    check_invariant(short_record == ShortTerritory::Skip, "territory records hold byte 36");
    return false;
  }
  return get(Bytes(r->bytes), territory_record::SHOWS_BORDER) != 0;
}

void border_cell(TerrainGrid& grid, std::int64_t col, std::int64_t row, Bytes territories,
                 const RecordPool& pool, ShortTerritory short_record) {
  // Territories are indexed from column 0, row 0 with the grid's width as stride, so the grid has
  // to span the whole map.
  const auto width = static_cast<std::int64_t>(grid.width());
  std::uint32_t unused_rng = 0;  // removing border layers draws nothing
  grid.clear_slot(col, row, SLOT_BORDER, false, unused_rng);
  if (grid.cell_class(col, row) == WATER_CLASS) return;
  auto neighbour = [&](std::size_t k) -> std::optional<std::uint8_t> {
    const std::int64_t x = col + NEIGHBOURS[k][0];
    const std::int64_t y = row + NEIGHBOURS[k][1];
    if (x < 0 || y < 0 || x >= width || y >= static_cast<std::int64_t>(grid.height())) return std::nullopt;
    if (grid.cell_class(x, y) == WATER_CLASS) return std::nullopt;
    const std::uint8_t t = territories[static_cast<std::size_t>(y * width + x)];
    if (!shows_border(pool, t, short_record)) return std::nullopt;
    return t;
  };
  // Walks the higher-numbered neighbouring territories in rising order, so a border is drawn from
  // the lower-numbered side. A cell of territory 3 beside 2, 5 and 9 handles 5, then 9, then
  // stops. g rises each round, which ends the loop; 256 lies above any byte and means none found.
  unsigned g = territories[static_cast<std::size_t>(row * width + col)];
  for (;;) {
    unsigned h = 256;
    for (std::size_t k = 0; k < NEIGHBOURS.size(); ++k)
      if (auto t = neighbour(k); t && *t > g) h = std::min<unsigned>(h, *t);
    if (h == 256) return;
    // An empty optional never equals h, so water, positions off the map and territories that show
    // no border leave their bits clear.
    std::uint8_t mask = 0;
    for (std::size_t k = 0; k < NEIGHBOURS.size(); ++k)
      if (neighbour(k) == h) mask |= static_cast<std::uint8_t>(1u << k);
    while (mask != 0) {
      const std::uint8_t before = mask;
      const MaskPiece p = neighbour_mask_variant(mask);
      if (mask == before) break;  // no piece for what is left
      grid.insert_layer(
          col, row,
          layer_entry(static_cast<std::uint32_t>(p.piece), BORDER_BITS, static_cast<std::uint32_t>(p.turn)));
    }
    g = h;
  }
}

void border_pass(TerrainGrid& grid, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                 Bytes territories, const RecordPool& territory_pool, ShortTerritory short_record) {
  const auto w = static_cast<std::int64_t>(grid.width());
  const auto h = static_cast<std::int64_t>(grid.height());
  // border_cell indexes the territory bytes without a check of its own, so this must hold before
  // the loop. The rectangle's corners are inclusive and are cut to the grid below.
  check_invariant(territories.size() >= grid.cells().size(), "one territory byte per cell");
  for (std::int64_t row = std::max<std::int64_t>(y0, 0); row <= std::min(y1, h - 1); ++row)
    for (std::int64_t col = std::max<std::int64_t>(x0, 0); col <= std::min(x1, w - 1); ++col)
      border_cell(grid, col, row, territories, territory_pool, short_record);
}

}  // namespace

void territory_border_pass(TerrainGrid& grid, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                           std::int64_t y1, Bytes territories, const RecordPool& territory_pool) {
  border_pass(grid, x0, y0, x1, y1, territories, territory_pool, ShortTerritory::Skip);
}

void territory_border_pass_b(TerrainGrid& grid, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                             std::int64_t y1, Bytes territories, const RecordPool& territory_pool) {
  border_pass(grid, x0, y0, x1, y1, territories, territory_pool, ShortTerritory::Stop);
}

void terrain_grid_store(const TerrainGrid& grid, MutBytes tiles) {
  // Cell i goes to tile i, so this suits a grid that covers the whole map. If the sizes differ,
  // the surplus on either side is left alone. Within a tile, only bytes 0 to 3 and 6 are written.
  const std::size_t n = std::min(grid.cells().size(), tiles.size() / TILE_SIZE);
  for (std::size_t i = 0; i < n; ++i) {
    const TerrainCell& c = grid.cells()[i];
    MutBytes t = sub(tiles, i * TILE_SIZE, TILE_SIZE);
    put_le<std::uint16_t>(t, 0, c.word);
    t[2] = c.byte2;
    t[3] = c.byte3;
    t[6] = c.byte6;
  }
}

TerrainGrid ground_grid_new(std::uint64_t width, std::uint64_t height, const Map& map) {
  return ground_grid_new(width, height, Bytes(map.tiles));
}

TerrainGrid terrain_grid_from_map(std::uint64_t width, std::uint64_t height, const Map& map,
                                  std::uint32_t& rng) {
  return terrain_grid_from_map(width, height, Bytes(map.tiles), rng);
}

}  // namespace kelvo::formats
