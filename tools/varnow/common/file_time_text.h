// A file time (format/file_time.h) as text for people: its date and time in
// UTC, as list shows it.
#pragma once

#include <time.h>

#include <string>

#include "format/file_time.h"

// "YYYY-MM-DD HH:MM:SS" (or another strftime format) in UTC; "?" when the
// time cannot be shown.
inline std::string FormatFileTime(const FileTime& t, const char* format = "%Y-%m-%d %H:%M:%S") {
  int64_t seconds = 0, nanoseconds = 0;
  ToUnixTime(t, seconds, nanoseconds);
  const time_t when = static_cast<time_t>(seconds);
  struct tm parts;
  char text[48];
  if (gmtime_r(&when, &parts) == nullptr || strftime(text, sizeof text, format, &parts) == 0)
    return "?";
  return text;
}
