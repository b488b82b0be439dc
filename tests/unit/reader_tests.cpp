// The pack's check, piece by piece: a file's coded data decoded from memory
// with the core's decoder, the coded data the writer hands each check, and
// the reader's walk over the records that takes each file's coded data as it
// stands instead of decoding it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "archive_in_memory.h"
#include "reader/archive_reader.h"
#include "test_bytes.h"
#include "writer/archive_writer.h"
#include "writer/file_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(size_t n, uint32_t seed) {
  return test_bytes::Words(n, seed, {"the ", "check ", "of ", "coded ", "data\n", "memory "}, 7,
                           'a', 26);
}

// What DecodeFromMemory gives: the decoded bytes, or the reason it refused.
struct Decoded {
  Bytes Output;
  std::optional<std::string> Problem;
};
Decoded Decode(const Bytes& dictionary, const Bytes& coded, int64_t size) {
  Decoded d;
  d.Problem = DecodeFromMemory(dictionary, coded, size, [&](const uint8_t* data, int32_t n) {
    d.Output.insert(d.Output.end(), data, data + n);
  });
  return d;
}

struct MemoryCase {
  const char* What;
  size_t Size;
  size_t Dictionary;    // bytes of text in front of the data, as its dictionary
  int Cut;              // coded bytes taken off the end (below 0: added)
  int64_t Claimed;      // the size handed to the decoder less the true one
  const char* Problem;  // what the refusal says, or null for none
};

