// convert's reader of an archive in one pass: whatever order the writer asks
// for the files in, and however the memory budget sends held files to disk,
// each file reads back as its bytes; an archive that holds fewer or more
// bytes than its headers say, or that changed between the passes, is a
// reason, never wrong bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <random>
#include <thread>

#include "common/stream_digest.h"
#include "convert/sequenced_reader.h"

namespace {

struct FakeEntry {
  std::string Name;
  std::vector<uint8_t> Data;
  bool IsFile = true;
  int64_t SizeChange = 0;  // the header's size against the bytes it holds
  uint64_t HeaderSize() const { return uint64_t(int64_t(Data.size()) + SizeChange); }
};

// Entries in memory, their bytes handed out in pieces of at most `piece`.
class FakeSequence : public EntrySequence {
 public:
  FakeSequence(std::vector<FakeEntry> entries, size_t piece)
      : entries_(std::move(entries)), piece_(piece) {}
  Status Next(SequenceEntry& entry, bool& more) override {
    ++at_;
    offset_ = 0;
    more = at_ < entries_.size();
    if (more) {
      entry.Name = entries_[at_].Name;
      entry.Kind = entries_[at_].IsFile ? SequenceKind::kFile : SequenceKind::kFolder;
      entry.Size = entries_[at_].HeaderSize();
    }
    return Success();
  }
  Status Read(std::span<uint8_t> out, size_t& got) override {
    const std::vector<uint8_t>& data = entries_[at_].Data;
    got = std::min({out.size(), piece_, data.size() - offset_});
    std::copy_n(data.begin() + long(offset_), got, out.begin());
    offset_ += got;
    return Success();
  }

 private:
  std::vector<FakeEntry> entries_;
  size_t piece_;
  size_t at_ = size_t(-1);
  size_t offset_ = 0;
};

std::vector<FakeEntry> Entries(size_t count, size_t seed) {
  std::mt19937 next{unsigned(seed)};
  std::vector<FakeEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    FakeEntry e;
    e.Name = "f" + std::to_string(i);
    e.IsFile = i % 5 != 3;  // a folder now and then, which is never read
    if (e.IsFile) e.Data.resize(next() % 3000);
    for (uint8_t& b : e.Data) b = uint8_t(next());
    entries.push_back(e);
  }
  return entries;
}

std::vector<SequencedItem> Items(const std::vector<FakeEntry>& entries) {
  std::vector<SequencedItem> items;
  for (size_t i = 0; i < entries.size(); ++i)
    items.push_back({i, entries[i].Name, entries[i].HeaderSize(), entries[i].IsFile});
  return items;
}

// Reads item i whole, in windows of `window` bytes, as the writer does.
std::optional<std::string> ReadWhole(SequencedReader& reader, size_t i, uint64_t size,
                                     size_t window, std::vector<uint8_t>& out) {
  std::unique_ptr<EntryStream> stream;
  if (auto problem = reader.Open(i, stream)) return problem;
  out.assign(size, 0);
  for (size_t at = 0; at < size; at += window) {
    const size_t n = std::min<size_t>(window, size - at);
    if (auto problem = stream->Read(std::span<uint8_t>(out.data() + at, n))) return problem;
  }
  return stream->Finish();
}

struct OrderCase {
  const char* What;
  size_t Budget;  // bytes held in memory before the temporary file takes them
  size_t Piece;   // bytes the archive hands out at once
  size_t Window;  // bytes the writer asks for at once
  int Order;      // 0: the archive's, 1: reversed, 2: shuffled
};

