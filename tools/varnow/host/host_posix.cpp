// The seam on Linux: file descriptors, statx for the birth time, openat with
// O_NOFOLLOW below the destination, termios for hidden input and iconv for
// code pages.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>
#include <wctype.h>

#include "host/host.h"
#include "platform/posix/file_time_posix.h"
#include "platform/posix/program_mode.h"

namespace host {

// Linux applies no name rules beyond those every system has, so nothing Windows-specific is
// checked.
const bool kWindowsNames = false;

// The one friend of File and Folder that reads and sets their handle as an int descriptor. Set
// closes whatever the object held first, so opening into an object that is already open does not
// leak its old descriptor.
struct Opened {
  static void Set(File& file, int fd) {
    file.Close();
    file.handle_ = fd;
  }
  static int Fd(const File& file) { return static_cast<int>(file.handle_); }
  static void Set(Folder& folder, int fd) {
    folder.Close();
    folder.handle_ = fd;
  }
  static int Fd(const Folder& folder) { return static_cast<int>(folder.handle_); }
};

namespace {

// Only these five errno values get their own kind; any other, such as EACCES, becomes kOther.
// Either way the text is strerror's.
Error ErrorOf(int e) {
  Failure kind = e == ENOENT    ? Failure::kMissing
                 : e == EEXIST  ? Failure::kExists
                 : e == ELOOP   ? Failure::kLoop
                 : e == ENOTDIR ? Failure::kNotFolder
                 : e == ENOSPC  ? Failure::kNoSpace
                                : Failure::kOther;
  return Error{kind, strerror(e)};
}

// Reads errno as it is now, so it must come right after the failed call, before anything else can
// change errno.
Error LastError() { return ErrorOf(errno); }

// umask can only be read by setting it, so it is set to 0 and then put back as it was.
mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// The temporary output, removed when the process is interrupted.
char gTemporaryPath[8192];

// Unlinks the recorded temporary if one is recorded, puts back the default action and raises the
// signal again, so the process still ends with that signal's own status.
void RemoveTemporaryOnSignal(int signal) {
  if (gTemporaryPath[0] != 0) unlink(gTemporaryPath);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// Owns one iconv descriptor. iconv_open reports failure as (iconv_t)-1, which Valid checks, and
// only a valid descriptor is closed.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : handle_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (Valid()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts text[at...] as far as it goes; returns the offset where it
  // stopped (text.size() when all of it converted).
  size_t Run(const std::string& text, size_t at, std::string& out) {
    // Resets the shift state, so a conversion left unfinished earlier has no effect on this one.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data()) + at;
    size_t inLeft = text.size() - at;
    char buffer[1024];
    // E2BIG only means the buffer is full: what was made is kept and the loop goes on. Any other
    // error, such as an invalid or cut-off sequence, stops the loop with in left at the byte that
    // failed.
    while (inLeft > 0) {
      char* o = buffer;
      size_t oLeft = sizeof buffer;
      size_t r = iconv(handle_, &in, &inLeft, &o, &oLeft);
      out.append(buffer, static_cast<size_t>(o - buffer));
      if (r == static_cast<size_t>(-1) && errno != E2BIG) break;
    }
    // The closing shift sequence is flushed only when all of the input was converted.
    if (inLeft == 0) {
      char* o = buffer;
      size_t oLeft = sizeof buffer;
      iconv(handle_, nullptr, nullptr, &o, &oLeft);
      out.append(buffer, static_cast<size_t>(o - buffer));
    }
    // For example, a 10-byte text started at 2 that stops with 3 bytes left returns 7.
    return text.size() - inLeft;
  }

 private:
  iconv_t handle_;
};

}  // namespace

std::string LastErrorText() { return strerror(errno); }

// Linux has no ANSI code page, so a fixed name is returned.
std::string DefaultWindowsCodePage() { return "1252"; }

// Paths here already use '/', so the path comes back unchanged.
std::string NormalPath(std::string path) { return path; }

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// realpath resolves links and needs the path to exist, so a missing path gives "".
std::string FullPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string r = real;
  free(real);
  return r;
}

