// The writer's reader: the expander's entry loop shell (WalkEntries) over the
// same header reads and entry steps, with handlers of its own. The stop
// routines the shared code calls are defined here and throw the core's
// reason; the window's sink hands the decoded bytes to the reader.
#include "reader/archive_reader.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <type_traits>
#include <vector>

#include "common/text_codec.h"
#include "container/archive_header.h"
#include "entries/entry_steps.h"
#include "format/crc16.h"
#include "format/signed_core.h"
#include "host/host.h"
#include "runtime/stop.h"

namespace {

// A stop of the shared code, with the core's reason.
struct CoreStop {
  StopReason Reason;
};
// A callback refused to go on; its status is the result.
struct CallbackStop {
  Status Result;
};
// A fault the shared code does not see: a final match that runs past the
// file's size.
struct ReaderStop {
  std::string Reason;
};

void Check(Status s) {
  if (!s.Ok()) throw CallbackStop{std::move(s)};
}

// Bytes of the stream that are data, not check bytes.
int64_t StreamDataBytes(int64_t streamBytes) {
  int64_t blocks = (streamBytes + kBlockSize - 1) / kBlockSize;
  return streamBytes - 2 * blocks;
}

// The comment has no bound in the format: its length, found by looking for
// its zero byte from offset on, or -1 when the file ends first.
int64_t FindTextLength(host::File& file, int64_t offset, int64_t fileBytes, host::Error& error) {
  std::vector<uint8_t> chunk(65536);
  for (int64_t at = offset; at < fileBytes;) {
    size_t n = 0;
    error = file.ReadAt(static_cast<uint64_t>(at), chunk, n);
    if (!error && n == 0) error = host::Error{host::Failure::kOther, "the file ended early"};
    if (error) return -1;
    for (size_t i = 0; i < n; ++i)
      if (chunk[i] == 0) return at - offset + static_cast<int64_t>(i);
    at += static_cast<int64_t>(n);
  }
  return -1;
}

}  // namespace

std::string StopText(StopReason reason) {
  switch (reason) {
    case kStopReadFailed:
    case kStopCloseFailed:
      return "cannot read";
    case kStopWriteFailed:
    case kStopWriteThroughLink:
      return "cannot write";
    case kStopBlockCheck:
      return "a block fails its check";
    case kStopNameTooLong:
      return "an entry name of " + std::to_string(kNameLimit) + " bytes or more";
    case kStopUnsafeName:
      return "an unsafe entry name";
    case kStopNegativeSize:
      return "a file size of " + std::string(kSizeLimitText) + " bytes or more";
    case kStopUnfilledSlot:
      return "a reference to a history slot that no file has filled";
    case kStopPrefixTooLong:
      return "a prefix longer than its reference or its file";
    case kStopDistanceTooFar:
      return "a match reaches before the start of its data";
    case kStopMatchTooLong:
      return "a match runs past the largest size";
    case kStopArchiveEnds:
    case kStopRunAfterTooLong:
      break;
  }
  return "the archive ends early";
}

std::string NameFaultText(NameFault fault) {
  switch (fault) {
    case kNameEmptyPart:
      return "it is absolute or has an empty part";
    case kNameDotPart:
      return "it has a '.' or '..' part, which could leave the folder it is expanded in";
    case kNameColon:
      return "it names a drive or stream";
    case kNameTrimmedPart:
      return "a part ends in a dot or blank, which Windows drops";
    case kNameDevice:
      return "it names a device that Windows reserves";
    case kNameSafe:
      break;
  }
  return "it is safe";
}

[[noreturn]] void ReadError(StopReason reason) { throw CoreStop{reason}; }
[[noreturn]] void WriteError(StopReason reason) { throw CoreStop{reason}; }
[[noreturn]] void BrokenError(StopReason reason) { throw CoreStop{reason}; }

static_assert(std::is_trivially_default_constructible_v<EntryLoopState> &&
              std::is_trivially_destructible_v<EntryLoopState>);

void ArchiveReader::FreeLoop::operator()(EntryLoopState* p) const { free(p); }

ArchiveReader::ArchiveReader()
    : loop_(static_cast<EntryLoopState*>(calloc(1, sizeof(EntryLoopState)))) {
  if (!loop_) throw std::bad_alloc();
}

ArchiveReader::~ArchiveReader() { Close(); }

void ArchiveReader::Close() {
  file_.Close();
  loop_->Stream.ArchiveFile = kNoFile;
}