class MemoryDecodeTest : public testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryDecodeTest, DecodesWhatWasCodedAndRefusesTheRest) {
  const MemoryCase& c = GetParam();
  const Bytes all = Text(c.Dictionary + c.Size, 3);
  const Bytes dictionary(all.begin(), all.begin() + ptrdiff_t(c.Dictionary));
  const Bytes data(all.begin() + ptrdiff_t(c.Dictionary), all.end());
  Bytes coded = EncodeFileData(dictionary, data, 9);
  if (c.Cut > 0) coded.resize(coded.size() - size_t(c.Cut));
  if (c.Cut < 0) coded.insert(coded.end(), size_t(-c.Cut), 0x55);
  Decoded d = Decode(dictionary, coded, int64_t(data.size()) + c.Claimed);
  if (c.Problem == nullptr) {
    EXPECT_FALSE(d.Problem) << c.What << ": " << *d.Problem;
    EXPECT_EQ(d.Output, data) << c.What;
  } else {
    ASSERT_TRUE(d.Problem) << c.What;
    EXPECT_NE(d.Problem->find(c.Problem), std::string::npos) << c.What << ": " << *d.Problem;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryDecodeTest,
    testing::Values(MemoryCase{"text, no dictionary", 20000, 0, 0, 0, nullptr},
                    MemoryCase{"text past a flush, with a dictionary", 70000, 16384, 0, 0, nullptr},
                    MemoryCase{"nothing to decode", 0, 100, 0, 0, nullptr},
                    MemoryCase{"cut short", 5000, 0, 2, 0, "ends early"},
                    MemoryCase{"a byte too many", 5000, 0, -1, 0, "takes"},
                    MemoryCase{"a size too small", 5000, 0, 0, -3, "bytes past its size"}),
    [](const testing::TestParamInfo<MemoryCase>& info) {
      return "Case" + std::to_string(info.index);
    });

// Files that draw on each other: repeats of one text, a short one, an empty
// one and a folder.
std::vector<ArchiveEntry> Entries(std::vector<Bytes>& keep) {
  keep = {Text(30000, 1), Text(30000, 1), Text(9000, 2), Bytes(), Text(40000, 1)};
  keep[1][20000] ^= 1;  // the same beginning, then a difference
  std::vector<ArchiveEntry> entries;
  for (size_t i = 0; i < keep.size(); ++i) {
    ArchiveEntry e;
    e.Name = "d\\f" + std::to_string(i) + ".txt";
    e.Data = keep[i];
    entries.push_back(e);
  }
  ArchiveEntry folder;
  folder.Name = "empty";
  folder.IsFolder = true;
  entries.push_back(folder);
  return entries;
}

class PackCheckTest : public testing::TestWithParam<int> {};

TEST_P(PackCheckTest, EachFileIsCheckedOnceAndTheRecordsHoldItsCodedData) {
  std::vector<Bytes> data;
  const std::vector<ArchiveEntry> entries = Entries(data);
  std::mutex lock;
  std::map<size_t, Bytes> coded;  // by input index, as handed to the check
  PackOptions options;
  options.Level = 6;
  options.Threads = GetParam();
  options.CheckFile = [&](const CodedFile& c) -> std::optional<std::string> {
    Decoded d = Decode(Bytes(c.Dictionary.begin(), c.Dictionary.end()),
                       Bytes(c.Coded.begin(), c.Coded.end()), c.DataBytes);
    Bytes whole(c.Prefix.begin(), c.Prefix.end());
    whole.insert(whole.end(), d.Output.begin(), d.Output.end());
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(coded.count(c.InputIndex), 0u) << "checked twice: " << c.InputIndex;
    coded[c.InputIndex] = Bytes(c.Coded.begin(), c.Coded.end());
    if (d.Problem) return *d.Problem;
    if (whole != data[c.InputIndex]) return "other bytes";
    return std::nullopt;
  };
  Bytes core = test_bytes::Random(kCoreSize, 5);
  Bytes archive;
  PackResult result = WriteArchiveToVector(core, entries, options, archive);
  ASSERT_TRUE(result.Ok) << result.Error;
  ASSERT_EQ(coded.size(), data.size());

  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("varnow-reader-test-" + std::to_string(GetParam()) + ".run");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
  std::vector<int64_t> lengths;
  for (const EntryStats& e : result.Entries) {
    if (e.IsFolder) continue;
    EXPECT_TRUE(e.Checked) << e.StoredName;
    lengths.push_back(e.PackedBytes);
  }
  auto walk = [&](std::span<const int64_t> codedBytes, std::vector<Bytes>& seen) {
    ArchiveReader reader;
    Status s = reader.Open(path.string());
    if (!s.Ok()) return s;
    ReadCallbacks callbacks;
    callbacks.BeginFile = [&](const EntryRecord& r, bool* want) {
      *want = false;
      seen.emplace_back(r.Name.begin(), r.Name.end());
      seen.emplace_back();
      return Success();
    };
    callbacks.Output = [&](const uint8_t* bytes, int32_t n) {
      seen.back().insert(seen.back().end(), bytes, bytes + n);
      return Success();
    };
    return reader.WalkRecords(codedBytes, callbacks);
  };
  // Each file's name as read, then its coded data as handed out.
  std::vector<Bytes> expected;
  for (const EntryStats& e : result.Entries) {
    if (e.IsFolder) continue;
    expected.emplace_back(e.StoredName.begin(), e.StoredName.end());
    expected.push_back(coded[e.InputIndex]);
  }
  std::vector<Bytes> seen;
  Status s = walk(lengths, seen);
  ASSERT_TRUE(s.Ok()) << s.Message;
  EXPECT_EQ(seen, expected);
  // Lengths that do not hold the records where they are, or too few of them:
  // the walk fails, or reads other names or coded data than were written.
  for (int64_t off : {1, -1}) {
    std::vector<int64_t> wrong = lengths;
    wrong[1] += off;
    seen.clear();
    EXPECT_FALSE(walk(wrong, seen).Ok() && seen == expected) << "length off by " << off;
  }
  seen.clear();
  EXPECT_FALSE(walk(std::span<const int64_t>(lengths).first(lengths.size() - 1), seen).Ok());
  std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Threads, PackCheckTest, testing::Values(1, 2));

}  // namespace
