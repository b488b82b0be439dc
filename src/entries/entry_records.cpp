// Reading entry records. Names are front-compressed against the previous name
// and bounded. A name is split into parts at every backslash and slash, as
// both systems take either for a separator; a name that could reach outside
// the current folder or name something other than a file or folder in it
// (an empty, "." or ".." part, an absolute form; on Windows a drive or stream
// colon, a part that Windows would trim, a device) marks a broken archive
// before anything of the entry is made.
#include "entries/entry_records.h"

#include "format/format.h"
#include "runtime/stop.h"

void ReadEntryName(EntryState& e, BlockStream& s) {
  int32_t length = 0;
  uint8_t b = NextArchiveByte(s);
  if (b == kSharedNameMark) {
    int32_t shared = NextArchiveByte(s) + 2;
    if (shared > e.PreviousNameLength) shared = e.PreviousNameLength;
    __builtin_memcpy(e.EntryName, e.PreviousName, static_cast<uint32_t>(shared));
    length = shared;
    b = NextArchiveByte(s);
  }
  while (b != 0) {
    if (length >= kNameLimit - 1) BrokenError(kStopNameTooLong);
    e.EntryName[length++] = static_cast<char>(b);
    b = NextArchiveByte(s);
  }
  e.EntryName[length] = 0;
  e.EntryNameLength = length;
  __builtin_memcpy(e.PreviousName, e.EntryName, static_cast<uint32_t>(length + 1));
  e.PreviousNameLength = length;
  if (!IsSafeNameFor(e.EntryName, length, e.WindowsNames)) BrokenError(kStopUnsafeName);
}

bool IsFolderEntry(const EntryState& e) {
  return e.EntryNameLength >= 2 && e.EntryName[e.EntryNameLength - 2] == '\\' &&
         e.EntryName[e.EntryNameLength - 1] == '.';
}

static int32_t UpperAscii(int32_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// A digit, or a superscript one, two or three: one byte in code page 1252,
// two in UTF-8.
static bool IsDeviceNumber(const char* p, const char* stop) {
  if (stop - p == 2 && static_cast<uint8_t>(p[0]) == 0xC2) ++p;
  if (stop - p != 1) return false;
  const uint8_t c = static_cast<uint8_t>(*p);
  return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
}

// The stem of a part (up to its first dot, blanks at its end dropped) names
// a device that Windows reserves in every folder: CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, and COM or LPT with a number.
bool IsDevicePart(const char* start, const char* end) {
  const char* stop = start;
  while (stop < end && *stop != '.') ++stop;
  while (stop > start && stop[-1] == ' ') --stop;
  static const char kDevices[] = "CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0COM*\0LPT*";
  for (const char* d = kDevices; d < kDevices + sizeof kDevices; ++d) {
    const char* p = start;
    while (*d != 0 && *d != '*' && p < stop && UpperAscii(static_cast<uint8_t>(*p)) == *d) {
      ++p;
      ++d;
    }
    if ((*d == 0 && p == stop) || (*d == '*' && IsDeviceNumber(p, stop))) return true;
    while (*d != 0) ++d;
  }
  return false;
}

// What is wrong with a part of a name, between separators: it is empty,
// "." or ".."; under Windows rules it ends in a dot or a blank (which
// Windows drops, so "... " is ".." there) or names a device.
static NameFault PartFault(const char* start, const char* end, bool windowsRules) {
  if (start == end) return kNameEmptyPart;
  if (start[0] == '.' && (end - start == 1 || (end - start == 2 && start[1] == '.')))
    return kNameDotPart;
  if (!windowsRules) return kNameSafe;
  if (end[-1] == '.' || end[-1] == ' ') return kNameTrimmedPart;
  return IsDevicePart(start, end) ? kNameDevice : kNameSafe;
}

NameFault FaultOfName(const char* name, int32_t length, bool windowsRules) {
#ifdef VARNOW_NO_WINDOWS_NAMES
  windowsRules = false;
#endif
  const char* end = name + length;
  // A folder entry's closing "\." marks it; it is not a part.
  if (length >= 2 && end[-2] == '\\' && end[-1] == '.') end -= 2;
  const char* part = name;
  for (const char* p = name;;) {
    if (p >= end || IsNameSeparator(*p)) {
      const NameFault fault = PartFault(part, p < end ? p : end, windowsRules);
      if (fault != kNameSafe || p >= end) return fault;
      part = p + 1;
    } else if (*p == ':' && windowsRules) {
      return kNameColon;
    }
    p = SysNextChar(p);
  }
}

bool IsSafeNameFor(const char* name, int32_t length, bool windowsRules) {
  return FaultOfName(name, length, windowsRules) == kNameSafe;
}

static void ReadBytes(BlockStream& s, uint8_t* out, int32_t count) {
  for (int32_t i = 0; i < count; ++i) out[i] = NextArchiveByte(s);
}

void ReadFileHeader(EntryHeader& h, BlockStream& s) {
  uint8_t raw[kFileFieldsSize];
  ReadBytes(s, raw, kFileFieldsSize);
  h.CreationTime = {LittleEndian32(raw), LittleEndian32(raw + 4)};
  h.LastAccessTime = {LittleEndian32(raw + 8), LittleEndian32(raw + 12)};
  h.LastWriteTime = {LittleEndian32(raw + 16), LittleEndian32(raw + 20)};
  h.FileSize = static_cast<int32_t>(LittleEndian32(raw + 24));
  if (h.FileSize < 0) BrokenError(kStopNegativeSize);
  h.StoredRefBack = NextArchiveByte(s);
  h.RefBack = h.StoredRefBack;
  h.PrefixLength = 0;
  if (h.RefBack != 0) {
    h.PrefixLength = NextArchiveByte(s);
    h.PrefixLength |= NextArchiveByte(s) << 8;
  } else {
    h.RefBack = 1;
  }
}
