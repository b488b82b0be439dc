// The oracle codec, that the fast path is held to: everything here is
// done the plain way, in the order the format describes.
#include "codec/oracle_codec.h"

#include "runtime/stop.h"

// Favoured symbols start at 2 and the rest at 1; SymbolOrder starts as the identity, so the first
// build's stable sort begins from symbol order.
void StartOracleCounts(OracleTree& tree, int32_t favoured) {
  for (int32_t s = 0; s < kSymbolCount; ++s) {
    tree.SymbolCounts[s] = s < favoured ? 2 : 1;
    tree.SymbolOrder[s] = s;
    tree.NodeStore[s] = {s, tree.SymbolCounts[s], nullptr, nullptr};
    tree.NodeList[s] = &tree.NodeStore[s];
  }
}

// Each leaf is reset from its count and put at its position from the last build, so the sort below
// starts from that order.
void BuildCodeTreeOracle(OracleTree& tree) {
  CodeNode** list = tree.NodeList;
  for (int32_t s = 0; s < kSymbolCount; ++s) {
    CodeNode* leaf = &tree.NodeStore[s];
    leaf->Symbol = s;
    leaf->Weight = tree.SymbolCounts[s];
    leaf->Child0 = nullptr;
    leaf->Child1 = nullptr;
    list[tree.SymbolOrder[s]] = leaf;
  }

  // Bubble passes from the back; the list is nearly sorted, so they stop early.
  // Equal weights are never swapped, which keeps the sort stable.
  int32_t start = 0;
  // A backward pass carries the heaviest remaining entry forward, and nothing before the lowest
  // swap moves, so the next pass starts just behind it; a pass with no swap ends the sort.
  for (;;) {
    int32_t lowest = -1;
    for (int32_t j = kSymbolCount - 2; j >= start; --j) {
      if (list[j]->Weight < list[j + 1]->Weight) {
        CodeNode* t = list[j];
        list[j] = list[j + 1];
        list[j + 1] = t;
        lowest = j;
      }
    }
    if (lowest < 0) break;
    start = lowest + 1;
  }

  // These positions are where the next build's sort starts.
  for (int32_t i = 0; i < kSymbolCount; ++i) tree.SymbolOrder[list[i]->Symbol] = i;

  // The list holds n + 1 entries, so list[n] is the lightest and becomes Child1. Node n is stored
  // at kNodeCount - n: the first merge (n = 511) goes to slot 512, and the last (n = 1) goes to
  // slot 1022, the root.
  for (int32_t n = kSymbolCount - 1; n >= 1; --n) {
    CodeNode* node = &tree.NodeStore[kNodeCount - n];
    node->Child0 = list[n - 1];
    node->Child1 = list[n];
    node->Weight = list[n - 1]->Weight + list[n]->Weight;
    // The node now stands at n - 1; move it in front of every lighter entry.
    int32_t p = n - 1;
    // The strict < keeps the new node behind every entry of equal weight.
    while (p > 0 && list[p - 1]->Weight < node->Weight) {
      list[p] = list[p - 1];
      --p;
    }
    list[p] = node;
  }
  // The list is left as the fast build leaves it: the leaves in sorted order.
  for (int32_t s = 0; s < kSymbolCount; ++s) list[tree.SymbolOrder[s]] = &tree.NodeStore[s];
}

// Bits come least significant first, and a new archive byte is read once every 8 bits.
static uint32_t ReadBit(OracleDecoder& d, BlockStream& s) {
  if (d.BitCount == 0) d.BitBuffer = NextArchiveByte(s);
  uint32_t bit = d.BitBuffer & 1u;
  d.BitBuffer = static_cast<uint8_t>(d.BitBuffer >> 1);
  d.BitCount = static_cast<uint8_t>((d.BitCount + 1) & 7);
  return bit;
}

// The first bit read becomes bit 0 of the value.
static uint32_t ReadBits(OracleDecoder& d, BlockStream& s, int32_t count) {
  uint32_t value = 0;
  for (int32_t i = 0; i < count; ++i) value |= ReadBit(d, s) << i;
  return value;
}

// The walk ends at a leaf, which is the only kind of node whose Child0 is null.
static int32_t DecodeSymbol(OracleDecoder& d, BlockStream& s, const OracleTree& tree) {
  const CodeNode* node = &tree.NodeStore[kNodeCount - 1];
  do {
    node = ReadBit(d, s) ? node->Child1 : node->Child0;
  } while (node->Child0 != nullptr);
  return node->Symbol;
}

void ResetOracleDecoder(OracleDecoder& d) {
  StartOracleCounts(d.MainTree, 0);
  StartOracleCounts(d.DistanceTree, kFavouredDistanceSymbols);
  d.BitCount = 0;
  // Only the distance tree is built here; the main tree is built in the loop when MainRebuildDue
  // says so.
  BuildCodeTreeOracle(d.DistanceTree);
  d.BytesDecoded = 0;
  d.SymbolsDecoded = 0;
  d.MatchesDecoded = 0;
  d.SymbolSeen = nullptr;
  d.SymbolContext = nullptr;
}

void OracleDecodeEntryData(OracleDecoder& d, BlockStream& s, OutputWindow& w, int32_t target) {
  // A match can carry BytesDecoded past target.
  while (d.BytesDecoded < target) {
    if (MainRebuildDue(d.SymbolsDecoded)) BuildCodeTreeOracle(d.MainTree);
    int32_t symbol = DecodeSymbol(d, s, d.MainTree);
    // The count goes up after the decode, so it only shapes the next build.
    ++d.MainTree.SymbolCounts[symbol];
    if (symbol < kFirstMatchSymbol) {
      PutByte(w, static_cast<uint8_t>(symbol));
      ++d.BytesDecoded;
      if (d.SymbolSeen != nullptr) d.SymbolSeen(d.SymbolContext, 1, 0);
    } else {
      int32_t length = symbol - (kFirstMatchSymbol - kMinMatchLength);
      if (symbol == kLongMatchSymbol)
        length += static_cast<int32_t>(ReadBits(d, s, kLongMatchExtraBits));
      int32_t slot = DecodeSymbol(d, s, d.DistanceTree);
      ++d.DistanceTree.SymbolCounts[slot];
      // Slot 0 covers distances from 1.
      uint32_t distance =
          static_cast<uint32_t>(slot * kDistanceSpan + 1) + ReadBits(d, s, kDistanceExtraBits);
      if (distance > WindowReach(w)) BrokenError(kStopDistanceTooFar);
      if (length > kLargestSize - d.BytesDecoded) BrokenError(kStopMatchTooLong);
      if (d.SymbolSeen != nullptr) d.SymbolSeen(d.SymbolContext, length, distance);
      // The copy goes byte by byte, so a match whose distance is shorter than its length repeats
      // bytes it has just written.
      for (int32_t k = 0; k < length; ++k) PutByte(w, ByteAtDistance(w, distance));
      d.BytesDecoded += length;
      ++d.MatchesDecoded;
      if (DistanceRebuildDue(d.MatchesDecoded)) BuildCodeTreeOracle(d.DistanceTree);
    }
    ++d.SymbolsDecoded;
  }
  // The unread bits of the current byte are dropped, so the next entry starts on a byte boundary.
  d.BitCount = 0;
  CaptureHistory(w);
}
