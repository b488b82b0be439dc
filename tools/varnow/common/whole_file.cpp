// Whole files read through the tool's seam, a large piece at a time.
#include "common/whole_file.h"

#include "common/text_codec.h"
#include "host/host.h"

namespace {

Status ReadAll(host::File& file, const std::string& shown, std::string& contents) {
  contents.clear();
  // Each read appends only the n bytes it returned, and a read of zero bytes is taken as the end
  // of the file.
  uint8_t buffer[65536];
  for (;;) {
    size_t n = 0;
    if (host::Error e = file.Read(buffer, n)) return Damaged(shown + ": cannot read: " + e.Text);
    if (n == 0) return Success();
    contents.append(reinterpret_cast<const char*>(buffer), n);
  }
}

}  // namespace

Status ReadWholeFile(const std::string& path, std::string& contents) {
  host::File file;
  if (host::Error e = host::File::OpenToRead(path, file)) {
    // Only a missing file is refused with exit 1; any other failure to open counts as damage with
    // exit 2.
    if (e.Kind == host::Failure::kMissing) return Refused(DisplayPath(path) + ": no such file");
    return Damaged(DisplayPath(path) + ": cannot open: " + e.Text);
  }
  return ReadAll(file, DisplayPath(path), contents);
}

// Standard input has no missing case, so any failure to open it is reported as damage.
Status ReadStandardInput(std::string& contents) {
  host::File file;
  if (host::Error e = host::File::OpenStandardInput(file))
    return Damaged("standard input: cannot open: " + e.Text);
  return ReadAll(file, "standard input", contents);
}
