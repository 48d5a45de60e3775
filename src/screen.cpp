#include "screen.h"

#include <algorithm>

#include "runtime/saturate.h"

namespace morva::screen {

namespace {

// The length of [a, a + alen) ∩ [b, b + blen), 0 when they do not meet.
uint64_t overlap(int64_t a, int64_t alen, int64_t b, int64_t blen) {
  const int64_t len = std::min(a + alen, b + blen) - std::max(a, b);
  return len > 0 ? static_cast<uint64_t>(len) : 0;
}

// `v` moved into [lo, lo + len − size], or to lo when that span is too short.
int64_t clamp_into(int64_t v, int64_t lo, int64_t len, int64_t size) {
  if (v < lo) return lo;
  return std::min(v, std::max(lo + len - size, lo));
}

}  // namespace

std::optional<platform::Position> fit(int64_t x, int64_t y, int64_t w, int64_t h, const std::vector<Screen>& screens) {
  // Inputs are 32-bit values or sizes up to 2^32, so these sums and
  // differences stay far inside 64 bits, and an area inside 2^64.
  const Screen* best = nullptr;
  uint64_t best_area = 0;
  for (const Screen& s : screens) {
    const uint64_t area =
        overlap(s.frame.x, s.frame.width, x, w) * overlap(s.frame.y, s.frame.height, y, h);
    if (area > 0 && area >= best_area) {
      best = &s;
      best_area = area;
    }
  }
  if (!best) return std::nullopt;
  return platform::Position{runtime::saturate_i32(clamp_into(x, best->work.x, best->work.width, w)),
                            runtime::saturate_i32(clamp_into(y, best->work.y, best->work.height, h))};
}

std::vector<Screen> of_monitors(const std::vector<platform::Monitor>& monitors) {
  std::vector<Screen> out;
  out.reserve(monitors.size());
  for (const auto& m : monitors) out.push_back(Screen{m.frame, m.work});
  return out;
}

}  // namespace morva::screen
