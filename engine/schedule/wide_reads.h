// Every read of a delay line with wide vectors, for the AVX2 and AVX-512 builds.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/delay_hold.h"
#include "engine/schedule/build.h"

#if LUMO_SCHEDULE_WIDE
#include <immintrin.h>
#endif

LUMO_SCHEDULE_BEGIN

#if LUMO_SCHEDULE_WIDE
// The wide form of delay::readLineFour, one vector of samples at a time; the lane arithmetic is written with GCC's
// vector operators, the same operations as the intrinsics, so that one form serves both builds.
#if LUMO_SCHEDULE_WIDEST
constexpr int kWideRead = 16;
using WideFloats = __m512;
#else
constexpr int kWideRead = 8;
using WideFloats = __m256;
#endif
typedef std::int32_t WideInts __attribute__((vector_size(sizeof(WideFloats))));

template <std::size_t... k>
WideInts laneIndices(std::index_sequence<k...>) {
  return WideInts{static_cast<std::int32_t>(k)...};
}

inline bool anyLane(WideInts lanes) {
#if LUMO_SCHEDULE_WIDEST
  return _mm512_test_epi32_mask(__m512i(lanes), __m512i(lanes)) != 0;
#else
  return _mm256_testz_si256(__m256i(lanes), __m256i(lanes)) == 0;
#endif
}

inline WideFloats loadLanes(const float* p) {
#if LUMO_SCHEDULE_WIDEST
  return _mm512_loadu_ps(p);
#else
  return _mm256_loadu_ps(p);
#endif
}

// The four interpolation points of every lane, s0 the oldest.
struct LanePoints {
  WideFloats s0;
  WideFloats s1;
  WideFloats s2;
  WideFloats s3;
};

// The points of sample k are the frames at[k] to at[k] + 3. Row k holds those of samples k, 4 + k, ...; transposed
// within each 128-bit lane, the rows become the points in sample order.
[[gnu::always_inline]] inline LanePoints transposedPoints(const float* line, WideInts at) {
#if LUMO_SCHEDULE_WIDEST
  auto row = [&](int k) {
    __m512 points = _mm512_castps128_ps512(_mm_loadu_ps(line + at[k]));
    points = _mm512_insertf32x4(points, _mm_loadu_ps(line + at[4 + k]), 1);
    points = _mm512_insertf32x4(points, _mm_loadu_ps(line + at[8 + k]), 2);
    return _mm512_insertf32x4(points, _mm_loadu_ps(line + at[12 + k]), 3);
  };
  // The zero-masked unpacks with every lane kept: GCC 12 warns about the undefined vector the plain ones pass.
  constexpr __mmask16 kEveryLane = 0xFFFF;
  constexpr __mmask8 kEveryPair = 0xFF;
  const __m512 r0 = row(0);
  const __m512 r1 = row(1);
  const __m512 r2 = row(2);
  const __m512 r3 = row(3);
  const __m512d low01 = _mm512_castps_pd(_mm512_maskz_unpacklo_ps(kEveryLane, r0, r1));
  const __m512d low23 = _mm512_castps_pd(_mm512_maskz_unpacklo_ps(kEveryLane, r2, r3));
  const __m512d high01 = _mm512_castps_pd(_mm512_maskz_unpackhi_ps(kEveryLane, r0, r1));
  const __m512d high23 = _mm512_castps_pd(_mm512_maskz_unpackhi_ps(kEveryLane, r2, r3));
  return {_mm512_castpd_ps(_mm512_maskz_unpacklo_pd(kEveryPair, low01, low23)),
          _mm512_castpd_ps(_mm512_maskz_unpackhi_pd(kEveryPair, low01, low23)),
          _mm512_castpd_ps(_mm512_maskz_unpacklo_pd(kEveryPair, high01, high23)),
          _mm512_castpd_ps(_mm512_maskz_unpackhi_pd(kEveryPair, high01, high23))};
#else
  auto row = [&](int k) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(line + at[k])), _mm_loadu_ps(line + at[4 + k]), 1);
  };
  const __m256 r0 = row(0);
  const __m256 r1 = row(1);
  const __m256 r2 = row(2);
  const __m256 r3 = row(3);
  const __m256d low01 = _mm256_castps_pd(_mm256_unpacklo_ps(r0, r1));
  const __m256d low23 = _mm256_castps_pd(_mm256_unpacklo_ps(r2, r3));
  const __m256d high01 = _mm256_castps_pd(_mm256_unpackhi_ps(r0, r1));
  const __m256d high23 = _mm256_castps_pd(_mm256_unpackhi_ps(r2, r3));
  return {_mm256_castpd_ps(_mm256_unpacklo_pd(low01, low23)), _mm256_castpd_ps(_mm256_unpackhi_pd(low01, low23)),
          _mm256_castpd_ps(_mm256_unpacklo_pd(high01, high23)), _mm256_castpd_ps(_mm256_unpackhi_pd(high01, high23))};
