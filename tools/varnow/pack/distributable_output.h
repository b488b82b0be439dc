// Where a new distributable is written: a temporary file beside OUTPUT,
// written straight as the writer codes, with the writer's spills in unnamed
// temporary files beside it that vanish with the process however it ends;
// made executable, flushed, and only then renamed to OUTPUT, so that a
// failed or interrupted run leaves nothing. pack, convert and edit write so.
#pragma once

#include <string>

#include "common/status.h"
#include "host/host.h"
#include "writer/archive_writer.h"

// The folder a path lies in ("." for a bare name), where temporaries go.
std::string FolderOf(const std::string& path);

inline constexpr const char* kExistsText = "already exists; use -f/--force to replace it";

// The temporary output, removed on every way out but the rename, also
// when the process is interrupted.
class TemporaryOutput {
 public:
  ~TemporaryOutput() { Discard(); }

  Status Create(const std::string& output);
  host::File& File() { return file_; }
  const std::string& Path() const { return path_; }
  // Made executable where the umask allows (a distributable is a program;
  // a plain archive is not), flushed and closed.
  Status Finish(const std::string& output, bool program = true);
  // The same, with the permission bits of the file it is to replace.
  Status FinishReplacing(const std::string& output);
  // Without replace, a file that appeared at output meanwhile is kept.
  Status RenameTo(const std::string& output, bool replace);
  void Discard();

 private:
  // Flushed and closed, after e (the setting of the mode) went well.
  Status Close(const std::string& output, host::Error e);

  host::File file_;
  std::string path_;
};

// The distributable into an open file, spills in the folder.
class FileOutput : public ArchiveOutput {
 public:
  FileOutput(host::File& file, std::string folder) : file_(file), folder_(std::move(folder)) {}
  bool Append(std::span<const uint8_t> bytes) override;
  bool Overwrite(uint64_t offset, std::span<const uint8_t> bytes) override;
  std::unique_ptr<SpillFile> NewSpill() override;
  // The first failure to write, if any.
  const host::Error& Error() const { return error_; }

 private:
  // Keeps the first error; true when there was none.
  bool Took(host::Error error);

  host::File& file_;
  std::string folder_;
  host::Error error_;
};
