// The progress line, drawn with a carriage return and cleared at the end.
#include "common/progress_line.h"

#include <stdio.h>

#include <string>

#include "host/host.h"

namespace {

// Divides by 1024 at most three times, stopping at GiB, and whole bytes print with no decimals:
// 1536 gives "1.5 KiB", 1023 gives "1023 B".
std::string Amount(double bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB"};
  int u = 0;
  while (bytes >= 1024 && u < 3) {
    bytes /= 1024;
    ++u;
  }
  char text[32];
  snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", bytes, units[u]);
  return text;
}

}  // namespace

// When quiet, or when standard error is no terminal, Update returns at once, so shown_ stays false
// and Finish writes nothing either.
ProgressLine::ProgressLine(bool quiet)
    : enabled_(!quiet && host::ErrorIsTerminal()),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

// Clears the line on every way out of the owning scope; an earlier explicit Finish resets shown_,
// so nothing is written twice.
ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::Update(int64_t done, int64_t total, double ratio) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  // The first draw always happens; later draws wait at least 100 ms after the previous one.
  if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  std::string line =
      "\r" + Amount(static_cast<double>(done)) + " / " + Amount(static_cast<double>(total));
  char extra[96];
  if (total > 0) {
    snprintf(extra, sizeof extra, "  %3.0f%%", 100.0 * static_cast<double>(done) / total);
    line += extra;
  }
  if (ratio >= 0) {
    snprintf(extra, sizeof extra, "  ratio %.1f%%", 100.0 * ratio);
    line += extra;
  }
  // The rate is left out until more than 50 ms have passed, since a tiny elapsed time would show a
  // huge rate.
  if (seconds > 0.05) line += "  " + Amount(static_cast<double>(done) / seconds) + "/s";
  // The leading "\r" returns to the line's start and ESC[K erases whatever a longer earlier line
  // left to the right.
  line += "\x1b[K";
  fputs(line.c_str(), stderr);
  fflush(stderr);
  shown_ = true;
}

void ProgressLine::Finish() {
  if (!shown_) return;
  fputs("\r\x1b[K", stderr);
  fflush(stderr);
  shown_ = false;
}
