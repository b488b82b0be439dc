// `varnow extract`: the core's expansion without its questions, into a
// destination folder. Every name is checked by the shared IsSafeName (and the
// Windows core's own rules for a Windows distributable) before anything is
// made; folders and files are opened relative to the destination and never
// through a link, so no link inside it is ever followed. Existing files
// are never replaced unless asked; a damaged archive stops the run and
// removes the file it was writing, as the core's fatal stop does. A file
// that begins as a program does is made executable, as the Linux core does.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/commands.h"
#include "common/name_patterns.h"
#include "common/progress_line.h"
#include "entries/entry_records.h"
#include "format/program_head.h"
#include "host/host.h"
#include "reader/read_session.h"

namespace {

// The entry's name as folder names on this system: converted to UTF-8,
// checked again as a name of this system (the stored bytes passed the
// archive's rules, but a conversion may make new characters), and split at
// backslashes and slashes; a folder's closing "." is dropped.
Status SplitName(const std::string& stored, const CodePage& page, bool isFolder,
                 std::vector<std::string>& parts) {
  std::optional<std::string> utf8 = ToUtf8(page, stored);
  if (!utf8)
    return Refused("entry '" + DisplayText(page, stored) +
                   "': the name has bytes that mean nothing in code page " + page.Name +
                   "; the format records no code page: give the one it was packed in with "
                   "--codepage");
  const NameFault fault =
      FaultOfName(utf8->data(), static_cast<int32_t>(utf8->size()), host::kWindowsNames);
  if (fault != kNameSafe)
    return Refused("entry '" + DisplayText(page, stored) + "': read in code page " + page.Name +
                   " the name is '" + DisplayPath(*utf8) + "', and " + NameFaultText(fault) +
                   "; nothing of it was written");
  parts.clear();
  std::string part;
  std::string last;
  for (size_t i = 0; i <= utf8->size(); ++i) {
    if (i == utf8->size() || (*utf8)[i] == '\\' || (*utf8)[i] == '/') {
      if (!part.empty() && part != ".") parts.push_back(part);
      last = part;
      part.clear();
    } else {
      part += (*utf8)[i];
    }
  }
  if (!isFolder && (last.empty() || last == "." || parts.empty()))
    return Damaged("entry '" + DisplayText(page, stored) + "' names a folder, not a file");
  return Success();
}

std::string Joined(const std::string& base, const std::vector<std::string>& parts, size_t count) {
  std::string path = base;
  for (size_t i = 0; i < count; ++i)
    path += (path.empty() || path.back() == '/' ? "" : "/") + parts[i];
  return path;
}

// Opens (making where missing) the folders parts[0, count) below root into
// out; root itself stays open and is not moved.
Status OpenFolders(const host::Folder& root, const std::string& base,
                   const std::vector<std::string>& parts, size_t count, host::Folder& out) {
  host::Folder current;
  for (size_t i = 0; i < count; ++i) {
    host::Folder next;
    const host::Folder& at = i == 0 ? root : current;
    if (host::Error e = at.Enter(parts[i], next)) {
      std::string shown = DisplayPath(Joined(base, parts, i + 1));
      if (e.Kind == host::Failure::kIsLink)
        return Refused(shown +
                       ": is a symbolic link; extract never follows links inside the "
                       "destination");
      if (e.Kind == host::Failure::kNotFolder)
        return Damaged(shown + ": cannot make folder: a file of that name exists");
      return Damaged(shown + ": cannot make folder: " + e.Text);
    }
    current = std::move(next);
  }
  out = std::move(current);
  return Success();
}

// The archive opened and unlocked, with the code page of its names.
Status OpenArchiveToRead(const ReadCommand& c, ArchiveReader& reader, CodePage& page) {
  std::vector<uint8_t> given;
  std::vector<KnownCore> known;
  Status s = KnownCores(c.CoreFile, given, known);
  if (!s.Ok()) return s;
  if ((s = reader.Open(c.Archive, known)); !s.Ok()) return s;
  if ((s = ArchiveCodePage(c, reader.Info(), page)); !s.Ok()) return s;
  if ((s = UnlockFor(c, page, reader)); !s.Ok()) return s;
  if (reader.Info().CoreName.empty())
    fprintf(stderr,
            "varnow: warning: %s: its core is none this varnow carries; files drawing on it "
            "may come out wrong (varnow test tells)\n",
            DisplayPath(c.Archive).c_str());
  return Success();
}

// One extraction: the destination, the file being written and the counts,
// with a handler for each of the reader's callbacks.
class Extraction {
 public:
  Extraction(const ExtractCommand& c, const CodePage& page)
      : c_(c), page_(page), matched_(c.Names.size(), false), progress_(Quiet()) {}
  ~Extraction() {
    Drain(Success());
    Close();
  }

