// The seam on Windows: wide calls on \\?\ paths (so that paths of more than
// 260 characters work), handles and the three file times the system keeps.
// Below the destination, folders and files are opened with NtCreateFile
// relative to an open folder handle and with FILE_OPEN_REPARSE_POINT, the
// counterpart of openat with O_NOFOLLOW: no junction or symbolic link inside
// it is ever followed, and a held folder cannot be renamed away meanwhile.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winternl.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <stdio.h>

#include <atomic>

#include "host/host.h"

#ifndef FILE_OPEN
// These NtCreateFile dispositions and options are defined here only when the included headers lack
// them; OpenRelative and the Folder methods pass them straight to NtCreateFile.
#define FILE_OPEN 0x00000001
#endif
#ifndef FILE_CREATE
#define FILE_CREATE 0x00000002
#endif
#ifndef FILE_OPEN_IF
#define FILE_OPEN_IF 0x00000003
#endif
#ifndef FILE_DIRECTORY_FILE
#define FILE_DIRECTORY_FILE 0x00000001
#endif
#ifndef FILE_NON_DIRECTORY_FILE
#define FILE_NON_DIRECTORY_FILE 0x00000040
#endif
#ifndef FILE_SYNCHRONOUS_IO_NONALERT
#define FILE_SYNCHRONOUS_IO_NONALERT 0x00000020
#endif
#ifndef FILE_OPEN_REPARSE_POINT
#define FILE_OPEN_REPARSE_POINT 0x00200000
#endif

namespace host {

const bool kWindowsNames = true;

// Gives the platform code access to the integer handle kept inside File and Folder, stored as
// intptr_t and read back as a HANDLE. A value of -1 marks a closed object (see Close).
struct Opened {
  static HANDLE Of(const File& file) { return reinterpret_cast<HANDLE>(file.handle_); }
  // Closes whatever the file held before, so a reused File never leaks its earlier handle.
  static void Set(File& file, HANDLE handle) {
    file.Close();
    file.handle_ = reinterpret_cast<intptr_t>(handle);
  }
  static HANDLE Of(const Folder& folder) { return reinterpret_cast<HANDLE>(folder.handle_); }
  // Also records the folder's path, which Enter extends with each name to give a child its own
  // path.
  static void Set(Folder& folder, HANDLE handle, std::string path) {
    folder.Close();
    folder.handle_ = reinterpret_cast<intptr_t>(handle);
    folder.path_ = std::move(path);
  }
};

namespace {

// Used wherever other readers, writers or a deleter must not be locked out while the handle is
// open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Converts UTF-8 to UTF-16 in two calls: the first measures the length, the second fills. An empty
// string returns at once because a zero length would make the measuring call fail.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
  return out;
}

// The reverse of Wide: it measures first, then converts. Its length counts wide characters, so the
// text needs no terminating null.
std::string Narrow(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, int(length), out.data(), n, nullptr, nullptr);
  return out;
}

std::string Narrow(const std::wstring& text) { return Narrow(text.data(), text.size()); }

// The path as the wide calls take it: absolute, backslashes, and \\?\ in
// front so that no length limit or name rewriting applies.
std::wstring SystemPath(const std::string& path) {
  std::wstring w = Wide(path.empty() ? "." : path);
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  // A path that already carries the prefix is taken as it stands, with no further resolving.
  if (w.rfind(L"\\\\?\\", 0) == 0) return w;
  // This first call only measures. If it fails, the path comes back without the prefix, to be
  // handled by the wide call.
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The system's text for a code, with trailing spaces, line breaks and full stops stripped. For
// example, "...specified.\r\n" becomes "...specified". When the system has no text, the result is
// "system error" followed by the code.
std::string MessageOf(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text),
      0, nullptr);
  std::string message = n > 0 ? Narrow(text, n) : "";
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && strchr(" \r\n.", message.back()) != nullptr) message.pop_back();
  return message.empty() ? "system error " + std::to_string(code) : message;
}

// Sorts the Win32 codes the caller reacts to into Failure kinds; every other code is kOther, and
// each error keeps the system's text.
Error ErrorOf(DWORD code) {
  Failure kind = Failure::kOther;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      kind = Failure::kMissing;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      kind = Failure::kExists;
      break;
    case ERROR_CANT_RESOLVE_FILENAME:
      kind = Failure::kLoop;
      break;
    case ERROR_DIRECTORY:
      kind = Failure::kNotFolder;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      kind = Failure::kNoSpace;
      break;
  }
  return Error{kind, MessageOf(code)};
}

Error LastError() { return ErrorOf(GetLastError()); }

