// Entry records: front-compressed names, folder entries, and the header of a
// file entry. Shared by the expander's entry loop and the writer's reader.
#pragma once

#include <stdint.h>

#include "container/block_stream.h"
#include "format/format.h"
#include "platform/platform.h"

struct EntryHeader {
  FileTime CreationTime;
  FileTime LastAccessTime;
  FileTime LastWriteTime;
  int32_t FileSize;       // bytes of the expanded file
  int32_t StoredRefBack;  // as stored: 0 is the slot before, without a prefix
  int32_t RefBack;        // slots back to the reference, 1 to 255 (a stored 0 reads as 1)
  int32_t PrefixLength;   // verbatim prefix taken from the reference
};

struct EntryState {
  char EntryName[kNameLimit];  // name of the current entry, zero-terminated
  int32_t EntryNameLength;
  char PreviousName[kNameLimit];  // name of the entry before
  int32_t PreviousNameLength;
  EntryHeader Header;  // header of the current file entry
  bool WindowsNames;   // names are held to what Windows reads specially too
  bool Skipping;       // current file is decoded but not written
  bool NameTaken;      // something of the current file's name is there
  bool NameIsLink;     // the current file's name is taken by a link
};

// Reads the name into EntryName and checks that it stays inside the current
// folder; a refused name stops the run as broken.
void ReadEntryName(EntryState& e, BlockStream& s);
bool IsFolderEntry(const EntryState& e);
// Reads the times and size, RefBack and PrefixLength of a file entry.
void ReadFileHeader(EntryHeader& h, BlockStream& s);
// Refuses names with a part (between backslashes or slashes) that is empty,
// "." or "..", so nothing absolute and nothing that leaves the current folder;
// a folder entry's closing "\." is no part. windowsRules adds what Windows
// reads specially: a colon (drive or stream), a part ending in a dot or a
// blank (trimmed, so "... " is ".."), and the device names (CON, NUL, COM1,
// LPT¹, CONIN$... with any extension). The Linux core, which never reads by
// Windows rules, is built without them (VARNOW_NO_WINDOWS_NAMES).
bool IsSafeNameFor(const char* name, int32_t length, bool windowsRules);
// Which of those rules a name breaks, the first one found.
enum NameFault : int32_t {
  kNameSafe,
  kNameEmptyPart,    // an empty part: absolute, or two separators together
  kNameDotPart,      // a "." or ".." part
  kNameColon,        // Windows: a drive or stream colon
  kNameTrimmedPart,  // Windows: a part ending in a dot or a blank
  kNameDevice,       // Windows: a device name
};
NameFault FaultOfName(const char* name, int32_t length, bool windowsRules);
// Whether the part [start, end) names a device that Windows reserves: its
// stem (up to the first dot, without the blanks that end it) is CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, or COM or LPT with a digit or a superscript one,
// two or three (in code page 1252 or UTF-8), in any case.
bool IsDevicePart(const char* start, const char* end);
