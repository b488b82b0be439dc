// The writing of `varnow extract` on a thread of its own, while the reader
// decodes on: the reader hands the steps over in order (a folder, the begin
// of a file, its bytes, its end), gathered in batches so that small files do
// not wake the thread one by one, with at most a bound of bytes waiting. A
// failure of the writing stops the reader at its next step, and stands
// before the reader's own, as it came at an earlier entry or earlier in the
// same one.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/status.h"
#include "reader/archive_reader.h"

struct WriteStep {
  enum Kind { kFolder, kBegin, kBytes, kEnd, kStop } What = kStop;
  EntryRecord Record;         // kFolder, kBegin and kEnd
  std::vector<uint8_t> Data;  // kBytes
};

struct HandOffLimits {
  size_t WaitingBytes = size_t{8} << 20;  // handed but not yet written, at most
  size_t BatchSteps = 64;                 // a batch goes over at this many steps
  size_t BatchBytes = size_t{1} << 18;    // or at this many bytes
};

class WritingThread {
 public:
  // do: one step of the writing, on the thread.
  using Doer = std::function<Status(const WriteStep&)>;
  explicit WritingThread(Doer doer, HandOffLimits limits = {});
  ~WritingThread() { Drain(Success()); }
  WritingThread(const WritingThread&) = delete;
  WritingThread& operator=(const WritingThread&) = delete;

  // Hands a step over; the writing's failure once it failed (the step is
  // then dropped).
  Status Hand(WriteStep::Kind what, const EntryRecord* record, const uint8_t* data, int32_t count);
  // Waits until everything handed is done; the writing's failure, if any,
  // else read.
  Status Drain(Status read);
  // Batches handed over so far.
  size_t Batches() const { return batches_; }

 private:
  Status Send();
  Status Failure();
  void Work();

  Doer doer_;
  HandOffLimits limits_;
  std::mutex lock_;
  std::condition_variable changed_;  // a batch was handed
  std::condition_variable room_;     // a batch was taken, or the writing failed
  std::vector<WriteStep> batch_;     // gathered by the reader's thread, not yet handed
  size_t batchBytes_ = 0;
  std::deque<std::vector<WriteStep>> handed_;
  size_t handedBytes_ = 0;
  size_t batches_ = 0;
  std::atomic<bool> failed_{false};
  std::optional<Status> failure_;
  std::thread worker_;  // last: it starts with everything above made
};
