// `varnow convert IN OUT`: a zip, tar, 7z or cpio archive into a
// distributable, a distributable into a zip or tar, or a distributable into
// another distributable. Into a distributable, IN is read twice: once to list
// its entries (every name checked and reported before anything is written),
// once to hand the files' bytes to the writer as pack does, straight from the
// archive without unpacking it. Into a zip or tar, the distributable is
// decoded once, entry by entry, into the new archive. OUT is written under
// a temporary name and renamed into place, as pack writes.
#include <stdio.h>

#include <algorithm>

#include "common/core_identity.h"
#include "common/name_patterns.h"
#include "common/password_input.h"
#include "convert/distributable_input.h"
#include "convert/plain_archives.h"
#include "convert/sequenced_reader.h"
#include "format/program_head.h"
#include "pack/distributable_output.h"
#include "pack/make_distributable.h"
#include "read/extract_destination.h"
#include "reader/read_session.h"

namespace {

// A distributable keeps no time for a folder; in a zip or tar it gets
// 1980-01-01 00:00:00 UTC, the first time zip's DOS field holds, so that
// every format shows the same.
constexpr int64_t kFolderTime = 315532800;

void Warn(const std::string& message) { fprintf(stderr, "varnow: warning: %s\n", message.c_str()); }

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// OUT's kind: a plain archive by --format or by its name, else a distributable.
Status ChooseOutput(const ConvertCommand& c, std::optional<PlainFormat>& plain) {
  static const std::pair<const char*, PlainFormat> kByName[] = {
      {".zip", PlainFormat::kZip},         {".tar", PlainFormat::kTar},
      {".tar.gz", PlainFormat::kTarGzip},  {".tgz", PlainFormat::kTarGzip},
      {".tar.xz", PlainFormat::kTarXz},    {".txz", PlainFormat::kTarXz},
      {".tar.zst", PlainFormat::kTarZstd}, {".tzst", PlainFormat::kTarZstd}};
  plain.reset();
  if (!c.Format.empty()) {
    if (c.Format == "distributable") return Success();
    for (const auto& [name, format] : kByName)
      if (c.Format == name + 1) plain = format;
    if (!plain)
      return Refused("--format " + DisplayPath(c.Format) +
                     ": give zip, tar, tar.gz, tar.xz, tar.zst or distributable");
    return Success();
  }
  const std::string lower = LowerAscii(c.Make.Output);
  for (const auto& [name, format] : kByName)
    if (EndsWith(lower, name)) plain = format;
  return Success();
}

// The options that only a distributable takes, refused for a zip or tar OUT.
Status CheckPlainOptions(const ConvertCommand& c) {
  if (c.MakeOptionsGiven.empty()) return Success();
  std::string given;
  for (const std::string& o : c.MakeOptionsGiven) given += (given.empty() ? "" : ", ") + o;
  return Refused(given + ": " + (c.MakeOptionsGiven.size() == 1 ? "applies" : "apply") +
                 " only when OUT is a distributable; " + DisplayPath(c.Make.Output) +
                 " is a zip or tar archive");
}

// The reader's command for a distributable IN.
ReadCommand InputCommand(const ConvertCommand& c) {
  ReadCommand read;
  read.Archive = c.Input;
  read.Password = c.InputPassword;
  read.CodePageName = c.InputCodePage;
  read.Quiet = c.Make.Quiet;
  return read;
}

// The unsafe names of an archive: absolute, or climbing out with "..". The
// empty string when the name is safe.
std::string UnsafeNameText(const std::string& name) {
  if (!name.empty() && name[0] == '/') return "an absolute name";
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    if (name.substr(start, slash - start) == "..") return "a name that climbs out with '..'";
    if (slash == std::string::npos) return "";
    start = slash + 1;
  }
}

// The name as pack stores it: without a leading "./", doubled or closing
// slashes and "." parts.
std::string CleanName(const std::string& name) {
  std::string clean;
  size_t start = name.empty() || name[0] != '/' ? 0 : 1;
  if (start == 1) clean = "/";
  for (;;) {
    const size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash - start);
    if (!part.empty() && part != ".") clean += (clean.empty() || clean == "/" ? "" : "/") + part;
    if (slash == std::string::npos) return clean;
    start = slash + 1;
  }
}

// The name or a folder above it is excluded.
bool Excluded(const std::vector<std::string>& patterns, const std::string& name) {
  if (patterns.empty()) return false;
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
    if (ExcludedBy(patterns, name.substr(0, slash))) return true;
  return ExcludedBy(patterns, name);
}

const char* SkippedKindText(const SequenceEntry& e) {
  switch (e.Kind) {
    case SequenceKind::kLink:
      return "a symbolic link";
    case SequenceKind::kHardLink:
      return "a hard link";
    default:
      return "neither a file nor a folder (a device, pipe or socket)";
  }
}