#endif
}

// Where the lanes of a wide read take their points: the oldest frame of each and its weight d = back - delay. They
// depend on the delays and the write position alone, so lines of one length read at the same delays share them.
struct WidePositions {
  WideInts oldest;
  WideFloats d;
};

// The positions of delay::readLineFour for kWideRead consecutive samples, with the same checks; false where a lane
// needs the narrow forms.
[[gnu::always_inline]] inline bool widePositions(std::int32_t mask, std::int32_t write, const float* delays,
                                                 const delay::PointBounds* bounds, WidePositions& at) {
  const WideFloats laneDelay = loadLanes(delays);
  if (anyLane(((laneDelay >= 0.0f) & (laneDelay < 1e9f)) == 0)) return false;
  const WideInts back = __builtin_convertvector(laneDelay, WideInts) + 2;
  const WideInts lane = laneIndices(std::make_index_sequence<kWideRead>{});
  if (bounds != nullptr) {
    // The points lie back - 3 to back samples back.
    const WideInts youngest = bounds->youngest + lane;
    const WideInts newest = back - 3;
    const WideInts tooNew = (newest < 0) | (newest < youngest);
    const WideInts tooOld = (back > bounds->longest) | (back > youngest + bounds->longest);
    if (anyLane(tooNew | tooOld)) return false;
  }
  at.d = __builtin_convertvector(back, WideFloats) - laneDelay;
  at.oldest = (((write + lane) & mask) - back) & mask;
  return !anyLane(at.oldest > mask - 3);
}

// The interpolation of every lane from the line's points at the positions, as in readLineFour.
[[gnu::always_inline]] inline void interpolateWide(const float* line, const WidePositions& at, float* out) {
  const WideInts lane = laneIndices(std::make_index_sequence<kWideRead>{});
  const std::int32_t first = at.oldest[0];
  LanePoints points;
  if (anyLane(at.oldest != first + lane)) {
    points = transposedPoints(line, at.oldest);
  } else {
    // The points of sample k start at first + k: one run of frames serves every lane.
    points = {loadLanes(line + first), loadLanes(line + first + 1), loadLanes(line + first + 2),
              loadLanes(line + first + 3)};
  }
  const WideFloats d = at.d;
  const WideFloats d1 = d - 1.0f;
  const WideFloats d2 = d - 2.0f;
  const WideFloats d3 = d - 3.0f;
  // Term by term, as in readLineFour: within one expression GCC turns the subtraction of t2 into the addition of a
  // product with -0.5.
  const WideFloats t0 = -points.s0 * d1 * d2 * d3 * delay::kSixth;
  const WideFloats t1 = points.s1 * d * d2 * d3 * 0.5f;
  const WideFloats t2 = points.s2 * d * d1 * d3 * 0.5f;
  const WideFloats t3 = points.s3 * d * d1 * d2 * delay::kSixth;
  const WideFloats result = t0 + t1 - t2 + t3;
  std::memcpy(out, &result, sizeof result);
}

// delay::readLineFour for kWideRead consecutive samples.
inline bool readLineWide(const float* line, std::int32_t mask, std::int32_t write, const float* delays, float* out,
                         const delay::PointBounds* bounds) {
  WidePositions at;
  if (!widePositions(mask, write, delays, bounds, at)) return false;
  interpolateWide(line, at, out);
  return true;
}
#endif

LUMO_SCHEDULE_END
