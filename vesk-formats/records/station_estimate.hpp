#pragma once
// Station record fields kept by the computer companies' train review: the
// estimate of what the station offers and the load their trains already
// take from it, by cargo.

#include "vesk-formats/records/station.hpp"

namespace kelvo::formats::station_record {

inline constexpr FieldArray<float> SUPPLY_ESTIMATE{845, CARGO_KINDS};
inline constexpr FieldArray<float> COMMITTED_LOAD{1021, CARGO_KINDS};

}  // namespace kelvo::formats::station_record