Status ArchiveReader::Open(const std::string& path, std::span<const KnownCore> known) {
  Close();
  info_ = ArchiveInfo{};
  info_.Path = path;
  unlocked_ = false;
  const std::string shown = DisplayPath(path);
  Status s = OpenFile(shown);
  if (s.Ok()) s = CheckSizes(shown, known);
  if (s.Ok()) s = ReadHeaderTexts(shown);
  return s;
}

Status ArchiveReader::OpenFile(const std::string& shown) {
  if (host::Error e = host::File::OpenRegular(info_.Path, file_)) {
    if (e.Kind == host::Failure::kMissing) return Refused(shown + ": no such file");
    if (e.Kind == host::Failure::kNotRegular) return Refused(shown + ": not a regular file");
    return Damaged(shown + ": cannot open: " + e.Text);
  }
  uint64_t size = 0;
  bool regular = false;
  if (host::Error e = file_.Describe(size, regular))
    return Damaged(shown + ": cannot read: " + e.Text);
  if (!regular) return Refused(shown + ": not a regular file");
  info_.FileBytes = static_cast<int64_t>(size);
  if (info_.FileBytes == kCoreSize)
    return Refused(shown + ": a bare core program of " + std::to_string(kCoreSize) +
                   " bytes; it holds no archive");
  if (info_.FileBytes < kCoreSize + 4)
    return Refused(shown + ": not a distributable: " + std::to_string(info_.FileBytes) +
                   " bytes is too short for a core and an archive header");
  if (info_.FileBytes > kLargestSize)
    return Refused(shown + ": not a distributable: " + kSizeLimitText + " bytes or more");
  return Success();
}

Status ArchiveReader::Broken(const std::string& shown, const std::string& reason) const {
  if (!info_.CoreName.empty()) return Damaged(shown + ": damaged: " + reason);
  return Refused(shown + ": not a distributable: it starts with no core this varnow knows, and " +
                 reason);
}

Status ArchiveReader::CheckSizes(const std::string& shown, std::span<const KnownCore> known) {
  // The reader starts again for each archive.
  ResetEntryLoop(*loop_, false);
  BlockStream& s = loop_->Stream;
  s.ArchiveFile = file_.Handle();
  s.ArchiveSize = static_cast<int32_t>(info_.FileBytes);
  try {
    ReadHeaderBytes(s, coreImage_, kCoreSize);
    info_.OriginalSize = ReadOriginalSize(s);
  } catch (const CoreStop&) {
    return Damaged(shown + ": cannot read: " + host::LastErrorText());
  }
  info_.Core = SniffCoreKind(coreImage_);
  // Signing rewrites two fields of a Windows core's header: the core is
  // known whatever they hold.
  const SignedFields fields = FindSignedFields(coreImage_);
  for (const KnownCore& k : known) {
    if (k.Bytes.size() == static_cast<size_t>(kCoreSize) && SameCoreBytes(k.Bytes, coreImage_)) {
      info_.Core = k.Kind;
      info_.CoreName = k.Name;
      knownCore_ = k.Bytes;
      info_.SignedFieldsDiffer = memcmp(k.Bytes.data(), coreImage_, kCoreSize) != 0;
      break;
    }
  }
  loop_->Entries.WindowsNames = info_.Core == CoreKind::kWindows;
  SizeVerdict verdict;
  try {
    verdict = CheckArchiveSize(s, coreImage_, info_.OriginalSize);
  } catch (const CoreStop&) {
    return Damaged(shown + ": cannot read: " + host::LastErrorText());
  }
  if (verdict == kSizeSigned)
    info_.CertificateBytes = LittleEndian32(coreImage_ + fields.CertificateEntry + 4);
  if (verdict == kSizeMatches || verdict == kSizeSigned) return Success();
  if (info_.CoreName.empty())
    return Broken(shown, "its size field records " + std::to_string(info_.OriginalSize) +
                             " bytes for a file of " + std::to_string(info_.FileBytes));
  return Broken(shown, "the file has " + std::to_string(info_.FileBytes) +
                           " bytes but its header records " + std::to_string(info_.OriginalSize) +
                           (verdict == kFileSmaller ? " (cut short)" : " (bytes added)"));
}

Status ArchiveReader::Reopen(std::span<const KnownCore> known) {
  const BlockStream& s = loop_->Stream;
  const std::string password(s.Password, static_cast<size_t>(s.PasswordLength));
  const bool unlocked = unlocked_;
  const std::string path = info_.Path;
  Status result = Open(path, known);
  if (result.Ok() && unlocked) result = Unlock(password);
  return result;
}

