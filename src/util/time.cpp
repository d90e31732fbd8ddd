/*
 * Converts between RFC 3339 text and an instant held as Unix seconds, nanoseconds and a zone
 * offset. The seconds count in UTC and the offset affects display alone: Format adds it and Parse
 * subtracts it. Now and Parse build their result through FromUnix, which brings the nanoseconds
 * into 0 to 999999999; Add does the same for its own sum. Comparison and Format rely on that
 * range.
 */
#include "util/time.h"

#include <ctime>

namespace zelvo {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// The offset is looked up for the given instant, so it follows daylight saving time at that date.
// A failed conversion counts as UTC.
int32_t localOffset(int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

// C++ division truncates toward zero; this rounds down, so floorDiv(-1, 86400) is -1 rather than
// 0. Times before 1970 depend on it.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Reads exactly n ASCII digits and leaves *out untouched on failure. Callers pass 2 or 4, which
// cannot overflow an int.
bool digits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// Pads with zeros on the left but does not cut a wider number. The value must not be negative, or
// the zeros would precede its sign.
void put(std::string& out, int v, int width) {
  std::string d = std::to_string(v);
  if (static_cast<int>(d.size()) < width) out.append(width - d.size(), '0');
  out += d;
}

}  // namespace

Time Time::Now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  int64_t sec = floorDiv(ns, 1'000'000'000);
  auto nsec = static_cast<int32_t>(ns - sec * 1'000'000'000);
  return FromUnix(sec, nsec, localOffset(sec));
}

Time Time::FromUnix(int64_t seconds, int32_t nanos, int32_t offset_seconds) {
  Time t;
  // Nanoseconds outside one second carry over: 10 seconds and -1 nanosecond become 9 seconds and
  // 999999999.
  t.sec_ = seconds + floorDiv(nanos, 1'000'000'000);
  t.nsec_ = static_cast<int32_t>(nanos - floorDiv(nanos, 1'000'000'000) * 1'000'000'000);
  t.off_ = offset_seconds;
  return t;
}

Time Time::Local() const {
  Time t = *this;
  // The zero time keeps offset 0, so an absent time stamp still prints in its "Z" form.
  t.off_ = IsZero() ? 0 : localOffset(sec_);
  return t;
}

Time Time::Add(std::chrono::nanoseconds d) const {
  // Whole seconds and remainder are split first, then the sum is normalized. Adding -1.5 s to a
  // time with 200000000 ns gives a total of -300000000, so the seconds drop by 2 and 700000000 ns
  // remain.
  int64_t total = nsec_ + d.count() % 1'000'000'000;
  Time t = *this;
  t.sec_ = sec_ + d.count() / 1'000'000'000 + floorDiv(total, 1'000'000'000);
  t.nsec_ = static_cast<int32_t>(total - floorDiv(total, 1'000'000'000) * 1'000'000'000);
  return t;
}

// A 64-bit nanosecond count spans about 292 years either way, so the two instants must lie closer
// than that.
std::chrono::nanoseconds Time::Sub(const Time& other) const {
  return std::chrono::seconds(sec_ - other.sec_) + std::chrono::nanoseconds(nsec_ - other.nsec_);
}

std::string Time::Format() const {
  const int64_t local = sec_ + off_;
  // Rounding down keeps the second of the day in 0 to 86399: a local value of -1 is day -1 at
  // second 86399, or 1969-12-31T23:59:59.
  const int64_t day = floorDiv(local, 86400);
  const int64_t sod = local - day * 86400;
  year_month_day ymd{sys_days{days{day}}};
  std::string out;
  out.reserve(35);
  int y = static_cast<int>(ymd.year());
  if (y < 0) {
    out += '-';
    y = -y;
  }
  put(out, y, 4);
  out += '-';
  put(out, static_cast<int>(static_cast<unsigned>(ymd.month())), 2);
  out += '-';
  put(out, static_cast<int>(static_cast<unsigned>(ymd.day())), 2);
  out += 'T';
  put(out, static_cast<int>(sod / 3600), 2);
  out += ':';
  put(out, static_cast<int>(sod / 60 % 60), 2);
  out += ':';
  put(out, static_cast<int>(sod % 60), 2);
  if (nsec_ != 0) {
    std::string frac;
    // Padding to nine digits before trimming keeps leading zeros: 5000000 ns prints as ".005".
    put(frac, nsec_, 9);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  if (off_ == 0) {
    out += 'Z';
  } else {
    int o = off_;
    out += o < 0 ? '-' : '+';
    if (o < 0) o = -o;
    put(out, o / 3600, 2);
    out += ':';
    put(out, o / 60 % 60, 2);
  }
  return out;
}

Result<Time> Time::Parse(std::string_view s) {
  auto bad = [&] {
    return Error("parsing time \"" + std::string(s) + "\" as RFC 3339: invalid format");
  };
  int y, mo, d, h, mi, se;
  // The length test stands before the direct indexing. The shortest valid text is 20 characters,
  // 19 for date and time plus "Z".
  if (!digits(s, 0, 4, &y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, &mo) ||
      s[7] != '-' || !digits(s, 8, 2, &d) || (s[10] != 'T' && s[10] != 't') ||
      !digits(s, 11, 2, &h) || s[13] != ':' || !digits(s, 14, 2, &mi) || s[16] != ':' ||
      !digits(s, 17, 2, &se)) {
    return bad();
  }
  size_t i = 19;
  int32_t nsec = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t start = i;
    int64_t frac = 0;
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits past the ninth are consumed but ignored, so finer fractions are truncated. Shorter
      // ones are scaled below: ".5" becomes 500000000.
      if (n < 9) {
        frac = frac * 10 + (s[i] - '0');
        ++n;
      }
      ++i;
    }
    if (i == start) return bad();
    for (; n < 9; ++n) frac *= 10;
    nsec = static_cast<int32_t>(frac);
  }
  int32_t off = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (!digits(s, i + 1, 2, &oh) || i + 3 >= s.size() || s[i + 3] != ':' ||
        !digits(s, i + 4, 2, &om) || oh > 23 || om > 59) {
      return bad();
    }
    off = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return bad();
  }
  if (i != s.size()) return bad();
  year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(mo)},
                     std::chrono::day{static_cast<unsigned>(d)}};
  // ok() refuses dates such as February 30. A leap second written as 60 is refused as well.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 59) {
    return Error("parsing time \"" + std::string(s) + "\": field out of range");
  }
  int64_t day = sys_days{ymd}.time_since_epoch().count();
  // Local time minus offset gives UTC: 09:30 at +01:00 is stored as 08:30.
  int64_t sec = day * 86400 + int64_t{h} * 3600 + int64_t{mi} * 60 + se - off;
  return FromUnix(sec, nsec, off);
}

}  // namespace zelvo
