// Pieces of the tool that its commands rely on without showing: the stream
// digest, which the pack's check compares across differently cut streams,
// and extract's writing thread (its batches, its bound, and which failure
// stands when the writing and the reading both fail).
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "common/stream_digest.h"
#include "read/writing_thread.h"

namespace {

uint64_t DigestOf(const std::vector<uint8_t>& bytes, const std::vector<size_t>& cuts) {
  StreamDigest d;
  size_t at = 0;
  for (size_t cut : cuts) {
    d.Add(std::span<const uint8_t>(bytes.data() + at, cut - at));
    at = cut;
  }
  d.Add(std::span<const uint8_t>(bytes.data() + at, bytes.size() - at));
  return d.Value();
}

// Every way of cutting streams of 0 to 40 bytes into three pieces (empty ones
// too) gives the digest of the whole; and the digests tell the streams apart.
TEST(StreamDigestTest, TheSameHoweverTheStreamIsCut) {
  std::mt19937 random(5);
  std::vector<uint64_t> wholes;
  for (size_t n = 0; n <= 40; ++n) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    const uint64_t whole = DigestOf(bytes, {});
    for (size_t a = 0; a <= n; ++a)
      for (size_t b = a; b <= n; ++b)
        ASSERT_EQ(DigestOf(bytes, {a, b}), whole) << n << " " << a << " " << b;
    // A byte more, or one byte changed, is another stream.
    if (n > 0) {
      std::vector<uint8_t> changed = bytes;
      changed[n / 2] ^= 1;
      EXPECT_NE(DigestOf(changed, {}), whole);
    }
    wholes.push_back(whole);
  }
  std::sort(wholes.begin(), wholes.end());
  EXPECT_EQ(std::unique(wholes.begin(), wholes.end()), wholes.end()) << "lengths collide";
  // Zero bytes of different counts differ as well.
  EXPECT_NE(DigestOf(std::vector<uint8_t>(8, 0), {}), DigestOf(std::vector<uint8_t>(9, 0), {}));
}

EntryRecord Named(const std::string& name) {
  EntryRecord r;
  r.Name = name;
  return r;
}

// Steps are done in the order handed, in batches of the set size or bytes.
TEST(WritingThreadTest, StepsGoOverInOrderAndInBatches) {
  struct Row {
    const char* What;
    size_t Steps;
    int32_t BytesEach;
    size_t Batches;  // including the last, sent by Drain
  };
  const Row rows[] = {
      {"a few small steps go over once, at the end", 10, 0, 1},
      {"64 steps make a batch", 130, 0, 3},
      {"256 KiB make a batch", 5, 100000, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    std::vector<std::string> done;
    WritingThread thread([&](const WriteStep& s) {
      done.push_back(s.What == WriteStep::kBytes ? std::to_string(s.Data.size()) : s.Record.Name);
      return Success();
    });
    const std::vector<uint8_t> data(static_cast<size_t>(row.BytesEach), 7);
    std::vector<std::string> handed;
    for (size_t i = 0; i < row.Steps; ++i) {
      if (row.BytesEach > 0) {
        ASSERT_TRUE(thread.Hand(WriteStep::kBytes, nullptr, data.data(), row.BytesEach).Ok());
        handed.push_back(std::to_string(row.BytesEach));
      } else {
        const EntryRecord r = Named("f" + std::to_string(i));
        ASSERT_TRUE(thread.Hand(WriteStep::kFolder, &r, nullptr, 0).Ok());
        handed.push_back(r.Name);
      }
    }
    EXPECT_TRUE(thread.Drain(Success()).Ok());
    EXPECT_EQ(done, handed);
    EXPECT_EQ(thread.Batches(), row.Batches);
  }
}

// The writing fails at an earlier step than the reading: the writing's
// failure is the result, and nothing after it is done. Without a failure of
// the writing, the reading's stands.
TEST(WritingThreadTest, AnEarlierFailureOfTheWritingStandsBeforeTheReadings) {
  std::atomic<int> after{0};
  WritingThread thread(
      [&](const WriteStep& s) {
        if (s.Record.Name == "bad") return Damaged("bad: cannot write");
        if (s.Record.Name == "later") ++after;
        return Success();
      },
      HandOffLimits{.BatchSteps = 1});
  const EntryRecord bad = Named("bad"), later = Named("later");
  // The reader keeps handing until it hears of the failure.
  Status s = thread.Hand(WriteStep::kBegin, &bad, nullptr, 0);
  for (int i = 0; i < 5000 && s.Ok(); ++i) {
    s = thread.Hand(WriteStep::kBegin, &later, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const Status result = thread.Drain(Damaged("archive: damaged: block 9 fails its check"));
  EXPECT_EQ(s.Message, "bad: cannot write") << "the reader heard of the failure";
  EXPECT_EQ(result.Message, "bad: cannot write");
  EXPECT_EQ(after, 0) << "steps after the failure were done";

  WritingThread fine([](const WriteStep&) { return Success(); });
  EXPECT_EQ(fine.Drain(Damaged("archive: damaged")).Message, "archive: damaged");
}

// Bytes waiting for the writing are bounded: a slow writing holds the
// reader back rather than letting it gather the whole archive.
TEST(WritingThreadTest, BytesWaitingAreBounded) {
  std::atomic<size_t> waiting{0}, most{0};
  WritingThread thread(
      [&](const WriteStep& s) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        waiting -= s.Data.size();
        return Success();
      },
      HandOffLimits{.WaitingBytes = 1 << 16, .BatchSteps = 1, .BatchBytes = 1});
  const std::vector<uint8_t> data(4096, 1);
  for (int i = 0; i < 200; ++i) {
    waiting += data.size();
    most = std::max<size_t>(most, waiting);
    ASSERT_TRUE(thread.Hand(WriteStep::kBytes, nullptr, data.data(), 4096).Ok());
  }
  EXPECT_TRUE(thread.Drain(Success()).Ok());
  // The bound, and the batch being handed and the one being written.
  EXPECT_LE(most, size_t{1 << 16} + 3 * data.size());
}

}  // namespace