void ArchiveReader::UseKnownCoreFields() {
  const SignedFields fields = FindSignedFields(coreImage_);
  if (knownCore_.size() != static_cast<size_t>(kCoreSize) || fields.CheckSum == 0) return;
  memcpy(coreImage_ + fields.CheckSum, knownCore_.data() + fields.CheckSum, kCheckSumBytes);
  memcpy(coreImage_ + fields.CertificateEntry, knownCore_.data() + fields.CertificateEntry,
         kCertificateEntryBytes);
}

Status ArchiveReader::ReadHeaderTexts(const std::string& shown) {
  BlockStream& s = loop_->Stream;
  host::Error readError;
  const int64_t commentLength = FindTextLength(file_, kCoreSize + 4, info_.ArchiveEnd(), readError);
  if (readError) return Damaged(shown + ": cannot read: " + readError.Text);
  if (commentLength < 0) return Broken(shown, "the archive header is cut short");
  try {
    std::vector<char> text(
        static_cast<size_t>(std::max<int64_t>(commentLength + 1, kRunAfterLimit)));
    ReadHeaderString(s, text.data(), static_cast<int32_t>(commentLength + 1));
    info_.Comment.assign(text.data(), static_cast<size_t>(commentLength));
    if (!ReadHeaderString(s, text.data(), kRunAfterLimit))
      return Broken(
          shown, "the run-after command has " + std::to_string(kRunAfterLimit) + " bytes or more");
    info_.RunAfter = text.data();
    ReadProtectionHeader(s);
  } catch (const CoreStop&) {
    return Broken(shown, "the archive header is cut short");
  }
  info_.IsProtected = s.IsProtected;
  info_.CheckValue = s.CheckValue;
  uint64_t at = 0;
  if (host::Error e = file_.Position(at)) return Damaged(shown + ": cannot read: " + e.Text);
  info_.StreamOffset = static_cast<int32_t>(at);
  if (info_.StreamOffset >= info_.ArchiveEnd())
    return Broken(shown, "the archive has no entries (nothing after its header)");
  return Success();
}

CodePage ArchiveReader::NamesCodePage() const {
  if (page_) return *page_;
  CodePage page;
  // A default the system does not know shows the names' bytes as they are.
  if (!ChooseCodePage(DefaultCodePageName(info_.Core == CoreKind::kWindows), page).Ok())
    page = *ParseCodePage("UTF-8");
  return page;
}

Status ArchiveReader::Unlock(const std::string& password) {
  if (!info_.IsProtected) {
    unlocked_ = true;
    return Success();
  }
  const std::string shown = DisplayPath(info_.Path);
  // The core keeps at most kPasswordLimit - 1 bytes; a longer line is a wrong answer there.
  if (password.size() >= static_cast<size_t>(kPasswordLimit) ||
      Crc16Of(reinterpret_cast<const uint8_t*>(password.data()),
              static_cast<int32_t>(password.size())) != info_.CheckValue)
    return Refused(shown + ": wrong password");
  BlockStream& s = loop_->Stream;
  memcpy(s.Password, password.data(), password.size());
  s.Password[password.size()] = 0;
  s.PasswordLength = static_cast<int32_t>(password.size());
  unlocked_ = true;
  return Success();
}

// One pass over the entries: the handlers that WalkEntries calls, and what
// they keep to describe where a stop happened.
struct ArchiveReader::Walk {
  Walk(ArchiveReader& reader, const ReadCallbacks& callbacks, CodePage page)
      : Reader(reader), Callbacks(callbacks), Page(std::move(page)) {}

  ArchiveReader& Reader;
  const ReadCallbacks& Callbacks;
  CodePage Page;
  int64_t DataTotal = 0;
  int64_t EntryIndex = 1;          // of the entry being read, from 1
  int32_t EntryStart = 0;          // payload bytes before it
  int32_t DataStart = 0;           // payload bytes before the current file's data
  EntryRecord Record;              // the current entry
  bool TakesCoded = false;         // coded data is taken as it stands, not decoded
  std::span<const int64_t> Coded;  // then each file's coded bytes
  size_t File = 0;                 // the next of them

  EntryLoopState& Loop() const { return *Reader.loop_; }
  int32_t Consumed() const { return Loop().Stream.ConsumedCount; }