  // Makes the destination folder and opens it; nothing for -O.
  Status OpenDestination() {
    if (c_.ToStdout) return Success();
    std::string failed;
    if (host::Error e = host::MakeFolders(c_.Folder, failed))
      return Damaged(DisplayPath(failed) + ": cannot make folder: " + e.Text);
    if (host::Error e = host::Folder::Open(c_.Folder, root_))
      return Damaged(DisplayPath(c_.Folder) + ": cannot open folder: " + e.Text);
    return Success();
  }

  // The reader's callbacks. Into a folder, the folders and files are made
  // and written on a thread of their own, in order, while the reader decodes
  // on: a failure there stops the reader at its next callback. To standard
  // output everything happens on the reader's thread.
  ReadCallbacks Callbacks() {
    ReadCallbacks callbacks;
    callbacks.Progress = [this](int64_t done, int64_t total) {
      progress_.Update(done, total, delivered_ > 0 ? static_cast<double>(done) / delivered_ : -1);
    };
    if (c_.ToStdout) {
      callbacks.Folder = [](const EntryRecord&) { return Success(); };
      callbacks.BeginFile = [this](const EntryRecord& r, bool* want) {
        *want = Chosen(r);
        if (*want) StartStdout();
        return Success();
      };
      callbacks.Output = [this](const uint8_t* data, int32_t count) {
        delivered_ += count;
        return Write(data, count);
      };
      callbacks.EndFile = [this](const EntryRecord& r) { return FinishFile(r); };
      return callbacks;
    }
    worker_ = std::thread([this] { Work(); });
    callbacks.Folder = [this](const EntryRecord& r) {
      if (!Chosen(r)) return Success();
      return Hand(Step::kFolder, &r, nullptr, 0);
    };
    callbacks.BeginFile = [this](const EntryRecord& r, bool* want) {
      *want = Chosen(r);
      return *want ? Hand(Step::kBegin, &r, nullptr, 0) : Success();
    };
    callbacks.Output = [this](const uint8_t* data, int32_t count) {
      delivered_ += count;
      return Hand(Step::kBytes, nullptr, data, count);
    };
    callbacks.EndFile = [this](const EntryRecord& r) { return Hand(Step::kEnd, &r, nullptr, 0); };
    return callbacks;
  }

  // Waits for the writing thread to do what it was handed; its failure, if
  // any, stands before the reader's, as it came at an earlier entry or
  // earlier in the same one.
  Status Drain(Status read) {
    if (worker_.joinable()) {
      // What is gathered goes too, unless the writing failed already.
      batch_.emplace_back().What = Step::kStop;
      {
        std::lock_guard<std::mutex> hold(lock_);
        handed_.push_back(std::move(batch_));
      }
      batch_.clear();
      batchBytes_ = 0;
      changed_.notify_all();
      worker_.join();
    }
    return failed_ ? *failure_ : read;
  }

  // After the last entry, or a failure: a partly written file goes, as in the
  // core's fatal stop, and every descriptor is closed.
  void Close() {
    progress_.Finish();
    if (output_.IsOpen()) {
      output_.Close();
      Parent().Remove(leaf_);
    }
    toStdout_ = false;
    parent_.Close();
    parentParts_.clear();
    root_.Close();
  }

  // Every NAME given must have chosen an entry.
  Status CheckNamesMatched() const {
    std::string unmatched;
    for (size_t i = 0; i < c_.Names.size(); ++i)
      if (!matched_[i]) unmatched += (unmatched.empty() ? "'" : ", '") + c_.Names[i] + "'";
    if (unmatched.empty()) return Success();
    // list shows the stored backslashes; NAMEs are written with '/'.
    const bool backslash = unmatched.find('\\') != std::string::npos;
    return Refused(DisplayPath(c_.Read.Archive) + ": no entry matches " + DisplayPath(unmatched) +
                   (backslash ? " (write '/' between folders)" : ""));
  }

  void Report() const {
    if (Quiet()) return;
    printf(
        "%s: %lld files (%lld bytes) and %lld folders extracted into %s (names in code page %s%s)",
        DisplayPath(c_.Read.Archive).c_str(), static_cast<long long>(files_),
        static_cast<long long>(bytes_), static_cast<long long>(folders_),
        DisplayPath(c_.Folder).c_str(), page_.Name.c_str(), CodePageAssumed(c_.Read).c_str());
    if (skipped_ > 0) printf("; %lld existing files kept", static_cast<long long>(skipped_));
    printf("\n");
  }