// The listing pass: every entry to store as a source item, and where it lies
// in the sequence. Links and special entries are skipped with a warning;
// unsafe names are reported all at once and refused. A time the archive
// lacks is taken from the entry's last write (or, lacking that too, from
// IN's), and said once.
struct Listing {
  std::vector<SourceItem> Items;
  std::vector<SequencedItem> Sequenced;
};

Status ListEntries(const ConvertCommand& c, EntrySequence& sequence, const FileTime& inputTime,
                   Listing& listing) {
  const std::string shown = DisplayPath(c.Input);
  std::vector<std::string> unsafe;
  bool lackedTime = false;
  for (size_t ordinal = 0;; ++ordinal) {
    SequenceEntry e;
    bool more = false;
    if (Status s = sequence.Next(e, more); !s.Ok()) return s;
    if (!more) break;
    if (const std::string why = UnsafeNameText(e.Name); !why.empty()) {
      unsafe.push_back(shown + ": '" + DisplayPath(e.Name) + "': " + why);
      continue;
    }
    const std::string name = CleanName(e.Name);
    if (name.empty() || Excluded(c.Make.Excludes, name)) continue;
    if (e.Kind != SequenceKind::kFile && e.Kind != SequenceKind::kFolder) {
      Warn(shown + ": '" + DisplayPath(name) + "': " + SkippedKindText(e) +
           (e.LinkTarget.empty() ? "" : " to '" + DisplayPath(e.LinkTarget) + "'") + ": skipped");
      continue;
    }
    SourceItem item;
    item.DiskPath = c.Input + ": " + name;
    item.Relative = name;
    item.IsFolder = e.Kind == SequenceKind::kFolder;
    item.Size = e.Size;
    lackedTime = lackedTime || !e.LastWrite || !e.LastAccess || !e.Creation;
    item.LastWrite = e.LastWrite.value_or(inputTime);
    item.LastAccess = e.LastAccess.value_or(item.LastWrite);
    item.Creation = e.Creation.value_or(item.LastWrite);
    listing.Items.push_back(item);
    listing.Sequenced.push_back(SequencedItem{ordinal, e.Name, e.Size, !item.IsFolder});
  }
  if (!unsafe.empty()) {
    for (const std::string& u : unsafe) fprintf(stderr, "varnow: %s\n", u.c_str());
    return Refused(
        shown + ": " + std::to_string(unsafe.size()) +
        (unsafe.size() == 1 ? " entry has an unsafe name" : " entries have unsafe names") +
        "; nothing was written");
  }
  if (lackedTime && !c.Make.Quiet)
    fprintf(stderr,
            "varnow: note: %s keeps no creation or last-access time for some entries (or no "
            "last-write time); their last-write time stands in for them (and %s's own for a "
            "missing last-write time)\n",
            shown.c_str(), shown.c_str());
  return Success();
}

// Lists IN, then makes OUT from a second pass over it.
template <typename OpenPass>
Status MakeFromSequence(const ConvertCommand& c, MakeSetup& setup, const FileTime& inputTime,
                        OpenPass openPass) {
  std::unique_ptr<EntrySequence> sequence;
  Listing listing;
  Status s = openPass(true, sequence);
  if (s.Ok()) s = ListEntries(c, *sequence, inputTime, listing);
  if (!s.Ok()) return s;
  sequence.reset();
  if ((s = openPass(false, sequence)); !s.Ok()) return s;
  std::vector<ReadRecord> records(listing.Items.size());
  SequencedReader reader(*sequence, listing.Sequenced, records, FolderOf(c.Make.Output));
  s = MakeFromItems(c.Make, setup, listing.Items, reader, records);
  return s;
}

Status MakeFromPlain(const ConvertCommand& c, MakeSetup& setup, host::File& input,
                     const host::ItemInfo& inputInfo) {
  return MakeFromSequence(c, setup, inputInfo.LastWrite,
                          [&](bool listing, std::unique_ptr<EntrySequence>& sequence) {
                            return OpenPlainArchive(input, DisplayPath(c.Input), listing, sequence);
                          });
}

// A text of IN's header in the new code page, unless the command gives one.
Status CarryText(const CodePage& from, const CodePage& to, const std::string& stored,
                 const std::string& what, std::string& text) {
  std::optional<std::string> utf8 = ToUtf8(from, stored);
  std::optional<std::string> converted = utf8 ? FromUtf8(to, *utf8) : std::nullopt;
  if (!converted)
    return Refused("IN's " + what + " cannot be represented in code page " + to.Name +
                   "; give a new one");
  text = std::move(*converted);
  return Success();
}

