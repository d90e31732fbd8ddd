// Time: an instant with nanoseconds and the zone offset it is shown in.
//
// The zero value is 0001-01-01T00:00:00Z, the "absent" time stamp of the files and
// records. Formatting is RFC 3339 with trimmed fractional seconds:
//   2026-12-14T09:30:00.5+01:00, 0001-01-01T00:00:00Z
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zelvo {

class Time {
 public:
  Time() = default;  // the zero time

  // The current instant, in the local zone.
  static Time Now();
  // An instant given as Unix seconds and nanoseconds, shown with `offset_seconds`.
  static Time FromUnix(int64_t seconds, int32_t nanos = 0, int32_t offset_seconds = 0);
  // Parses RFC 3339 ("2006-01-02T15:04:05.999999999Z07:00"). The offset is kept.
  static Result<Time> Parse(std::string_view text);

  // RFC 3339 with non-zero fractional digits only, "Z" for a zero offset.
  std::string Format() const;

  bool IsZero() const { return sec_ == kZeroUnix && nsec_ == 0; }
  int64_t Unix() const { return sec_; }
  int32_t Nanos() const { return nsec_; }
  int32_t OffsetSeconds() const { return off_; }

  // The same instant shown in the local zone.
  Time Local() const;
  Time Add(std::chrono::nanoseconds d) const;
  // this - other
  std::chrono::nanoseconds Sub(const Time& other) const;

  // Instants compare by time alone, whatever their offsets.
  friend bool operator==(const Time& a, const Time& b) {
    return a.sec_ == b.sec_ && a.nsec_ == b.nsec_;
  }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (auto c = a.sec_ <=> b.sec_; std::is_neq(c)) return c;
    return a.nsec_ <=> b.nsec_;
  }

  static constexpr int64_t kZeroUnix = -62135596800;  // 0001-01-01T00:00:00Z

 private:
  int64_t sec_ = kZeroUnix;
  int32_t nsec_ = 0;
  int32_t off_ = 0;
};

}  // namespace zelvo
