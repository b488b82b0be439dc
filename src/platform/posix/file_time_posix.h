// Archive file times as Linux times (timespec since 1970), for the Linux
// core and the writer's tool on Linux.
#pragma once

#include <time.h>

#include "format/file_time.h"

inline struct timespec ToTimespec(const FileTime& t) {
  int64_t seconds = 0, nanoseconds = 0;
  ToUnixTime(t, seconds, nanoseconds);
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>(nanoseconds);
  return ts;
}
