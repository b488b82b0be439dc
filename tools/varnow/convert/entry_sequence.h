// An archive read as it lies, entry after entry, each entry's bytes in turn:
// a zip or tar through libarchive, or a distributable through the reader.
// convert lists one such pass to learn the entries, and reads a second to
// hand the files' bytes to the writer.
#pragma once

#include <stdint.h>

#include <optional>
#include <span>
#include <string>

#include "common/status.h"
#include "format/file_time.h"

enum class SequenceKind { kFile, kFolder, kLink, kHardLink, kOther };

struct SequenceEntry {
  std::string Name;  // UTF-8, '/' between folders, as the archive has it
  SequenceKind Kind = SequenceKind::kFile;
  std::string LinkTarget;  // for a link or hard link, what it points to
  uint64_t Size = 0;       // a file's bytes
  bool SizeKnown = true;
  std::optional<FileTime> Creation;
  std::optional<FileTime> LastAccess;
  std::optional<FileTime> LastWrite;
};

class EntrySequence {
 public:
  virtual ~EntrySequence() = default;
  // The next entry (what is left of the one before is passed over); more is
  // false at the end.
  virtual Status Next(SequenceEntry& entry, bool& more) = 0;
  // The current entry's next bytes, up to out.size(); got 0 at its end.
  virtual Status Read(std::span<uint8_t> out, size_t& got) = 0;
};
