// The files `varnow pack` reads while the writer codes: each source read a
// window at a time through its open file (never mapped, so a file cut short
// under the reader is an error with the file's name, not a signal), checked
// against the size it was listed with, and digested for the verify.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "common/stream_digest.h"
#include "host/host.h"
#include "writer/archive_writer.h"

// What became of one source as it was read.
struct ReadRecord {
  uint64_t Bytes = 0;   // bytes read, all of them when the read finished
  uint64_t Digest = 0;  // of those bytes, when finished
  bool Finished = false;
};

// Reads the file entries' DiskPath, each expected to hold Size bytes.
// records: by input index, kept for the verify.
class SourceReader : public EntryReader {
 public:
  SourceReader(std::vector<std::string> paths, std::vector<uint64_t> sizes,
               std::vector<ReadRecord>& records)
      : paths_(std::move(paths)), sizes_(std::move(sizes)), records_(records) {}
  std::optional<std::string> Open(size_t entry, std::unique_ptr<EntryStream>& stream) override;

 private:
  std::vector<std::string> paths_;
  std::vector<uint64_t> sizes_;
  std::vector<ReadRecord>& records_;
};
