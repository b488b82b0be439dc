// The fake platform's services over FakeSystem. Handles are indexes into a
// table of open files; the own file is read-only, created files read-write.
#include "fake_platform.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "expander/expander_state.h"

// The fake takes the Windows conventions: output lines end in CR LF, a lone line feed does not end
// an input line (the console tests expect "a\nb\nc" read as one line), and names are checked by
// the Windows rules (the entries tests expect CON and drive colons refused).
const char kLineEnd[] = "\r\n";
const bool kLineFeedEndsInput = false;
const bool kWindowsNameRules = true;

namespace {

// One slot of the handle table. A slot is only marked closed and never reused, so a stale handle
// never reaches a newer file. Own routes reads to OwnFile and makes writes fail. Position is the
// pointer that SysReadFile and SysWriteFile share; SysReadAt leaves it alone.
struct OpenFile {
  bool Open = false;
  bool Own = false;
  std::string Path;
  size_t Position = 0;
};

FakeSystem gFake;
std::vector<OpenFile> gHandles;
// SysExit jumps here only while gRunning is set. gExitCode is a global, not a local of
// RunInsideExit, so the code set before the jump survives it.
std::jmp_buf gExitJump;
bool gRunning = false;
int gExitCode = 0;

// Counts the call; true when this call is to fail (or be short).
FaultKind Faulted(FakeOp op) {
  // The fault fires on exactly the n-th counted call and on no other, so an injected fault strikes
  // once. A FaultAt of 0 never matches because the count starts at 1. Callers that test the result
  // as a bool treat a short fault like a failure, since only kFaultNone is zero.
  int n = ++gFake.Calls[op];
  return gFake.FaultAt[op] == n ? gFake.Fault[op] : kFaultNone;
}

OpenFile* Lookup(FileHandle file) {
  // A negative, out-of-range or closed handle gives null, and every service below then reports
  // failure.
  if (file < 0 || static_cast<size_t>(file) >= gHandles.size() || !gHandles[file].Open) {
    return nullptr;
  }
  return &gHandles[file];
}

std::vector<uint8_t>* Contents(OpenFile& f) {
  // A created file is looked up by path on every call, so one erased while still open (by a delete
  // or a replacing create) makes later reads and writes through its handle fail with -1.
  if (f.Own) return &gFake.OwnFile;
  auto it = gFake.Items.find(f.Path);
  return it == gFake.Items.end() ? nullptr : &it->second.Data;
}

FileHandle NewHandle(bool own, const std::string& path) {
  // Handles number from 0 in creation order until ResetFake clears the table; OpenFiles rises here
  // and falls only in SysCloseFile.
  gHandles.push_back(OpenFile{true, own, path, 0});
  ++gFake.OpenFiles;
  return static_cast<FileHandle>(gHandles.size() - 1);
}

// Sums the data of every item, folders adding nothing; the own file is not part of the disk.
int64_t DiskUsed() {
  int64_t used = 0;
  for (const auto& [name, item] : gFake.Items) used += static_cast<int64_t>(item.Data.size());
  return used;
}

}  // namespace

FakeSystem& Fake() { return gFake; }

// Handle numbers start again at 0. gRunning and gExitCode are left as they are.
void ResetFake() {
  gFake = FakeSystem{};
  gHandles.clear();
}

void InjectFault(FakeOp op, int nth, FaultKind kind) {
  gFake.FaultAt[op] = nth;
  gFake.Fault[op] = kind;
}

// setjmp gives 0 on the first pass, and body runs. A SysExit inside body comes back through the
// nonzero branch with gExitCode already set. Frames between body and SysExit are left without
// their destructors running, which is why body must keep no such objects.
int RunInsideExit(int (*body)()) {
  gRunning = true;
  if (setjmp(gExitJump) == 0) {
    gExitCode = body();
  }
  gRunning = false;
  return gExitCode;
}

int RunExpander() { return RunInsideExit(ExpanderMain); }

FileHandle SysOpenOwnFile() {
  // Both fault kinds fail the open, since any kind but kFaultNone tests true.
  if (Faulted(kOpOpenOwn)) return kNoFile;
  return NewHandle(true, "");
}

int32_t SysReadFile(FileHandle file, void* buffer, int32_t count) {
  FaultKind fault = Faulted(kOpRead);
  OpenFile* f = Lookup(file);
  // The fault is counted before the handle is checked, so calls with bad handles still count
  // toward the n-th.
  if (f == nullptr || fault == kFaultFail || count < 0) return -1;
  std::vector<uint8_t>* data = Contents(*f);
  if (data == nullptr) return -1;
  // Example: 10 bytes of data, Position 8 and count 5 give left 2 and n 2; with a short fault n
  // becomes 1. A position at or past the end gives 0, which reads as the end of the file.
  size_t left = f->Position < data->size() ? data->size() - f->Position : 0;
  size_t n = std::min(left, static_cast<size_t>(count));
  if (fault == kFaultShort && n > 0) n -= 1;
  if (n > 0) std::memcpy(buffer, data->data() + f->Position, n);
  f->Position += n;
  return static_cast<int32_t>(n);
}