// statx with flags 0 follows links. On failure, error is always set: ELOOP gives kLoop, any errno
// but ENOENT gives kError, and on ENOENT lstat tells a link to nothing (kDangling) apart from a
// missing path.
Probe ProbePath(const std::string& path, ItemInfo& info, Error& error) {
  struct statx st;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
    error = LastError();
    if (errno == ELOOP) return Probe::kLoop;
    if (errno != ENOENT) return Probe::kError;
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return Probe::kDangling;
    return Probe::kMissing;
  }
  info.IsFolder = S_ISDIR(st.stx_mode);
  info.Size = info.IsFolder ? 0 : st.stx_size;
  info.LastAccess = ToFileTime(st.stx_atime.tv_sec, st.stx_atime.tv_nsec);
  info.LastWrite = ToFileTime(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
  // The birth time is used only when statx reports it in its mask.
  info.Creation = (st.stx_mask & STATX_BTIME) != 0
                      ? ToFileTime(st.stx_btime.tv_sec, st.stx_btime.tv_nsec)
                      : info.LastWrite;
  info.Device = makedev(st.stx_dev_major, st.stx_dev_minor);
  info.Identity = st.stx_ino;
  // Pipes, devices and sockets fall through to kOther.
  if (S_ISREG(st.stx_mode)) return Probe::kFile;
  return info.IsFolder ? Probe::kFolder : Probe::kOther;
}

// statx gives the pair with everything else.
Error Identify(const std::string&, ItemInfo&) { return {}; }

// Names are appended to what names already holds. errno is cleared first because readdir returns
// null both at the end and on an error, and only errno tells the two apart.
Error ListFolder(const std::string& path, std::vector<std::string>& names) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return LastError();
  errno = 0;
  while (struct dirent* d = readdir(dir)) {
    if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
    names.emplace_back(d->d_name);
  }
  int readError = errno;
  closedir(dir);
  return readError != 0 ? ErrorOf(readError) : Error{};
}

Error File::OpenToRead(const std::string& path, File& file) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastError();
  Opened::Set(file, fd);
  return {};
}

