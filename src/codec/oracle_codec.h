// The oracle codec: the tree build as a list walk (bubble sort, each merged
// node moved forward past lighter entries) and the decoder as a bit-by-bit
// walk from the root, one archive byte and one output byte at a time. Not in
// the cores: the tests and fuzzers hold the fast path against it.
#pragma once

#include <stdint.h>

#include "codec/code_tree.h"
#include "codec/output_window.h"
#include "container/block_stream.h"

// The tree as the list walk keeps it: the same nodes as CodeTree's, the
// order of the last build as a position per symbol, and the working list.
struct OracleTree {
  int32_t SymbolCounts[kSymbolCount];
  int32_t SymbolOrder[kSymbolCount];  // list position of each leaf in the last build
  CodeNode NodeStore[kNodeCount];     // leaves 0-511, internal nodes 512-1022
  CodeNode* NodeList[kSymbolCount];   // the leaves in the order of the last build
};

// Start counts (favoured: the symbols below it start at 2) and the identity order.
void StartOracleCounts(OracleTree& tree, int32_t favoured);
void BuildCodeTreeOracle(OracleTree& tree);

struct OracleDecoder {
  OracleTree MainTree;
  OracleTree DistanceTree;
  uint8_t BitBuffer;  // current byte, shifted right per bit taken
  uint8_t BitCount;   // bits taken of it; 0 means a fresh byte is due
  int32_t BytesDecoded;
  int32_t SymbolsDecoded;
  int32_t MatchesDecoded;
  // When set (after ResetOracleDecoder, which clears it): told of every
  // symbol as it is decoded, a literal as length 1 at distance 0.
  void (*SymbolSeen)(void* context, int32_t length, uint32_t distance);
  void* SymbolContext;
};

void ResetOracleDecoder(OracleDecoder& d);
void OracleDecodeEntryData(OracleDecoder& d, BlockStream& s, OutputWindow& w, int32_t target);