int32_t SysReadAt(FileHandle file, int32_t offset, void* buffer, int32_t count) {
  FaultKind fault = Faulted(kOpReadAt);
  OpenFile* f = Lookup(file);
  // Reads from the given offset and never moves Position, so it can interleave with SysReadFile.
  if (f == nullptr || fault == kFaultFail || count < 0 || offset < 0) return -1;
  std::vector<uint8_t>* data = Contents(*f);
  if (data == nullptr) return -1;
  size_t at = static_cast<size_t>(offset);
  size_t left = at < data->size() ? data->size() - at : 0;
  size_t n = std::min(left, static_cast<size_t>(count));
  if (fault == kFaultShort && n > 0) n -= 1;
  if (n > 0) std::memcpy(buffer, data->data() + at, n);
  return static_cast<int32_t>(n);
}

int32_t SysWriteFile(FileHandle file, const void* data, int32_t count) {
  FaultKind fault = Faulted(kOpWrite);
  OpenFile* f = Lookup(file);
  if (f == nullptr || f->Own || fault == kFaultFail || count < 0) return -1;
  std::vector<uint8_t>* contents = Contents(*f);
  if (contents == nullptr) return -1;
  // The requested count is recorded before the short fault and the disk limit trim it.
  gFake.Writes.push_back({f->Path, count});
  int64_t n = count;
  if (fault == kFaultShort && n > 0) n -= 1;
  // Example: DiskLimit 100, 95 bytes used, 10 requested: room 5, so 5 bytes are written and 5
  // returned. A negative room writes nothing. The file's own bytes count as used even where this
  // write overwrites them.
  int64_t room = gFake.DiskLimit - DiskUsed();
  if (n > room) n = room > 0 ? room : 0;
  if (contents->size() < f->Position + n) contents->resize(f->Position + n);
  if (n > 0) std::memcpy(contents->data() + f->Position, data, static_cast<size_t>(n));
  f->Position += static_cast<size_t>(n);
  return static_cast<int32_t>(n);
}

int32_t SysFileSize(FileHandle file) {
  // A short fault fails the call too, since the kind tests true.
  if (Faulted(kOpSize)) return -1;
  OpenFile* f = Lookup(file);
  std::vector<uint8_t>* data = f ? Contents(*f) : nullptr;
  return data ? static_cast<int32_t>(data->size()) : -1;
}

int32_t SysFilePosition(FileHandle file) {
  if (Faulted(kOpPosition)) return -1;
  OpenFile* f = Lookup(file);
  return f ? static_cast<int32_t>(f->Position) : -1;
}

bool SysCloseFile(FileHandle file) {
  FaultKind fault = Faulted(kOpClose);
  OpenFile* f = Lookup(file);
  if (f == nullptr) return false;
  // A failed close still releases the handle, as the system does.
  f->Open = false;
  --gFake.OpenFiles;
  // A short fault fails the close just as kFaultFail does.
  return fault == kFaultNone;
}

bool SysDeleteFile(const char* name) {
  if (Faulted(kOpDelete)) return false;
  auto it = gFake.Items.find(name);
  // Only files and links go; a folder cannot be deleted, and the deletion is recorded for the
  // tests.
  if (it == gFake.Items.end() || it->second.IsFolder) return false;
  gFake.Items.erase(it);
  gFake.Deleted.push_back(name);
  return true;
}

// The folder part before the last separator, found at character starts so
// that a double-byte character's trail byte 0x5C is not taken for one.
static std::string ParentOf(const std::string& name) {
  // Example: "a\\b\\c.txt" gives "a\\b", and "x" gives "". With DoubleByte set,
  // "d\x83\x5Cx\\f.txt" cuts only at the last backslash and gives "d\x83\x5Cx".
  size_t cut = std::string::npos;
  for (const char* p = name.c_str(); *p != 0; p = SysNextChar(p)) {
    if (*p == '\\' || *p == '/') cut = static_cast<size_t>(p - name.c_str());
  }
  return cut == std::string::npos ? std::string() : name.substr(0, cut);
}

