/*
 * Packs production slots into the bytes of an industry type row and unpacks them again. The slot
 * reader and writer both go through slot_bytes, which checks the slot number and cuts out that
 * slot's bytes, and through input_field, which finds an input's fields inside them.
 * industry_type_row_of builds a whole row from a data table row by writing its slots one after
 * another and then the stock bytes. A field added to the reader must be added to the writer too,
 * or a read followed by a write loses it.
 */
#include "vesk-sim/industry_types.hpp"

#include "vesk-core/fatal.hpp"

#include <bit>

namespace kelvo::sim {

namespace {

namespace row = formats::industry_type_row;

// Slots lie back to back from byte 0 of the row, so slot 2 starts at 2 * SLOT_SIZE. The check
// comes first because a larger k would reach the stock bytes or run past the row.
core::Bytes slot_bytes(const IndustryTypeRow& r, std::size_t k) {
  core::check_invariant(k < row::SLOT_COUNT, "industry type slot beyond the row");
  return core::sub(core::Bytes(r), k * row::SLOT_SIZE, row::SLOT_SIZE);
}

core::MutBytes slot_bytes(IndustryTypeRow& r, std::size_t k) {
  core::check_invariant(k < row::SLOT_COUNT, "industry type slot beyond the row");
  return core::sub(core::MutBytes(r), k * row::SLOT_SIZE, row::SLOT_SIZE);
}

// The field constants describe input 0; input i has the same fields i * INPUT_STRIDE bytes further
// on, so input 0 keeps the offset unchanged.
template <core::LeValue T>
formats::Field<T> input_field(formats::Field<T> f, std::size_t i) {
  return {f.offset + i * row::INPUT_STRIDE};
}

// The values are matched by position, so their order must follow the members of SlotInput.
SlotInput input_of(const formats::SlotInputRow& g) {
  return {g.amount, g.weight, g.cargo, g.extra, g.position};
}

}  // namespace

ProductionSlot industry_type_slot(const IndustryTypeRow& r, std::size_t k) {
  const core::Bytes s = slot_bytes(r, k);
  ProductionSlot out;
  for (std::size_t i = 0; i < row::INPUT_COUNT; ++i) {
    out.inputs[i] = {get(s, input_field(row::INPUT_AMOUNT, i)), get(s, input_field(row::INPUT_WEIGHT, i)),
                     get(s, input_field(row::INPUT_CARGO, i)), get(s, input_field(row::INPUT_EXTRA, i)),
                     get(s, input_field(row::INPUT_POSITION, i))};
  }
  out.rate = get(s, row::RATE);
  out.first_year = get(s, row::FIRST_YEAR);
  out.last_year = get(s, row::LAST_YEAR);
  out.fixed_rate = get(s, row::FIXED_RATE);
  out.output_cargo = get(s, row::OUTPUT_CARGO);
  return out;
}

void industry_type_slot_put(IndustryTypeRow& r, std::size_t k, const ProductionSlot& slot) {
  const core::MutBytes s = slot_bytes(r, k);
  for (std::size_t i = 0; i < row::INPUT_COUNT; ++i) {
    const SlotInput& in = slot.inputs[i];
    put(s, input_field(row::INPUT_AMOUNT, i), in.amount);
    put(s, input_field(row::INPUT_WEIGHT, i), in.weight);
    put(s, input_field(row::INPUT_CARGO, i), in.cargo);
    put(s, input_field(row::INPUT_EXTRA, i), in.extra);
    put(s, input_field(row::INPUT_POSITION, i), in.position);
  }
  put(s, row::RATE, slot.rate);
  put(s, row::FIRST_YEAR, slot.first_year);
  put(s, row::LAST_YEAR, slot.last_year);
  put(s, row::FIXED_RATE, slot.fixed_rate);
  put(s, row::OUTPUT_CARGO, slot.output_cargo);
}

IndustryTypeRow industry_type_row_of(const formats::IndustryRow& source) {
  // Zero-filled first, so bytes that no field below covers stay 0.
  IndustryTypeRow out{};
  for (std::size_t k = 0; k < row::SLOT_COUNT; ++k) {
    const formats::CargoSlot& c = source.slots[k];
    ProductionSlot slot{{input_of(c.inputs[0]), input_of(c.inputs[1])},
                        c.rate,
                        c.first_year,
                        c.last_year,
                        c.fixed_rate,
                        c.output_cargo};
    industry_type_slot_put(out, k, slot);
  }
  // The tail holds the whole stock map and then the weights: entry p pairs tail[p] with tail[count
  // + p].
  for (std::size_t p = 0; p < row::STOCK_MAP.count; ++p) {
    put(core::MutBytes(out), row::STOCK_MAP.at(p), source.tail[p]);
    put(core::MutBytes(out), row::STOCK_WEIGHTS.at(p), source.tail[row::STOCK_MAP.count + p]);
  }
  return out;
}

}  // namespace kelvo::sim