  // The name just read, as stored.
  void TakeName(bool folder) {
    const EntryState& e = Loop().Entries;
    Record = EntryRecord{};
    Record.Name.assign(e.EntryName, static_cast<size_t>(e.EntryNameLength));
    Record.IsFolder = folder;
  }
  // The entry is done: the next one starts here, with no name read yet.
  void Finished() {
    if (Callbacks.Progress) Callbacks.Progress(Consumed(), DataTotal);
    ++EntryIndex;
    EntryStart = Consumed();
    Loop().Entries.EntryNameLength = -1;
  }

  static void Folder(void* self) {
    Walk& w = *static_cast<Walk*>(self);
    w.TakeName(true);
    w.Record.RecordBytes = w.Consumed() - w.EntryStart;
    if (w.Callbacks.Folder) Check(w.Callbacks.Folder(w.Record));
    w.Finished();
  }

  static OutputSink BeginFile(void* self) {
    Walk& w = *static_cast<Walk*>(self);
    const EntryLoopState& x = w.Loop();
    const EntryHeader& h = x.Entries.Header;
    w.TakeName(false);
    w.Record.StoredRefBack = h.StoredRefBack;
    w.Record.Creation = h.CreationTime;
    w.Record.LastAccess = h.LastAccessTime;
    w.Record.LastWrite = h.LastWriteTime;
    w.Record.FileSize = h.FileSize;
    w.Record.RefSlot = x.History.RefSlot;
    w.Record.PrefixLength = h.PrefixLength;
    w.Record.RecordBytes = w.Consumed() - w.EntryStart;
    bool wantBytes = false;
    if (w.Callbacks.BeginFile) Check(w.Callbacks.BeginFile(w.Record, &wantBytes));
    w.Loop().Entries.Skipping = !wantBytes;
    w.DataStart = w.Consumed();
    return wantBytes ? Deliver : nullptr;
  }

  // In place of the decoder, when the coded data is taken as it stands: the
  // next Coded[File] payload bytes, handed on whole.
  static void TakeData(void* self) {
    Walk& w = *static_cast<Walk*>(self);
    if (w.File == w.Coded.size()) throw ReaderStop{"more file entries than were written"};
    BlockStream& s = w.Loop().Stream;
    for (int64_t left = w.Coded[w.File++]; left > 0;) {
      const int32_t run = BytesInBlock(s);
      if (run > 0) {
        const int32_t take = static_cast<int32_t>(std::min<int64_t>(run, left));
        if (w.Callbacks.Output) Check(w.Callbacks.Output(NextBlockBytes(s), take));
        TakeBlockBytes(s, take);
        left -= take;
      } else {
        const uint8_t byte = NextArchiveByte(s);
        if (w.Callbacks.Output) Check(w.Callbacks.Output(&byte, 1));
        --left;
      }
    }
  }

  static void EndFile(void* self) {
    Walk& w = *static_cast<Walk*>(self);
    EntryLoopState& x = w.Loop();
    const EntryHeader& h = x.Entries.Header;
    const int32_t target = h.FileSize - h.PrefixLength;
    // Decoded: a final match past the size is damage, seen before the last
    // bytes are handed on.
    if (!w.TakesCoded && x.Decoder.BytesDecoded > (target > 0 ? target : 0))
      throw ReaderStop{"the last match of entry '" + DisplayText(w.Page, w.Record.Name) +
                       "' runs " + std::to_string(x.Decoder.BytesDecoded - target) +
                       " bytes past its size"};
    if (!w.TakesCoded && !x.Entries.Skipping) FinalFlush(x.Window);
    w.Record.PackedBytes = w.Consumed() - w.DataStart;
    if (w.Callbacks.EndFile) Check(w.Callbacks.EndFile(w.Record));
    w.Finished();
  }

  static void Deliver(void* self, const uint8_t* data, int32_t count) {
    Walk& w = *static_cast<Walk*>(self);
    if (w.Callbacks.Output) Check(w.Callbacks.Output(data, count));
    if (w.Callbacks.Progress) w.Callbacks.Progress(w.Consumed(), w.DataTotal);
  }

