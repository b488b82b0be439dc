// The walk's thread offers one slot at a time (an entry, a piece of bytes,
// or the end) and waits until the reading side has taken it; the bytes stay
// in the decoder's window meanwhile, so nothing is copied in between.
#include "convert/distributable_input.h"

#include <string.h>

#include <algorithm>

#include "read/extract_destination.h"

DistributableInput::DistributableInput(ArchiveReader& reader, const CodePage& page) : page_(page) {
  walker_ = std::thread([this, &reader] { Walk(reader); });
}

DistributableInput::~DistributableInput() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    abandoned_ = true;
  }
  changed_.notify_all();
  walker_.join();
}

Status DistributableInput::Offer(Slot slot) {
  std::unique_lock<std::mutex> hold(lock_);
  slot_ = slot;
  changed_.notify_all();
  changed_.wait(hold, [&] { return abandoned_ || slot_ == Slot::kEmpty; });
  if (abandoned_) return Damaged("the reading stopped");
  return Success();
}

// An entry's name in UTF-8 with '/' between folders, checked as extract
// checks it, and its times.
Status DistributableInput::Announce(const EntryRecord& r) {
  std::string name;
  if (Status s = EntrySlashName(r.Name, page_, r.IsFolder, name); !s.Ok()) return s;
  {
    std::lock_guard<std::mutex> hold(lock_);
    entry_ = SequenceEntry{};
    entry_.Name = std::move(name);
    entry_.Kind = r.IsFolder ? SequenceKind::kFolder : SequenceKind::kFile;
    entry_.Size = r.IsFolder ? 0 : uint64_t(r.FileSize);
    entry_.Creation = r.Creation;
    entry_.LastAccess = r.LastAccess;
    entry_.LastWrite = r.LastWrite;
  }
  return Offer(Slot::kEntry);
}

void DistributableInput::Walk(ArchiveReader& reader) {
  ReadCallbacks callbacks;
  callbacks.Folder = [&](const EntryRecord& r) { return Announce(r); };
  callbacks.BeginFile = [&](const EntryRecord& r, bool* want) {
    *want = true;
    return Announce(r);
  };
  callbacks.Output = [&](const uint8_t* data, int32_t count) {
    if (count <= 0) return Success();
    {
      std::lock_guard<std::mutex> hold(lock_);
      bytes_ = data;
      length_ = size_t(count);
    }
    return Offer(Slot::kBytes);
  };
  callbacks.EndFile = [](const EntryRecord&) { return Success(); };
  Status result = reader.ReadEntries(callbacks);
  std::lock_guard<std::mutex> hold(lock_);
  end_ = std::move(result);
  slot_ = Slot::kEnd;
  changed_.notify_all();
}

Status DistributableInput::Next(SequenceEntry& entry, bool& more) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [&] { return slot_ != Slot::kEmpty; });
    if (slot_ == Slot::kEnd) {
      more = false;
      return end_;
    }
    const bool isEntry = slot_ == Slot::kEntry;
    if (isEntry) entry = std::move(entry_);
    slot_ = Slot::kEmpty;  // an entry taken, or the rest of the one before passed over
    changed_.notify_all();
    if (isEntry) {
      more = true;
      return Success();
    }
  }
}

Status DistributableInput::Read(std::span<uint8_t> out, size_t& got) {
  got = 0;
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return slot_ != Slot::kEmpty; });
  if (slot_ == Slot::kEnd && !end_.Ok()) return end_;
  if (slot_ != Slot::kBytes) return Success();  // the entry's bytes are all read
  got = std::min(out.size(), length_);
  memcpy(out.data(), bytes_, got);
  bytes_ += got;
  length_ -= got;
  if (length_ == 0) {
    slot_ = Slot::kEmpty;
    changed_.notify_all();
  }
  return Success();
}
