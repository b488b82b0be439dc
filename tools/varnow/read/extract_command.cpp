// `varnow extract`: the core's expansion without its questions. The entries
// chosen by NAMEs (all, without) are written into a destination folder
// (read/extract_destination.h), on a thread of their own while the reader
// decodes on (read/writing_thread.h), or to standard output with -O, on the
// reader's thread. Every entry is decoded, chosen or not, as later files draw
// on earlier ones.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <optional>
#include <vector>

#include "common/commands.h"
#include "common/name_patterns.h"
#include "common/progress_line.h"
#include "read/extract_destination.h"
#include "read/writing_thread.h"
#include "reader/read_session.h"

namespace {

// The choice of entries by NAMEs, and whether each NAME chose one.
class Selection {
 public:
  Selection(const std::vector<std::string>& names, const CodePage& page)
      : names_(names), page_(page), matched_(names.size(), false) {}
  // Entries not chosen by a NAME are decoded for the history and not written.
  bool Chosen(const EntryRecord& r) {
    if (names_.empty()) return true;
    std::optional<std::string> name = DecodedEntryName(page_, r.Name);
    return name && ChosenBy(names_, *name, matched_);
  }
  Status CheckAllMatched(const std::string& archive) const {
    std::string unmatched;
    for (size_t i = 0; i < names_.size(); ++i)
      if (!matched_[i]) unmatched += (unmatched.empty() ? "'" : ", '") + names_[i] + "'";
    if (unmatched.empty()) return Success();
    // list shows the stored backslashes; NAMEs are written with '/'.
    const bool backslash = unmatched.find('\\') != std::string::npos;
    return Refused(DisplayPath(archive) + ": no entry matches " + DisplayPath(unmatched) +
                   (backslash ? " (write '/' between folders)" : ""));
  }

 private:
  const std::vector<std::string>& names_;
  const CodePage& page_;
  std::vector<bool> matched_;
};

// The chosen files' bytes to standard output, one after the other.
class ToStandardOutput {
 public:
  explicit ToStandardOutput(Selection& selection) : selection_(selection) {}
  ReadCallbacks Callbacks() {
    ReadCallbacks c;
    c.Folder = [](const EntryRecord&) { return Success(); };
    c.BeginFile = [this](const EntryRecord& r, bool* want) {
      *want = selection_.Chosen(r);
      return Success();
    };
    c.Output = [](const uint8_t* data, int32_t count) {
      const size_t n = static_cast<size_t>(count);
      if (fwrite(data, 1, n, stdout) != n || fflush(stdout) != 0)
        return Damaged(std::string("standard output: cannot write: ") + strerror(errno));
      return Success();
    };
    c.EndFile = [](const EntryRecord&) { return Success(); };
    return c;
  }

 private:
  Selection& selection_;
};

// Into a folder: the reader hands each step of the chosen entries to the
// writing thread, which does it on the destination.
class IntoFolder {
 public:
  IntoFolder(Selection& selection, Destination& destination)
      : selection_(selection),
        destination_(destination),
        thread_([this](const WriteStep& s) { return Do(s); }) {}
  ReadCallbacks Callbacks() {
    ReadCallbacks c;
    c.Folder = [this](const EntryRecord& r) {
      return selection_.Chosen(r) ? thread_.Hand(WriteStep::kFolder, &r, nullptr, 0) : Success();
    };
    c.BeginFile = [this](const EntryRecord& r, bool* want) {
      *want = selection_.Chosen(r);
      return *want ? thread_.Hand(WriteStep::kBegin, &r, nullptr, 0) : Success();
    };
    c.Output = [this](const uint8_t* data, int32_t count) {
      return thread_.Hand(WriteStep::kBytes, nullptr, data, count);
    };
    c.EndFile = [this](const EntryRecord& r) {
      return thread_.Hand(WriteStep::kEnd, &r, nullptr, 0);
    };
    return c;
  }
  Status Drain(Status read) { return thread_.Drain(std::move(read)); }

 private:
  Status Do(const WriteStep& s) {
    bool want = true;
    switch (s.What) {
      case WriteStep::kFolder:
        return destination_.MakeFolder(s.Record);
      case WriteStep::kBegin:
        return destination_.BeginFile(s.Record, &want);
      case WriteStep::kBytes:
        return destination_.Write(s.Data.data(), static_cast<int32_t>(s.Data.size()));
      case WriteStep::kEnd:
        return destination_.FinishFile(s.Record);
      case WriteStep::kStop:
        break;
    }
    return Success();
  }

  Selection& selection_;
  Destination& destination_;
  WritingThread thread_;
};

void Report(const ExtractCommand& c, const CodePage& page, const Destination& d) {
  printf("%s: %lld files (%lld bytes) and %lld folders extracted into %s (names in code page %s%s)",
         DisplayPath(c.Read.Archive).c_str(), static_cast<long long>(d.Files()),
         static_cast<long long>(d.Bytes()), static_cast<long long>(d.Folders()),
         DisplayPath(c.Folder).c_str(), page.Name.c_str(), CodePageAssumed(c.Read).c_str());
  if (d.Kept() > 0) printf("; %lld existing files kept", static_cast<long long>(d.Kept()));
  printf("\n");
}

}  // namespace

Status RunExtract(const ExtractCommand& c) {
  std::vector<uint8_t> given;  // the core of --core, which the reader refers to
  std::vector<KnownCore> known;
  Status s = KnownCores(c.Read.CoreFile, given, known);
  if (!s.Ok()) return s;
  ArchiveReader reader;
  CodePage page;
  if ((s = OpenForReading(c.Read, known, reader, page)); !s.Ok()) return s;
  if (reader.Info().CoreName.empty())
    fprintf(stderr,
            "varnow: warning: %s: its core is none this varnow carries; files drawing on it "
            "may come out wrong (varnow test tells)\n",
            DisplayPath(c.Read.Archive).c_str());
  Selection selection(c.Names, page);
  const bool quiet = c.Read.Quiet || c.ToStdout;
  ProgressLine progress(quiet);
  int64_t delivered = 0;  // bytes the reader handed on, for the ratio so far
  auto withProgress = [&](ReadCallbacks callbacks) {
    callbacks.Output = [&, output = callbacks.Output](const uint8_t* data, int32_t count) {
      delivered += count;
      return output(data, count);
    };
    callbacks.Progress = [&](int64_t done, int64_t total) {
      progress.Update(done, total, delivered > 0 ? static_cast<double>(done) / delivered : -1);
    };
    return callbacks;
  };
  std::optional<Destination> destination;
  if (c.ToStdout) {
    ToStandardOutput out(selection);
    s = reader.ReadEntries(withProgress(out.Callbacks()));
  } else {
    destination.emplace(c.Folder, c.Existing, page);
    if ((s = destination->Open()); !s.Ok()) return s;
    IntoFolder into(selection, *destination);
    s = into.Drain(reader.ReadEntries(withProgress(into.Callbacks())));
  }
  progress.Finish();
  if (destination) destination->Close();
  if (!s.Ok()) return s;
  if ((s = selection.CheckAllMatched(c.Read.Archive)); !s.Ok()) return s;
  if (!quiet) Report(c, page, *destination);
  return Success();
}
