// Millisecond time helpers of pelnet and its stand-in daemon: a clock that only
// moves forward, and the timespec of a millisecond count for the sleeping and
// waiting calls (nanosleep, ppoll).
#pragma once

#include <ctime>

namespace netd {

// Milliseconds of the monotonic clock (its origin is unspecified: use only
// differences).
inline long monotonic_ms() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000L + ts.tv_nsec / 1000000L;
}

// `ms` milliseconds (not negative) as a timespec.
inline struct timespec ms_timespec(long ms) {
  struct timespec ts {};
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = (ms % 1000) * 1000000L;
  return ts;
}

}  // namespace netd
