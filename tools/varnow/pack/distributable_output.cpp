// The temporary output and the writer's output into it.
#include "pack/distributable_output.h"

#include <algorithm>

#include "common/text_codec.h"

namespace {

// The most ReadBack hands to take in one call: 1 MiB, so a 2.5 MiB spill arrives as 1 MiB, 1 MiB
// and 0.5 MiB.
constexpr size_t kSpillChunk = size_t{1} << 20;

// A spill: an unnamed file in the output's folder, written and then read
// back from its start.
class FileSpill : public SpillFile {
 public:
  explicit FileSpill(host::File file) : file_(std::move(file)) {}
  bool Append(std::span<const uint8_t> bytes) override {
    // Each append is written at size_, the end so far; on failure size_ stays put, so the failed
    // bytes never count as spilled.
    if (file_.WriteAt(size_, bytes)) return false;
    size_ += bytes.size();
    return true;
  }
  bool ReadBack(const std::function<bool(std::span<const uint8_t>)>& take) override {
    std::vector<uint8_t> chunk(kSpillChunk);
    for (uint64_t at = 0; at < size_;) {
      size_t n = 0;
      const size_t want = size_t(std::min<uint64_t>(kSpillChunk, size_ - at));
      // A read that returns nothing before size_ is reached ends the read-back, so a short file
      // cannot loop forever.
      if (file_.ReadAt(at, std::span<uint8_t>(chunk.data(), want), n) || n == 0) return false;
      // take may stop the read-back early by returning false, which ReadBack passes on.
      if (!take(std::span<const uint8_t>(chunk.data(), n))) return false;
      at += n;
    }
    return true;
  }

 private:
  host::File file_;
  uint64_t size_ = 0;
};

}  // namespace

// For example "a/b/c" gives "a/b", "/x" gives "/" and "x" gives ".".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Status TemporaryOutput::Create(const std::string& output) {
  if (host::Error e = host::CreateTemporaryBeside(output, file_, path_))
    return Damaged(DisplayPath(output) + ": cannot create: " + e.Text);
  return Success();
}

Status TemporaryOutput::Finish(const std::string& output, bool program) {
  return Close(output, program ? file_.MakeExecutable() : file_.MakeShared());
}

Status TemporaryOutput::FinishReplacing(const std::string& output) {
  return Close(output, file_.TakeModeOf(output));
}

Status TemporaryOutput::Close(const std::string& output, host::Error e) {
  // Flushing only after the mode was set, and always closing, keeps the first failure as the one
  // reported.
  if (!e) e = file_.Flush();
  if (host::Error closed = file_.Close(); !e) e = closed;
  if (e) return Damaged(DisplayPath(output) + ": cannot write: " + e.Text);
  return Success();
}

Status TemporaryOutput::RenameTo(const std::string& output, bool replace) {
  if (replace) {
    if (host::Error e = host::RenameReplacing(path_, output))
      return Damaged(DisplayPath(output) + ": cannot replace: " + e.Text);
  } else if (host::Error e = host::RenameNoReplace(path_, output)) {
    // An output that appeared meanwhile is refused rather than treated as damage, matching
    // CheckOutput's message.
    if (e.Kind == host::Failure::kExists) return Refused(DisplayPath(output) + ": " + kExistsText);
    return Damaged(DisplayPath(output) + ": cannot write: " + e.Text);
  }
  // With path_ empty, the destructor's Discard removes nothing, so the renamed output survives.
  path_.clear();
  host::ForgetTemporary();
  return Success();
}

void TemporaryOutput::Discard() {
  file_.Close();
  // After a rename path_ is empty, so Discard may run again without removing anything.
  if (!path_.empty()) host::RemoveFile(path_);
  path_.clear();
  host::ForgetTemporary();
}

bool FileOutput::Append(std::span<const uint8_t> bytes) { return Took(file_.Write(bytes)); }

bool FileOutput::Overwrite(uint64_t offset, std::span<const uint8_t> bytes) {
  return Took(file_.WriteAt(offset, bytes));
}

bool FileOutput::Took(host::Error error) {
  const bool ok = !error;
  // Only the first failure is kept; later ones are dropped, but each still returns false.
  if (!ok && !error_) error_ = std::move(error);
  return ok;
}

std::unique_ptr<SpillFile> FileOutput::NewSpill() {
  host::File spill;
  if (host::Error e = host::CreateSpill(folder_, spill)) {
    // The failure is kept for Error(), and the writer gets no spill.
    Took(std::move(e));
    return nullptr;
  }
  return std::make_unique<FileSpill>(std::move(spill));
}
