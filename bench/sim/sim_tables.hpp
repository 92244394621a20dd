#pragma once
// The simulation benchmarks' data tables: those of the synthetic game's
// executable, built once per run.

#include "tools/make-game/exe_writer.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/exe.hpp"

namespace kelvo::bench {

inline const formats::DataTables& tables() {
  static const formats::DataTables t = [] {
    auto exe = formats::ExeImage::parse(mkgame::make_exe(mkgame::make_data_image()));
    return formats::load_data_tables(exe.value()).value();
  }();
  return t;
}

}  // namespace kelvo::bench
