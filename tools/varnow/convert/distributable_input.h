// A distributable as an EntrySequence. The reader walks its entries with
// callbacks, so the walk runs on a thread of its own and waits at each entry
// and each piece of decoded bytes until they are asked for: one entry, and
// one piece of it, at a time, however large the archive.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/text_codec.h"
#include "convert/entry_sequence.h"
#include "reader/archive_reader.h"

class DistributableInput : public EntrySequence {
 public:
  // reader: opened and unlocked; its names are in page. The walk starts at once.
  DistributableInput(ArchiveReader& reader, const CodePage& page);
  // Stops the walk where it is and waits for its thread.
  ~DistributableInput() override;

  Status Next(SequenceEntry& entry, bool& more) override;
  Status Read(std::span<uint8_t> out, size_t& got) override;

 private:
  enum class Slot { kEmpty, kEntry, kBytes, kEnd };

  void Walk(ArchiveReader& reader);
  // Hands the slot over and waits until it is taken; false when abandoned.
  Status Offer(Slot slot);
  Status Announce(const EntryRecord& r);

  const CodePage page_;
  std::mutex lock_;
  std::condition_variable changed_;
  Slot slot_ = Slot::kEmpty;
  SequenceEntry entry_;
  const uint8_t* bytes_ = nullptr;
  size_t length_ = 0;
  Status end_;
  bool abandoned_ = false;
  std::thread walker_;
};
