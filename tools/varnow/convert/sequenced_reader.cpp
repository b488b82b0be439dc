// One pass over the archive under one lock: a stream whose file the pass is
// at reads it straight; one whose file lies ahead moves the pass on, holding
// the rest of the file being read and every file passed over; one whose
// file was passed over reads what is held.
#include "convert/sequenced_reader.h"

#include <string.h>

#include <algorithm>

namespace {

// Each read of a passed-over file's rest asks the sequence for at most this much, so one held
// piece is at most 256 KiB.
constexpr size_t kPieceBytes = size_t{256} << 10;

std::string Number(uint64_t n) { return std::to_string(n); }

class SequencedStream : public EntryStream {
 public:
  SequencedStream(SequencedReader& reader, size_t item, ReadRecord& record)
      : reader_(reader), item_(item), record_(record) {}

  // Fill either fills all of out or returns a problem, so every byte counted in done_ and the
  // digest was really handed over.
  std::optional<std::string> Read(std::span<uint8_t> out) override {
    if (std::optional<std::string> problem = reader_.Fill(item_, done_, out)) return problem;
    done_ += out.size();
    digest_.Add(out);
    return std::nullopt;
  }

  // The reader's check comes first, so the record is marked finished only when the archive held no
  // more bytes than its header said.
  std::optional<std::string> Finish() override {
    if (std::optional<std::string> problem = reader_.Finish(item_, done_)) return problem;
    record_.Bytes = done_;
    record_.Digest = digest_.Value();
    record_.Finished = true;
    return std::nullopt;
  }

 private:
  SequencedReader& reader_;
  size_t item_;
  ReadRecord& record_;
  uint64_t done_ = 0;
  StreamDigest digest_;
};

}  // namespace

SequencedReader::SequencedReader(EntrySequence& sequence, std::vector<SequencedItem> items,
                                 std::vector<ReadRecord>& records, std::string spillFolder,
                                 size_t memoryBudget)
    : sequence_(sequence),
      items_(std::move(items)),
      records_(records),
      held_(items_.size()),
      spillFolder_(std::move(spillFolder)),
      budget_(memoryBudget) {
  // itemAt_ maps an entry's position in the archive's pass to its index in items_; only files are
  // mapped, so folders and other entries stay kNone and are passed over.
  for (size_t i = 0; i < items_.size(); ++i) {
    if (!items_[i].IsFile) continue;
    if (items_[i].Ordinal >= itemAt_.size()) itemAt_.resize(items_[i].Ordinal + 1, kNone);
    itemAt_[items_[i].Ordinal] = i;
  }
}

SequencedReader::~SequencedReader() = default;

std::optional<std::string> SequencedReader::Open(size_t entry,
                                                 std::unique_ptr<EntryStream>& stream) {
  stream = std::make_unique<SequencedStream>(*this, entry, records_[entry]);
  return std::nullopt;
}

// at is how far the caller has read; it matters only when the file's bytes were held, since held
// bytes are taken from a cursor of their own.
std::optional<std::string> SequencedReader::Fill(size_t item, uint64_t at, std::span<uint8_t> out) {
  std::lock_guard<std::mutex> hold(lock_);
  while (!out.empty()) {
    Held& held = held_[item];
    if (held.Present) return TakeHeld(held, at, out);
    // After MoveTo the pass is at item's entry (its last step makes it current), so the next turn
    // of the loop reads from the sequence.
    if (current_ != item) {
      if (std::optional<std::string> problem = MoveTo(item)) return problem;
      continue;
    }
    size_t got = 0;
    if (Status s = sequence_.Read(out, got); !s.Ok()) return s.Message;
    // The entry ran out before out was full, so it is shorter than the listed size.
    if (got == 0)
      return "the archive holds " + Number(currentTaken_) + " bytes of it, its header said " +
             Number(items_[item].Size);
    currentTaken_ += got;
    at += got;
    out = out.subspan(got);
  }
  return std::nullopt;
}

std::optional<std::string> SequencedReader::Finish(size_t item, uint64_t at) {
  std::lock_guard<std::mutex> hold(lock_);
  Held& held = held_[item];
  // Without held bytes or a current entry, only what the stream read so far is known.
  uint64_t holds = at;
  if (held.Present) {
    holds = held.Base + held.Length;
    Release(held);
  } else if (current_ == item) {
    uint8_t extra;
    size_t got = 0;
    if (Status s = sequence_.Read(std::span<uint8_t>(&extra, 1), got); !s.Ok()) return s.Message;
    holds += got;
    current_ = kNone;
  }
  // For example, a size of 100 with 100 bytes read and one more found gives 101, which is refused.
  if (holds > items_[item].Size)
    return "the archive holds more bytes of it than the " + Number(items_[item].Size) +
           " its header said";
  return std::nullopt;
}

