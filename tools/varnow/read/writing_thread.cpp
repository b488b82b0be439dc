// The hand-off between the reading thread and the writing thread.
#include "read/writing_thread.h"

WritingThread::WritingThread(Doer doer, HandOffLimits limits)
    : doer_(std::move(doer)), limits_(limits), worker_([this] { Work(); }) {}

Status WritingThread::Hand(WriteStep::Kind what, const EntryRecord* record, const uint8_t* data,
                           int32_t count) {
  if (failed_) return Failure();
  WriteStep& step = batch_.emplace_back();
  step.What = what;
  if (record != nullptr) step.Record = *record;
  if (count > 0) step.Data.assign(data, data + count);
  batchBytes_ += step.Data.size();
  return batch_.size() < limits_.BatchSteps && batchBytes_ < limits_.BatchBytes ? Success()
                                                                                : Send();
}

// Hands the steps gathered so far to the writing thread, waiting while much
// is waiting.
Status WritingThread::Send() {
  std::unique_lock<std::mutex> hold(lock_);
  room_.wait(hold, [&] { return failed_ || handedBytes_ < limits_.WaitingBytes; });
  if (failed_) return *failure_;
  handedBytes_ += batchBytes_;
  handed_.push_back(std::move(batch_));
  ++batches_;
  batch_.clear();
  batchBytes_ = 0;
  hold.unlock();
  changed_.notify_one();
  return Success();
}

Status WritingThread::Failure() {
  std::lock_guard<std::mutex> hold(lock_);
  return *failure_;
}

Status WritingThread::Drain(Status read) {
  if (worker_.joinable()) {
    // What is gathered goes too, unless the writing failed already.
    batch_.emplace_back().What = WriteStep::kStop;
    {
      std::lock_guard<std::mutex> hold(lock_);
      handedBytes_ += batchBytes_;
      handed_.push_back(std::move(batch_));
      ++batches_;
    }
    batch_.clear();
    batchBytes_ = 0;
    changed_.notify_all();
    worker_.join();
  }
  return failed_ ? *failure_ : read;
}

void WritingThread::Work() {
  for (;;) {
    std::vector<WriteStep> steps;
    size_t bytes = 0;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return !handed_.empty(); });
      steps = std::move(handed_.front());
      handed_.pop_front();
      for (const WriteStep& step : steps) bytes += step.Data.size();
      handedBytes_ -= bytes;
    }
    room_.notify_one();
    for (const WriteStep& step : steps) {
      if (step.What == WriteStep::kStop) return;
      // After a failure what is still handed is dropped: the reader stops
      // at its next step.
      if (failed_) continue;
      Status s = doer_(step);
      if (!s.Ok()) {
        std::lock_guard<std::mutex> hold(lock_);
        failure_ = std::move(s);
        failed_ = true;
        room_.notify_all();
      }
    }
  }
}
