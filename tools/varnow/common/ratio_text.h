// The ratio as pack and list state it: the archive after the core against
// the input.
#pragma once

#include <stdint.h>

#include <string>

std::string RatioText(uint64_t inputBytes, uint64_t distributableBytes);
