// Fields that cross threads without the lock. setParameter and getParameter run on any thread: they read the slider
// targets and ranges of the current record and write its slider values, one relaxed atomic access each. Whoever
// copies whole records (the chunk reader and writer, copyProgram) therefore touches those fields the same way and
// everything else with memcpy.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/program_record.h"

namespace lumo {

template <typename T>
T loadRelaxed(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

template <typename T>
void storeRelaxed(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// The record's 2248 bytes in memory order.
void readRecord(const ProgramRecord& record, std::uint8_t* bytes);
void writeRecord(ProgramRecord& record, const std::uint8_t* bytes);

}  // namespace lumo
