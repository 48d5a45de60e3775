/*
 * Turns a date-time text into epoch milliseconds in one pass from left to right. A small cursor
 * hands out fixed-width numbers and separators, each range is checked as it is read, and the first
 * mismatch ends with none. The date then becomes a day count, to which the time is added and from
 * which the zone offset is taken.
 */
#include "runtime/rfc3339.h"

namespace morva::runtime {

int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end: January and February belong to
  // the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the days in 400 years, and 719468 shifts day 0 to 1970-01-01. For 2000-03-01, era is
  // 5 and doe 0, giving 730485 - 719468 = 11017.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

namespace {

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // Exactly n decimal digits.
  std::optional<int> digits(size_t n) {
    if (pos_ + n > s_.size()) return std::nullopt;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = s_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    pos_ += n;
    return v;
  }
  bool take(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool take_any(std::string_view cs) {
    if (pos_ < s_.size() && cs.find(s_[pos_]) != std::string_view::npos) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool at_digit() const { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; }
  // Has no end check of its own: call it only after `at_digit` gave true.
  char next() { return s_[pos_++]; }
  bool done() const { return pos_ == s_.size(); }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table; the parser checks the month first.
int days_in_month(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

}  // namespace

std::optional<int64_t> parse_rfc3339_ms(std::string_view text) {
  Reader r(text);
  auto year = r.digits(4);
  if (!year || !r.take('-')) return std::nullopt;
  auto month = r.digits(2);
  if (!month || *month < 1 || *month > 12 || !r.take('-')) return std::nullopt;
  auto day = r.digits(2);
  if (!day || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  // RFC 3339 allows a lower-case "t", and a space in place of it.
  if (!r.take_any("Tt ")) return std::nullopt;
  auto hour = r.digits(2);
  if (!hour || *hour > 23 || !r.take(':')) return std::nullopt;
  auto minute = r.digits(2);
  if (!minute || *minute > 59 || !r.take(':')) return std::nullopt;
  auto second = r.digits(2);
  // 60 is a leap second; it counts on into the next minute.
  if (!second || *second > 60) return std::nullopt;
  int64_t nanos = 0;
  if (r.take('.')) {
    if (!r.at_digit()) return std::nullopt;
    int64_t scale = 100'000'000;
    while (r.at_digit()) {
      int d = r.next() - '0';
      // For ".25" this adds 200,000,000 and 50,000,000, which is 250 ms.
      nanos += d * scale;  // digits past the ninth are dropped
      scale /= 10;
    }
  }
  int offset_minutes = 0;
  if (!r.take_any("Zz")) {
    int sign;
    if (r.take('+')) {
      sign = 1;
    } else if (r.take('-')) {
      sign = -1;
    } else {
      return std::nullopt;
    }
    auto oh = r.digits(2);
    if (!oh || *oh > 23 || !r.take(':')) return std::nullopt;
    auto om = r.digits(2);
    if (!om || *om > 59) return std::nullopt;
    offset_minutes = sign * (*oh * 60 + *om);
  }
  if (!r.done()) return std::nullopt;

  const int64_t days = days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  // Local time is ahead of UTC for a positive offset, so it is subtracted: 09:30 at +02:00 is
  // 07:30 UTC.
  const int64_t secs = days * 86'400 + *hour * 3'600 + *minute * 60 + *second - offset_minutes * 60;
  return secs * 1'000 + nanos / 1'000'000;
}

}  // namespace morva::runtime
