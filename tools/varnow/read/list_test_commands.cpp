// `varnow list` and `varnow test`, each over one or more FILEs. Both decode
// every entry with the core's modules: list because entry records sit
// between the compressed data, test because only a full decode checks every
// block, size and reference. A failed FILE is reported and the next one
// read; the exit code is the worst.
#include <stdio.h>

#include <algorithm>
#include <functional>

#include "common/commands.h"
#include "common/file_time_text.h"
#include "common/progress_line.h"
#include "common/ratio_text.h"
#include "common/stream_digest.h"
#include "format/format.h"
#include "read/entry_json.h"
#include "reader/read_session.h"

namespace {

// Empty text shows as an unquoted "(none)", so an absent comment is not printed as a pair of empty
// quotes.
std::string Quoted(const CodePage& page, const std::string& text) {
  return text.empty() ? "(none)" : "\"" + DisplayText(page, text) + "\"";
}

std::string CoreText(const ArchiveInfo& info) {
  if (!info.CoreName.empty()) return info.CoreName;
  // With no known core name, the platform the file starts as is added as a hint. A core kind that
  // is neither Windows nor Linux adds nothing.
  const char* looks = info.Core == CoreKind::kWindows ? ", though it starts as a Windows program"
                      : info.Core == CoreKind::kLinux ? ", though it starts as a Linux program"
                                                      : "";
  return std::string("unknown: no core this varnow carries") + looks;
}

struct Totals {
  int64_t Files = 0;
  int64_t Folders = 0;
  int64_t Bytes = 0;
};

// Every entry's record in stored order, without decoded bytes.
Status ReadRecords(ArchiveReader& reader, Totals& totals,
                   const std::function<void(const EntryRecord&)>& each) {
  // Folders are counted and reported at Folder, files at EndFile, both through each in stored
  // order. No Output callback is set because no file bytes are wanted.
  ReadCallbacks callbacks;
  callbacks.Folder = [&](const EntryRecord& r) -> Status {
    ++totals.Folders;
    each(r);
    return Success();
  };
  callbacks.BeginFile = [&](const EntryRecord&, bool* want) -> Status {
    *want = false;
    return Success();
  };
  callbacks.EndFile = [&](const EntryRecord& r) -> Status {
    ++totals.Files;
    // Bytes sums the sizes the records list, not bytes that were produced.
    totals.Bytes += r.FileSize;
    each(r);
    return Success();
  };
  return reader.ReadEntries(callbacks);
}

// One object for one FILE, an array for several. The document is printed
// whatever happened, so a script always reads valid JSON.
void PrintJsonDocument(const std::vector<std::string>& objects) {
  if (objects.empty()) return;
  // A single FILE prints its bare object, several print an array with ",\n" between objects, and
  // no objects print nothing.
  if (objects.size() == 1) {
    printf("%s\n", objects[0].c_str());
    return;
  }
  printf("[");
  for (size_t i = 0; i < objects.size(); ++i)
    printf("%s%s", i == 0 ? "" : ",\n", objects[i].c_str());
  printf("]\n");
}

// Runs one FILE at a time; reports each failure at once and keeps the worst.
template <typename Each>
Status ForEachArchive(const ReadCommand& c, Each each) {
  std::vector<uint8_t> given;
  std::vector<KnownCore> known;
  Status s = KnownCores(c.CoreFile, given, known);
  if (!s.Ok()) return s;
  // With a single FILE its status is returned unchanged, message included, for the caller to
  // report.
  if (c.Archives.size() == 1) {
    ReadCommand one = c;
    one.Archive = c.Archives[0];
    return each(one, known);
  }
  int worst = kExitSuccess;
  for (const std::string& path : c.Archives) {
    ReadCommand one = c;
    one.Archive = path;
    s = each(one, known);
    if (!s.Ok()) {
      // Flushed first so the error lands after the standard output this archive already printed.
      fflush(stdout);
      fprintf(stderr, "varnow: %s\n", s.Message.c_str());
      // The worst code is the largest one: exit codes 0, 2 and 1 give 2. The returned status has
      // an empty message because each failure was already printed.
      worst = std::max(worst, s.ExitCode);
    }
  }
  return Status{worst, ""};
}

Status ListText(const ReadCommand& c, std::span<const KnownCore> known, bool first) {
  ArchiveReader reader;
  CodePage page;
  // The header is shown first, also of an archive that cannot be unlocked.
  Status s = OpenForReading(c, known, reader, page, false);
  if (!s.Ok()) return s;
  const ArchiveInfo& info = reader.Info();
  if (!first) printf("\n");
  printf("archive:   %s\n", DisplayPath(c.Archive).c_str());
  printf("size:      %lld bytes (code page %s%s)\n", static_cast<long long>(info.FileBytes),
         page.Name.c_str(), CodePageAssumed(c).c_str());
  printf("core:      %s\n", CoreText(info).c_str());
  printf("comment:   %s\n", Quoted(page, info.Comment).c_str());
  printf("run-after: %s\n", Quoted(page, info.RunAfter).c_str());
  printf("protected: %s\n", info.IsProtected ? "yes" : "no");
  if (info.CertificateBytes > 0) printf("signed:    %s\n", SignatureText(info).c_str());
  // The header is flushed before UnlockFor, so it is out even when the unlock fails and its
  // message follows.
  fflush(stdout);
  if ((s = UnlockFor(c, page, reader)); !s.Ok()) return s;

  printf("%-6s %10s %10s %4s %6s  %-19s  %s\n", "kind", "size", "packed", "ref", "prefix",
         "last write (UTC)", "name");
  Totals totals;
  s = ReadRecords(reader, totals, [&](const EntryRecord& r) {
    if (r.IsFolder) {
      printf("%-6s %10s %10s %4s %6s  %-19s  %s\n", "folder", "-", "-", "-", "-", "-",
             DisplayText(page, r.Name).c_str());
    } else {
      printf("%-6s %10d %10lld %4d %6d  %-19s  %s\n", "file", r.FileSize,
             static_cast<long long>(r.PackedBytes), r.StoredRefBack, r.PrefixLength,
             FormatFileTime(r.LastWrite).c_str(), DisplayText(page, r.Name).c_str());
    }
  });
  if (!s.Ok()) {
    fflush(stdout);
    return s;
  }
  // The ratio relates the listed file bytes to ArchiveEnd, which counts the core, unlike the JSON
  // "archive_bytes".
  printf("%lld files, %lld folders: %s\n", static_cast<long long>(totals.Files),
         static_cast<long long>(totals.Folders),
         RatioText(static_cast<uint64_t>(totals.Bytes), static_cast<uint64_t>(info.ArchiveEnd()))
             .c_str());
  return Success();
}

// One archive's JSON object; a failure ends it with an "error" member.
Status ListJson(const ReadCommand& c, std::span<const KnownCore> known, std::string& out) {
  ArchiveReader reader;
  CodePage page;
  Status s = OpenForReading(c, known, reader, page, false);
  if (!s.Ok()) {
    // A file that does not open still yields an object of its path and error, so the JSON document
    // stays complete.
    out = "{\"path\": " + JsonString(c.Archive) + ", \"error\": " + JsonString(s.Message) + "}";
    return s;
  }
  const ArchiveInfo& info = reader.Info();
  out = "{" + HeaderJsonFields(info, page);
  Totals totals;
  std::string entries;
  // If the unlock fails, the header fields stay, the entries stay empty with zero totals, and the
  // error member is added at the end.
  s = UnlockFor(c, page, reader);
  if (s.Ok()) {
    s = ReadRecords(reader, totals, [&](const EntryRecord& r) {
      entries += (entries.empty() ? "\n    " : ",\n    ") + EntryJson(r, page);
    });
  }
  // For example, an ArchiveEnd of 1,000,000 with a kCoreSize of 50,000 gives 950,000 archive
  // bytes.
  const int64_t archive = info.ArchiveEnd() - kCoreSize;  // a signature's table is no part of it
  const int64_t bytes = totals.Bytes;
  out += ",\n  \"files\": " + std::to_string(totals.Files) +
         ", \"folders\": " + std::to_string(totals.Folders) +
         ", \"input_bytes\": " + std::to_string(bytes) +
         ", \"archive_bytes\": " + std::to_string(archive) +
         ", \"core_bytes\": " + std::to_string(kCoreSize);
  char ratio[32] = "null";
  // The ratio is null with no input bytes, which avoids a division by zero. 950,000 archive bytes
  // over 2,000,000 input bytes give 0.4750.
  if (bytes > 0) snprintf(ratio, sizeof ratio, "%.4f", static_cast<double>(archive) / bytes);
  out += std::string(", \"ratio\": ") + ratio;
  // A non-empty list closes on its own indented line, and an empty one prints as "[]".
  out += ",\n  \"entries\": [" + entries + (entries.empty() ? "]" : "\n  ]");
  if (!s.Ok()) out += ",\n  \"error\": " + JsonString(s.Message);
  out += "}";
  return s;
}

// A signed file whose core differs from the known one in the fields that
// signing rewrote decodes as the expander will, with the file's bytes
// there. This varnow never draws on them, but an archive packed before it
// did may: decoded again with the fields as packed, it must give the same.
Status SameAsPacked(const ReadCommand& c, std::span<const KnownCore> known, ArchiveReader& reader,
                    const StreamDigest& digest) {
  // The same reader is reopened and decoded a second time with the known core's fields. Every file
  // is wanted, and all output goes into one digest compared with the first decode's.
  Status s = reader.Reopen(known);
  if (!s.Ok()) return s;
  reader.UseKnownCoreFields();
  StreamDigest asPacked;
  ReadCallbacks callbacks;
  callbacks.BeginFile = [&](const EntryRecord&, bool* want) -> Status {
    *want = true;
    return Success();
  };
  callbacks.Output = [&](const uint8_t* data, int32_t count) -> Status {
    asPacked.Add(std::span<const uint8_t>(data, size_t(count)));
    return Success();
  };
  if ((s = reader.ReadEntries(callbacks)); !s.Ok()) return s;
  // Equal digests mean both readings of the signed fields give the same bytes, so the signed file
  // expands to what was packed.
  if (asPacked.Value() == digest.Value()) return Success();
  return Damaged(DisplayPath(c.Archive) +
                 ": signed after packing, and its files draw on the core's header fields that "
                 "signing rewrote: the signed file expands to other bytes than were packed (pack "
                 "again with this varnow, which keeps clear of those fields, then sign)");
}

// What test found of one archive, for its line or its JSON object.
struct Verdict {
  int64_t Files = 0, Folders = 0, Bytes = 0;
  bool Protected = false;
  std::string Core;
  int64_t CertificateBytes = 0;
};

Status TestOne(const ReadCommand& c, std::span<const KnownCore> known, Verdict& v) {
  ArchiveReader reader;
  CodePage page;
  Status s = OpenForReading(c, known, reader, page);
  if (!s.Ok()) return s;
  int64_t& files = v.Files;
  int64_t& folders = v.Folders;
  int64_t& bytes = v.Bytes;
  int64_t produced = 0;
  StreamDigest digest;
  // The digest is taken only when SameAsPacked will run, because the first decode has nothing to
  // compare it with otherwise.
  const bool wantDigest = reader.Info().SignedFieldsDiffer;  // for a second decode
  ProgressLine progress(c.Quiet || c.Json);
  ReadCallbacks callbacks;
  callbacks.Folder = [&](const EntryRecord&) -> Status {
    ++folders;
    return Success();
  };
  callbacks.BeginFile = [&](const EntryRecord&, bool* want) -> Status {
    *want = true;  // every byte goes through the window's flushes
    // Reset per file, so EndFile compares only this entry's output with its listed FileSize.
    produced = 0;
    return Success();
  };
  callbacks.Output = [&](const uint8_t* data, int32_t count) -> Status {
    produced += count;
    bytes += count;
    if (wantDigest) digest.Add(std::span<const uint8_t>(data, size_t(count)));
    return Success();
  };
  callbacks.EndFile = [&](const EntryRecord& r) -> Status {
    ++files;
    // A file whose output differs from its recorded size fails the test even when every block
    // decoded.
    if (produced != r.FileSize)
      return Damaged(DisplayPath(c.Archive) + ": damaged: entry '" + DisplayText(page, r.Name) +
                     "' gives " + std::to_string(produced) + " bytes instead of " +
                     std::to_string(r.FileSize));
    return Success();
  };
  callbacks.Progress = [&](int64_t done, int64_t total) {
    progress.Update(done, total, bytes > 0 ? static_cast<double>(done) / bytes : -1);
  };
  s = reader.ReadEntries(callbacks);
  progress.Finish();
  if (!s.Ok()) return s;
  const ArchiveInfo& info = reader.Info();
  // Fails only after a full decode succeeded: the archive reads, but its core is unknown.
  if (info.CoreName.empty())
    return Damaged(DisplayPath(c.Archive) +
                   ": the archive decodes, but its core is none this varnow carries: it was "
                   "altered or comes from another build, and files drawing on it would come "
                   "out wrong (give --core FILE with the core it was made with)");
  // These values are copied out of the reader's info before SameAsPacked reopens that same reader,
  // so the verdict holds what the first open found.
  const bool signedFieldsDiffer = info.SignedFieldsDiffer;
  const int64_t certificate = info.CertificateBytes;
  const bool isProtected = info.IsProtected;
  const std::string coreName = info.CoreName;
  if (signedFieldsDiffer && !(s = SameAsPacked(c, known, reader, digest)).Ok()) return s;
  v.Protected = isProtected;
  v.Core = coreName;
  v.CertificateBytes = certificate;
  // In JSON mode nothing is printed here; RunTest builds the object from the Verdict.
  if (c.Json) return Success();
  if (!c.Quiet)
    printf(
        "%s: sound: %lld files, %lld folders, %lld bytes; every block, size, reference%s "
        "checks out; %s\n",
        DisplayPath(c.Archive).c_str(), static_cast<long long>(files),
        static_cast<long long>(folders), static_cast<long long>(bytes),
        isProtected ? " and the password" : "", coreName.c_str());
  if (!c.Quiet && certificate > 0)
    printf("%s: signed: certificate table of %lld bytes (not verified here)\n",
           DisplayPath(c.Archive).c_str(), static_cast<long long>(certificate));
  return Success();
}

}  // namespace

