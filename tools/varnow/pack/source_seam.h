// Where the tests may change a source under the pack's reader at a known
// moment. The product links source_seam_none.cpp, which does nothing; only
// the test build varnow-seams links source_seam.cpp, which obeys
// VARNOW_TEST_CHANGE_WHILE_READING. No installed or packaged program carries
// a switch that damages the user's files.
#pragma once

#include <stdint.h>

#include <string>

// Just before the source at path is opened.
void SeamBeforeOpen(const std::string& path);
// After a window of it was read: readSoFar bytes in all.
void SeamAfterWindow(const std::string& path, uint64_t readSoFar);
