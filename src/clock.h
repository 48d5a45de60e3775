// Amounts of time that keep growing between two readings of the timer: the
// running timer, today's total, a project's month.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/json.h"
#include "result.h"

namespace morva::clock {

struct Clock {
  // The amount in milliseconds at the view's "asOf" moment.
  double ms = 0;
  // Milliseconds gained per millisecond of service time.
  double rate = 0;
  // RFC 3339 moment from which the amount counts again from zero; kept as
  // received and parsed at every read.
  std::optional<std::string> resets_at;

  // The amount at the service moment `now`, never negative.
  double read(int64_t as_of, int64_t now) const;
};

// From {"ms", "rate", "resetsAt"} or [ms, rate, resetsAt].
Result<Clock> read_clock(const json::Json& v);

}  // namespace morva::clock
