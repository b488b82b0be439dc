// The destination of `varnow extract`: names split and checked, folders
// opened part by part below the destination, files made new.
#include "read/extract_destination.h"

#include <algorithm>

#include "entries/entry_records.h"
#include "format/format.h"

namespace {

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

}  // namespace

// Checked again after the conversion: the stored bytes passed the archive's
// rules, but a conversion may make new characters.
Status EntryNameParts(const std::string& stored, const CodePage& page, bool isFolder,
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
    if (i == utf8->size() || IsNameSeparator((*utf8)[i])) {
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

Status EntrySlashName(const std::string& stored, const CodePage& page, bool isFolder,
                      std::string& name) {
  std::vector<std::string> parts;
  Status s = EntryNameParts(stored, page, isFolder, parts);
  name.clear();
  for (const std::string& part : parts) name += (name.empty() ? "" : "/") + part;
  return s;
}

Status Destination::Open() {
  std::string failed;
  if (host::Error e = host::MakeFolders(folder_, failed))
    return Damaged(DisplayPath(failed) + ": cannot make folder: " + e.Text);
  if (host::Error e = host::Folder::Open(folder_, root_))
    return Damaged(DisplayPath(folder_) + ": cannot open folder: " + e.Text);
  return Success();
}

void Destination::Close() {
  if (output_.IsOpen()) {
    output_.Close();
    Parent().Remove(leaf_);
  }
  parent_.Close();
  parentParts_.clear();
  root_.Close();
}

Status Destination::MakeFolder(const EntryRecord& r) {
  Status s = EntryNameParts(r.Name, page_, true, parts_);
  if (!s.Ok()) return s;
  host::Folder made;
  if ((s = OpenFolders(root_, Base(), parts_, parts_.size(), made)); !s.Ok()) return s;
  ++folders_;
  return Success();
}

Status Destination::BeginFile(const EntryRecord& r, bool* want) {
  Status s = EntryNameParts(r.Name, page_, false, parts_);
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

// What is in the way of the new file: refused, kept (the entry is then not
// written) or, with --overwrite, unlinked rather than truncated, so a link or
// a hard-linked file is replaced by a new file, never written through.
Status Destination::ClearTheWay(bool* want) {
  const host::Found found = Parent().Find(leaf_);
  if (found == host::Found::kNothing) return Success();
  if (existing_ == ExistingFiles::kRefuse)
    return Refused(shown_ + ": already exists; use --overwrite or --skip-existing");
  if (existing_ == ExistingFiles::kSkip) {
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

Status Destination::Write(const uint8_t* data, int32_t count) {
  if (!output_.IsOpen()) return Success();  // a file kept as it was
  for (int32_t i = 0; headLength_ < kProgramHeadLength && i < count; ++i)
    head_[headLength_++] = data[i];
  if (host::Error e = output_.Write(std::span<const uint8_t>(data, static_cast<size_t>(count))))
    return Damaged(shown_ + ": cannot write: " + e.Text);
  bytes_ += count;
  return Success();
}

Status Destination::FinishFile(const EntryRecord& r) {
  if (!output_.IsOpen()) return Success();  // kept, or not chosen
  // A system that keeps no creation time (Linux) sets the other two.
  if (host::Error e = output_.SetTimes(r.Creation, r.LastAccess, r.LastWrite))
    return Damaged(shown_ + ": cannot set its times: " + e.Text);
  if (LooksLikeProgram(head_, headLength_)) output_.MarkProgram();
  host::Error closed = output_.Close();
  if (closed) return Damaged(shown_ + ": cannot write: " + closed.Text);
  ++files_;
  return Success();
}
