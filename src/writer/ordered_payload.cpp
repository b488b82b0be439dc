// One lock guards the order: the thread whose call lets the next entries go
// out writes them, spills included, while the others wait at the lock; a
// failure is kept and every later call refuses.
#include "writer/ordered_payload.h"

#include "format/format.h"

// The stats vector, stream and output are held by reference, not copied, so all three must outlive
// this object; records are moved in and owned here.
OrderedPayload::OrderedPayload(std::vector<Record> records, std::vector<EntryStats>& stats,
                               BlockStreamWriter& stream, ArchiveOutput& output,
                               size_t waitingBudget, uint64_t limit)
    : records_(std::move(records)),
      stats_(stats),
      stream_(stream),
      output_(output),
      budget_(waitingBudget),
      limit_(limit) {
  int32_t files = 0;
  // Folders map to -1 and files are numbered in record order, so files_ has one Waiting per file:
  // records folder, file, folder, file give -1, 0, -1, 1 and two files.
  for (const Record& r : records_) fileOf_.push_back(r.IsFolder ? -1 : files++);
  files_.resize(size_t(files));
}

bool OrderedPayload::Fail(PackFailure kind, std::string text) {
  // Only the first failure is kept and later texts are dropped; returning false lets every caller
  // write return Fail(...).
  if (!failure_) failure_ = Problem{kind, std::move(text)};
  return false;
}

std::optional<OrderedPayload::Problem> OrderedPayload::Failure() const { return failure_; }

bool OrderedPayload::Emit(std::span<const uint8_t> payload) {
  if (!stream_.Put(payload))
    return Fail(PackFailure::kWrite, "the distributable could not be written");
  // Reaching the limit exactly already fails, and the bytes just put stay in the stream.
  if (stream_.StreamBytes() >= limit_) {
    // Adding back kSizeLimit - limit_ reports the size on kSizeLimit's scale: with limit_ 100
    // below kSizeLimit, 500 stream bytes are reported as 600.
    const uint64_t sofar = stream_.StreamBytes() + (uint64_t(kSizeLimit) - limit_);
    return Fail(PackFailure::kRefused, "the distributable would have " + std::to_string(sofar) +
                                           " bytes or more, at or above the limit of " +
                                           kSizeLimitText + " that the expander can check");
  }
  return true;
}

bool OrderedPayload::EmitRecordHead(size_t entry, const Waiting& w) {
  const Record& r = records_[entry];
  std::vector<uint8_t> head(r.Name.begin(), r.Name.end());
  if (!r.IsFolder)
    AppendFileFields(r.Creation, r.LastAccess, r.LastWrite, r.FileSize, w.RefBack, w.PrefixLength,
                     head);
  EntryStats& s = stats_[entry];
  // RecordBytes is the name plus, for a file, its fields, narrowed to 32 bits.
  s.RecordBytes = static_cast<uint32_t>(head.size());
  if (!r.IsFolder) {
    s.RefBack = w.RefBack;
    s.PrefixLength = w.PrefixLength;
  }
  return Emit(head);
}

bool OrderedPayload::EmitWaiting(Waiting& w) {
  // The spill goes out before Bytes: Put moves held bytes into the spill before the new ones, so
  // any bytes still in Bytes came later.
  if (w.Spill) {
    bool ok = w.Spill->ReadBack([&](std::span<const uint8_t> bytes) { return Emit(bytes); });
    w.Spill.reset();
    // If the failure is already set, Emit failed inside the read-back and its problem stands;
    // otherwise the spill itself could not be read.
    if (!ok) return failure_ ? false : Fail(PackFailure::kWrite, "a spill could not be read back");
  }
  if (!w.Bytes.empty() && !Emit(w.Bytes)) return false;
  waitingBytes_ -= w.Bytes.size();
  // Swapping with an empty vector releases the capacity, which clear() would keep.
  std::vector<uint8_t>().swap(w.Bytes);
  return true;
}

// Writes out every entry whose turn has come and whose record is known; the
// file left at the front (begun, not ended) takes its coded bytes directly
// from then on.
bool OrderedPayload::Advance() {
  while (next_ < records_.size()) {
    const int32_t f = fileOf_[next_];
    if (f < 0) {
      // A folder goes out as soon as its turn comes; the empty Waiting is only a placeholder,
      // since folder heads take no file fields.
      if (!EmitRecordHead(next_, Waiting{})) return false;
      ++next_;
      continue;
    }
    Waiting& w = files_[size_t(f)];
    // A file not yet begun holds back every later entry, folders included.
    if (!w.Begun) return true;
    // Advance can run several times while the front file is still coding, so headOut_ makes sure
    // its head is written only once.
    if (!headOut_) {
      if (!EmitRecordHead(next_, w)) return false;
      headOut_ = true;
    }
    if (!EmitWaiting(w)) return false;
    // An unended front file stops here; from now on its Put calls emit straight to the stream.
    if (!w.Ended) return true;
    stats_[next_].PackedBytes = static_cast<uint32_t>(w.Packed);
    ++next_;
    headOut_ = false;
  }
  return true;
}

// Begin must come before any Put for the same file: once that file is at the front, Put emits
// directly, and those bytes land after the head only if Advance has already written it.
bool OrderedPayload::Begin(int32_t file, int32_t refBack, int32_t prefixLength) {
  std::lock_guard<std::mutex> hold(lock_);
  if (failure_) return false;
  Waiting& w = files_[size_t(file)];
  w.Begun = true;
  w.RefBack = refBack;
  w.PrefixLength = prefixLength;
  return Advance();
}

bool OrderedPayload::Put(int32_t file, std::span<const uint8_t> coded) {
  std::lock_guard<std::mutex> hold(lock_);
  if (failure_) return false;
  Waiting& w = files_[size_t(file)];
  w.Packed += coded.size();
  // Bytes held for the front file were flushed by Advance under this same lock, so emitting
  // directly keeps the order.
  if (next_ < records_.size() && fileOf_[next_] == file) return Emit(coded);
  // The budget is shared by all waiting files, not counted per file.
  if (waitingBytes_ + coded.size() <= budget_) {
    w.Bytes.insert(w.Bytes.end(), coded.begin(), coded.end());
    waitingBytes_ += coded.size();
    return true;
  }
  // Past the budget: this file's bytes go to its spill, those held first.
  if (!w.Spill) w.Spill = output_.NewSpill();
  if (!w.Spill) return Fail(PackFailure::kWrite, "no spill could be made for coded data");
  if ((!w.Bytes.empty() && !w.Spill->Append(w.Bytes)) || !w.Spill->Append(coded))
    return Fail(PackFailure::kWrite, "coded data could not be written to a spill");
  // The held bytes now sit in the spill, so they leave the shared count.
  waitingBytes_ -= w.Bytes.size();
  std::vector<uint8_t>().swap(w.Bytes);
  return true;
}

bool OrderedPayload::End(int32_t file) {
  std::lock_guard<std::mutex> hold(lock_);
  if (failure_) return false;
  // Ending the front file can release several waiting entries in one Advance.
  files_[size_t(file)].Ended = true;
  return Advance();
}

bool OrderedPayload::Finish() {
  std::lock_guard<std::mutex> hold(lock_);
  if (failure_) return false;
  if (!Advance()) return false;
  // Any file never begun or never ended leaves next_ short of the record count.
  if (next_ != records_.size()) return Fail(PackFailure::kWrite, "entries are missing");
  return true;
}
