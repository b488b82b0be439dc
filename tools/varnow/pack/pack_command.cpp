// `varnow pack`, and the making of a distributable that convert shares:
// gathers the sources, checks every name, lets the encoder
// read the files a window at a time and write the distributable into a
// temporary file beside OUTPUT as it codes, verifies it by decoding it with
// the core's own modules, and only then renames it into place, so a failed
// or interrupted pack leaves nothing.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>

#include "common/commands.h"
#include "common/embedded_cores.h"
#include "common/file_time_text.h"
#include "common/password_input.h"
#include "common/progress_line.h"
#include "common/ratio_text.h"
#include "common/text_codec.h"
#include "common/whole_file.h"
#include "format/format.h"
#include "host/host.h"
#include "pack/distributable_output.h"
#include "pack/make_distributable.h"
#include "pack/pack_check.h"
#include "pack/pack_sources.h"
#include "pack/source_files.h"
#include "reader/archive_reader.h"
#include "writer/archive_writer.h"

namespace {

// The longest path the wide calls take (in the long form), the longest name
// part of Windows file systems, and room left for the recipient's folder.
constexpr size_t kWindowsLongPathLimit = 32767;
constexpr size_t kWindowsPartLimit = 255;
constexpr size_t kRecipientFolderAllowance = 260;

Status ChooseCore(const PackCommand& c, std::vector<uint8_t>& core, TargetKind& target) {
  if (!c.CoreFile.empty()) {
    std::string bytes;
    Status s = ReadWholeFile(c.CoreFile, bytes);
    if (!s.Ok()) return s;
    if (bytes.size() != static_cast<size_t>(kCoreSize))
      return Refused(DisplayPath(c.CoreFile) + ": has " + std::to_string(bytes.size()) +
                     " bytes; a core has exactly " + std::to_string(kCoreSize));
    core.assign(bytes.begin(), bytes.end());
    target = bytes.compare(0, 2, "MZ") == 0 ? TargetKind::kWindows : TargetKind::kLinux;
    return Success();
  }
  std::span<const uint8_t> embedded;
  if (c.Target == "linux") {
    embedded = EmbeddedLinuxCore();
    target = TargetKind::kLinux;
  } else {
    embedded = EmbeddedWindowsCore();
    target = TargetKind::kWindows;
    if (embedded.empty())
      return Refused(
          "--target windows: this varnow was built without the Windows core "
          "(VARNOW_WINDOWS_CORE=OFF); use --target linux or --core FILE");
  }
  core.assign(embedded.begin(), embedded.end());
  return Success();
}

// Characters as Windows counts them (UTF-16 units) in a UTF-8 name.
size_t Utf16Length(const std::string& utf8) {
  size_t units = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

FileTime Clamped(const FileTime& t, const std::optional<FileTime>& clamp) {
  if (!clamp) return t;
  auto ticks = [](const FileTime& f) { return static_cast<uint64_t>(f.High) << 32 | f.Low; };
  return ticks(t) > ticks(*clamp) ? *clamp : t;
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The options of the writer from the command line: the texts in the target's
// code page, the password asked or read, every one checked by the writer.
Status BuildOptions(const PackCommand& c, const CodePage& page, PackOptions& options) {
  options.Level = c.LevelFlag != 0 ? c.LevelFlag : c.Level;
  options.Threads = c.Threads;
  Status s;
  if (c.Comment) {
    options.Comment = *c.Comment;
  } else if (!c.CommentFile.empty()) {
    if ((s = ReadCommentFile(c.CommentFile, options.Comment)); !s.Ok()) return s;
  }
  if ((s = ConvertText(page, "the comment", options.Comment)); !s.Ok()) return s;
  options.RunAfter = c.RunAfter;
  if ((s = ConvertText(page, "the run-after command", options.RunAfter)); !s.Ok()) return s;
  if (c.Password.Given()) {
    if ((s = NewPassword(c.Password, page, options.Password.emplace())); !s.Ok()) return s;
  }
  if (std::optional<std::string> problem = PackOptionsProblem(options)) return Refused(*problem);
  return Success();
}

// The output may be replaced only with -f, and never a folder.
Status CheckOutput(const PackCommand& c, host::ItemInfo& existing, bool& exists) {
  host::Error error;
  const host::Probe probe = host::ProbePath(c.Output, existing, error);
  exists =
      probe == host::Probe::kFile || probe == host::Probe::kFolder || probe == host::Probe::kOther;
  // The output's own pair, to leave it out of the sources.
  if (exists && !existing.IsFolder && host::Identify(c.Output, existing))
    existing.IdentityKnown = false;
  if (exists && existing.IsFolder) return Refused(DisplayPath(c.Output) + ": is a folder");
  if (exists && !c.Force) return Refused(DisplayPath(c.Output) + ": " + kExistsText);
  return Success();
}

void Warn(const std::string& message) { fprintf(stderr, "varnow: warning: %s\n", message.c_str()); }

// The sources and the listed paths, each once; the output itself is left out.
Status GatherItems(const PackCommand& c, const host::ItemInfo* existing,
                   std::vector<SourceItem>& items) {
  std::vector<std::string> listed;
  Status s;
  if (!c.FilesFrom.empty()) {
    if ((s = ReadPathList(c.FilesFrom, c.NullSeparated, listed)); !s.Ok()) return s;
  } else if (c.NullSeparated) {
    return Refused("--null describes the --files-from list; give --files-from FILE");
  }
  if (c.Sources.empty() && c.FilesFrom.empty())
    return Refused("nothing to pack: give SOURCE or --files-from FILE");
  if ((s = GatherSources(c.Sources, c.Excludes, items, Warn)); !s.Ok()) return s;
  if ((s = GatherListed(listed, c.Excludes, items, Warn)); !s.Ok()) return s;
  DropRepeats(items);
  if (existing != nullptr) {
    auto self = std::find_if(items.begin(), items.end(), [&](SourceItem& i) {
      return !i.IsFolder && existing->IdentityKnown && i.Size == existing->Size && Identified(i) &&
             i.Device == existing->Device && i.Identity == existing->Identity;
    });
    if (self != items.end()) {
      Warn(DisplayPath(self->DiskPath) + ": skipped: it is the output file");
      items.erase(self);
    }
  }
  return Success();
}

// The parts of a name (UTF-8, '/' between parts) that no Windows file
// system holds: longer than 255 characters. Empty when there is none.
std::string OverlongPart(const std::string& relative) {
  size_t start = 0;
  for (;;) {
    const size_t slash = relative.find('/', start);
    const std::string part = relative.substr(start, slash - start);
    if (Utf16Length(part) > kWindowsPartLimit) return part;
    if (slash == std::string::npos) return "";
    start = slash + 1;
  }
}

// What a Windows target cannot hold beyond the characters of a name: a part
// longer than any Windows file system takes, or a name that leaves no room
// for the folder it is expanded in within the longest path Windows takes.
// Paths past 260 characters are no problem: the core goes on in the long form.
std::string WindowsLengthProblem(const std::string& relative) {
  if (const std::string part = OverlongPart(relative); !part.empty())
    return "a name part of " + std::to_string(Utf16Length(part)) + " characters, more than the " +
           std::to_string(kWindowsPartLimit) + " that Windows file systems take";
  if (Utf16Length(relative) + kRecipientFolderAllowance > kWindowsLongPathLimit)
    return "more characters than leave room, within the " + std::to_string(kWindowsLongPathLimit) +
           " of the longest path Windows takes, for the folder it is expanded in";
  return "";
}

// A code page of double-byte characters whose second byte may be 0x5C: there
// a name may hold that byte inside a character, which any other code page
// reads as a backslash, a folder separator.
void WarnAboutDoubleByteNames(const CodePage& page, const std::vector<ArchiveEntry>& entries) {
  static const std::set<std::string> kDoubleByte = {"CP932", "CP936", "CP949", "CP950"};
  if (kDoubleByte.count(page.SystemName) == 0) return;
  for (const ArchiveEntry& e : entries) {
    std::optional<std::string> utf8 = ToUtf8(page, e.Name);
    if (!utf8) continue;
    const size_t stored = std::count(e.Name.begin(), e.Name.end(), '\\');
    if (stored == static_cast<size_t>(std::count(utf8->begin(), utf8->end(), '\\'))) continue;
    Warn("'" + DisplayText(page, e.Name) + "' (and maybe others) holds the byte 0x5C inside a " +
         "character of code page " + page.Name +
         "; the distributable expands right only on systems whose ANSI code page is " + page.Name +
         ", as every other code page reads that byte as a folder separator");
    return;
  }
}

// Every item's stored name and times. All names that cannot be stored are
// reported in one run, before anything is read or written.
Status NameItems(const std::vector<SourceItem>& items, const CodePage& page, TargetKind target,
                 bool allowCaseClash, std::vector<ArchiveEntry>& entries) {
  std::optional<FileTime> clamp;
  Status s;
  if ((s = SourceDateEpoch(clamp)); !s.Ok()) return s;
  entries.assign(items.size(), ArchiveEntry{});
  std::vector<std::string> refusals;
  std::map<std::string, size_t> byName;
  std::map<std::string, size_t> byFoldedName;
  const bool windows = target == TargetKind::kWindows;
  for (size_t i = 0; i < items.size(); ++i) {
    ArchiveEntry& e = entries[i];
    const std::string shown = DisplayPath(items[i].DiskPath);
    if ((s = StoredName(items[i].Relative, items[i].DiskPath, page, target, e.Name)); !s.Ok()) {
      refusals.push_back(s.Message);
      continue;
    }
    auto [at, fresh] = byName.emplace(e.Name, i);
    if (!fresh) {
      refusals.push_back(shown + " and " + DisplayPath(items[at->second].DiskPath) +
                         " would both be stored as " + DisplayText(page, e.Name));
      continue;
    }
    if (windows) {
      if (const std::string problem = WindowsLengthProblem(items[i].Relative); !problem.empty()) {
        refusals.push_back(shown + ": the name has " + problem);
        continue;
      }
      // Windows takes two names that differ only in case for one: the
      // recipient would be asked to replace the file just expanded, and
      // either answer loses one of the two.
      auto [same, unique] = byFoldedName.emplace(host::FoldedCase(items[i].Relative), i);
      const bool bothFolders = !unique && items[i].IsFolder && items[same->second].IsFolder;
      if (!unique && !bothFolders) {
        const std::string pair = DisplayPath(items[same->second].DiskPath) + " and " + shown;
        if (!allowCaseClash) {
          refusals.push_back(pair +
                             " differ only in case: Windows takes them for one, and the "
                             "recipient would keep only one of them (--allow-case-clash packs "
                             "them all the same)");
          continue;
        }
        Warn(pair +
             " differ only in case: on Windows the recipient is asked whether the second "
             "replaces the first, just expanded, and keeps only one of them");
      }
    }
    e.IsFolder = items[i].IsFolder;
    e.LastWrite = Clamped(items[i].LastWrite, clamp);
    // Reproducible: with SOURCE_DATE_EPOCH all three times come from the last
    // write alone, as access and creation times move with every read and copy.
    e.LastAccess = clamp ? e.LastWrite : items[i].LastAccess;
    e.Creation = clamp ? e.LastWrite : items[i].Creation;
  }
  if (refusals.empty()) return Success();
  for (const std::string& r : refusals) fprintf(stderr, "varnow: %s\n", r.c_str());
  return Refused(std::to_string(refusals.size()) + (refusals.size() == 1 ? " name" : " names") +
                 " cannot be stored for the " +
                 (target == TargetKind::kWindows ? "Windows" : "Linux") +
                 " target; nothing was written");
}

// Every file's size as listed, refused at once when the format cannot hold it.
Status SizeFiles(const std::vector<SourceItem>& items, std::vector<ArchiveEntry>& entries) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].IsFolder) continue;
    if (items[i].Size >= uint64_t(kSizeLimit))
      return Refused(DisplayPath(items[i].DiskPath) + ": the file has " + kSizeLimitText +
                     " bytes or more, which the format cannot hold");
    entries[i].Size = items[i].Size;
  }
  if (entries.empty()) return Refused("there is nothing to pack in the sources given");
  return Success();
}

