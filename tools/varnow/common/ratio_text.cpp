// The ratio's text, built from the core's size where the format defines it.
#include "common/ratio_text.h"

#include <stdio.h>

#include "format/format.h"

std::string RatioText(uint64_t inputBytes, uint64_t distributableBytes) {
  const uint64_t core = static_cast<uint64_t>(kCoreSize);
  // The archive part is the distributable less the core, floored at zero when the file is no
  // larger than the core.
  const uint64_t archive = distributableBytes > core ? distributableBytes - core : 0;
  char text[160];
  // Zero input leaves out the percentage, which would divide by zero; 1000 input bytes against 250
  // archive bytes show 25.0%.
  if (inputBytes == 0) {
    snprintf(text, sizeof text, "0 bytes packed into %llu bytes plus the %d-byte core",
             static_cast<unsigned long long>(archive), kCoreSize);
  } else {
    snprintf(text, sizeof text, "%llu bytes packed into %llu bytes (%.1f%%) plus the %d-byte core",
             static_cast<unsigned long long>(inputBytes), static_cast<unsigned long long>(archive),
             100.0 * static_cast<double>(archive) / static_cast<double>(inputBytes), kCoreSize);
  }
  return text;
}