Status RunList(const ReadCommand& c) {
  // Text output is printed as each archive is read. first puts a blank line before every archive
  // after the first.
  if (!c.Json) {
    bool first = true;
    return ForEachArchive(c, [&](const ReadCommand& one, std::span<const KnownCore> known) {
      Status s = ListText(one, known, first);
      first = false;
      return s;
    });
  }
  std::vector<std::string> objects;
  Status s = ForEachArchive(c, [&](const ReadCommand& one, std::span<const KnownCore> known) {
    // The object is added before ListJson runs, so an archive that fails still has its error
    // object in the document.
    objects.emplace_back();
    return ListJson(one, known, objects.back());
  });
  // Printed whatever the status, so a script always receives one complete JSON document.
  PrintJsonDocument(objects);
  return s;
}

Status RunTest(const ReadCommand& c) {
  std::vector<std::string> objects;
  Status s = ForEachArchive(c, [&](const ReadCommand& one, std::span<const KnownCore> known) {
    Verdict v;
    Status result = TestOne(one, known, v);
    // Each archive gets an object with "sound". Failures carry the exit code and message, and with
    // several FILEs ForEachArchive also prints them on standard error.
    if (c.Json) {
      std::string o = "{\"path\": " + JsonString(one.Archive) +
                      ", \"sound\": " + (result.Ok() ? "true" : "false");
      if (result.Ok())
        o += ", \"files\": " + std::to_string(v.Files) +
             ", \"folders\": " + std::to_string(v.Folders) +
             ", \"bytes\": " + std::to_string(v.Bytes) +
             ", \"protected\": " + (v.Protected ? "true" : "false") +
             ", \"core\": " + JsonString(v.Core) +
             ", \"certificate_table_bytes\": " + std::to_string(v.CertificateBytes);
      else
        o += ", \"exit_code\": " + std::to_string(result.ExitCode) +
             ", \"error\": " + JsonString(result.Message);
      // Objects are printed only after every FILE was tested, as one document.
      objects.push_back(o + "}");
    }
    return result;
  });
  if (c.Json) PrintJsonDocument(objects);
  return s;
}
