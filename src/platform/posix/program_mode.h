// The mode of an expanded program on Linux (format/program_head.h says which
// files are programs): execute is added where reading is allowed and the
// umask lets it be. A new file (0666 less the umask) becomes 0777 less the
// umask; a replaced file that its owner kept private (0600) stays private
// (0700). Every other file keeps the mode it was created with or had before.
#pragma once

#include <stdint.h>

#include "format/program_head.h"

inline uint32_t WithExecute(uint32_t mode, uint32_t umask) {
  return mode | (((mode & 0444) >> 2) & ~umask);
}
