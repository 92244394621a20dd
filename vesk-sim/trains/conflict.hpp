#pragma once
// Whether a train may enter a track tile that other trains hold: by lanes,
// exit sides and, on junctions, whether the two paths cross; a train of
// higher priority halts the holder instead.

#include <cstdint>

namespace kelvo::sim {

class TrainStepView;

struct TrackConflict {
  bool blocked = false;
  std::int32_t other = 0;  // the train that holds the way
};
TrackConflict track_conflict(TrainStepView& view, std::int32_t column, std::int32_t row, std::int32_t own,
                             std::uint8_t entry, std::uint8_t exit);
// Clears the car's claims-pending byte once the tiles at its front and its
// rear end are free.
void car_claim_check(TrainStepView& view, std::int32_t car, std::int32_t train);

}  // namespace kelvo::sim
