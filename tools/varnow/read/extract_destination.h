// Where `varnow extract` writes: the destination folder, opened once, and
// everything below it reached relative to it and never through a link, so
// that no link inside it is ever followed. Each entry's name is converted
// from the archive's code page and checked again as a name of this system
// before anything of it is made. Existing files are refused, kept or (only
// then) removed first, so a link or a hard-linked file is replaced, never
// written through. A file that begins as a program does is made executable,
// as the Linux core does; a file left unfinished is removed, as the core's
// fatal stop does.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "common/commands.h"
#include "common/status.h"
#include "common/text_codec.h"
#include "format/program_head.h"
#include "host/host.h"
#include "reader/archive_reader.h"

// A stored name as folder names on this system: converted from the code
// page to UTF-8, checked again as a name of this system, split at
// backslashes and slashes, a folder's closing "." dropped. Refused when the
// bytes mean nothing in the code page or the name is unsafe here.
Status EntryNameParts(const std::string& stored, const CodePage& page, bool isFolder,
                      std::vector<std::string>& parts);
// The same parts joined with '/', as zip and tar name entries.
Status EntrySlashName(const std::string& stored, const CodePage& page, bool isFolder,
                      std::string& name);

class Destination {
 public:
  Destination(const std::string& folder, ExistingFiles existing, const CodePage& page)
      : folder_(folder), existing_(existing), page_(page) {}
  ~Destination() { Close(); }

  // Makes the destination folder and opens it.
  Status Open();
  // A folder entry's folders, made where missing.
  Status MakeFolder(const EntryRecord& r);
  // A file entry's file made new, unless it is kept as it is (*want false).
  Status BeginFile(const EntryRecord& r, bool* want);
  // Bytes of the file begun; nothing for a file kept as it was.
  Status Write(const uint8_t* data, int32_t count);
  // The file's times and mode set, and its close.
  Status FinishFile(const EntryRecord& r);
  // A file left unfinished goes; every folder is closed.
  void Close();

  int64_t Files() const { return files_; }
  int64_t Folders() const { return folders_; }
  int64_t Kept() const { return skipped_; }
  int64_t Bytes() const { return bytes_; }

 private:
  std::string Base() const { return folder_ == "." ? "" : folder_; }
  // The folder of the file being written: the destination itself for a
  // file at the top.
  const host::Folder& Parent() const { return parent_.IsOpen() ? parent_ : root_; }
  Status ClearTheWay(bool* want);

  const std::string folder_;
  const ExistingFiles existing_;
  const CodePage& page_;
  host::Folder root_;                     // the destination
  host::Folder parent_;                   // the folder of the last file, below root_
  std::vector<std::string> parentParts_;  // its names below root_ (none: parent_ is closed)
  host::File output_;                     // the file being written
  std::string leaf_;                      // its last name
  std::string shown_;                     // its path as messages show it
  uint8_t head_[kProgramHeadLength];      // its first bytes
  int32_t headLength_ = 0;
  std::vector<std::string> parts_;
  int64_t files_ = 0, folders_ = 0, skipped_ = 0, bytes_ = 0;
};