// A name that does not suit the target: Windows runs only .exe files, and a
// Linux program called .exe looks like one for Windows.
void WarnAboutOutputName(const std::string& output, TargetKind target) {
  const size_t slash = output.rfind('/');
  const std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
  const size_t dot = base.rfind('.');
  const std::string extension =
      dot == std::string::npos || dot == 0 ? "" : LowerAscii(base.substr(dot + 1));
  if (target == TargetKind::kLinux && extension == "exe")
    Warn(DisplayPath(output) +
         ": a .exe name for a Linux distributable; Windows cannot run it (--target windows "
         "makes one for Windows)");
  if (target == TargetKind::kWindows &&
      (extension.empty() || extension == "run" || extension == "sh"))
    Warn(DisplayPath(output) + ": a Windows distributable " +
         (extension.empty() ? std::string("without the .exe extension") : "named ." + extension) +
         "; Windows runs it only as .exe, and Linux cannot run it (--target linux makes one "
         "for Linux)");
}

// The folder separators and a leading "./" of a run-after text as a stored
// name has them.
std::string AsStoredName(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  while (text.size() > 2 && text[0] == '.' && text[1] == '\\') text.erase(0, 2);
  return text;
}

bool IsAbsoluteCommand(const std::string& text) {
  return (!text.empty() && (text[0] == '/' || text[0] == '\\')) ||
         (text.size() > 1 && text[1] == ':' && isalpha(static_cast<unsigned char>(text[0])));
}