// NtCreateFile reports NTSTATUS values. Converting them to Win32 codes first lets the relative
// opens share ErrorOf's kinds with the path-based calls.
Error StatusError(NTSTATUS status) { return ErrorOf(RtlNtStatusToDosError(status)); }

// Copies the two 32-bit halves unchanged in both directions, so times pass between FileTime and
// FILETIME without conversion.
FileTime TimeOf(const FILETIME& t) { return FileTime{t.dwLowDateTime, t.dwHighDateTime}; }

FILETIME WindowsTime(const FileTime& t) { return FILETIME{t.Low, t.High}; }

// The temporary output's path, removed when the console is interrupted.
wchar_t gTemporaryPath[32768];

// Registered as a console control handler once a temporary exists; it deletes the file by its
// recorded path. An empty path means there is nothing to remove.
BOOL WINAPI RemoveTemporaryOnBreak(DWORD) {
  if (gTemporaryPath[0] != 0) DeleteFileW(gTemporaryPath);
  return FALSE;  // the default handler ends the process
}

// A name that NtCreateFile would take as more than one name inside the folder.
bool PlainName(const std::wstring& name) {
  // Backslash, slash and colon would name a subfolder, a rooted path or a stream, so any of them
  // rejects the name; the empty name is rejected too.
  return !name.empty() && name.find_first_of(L"\\/:") == std::wstring::npos;
}

// Opens name relative to the folder handle, with no path walk from the root. The UNICODE_STRING
// lengths are in bytes, not characters. SYNCHRONIZE is added because FILE_SYNCHRONOUS_IO_NONALERT
// requires it, and FILE_OPEN_REPARSE_POINT opens a link itself instead of its target.
NTSTATUS OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, ULONG options, HANDLE& out) {
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io;
  return NtCreateFile(&out, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                      share, disposition,
                      options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
}

// Returns an empty string when the call fails or the 32768-character buffer is too small; the
// callers read an empty result as unknown.
std::wstring FinalPath(HANDLE handle) {
  wchar_t buffer[32768];
  DWORD n = GetFinalPathNameByHandleW(handle, buffer, 32768, FILE_NAME_NORMALIZED);
  return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

// Whether opening name in folder ended somewhere else: a link that the file
// system followed although asked not to (Wine's view of a Unix symbolic link
// is one). Where the paths cannot be had, the open is taken as it came.
bool Followed(HANDLE folder, const std::wstring& name, HANDLE opened) {
  // The folder's resolved path plus a backslash and the name is where the open should land. For
  // example, a folder resolving to ...\out and the name a give ...\out\a. Any other final path,
  // compared ordinally and ignoring case, means the open went through a link.
  std::wstring expected = FinalPath(folder);
  const std::wstring actual = FinalPath(opened);
  if (expected.empty() || actual.empty()) return false;
  if (expected.back() != L'\\') expected += L'\\';
  expected += name;
  return CompareStringOrdinal(expected.c_str(), int(expected.size()), actual.c_str(),
                              int(actual.size()), TRUE) != CSTR_EQUAL;
}

// Returns INVALID_FILE_ATTRIBUTES when the handle cannot be described.
DWORD AttributesOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle, &info) ? info.dwFileAttributes
                                                   : INVALID_FILE_ATTRIBUTES;
}

// Reads or writes at offset, the file position left where it was.
template <typename Transfer>
Error AtOffset(HANDLE handle, uint64_t offset, Transfer transfer) {
  // On a synchronous handle, a read or write at an OVERLAPPED offset also moves the file pointer.
  // The position is saved first and put back afterwards, even when the transfer fails, so that
  // Read and Write keep going from where they were.
  LARGE_INTEGER zero{}, position{};
  if (!SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) return LastError();
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  Error e = transfer(&at);
  SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  return e;
}

// Each single ReadFile or WriteFile asks for at most 2^30 bytes, which keeps a size_t length
// within the DWORD the calls take; larger spans are split by the loops or left to later calls.
constexpr DWORD kLargestTransfer = DWORD{1} << 30;

}  // namespace

std::string LastErrorText() { return MessageOf(GetLastError()); }

// The process's ANSI code page as a decimal string.
std::string DefaultWindowsCodePage() { return std::to_string(GetACP()); }

// Turns every backslash into a slash, the separator the rest of the program splits on.
std::string NormalPath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// A leading slash or backslash, or a colon as the second character, counts as absolute. So "C:\x",
// "/x" and "C:x" are all absolute.
bool IsAbsolute(const std::string& path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
         (path.size() >= 2 && path[1] == ':');
}

std::string FullPath(const std::string& path) {
  std::wstring w = Wide(path);
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return "";
  std::wstring full(n, L'\0');
  full.resize(GetFullPathNameW(w.c_str(), n, full.data(), nullptr));
  return NormalPath(Narrow(full));
}

