// Entry records, archive header and block stream, byte by byte. Numbers are
// little-endian except a block's check word, which is stored high byte first.
#include "writer/archive_layout.h"

#include <algorithm>

#include "format/crc16.h"

namespace {

// Writes the lowest byte first and drops any bytes above `bytes`; for example, value 0x1234 with
// bytes 2 appends 0x34 then 0x12.
void PutLe(uint64_t value, int bytes, std::vector<uint8_t>& out) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Each time takes 8 bytes: Low, then High.
void PutTime(const FileTime& t, std::vector<uint8_t>& out) {
  PutLe(t.Low, 4, out);
  PutLe(t.High, 4, out);
}

}  // namespace

// Stops at the first differing byte or at the end of the shorter name; for example, "ab\c" and
// "ab\d" share 3.
size_t SharedNameLength(const std::string& previous, const std::string& name) {
  size_t n = 0;
  while (n < previous.size() && n < name.size() && previous[n] == name[n]) ++n;
  return n;
}

bool AppendName(const std::string& previous, const std::string& name, std::vector<uint8_t>& out) {
  size_t shared = SharedNameLength(previous, name);
  // The cap keeps shared - 2 within one byte: 257 - 2 = 255.
  if (shared > size_t(kMaxSharedName)) shared = kMaxSharedName;
  size_t from = 0;
  // The mark and count take 2 bytes, so only a share of 2 or more is stored that way. For example,
  // previous "dir\a.txt" and name "dir\b.txt" share 4, giving the mark, the byte 2, then "b.txt"
  // and a zero.
  if (shared >= 2) {
    out.push_back(kSharedNameMark);
    out.push_back(static_cast<uint8_t>(shared - 2));
    from = shared;
  } else if (!name.empty() && static_cast<uint8_t>(name[0]) == kSharedNameMark) {
    return false;
  }
  out.insert(out.end(), name.begin() + static_cast<std::ptrdiff_t>(from), name.end());
  out.push_back(0);
  return true;
}

void AppendFileFields(const FileTime& creation, const FileTime& lastAccess,
                      const FileTime& lastWrite, uint32_t fileSize, int32_t refBack,
                      int32_t prefixLength, std::vector<uint8_t>& out) {
  PutTime(creation, out);
  PutTime(lastAccess, out);
  PutTime(lastWrite, out);
  PutLe(fileSize, 4, out);
  // RefBack takes a single byte, and PrefixLength's 2 bytes follow only when RefBack is not 0.
  out.push_back(static_cast<uint8_t>(refBack));
  if (refBack != 0) PutLe(static_cast<uint32_t>(prefixLength), 2, out);
}

void AppendArchiveHeader(uint32_t originalSize, const std::string& comment,
                         const std::string& runAfter, const std::string* password, uint8_t flag,
                         std::vector<uint8_t>& out) {
  PutLe(originalSize, 4, out);
  out.insert(out.end(), comment.begin(), comment.end());
  out.push_back(0);
  out.insert(out.end(), runAfter.begin(), runAfter.end());
  out.push_back(0);
  if (password == nullptr) {
    out.push_back(0);
    return;
  }
  // The expander takes (F * 257) XOR W as the value the password's CRC must equal.
  uint16_t crc = Crc16Of(reinterpret_cast<const uint8_t*>(password->data()),
                         static_cast<int32_t>(password->size()));
  // For example, flag 1 XORs the CRC with 0x0101.
  uint16_t word = static_cast<uint16_t>(crc ^ (uint32_t{flag} * 257u));
  out.push_back(flag);
  PutLe(word, 2, out);
}

uint64_t ArchiveHeaderSize(const std::string& comment, const std::string& runAfter,
                           bool isProtected) {
  // For example, comment "hi" with an empty run-after text and no password gives 4 + 3 + 1 + 1 =
  // 9.
  return 4 + comment.size() + 1 + runAfter.size() + 1 + (isProtected ? 3 : 1);
}

void AppendBlock(std::span<const uint8_t> plain, const std::string* password, size_t& key,
                 std::vector<uint8_t>& out) {
  // The check covers the plain bytes, before scrambling.
  const uint16_t check = Crc16Of(plain.data(), static_cast<int32_t>(plain.size()));
  const size_t keyLength = password == nullptr ? 0 : password->size();
  // key is carried between calls, so scrambling goes on across block boundaries where the previous
  // block stopped.
  for (uint8_t b : plain) {
    if (keyLength > 0) {
      b ^= static_cast<uint8_t>((*password)[key]);
      if (++key == keyLength) key = 0;
    }
    out.push_back(b);
  }
  // Unlike every other number in this layout, the check is stored high byte first.
  out.push_back(static_cast<uint8_t>(check >> 8));
  out.push_back(static_cast<uint8_t>(check));
}

// Rounds up to whole blocks, each adding kBlockSize - kBlockDataSize bytes; a payload of 0 gives 0
// blocks, and 4097 bytes gives 2.
uint64_t BlockStreamSize(uint64_t payloadSize) {
  uint64_t blocks = (payloadSize + kBlockDataSize - 1) / kBlockDataSize;
  return payloadSize + blocks * (kBlockSize - kBlockDataSize);
}

namespace {
constexpr size_t kEmittedBlocks = 64;  // blocks gathered before they are handed on
}  // namespace

// An empty password is kept as none, so AppendBlock never scrambles with a zero-length key.
BlockStreamWriter::BlockStreamWriter(const std::string* password, Emit emit)
    : password_(password != nullptr && !password->empty() ? password : nullptr),
      emit_(std::move(emit)) {
  plain_.reserve(kBlockDataSize);
  pending_.reserve(kEmittedBlocks * kBlockSize);
}

bool BlockStreamWriter::EndBlock() {
  AppendBlock(plain_, password_, key_, pending_);
  plain_.clear();
  // Blocks are handed on only once kEmittedBlocks of them are pending; pending_ is cleared even
  // when emit fails.
  if (pending_.size() < kEmittedBlocks * kBlockSize) return true;
  failed_ = !emit_(pending_);
  pending_.clear();
  return !failed_;
}

bool BlockStreamWriter::Put(std::span<const uint8_t> payload) {
  if (failed_) return false;
  payloadBytes_ += payload.size();
  while (!payload.empty()) {
    // Fills the current block up to kBlockDataSize; a piece longer than the room left goes round
    // the loop again.
    const size_t take = std::min(payload.size(), size_t(kBlockDataSize) - plain_.size());
    plain_.insert(plain_.end(), payload.begin(), payload.begin() + static_cast<ptrdiff_t>(take));
    payload = payload.subspan(take);
    // A partly filled block stays in plain_ until a later Put or Finish.
    if (plain_.size() == size_t(kBlockDataSize) && !EndBlock()) return false;
  }
  return true;
}

bool BlockStreamWriter::Finish() {
  if (failed_) return false;
  // An empty payload produces no block at all; whatever is pending is then flushed, however few
  // blocks it holds.
  if (!plain_.empty() && !EndBlock()) return false;
  if (pending_.empty()) return true;
  failed_ = !emit_(pending_);
  pending_.clear();
  return !failed_;
}