  // What a stop of the shared code means, and where in the archive it came.
  std::string Explain(StopReason reason) const {
    const EntryState& e = Loop().Entries;
    const bool nameRead = e.EntryNameLength >= 0;
    const std::string name =
        nameRead
            ? DisplayText(Page, std::string(e.EntryName, static_cast<size_t>(e.EntryNameLength)))
            : "";
    const int32_t at = Consumed();
    const std::string where = " (entry " + std::to_string(EntryIndex) +
                              (nameRead && reason != kStopUnsafeName ? ", '" + name + "'" : "") +
                              ", payload byte " + std::to_string(at) + ")";
    switch (reason) {
      case kStopReadFailed:
      case kStopCloseFailed:
      case kStopWriteFailed:
      case kStopWriteThroughLink:
        return StopText(reason) + where;
      case kStopBlockCheck:
        return "damaged: block " + std::to_string(at / kBlockDataSize + 1) + " fails its check" +
               where;
      case kStopUnsafeName:
        return "damaged: unsafe entry name '" + name +
               "': " + NameFaultText(FaultOfName(e.EntryName, e.EntryNameLength, e.WindowsNames)) +
               where;
      default:
        return "damaged: " + StopText(reason) + where;
    }
  }
};

Status ArchiveReader::ReadEntries(const ReadCallbacks& callbacks) {
  const std::string shown = DisplayPath(info_.Path);
  if (!file_.IsOpen()) return Damaged(shown + ": not open");
  if (info_.IsProtected && !unlocked_) return Refused(shown + ": protected; a password is needed");
  Walk walk(*this, callbacks, NamesCodePage());
  walk.DataTotal = PayloadBytes();
  loop_->Entries.EntryNameLength = -1;
  const EntryHandlers handlers = {Walk::Folder, Walk::BeginFile, Walk::EndFile, &walk, nullptr};
  return Run(walk, [&] { WalkEntries(*loop_, coreImage_, handlers); });
}

// Runs a pass, then closes the file; a stop of the pass as its result.
Status ArchiveReader::Run(const Walk& walk, const std::function<void()>& pass) {
  const std::string shown = DisplayPath(info_.Path);
  Status result;
  try {
    pass();
  } catch (const CallbackStop& stop) {
    result = stop.Result;
  } catch (const ReaderStop& stop) {
    result = Damaged(shown + ": damaged: " + stop.Reason);
  } catch (const CoreStop& stop) {
    result = Damaged(shown + ": " + walk.Explain(stop.Reason));
    if (stop.Reason == kStopBlockCheck && loop_->Stream.ConsumedCount < kBlockDataSize)
      result = FirstBlockFails(result);
  }
  Close();
  return result;
}

// A password whose check value matches by chance (one in 65536) is taken,
// and then the first block fails its check; so would it with any password
// where that block is damaged. A wrong key fails every block, damage mostly
// one: the second block tells them apart.
Status ArchiveReader::FirstBlockFails(const Status& damaged) {
  const BlockStream& s = loop_->Stream;
  if (!info_.IsProtected || s.PasswordLength == 0) return damaged;
  const std::string shown = DisplayPath(info_.Path);
  const int64_t second = info_.StreamOffset + kBlockSize;
  const int64_t length = std::min<int64_t>(kBlockSize, info_.ArchiveEnd() - second);
  if (length <= 2)
    return Damaged(shown +
                   ": block 1 fails its check: the password is wrong (its check value "
                   "matches the right one's by chance), or the file is damaged there");
  std::vector<uint8_t> block(static_cast<size_t>(length));
  size_t got = 0;
  if (file_.ReadAt(static_cast<uint64_t>(second), block, got) || got != block.size())
    return damaged;
  // The key runs on from where the first block's 4096 data bytes left it.
  for (int64_t i = 0; i < length - 2; ++i)
    block[size_t(i)] ^= static_cast<uint8_t>(s.Password[(kBlockDataSize + i) % s.PasswordLength]);
  if (Crc16Feed(0, block.data(), static_cast<int32_t>(length)) == 0) return damaged;
  return Refused(shown +
                 ": wrong password: its check value matches the right one's by chance, "
                 "but the data does not unscramble with it");
}

Status ArchiveReader::ReadPayload(const std::function<Status(std::span<const uint8_t>)>& take) {
  const std::string shown = DisplayPath(info_.Path);
  if (!file_.IsOpen()) return Damaged(shown + ": not open");
  if (info_.IsProtected && !unlocked_) return Refused(shown + ": protected; a password is needed");
  const ReadCallbacks none;
  Walk walk(*this, none, NamesCodePage());
  return Run(walk, [&] {
    BlockStream& s = loop_->Stream;
    s.EndOfArchive = false;
    while (!s.EndOfArchive) {
      const int32_t run = BytesInBlock(s);
      if (run > 0) {
        Check(take(std::span<const uint8_t>(NextBlockBytes(s), size_t(run))));
        TakeBlockBytes(s, run);
      } else {
        const uint8_t byte = NextArchiveByte(s);
        Check(take(std::span<const uint8_t>(&byte, 1)));
      }
    }
  });
}

