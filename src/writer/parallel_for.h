// How many threads a job of count items takes: never more than items, and
// with threads 0, one per processor.
#pragma once

#include <stddef.h>

#include <algorithm>
#include <thread>

inline unsigned ThreadsFor(size_t count, unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(1, count)));
}
