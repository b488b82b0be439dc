// Zip, tar (plain, gzip, bzip2, xz, zstd), 7z and cpio archives, read and
// written with libarchive: read as an EntrySequence from an open file
// through the tool's own seam (from the start for each pass, never through
// its name again), written deterministically into an open file.
#pragma once

#include <memory>
#include <string>

#include "convert/entry_sequence.h"
#include "host/host.h"

// Whether this varnow was built with libarchive.
bool PlainArchivesSupported();
// Why not, in a sentence, when it was not.
const char* PlainArchivesMissingText();

// A pass over file (shown as `shown` in messages): refused when it is none
// of the formats above. The listing pass finds the size of an entry whose
// header has none by reading its bytes; another pass leaves it unknown.
Status OpenPlainArchive(host::File& file, const std::string& shown, bool listing,
                        std::unique_ptr<EntrySequence>& sequence);

// Output formats of a distributable converted to a plain archive.
enum class PlainFormat { kZip, kTar, kTarGzip, kTarXz, kTarZstd };

// Writes entries into a plain archive, as libarchive makes them.
class PlainArchiveWriter {
 public:
  virtual ~PlainArchiveWriter() = default;
  // A folder, or a file of size bytes whose bytes follow through Data.
  virtual Status Begin(const std::string& name, bool isFolder, uint64_t size, int mode,
                       int64_t lastWriteSeconds, int64_t lastWriteNanoseconds) = 0;
  virtual Status Data(std::span<const uint8_t> bytes) = 0;
  // Writes what is still held; the file stays open.
  virtual Status Close() = 0;
};

// A writer into file (shown as `shown`), deterministic: the same entries give
// the same bytes.
Status NewPlainArchiveWriter(PlainFormat format, host::File& file, const std::string& shown,
                             std::unique_ptr<PlainArchiveWriter>& writer);
