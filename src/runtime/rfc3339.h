// RFC 3339 date-times ("2026-12-16T09:30:00.250+02:00") read into
// milliseconds since the Unix epoch.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace morva::runtime {

// The UTC instant the text denotes, in whole milliseconds (fractions of a
// millisecond dropped towards the past); none when it is no RFC 3339 date-time.
std::optional<int64_t> parse_rfc3339_ms(std::string_view text);

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d);

}  // namespace morva::runtime