// The run-after text is opened whole, as one name, from the folder the
// recipient expands in: a text with blanks is not split into a program and
// its arguments, and a name that is neither in the archive nor absolute is
// found only if the recipient's system happens to have it.
void WarnAboutRunAfter(const std::string& runAfter, const std::vector<ArchiveEntry>& entries,
                       TargetKind target, const CodePage& page) {
  if (runAfter.empty()) return;
  const std::string wanted = AsStoredName(runAfter);
  const bool windows = target == TargetKind::kWindows;
  for (const ArchiveEntry& e : entries) {
    if (e.IsFolder) continue;
    if (e.Name == wanted || (windows && LowerAscii(e.Name) == LowerAscii(wanted))) return;
  }
  const std::string shown = "--run-after '" + DisplayText(page, runAfter) + "'";
  if (runAfter.find_first_of(" \t") != std::string::npos) {
    Warn(shown +
         ": the whole text is taken as one program name (no arguments are split off at "
         "blanks), and no file in the archive has that name; the recipient will see "
         "\"Couldn't run\" unless such a file exists there");
    return;
  }
  if (!IsAbsoluteCommand(runAfter))
    Warn(shown +
         ": names no file in the archive and no absolute path; it runs only if the "
         "recipient's system finds a program or document of that name");
}

