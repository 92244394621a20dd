#include "vesk-sim/build/cargo.hpp"

namespace kelvo::sim {

void industry_inputs_rebuild(std::vector<IndustryTypeRow>&, Bytes, const formats::DataTables&) {}
void cargo_nearest_table(IndustryTypeRow&, std::uint16_t) {}

}  // namespace kelvo::sim
