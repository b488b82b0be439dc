// A varnow built without libarchive: convert still turns a distributable
// into another, and says plainly that zip and tar archives are not read or
// written by this build.
#include "convert/plain_archives.h"

bool PlainArchivesSupported() { return false; }

const char* PlainArchivesMissingText() {
  return "this varnow was built without libarchive, so it neither reads nor writes zip, tar, 7z "
         "or cpio archives; use varnow on Linux for that (convert between distributables works "
         "here)";
}

Status OpenPlainArchive(host::File&, const std::string& shown, bool,
                        std::unique_ptr<EntrySequence>&) {
  return Refused(shown + ": " + PlainArchivesMissingText());
}

Status NewPlainArchiveWriter(PlainFormat, host::File&, const std::string& shown,
                             std::unique_ptr<PlainArchiveWriter>&) {
  return Refused(shown + ": " + PlainArchivesMissingText());
}
