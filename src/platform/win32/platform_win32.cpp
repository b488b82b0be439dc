// The Win32 services. There is no C runtime: the entry point is our own, and
// the few routines the compiler may call (memcpy, memmove, memset, strlen)
// are supplied here. Names from the archive are in the ANSI code page: each
// is converted as the A calls would and handed to the wide calls, in the long
// form (\\?\ and the full path) once a path reaches the system's limit, so
// that paths of any length work. Every folder on a name's way is opened as
// itself and held, without delete, rename or write sharing, until a name in
// another folder comes, so that no process can swap it for a link meanwhile.
// A console is written and read in characters, as it shows them.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include "format/format.h"
#include "platform/console_hold.h"
#include "platform/held_folders.h"
#include "platform/platform.h"

const char kLineEnd[] = "\r\n";
const bool kLineFeedEndsInput = false;
const bool kWindowsNameRules = true;

static constexpr int32_t kPathLimit = 32768;  // longest name, and longest path, with its zero
// From this many characters on, a path takes the long form (a folder's path
// must leave room for a short file name in it).
static constexpr int32_t kShortPathLimit = MAX_PATH - 12;
// The longest text handed to the shell to open: it opens no path of MAX_PATH
// characters or more, and some of its buffers have that size.
static constexpr int32_t kLaunchLimit = MAX_PATH - 1;

extern "C" {
void* memcpy(void* to, const void* from, size_t count) {
  char* d = static_cast<char*>(to);
  const char* s = static_cast<const char*>(from);
  while (count--) *d++ = *s++;
  return to;
}
void* memmove(void* to, const void* from, size_t count) {
  char* d = static_cast<char*>(to);
  const char* s = static_cast<const char*>(from);
  if (d < s) {
    while (count--) *d++ = *s++;
  } else {
    while (count--) d[count] = s[count];
  }
  return to;
}
void* memset(void* to, int value, size_t count) {
  char* d = static_cast<char*>(to);
  while (count--) *d++ = static_cast<char>(value);
  return to;
}
size_t strlen(const char* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}
}

static HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Names as the wide calls take them: "\\?\" (or "\\?\UNC"), the current
// folder and a backslash, then the name converted from the ANSI code page.
static struct {
  wchar_t Text[6 + 2 * kPathLimit];
  int32_t Long;  // where the long form starts in Text
  int32_t Name;  // where the name starts; 0 until the current folder is known
} gWide;

static void KnowCurrentFolder() {
  wchar_t* t = gWide.Text;
  DWORD n = GetCurrentDirectoryW(kPathLimit, t + 6);
  if (n >= static_cast<DWORD>(kPathLimit)) n = 0;
  // "C:\dir" becomes "\\?\C:\dir", "\\server\share" "\\?\UNC\server\share";
  // a folder already in the long form stays as it is.
  static const wchar_t kPrefix[] = L"\\\\?\\UN";
  int32_t start = 2;
  if (t[6] == '\\' && t[7] == '\\') {
    start = t[8] == '?' || t[8] == '.' ? 6 : 0;
    if (start == 0) t[6] = 'C';
  }
  for (int32_t i = start; i < 6; ++i) t[i] = kPrefix[start == 2 ? i - 2 : i];
  int32_t end = 6 + static_cast<int32_t>(n);
  if (n > 0 && t[end - 1] != '\\') t[end++] = '\\';
  gWide.Long = start;
  gWide.Name = end;
}

// The name's wide form: relative while the whole path stays short.
static const wchar_t* WideName(const char* name) {
  if (gWide.Name == 0) KnowCurrentFolder();
  wchar_t* w = gWide.Text + gWide.Name;
  int32_t n = MultiByteToWideChar(CP_ACP, 0, name, -1, w, kPathLimit);
  if (n <= 0) n = 1, w[0] = 0;
  for (int32_t i = 0; i < n; ++i)
    if (w[i] == '/') w[i] = '\\';
  if (gWide.Name == 6 || gWide.Name - 6 + n - 1 < kShortPathLimit) return w;
  return gWide.Text + gWide.Long;
}

// GetFinalPathNameByHandleW, where the system has it (from Vista on).
typedef DWORD(WINAPI* FinalPathCall)(HANDLE, LPWSTR, DWORD, DWORD);
static FinalPathCall gFinalPath;

// The folders held: the folder the run started in, and every folder on the
// way of the last name used that has a folder part, each with where its name
// ends in Path.
static struct {
  HANDLE Start;
  HANDLE Handles[kPathLimit / 2];
  int32_t Ends[kPathLimit / 2];
  int32_t Count;
  char Path[kPathLimit];
  wchar_t Final[2][kPathLimit];  // final paths: of the folder FinalOf, of an item in it
  HANDLE FinalOf;                // a held folder, or none
} gHeld;

