// The Linux port of the platform services (files and folders: files_posix.cpp).
// Linux cannot set a creation time, so only last access and last write are
// set. Output lines end with LF; an input line ends at CR, LF or CR LF.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "format/format.h"
#include "platform/console_hold.h"
#include "platform/platform.h"

extern char** environ;

static int gOutputIsTerminal = -1;  // unknown until the first archive text
// The *at calls serve every use (fstatat with AT_EMPTY_PATH for an open
// file, AT_FDCWD for a path): each call a program imports costs the core
// bytes. The empty name is built on the stack: as a literal it would cost
// the sanitized core a checked global.
static int StatOpenFile(int fd, struct stat* st) {
  char none[1] = {0};
  return fstatat(fd, none, st, AT_EMPTY_PATH);
}

// The terminal's settings as read, put back after the password line and by
// a signal that ends the run while echo is off. One record: the sanitized
// core pays for every global.
static struct {
  struct termios Saved;
  volatile sig_atomic_t Changed;
} gTerminal;

FileHandle SysOpenOwnFile() {
  int fd = openat(AT_FDCWD, "/proc/self/exe", O_RDONLY | O_CLOEXEC);
  return fd < 0 ? kNoFile : fd;
}

int32_t SysReadFile(FileHandle file, void* buffer, int32_t count) {
  for (;;) {
    ssize_t n = read(static_cast<int>(file), buffer, static_cast<size_t>(count));
    if (n >= 0) return static_cast<int32_t>(n);
    if (errno != EINTR) return -1;
  }
}

// Reads of a regular file are not broken off by signals.
int32_t SysReadAt(FileHandle file, int32_t offset, void* buffer, int32_t count) {
  return static_cast<int32_t>(
      pread(static_cast<int>(file), buffer, static_cast<size_t>(count), offset));
}

int32_t SysWriteFile(FileHandle file, const void* data, int32_t count) {
  const char* p = static_cast<const char*>(data);
  int32_t done = 0;
  while (done < count) {
    ssize_t n = write(static_cast<int>(file), p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done > 0 ? done : -1;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t SysFileSize(FileHandle file) {
  struct stat st;
  if (StatOpenFile(static_cast<int>(file), &st) != 0 || st.st_size > kLargestSize) return -1;
  return static_cast<int32_t>(st.st_size);
}

int32_t SysFilePosition(FileHandle file) {
  off_t at = lseek(static_cast<int>(file), 0, SEEK_CUR);
  return at < 0 || at > kLargestSize ? -1 : static_cast<int32_t>(at);
}

bool SysCloseFile(FileHandle file) { return file != kNoFile && close(static_cast<int>(file)) == 0; }

const char* SysNextChar(const char* text) { return *text != 0 ? text + 1 : text; }

bool SysOpenDocument(const char* text) {
  SysConsoleFlush();
  // A session of its own: when the core ends its terminal (the core may be
  // the terminal's controlling process), the hangup does not end what it
  // started. The attributes hold nothing to free.
  posix_spawnattr_t detached;
  posix_spawnattr_init(&detached);
  posix_spawnattr_setflags(&detached, POSIX_SPAWN_SETSID);
  struct stat st;
  pid_t pid;
  char* argv[3];
  argv[0] = const_cast<char*>(text);
  argv[1] = nullptr;
  const bool found = fstatat(AT_FDCWD, text, &st, 0) == 0;
  if (found && S_ISREG(st.st_mode) && access(text, X_OK) == 0)
    return posix_spawn(&pid, text, nullptr, &detached, argv, environ) == 0;
  // Not a file here: a command found on the search path, as a shell would.
  if (!found) return posix_spawnp(&pid, text, nullptr, &detached, argv, environ) == 0;
  char opener[] = "xdg-open";
  argv[0] = opener;
  argv[1] = const_cast<char*>(text);
  argv[2] = nullptr;
  return posix_spawnp(&pid, opener, nullptr, &detached, argv, environ) == 0;
}

// Standard output gathered, so that a file's lines go out in one write.
static ConsoleHold gConsoleHeld;

static void WriteOut(const void* data, int32_t count) { SysWriteFile(1, data, count); }

void SysConsoleFlush() { ReleaseConsole(gConsoleHeld, WriteOut); }

void SysConsoleWrite(const void* data, int32_t count) {
  HoldConsole(gConsoleHeld, data, count, WriteOut);
}

void SysConsoleWriteText(const void* data, int32_t count) {
  // On a terminal, archive text cannot send control sequences: every control
  // character but CR, LF, TAB and BEL is shown as '?'.
  if (gOutputIsTerminal < 0) gOutputIsTerminal = isatty(1) ? 1 : 0;
  if (gOutputIsTerminal == 0) return SysConsoleWrite(data, count);
  const unsigned char* p = static_cast<const unsigned char*>(data);
  char chunk[256];
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    unsigned char c = p[i];
    bool control = (c < 32 || c == 127) && c != 13 && c != 10 && c != 9 && c != 7;
    chunk[n++] = control ? '?' : static_cast<char>(c);
    if (n == static_cast<int32_t>(sizeof chunk)) {
      SysConsoleWrite(chunk, n);
      n = 0;
    }
  }
  if (n > 0) SysConsoleWrite(chunk, n);
}

int32_t SysConsoleReadByte() {
  SysConsoleFlush();
  unsigned char b;
  return SysReadFile(0, &b, 1) == 1 ? b : -1;
}

static void PutBackTerminal() {
  if (gTerminal.Changed) tcsetattr(0, TCSANOW, &gTerminal.Saved);
  gTerminal.Changed = 0;
}

// Ctrl-C and its kin end the run as they would have, with the echo back on
// and what was held shown (the run stands still meanwhile: a signal).
static void OnBreak(int number) {
  SysConsoleFlush();
  PutBackTerminal();
  signal(number, SIG_DFL);
  raise(number);
}

bool SysGetInputMode(uint32_t* mode) {
  if (tcgetattr(0, &gTerminal.Saved) != 0) return false;
  *mode = (gTerminal.Saved.c_lflag & ECHO) != 0 ? kEchoInput : 0;
  return true;
}

bool SysSetInputMode(uint32_t mode) {
  if ((mode & kEchoInput) != 0) {
    PutBackTerminal();
    return true;
  }
  const int breaks[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
  for (int number : breaks) {
    // A signal ignored by whoever started the run stays ignored.
    struct sigaction before;
    if (sigaction(number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
      signal(number, OnBreak);
  }
  struct termios changed = gTerminal.Saved;
  changed.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  gTerminal.Changed = 1;
  if (tcsetattr(0, TCSANOW, &changed) == 0) return true;
  gTerminal.Changed = 0;
  return false;
}

void SysExit(int32_t code) {
  SysConsoleFlush();
  PutBackTerminal();
  _exit(code);
}
