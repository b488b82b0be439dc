// Adaptive prefix-code trees over 512 symbols, rebuilt from running counts.
// Neither tree is stored in an archive: encoder and decoder rebuild the same
// tree from the same counts at the same moment, so every order and tie-break
// of BuildCodeTree is part of the data format. Shared by the core and the writer.
#pragma once

#include <stdint.h>

#include "format/format.h"

inline constexpr int32_t kNodeCount = 2 * kSymbolCount - 1;  // 512 leaves and 511 internal nodes

struct CodeNode {
  int32_t Symbol;    // leaf: its symbol; internal: unused
  int32_t Weight;    // internal: sum of the children; leaf: its start count
  CodeNode* Child0;  // reached by bit 0; none for a leaf
  CodeNode* Child1;  // reached by bit 1
};

// Leaves of weight 2 to kRunWeights - 1 are kept in runs of their weight.
inline constexpr int32_t kRunWeights = 6;

struct CodeTree {
  int32_t SymbolCounts[kSymbolCount];  // running counts, read by the build
  CodeNode NodeStore[kNodeCount];      // leaves 0-511, internal nodes 512-1022
  // The sorted list of the last build, as the next one starts from it, and
  // as the merges take it: symbols, and their weights from index 1 (index 0
  // outweighs any entry). Its first HeavyCount leaves, the heavier ones, are
  // kept sorted in place; behind them it is laid out anew from the runs of
  // the lighter ones, heaviest first, each in the list's order, and the
  // tail: the symbols that start at 1 and were never counted, in ascending
  // order (as a stable sort leaves them). After a fall in counts every leaf
  // is heavy.
  uint16_t ListSymbol[kSymbolCount];
  int32_t ListWeight[kSymbolCount + 1];
  int32_t HeavyCount;
  uint16_t Runs[kRunWeights][kSymbolCount];  // by weight; runs 0 and 1 stay empty
  int32_t RunCount[kRunWeights];
  uint16_t Unused[kSymbolCount];
  int32_t UnusedCount;
};

// Start counts and the identity order, as at the start of every file entry;
// a tree is started by one of these before its first build.
void StartMainCounts(CodeTree& tree);
void StartDistanceCounts(CodeTree& tree);

// Rebuilds the tree from its counts, starting the stable sort from the order
// of the previous build. Cannot fail.
void BuildCodeTree(CodeTree& tree);

// The list position of each symbol's leaf in the last build (for checks).
void ReadSymbolOrder(const CodeTree& tree, int32_t* order);

// The last merge makes the last node.
inline const CodeNode* TreeRoot(const CodeTree& tree) { return &tree.NodeStore[kNodeCount - 1]; }