Probe ProbePath(const std::string& path, ItemInfo& info, Error& error) {
  const std::wstring p = SystemPath(path);
  // A plain file needs no open, which is most of the cost of a small file
  // where opens are slow (Wine); links and folders are opened below.
  WIN32_FILE_ATTRIBUTE_DATA plain;
  // GetFileAttributesExW does not open the file. The fast path is taken only when the entry is
  // neither a link, a folder nor a device, because those need a handle to be told apart.
  if (GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &plain) &&
      (plain.dwFileAttributes &
       (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0) {
    // The info is reset because this path fills only size and times; identity stays unknown until
    // Identify opens the file.
    info = ItemInfo{};
    info.Size = uint64_t{plain.nFileSizeHigh} << 32 | plain.nFileSizeLow;
    info.Creation = TimeOf(plain.ftCreationTime);
    info.LastAccess = TimeOf(plain.ftLastAccessTime);
    info.LastWrite = TimeOf(plain.ftLastWriteTime);
    info.IdentityKnown = false;
    return Probe::kFile;
  }
  // This open follows links, so the info describes the target. FILE_FLAG_BACKUP_SEMANTICS is what
  // allows a folder to be opened at all.
  HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = ErrorOf(code);
    // A link chain the system cannot resolve is reported as a loop, not as an error.
    if (code == ERROR_CANT_RESOLVE_FILENAME) return Probe::kLoop;
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return Probe::kError;
    // When the target is missing but the entry itself is a reparse point, the link dangles.
    // GetFileAttributesW reads the link, not its target.
    DWORD own = GetFileAttributesW(p.c_str());
    if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      return Probe::kDangling;
    return Probe::kMissing;
  }
  BY_HANDLE_FILE_INFORMATION fi;
  // The file type is read before the handle is closed. Only a disk file counts as kFile; pipes and
  // devices are kOther.
  const bool described = GetFileInformationByHandle(h, &fi) != 0;
  const DWORD type = GetFileType(h);
  if (!described) error = LastError();
  CloseHandle(h);
  if (!described) return Probe::kError;
  info.IsFolder = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Folders report size 0 whatever the system says.
  info.Size = info.IsFolder ? 0 : (uint64_t{fi.nFileSizeHigh} << 32 | fi.nFileSizeLow);
  info.Creation = TimeOf(fi.ftCreationTime);
  info.LastAccess = TimeOf(fi.ftLastAccessTime);
  info.LastWrite = TimeOf(fi.ftLastWriteTime);
  info.Device = fi.dwVolumeSerialNumber;
  // The volume serial and the 64-bit file index together tell whether two paths reach the same
  // file.
  info.Identity = uint64_t{fi.nFileIndexHigh} << 32 | fi.nFileIndexLow;
  if (info.IsFolder) return Probe::kFolder;
  return type == FILE_TYPE_DISK ? Probe::kFile : Probe::kOther;
}

Error Identify(const std::string& path, ItemInfo& info) {
  // Does nothing when the probe already knows the identity, so the fast path in ProbePath pays for
  // an open only when identity is actually asked for.
  if (info.IdentityKnown) return {};
  HANDLE h = CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION fi;
  Error e = GetFileInformationByHandle(h, &fi) ? Error{} : LastError();
  CloseHandle(h);
  if (e) return e;
  info.Device = fi.dwVolumeSerialNumber;
  info.Identity = uint64_t{fi.nFileIndexHigh} << 32 | fi.nFileIndexLow;
  info.IdentityKnown = true;
  return {};
}