 private:
  bool Quiet() const { return c_.Read.Quiet || c_.ToStdout; }
  std::string Base() const { return c_.Folder == "." ? "" : c_.Folder; }
  // Entries not chosen by a NAME are decoded for the history and not written.
  bool Chosen(const EntryRecord& r) {
    if (c_.Names.empty()) return true;
    std::optional<std::string> name = DecodedEntryName(page_, r.Name);
    return name && ChosenBy(c_.Names, *name, matched_);
  }
  // The folder of the file being written: the destination itself for a
  // file at the top.
  const host::Folder& Parent() const { return parent_.IsOpen() ? parent_ : root_; }

  // The steps of the writing, in the order of the entries.
  struct Step {
    enum Kind { kFolder, kBegin, kBytes, kEnd, kStop } What = kStop;
    EntryRecord Record;         // kFolder, kBegin and kEnd
    std::vector<uint8_t> Data;  // kBytes
  };
  static constexpr size_t kHandedLimit = size_t{8} << 20;  // bytes waiting at most
  // Steps go over in batches, so that small files do not wake the writing
  // thread one by one.
  static constexpr size_t kBatchSteps = 64;
  static constexpr size_t kBatchBytes = size_t{1} << 18;

  // Hands a step to the writing thread, waiting while much is waiting;
  // the thread's failure once it failed.
  Status Hand(Step::Kind what, const EntryRecord* record, const uint8_t* data, int32_t count) {
    if (failed_) return Failure();
    Step& step = batch_.emplace_back();
    step.What = what;
    if (record != nullptr) step.Record = *record;
    if (count > 0) step.Data.assign(data, data + count);
    batchBytes_ += step.Data.size();
    return batch_.size() < kBatchSteps && batchBytes_ < kBatchBytes ? Success() : Send();
  }

  // Hands the steps gathered so far to the writing thread, waiting while
  // much is waiting.
  Status Send() {
    std::unique_lock<std::mutex> hold(lock_);
    room_.wait(hold, [&] { return failed_ || handedBytes_ < kHandedLimit; });
    if (failed_) return *failure_;
    handedBytes_ += batchBytes_;
    handed_.push_back(std::move(batch_));
    batch_.clear();
    batchBytes_ = 0;
    hold.unlock();
    changed_.notify_one();
    return Success();
  }

  Status Failure() {
    std::lock_guard<std::mutex> hold(lock_);
    return *failure_;
  }

