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

// The sorted list of the last build, kept between builds as the order the
// next one starts from. Symbols whose count never moved from its start stand
// in two runs in ascending symbol order (a stable sort never reorders them):
// the favoured ones at weight 2, the others at weight 1. Every other symbol
// is in Used, heaviest first. The whole list is
//   Used[0, UsedHeavy) | unused favoured | Used[UsedHeavy, UsedCount) | other unused
// where UsedHeavy counts the Used entries heavier than the favoured start.
struct LeafOrder {
  uint16_t UsedSymbol[kSymbolCount];
  int32_t UsedWeight[kSymbolCount];
  int32_t UsedCount;
  int32_t UsedHeavy;
  uint16_t Unused[2][kSymbolCount];  // [0]: favoured, [1]: the others; ascending
  int32_t UnusedCount[2];
  int32_t Favoured;  // symbols below this start at 2
};

struct CodeTree {
  int32_t SymbolCounts[kSymbolCount];  // running counts, read by the build
  CodeNode NodeStore[kNodeCount];      // leaves 0-511, internal nodes 512-1022
  LeafOrder Order;                     // the order the next build starts from
  // The last build's sorted list, as the merges took it: symbols and weights.
  uint16_t ListSymbol[kSymbolCount];
  int32_t ListWeight[kSymbolCount + 1];  // from index 1; index 0 outweighs any entry
  bool ListBuilt;                        // the list is a build's, not yet the start's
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
