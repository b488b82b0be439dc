// Standard output gathered by a backend, so that a file's lines go out in one
// write: appended in order and handed to the backend's raw write when full,
// and whenever it is released (SysConsoleFlush).
#pragma once

#include <stdint.h>

struct ConsoleHold {
  char Bytes[4096];
  int32_t Count;
};

typedef void (*RawConsoleWrite)(const void* data, int32_t count);

inline void ReleaseConsole(ConsoleHold& hold, RawConsoleWrite write) {
  if (hold.Count > 0) write(hold.Bytes, hold.Count);
  hold.Count = 0;
}

// A piece larger than the whole hold goes out at once, after what is held.
inline void HoldConsole(ConsoleHold& hold, const void* data, int32_t count, RawConsoleWrite write) {
  if (hold.Count + count > static_cast<int32_t>(sizeof hold.Bytes)) {
    ReleaseConsole(hold, write);
    if (count > static_cast<int32_t>(sizeof hold.Bytes)) {
      write(data, count);
      return;
    }
  }
  __builtin_memcpy(hold.Bytes + hold.Count, data, static_cast<uint32_t>(count));
  hold.Count += count;
}