Error File::OpenRegular(const std::string& path, File& file) {
  // Without O_NONBLOCK the open of a pipe waits for a writer. Reading does
  // not move the file's access time where the system lets its owner say so.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // O_NOATIME fails with EPERM when the caller does not own the file, so the open is tried again
  // without it.
  int fd = open(path.c_str(), flags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = open(path.c_str(), flags);
  if (fd < 0) return LastError();
  struct stat st;
  Error e;
  // The type is checked on the open descriptor, so it is the item actually opened that is refused,
  // not one seen earlier.
  if (fstat(fd, &st) != 0) {
    e = LastError();
  } else if (!S_ISREG(st.st_mode)) {
    e = Error{Failure::kNotRegular, "not a regular file"};
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    e = LastError();
  }
  // On any failure the descriptor is closed, so it does not leak.
  if (e) {
    close(fd);
    return e;
  }
  Opened::Set(file, fd);
  return {};
}

Error File::OpenStandardInput(File& file) { return OpenToRead("/dev/stdin", file); }

// Retries a read cut short by a signal. It may return fewer bytes than asked for.
Error File::Read(std::span<uint8_t> out, size_t& got) {
  for (;;) {
    ssize_t n = read(Opened::Fd(*this), out.data(), out.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    got = static_cast<size_t>(n);
    return {};
  }
}

// pread leaves the file position where it was.
Error File::ReadAt(uint64_t offset, std::span<uint8_t> out, size_t& got) {
  for (;;) {
    ssize_t n = pread(Opened::Fd(*this), out.data(), out.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    got = static_cast<size_t>(n);
    return {};
  }
}

namespace {

// All of bytes at offset, or at the position when offset is negative; a
// write that takes nothing is a full disk.
Error WriteAll(int fd, std::span<const uint8_t> bytes, int64_t offset) {
  // Loops over partial writes. A write that returns 0 is reported as ENOSPC (kNoSpace). For pwrite
  // the offset moves forward with each write.
  while (!bytes.empty()) {
    ssize_t n = offset < 0 ? write(fd, bytes.data(), bytes.size())
                           : pwrite(fd, bytes.data(), bytes.size(), off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ErrorOf(n < 0 ? errno : ENOSPC);
    if (offset >= 0) offset += n;
    bytes = bytes.subspan(size_t(n));
  }
  return {};
}

}  // namespace

Error File::Write(std::span<const uint8_t> bytes) { return WriteAll(Opened::Fd(*this), bytes, -1); }

Error File::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  return WriteAll(Opened::Fd(*this), bytes, static_cast<int64_t>(offset));
}

Error File::Position(uint64_t& position) {
  off_t at = lseek(Opened::Fd(*this), 0, SEEK_CUR);
  if (at < 0) return LastError();
  position = static_cast<uint64_t>(at);
  return {};
}

Error File::Size(uint64_t& size) {
  bool regular = false;
  return Describe(size, regular);
}

Error File::Describe(uint64_t& size, bool& regular) {
  struct stat st;
  if (fstat(Opened::Fd(*this), &st) != 0) return LastError();
  size = static_cast<uint64_t>(st.st_size);
  regular = S_ISREG(st.st_mode);
  return {};
}

// Linux cannot set a creation time, so only the access and write times go to futimens.
Error File::SetTimes(const FileTime&, const FileTime& lastAccess, const FileTime& lastWrite) {
  struct timespec times[2] = {ToTimespec(lastAccess), ToTimespec(lastWrite)};
  return futimens(Opened::Fd(*this), times) != 0 ? LastError() : Error{};
}

// With umask 022 this gives 0755.
Error File::MakeExecutable() {
  return fchmod(Opened::Fd(*this), 0777 & ~CurrentUmask()) != 0 ? LastError() : Error{};
}

// With umask 022 this gives 0644.
Error File::MakeShared() {
  return fchmod(Opened::Fd(*this), 0666 & ~CurrentUmask()) != 0 ? LastError() : Error{};
}

// stat follows links. All 07777 bits are taken, setuid, setgid and sticky among them.
Error File::TakeModeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return LastError();
  return fchmod(Opened::Fd(*this), st.st_mode & 07777) != 0 ? LastError() : Error{};
}

// A failed fstat or fchmod is ignored here.
void File::MarkProgram() {
  // As in the core, a file system without modes may refuse; the content is whole.
  struct stat st;
  if (fstat(Opened::Fd(*this), &st) == 0)
    fchmod(Opened::Fd(*this), WithExecute(st.st_mode & 07777, CurrentUmask()));
}

// Flushing is an fsync, which waits until the data is on the device.
Error File::Flush() { return fsync(Opened::Fd(*this)) != 0 ? LastError() : Error{}; }

// The handle is set to -1 even when close fails, so it is never closed twice.
Error File::Close() {
  if (handle_ == -1) return {};
  int closed = close(Opened::Fd(*this));
  handle_ = -1;
  return closed != 0 ? LastError() : Error{};
}

// For example, "out/a.exe" becomes the pattern "out/.a.exe.XXXXXX", and mkstemp fills in the X's
// and creates the file. The length check keeps the pattern and its NUL within gTemporaryPath.
Error CreateTemporaryBeside(const std::string& output, File& file, std::string& path) {
  size_t slash = output.rfind('/');
  std::string folder = slash == std::string::npos ? "" : output.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
  std::string pattern = folder + "." + base + ".XXXXXX";
  if (pattern.size() >= sizeof gTemporaryPath) return ErrorOf(ENAMETOOLONG);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) return LastError();
  Opened::Set(file, fd);
  path = name.data();
  // The path is recorded before the handlers go in, so a signal that arrives early still finds it.
  memcpy(gTemporaryPath, name.data(), name.size());
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(s, RemoveTemporaryOnSignal);
  return {};
}

// Only the recorded path is cleared; the handlers stay installed and from then on unlink nothing.
void ForgetTemporary() { gTemporaryPath[0] = 0; }

// O_TMPFILE makes a file in folder that has no name.
Error CreateSpill(const std::string& folder, File& file) {
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = folder + "/.varnow-spill.XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back(0);
    fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return LastError();
    unlink(buffer.data());
  }
  Opened::Set(file, fd);
  return {};
}