Error ListFolder(const std::string& path, std::vector<std::string>& names) {
  // Lists every entry in the folder with "*". FindExInfoBasic skips the short 8.3 names.
  const std::wstring pattern = SystemPath(path) + L"\\*";
  WIN32_FIND_DATAW data;
  HANDLE find =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  // When the first call finds nothing it returns no error and leaves names unchanged. Any other
  // failure returns its error.
  if (find == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_FILE_NOT_FOUND ? Error{} : LastError();
  do {
    const std::wstring name = data.cFileName;
    // Names are appended, not replaced, so the caller's vector must start empty if only this
    // folder's names are wanted.
    if (name != L"." && name != L"..") names.push_back(Narrow(name));
  } while (FindNextFileW(find, &data));
  // The loop ends when FindNextFileW fails. Only ERROR_NO_MORE_FILES means the listing is
  // complete; any other code is an error, even though names were already added.
  const DWORD code = GetLastError();
  FindClose(find);
  return code == ERROR_NO_MORE_FILES ? Error{} : ErrorOf(code);
}

Error File::OpenToRead(const std::string& path, File& file) {
  // FILE_FLAG_BACKUP_SEMANTICS lets this also open a folder. OpenRegular relies on Describe
  // afterwards to reject one.
  HANDLE h = CreateFileW(SystemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  Opened::Set(file, h);
  return {};
}

// Opens for reading, then keeps the handle only for a disk file that is not a folder. Otherwise it
// closes the handle and returns kNotRegular.
Error File::OpenRegular(const std::string& path, File& file) {
  if (Error e = OpenToRead(path, file)) return e;
  uint64_t size = 0;
  bool regular = false;
  if (Error e = file.Describe(size, regular)) return e;
  if (regular) return {};
  file.Close();
  return Error{Failure::kNotRegular, "not a regular file"};
}

Error File::OpenStandardInput(File& file) {
  // A missing or invalid standard input is reported as kMissing.
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE), copy = nullptr;
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return Error{Failure::kMissing, "there is none"};
  // The handle is duplicated so that closing the File later does not close the process's own
  // standard input.
  if (!DuplicateHandle(GetCurrentProcess(), in, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return LastError();
  Opened::Set(file, copy);
  return {};
}

// A zero got with no error means the end of the input. A single call reads at most
// kLargestTransfer bytes, so callers must loop.
Error File::Read(std::span<uint8_t> out, size_t& got) {
  DWORD n = 0;
  got = 0;
  if (!ReadFile(Opened::Of(*this), out.data(),
                DWORD(std::min<size_t>(out.size(), kLargestTransfer)), &n, nullptr)) {
    const DWORD code = GetLastError();
    // The other end of a pipe went away: the end of the input.
    return code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF ? Error{} : ErrorOf(code);
  }
  got = n;
  return {};
}

Error File::ReadAt(uint64_t offset, std::span<uint8_t> out, size_t& got) {
  HANDLE h = Opened::Of(*this);
  got = 0;
  // Reads at the given offset through AtOffset. Reading past the end returns no error with got of
  // 0.
  return AtOffset(h, offset, [&](OVERLAPPED* at) {
    DWORD n = 0;
    if (!ReadFile(h, out.data(), DWORD(std::min<size_t>(out.size(), kLargestTransfer)), &n, at))
      return GetLastError() == ERROR_HANDLE_EOF ? Error{} : LastError();
    got = n;
    return Error{};
  });
}

namespace {

// Loops until every byte is written or a call fails. With a null OVERLAPPED it writes at the
// current position, which then advances; otherwise the offset moves forward after each chunk.
Error WriteAll(HANDLE h, std::span<const uint8_t> bytes, OVERLAPPED* at) {
  uint64_t offset = at != nullptr ? (uint64_t{at->OffsetHigh} << 32 | at->Offset) : 0;
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!WriteFile(h, bytes.data(), DWORD(std::min<size_t>(bytes.size(), kLargestTransfer)), &n,
                   at))
      return LastError();
    // A successful write of zero bytes would repeat forever, so it is reported as a full disk.
    if (n == 0) return ErrorOf(ERROR_DISK_FULL);
    bytes = bytes.subspan(n);
    if (at != nullptr) {
      offset += n;
      // Splits the 64-bit running offset back into its two halves for the next chunk, for example
      // 2^32 + 10 becomes high 1 and low 10.
      at->Offset = static_cast<DWORD>(offset);
      at->OffsetHigh = static_cast<DWORD>(offset >> 32);
    }
  }
  return {};
}

}  // namespace

Error File::Write(std::span<const uint8_t> bytes) {
  return WriteAll(Opened::Of(*this), bytes, nullptr);
}

// Writes at the offset without moving the position Write uses, so both kinds of writes can be
// mixed on one handle.
Error File::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  HANDLE h = Opened::Of(*this);
  return AtOffset(h, offset, [&](OVERLAPPED* at) { return WriteAll(h, bytes, at); });
}

Error File::Position(uint64_t& position) {
  LARGE_INTEGER zero{}, at{};
  if (!SetFilePointerEx(Opened::Of(*this), zero, &at, FILE_CURRENT)) return LastError();
  position = static_cast<uint64_t>(at.QuadPart);
  return {};
}

Error File::Size(uint64_t& size) {
  LARGE_INTEGER n;
  if (!GetFileSizeEx(Opened::Of(*this), &n)) return LastError();
  size = static_cast<uint64_t>(n.QuadPart);
  return {};
}

