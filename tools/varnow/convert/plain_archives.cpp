// libarchive behind EntrySequence and PlainArchiveWriter. Only the formats
// and filters convert names are enabled, so a stray text file is not taken
// for an archive of some other kind, and no external program is ever run.
#include "convert/plain_archives.h"

#include <archive.h>
#include <archive_entry.h>
#ifndef _WIN32
#include <langinfo.h>
#include <locale.h>
#endif
#include <stdio.h>
#include <string.h>

#include <vector>

#include "common/text_codec.h"

namespace {

constexpr size_t kReadBlock = size_t{64} << 10;

// libarchive converts names through the locale's character set. Reading,
// names stored as plain bytes (tar's, most zips') are in the user's; in the
// bare C locale, which reads nothing beyond ASCII, they are taken as UTF-8,
// as every current Linux system writes them. Writing, the names are UTF-8.
// On Windows libarchive works in the system's code pages and UTF-16 itself.
void ChooseLocale(bool reading) {
#ifdef _WIN32
  (void)reading;
#else
  if (reading && setlocale(LC_CTYPE, "") != nullptr &&
      (strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ||
       strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") != 0))
    return;
  setlocale(LC_CTYPE, "C.UTF-8");
#endif
}

std::optional<FileTime> TimeOf(int set, int64_t seconds, long nanoseconds) {
  if (!set) return std::nullopt;
  return ToFileTime(seconds, nanoseconds);
}

SequenceKind KindOf(archive_entry* e) {
  if (archive_entry_hardlink(e) != nullptr) return SequenceKind::kHardLink;
  switch (archive_entry_filetype(e)) {
    case AE_IFREG:
      return SequenceKind::kFile;
    case AE_IFDIR:
      return SequenceKind::kFolder;
    case AE_IFLNK:
      return SequenceKind::kLink;
    default:
      return SequenceKind::kOther;
  }
}

// The entry's name in UTF-8: as libarchive converts it from the archive's
// character set, else its bytes when they are UTF-8 already. On Windows,
// where libarchive takes plain bytes for the ANSI code page's, bytes that
// are UTF-8 (as tar's from every current Linux system) are taken as such.
std::optional<std::string> NameOf(archive_entry* e) {
#ifdef _WIN32
  if (const char* bytes = archive_entry_pathname(e); bytes && !FirstNonUtf8(bytes))
    return std::string(bytes);
#endif
  if (const char* utf8 = archive_entry_pathname_utf8(e)) return std::string(utf8);
  const char* raw = archive_entry_pathname(e);
  if (raw == nullptr) return std::nullopt;
  std::string name(raw);
  if (FirstNonUtf8(name)) return std::nullopt;
  return name;
}

class PlainArchiveInput : public EntrySequence {
 public:
  PlainArchiveInput(host::File& file, std::string shown, bool countSizes)
      : file_(file), shown_(std::move(shown)), countSizes_(countSizes), buffer_(kReadBlock) {}
  ~PlainArchiveInput() override {
    if (archive_ != nullptr) archive_read_free(archive_);
  }

  Status Open() {
    archive_ = archive_read_new();
    if (archive_ == nullptr) return Damaged(shown_ + ": libarchive cannot start");
    for (auto support : {archive_read_support_format_zip, archive_read_support_format_tar,
                         archive_read_support_format_7zip, archive_read_support_format_cpio,
                         archive_read_support_filter_gzip, archive_read_support_filter_bzip2,
                         archive_read_support_filter_xz, archive_read_support_filter_lzma,
                         archive_read_support_filter_zstd})
      if (support(archive_) < ARCHIVE_WARN) return Failed();
    archive_read_set_read_callback(archive_, ReadCallback);
    archive_read_set_skip_callback(archive_, SkipCallback);
    archive_read_set_seek_callback(archive_, SeekCallback);
    archive_read_set_callback_data(archive_, this);
    if (archive_read_open1(archive_) != ARCHIVE_OK) {
      // A compression that was recognized but ends early is a damaged
      // archive; nothing recognized at all, no archive.
      if (!error_.empty() || archive_filter_count(archive_) > 1) return Failed();
      const std::string why = archive_error_string(archive_) ? archive_error_string(archive_) : "";
      return Refused(shown_ + ": not a zip, tar, 7z or cpio archive, nor a distributable (" + why +
                     ")");
    }
    return Success();
  }

  Status Next(SequenceEntry& entry, bool& more) override {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(archive_, &e);
    more = r != ARCHIVE_EOF;
    if (!more) return Success();
    if (r < ARCHIVE_WARN) return Failed();
    std::optional<std::string> name = NameOf(e);
    if (!name) {
      const char* raw = archive_entry_pathname(e);
      return Refused(shown_ + ": the entry named '" + DisplayPath(raw ? raw : "") +
                     "' has a name that is not UTF-8 and that libarchive cannot convert to it in "
                     "this locale; run varnow in the locale of the archive's names");
    }
    entry.Name = std::move(*name);
    entry.Kind = KindOf(e);
    const char* link = entry.Kind == SequenceKind::kHardLink ? archive_entry_hardlink(e)
                                                             : archive_entry_symlink(e);
    entry.LinkTarget = link ? link : "";
    entry.Size = archive_entry_size_is_set(e) && archive_entry_size(e) > 0
                     ? uint64_t(archive_entry_size(e))
                     : 0;
    entry.LastWrite =
        TimeOf(archive_entry_mtime_is_set(e), archive_entry_mtime(e), archive_entry_mtime_nsec(e));
    entry.LastAccess =
        TimeOf(archive_entry_atime_is_set(e), archive_entry_atime(e), archive_entry_atime_nsec(e));
    entry.Creation = TimeOf(archive_entry_birthtime_is_set(e), archive_entry_birthtime(e),
                            archive_entry_birthtime_nsec(e));
    // A zip written as a stream may hold no size before the data: the
    // listing pass counts it.
    entry.SizeKnown = entry.Kind != SequenceKind::kFile || archive_entry_size_is_set(e);
    if (!entry.SizeKnown && countSizes_) {
      size_t got = 0;
      do {
        if (Status s = Read(buffer_, got); !s.Ok()) return s;
        entry.Size += got;
      } while (got > 0);
      entry.SizeKnown = true;
    }
    return Success();
  }

  Status Read(std::span<uint8_t> out, size_t& got) override {
    got = 0;
    if (out.empty()) return Success();
    const la_ssize_t n = archive_read_data(archive_, out.data(), out.size());
    if (n < 0) return Failed();
    got = size_t(n);
    return Success();
  }

 private:
  Status Failed() {
    const char* why = archive_error_string(archive_);
    if (!error_.empty()) return Damaged(shown_ + ": cannot read: " + error_);
    return Damaged(shown_ + ": damaged: " + (why ? why : "libarchive gives no reason"));
  }

  static la_ssize_t ReadCallback(archive*, void* self, const void** buffer) {
    PlainArchiveInput& in = *static_cast<PlainArchiveInput*>(self);
    size_t got = 0;
    if (host::Error e = in.file_.ReadAt(in.offset_, in.buffer_, got)) {
      in.error_ = e.Text;
      return -1;
    }
    in.offset_ += got;
    *buffer = in.buffer_.data();
    return la_ssize_t(got);
  }
  static la_int64_t SkipCallback(archive*, void* self, la_int64_t request) {
    PlainArchiveInput& in = *static_cast<PlainArchiveInput*>(self);
    uint64_t size = 0;
    if (in.file_.Size(size) || request < 0) return 0;
    const uint64_t room = size > in.offset_ ? size - in.offset_ : 0;
    const uint64_t step = std::min<uint64_t>(room, uint64_t(request));
    in.offset_ += step;
    return la_int64_t(step);
  }
  static la_int64_t SeekCallback(archive*, void* self, la_int64_t offset, int whence) {
    PlainArchiveInput& in = *static_cast<PlainArchiveInput*>(self);
    uint64_t size = 0;
    if (in.file_.Size(size)) return ARCHIVE_FATAL;
    int64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? int64_t(in.offset_)
                                        : int64_t(size);
    if (base + offset < 0) return ARCHIVE_FATAL;
    in.offset_ = uint64_t(base + offset);
    return la_int64_t(in.offset_);
  }

  host::File& file_;
  std::string shown_;
  bool countSizes_;
  archive* archive_ = nullptr;
  std::vector<uint8_t> buffer_;
  uint64_t offset_ = 0;
  std::string error_;  // the system's words when the file could not be read
};

class LibarchiveWriter : public PlainArchiveWriter {
 public:
  LibarchiveWriter(host::File& file, std::string shown) : file_(file), shown_(std::move(shown)) {}
  ~LibarchiveWriter() override {
    if (archive_ != nullptr) archive_write_free(archive_);
    if (entry_ != nullptr) archive_entry_free(entry_);
  }

  Status Open(PlainFormat format) {
    archive_ = archive_write_new();
    entry_ = archive_entry_new();
    zip_ = format == PlainFormat::kZip;
    if (archive_ == nullptr || entry_ == nullptr)
      return Damaged(shown_ + ": libarchive cannot start");
    int r = format == PlainFormat::kZip ? archive_write_set_format_zip(archive_)
                                        : archive_write_set_format_pax_restricted(archive_);
    // Names as UTF-8, marked so in a zip; no time of the writing in a gzip
    // header, so that the same distributable gives the same bytes.
    if (r == ARCHIVE_OK && format == PlainFormat::kZip)
      r = archive_write_set_format_option(archive_, "zip", "hdrcharset", "UTF-8");
    if (r == ARCHIVE_OK && format == PlainFormat::kTarGzip) {
      r = archive_write_add_filter_gzip(archive_);
      if (r == ARCHIVE_OK)
        r = archive_write_set_filter_option(archive_, "gzip", "timestamp", nullptr);
    }
    if (r == ARCHIVE_OK && format == PlainFormat::kTarXz) {
      r = archive_write_add_filter_xz(archive_);
      // On every processor: liblzma's blocks do not depend on the number of
      // threads, so neither do the bytes.
      if (r == ARCHIVE_OK &&
          archive_write_set_filter_option(archive_, "xz", "threads", "0") < ARCHIVE_WARN)
        r = ARCHIVE_FATAL;
    }
    if (r == ARCHIVE_OK && format == PlainFormat::kTarZstd)
      r = archive_write_add_filter_zstd(archive_);
    if (r == ARCHIVE_OK) r = archive_write_set_bytes_in_last_block(archive_, 1);
    if (r == ARCHIVE_OK)
      r = archive_write_open2(archive_, this, nullptr, WriteCallback, nullptr, nullptr);
    return r == ARCHIVE_OK ? Success() : Failed();
  }

  Status Begin(const std::string& name, bool isFolder, uint64_t size, int mode, int64_t seconds,
               int64_t nanoseconds) override {
    archive_entry_clear(entry_);
    archive_entry_set_pathname_utf8(entry_, name.c_str());
    archive_entry_set_filetype(entry_, isFolder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry_, mode_t(mode));
    archive_entry_set_size(entry_, isFolder ? 0 : la_int64_t(size));
    // A zip's times start at 1970 (its extra field) or 1980; libarchive's
    // zip writer on Windows cannot take an earlier one.
    if (zip_ && seconds < 0) seconds = nanoseconds = 0;
    archive_entry_set_mtime(entry_, time_t(seconds), long(nanoseconds));
    if (archive_write_header(archive_, entry_) < ARCHIVE_WARN) return Failed();
    return Success();
  }

  Status Data(std::span<const uint8_t> bytes) override {
    while (!bytes.empty()) {
      const la_ssize_t n = archive_write_data(archive_, bytes.data(), bytes.size());
      if (n <= 0) return Failed();
      bytes = bytes.subspan(size_t(n));
    }
    return Success();
  }

  Status Close() override {
    if (archive_write_close(archive_) != ARCHIVE_OK) return Failed();
    return Success();
  }

 private:
  Status Failed() {
    if (!error_.empty()) return Damaged(shown_ + ": cannot write: " + error_);
    const char* why = archive_error_string(archive_);
    return Damaged(shown_ + ": " + (why ? why : "libarchive gives no reason"));
  }
  static la_ssize_t WriteCallback(archive*, void* self, const void* buffer, size_t length) {
    LibarchiveWriter& out = *static_cast<LibarchiveWriter*>(self);
    if (host::Error e = out.file_.Write(
            std::span<const uint8_t>(static_cast<const uint8_t*>(buffer), length))) {
      out.error_ = e.Text;
      return -1;
    }
    return la_ssize_t(length);
  }

  host::File& file_;
  std::string shown_;
  bool zip_ = false;
  archive* archive_ = nullptr;
  archive_entry* entry_ = nullptr;
  std::string error_;
};

}  // namespace

bool PlainArchivesSupported() { return true; }
const char* PlainArchivesMissingText() { return ""; }

Status OpenPlainArchive(host::File& file, const std::string& shown, bool listing,
                        std::unique_ptr<EntrySequence>& sequence) {
  ChooseLocale(true);
  auto input = std::make_unique<PlainArchiveInput>(file, shown, listing);
  if (Status s = input->Open(); !s.Ok()) return s;
  sequence = std::move(input);
  return Success();
}

Status NewPlainArchiveWriter(PlainFormat format, host::File& file, const std::string& shown,
                             std::unique_ptr<PlainArchiveWriter>& writer) {
  ChooseLocale(false);
  auto out = std::make_unique<LibarchiveWriter>(file, shown);
  if (Status s = out->Open(format); !s.Ok()) return s;
  writer = std::move(out);
  return Success();
}