// If renameat2 fails with EINVAL, link is used instead. link fails with EEXIST when to exists, so
// neither way replaces a file.
Error RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // A file system without that rename: a hard link refuses to replace too.
  if (errno != EINVAL || link(from.c_str(), to.c_str()) != 0) return LastError();
  unlink(from.c_str());
  return {};
}

// rename replaces to in one step.
Error RenameReplacing(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) != 0 ? LastError() : Error{};
}

Error RemoveFile(const std::string& path) {
  return unlink(path.c_str()) != 0 ? LastError() : Error{};
}

Error TruncateFile(const std::string& path, uint64_t size) {
  return truncate(path.c_str(), static_cast<off_t>(size)) != 0 ? LastError() : Error{};
}

// Raising SIGTERM runs the handler if one is installed, and its default action ends the process.
// _exit is reached only if the signal did not end it, and exits with status 128 plus the signal
// number.
void Interrupt() {
  raise(SIGTERM);
  _exit(128 + SIGTERM);
}

// Makes each prefix of folder that ends before a '/'. For "a/b/c" that is "a", then "a/b", then
// "a/b/c". A leading '/' gives an empty prefix, which is skipped. EEXIST is accepted for any
// prefix.
Error MakeFolders(const std::string& folder, std::string& failedAt) {
  for (size_t at = 0; at <= folder.size();) {
    size_t slash = folder.find('/', at);
    if (slash == std::string::npos) slash = folder.size();
    std::string path = folder.substr(0, slash);
    if (!path.empty() && mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
      failedAt = path;
      return LastError();
    }
    at = slash + 1;
  }
  return {};
}

Error Folder::Open(const std::string& path, Folder& folder) {
  // Links along the path are followed, as the user named it.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError();
  Opened::Set(folder, fd);
  return {};
}

// With O_NOFOLLOW a link is never entered. A missing name is made and opened again; EEXIST is
// accepted in case it appeared in between. After a failure, fstatat without following tells a link
// apart, and a plain file arrives as ENOTDIR, which is kNotFolder.
Error Folder::Enter(const std::string& name, Folder& child) const {
  const int at = Opened::Fd(*this);
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(at, name.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    if (mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) return LastError();
    fd = openat(at, name.c_str(), flags);
  }
  if (fd < 0) {
    Error e = LastError();
    struct stat st;
    if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      e.Kind = Failure::kIsLink;
    return e;
  }
  Opened::Set(child, fd);
  return {};
}

