// The archive's file times: 8 bytes, 100-nanosecond intervals since 1601
// (Windows' own clock), carried unchanged from the archive to the system;
// and their arithmetic against the Unix clock (seconds since 1970).
#pragma once

#include <stdint.h>

struct FileTime {
  uint32_t Low;
  uint32_t High;
};

inline constexpr int64_t kFileTimeTicksPerSecond = 10000000;           // 100 ns steps
inline constexpr int64_t kFileTimeEpochOffset = 116444736000000000LL;  // 1601 to 1970 in 100 ns

inline int64_t FileTimeTicks(const FileTime& t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t.High) << 32) | t.Low);
}

// A Unix time as a file time; before 1601, which the format cannot say, 1601.
inline FileTime ToFileTime(int64_t seconds, int64_t nanoseconds) {
  int64_t ticks = seconds * kFileTimeTicksPerSecond + nanoseconds / 100 + kFileTimeEpochOffset;
  if (ticks < 0) ticks = 0;
  const uint64_t u = static_cast<uint64_t>(ticks);
  return FileTime{static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32)};
}

// A file time as Unix seconds and nanoseconds (0 to 999999999).
inline void ToUnixTime(const FileTime& t, int64_t& seconds, int64_t& nanoseconds) {
  const int64_t since = FileTimeTicks(t) - kFileTimeEpochOffset;
  seconds = since / kFileTimeTicksPerSecond;
  int64_t rest = since % kFileTimeTicksPerSecond;
  if (rest < 0) {
    rest += kFileTimeTicksPerSecond;
    --seconds;
  }
  nanoseconds = rest * 100;
}