// Moves the pass on to item's entry, holding what it goes over that is to be
// read later.
std::optional<std::string> SequencedReader::MoveTo(size_t item) {
  const size_t target = items_[item].Ordinal;
  // started_ counts the entries the pass has begun; once past the target, its start is gone and,
  // as Fill found nothing held, it cannot be read.
  if (started_ > target) return "read out of order: the archive's pass is already past it";
  // The current file's stream has not finished, so its remaining bytes are held before the pass
  // leaves it.
  if (current_ != kNone) {
    if (std::optional<std::string> problem = HoldRest(current_)) return problem;
  }
  current_ = kNone;
  while (started_ <= target) {
    SequenceEntry entry;
    bool more = false;
    if (Status s = sequence_.Next(entry, more); !s.Ok()) return s.Message;
    if (!more) return std::string("the archive ended before it; it changed since it was listed");
    const size_t ordinal = started_++;
    const size_t at = ordinal < itemAt_.size() ? itemAt_[ordinal] : kNone;
    if (at == kNone) continue;
    // A size that only the listing pass counted is not compared here.
    if (entry.Name != items_[at].Name || (entry.SizeKnown && entry.Size != items_[at].Size))
      return "the archive changed since it was listed: entry " + Number(ordinal + 1) + " is now " +
             entry.Name;
    current_ = at;
    currentTaken_ = 0;
    // A file met on the way is read in full into held, with currentTaken_ at 0, so a later stream
    // for it finds its bytes.
    if (at != item) {
      if (std::optional<std::string> problem = HoldRest(at)) return problem;
      current_ = kNone;
    }
  }
  return std::nullopt;
}

// Holds the rest of the current entry's bytes, which was item's, up to one
// byte past its size (which is enough to tell that it holds more).
std::optional<std::string> SequencedReader::HoldRest(size_t item) {
  Held& held = held_[item];
  held.Present = true;
  // Bytes before Base were already given straight to the stream.
  held.Base = currentTaken_;
  // The rest of the size plus one byte: a size of 1000 with 300 taken gives 701. If more than the
  // size was taken, only the one byte is wanted.
  const uint64_t wanted = items_[item].Size + 1 - std::min(items_[item].Size, currentTaken_);
  std::vector<uint8_t> piece(kPieceBytes);
  while (held.Length < wanted) {
    const size_t ask = size_t(std::min<uint64_t>(kPieceBytes, wanted - held.Length));
    size_t got = 0;
    if (Status s = sequence_.Read(std::span<uint8_t>(piece.data(), ask), got); !s.Ok())
      return s.Message;
    // The entry ended; a short file shows up later when TakeHeld runs out of pieces.
    if (got == 0) break;
    if (std::optional<std::string> problem =
            Keep(held, std::span<const uint8_t>(piece.data(), got)))
      return problem;
  }
  return std::nullopt;
}

std::optional<std::string> SequencedReader::Keep(Held& held, std::span<const uint8_t> bytes) {
  Piece piece;
  piece.Length = bytes.size();
  // Bytes stay in memory while the budget allows; past it they go to a temporary file, made on the
  // first need and only ever appended to at spillEnd_.
  if (heldInMemory_ + bytes.size() <= budget_) {
    piece.Bytes.assign(bytes.begin(), bytes.end());
    heldInMemory_ += bytes.size();
    heldInMemoryTotal_ += bytes.size();
  } else {
    if (!spill_.IsOpen()) {
      if (host::Error e = host::CreateSpill(spillFolder_, spill_))
        return "cannot make a temporary file in " + spillFolder_ + ": " + e.Text;
    }
    if (host::Error e = spill_.WriteAt(spillEnd_, bytes))
      return "cannot write a temporary file in " + spillFolder_ + ": " + e.Text;
    piece.SpillOffset = spillEnd_;
    spillEnd_ += bytes.size();
  }
  held.Length += bytes.size();
  held.Pieces.push_back(std::move(piece));
  return std::nullopt;
}

std::optional<std::string> SequencedReader::TakeHeld(Held& held, uint64_t at,
                                                     std::span<uint8_t> out) {
  // Held bytes are handed out in order from NextPiece and InPiece; a read before Base asks for
  // bytes already given out.
  if (at < held.Base) return std::string("read out of order within the file");
  while (!out.empty()) {
    if (held.NextPiece == held.Pieces.size())
      return "the archive holds " + Number(held.Base + held.Length) +
             " bytes of it, its header said more";
    const Piece& piece = held.Pieces[held.NextPiece];
    const size_t n = std::min(out.size(), piece.Length - held.InPiece);
    // Every piece has at least one byte, so empty Bytes marks a piece kept in the temporary file.
    if (piece.Bytes.empty()) {
      size_t got = 0;
      host::Error e = spill_.ReadAt(piece.SpillOffset + held.InPiece, out.first(n), got);
      if (e || got != n)
        return "cannot read back a temporary file in " + spillFolder_ + ": " +
               (e ? e.Text : std::string("it ended early"));
    } else {
      memcpy(out.data(), piece.Bytes.data() + held.InPiece, n);
    }
    out = out.subspan(n);
    held.InPiece += n;
    if (held.InPiece == piece.Length) {
      ++held.NextPiece;
      held.InPiece = 0;
    }
  }
  return std::nullopt;
}

void SequencedReader::Release(Held& held) {
  // Only the bytes held in memory go back to the budget; the temporary file's space is not reused,
  // and Present stays true.
  for (const Piece& piece : held.Pieces) heldInMemory_ -= piece.Bytes.size();
  held.Pieces.clear();
  held.Pieces.shrink_to_fit();
}