// The distributable into a temporary file beside the output, verified when
// asked, then renamed into place.
Status WriteDistributable(const PackCommand& c, const std::vector<uint8_t>& core, TargetKind target,
                          const std::vector<SourceItem>& items,
                          const std::vector<ArchiveEntry>& entries, PackOptions& options,
                          const CodePage& page, EntryReader& reader,
                          const std::vector<ReadRecord>& records, PackResult& result) {
  TemporaryOutput temporary;
  Status s;
  if ((s = temporary.Create(c.Output)); !s.Ok()) return s;
  // Warnings once nothing more is refused before the files are read.
  WarnAboutOutputName(c.Output, target);
  WarnAboutRunAfter(options.RunAfter, entries, target, page);
  if (options.Password && !c.Quiet)
    fprintf(stderr,
            "varnow: note: the password keeps casual readers out, but it is no encryption: "
            "anyone who has the file can recover its contents without it\n");
  FileOutput output(temporary.File(), FolderOf(c.Output));
  options.Reader = &reader;
  CheckedFiles checked;
  if (c.Verify) {
    checked.CodedDigest.assign(items.size(), 0);
    options.CheckFile = CheckCodedFiles(entries, records, page, checked);
  }
  {
    ProgressLine progress(c.Quiet);
    options.Progress = [&](uint64_t done, uint64_t total, uint64_t packed, uint64_t finished) {
      progress.Update(
          static_cast<int64_t>(done), static_cast<int64_t>(total),
          finished > 0 ? static_cast<double>(packed) / static_cast<double>(finished) : -1);
    };
    result = WriteArchive(core, entries, options, output);
  }
  if (!result.Ok) {
    const std::string notWritten = "; " + DisplayPath(c.Output) + " was not written";
    if (result.Failure == PackFailure::kWrite)
      return Damaged(DisplayPath(c.Output) +
                     ": cannot write: " + (output.Error() ? output.Error().Text : result.Error));
    const bool named = result.ErrorEntry && *result.ErrorEntry < items.size();
    const std::string subject =
        named ? DisplayPath(items[*result.ErrorEntry].DiskPath) : DisplayPath(c.Output);
    if (result.Failure == PackFailure::kRead)
      return Damaged(subject + ": " + result.Error + notWritten);
    if (result.Failure == PackFailure::kCheck)
      return Damaged(DisplayPath(c.Output) + ": " + result.Error + "; the new file was discarded");
    return Refused(subject + ": " + result.Error);
  }
  if ((s = temporary.Finish(c.Output)); !s.Ok()) return s;
  if (c.Verify) {
    // Files too big to keep their coded data for a check as they were coded
    // are decoded from the new file, and with them the whole archive.
    const bool allChecked =
        std::all_of(result.Entries.begin(), result.Entries.end(),
                    [](const EntryStats& e) { return e.IsFolder || e.Checked; });
    s = allChecked ? ConfirmArchive(temporary.Path(), c.Output, options.Password, result, entries,
                                    checked, page)
                   : VerifyArchive(temporary.Path(), c.Output, options.Password, result, entries,
                                   records, page);
    if (!s.Ok()) return s;
  }
  return temporary.RenameTo(c.Output, c.Force);
}

