// The pack's check of a new distributable, in one place. The coding threads
// decode each file they coded from memory with the core's decoder and hold
// it to the bytes they read (CheckCodedFiles); the new file is then read back
// record by record, each file's coded data the bytes that were checked
// (ConfirmArchive). Where a file was not held for that, the whole new file is
// decoded again and held to what was read (VerifyArchive). Any difference
// fails the pack, and the new file is discarded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "common/text_codec.h"
#include "pack/source_files.h"
#include "writer/archive_writer.h"

// What the coding threads proved of each file: its coded data expands to
// the bytes that were read, and the digest of that coded data, by input index.
struct CheckedFiles {
  std::vector<uint64_t> CodedDigest;
};

// The check each coding thread makes of a file it coded: its coded data,
// decoded from memory with the core's decoder and the dictionary the
// expander will take, gives the bytes that were read.
FileCheck CheckCodedFiles(const std::vector<ArchiveEntry>& entries,
                          const std::vector<ReadRecord>& records, const CodePage& page,
                          CheckedFiles& checked);
// The new file at path (to be OUTPUT) read back: every record as it was
// packed, and each file's coded data the bytes that were checked.
Status ConfirmArchive(const std::string& path, const std::string& output,
                      const std::optional<std::string>& password, const PackResult& packed,
                      const std::vector<ArchiveEntry>& entries, const CheckedFiles& checked,
                      const CodePage& page);
// The new file decoded with the core's modules, every entry held to what was
// meant to go in: names, sizes and times, and the decoded bytes to the
// digest of the bytes that were read.
Status VerifyArchive(const std::string& path, const std::string& output,
                     const std::optional<std::string>& password, const PackResult& packed,
                     const std::vector<ArchiveEntry>& entries,
                     const std::vector<ReadRecord>& records, const CodePage& page);
