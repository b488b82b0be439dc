// Files and folders on disk for the Linux port. A name is walked part by part from the
// folder the run started in, each folder opened as itself (O_NOFOLLOW), and
// the item is named relative to the last one: a link put in place of a
// folder, before or during the run, is never gone through, and there is no
// moment between a check and a use where one could be. The folders of the
// last name stay open for the next name in them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/held_folders.h"
#include "platform/platform.h"
#include "platform/posix/file_time_posix.h"
#include "platform/posix/program_mode.h"

// The port's constants, here rather than beside the console, because the
// sanitized core checks no global of this file (each checked one costs it
// bytes).
const char kLineEnd[] = "\n";
const bool kLineFeedEndsInput = true;
const bool kWindowsNameRules = false;

static constexpr int32_t kPathLimit = 32768;

// The folders held open: those on the way of the last name used, up to
// kHeldLimit of them; a deeper one is opened for one use.
static constexpr int32_t kHeldLimit = 64;
static struct {
  char Parts[kPathLimit];    // the name in use, each separator made a zero byte
  char Path[kPathLimit];     // the held folders' names, as the core gave them
  int32_t Ends[kHeldLimit];  // where each held folder's name ends in Path
  int Fds[kHeldLimit];
  int32_t Count;
  int Passing;  // a deeper folder open for one use, or 0 (standard input is never one)
} gHeld;

// The folder that holds name's last part: the held folders on its way are
// kept (and those below, when it is one of them), the rest opened in turn
// with O_NOFOLLOW. *leaf: that last part. -1
// when a folder on the way is missing, a link or no folder.
static int FolderOf(const char* name, const char** leaf) {
  if (gHeld.Passing > 0) close(gHeld.Passing);
  gHeld.Passing = 0;
  int32_t cut = -1;
  int32_t n = 0;
  for (; name[n] != 0 && n < kPathLimit - 1; ++n) {
    const bool separator = IsNameSeparator(name[n]);
    gHeld.Parts[n] = separator ? 0 : name[n];
    if (separator) cut = n;
  }
  gHeld.Parts[n] = 0;
  *leaf = gHeld.Parts + cut + 1;
  if (cut <= 0) return cut < 0 ? AT_FDCWD : -1;
  const HeldWay way = HeldOnTheWay(gHeld.Path, gHeld.Ends, gHeld.Count, name, cut);
  if (way.Itself) return gHeld.Fds[way.Keep];
  const int32_t keep = way.Keep;
  while (gHeld.Count > keep) close(gHeld.Fds[--gHeld.Count]);
  __builtin_memcpy(gHeld.Path, name, static_cast<uint32_t>(cut));
  int dir = keep > 0 ? gHeld.Fds[keep - 1] : AT_FDCWD;
  for (int32_t at = keep > 0 ? gHeld.Ends[keep - 1] + 1 : 0; at < cut; ++at) {
    const int next = openat(dir, gHeld.Parts + at, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (gHeld.Passing > 0) close(gHeld.Passing);
    gHeld.Passing = 0;
    if (next < 0) return -1;
    while (gHeld.Parts[at] != 0) ++at;
    if (gHeld.Count < kHeldLimit) {
      gHeld.Fds[gHeld.Count] = next;
      gHeld.Ends[gHeld.Count++] = at;
    } else {
      gHeld.Passing = next;
    }
    dir = next;
  }
  return dir;
}

bool SysDeleteFile(const char* name) {
  const char* leaf;
  const int dir = FolderOf(name, &leaf);
  return dir != -1 && unlinkat(dir, leaf, 0) == 0;
}

// A link in the way of a new file is never followed, not even one that
// leads nowhere: the file is only ever made new (O_EXCL). A file replaced
// goes first, so another name of it (a hard link) keeps its content; the new
// one takes its permission bits.
FileHandle SysCreateFile(const char* name, bool replace) {
  const char* leaf;
  const int dir = FolderOf(name, &leaf);
  if (dir == -1) return kNoFile;
  struct stat st;
  const bool keepMode = replace && fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISREG(st.st_mode) && unlinkat(dir, leaf, 0) == 0;
  const mode_t mode = keepMode ? st.st_mode & 07777 : 0666;
  int fd = openat(dir, leaf, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0 && keepMode) fchmod(fd, mode);
  return fd < 0 ? kNoFile : fd;
}

ItemKind SysFindItem(const char* name) {
  const char* leaf;
  const int dir = name[0] == 0 ? -1 : FolderOf(name, &leaf);
  struct stat st;
  if (dir == -1 || fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return kItemNone;
  if (S_ISLNK(st.st_mode)) return kItemLink;
  return S_ISDIR(st.st_mode) ? kItemFolder : kItemFile;
}

bool SysCreateFolder(const char* name) {
  const char* leaf;
  const int dir = FolderOf(name, &leaf);
  return dir != -1 && mkdirat(dir, leaf, 0777) == 0;
}

// The last step before an expanded file is closed, its content complete: a
// file that begins as a program does is made executable as well, or it could
// not run, not even as the run-after command. A file system without modes may
// refuse that; the content is whole all the same.
bool SysSetFileTimes(FileHandle file, const FileTime*, const FileTime* lastAccess,
                     const FileTime* lastWrite) {
  int fd = static_cast<int>(file);
  uint8_t head[kProgramHeadLength];
  ssize_t n = pread(fd, head, sizeof head, 0);
  struct stat st;
  if (n > 0 && LooksLikeProgram(head, static_cast<int32_t>(n)) &&
      fstatat(fd, "", &st, AT_EMPTY_PATH) == 0) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, WithExecute(st.st_mode & 07777, mask));
  }
  struct timespec times[2] = {ToTimespec(*lastAccess), ToTimespec(*lastWrite)};
  return futimens(fd, times) == 0;
}
