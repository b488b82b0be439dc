// The pack's check: the checks of the coding threads, and the new file read
// back against what was packed.
#include "pack/pack_check.h"

#include "common/stream_digest.h"
#include "reader/archive_reader.h"

namespace {

bool SameTime(const FileTime& a, const FileTime& b) { return a.Low == b.Low && a.High == b.High; }

// The new distributable read back and held to what was packed: every entry
// in its place, with its name, size and times.
class PackedRecords {
 public:
  PackedRecords(const std::string& output, const PackResult& packed,
                const std::vector<ArchiveEntry>& entries, const CodePage& page)
      : output_(output), packed_(packed), entries_(entries), page_(page) {}

  Status Open(ArchiveReader& reader, const std::string& path,
              const std::optional<std::string>& password) const {
    Status s = reader.Open(path);
    if (s.Ok()) s = reader.Unlock(password.value_or(""));
    return s.Ok() ? s : Failed(s.Message);
  }
  Status Folder(const EntryRecord& r) {
    if (next_ >= packed_.Entries.size() || !packed_.Entries[next_].IsFolder ||
        packed_.Entries[next_].StoredName != r.Name)
      return Mismatch(r.Name, "is not the folder that was packed there");
    ++next_;
    return Success();
  }
  // The file entry r, in its place with its times; its stats in Current().
  Status File(const EntryRecord& r) {
    if (next_ >= packed_.Entries.size() || packed_.Entries[next_].IsFolder ||
        packed_.Entries[next_].StoredName != r.Name)
      return Mismatch(r.Name, "is not the file that was packed there");
    const ArchiveEntry& e = entries_[Current().InputIndex];
    if (!SameTime(r.Creation, e.Creation) || !SameTime(r.LastAccess, e.LastAccess) ||
        !SameTime(r.LastWrite, e.LastWrite))
      return Mismatch(r.Name, "has the wrong times");
    return Success();
  }
  const EntryStats& Current() const { return packed_.Entries[next_]; }
  // The file entry begun last is done.
  void Done() { ++next_; }
  Status Mismatch(const std::string& name, const std::string& what) const {
    return Damaged(DisplayPath(output_) + ": verification failed: entry '" +
                   DisplayText(page_, name) + "' " + what + "; the new file was discarded");
  }
  // The reader's result once it went through the file.
  Status Finish(const Status& read) const {
    if (!read.Ok())
      return read.Message.find("verification failed") != std::string::npos ? read
                                                                           : Failed(read.Message);
    return next_ == packed_.Entries.size() ? Success() : Failed("entries are missing");
  }

 private:
  Status Failed(const std::string& why) const {
    return Damaged(DisplayPath(output_) + ": verification failed: " + why);
  }

  const std::string& output_;
  const PackResult& packed_;
  const std::vector<ArchiveEntry>& entries_;
  const CodePage& page_;
  size_t next_ = 0;  // the entry expected next, in stored order
};

}  // namespace

// Decodes the new distributable with the core's modules and compares every
// entry with what was meant to go in: names, sizes and times, and the
// decoded bytes with the digest of the bytes that were read.
Status VerifyArchive(const std::string& path, const std::string& output,
                     const std::optional<std::string>& password, const PackResult& packed,
                     const std::vector<ArchiveEntry>& entries,
                     const std::vector<ReadRecord>& records, const CodePage& page) {
  PackedRecords expected(output, packed, entries, page);
  ArchiveReader reader;
  if (Status s = expected.Open(reader, path, password); !s.Ok()) return s;
  size_t input = 0;
  uint64_t offset = 0;
  StreamDigest digest;
  ReadCallbacks callbacks;
  callbacks.Folder = [&](const EntryRecord& r) { return expected.Folder(r); };
  callbacks.BeginFile = [&](const EntryRecord& r, bool* want) -> Status {
    if (Status s = expected.File(r); !s.Ok()) return s;
    input = expected.Current().InputIndex;
    if (static_cast<uint64_t>(r.FileSize) != records[input].Bytes || !records[input].Finished)
      return expected.Mismatch(r.Name, "has the wrong size");
    offset = 0;
    digest = StreamDigest();
    *want = true;
    return Success();
  };
  callbacks.Output = [&](const uint8_t* data, int32_t count) -> Status {
    offset += static_cast<uint64_t>(count);
    if (offset > records[input].Bytes)
      return expected.Mismatch(entries[input].Name, "decodes to too many bytes");
    digest.Add(std::span<const uint8_t>(data, static_cast<size_t>(count)));
    return Success();
  };
  callbacks.EndFile = [&](const EntryRecord& r) -> Status {
    if (offset != records[input].Bytes)
      return expected.Mismatch(r.Name, "decodes to too few bytes");
    if (digest.Value() != records[input].Digest)
      return expected.Mismatch(r.Name, "decodes to other bytes than were read");
    expected.Done();
    return Success();
  };
  return expected.Finish(reader.ReadEntries(callbacks));
}