int64_t ArchiveReader::PayloadBytes() const {
  return StreamDataBytes(info_.ArchiveEnd() - info_.StreamOffset);
}

Status ArchiveReader::WalkRecords(std::span<const int64_t> codedBytes,
                                  const ReadCallbacks& callbacks) {
  const std::string shown = DisplayPath(info_.Path);
  if (!file_.IsOpen()) return Damaged(shown + ": not open");
  if (info_.IsProtected && !unlocked_) return Refused(shown + ": protected; a password is needed");
  Walk walk(*this, callbacks, NamesCodePage());
  walk.DataTotal = PayloadBytes();
  walk.TakesCoded = true;
  walk.Coded = codedBytes;
  loop_->Entries.EntryNameLength = -1;
  const EntryHandlers handlers = {Walk::Folder, Walk::BeginFile, Walk::EndFile, &walk,
                                  Walk::TakeData};
  return Run(walk, [&] {
    WalkEntries(*loop_, coreImage_, handlers);
    if (walk.File != codedBytes.size()) throw ReaderStop{"fewer file entries than were written"};
  });
}

namespace {

// What one thread decodes from memory with: the decoder, the window and a
// stream over the coded bytes. Taken zeroed from the system once per thread.
struct MemoryDecode {
  DecoderState Decoder;
  OutputWindow Window;
  BlockStream Stream;
};
struct FreeMemoryDecode {
  void operator()(MemoryDecode* p) const { free(p); }
};
static_assert(std::is_trivially_default_constructible_v<MemoryDecode>);

void TakeDecoded(void* context, const uint8_t* data, int32_t count) {
  (*static_cast<const std::function<void(const uint8_t*, int32_t)>*>(context))(data, count);
}

}  // namespace

std::optional<std::string> DecodeFromMemory(
    std::span<const uint8_t> dictionary, std::span<const uint8_t> coded, int64_t dataBytes,
    const std::function<void(const uint8_t*, int32_t)>& take) {
  thread_local std::unique_ptr<MemoryDecode, FreeMemoryDecode> state(
      static_cast<MemoryDecode*>(calloc(1, sizeof(MemoryDecode))));
  if (!state) throw std::bad_alloc();
  if (coded.size() > size_t(kLargestSize) || dataBytes > kLargestSize ||
      dictionary.size() > kDictionaryLimit)
    return "more than the format holds";
  BlockStream& s = state->Stream;
  s.ArchiveFile = kNoFile;
  s.Source = coded.data();
  s.SourceLeft = static_cast<int32_t>(coded.size());
  s.BlockDataLength = 0;
  s.ConsumedCount = 0;
  s.EndOfArchive = false;
  s.IsProtected = false;
  s.PasswordLength = 0;
  OutputWindow& w = state->Window;
  // Nothing of it is captured: the history is the writer's own.
  static const uint8_t kNothing[1] = {};
  StartWindow(w, dictionary.empty() ? kNothing : dictionary.data(),
              static_cast<int32_t>(dictionary.size()), const_cast<uint8_t*>(kNothing), 0, 0);
  w.Sink = TakeDecoded;
  w.SinkContext = const_cast<std::function<void(const uint8_t*, int32_t)>*>(&take);
  const int32_t target = static_cast<int32_t>(dataBytes);
  try {
    ResetDecoder(state->Decoder);
    DecodeEntryData(state->Decoder, s, w, target);
    const int32_t over = state->Decoder.BytesDecoded - (target > 0 ? target : 0);
    if (over > 0) return "its last match runs " + std::to_string(over) + " bytes past its size";
    FinalFlush(w);
  } catch (const CoreStop& stop) {
    // What ends early here is the coded data, not the archive.
    return stop.Reason == kStopArchiveEnds ? std::string("its coded data ends early")
                                           : StopText(stop.Reason);
  }
  if (s.ConsumedCount != static_cast<int32_t>(coded.size()))
    return "it takes " + std::to_string(s.ConsumedCount) + " of its " +
           std::to_string(coded.size()) + " coded bytes";
  return std::nullopt;
}
