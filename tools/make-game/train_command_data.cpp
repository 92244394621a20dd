/*
 * Stores in each company record how many stations in the pool belong to it and are not closed, in
 * saves of version 9032 only. The count replaces the old value and includes only stations present
 * at the call, so stations must be added first.
 */
#include "tools/make-game/train_command_data.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/station.hpp"

namespace kelvo::mkgame {

void add_train_command_data(formats::Map& map, const MapPlan& plan) {
  if (!plan.save || plan.version != formats::MAP_VERSION_9032) return;
  namespace st = formats::station_record;
  for (formats::PoolRecord& company : map.pool(formats::PoolKind::Company).records) {
    std::int32_t stations = 0;
    for (const formats::PoolRecord& s : map.pool(formats::PoolKind::Station).records)
      if (formats::get(core::Bytes(s.bytes), st::COMPANY) == static_cast<std::int32_t>(company.id) &&
          formats::get(core::Bytes(s.bytes), st::CLOSED) == 0)
        ++stations;
    formats::put(company.bytes, formats::company_record::STATION_COUNT, stations);
  }
}

}  // namespace kelvo::mkgame