// The check each coding thread makes of a file it coded: its coded data,
// decoded from memory with the core's decoder and the dictionary the
// expander will take, gives the bytes that were read.
FileCheck CheckCodedFiles(const std::vector<ArchiveEntry>& entries,
                          const std::vector<ReadRecord>& records, const CodePage& page,
                          CheckedFiles& checked) {
  return [&](const CodedFile& c) -> std::optional<std::string> {
    const ReadRecord& read = records[c.InputIndex];
    auto failed = [&](const std::string& what) {
      return "verification failed: entry '" + DisplayText(page, entries[c.InputIndex].Name) + "' " +
             what;
    };
    StreamDigest digest;
    digest.Add(c.Prefix);
    uint64_t bytes = c.Prefix.size();
    std::optional<std::string> problem =
        DecodeFromMemory(c.Dictionary, c.Coded, c.DataBytes, [&](const uint8_t* data, int32_t n) {
          digest.Add(std::span<const uint8_t>(data, static_cast<size_t>(n)));
          bytes += static_cast<uint64_t>(n);
        });
    if (problem) return failed("does not decode: " + *problem);
    if (!read.Finished || bytes != read.Bytes || digest.Value() != read.Digest)
      return failed("decodes to other bytes than were read");
    StreamDigest coded;
    coded.Add(c.Coded);
    checked.CodedDigest[c.InputIndex] = coded.Value();
    return std::nullopt;
  };
}

// The new distributable read back: every record as it was packed, and each
// file's coded data the bytes whose decoding the coding threads checked.
// Only the records are read; nothing is decoded again.
Status ConfirmArchive(const std::string& path, const std::string& output,
                      const std::optional<std::string>& password, const PackResult& packed,
                      const std::vector<ArchiveEntry>& entries, const CheckedFiles& checked,
                      const CodePage& page) {
  PackedRecords expected(output, packed, entries, page);
  ArchiveReader reader;
  if (Status s = expected.Open(reader, path, password); !s.Ok()) return s;
  std::vector<int64_t> codedBytes;
  for (const EntryStats& e : packed.Entries)
    if (!e.IsFolder) codedBytes.push_back(e.PackedBytes);
  StreamDigest digest;
  ReadCallbacks callbacks;
  callbacks.Folder = [&](const EntryRecord& r) { return expected.Folder(r); };
  callbacks.BeginFile = [&](const EntryRecord& r, bool* want) -> Status {
    if (Status s = expected.File(r); !s.Ok()) return s;
    if (static_cast<uint32_t>(r.FileSize) != expected.Current().FileSize)
      return expected.Mismatch(r.Name, "has the wrong size");
    if (r.StoredRefBack != expected.Current().RefBack ||
        r.PrefixLength != expected.Current().PrefixLength)
      return expected.Mismatch(r.Name, "draws on another file than was coded");
    digest = StreamDigest();
    *want = false;
    return Success();
  };
  callbacks.Output = [&](const uint8_t* data, int32_t count) -> Status {
    digest.Add(std::span<const uint8_t>(data, static_cast<size_t>(count)));
    return Success();
  };
  callbacks.EndFile = [&](const EntryRecord& r) -> Status {
    if (digest.Value() != checked.CodedDigest[expected.Current().InputIndex])
      return expected.Mismatch(r.Name, "holds other coded data than was checked");
    expected.Done();
    return Success();
  };
  return expected.Finish(reader.WalkRecords(codedBytes, callbacks));
}
