// The writer in memory, for tests, fuzz seeds and benchmarks: a whole
// distributable into a vector, and the block stream of a whole payload at
// once, as a reference for the streaming writer. Not in the product.
#pragma once

#include <stdint.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "format/format.h"
#include "writer/archive_layout.h"
#include "writer/archive_writer.h"

// The whole distributable in a vector (empty at the start), spills in memory.
class MemoryOutput : public ArchiveOutput {
 public:
  explicit MemoryOutput(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Append(std::span<const uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool Overwrite(uint64_t offset, std::span<const uint8_t> bytes) override {
    if (offset + bytes.size() > bytes_.size()) return false;
    if (!bytes.empty()) std::memcpy(bytes_.data() + offset, bytes.data(), bytes.size());
    return true;
  }

 private:
  std::vector<uint8_t>& bytes_;
};

// Packs into out (appended to): all of it, or on a failure nothing.
inline PackResult WriteArchiveToVector(std::span<const uint8_t> coreImage,
                                       std::span<const ArchiveEntry> entries,
                                       const PackOptions& options, std::vector<uint8_t>& out) {
  std::vector<uint8_t> bytes;
  MemoryOutput output(bytes);
  PackResult result = WriteArchive(coreImage, entries, options, output);
  if (result.Ok) out.insert(out.end(), bytes.begin(), bytes.end());
  return result;
}

// The block stream of a whole payload, block by block.
inline void AppendBlockStream(std::span<const uint8_t> payload, const std::string* password,
                              std::vector<uint8_t>& out) {
  const std::string* key = password != nullptr && !password->empty() ? password : nullptr;
  size_t at = 0;
  for (size_t start = 0; start < payload.size(); start += kBlockDataSize)
    AppendBlock(payload.subspan(start, std::min<size_t>(kBlockDataSize, payload.size() - start)),
                key, at, out);
}
