/*
 * Reverses numeric fields in place; the table runs in offset order, so the first element past
 * `available` ends the pass.
 */
#include "engine/program_record.h"

#include <algorithm>

namespace lumo {

void swapRecordByteOrder(std::uint8_t* record, std::size_t available) {
  for (const FieldRun& run : kRecordFieldRuns) {
    for (std::size_t at = run.offset; at < run.offset + run.length; at += run.width) {
      if (at + run.width > available) return;
      std::reverse(record + at, record + at + run.width);
    }
  }
}

}  // namespace lumo
