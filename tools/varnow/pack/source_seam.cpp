// The tests' seam (varnow-seams only): VARNOW_TEST_CHANGE_WHILE_READING
// names what happens to the first source once its first window is read
// ("shrink", "grow", "remove" or "signal"), or just before it is opened
// ("remove-before-open").
#include "pack/source_seam.h"

#include <stdlib.h>

#include <atomic>

#include "host/host.h"

namespace {

// The seam's action, read once.
enum class SeamAction { kNone, kShrink, kGrow, kRemove, kSignal, kRemoveBeforeOpen };

SeamAction SeamFromEnvironment() {
  const char* text = getenv("VARNOW_TEST_CHANGE_WHILE_READING");
  if (text == nullptr) return SeamAction::kNone;
  const std::string t = text;
  if (t == "shrink") return SeamAction::kShrink;
  if (t == "grow") return SeamAction::kGrow;
  if (t == "remove") return SeamAction::kRemove;
  if (t == "signal") return SeamAction::kSignal;
  if (t == "remove-before-open") return SeamAction::kRemoveBeforeOpen;
  return SeamAction::kNone;
}

const SeamAction gSeam = SeamFromEnvironment();
std::atomic<bool> gSeamUsed{false};

// Takes the seam's one use; true when this caller has it.
bool TakeSeam(SeamAction action) { return gSeam == action && !gSeamUsed.exchange(true); }

void ChangeAfterFirstWindow(const std::string& path, uint64_t readSoFar) {
  if (TakeSeam(SeamAction::kShrink)) {
    if (host::TruncateFile(path, readSoFar)) abort();
  } else if (TakeSeam(SeamAction::kGrow)) {
    uint64_t size = 0;
    host::File file;
    if (host::File::OpenToRead(path, file) || file.Size(size)) abort();
    file.Close();
    if (host::TruncateFile(path, size + 4096)) abort();
  } else if (TakeSeam(SeamAction::kRemove)) {
    if (host::RemoveFile(path)) abort();
  } else if (TakeSeam(SeamAction::kSignal)) {
    host::Interrupt();
  }
}

}  // namespace

void SeamBeforeOpen(const std::string& path) {
  if (TakeSeam(SeamAction::kRemoveBeforeOpen) && host::RemoveFile(path)) abort();
}

void SeamAfterWindow(const std::string& path, uint64_t readSoFar) {
  if (gSeam != SeamAction::kNone) ChangeAfterFirstWindow(path, readSoFar);
}