// A failed fstatat counts as kNothing, and anything that is neither a link nor a folder counts as
// kFile.
Found Folder::Find(const std::string& name) const {
  struct stat st;
  if (fstatat(Opened::Fd(*this), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Found::kNothing;
  if (S_ISLNK(st.st_mode)) return Found::kLink;
  return S_ISDIR(st.st_mode) ? Found::kFolder : Found::kFile;
}

// With flags 0, unlinkat removes only items that are not folders.
Error Folder::Remove(const std::string& name) const {
  return unlinkat(Opened::Fd(*this), name.c_str(), 0) != 0 ? LastError() : Error{};
}

// O_EXCL and O_NOFOLLOW refuse any existing name, a dangling link among them. The mode 0666 is
// reduced by the umask.
Error Folder::NewFile(const std::string& name, File& file) const {
  int fd = openat(Opened::Fd(*this), name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return LastError();
  Opened::Set(file, fd);
  return {};
}

void Folder::Close() {
  if (handle_ != -1) close(Opened::Fd(*this));
  handle_ = -1;
}

bool ErrorIsTerminal() { return isatty(2) == 1; }

namespace {

// Reads one byte at a time, so nothing past the end of the line is taken. At the end of the input
// it returns true only if some bytes were read.
bool ReadLineFrom(int fd, std::string& line) {
  line.clear();
  for (;;) {
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !line.empty();
    if (c == '\n' || c == '\r') return true;
    line += c;
  }
}

}  // namespace

// Opens /dev/tty itself, so it still works when standard input and output are redirected. Echo is
// turned off but ECHONL keeps the newline shown. TCSAFLUSH drops input typed ahead of the prompt.
// Asking stops at the first prompt with no answer, so fewer answers than prompts can come back.
std::optional<std::vector<std::string>> AskHidden(const std::vector<std::string>& prompts) {
  int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  struct termios saved;
  bool haveTermios = tcgetattr(tty, &saved) == 0;
  if (haveTermios) {
    struct termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  std::vector<std::string> answers;
  for (const std::string& prompt : prompts) {
    ssize_t ignored = write(tty, prompt.data(), prompt.size());
    (void)ignored;
    std::string line;
    if (!ReadLineFrom(tty, line)) break;
    answers.push_back(line);
  }
  if (haveTermios) tcsetattr(tty, TCSAFLUSH, &saved);
  close(tty);
  return answers;
}

// argv comes as the bytes given and is kept as it is.
std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

// The locale is made once and set only for this thread. When mbrtowc fails it returns (size_t)-1
// or -2, and for a NUL it returns 0; all of these take the one-byte path. For example, the two
// bytes of "é" become "É", and a lone 0xFF byte is copied as it is.
std::string FoldedCase(const std::string& utf8) {
  // Every letter Unicode gives an upper case, not only the locale's; the
  // calls take the thread's locale, set for the while.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  std::string out;
  const locale_t before = unicode != nullptr ? uselocale(unicode) : nullptr;
  mbstate_t in{};
  for (size_t at = 0; at < utf8.size();) {
    wchar_t c = 0;
    const size_t n = unicode == nullptr ? 0 : mbrtowc(&c, utf8.data() + at, utf8.size() - at, &in);
    char encoded[MB_LEN_MAX];
    mbstate_t back{};
    const size_t m =
        n == 0 || n > utf8.size() - at
            ? static_cast<size_t>(-1)
            : wcrtomb(encoded, static_cast<wchar_t>(towupper(static_cast<wint_t>(c))), &back);
    if (m == static_cast<size_t>(-1)) {
      // No UTF-8 here (or no Unicode locale): the byte itself, ASCII folded.
      const char b = utf8[at++];
      out += b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : b;
      in = mbstate_t{};
      continue;
    }
    out.append(encoded, m);
    at += n;
  }
  if (before != nullptr) uselocale(before);
  return out;
}

bool CodePageKnown(const std::string& name) { return Converter("UTF-8", name).Valid(); }

// For an unknown code page nothing is converted and at is returned.
size_t ToUtf8From(const std::string& name, const std::string& text, size_t at, std::string& out) {
  Converter c("UTF-8", name);
  return c.Valid() ? c.Run(text, at, out) : at;
}

// Gives nullopt when the page is unknown or when the conversion stops before the end of the text.
std::optional<std::string> FromUtf8To(const std::string& name, const std::string& text) {
  Converter c(name, "UTF-8");
  if (!c.Valid()) return std::nullopt;
  std::string out;
  if (c.Run(text, 0, out) != text.size()) return std::nullopt;
  return out;
}

}  // namespace host
