// Sources are read into the writer's windows; the size the open file has
// must still be the listed one, a read that ends early is a file that
// shrank, and a byte past the listed size at the end is a file that grew. A
// file removed after it was opened is read to its end through the open
// file, so it is packed exactly as it was.
#include "pack/source_files.h"

#include "pack/source_seam.h"

namespace {

std::string Number(uint64_t n) { return std::to_string(n); }

class SourceStream : public EntryStream {
 public:
  SourceStream(host::File file, std::string path, uint64_t size, ReadRecord& record)
      : file_(std::move(file)), path_(std::move(path)), size_(size), record_(record) {}

  std::optional<std::string> Read(std::span<uint8_t> out) override {
    const std::span<uint8_t> whole = out;
    while (!out.empty()) {
      size_t n = 0;
      if (host::Error e = file_.Read(out, n)) return "cannot read: " + e.Text;
      if (n == 0)
        return "the file shrank while it was read: " + Number(size_) +
               " bytes were listed, it ended after " + Number(done_);
      done_ += n;
      out = out.subspan(n);
    }
    digest_.Add(whole);
    SeamAfterWindow(path_, done_);
    return std::nullopt;
  }

  std::optional<std::string> Finish() override {
    uint8_t extra;
    size_t n = 0;
    if (host::Error e = file_.Read(std::span<uint8_t>(&extra, 1), n))
      return "cannot read: " + e.Text;
    if (n > 0)
      return "the file grew while it was read: it has more than the " + Number(size_) +
             " bytes that were listed";
    record_.Bytes = done_;
    record_.Digest = digest_.Value();
    record_.Finished = true;
    return std::nullopt;
  }

 private:
  host::File file_;
  std::string path_;
  uint64_t size_;
  ReadRecord& record_;
  uint64_t done_ = 0;
  StreamDigest digest_;
};

}  // namespace

std::optional<std::string> SourceReader::Open(size_t entry, std::unique_ptr<EntryStream>& stream) {
  const std::string& path = paths_[entry];
  SeamBeforeOpen(path);
  host::File file;
  if (host::Error e = host::File::OpenRegular(path, file)) {
    if (e.Kind == host::Failure::kMissing)
      return std::string("the file disappeared before it was read");
    if (e.Kind == host::Failure::kNotRegular)
      return std::string("no longer a plain file (a pipe, device or folder took its place)");
    return "cannot open: " + e.Text;
  }
  uint64_t size = 0;
  if (host::Error e = file.Size(size)) return "cannot read: " + e.Text;
  if (size != sizes_[entry])
    return "the file changed size after it was listed: " + Number(sizes_[entry]) + " bytes then, " +
           Number(size) + " now";
  stream = std::make_unique<SourceStream>(std::move(file), path, sizes_[entry], records_[entry]);
  return std::nullopt;
}