class SequencedReaderOrders : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SequencedReaderOrders, EveryFileReadsBackAsItsBytes) {
  const OrderCase& c = GetParam();
  const std::vector<FakeEntry> entries = Entries(40, 7);
  FakeSequence sequence(entries, c.Piece);
  std::vector<ReadRecord> records(entries.size());
  const std::string folder = ::testing::TempDir();
  SequencedReader reader(sequence, Items(entries), records, folder, c.Budget);
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  if (c.Order == 1) std::reverse(order.begin(), order.end());
  if (c.Order == 2) std::shuffle(order.begin(), order.end(), std::mt19937(3));
  for (size_t i : order) {
    if (!entries[i].IsFile) continue;
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadWhole(reader, i, entries[i].Data.size(), c.Window, got), std::nullopt) << i;
    ASSERT_EQ(got, entries[i].Data) << entries[i].Name;
    StreamDigest d;
    d.Add(entries[i].Data);
    EXPECT_TRUE(records[i].Finished);
    EXPECT_EQ(records[i].Digest, d.Value());
  }
  // In the archive's order nothing is held; otherwise the budget decides where.
  if (c.Order == 0) EXPECT_EQ(reader.HeldInMemory() + reader.HeldOnDisk(), 0u);
  if (c.Order != 0 && c.Budget == 0) EXPECT_GT(reader.HeldOnDisk(), 0u);
  if (c.Order != 0 && c.Budget > 1000000) EXPECT_EQ(reader.HeldOnDisk(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, SequencedReaderOrders,
                         ::testing::Values(OrderCase{"archive_order", 1 << 20, 700, 512, 0},
                                           OrderCase{"reversed_in_memory", 1 << 22, 4096, 1000, 1},
                                           OrderCase{"reversed_on_disk", 0, 333, 4096, 1},
                                           OrderCase{"shuffled_half_and_half", 20000, 1, 257, 2},
                                           OrderCase{"shuffled_on_disk_one_byte_windows", 0, 4096,
                                                     1, 2}),
                         [](const auto& info) { return std::string(info.param.What); });

// Several threads ask at once, each for files ahead of the others, as the
// coding threads do: every file still reads back whole.
TEST(SequencedReaderThreads, FilesAskedForFromSeveralThreadsReadBack) {
  const std::vector<FakeEntry> entries = Entries(200, 11);
  FakeSequence sequence(entries, 1000);
  std::vector<ReadRecord> records(entries.size());
  SequencedReader reader(sequence, Items(entries), records, ::testing::TempDir(), 50000);
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(9));
  std::atomic<size_t> next{0};
  std::atomic<int> wrong{0};
  auto work = [&] {
    for (size_t k; (k = next++) < order.size();) {
      const size_t i = order[k];
      if (!entries[i].IsFile) continue;
      std::vector<uint8_t> got;
      if (ReadWhole(reader, i, entries[i].Data.size(), 300, got) || got != entries[i].Data) ++wrong;
    }
  };
  std::thread a(work), b(work), c(work);
  work();
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(wrong, 0);
}

struct DamageCase {
  const char* What;
  int64_t SizeChange;   // the header's size against the bytes the archive holds
  bool RenameLater;     // the second pass finds another name
  bool ReadOutOfOrder;  // the item after is read first, so this one is held
  const char* Reason;
};

class SequencedReaderDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(SequencedReaderDamage, IsAReasonNotWrongBytes) {
  const DamageCase& c = GetParam();
  std::vector<FakeEntry> entries = {{"a", {1, 2, 3, 4, 5, 6}}, {"b", {7, 8, 9}}};
  entries[0].SizeChange = c.SizeChange;
  std::vector<SequencedItem> items = Items(entries);
  if (c.RenameLater) entries[0].Name = "other";
  FakeSequence sequence(entries, 4);
  std::vector<ReadRecord> records(entries.size());
  SequencedReader reader(sequence, items, records, ::testing::TempDir(), 1 << 20);
  std::vector<uint8_t> got;
  if (c.ReadOutOfOrder) ASSERT_EQ(ReadWhole(reader, 1, 3, 3, got), std::nullopt);
  std::optional<std::string> problem = ReadWhole(reader, 0, items[0].Size, 2, got);
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find(c.Reason), std::string::npos) << *problem;
  EXPECT_FALSE(records[0].Finished);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SequencedReaderDamage,
    ::testing::Values(DamageCase{"fewer_bytes_read_straight", 2, false, false, "header said 8"},
                      DamageCase{"fewer_bytes_held", 2, false, true, "header said more"},
                      DamageCase{"more_bytes_read_straight", -2, false, false, "more bytes"},
                      DamageCase{"more_bytes_held", -2, false, true, "more bytes"},
                      DamageCase{"changed_between_passes", 0, true, false, "changed"}),
    [](const auto& info) { return std::string(info.param.What); });

}  // namespace