void ReportPacked(const PackCommand& c, const PackResult& result) {
  uint64_t input = 0;
  size_t files = 0, folders = 0;
  for (const EntryStats& e : result.Entries) {
    if (e.IsFolder) {
      ++folders;
    } else {
      ++files;
      input += e.FileSize;
    }
  }
  printf("%s: %zu files, %zu empty folders: %s%s\n", DisplayPath(c.Output).c_str(), files, folders,
         RatioText(input, result.ArchiveBytes).c_str(), c.Verify ? ", verified" : "");
}

// The refusals about the command line itself, before anything is read.
Status CheckCommandLine(const PackCommand& c) {
  if (!c.Output.empty() && c.Output[0] == '-' && !c.OutputAfterSeparator) {
    const std::string why = c.Output == "-" ? "varnow does not write to standard output, and a "
                                              "name '-' is usually a mistake"
                                            : "it looks like a mistyped option";
    return Refused("OUTPUT " + DisplayPath(c.Output) + " begins with '-': " + why +
                   "; to use that name, give it after -- (varnow pack [OPTIONS] -- " +
                   DisplayPath(c.Output) + " SOURCE...) or as ./" + DisplayPath(c.Output));
  }
  if (c.LevelFlag != 0 && c.LevelGiven)
    return Refused("-" + std::to_string(c.LevelFlag) +
                   " and --level both give the level; give one of them");
  if (c.Password.File == "-" && c.FilesFrom == "-")
    return Refused(
        "--password-file - and --files-from - cannot both read standard input; give one of "
        "them a FILE");
  return Success();
}

}  // namespace