Error File::Describe(uint64_t& size, bool& regular) {
  HANDLE h = Opened::Of(*this);
  BY_HANDLE_FILE_INFORMATION fi;
  // Pipes, consoles and character devices have no size worth reporting: they give size 0 and are
  // not regular, with no error.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    size = 0;
    regular = false;
    return {};
  }
  if (!GetFileInformationByHandle(h, &fi)) return LastError();
  size = uint64_t{fi.nFileSizeHigh} << 32 | fi.nFileSizeLow;
  // A disk handle counts as regular unless it is a folder, which OpenToRead's backup semantics can
  // return.
  regular = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return {};
}

Error File::SetTimes(const FileTime& creation, const FileTime& lastAccess,
                     const FileTime& lastWrite) {
  const FILETIME c = WindowsTime(creation), a = WindowsTime(lastAccess), w = WindowsTime(lastWrite);
  // All three times are set together. The handle must have been opened with the right to write
  // attributes, as the write handles from CreateTemporaryBeside and NewFile are.
  return SetFileTime(Opened::Of(*this), &c, &a, &w) ? Error{} : LastError();
}

// Windows runs a file by its name, not by a mode.
Error File::MakeExecutable() { return {}; }
// Like MakeExecutable, these mode operations have no effect here and report success.
Error File::MakeShared() { return {}; }
Error File::TakeModeOf(const std::string&) { return {}; }
void File::MarkProgram() {}

// Waits until written data reaches the disk; it fails on a handle without write access.
Error File::Flush() { return FlushFileBuffers(Opened::Of(*this)) ? Error{} : LastError(); }

Error File::Close() {
  // Closing twice is harmless: the second call sees -1 and returns no error. The handle is marked
  // closed even when CloseHandle fails.
  if (handle_ == -1) return {};
  const bool closed = CloseHandle(Opened::Of(*this)) != 0;
  handle_ = -1;
  return closed ? Error{} : LastError();
}

namespace {

// Shared by every call in the process. Being atomic, two threads calling within the same tick
// still get different seeds.
std::atomic<uint32_t> gNameCounter{0};

// Six characters that differ from call to call and process to process.
std::string UniqueSuffix() {
  // The seed mixes the tick count, the process id shifted clear of the low bits, and the counter.
  uint64_t seed = GetTickCount64() * 0x9E3779B97F4A7C15ULL ^
                  uint64_t { GetCurrentProcessId() } << 20 ^ gNameCounter.fetch_add(1);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  // Each of the six steps advances the seed by a multiply and add, then picks one of the 36
  // characters from bits 33 and up.
  for (int i = 0; i < 6; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    suffix += kLetters[(seed >> 33) % 36];
  }
  return suffix;
}

}  // namespace

// Splits output at its last slash. For example, "out/app.exe" gives folder "out/" and base
// "app.exe", so the temporary is named "out/.app.exe." followed by six characters, in the same
// folder and hence on the same volume as the output.
Error CreateTemporaryBeside(const std::string& output, File& file, std::string& path) {
  size_t slash = output.rfind('/');
  std::string folder = slash == std::string::npos ? "" : output.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
  // CREATE_NEW never overwrites. A name clash picks a new suffix, up to 101 tries in all, before
  // the clash is returned.
  for (int attempt = 0;; ++attempt) {
    const std::string name = folder + "." + base + "." + UniqueSuffix();
    const std::wstring wide = SystemPath(name);
    // The recorded path must fit gTemporaryPath with its terminating null, or the Ctrl-C handler
    // could not hold it.
    if (wide.size() >= sizeof gTemporaryPath / sizeof(wchar_t))
      return ErrorOf(ERROR_FILENAME_EXCED_RANGE);
    // Shared for deleting, so that an interrupt can remove it while open.
    HANDLE h =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS && attempt < 100) continue;
      return LastError();
    }
    Opened::Set(file, h);
    path = name;
    // The path is recorded, and the handler installed, only after the file exists, so an interrupt
    // never deletes a file this call did not create.
    wcscpy(gTemporaryPath, wide.c_str());
    SetConsoleCtrlHandler(RemoveTemporaryOnBreak, TRUE);
    return {};
  }
}

// Called once the temporary has been renamed into place or removed, so a later interrupt deletes
// nothing.
void ForgetTemporary() { gTemporaryPath[0] = 0; }

Error CreateSpill(const std::string& folder, File& file) {
  for (int attempt = 0;; ++attempt) {
    // The spill file sits in the given folder under a random name. No other handle may share it,
    // and FILE_FLAG_DELETE_ON_CLOSE, which needs DELETE access, removes it when the handle closes,
    // including when the process ends.
    const std::wstring name = SystemPath(folder + "/.varnow-spill." + UniqueSuffix());
    HANDLE h =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      // Retries on a name clash exactly as CreateTemporaryBeside does.
      if (GetLastError() == ERROR_FILE_EXISTS && attempt < 100) continue;
      return LastError();
    }
    Opened::Set(file, h);
    return {};
  }
}

