/*
 * Projects an amount of time forward in a straight line from one reading, as ms plus rate times
 * the elapsed milliseconds, and reads that record from JSON.
 */
#include "clock.h"

#include <array>
#include <cmath>

#include "json/fields.h"
#include "runtime/rfc3339.h"
#include "runtime/saturate.h"

namespace morva::clock {

namespace {

double non_negative(double v) { return std::isnan(v) || v < 0 ? 0.0 : v; }

constexpr std::array<json::FieldRule, 3> kFields{{
    {"ms", true, false},
    {"rate", true, false},
    {"resetsAt", false, false},
}};

}  // namespace

// With ms 1000, rate 1 and as_of 5000, a read at 8000 gives 4000; a reset at 7000 drops ms and
// gives 1000. A reset text that doesn't parse is ignored, like one still to come.
double Clock::read(int64_t as_of, int64_t now) const {
  if (resets_at) {
    if (auto reset = runtime::parse_rfc3339_ms(*resets_at); reset && now >= *reset) {
      return non_negative(static_cast<double>(runtime::sat_sub(now, *reset)) * rate);
    }
  }
  return non_negative(static_cast<double>(runtime::sat_sub(now, as_of)) * rate + ms);
}

Result<Clock> read_clock(const json::Json& v) {
  Clock c;
  static constexpr json::RecordShape shape{"struct Clock", "struct Clock with 3 elements", kFields};
  auto st = json::read_fields(v, shape, [&](size_t i, const json::Json& f) -> Status {
    switch (i) {
      case 0: return json::read_number(f, c.ms);
      case 1: return json::read_number(f, c.rate);
      default: return json::read_optional_string(f, c.resets_at);
    }
  });
  if (!st) return std::move(st).take_error();
  return c;
}

}  // namespace morva::clock