// A folder opened as itself, never what a reparse point leads to, and held:
// nobody may delete, rename or write it meanwhile. None when it is no
// folder, or a link, junction or other reparse point.
static HANDLE OpenFolder(const wchar_t* name) {
  HANDLE h = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  if (h != INVALID_HANDLE_VALUE &&
      (!GetFileInformationByHandle(h, &info) ||
       (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
           FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
  return h;
}

// Whether the system found item directly in the held folder. Where it
// followed a link that the handles cannot show (Wine shows a link to a file
// as that file, and opens what any link leads to), the item is elsewhere. A
// system without the call has no links to files, and the held folders show
// every reparse point there. Where the final paths cannot be had (Wine has
// none past MAX_PATH), the answer is unknown.
static bool IsDirectlyIn(HANDLE item, HANDLE folder, bool unknown) {
  if (gFinalPath == nullptr) return true;
  const wchar_t* known = gHeld.Final[0];
  const wchar_t* path = gHeld.Final[1];
  if (gHeld.FinalOf != folder) {
    gHeld.FinalOf = nullptr;
    if (gFinalPath(folder, gHeld.Final[0], kPathLimit, 0) - 1 >= kPathLimit - 1) return unknown;
    gHeld.FinalOf = folder;
  }
  const DWORD n = gFinalPath(item, gHeld.Final[1], kPathLimit, 0);
  if (n - 1 >= static_cast<DWORD>(kPathLimit - 1)) return unknown;
  DWORD at = 0;
  while (known[at] != 0 && known[at] == path[at]) ++at;
  if (known[at] != 0 || (known[at - 1] != '\\' && path[at++] != '\\')) return false;
  for (DWORD i = at; i < n; ++i)
    if (path[i] == '\\') return false;
  return at < n;
}

// Holds every folder of name[0, cut): those held already stay (and those
// below, when name[0, cut) is one of them), the others are opened in turn,
// each found directly in the one before. The innermost one
// (the starting folder when cut is 0, the others then kept), or none when a
// folder on the way is missing, no folder, or not itself.
static HANDLE HoldFolders(const char* name, int32_t cut) {
  if (gHeld.Start == nullptr) gHeld.Start = OpenFolder(L".");
  if (cut == 0 || gHeld.Start == INVALID_HANDLE_VALUE) return gHeld.Start;
  const HeldWay way = HeldOnTheWay(gHeld.Path, gHeld.Ends, gHeld.Count, name, cut);
  if (way.Itself) return gHeld.Handles[way.Keep];
  const int32_t keep = way.Keep;
  while (gHeld.Count > keep) {
    HANDLE h = gHeld.Handles[--gHeld.Count];
    if (h == gHeld.FinalOf) gHeld.FinalOf = nullptr;
    CloseHandle(h);
  }
  __builtin_memcpy(gHeld.Path, name, static_cast<uint32_t>(cut));
  for (int32_t p = keep > 0 ? gHeld.Ends[keep - 1] + 1 : 0; p < cut;) {
    int32_t end = p;
    while (end < cut && !IsNameSeparator(name[end]))
      end = static_cast<int32_t>(CharNextA(name + end) - name);
    if (end > cut) end = cut;
    gHeld.Path[end] = 0;
    HANDLE h = OpenFolder(WideName(gHeld.Path));
    gHeld.Path[end] = name[end];
    const HANDLE parent = gHeld.Count > 0 ? gHeld.Handles[gHeld.Count - 1] : gHeld.Start;
    if (h != INVALID_HANDLE_VALUE && !IsDirectlyIn(h, parent, true)) {
      CloseHandle(h);
      h = INVALID_HANDLE_VALUE;
    }
    if (h == INVALID_HANDLE_VALUE) return h;
    gHeld.Handles[gHeld.Count] = h;
    gHeld.Ends[gHeld.Count++] = end;
    p = end + 1;
  }
  return gHeld.Handles[gHeld.Count - 1];
}

// Holds the folders on name's way, up to its last separator: the innermost.
static HANDLE HoldFoldersOf(const char* name) {
  int32_t cut = 0;
  for (const char* p = name; *p != 0; p = CharNextA(p))
    if (IsNameSeparator(*p)) cut = static_cast<int32_t>(p - name);
  return HoldFolders(name, cut);
}

FileHandle SysOpenOwnFile() {
  wchar_t* path = gHeld.Final[1];
  DWORD n = GetModuleFileNameW(nullptr, path, kPathLimit);
  if (n == 0 || n >= static_cast<DWORD>(kPathLimit)) return kNoFile;
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(h);
}

int32_t SysReadFile(FileHandle file, void* buffer, int32_t count) {
  DWORD done = 0;
  if (!ReadFile(AsHandle(file), buffer, static_cast<DWORD>(count), &done, nullptr)) return -1;
  return static_cast<int32_t>(done);
}

// A read at an offset moves the pointer of a file opened for synchronous
// reads, so the pointer is put back after it.
int32_t SysReadAt(FileHandle file, int32_t offset, void* buffer, int32_t count) {
  int32_t back = SysFilePosition(file);
  if (back < 0) return -1;
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  DWORD done = 0;
  BOOL read = ReadFile(AsHandle(file), buffer, static_cast<DWORD>(count), &done, &at);
  if (SetFilePointer(AsHandle(file), back, nullptr, FILE_BEGIN) != static_cast<DWORD>(back) ||
      !read)
    return -1;
  return static_cast<int32_t>(done);
}

int32_t SysWriteFile(FileHandle file, const void* data, int32_t count) {
  DWORD done = 0;
  if (!WriteFile(AsHandle(file), data, static_cast<DWORD>(count), &done, nullptr)) return -1;
  return static_cast<int32_t>(done);
}

int32_t SysFileSize(FileHandle file) {
  DWORD high = 0;
  DWORD low = GetFileSize(AsHandle(file), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
  if (high != 0 || low > static_cast<DWORD>(kLargestSize)) return -1;
  return static_cast<int32_t>(low);
}

int32_t SysFilePosition(FileHandle file) {
  LONG high = 0;
  DWORD low = SetFilePointer(AsHandle(file), 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
  if (high != 0 || low > static_cast<DWORD>(kLargestSize)) return -1;
  return static_cast<int32_t>(low);
}

bool SysCloseFile(FileHandle file) { return file != kNoFile && CloseHandle(AsHandle(file)); }

bool SysDeleteFile(const char* name) {
  return HoldFoldersOf(name) != INVALID_HANDLE_VALUE && DeleteFileW(WideName(name)) != 0;
}

// Only ever a new file. What answered Y goes first, and only when it is
// itself a file of the folder: under Wine a link to a file looks like the
// file it leads to, and deleting the link would delete that file.
FileHandle SysCreateFile(const char* name, bool replace) {
  const HANDLE folder = HoldFoldersOf(name);
  if (folder == INVALID_HANDLE_VALUE) return kNoFile;
  const wchar_t* wide = WideName(name);
  if (replace) {
    HANDLE old = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (old == INVALID_HANDLE_VALUE) return kNoFile;
    // Nothing is deleted that is not known to be itself.
    const bool itself = IsDirectlyIn(old, folder, false);
    CloseHandle(old);
    if (!itself) return kNoFile;
    DeleteFileW(wide);
  }
  HANDLE h = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return h == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(h);
}

ItemKind SysFindItem(const char* name) {
  if (HoldFoldersOf(name) == INVALID_HANDLE_VALUE) return kItemNone;
  const DWORD attributes = GetFileAttributesW(WideName(name));
  if (attributes == INVALID_FILE_ATTRIBUTES) return kItemNone;
  // Junctions, symbolic links and every other reparse point count as links.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return kItemLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kItemFolder : kItemFile;
}

// A folder made where a link put on the way led is not held, so the run
// stops there; it is left as it is, as taking it back by its name could
// take something else.
bool SysCreateFolder(const char* name) {
  return HoldFoldersOf(name) != INVALID_HANDLE_VALUE &&
         CreateDirectoryW(WideName(name), nullptr) != 0 &&
         HoldFolders(name, static_cast<int32_t>(strlen(name))) != INVALID_HANDLE_VALUE;
}

bool SysSetFileTimes(FileHandle file, const FileTime* creation, const FileTime* lastAccess,
                     const FileTime* lastWrite) {
  FILETIME c = {creation->Low, creation->High};
  FILETIME a = {lastAccess->Low, lastAccess->High};
  FILETIME w = {lastWrite->Low, lastWrite->High};
  return SetFileTime(AsHandle(file), &c, &a, &w) != 0;
}

const char* SysNextChar(const char* text) { return CharNextA(text); }

bool SysOpenDocument(const char* text) {
  SysConsoleFlush();
  if (strlen(text) > static_cast<size_t>(kLaunchLimit)) return false;
  HINSTANCE result = ShellExecuteA(nullptr, nullptr, text, nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

// Standard output gathered, so that a file's lines go out in one write;
// WriteFile itself is unbuffered. A console is given characters, the ANSI
// text converted, which it shows in whatever code page it has; redirected
// output keeps the bytes. A piece is always whole characters: the core
// writes none in parts, and the gathering never splits a write.
static ConsoleHold gConsoleHeld;
static wchar_t gConsoleText[kPathLimit];

static void WriteOut(const void* data, int32_t count) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD done, mode;
  if (GetConsoleMode(out, &mode)) {
    const int n = MultiByteToWideChar(CP_ACP, 0, static_cast<const char*>(data), count,
                                      gConsoleText, kPathLimit);
    WriteConsoleW(out, gConsoleText, static_cast<DWORD>(n), &done, nullptr);
    return;
  }
  WriteFile(out, data, static_cast<DWORD>(count), &done, nullptr);
}

void SysConsoleFlush() { ReleaseConsole(gConsoleHeld, WriteOut); }

void SysConsoleWrite(const void* data, int32_t count) {
  HoldConsole(gConsoleHeld, data, count, WriteOut);
}

void SysConsoleWriteText(const void* data, int32_t count) { SysConsoleWrite(data, count); }

// What is typed on a console comes as characters, a line at a time: it is
// converted to the ANSI code page (the archive's) and handed on byte by
// byte. Redirected input is read as the bytes it is.
static struct {
  wchar_t Typed[4096];
  char Bytes[3 * 4096];
  int32_t Count;
  int32_t At;
} gInput;

int32_t SysConsoleReadByte() {
  SysConsoleFlush();
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD done = 0, mode;
  if (GetConsoleMode(in, &mode)) {
    while (gInput.At >= gInput.Count) {
      if (!ReadConsoleW(in, gInput.Typed, 4096, &done, nullptr) || done == 0) return -1;
      gInput.Count = WideCharToMultiByte(CP_ACP, 0, gInput.Typed, static_cast<int>(done),
                                         gInput.Bytes, sizeof gInput.Bytes, nullptr, nullptr);
      gInput.At = 0;
    }
    return static_cast<uint8_t>(gInput.Bytes[gInput.At++]);
  }
  unsigned char b;
  if (!ReadFile(in, &b, 1, &done, nullptr) || done != 1) return -1;
  return b;
}

static DWORD gInputMode;                 // standard input's console mode as read
static volatile LONG gInputModeChanged;  // echo is off until it is put back
static volatile LONG gBreaking;          // Ctrl-C came: echo stays on from now

static void PutBackInputMode() {
  if (InterlockedExchange(&gInputModeChanged, 0) != 0)
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), gInputMode);
}

// Runs on its own thread at Ctrl-C or Ctrl-Break, while the main thread may
// still be asking; the default handler that follows ends the process.
// What the main thread holds for the console is not touched from here: it
// may be adding to it. The run's lines are released before each file is
// decoded, so at most the last file's "end." goes unshown.
static BOOL WINAPI OnBreak(DWORD) {
  InterlockedExchange(&gBreaking, 1);
  PutBackInputMode();
  return FALSE;
}

bool SysGetInputMode(uint32_t* mode) {
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &gInputMode)) return false;
  *mode = gInputMode;
  return true;
}

bool SysSetInputMode(uint32_t mode) {
  if ((mode & kEchoInput) != 0) {
    PutBackInputMode();
    return true;
  }
  if (gBreaking) return false;
  SetConsoleCtrlHandler(OnBreak, TRUE);
  // Marked before it is changed, and checked again after: whichever thread
  // comes second puts the mode back.
  InterlockedExchange(&gInputModeChanged, 1);
  bool hidden = SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), mode) != 0;
  if (!hidden || gBreaking) PutBackInputMode();
  return hidden && !gBreaking;
}

void SysExit(int32_t code) {
  SysConsoleFlush();
  PutBackInputMode();
  ExitProcess(static_cast<UINT>(code));
}

// Calls of newer systems, looked up at run time so that older ones still run
// the program. Only the system folder may supply DLLs: a distributable is
// usually run from a downloads folder where anyone may have put one.
static void FindNewerCalls() {
  typedef BOOL(WINAPI * SetDirectories)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  FARPROC found = GetProcAddress(kernel, "SetDefaultDllDirectories");
  SetDirectories set;
  __builtin_memcpy(&set, &found, sizeof set);
  if (set != nullptr) set(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
  found = GetProcAddress(kernel, "GetFinalPathNameByHandleW");
  __builtin_memcpy(&gFinalPath, &found, sizeof gFinalPath);
}

extern "C" void Entry() {
  FindNewerCalls();
  SysExit(ExpanderMain());
}
