// The schedule's code is compiled once for any x86-64 and, with GCC, once more for processors with AVX2 and once for
// AVX-512 (engine/CMakeLists.txt): wider vectors, the same operations, so the same samples (no contraction into
// fused multiply-adds). Each file of that code includes what it needs first and then puts its own code between
// LUMO_SCHEDULE_BEGIN and LUMO_SCHEDULE_END: only that code takes the build's target, what the headers it includes
// define stays compiled for any processor, and each build's code lives in a namespace of its own, so that no inline
// function of one build can stand in for another's at link time.
#pragma once

#if defined(LUMO_SCHEDULE_AVX512)
#define LUMO_SCHEDULE_BUILD avx512
#define LUMO_SCHEDULE_WIDE 1
#define LUMO_SCHEDULE_WIDEST 1
#define LUMO_SCHEDULE_BEGIN                                                                          \
  _Pragma("GCC push_options")                                                                        \
      _Pragma("GCC target(\"avx2,avx512f,avx512vl,avx512bw,avx512dq,prefer-vector-width=512\")") \
          namespace lumo::schedule::avx512 {
#define LUMO_SCHEDULE_END \
  }                       \
  _Pragma("GCC pop_options")
#elif defined(LUMO_SCHEDULE_AVX2)
#define LUMO_SCHEDULE_BUILD avx2
#define LUMO_SCHEDULE_WIDE 1
#define LUMO_SCHEDULE_WIDEST 0
#define LUMO_SCHEDULE_BEGIN \
  _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")") namespace lumo::schedule::avx2 {
#define LUMO_SCHEDULE_END \
  }                       \
  _Pragma("GCC pop_options")
#else
#define LUMO_SCHEDULE_BUILD baseline
#define LUMO_SCHEDULE_WIDE 0
#define LUMO_SCHEDULE_WIDEST 0
#define LUMO_SCHEDULE_BEGIN namespace lumo::schedule::baseline {
#define LUMO_SCHEDULE_END }
#endif