  void Work() {
    for (;;) {
      std::vector<Step> steps;
      size_t bytes = 0;
      {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return !handed_.empty(); });
        steps = std::move(handed_.front());
        handed_.pop_front();
        for (const Step& step : steps) bytes += step.Data.size();
        handedBytes_ -= bytes;
      }
      room_.notify_one();
      for (const Step& step : steps) {
        if (step.What == Step::kStop) return;
        // After a failure what is still handed is dropped: the reader stops
        // at its next step.
        if (failed_) continue;
        Status s;
        if (step.What == Step::kFolder) {
          s = Folder(step.Record);
        } else if (step.What == Step::kBegin) {
          bool want = true;
          s = BeginFile(step.Record, &want);
        } else if (step.What == Step::kBytes) {
          // Nothing goes to a file that is kept as it was.
          if (output_.IsOpen()) s = Write(step.Data.data(), static_cast<int32_t>(step.Data.size()));
        } else {
          s = FinishFile(step.Record);
        }
        if (!s.Ok()) {
          std::lock_guard<std::mutex> hold(lock_);
          failure_ = std::move(s);
          failed_ = true;
          room_.notify_all();
        }
      }
    }
  }

  void StartStdout() {
    toStdout_ = true;
    shown_ = "standard output";
  }

  Status Folder(const EntryRecord& r) {
    Status s = SplitName(r.Name, page_, true, parts_);
    if (!s.Ok()) return s;
    host::Folder made;
    if ((s = OpenFolders(root_, Base(), parts_, parts_.size(), made)); !s.Ok()) return s;
    ++folders_;
    return Success();
  }

  // The file of a chosen entry made, unless it is kept as it is (*want false).
  Status BeginFile(const EntryRecord& r, bool* want) {
    Status s = SplitName(r.Name, page_, false, parts_);
    if (!s.Ok()) return s;
    // Files mostly come folder by folder: the folder of the last one stays
    // open for the next one in it.
    const size_t folders = parts_.size() - 1;
    if (folders != parentParts_.size() ||
        !std::equal(parentParts_.begin(), parentParts_.end(), parts_.begin())) {
      parent_.Close();
      parentParts_.clear();
      if ((s = OpenFolders(root_, Base(), parts_, folders, parent_)); !s.Ok()) return s;
      parentParts_.assign(parts_.begin(), parts_.begin() + ptrdiff_t(folders));
    }
    leaf_ = parts_.back();
    shown_ = DisplayPath(Joined(Base(), parts_, parts_.size()));
    if ((s = ClearTheWay(want)); !s.Ok() || !*want) return s;
    if (host::Error e = Parent().NewFile(leaf_, output_))
      return Damaged(shown_ + ": cannot create: " + e.Text);
    headLength_ = 0;
    return Success();
  }

  // What is in the way of the new file: refused, kept (the entry is then
  // not written) or, with --overwrite, unlinked rather than truncated, so a
  // link or a hard-linked file is replaced by a new file, never written through.
  Status ClearTheWay(bool* want) {
    const host::Found found = Parent().Find(leaf_);
    if (found == host::Found::kNothing) return Success();
    if (c_.Existing == ExistingFiles::kRefuse)
      return Refused(shown_ + ": already exists; use --overwrite or --skip-existing");
    if (c_.Existing == ExistingFiles::kSkip) {
      ++skipped_;
      *want = false;
      return Success();
    }
    if (found == host::Found::kFolder)
      return Damaged(shown_ + ": cannot replace a folder with a file");
    if (host::Error e = Parent().Remove(leaf_)) {
      if (e.Kind == host::Failure::kIsLink)
        return Refused(shown_ +
                       ": is a link; extract never follows links inside the destination, and " +
                       e.Text);
      return Damaged(shown_ + ": cannot replace: " + e.Text);
    }
    return Success();
  }

  Status Write(const uint8_t* data, int32_t count) {
    for (int32_t i = 0; headLength_ < kProgramHeadLength && i < count; ++i)
      head_[headLength_++] = data[i];
    const std::span<const uint8_t> bytes(data, static_cast<size_t>(count));
    if (toStdout_) {
      if (fwrite(data, 1, bytes.size(), stdout) != bytes.size() || fflush(stdout) != 0)
        return Damaged(shown_ + ": cannot write: " + strerror(errno));
    } else if (host::Error e = output_.Write(bytes)) {
      return Damaged(shown_ + ": cannot write: " + e.Text);
    }
    bytes_ += count;
    return Success();
  }

  Status FinishFile(const EntryRecord& r) {
    if (toStdout_) {
      toStdout_ = false;
      ++files_;
      return Success();
    }
    if (!output_.IsOpen()) return Success();  // skipped or not chosen
    // A system that keeps no creation time (Linux) sets the other two.
    if (host::Error e = output_.SetTimes(r.Creation, r.LastAccess, r.LastWrite))
      return Damaged(shown_ + ": cannot set its times: " + e.Text);
    if (LooksLikeProgram(head_, headLength_)) output_.MarkProgram();
    host::Error closed = output_.Close();
    if (closed) return Damaged(shown_ + ": cannot write: " + closed.Text);
    ++files_;
    return Success();
  }

  const ExtractCommand& c_;
  const CodePage& page_;
  std::vector<bool> matched_;  // each NAME: has it chosen an entry
  ProgressLine progress_;
  host::Folder root_;                     // the destination
  host::Folder parent_;                   // the folder of the last file, below root_
  std::vector<std::string> parentParts_;  // its names below root_ (none: parent_ is closed)
  host::File output_;                     // the file being written
  bool toStdout_ = false;                 // a chosen file goes to standard output
  std::string leaf_;                      // its last name
  std::string shown_;                     // its path as messages show it
  uint8_t head_[kProgramHeadLength];      // its first bytes
  int32_t headLength_ = 0;
  std::vector<std::string> parts_;
  int64_t files_ = 0, folders_ = 0, skipped_ = 0, bytes_ = 0;  // kept by the writing
  int64_t delivered_ = 0;  // bytes the reader handed on, for the progress line
  std::thread worker_;     // the writing, when into a folder
  std::mutex lock_;
  std::condition_variable changed_;  // a step was handed
  std::condition_variable room_;     // a step was taken, or the writing failed
  std::vector<Step> batch_;          // gathered by the reader's thread, not yet handed
  size_t batchBytes_ = 0;
  std::deque<std::vector<Step>> handed_;
  size_t handedBytes_ = 0;
  std::atomic<bool> failed_{false};
  std::optional<Status> failure_;
};

}  // namespace

Status RunExtract(const ExtractCommand& c) {
  ArchiveReader reader;
  CodePage page;
  Status s = OpenArchiveToRead(c.Read, reader, page);
  if (!s.Ok()) return s;
  Extraction extraction(c, page);
  if ((s = extraction.OpenDestination()); !s.Ok()) return s;
  s = extraction.Drain(reader.ReadEntries(extraction.Callbacks()));
  extraction.Close();
  if (!s.Ok()) return s;
  if ((s = extraction.CheckNamesMatched()); !s.Ok()) return s;
  extraction.Report();
  return Success();
}