// The comment, run-after text and password of IN, where the command gives
// none of its own.
Status CarryHeader(const ConvertCommand& c, const ArchiveReader& reader, const CodePage& inPage,
                   const std::string& password, MakeSetup& setup) {
  const ArchiveInfo& info = reader.Info();
  PackOptions& o = setup.Options;
  Status s;
  if (!c.Make.Comment && c.Make.CommentFile.empty())
    if ((s = CarryText(inPage, setup.Page, info.Comment, "comment", o.Comment)); !s.Ok()) return s;
  if (c.Make.RunAfter.empty())
    if ((s = CarryText(inPage, setup.Page, info.RunAfter, "run-after text", o.RunAfter)); !s.Ok())
      return s;
  if (info.IsProtected && !c.Make.Password.Given()) {
    std::string carried;
    if ((s = CarryText(inPage, setup.Page, password, "password", carried)); !s.Ok()) return s;
    o.Password = carried;
  }
  if (std::optional<std::string> problem = PackOptionsProblem(o)) return Refused(*problem);
  return Success();
}

Status MakeFromDistributable(const ConvertCommand& c, MakeSetup& setup, ArchiveReader& reader,
                             const CodePage& inPage, const std::string& password,
                             std::span<const KnownCore> known) {
  Status s = CarryHeader(c, reader, inPage, password, setup);
  if (!s.Ok()) return s;
  bool first = true;
  return MakeFromSequence(c, setup, FileTime{0, 0},
                          [&](bool, std::unique_ptr<EntrySequence>& sequence) {
                            sequence.reset();
                            if (!first) {
                              if (Status r = reader.Reopen(known); !r.Ok()) return r;
                            }
                            first = false;
                            sequence = std::make_unique<DistributableInput>(reader, inPage);
                            return Success();
                          });
}

// A distributable's entries into a zip or tar: names in UTF-8, last-write
// times (not later than SOURCE_DATE_EPOCH when set), and the execute bits
// extract would give. A file's header waits for its first bytes, which
// decide those bits.
class PlainWriting {
 public:
  PlainWriting(PlainArchiveWriter& out, const CodePage& page, std::optional<int64_t> clamp)
      : out_(out), page_(page), clamp_(clamp) {}

  Status Folder(const EntryRecord& r) {
    std::string name;
    if (Status s = Name(r, name); !s.Ok()) return s;
    ++folders_;
    return Header(r, name + "/", true, 0755);
  }
  Status BeginFile(const EntryRecord& r, bool* want) {
    *want = true;
    file_ = r;
    head_.clear();
    begun_ = false;
    ++files_;
    return Name(r, name_);
  }
  Status Output(const uint8_t* data, int32_t count) {
    std::span<const uint8_t> bytes(data, size_t(count));
    if (!begun_) {
      const size_t take = std::min(bytes.size(), size_t(kProgramHeadLength) - head_.size());
      head_.insert(head_.end(), bytes.begin(), bytes.begin() + take);
      bytes = bytes.subspan(take);
      if (head_.size() < size_t(kProgramHeadLength)) return Success();
      if (Status s = BeginNow(); !s.Ok()) return s;
    }
    return out_.Data(bytes);
  }
  Status EndFile(const EntryRecord&) { return begun_ ? Success() : BeginNow(); }
  size_t Files() const { return files_; }
  size_t Folders() const { return folders_; }

 private:
  Status Name(const EntryRecord& r, std::string& name) {
    return EntrySlashName(r.Name, page_, r.IsFolder, name);
  }
  Status BeginNow() {
    begun_ = true;
    const bool program = LooksLikeProgram(head_.data(), int32_t(head_.size()));
    Status s = Header(file_, name_, false, program ? 0755 : 0644);
    return s.Ok() ? out_.Data(head_) : s;
  }
  Status Header(const EntryRecord& r, const std::string& name, bool folder, int mode) {
    int64_t seconds = kFolderTime, nanoseconds = 0;
    if (!folder) ToUnixTime(r.LastWrite, seconds, nanoseconds);
    if (clamp_ && seconds >= *clamp_) {
      seconds = *clamp_;
      nanoseconds = 0;
    }
    return out_.Begin(name, folder, folder ? 0 : uint64_t(r.FileSize), mode, seconds, nanoseconds);
  }

  PlainArchiveWriter& out_;
  const CodePage& page_;
  std::optional<int64_t> clamp_;
  EntryRecord file_;
  std::string name_;
  std::vector<uint8_t> head_;
  bool begun_ = false;
  size_t files_ = 0;
  size_t folders_ = 0;
};