// Only ever a new file; what replace allows to go is removed first, a link
// itself rather than what it names. A folder on the way must be a folder.
FileHandle SysCreateFile(const char* name, bool replace) {
  if (Faulted(kOpCreate)) return kNoFile;
  std::string path = name;
  std::string parent = ParentOf(path);
  // The parent must be an existing item marked as a folder. A link never is one, so nothing gets
  // created beneath a link.
  if (path.empty() ||
      (!parent.empty() && !(gFake.Items.count(parent) && gFake.Items[parent].IsFolder))) {
    return kNoFile;
  }
  auto it = gFake.Items.find(path);
  // Replacing erases a file or a link but never a folder, so a folder in the way makes the create
  // fail below.
  if (it != gFake.Items.end() && replace && !it->second.IsFolder) {
    gFake.Items.erase(it);
    it = gFake.Items.end();
  }
  if (it != gFake.Items.end()) return kNoFile;
  gFake.Items[path] = FakeItem{};
  return NewHandle(false, path);
}

ItemKind SysFindItem(const char* name) {
  if (Faulted(kOpFind)) return kItemNone;
  auto it = gFake.Items.find(name);
  if (it == gFake.Items.end()) return kItemNone;
  // The link test comes first, so a link is reported as a link even if it is also marked as a
  // folder.
  if (!it->second.LinkTarget.empty()) return kItemLink;
  return it->second.IsFolder ? kItemFolder : kItemFile;
}

bool SysCreateFolder(const char* name) {
  if (Faulted(kOpCreateFolder)) return false;
  std::string path = name;
  std::string parent = ParentOf(path);
  // Any existing item of that name, whether file, folder or link, makes the call fail; the parent
  // rules are those of SysCreateFile.
  if (path.empty() || gFake.Items.count(path)) return false;
  if (!parent.empty() && !(gFake.Items.count(parent) && gFake.Items[parent].IsFolder)) return false;
  gFake.Items[path].IsFolder = true;
  return true;
}

bool SysSetFileTimes(FileHandle file, const FileTime* creation, const FileTime* lastAccess,
                     const FileTime* lastWrite) {
  if (Faulted(kOpSetTimes)) return false;
  OpenFile* f = Lookup(file);
  if (f == nullptr || f->Own) return false;
  // All three times are dereferenced, so each pointer must point at a value.
  FakeItem& item = gFake.Items[f->Path];
  item.TimesSet = true;
  item.Creation = *creation;
  item.LastAccess = *lastAccess;
  item.LastWrite = *lastWrite;
  return true;
}

const char* SysNextChar(const char* text) {
  // At the terminator the pointer stays put. A lead byte followed by the terminator advances by
  // one, so the walk never steps past the end.
  if (*text == 0) return text;
  auto lead = static_cast<uint8_t>(*text);
  bool isLead =
      gFake.DoubleByte && ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC));
  if (isLead && text[1] != 0) return text + 2;
  return text + 1;
}

bool SysOpenDocument(const char* text) {
  gFake.Launched.push_back(text);
  // The text is recorded whether or not the launch is scripted to succeed.
  return gFake.LaunchSucceeds;
}

void SysConsoleWrite(const void* data, int32_t count) {
  gFake.Output.append(static_cast<const char*>(data), static_cast<size_t>(count));
  gFake.ConsoleWrites.emplace_back(static_cast<const char*>(data), static_cast<size_t>(count));
}

void SysConsoleWriteText(const void* data, int32_t count) { SysConsoleWrite(data, count); }

// Nothing is held back: every write is recorded as it comes, and so is
// every flush, where a backend would show what it held.
void SysConsoleFlush() { gFake.Flushes.push_back(gFake.Output.size()); }

int32_t SysConsoleReadByte() {
  if (gFake.InputPosition >= gFake.Input.size()) return -1;
  // The byte is returned as 0 to 255, so 0xFF stays apart from the -1 that marks the end of input.
  return static_cast<uint8_t>(gFake.Input[gFake.InputPosition++]);
}

bool SysGetInputMode(uint32_t* mode) {
  // Input that is not a console reports no mode and is not recorded.
  if (!gFake.InputIsConsole) return false;
  *mode = gFake.InputMode;
  gFake.ModeCalls.push_back({false, *mode, gFake.Output.size(), gFake.InputPosition});
  return true;
}

bool SysSetInputMode(uint32_t mode) {
  // Each attempt is recorded with where output and input stood, even one that fails; on failure
  // InputMode keeps its old value.
  gFake.ModeCalls.push_back({true, mode, gFake.Output.size(), gFake.InputPosition});
  if (gFake.ModeSetFails) return false;
  gFake.InputMode = mode;
  return true;
}

void SysExit(int32_t code) {
  // An exit outside RunInsideExit has nowhere to return to, so the test process stops.
  if (!gRunning) std::abort();
  gExitCode = code;
  std::longjmp(gExitJump, 1);
}

// Earlier items, faults and counters stay, so a test sets them up before this call.
int RunOnFake(const std::vector<uint8_t>& file, const std::string& input) {
  Fake().OwnFile = file;
  Fake().Input = input;
  Fake().InputPosition = 0;
  return RunExpander();
}
