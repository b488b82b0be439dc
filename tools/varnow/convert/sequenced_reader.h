// The writer asks for files in its own order (folders, then files grouped by
// extension), on several threads; an archive gives them in the order they
// lie. SequencedReader serves the first from the second in one pass: the
// file asked for is read straight from the archive when the pass is at it;
// a file the pass must go over first is held until it is asked for, in
// memory up to a budget and past it in an unnamed temporary file beside the
// output, and let go as soon as it was read. Nothing is held when the two
// orders agree.
#pragma once

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/stream_digest.h"
#include "convert/entry_sequence.h"
#include "host/host.h"
#include "pack/source_files.h"
#include "writer/archive_writer.h"

struct SequencedItem {
  size_t Ordinal = 0;  // the entry's position in the sequence, from 0
  std::string Name;    // as the listing pass saw it, to notice a changed archive
  uint64_t Size = 0;
  bool IsFile = false;
};

class SequencedReader : public EntryReader {
 public:
  // items: by input index; records: by input index, what was read of each.
  SequencedReader(EntrySequence& sequence, std::vector<SequencedItem> items,
                  std::vector<ReadRecord>& records, std::string spillFolder,
                  size_t memoryBudget = size_t{32} << 20);
  ~SequencedReader() override;
  std::optional<std::string> Open(size_t entry, std::unique_ptr<EntryStream>& stream) override;

  // Bytes that were held in memory and in the temporary file, in all.
  uint64_t HeldInMemory() const { return heldInMemoryTotal_; }
  uint64_t HeldOnDisk() const { return spillEnd_; }

  // For the streams: exactly out.size() bytes of item's from offset at.
  std::optional<std::string> Fill(size_t item, uint64_t at, std::span<uint8_t> out);
  // After all of item's bytes: the reason when the archive holds more.
  std::optional<std::string> Finish(size_t item, uint64_t at);

 private:
  struct Piece {
    std::vector<uint8_t> Bytes;  // in memory, or
    uint64_t SpillOffset = 0;    // in the temporary file when Bytes is empty
    size_t Length = 0;
  };
  // What is held of an item the pass went over: its bytes from Base on.
  struct Held {
    bool Present = false;
    uint64_t Base = 0;  // bytes read straight before the pass moved on
    uint64_t Length = 0;
    std::vector<Piece> Pieces;
    size_t NextPiece = 0;  // where the item's reader is, within Pieces
    size_t InPiece = 0;
  };
  static constexpr size_t kNone = ~size_t{0};

  std::optional<std::string> MoveTo(size_t item);
  std::optional<std::string> HoldRest(size_t item);
  std::optional<std::string> Keep(Held& held, std::span<const uint8_t> bytes);
  std::optional<std::string> TakeHeld(Held& held, uint64_t at, std::span<uint8_t> out);
  void Release(Held& held);

  std::mutex lock_;
  EntrySequence& sequence_;
  std::vector<SequencedItem> items_;
  std::vector<ReadRecord>& records_;
  std::vector<size_t> itemAt_;  // by ordinal: the item, or kNone
  std::vector<Held> held_;      // by item
  std::string spillFolder_;
  size_t budget_;
  size_t started_ = 0;      // entries the pass has begun
  size_t current_ = kNone;  // the item whose bytes the pass is at
  uint64_t currentTaken_ = 0;
  size_t heldInMemory_ = 0;
  uint64_t heldInMemoryTotal_ = 0;
  host::File spill_;
  uint64_t spillEnd_ = 0;
};