Status WritePlain(const ConvertCommand& c, PlainFormat format, ArchiveReader& reader,
                  const CodePage& page) {
  std::optional<FileTime> epoch;
  Status s = SourceDateEpoch(epoch);
  if (!s.Ok()) return s;
  std::optional<int64_t> clamp;
  if (epoch) {
    int64_t nanoseconds = 0;
    ToUnixTime(*epoch, clamp.emplace(), nanoseconds);
  }
  const std::string shown = DisplayPath(c.Make.Output);
  TemporaryOutput temporary;
  if ((s = temporary.Create(c.Make.Output)); !s.Ok()) return s;
  std::unique_ptr<PlainArchiveWriter> out;
  if ((s = NewPlainArchiveWriter(format, temporary.File(), shown, out)); !s.Ok()) return s;
  PlainWriting writing(*out, page, clamp);
  ReadCallbacks callbacks;
  callbacks.Folder = [&](const EntryRecord& r) { return writing.Folder(r); };
  callbacks.BeginFile = [&](const EntryRecord& r, bool* want) {
    return writing.BeginFile(r, want);
  };
  callbacks.Output = [&](const uint8_t* d, int32_t n) { return writing.Output(d, n); };
  callbacks.EndFile = [&](const EntryRecord& r) { return writing.EndFile(r); };
  if ((s = reader.ReadEntries(callbacks)); !s.Ok()) return s;
  if ((s = out->Close()); !s.Ok()) return s;
  if ((s = temporary.Finish(c.Make.Output, false)); !s.Ok()) return s;
  if ((s = temporary.RenameTo(c.Make.Output, c.Make.Force)); !s.Ok()) return s;
  if (!c.Make.Quiet)
    printf("%s: %zu files, %zu empty folders\n", shown.c_str(), writing.Files(), writing.Folders());
  return Success();
}

// OUT may be replaced only with -f, and never a folder.
Status CheckPlainOutput(const ConvertCommand& c) {
  host::ItemInfo info;
  host::Error error;
  const host::Probe probe = host::ProbePath(c.Make.Output, info, error);
  if (probe == host::Probe::kFolder) return Refused(DisplayPath(c.Make.Output) + ": is a folder");
  if (probe != host::Probe::kMissing && probe != host::Probe::kDangling && !c.Make.Force)
    return Refused(DisplayPath(c.Make.Output) + ": " + kExistsText);
  return Success();
}

Status FromDistributable(const ConvertCommand& c, std::optional<PlainFormat> plain,
                         ArchiveReader& reader, std::span<const KnownCore> known) {
  const ReadCommand read = InputCommand(c);
  CodePage page;
  Status s;
  if (plain) {
    if ((s = CheckPlainOptions(c)); !s.Ok()) return s;
    if ((s = CheckPlainOutput(c)); !s.Ok()) return s;
  }
  if ((s = ChooseNamesCodePage(c.InputCodePage, reader, page)); !s.Ok()) return s;
  MakeSetup setup;
  if (!plain) s = PrepareMaking(c.Make, setup);
  if (!s.Ok()) return s;
  std::string password;
  if ((s = UnlockFor(read, page, reader, &password)); !s.Ok()) return s;
  if (plain) return WritePlain(c, *plain, reader, page);
  return MakeFromDistributable(c, setup, reader, page, password, known);
}

Status FromPlain(const ConvertCommand& c, std::optional<PlainFormat> plain,
                 const Status& notDistributable) {
  const std::string shown = DisplayPath(c.Input);
  if (!PlainArchivesSupported())
    return Refused(notDistributable.Message + "; " + PlainArchivesMissingText());
  host::File input;
  if (host::Error e = host::File::OpenRegular(c.Input, input))
    return Damaged(shown + ": cannot open: " + e.Text);
  // Refused at once when IN is no archive libarchive reads.
  std::unique_ptr<EntrySequence> probe;
  Status s = OpenPlainArchive(input, shown, false, probe);
  if (!s.Ok()) return s;
  probe.reset();
  if (plain)
    return Refused(shown +
                   ": is no distributable; convert turns archives into distributables "
                   "and distributables into zip or tar archives");
  MakeSetup setup;
  if ((s = PrepareMaking(c.Make, setup)); !s.Ok()) return s;
  host::ItemInfo info;
  host::Error error;
  host::ProbePath(c.Input, info, error);
  return MakeFromPlain(c, setup, input, info);
}

}  // namespace

Status RunConvert(const ConvertCommand& c) {
  std::optional<PlainFormat> plain;
  Status s = ChooseOutput(c, plain);
  if (!s.Ok()) return s;
  if (plain && !PlainArchivesSupported())
    return Refused(DisplayPath(c.Make.Output) + ": " + PlainArchivesMissingText());
  std::vector<uint8_t> given;
  std::vector<KnownCore> known;
  if ((s = KnownCores("", given, known)); !s.Ok()) return s;
  ArchiveReader reader;
  Status opened = reader.Open(c.Input, known);
  if (opened.Ok()) return FromDistributable(c, plain, reader, known);
  if (opened.ExitCode != kExitRefused) return opened;
  return FromPlain(c, plain, opened);
}
