// Conversions that never overflow: a plain cast of an out-of-range double is
// undefined behaviour, and signed overflow is too.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace morva::runtime {

// NaN gives 0; values beyond the range give its nearest end.
inline int64_t saturate_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

inline int64_t sat_add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

inline int64_t sat_sub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

inline int64_t sat_mul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return r;
}

// Into 32 bits, the nearest end for values beyond the range.
inline int32_t saturate_i32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
// Rounded to the nearest integer, halves away from zero, then saturated
// (NaN gives 0): how window coordinates and sizes become pixels.
inline int32_t round_i32(double v) { return saturate_i32(saturate_i64(std::round(v))); }
inline uint32_t round_u32(double v) {
  const int64_t r = saturate_i64(std::round(v));
  if (r < 0) return 0;
  if (r > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(r);
}

}  // namespace morva::runtime
