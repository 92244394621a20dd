#pragma once
// The synthetic game executable: a minimal image in the executable format
// whose one data section maps the data area at its virtual addresses, filled
// with invented tables that make a playable game.

#include "tools/make-game/make_game.hpp"
#include "vesk-core/bytes.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvo::mkgame {

// One section of an executable to build. Its raw data is laid out in the
// file in order; the header may claim another size or file offset.
struct ExeSectionPlan {
  std::uint32_t va = 0;  // absolute virtual address (image base included)
  core::ByteVec bytes;
  std::optional<std::uint32_t> raw_size;     // SizeOfRawData, default bytes.size()
  std::optional<std::uint32_t> file_offset;  // PointerToRawData, default where bytes are put
};

struct ExePlan {
  std::uint32_t image_base = 0x400000;
  std::uint16_t magic = 0x10B;  // 0x20B builds a 64-bit image
  std::vector<ExeSectionPlan> sections;
};

core::ByteVec build_exe(const ExePlan& plan);

// An engine of the invented engine table (row e of the table is engines()[e];
// rows past the list are absent).
struct SyntheticEngine {
  std::uint16_t first_year;
  std::uint16_t last_year;
  std::uint8_t kind;          // 0 steam, 1 diesel, 2 electric
  std::uint32_t reliability;  // index into the 11 engine factors
  std::int32_t price;
  std::int32_t upkeep;
  std::int32_t top_speed;
  std::int32_t power;
  std::int32_t accel_days;
  std::uint16_t weight;         // of its engine car
  std::uint16_t tender_weight;  // 0: no tender
};
const std::vector<SyntheticEngine>& synthetic_engines();

// A cargo of the invented cargo table (rows 0 to 43).
struct SyntheticCargo {
  std::int32_t price;
  std::uint32_t lifetime_days;
  float distance_weight;
  std::uint16_t first_year;
};
const std::vector<SyntheticCargo>& synthetic_cargos();

inline constexpr std::uint32_t SYNTHETIC_CARGO_COUNT = 44;
// Entry 0 is the paused speed: a paused game's clock stands still.
inline constexpr float SYNTHETIC_SPEED_FACTORS[11] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f,
                                                      2.0f, 3.0f,  4.0f, 6.0f,  8.0f};

// The data area 0x535000..0x565000 as the executable holds it (unpatched).
core::ByteVec make_data_image();
// The whole synthetic executable around a data area.
core::ByteVec make_exe(core::Bytes data_image);

// The step of the game folder writer: VESK_KRAN.EXE.
std::expected<void, std::string> write_exe_step(GameFolder& folder);

}  // namespace kelvo::mkgame