// SOURCE_DATE_EPOCH as reproducible builds define it: decimal seconds since
// 1970; set but malformed is an error, not a silent fallback.
Status SourceDateEpoch(std::optional<FileTime>& clamp) {
  const char* text = getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == 0) return Success();
  char* end = nullptr;
  errno = 0;
  long long seconds = strtoll(text, &end, 10);
  if (*end != 0 || errno != 0 || seconds < 0 || seconds > 253402300799LL)
    return Refused(std::string("SOURCE_DATE_EPOCH=") + DisplayPath(text) +
                   ": not a number of seconds since 1970");
  clamp = ToFileTime(seconds, 0);
  return Success();
}

Status ConvertText(const CodePage& page, const std::string& what, std::string& text) {
  std::optional<std::string> converted = FromUtf8(page, text);
  if (!converted) return Refused(what + " cannot be represented in code page " + page.Name);
  text = std::move(*converted);
  return Success();
}

Status NewPassword(const PasswordSource& source, const CodePage& page, std::string& password) {
  Status s = source.Ask ? AskPassword(true, password) : ReadPasswordFile(source.File, password);
  return s.Ok() ? ConvertText(page, "the password", password) : s;
}

Status ReadCommentFile(const std::string& path, std::string& comment) {
  Status s = ReadWholeFile(path, comment);
  if (!s.Ok()) return s;
  if (const std::optional<size_t> bad = FirstNonUtf8(comment)) {
    char byte[8];
    snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(comment[*bad]));
    return Refused(DisplayPath(path) + ": not UTF-8 (the byte " + byte + " at offset " +
                   std::to_string(*bad) +
                   "); a comment file is read as UTF-8 and stored in the archive's code page: "
                   "convert it first, for example with iconv -f CP1252 -t UTF-8");
  }
  return Success();
}

Status PrepareMaking(const PackCommand& c, MakeSetup& setup) {
  Status s = CheckCommandLine(c);
  if (!s.Ok()) return s;
  if ((s = ChooseCore(c, setup.Core, setup.Target)); !s.Ok()) return s;
  std::string pageName = c.CodePageName;
  if (pageName.empty()) pageName = DefaultCodePageName(setup.Target == TargetKind::kWindows);
  if ((s = ChooseCodePage(pageName, setup.Page)); !s.Ok()) return s;
  if ((s = BuildOptions(c, setup.Page, setup.Options)); !s.Ok()) return s;
  return CheckOutput(c, setup.Existing, setup.OutputExists);
}

Status MakeFromItems(const PackCommand& c, MakeSetup& setup, const std::vector<SourceItem>& items,
                     EntryReader& reader, const std::vector<ReadRecord>& records) {
  std::vector<ArchiveEntry> entries;
  Status s = NameItems(items, setup.Page, setup.Target, c.AllowCaseClash, entries);
  if (!s.Ok()) return s;
  WarnAboutDoubleByteNames(setup.Page, entries);
  if ((s = SizeFiles(items, entries)); !s.Ok()) return s;
  PackResult result;
  s = WriteDistributable(c, setup.Core, setup.Target, items, entries, setup.Options, setup.Page,
                         reader, records, result);
  if (!s.Ok()) return s;
  if (!c.Quiet) ReportPacked(c, result);
  return Success();
}

Status RunPack(const PackCommand& c) {
  MakeSetup setup;
  Status s = PrepareMaking(c, setup);
  if (!s.Ok()) return s;
  std::vector<SourceItem> items;
  if ((s = GatherItems(c, setup.OutputExists ? &setup.Existing : nullptr, items)); !s.Ok())
    return s;
  std::vector<std::string> paths;
  std::vector<uint64_t> sizes;
  for (const SourceItem& item : items) {
    paths.push_back(item.DiskPath);
    sizes.push_back(item.Size);
  }
  std::vector<ReadRecord> records(items.size());
  SourceReader reader(std::move(paths), std::move(sizes), records);
  return MakeFromItems(c, setup, items, reader, records);
}