Error RenameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when to exists. MOVEFILE_WRITE_THROUGH
  // returns only once the move is on disk.
  return MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(), MOVEFILE_WRITE_THROUGH)
             ? Error{}
             : LastError();
}

// Replaces an existing to in one move, the step that puts a finished temporary in place of the
// output.
Error RenameReplacing(const std::string& from, const std::string& to) {
  return MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? Error{}
             : LastError();
}

Error RemoveFile(const std::string& path) {
  return DeleteFileW(SystemPath(path).c_str()) ? Error{} : LastError();
}

// Sets the end of file at size, cutting the file short or extending it.
Error TruncateFile(const std::string& path, uint64_t size) {
  HANDLE h = CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  Error e = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h) ? Error{} : LastError();
  CloseHandle(h);
  return e;
}

// The same cleanup as on Ctrl-C, then an exit with the status the console break gives.
void Interrupt() {
  RemoveTemporaryOnBreak(CTRL_C_EVENT);
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

Error MakeFolders(const std::string& folder, std::string& failedAt) {
  // Creates each prefix in turn. For "C:/a/b" the prefixes are "C:", which is skipped, then "C:/a"
  // and "C:/a/b". A folder that already exists is not an error.
  for (size_t at = 0; at <= folder.size();) {
    size_t slash = folder.find('/', at);
    if (slash == std::string::npos) slash = folder.size();
    const std::string path = folder.substr(0, slash);
    at = slash + 1;
    // The root, a drive or a share's start: there already.
    if (path.empty() || path.back() == ':' || path == "/" || path.rfind("//", 0) == 0) continue;
    if (!CreateDirectoryW(SystemPath(path).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      // Tells the caller which prefix could not be made, since the error text alone does not name
      // it.
      failedAt = path;
      return LastError();
    }
  }
  return {};
}

// Folder handles are not shared for deleting: while one is open, the folder
// cannot be renamed or replaced by a link.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr ULONG kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The top folder is opened by path, so a link at that path is followed. Only the opens below it,
// through Enter, Find, Remove and NewFile, refuse links.
Error Folder::Open(const std::string& path, Folder& folder) {
  HANDLE h = CreateFileW(SystemPath(path).c_str(), kFolderAccess, kFolderShare, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  // The opened object must be a folder; otherwise the result is ERROR_DIRECTORY, which ErrorOf
  // maps to kNotFolder.
  if ((AttributesOf(h) & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(h);
    return ErrorOf(ERROR_DIRECTORY);
  }
  Opened::Set(folder, h, path);
  return {};
}

// Opens or creates the named subfolder (FILE_OPEN_IF) relative to this one, so a missing folder is
// made on the way down.
Error Folder::Enter(const std::string& name, Folder& child) const {
  const std::wstring w = Wide(name);
  if (!PlainName(w)) return ErrorOf(ERROR_INVALID_NAME);
  HANDLE h = nullptr;
  NTSTATUS status = OpenRelative(Opened::Of(*this), w, kFolderAccess, kFolderShare, FILE_OPEN_IF,
                                 FILE_DIRECTORY_FILE, h);
  if (!NT_SUCCESS(status)) {
    Error e = StatusError(status);
    // On failure, a second look at the name sorts out why: a link there gives kIsLink and a file
    // gives kNotFolder; otherwise the kind comes from the status.
    const Found there = Find(name);
    if (there == Found::kLink)
      e.Kind = Failure::kIsLink;
    else if (there == Found::kFile)
      e.Kind = Failure::kNotFolder;
    return e;
  }
  // A reparse point, or an open that landed elsewhere, is closed again and refused. The child then
  // never holds a folder reached through a link.
  if ((AttributesOf(h) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || Followed(Opened::Of(*this), w, h)) {
    CloseHandle(h);
    return Error{Failure::kIsLink, "a link or other reparse point"};
  }
  Opened::Set(child, h, path_ + "/" + name);
  return {};
}

// Classifies the entry without following it. An invalid name or a failed open counts as kNothing,
// whatever the reason for the failure.
Found Folder::Find(const std::string& name) const {
  const std::wstring w = Wide(name);
  HANDLE h = nullptr;
  if (!PlainName(w) || !NT_SUCCESS(OpenRelative(Opened::Of(*this), w, FILE_READ_ATTRIBUTES,
                                                kShareAll, FILE_OPEN, 0, h)))
    return Found::kNothing;
  const DWORD attributes = AttributesOf(h);
  const bool followed = Followed(Opened::Of(*this), w, h);
  CloseHandle(h);
  // An entry that opened but could not be described counts as a file.
  if (attributes == INVALID_FILE_ATTRIBUTES) return Found::kFile;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || followed) return Found::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Found::kFolder : Found::kFile;
}

Error Folder::Remove(const std::string& name) const {
  const std::wstring w = Wide(name);
  if (!PlainName(w)) return ErrorOf(ERROR_INVALID_NAME);
  HANDLE h = nullptr;
  // Opening with FILE_OPEN_REPARSE_POINT gives a handle on the link itself, so the deletion below
  // removes the link and not its target.
  NTSTATUS status =
      OpenRelative(Opened::Of(*this), w, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0, h);
  if (!NT_SUCCESS(status)) return StatusError(status);
  // Removing through a followed link would remove what it points to.
  if (Followed(Opened::Of(*this), w, h)) {
    CloseHandle(h);
    return Error{Failure::kIsLink, "this system cannot remove it without following it"};
  }
  // The entry is marked for deletion and disappears when the last handle on it closes. A folder
  // can be marked only when it is empty.
  FILE_DISPOSITION_INFO gone{TRUE};
  const bool removed = SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone) != 0;
  Error e = removed ? Error{} : LastError();
  CloseHandle(h);
  return e;
}

Error Folder::NewFile(const std::string& name, File& file) const {
  const std::wstring w = Wide(name);
  if (!PlainName(w)) return ErrorOf(ERROR_INVALID_NAME);
  HANDLE h = nullptr;
  // FILE_CREATE fails when the name already exists, so nothing is overwritten. Other handles may
  // only read the file while it is being written.
  NTSTATUS status = OpenRelative(Opened::Of(*this), w, GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ, FILE_CREATE, FILE_NON_DIRECTORY_FILE, h);
  if (!NT_SUCCESS(status)) return StatusError(status);
  Opened::Set(file, h);
  return {};
}

// Unlike File::Close, this reports nothing, and calling it twice is harmless.
void Folder::Close() {
  if (handle_ != -1) CloseHandle(Opened::Of(*this));
  handle_ = -1;
}

bool ErrorIsTerminal() {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails when standard error is redirected to a file or pipe, which is taken as no
  // terminal.
  if (!GetConsoleMode(err, &mode)) return false;
  // The progress line clears its end with an escape sequence.
  SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  return true;
}

namespace {

// The console input and the mode to put back, also on Ctrl-C.
HANDLE gConsoleInput = INVALID_HANDLE_VALUE;
DWORD gSavedMode = 0;

// Restores the echo that AskHidden turned off if Ctrl-C arrives mid-prompt. Returning FALSE lets
// the next handler, and finally the default one, still end the process.
BOOL WINAPI PutBackEchoOnBreak(DWORD) {
  if (gConsoleInput != INVALID_HANDLE_VALUE) SetConsoleMode(gConsoleInput, gSavedMode);
  return FALSE;
}

// Reads up to 256 characters per call and stops at the first CR or LF. Anything after it in that
// chunk is dropped. It returns false only when reading ends or fails with nothing gathered, so a
// partial line at the end still counts.
bool ReadConsoleLine(HANDLE in, std::wstring& line) {
  line.clear();
  for (;;) {
    wchar_t buffer[256];
    DWORD n = 0;
    if (!ReadConsoleW(in, buffer, 256, &n, nullptr) || n == 0) return !line.empty();
    for (DWORD i = 0; i < n; ++i) {
      if (buffer[i] == L'\r' || buffer[i] == L'\n') return true;
      line += buffer[i];
    }
  }
}

}  // namespace

std::optional<std::vector<std::string>> AskHidden(const std::vector<std::string>& prompts) {
  // CONIN$ and CONOUT$ reach the console even when standard input or output is redirected. Without
  // a console, the function returns nullopt.
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    return std::nullopt;
  }
  gConsoleInput = in;
  gSavedMode = mode;
  // The handler is installed before echo is turned off, so an interrupt from then on puts the mode
  // back.
  SetConsoleCtrlHandler(PutBackEchoOnBreak, TRUE);
  // Echo is removed and line input kept, so typing is invisible but still returned a line at a
  // time.
  SetConsoleMode(in, (mode & ~DWORD{ENABLE_ECHO_INPUT}) | ENABLE_LINE_INPUT);
  std::vector<std::string> answers;
  for (const std::string& prompt : prompts) {
    const std::wstring w = Wide(prompt);
    DWORD written = 0;
    WriteConsoleW(out, w.c_str(), DWORD(w.size()), &written, nullptr);
    std::wstring line;
    const bool read = ReadConsoleLine(in, line);
    // The line end was not echoed either.
    WriteConsoleW(out, L"\r\n", 2, &written, nullptr);
    // An answer that could not be read ends the questions. The result can then hold fewer answers
    // than there were prompts.
    if (!read) break;
    answers.push_back(Narrow(line));
  }
  // Restores the mode before the handler is removed, so no interrupt can fall between the two and
  // leave echo off.
  SetConsoleMode(in, mode);
  SetConsoleCtrlHandler(PutBackEchoOnBreak, FALSE);
  gConsoleInput = INVALID_HANDLE_VALUE;
  CloseHandle(in);
  CloseHandle(out);
  return answers;
}

std::vector<std::string> Arguments(int argc, char** argv) {
  // Output bytes as they are: UTF-8 text, line feeds not widened.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  // argv holds the arguments in the ANSI code page, which can lose characters. The wide command
  // line is split again and converted to UTF-8; argv is used only if that split fails.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return arguments;
}

namespace {

// "CP1252" -> 1252, "UTF-8" -> 65001; 0 when the name is none of those.
UINT CodePageNumber(const std::string& name) {
  if (name == "UTF-8") return CP_UTF8;
  // Names need "CP" and at least one digit, so "CP" alone gives 0.
  if (name.size() < 3 || name.compare(0, 2, "CP") != 0) return 0;
  UINT n = 0;
  for (size_t i = 2; i < name.size(); ++i) {
    // The bound is checked before each multiply, so long digit strings return 0 instead of
    // overflowing. For example, "CP1234567" reaches 123456 after six digits, and the seventh digit
    // returns 0.
    if (name[i] < '0' || name[i] > '9' || n > 100000) return 0;
    n = n * 10 + UINT(name[i] - '0');
  }
  return n;
}

// The characters of text in code page cp, or nullopt when some byte means nothing there.
std::optional<std::wstring> WideFrom(UINT cp, const char* text, size_t length) {
  if (length == 0) return std::wstring();
  // MB_ERR_INVALID_CHARS makes a byte with no meaning fail the call, instead of turning into a
  // replacement character.
  int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text, int(length), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text, int(length), out.data(), n);
  return out;
}

}  // namespace

// Upper-cases through the system's tables, so two names that differ only in case fold to the same
// text.
std::string FoldedCase(const std::string& utf8) {
  std::wstring w = Wide(utf8);
  if (!w.empty()) CharUpperBuffW(w.data(), static_cast<DWORD>(w.size()));
  return Narrow(w);
}

bool CodePageKnown(const std::string& name) {
  UINT cp = CodePageNumber(name);
  // The name must parse and the system must have that code page available.
  return cp != 0 && IsValidCodePage(cp);
}

// Converts text from position at and returns where conversion stopped. It returns text.size() when
// everything converted. Otherwise it returns the index of the first byte or pair that failed, with
// everything before it already appended to out.
size_t ToUtf8From(const std::string& name, const std::string& text, size_t at, std::string& out) {
  const UINT cp = CodePageNumber(name);
  if (std::optional<std::wstring> whole = WideFrom(cp, text.data() + at, text.size() - at)) {
    out += Narrow(*whole);
    return text.size();
  }
  // Character by character up to the first byte that means nothing.
  while (at < text.size()) {
    // In a double-byte code page a lead byte needs its trail byte to form one character. A lead
    // byte at the very end stops the loop.
    const size_t length = IsDBCSLeadByteEx(cp, static_cast<BYTE>(text[at])) ? 2 : 1;
    if (at + length > text.size()) break;
    std::optional<std::wstring> one = WideFrom(cp, text.data() + at, length);
    if (!one) break;
    out += Narrow(*one);
    at += length;
  }
  return at;
}

std::optional<std::string> FromUtf8To(const std::string& name, const std::string& text) {
  const UINT cp = CodePageNumber(name);
  std::optional<std::wstring> wide = WideFrom(CP_UTF8, text.data(), text.size());
  // Invalid UTF-8 or an unknown code page name gives nullopt. Empty text converts to an empty
  // string.
  if (!wide || cp == 0) return std::nullopt;
  if (wide->empty()) return std::string();
  int n = WideCharToMultiByte(cp, 0, wide->data(), int(wide->size()), nullptr, 0, nullptr, nullptr);
  if (n == 0) return std::nullopt;
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(cp, 0, wide->data(), int(wide->size()), out.data(), n, nullptr, nullptr);
  // No guessing: a character replaced by a default or a look-alike does not
  // come back as itself.
  std::optional<std::wstring> back = WideFrom(cp, out.data(), out.size());
  // Converting back to wide characters and comparing catches any character the code page cannot
  // hold, since it would have come back as a different character.
  if (!back || *back != *wide) return std::nullopt;
  return out;
}

}  // namespace host
