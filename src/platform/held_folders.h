// The folders on the way of the last name, which the Linux port and the
// Windows core hold open for the next name in them.
#pragma once

#include <stdint.h>

#include "format/format.h"

// How the held folders meet the folder name[0, cut): Keep of them lie on its
// way and stay; Itself when the next one, Ends[Keep], is that folder (it and
// every folder below it stay held). held: the held folders' names, each
// ending at one of the count Ends.
struct HeldWay {
  int32_t Keep;
  bool Itself;
};
inline HeldWay HeldOnTheWay(const char* held, const int32_t* ends, int32_t count, const char* name,
                            int32_t cut) {
  const int32_t length = count > 0 ? ends[count - 1] : 0;
  int32_t same = 0;
  while (same < length && same < cut && held[same] == name[same]) ++same;
  int32_t keep = 0;
  while (keep < count && ends[keep] <= same &&
         (ends[keep] == cut || IsNameSeparator(name[ends[keep]]))) {
    if (ends[keep] == cut) return {keep, true};
    ++keep;
  }
  return {keep, false};
}
