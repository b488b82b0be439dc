// BuildCodeTree: a Huffman merge over a list kept sorted by weight, heaviest
// first. Leaves are sorted stably from the previous build's order, the lighter
// of two merged entries becomes the bit-1 child, and a merged node ranks
// behind every entry of equal weight.
//
// Done here in time that grows with what changed, with the same result as
// the list walk:
// - the stable sort is an insertion sort from the last build's order, and
//   as counts only grow, a leaf whose count stayed never moves: only the
//   changed ones are moved forward past the lighter ones;
// - a symbol that starts at 1 and was never counted stands where the start
//   put it, in the list's tail in symbol order, so only the others are
//   sorted, and of the tail only those just counted;
// - merged nodes are made in non-decreasing weight, so the list's tail is two
//   queues: the sorted leaves, and the pending merged nodes grouped in runs of
//   equal weight. A merged node ranks behind equal leaves and behind earlier
//   merged nodes of its weight, so the lightest entry is the newest node of
//   the lightest run when that run is no heavier than the lightest leaf.
//   Each run occupies a stack segment of pending: it grows and shrinks at its
//   top only, and a new run starts where the last one ends. Leaves of equal
//   weight, and the nodes of a run, pair up in bulk.

#include "codec/speed_first.h"
// (first: it applies to all that follows)
#include "codec/code_tree.h"

static constexpr int32_t kNoWeight = 0x7FFFFFFF;  // heavier than any entry
// Pairing in bulk only saves time: the build that must stay small (the
// sanitized core) takes every merge one at a time, with the same result.
#ifdef VARNOW_SIZE_FIRST
static constexpr bool kPairInBulk = false;
#else
static constexpr bool kPairInBulk = true;
#endif

static void StartCounts(CodeTree& tree, int32_t favoured) {
  for (int32_t s = 0; s < kSymbolCount; ++s) {
    tree.SymbolCounts[s] = s < favoured ? 2 : 1;
    tree.NodeStore[s] = {s, tree.SymbolCounts[s], nullptr, nullptr};
    // The start counts are sorted in symbol order already.
    tree.ListSymbol[s] = static_cast<uint16_t>(s);
    tree.ListWeight[s + 1] = tree.SymbolCounts[s];
  }
  tree.ListWeight[0] = kNoWeight;
  tree.UsedCount = favoured;
}

void StartMainCounts(CodeTree& tree) { StartCounts(tree, 0); }
void StartDistanceCounts(CodeTree& tree) { StartCounts(tree, kFavouredDistanceSymbols); }

// Moves the entry at `at` to the front past every lighter one: the entries
// in front of it are sorted, and on equal weight the earlier one stays first.
static void MoveForward(CodeTree& tree, int32_t at, uint16_t symbol, int32_t weight) {
  int32_t* listWeight = tree.ListWeight + 1;
  while (at > 0 && listWeight[at - 1] < weight) {
    tree.ListSymbol[at] = tree.ListSymbol[at - 1];
    listWeight[at] = listWeight[at - 1];
    --at;
  }
  tree.ListSymbol[at] = symbol;
  listWeight[at] = weight;
}

// Sorts the leaves again from the last build's order. A stable sort by
// weight is an insertion sort that takes the entries in their last order and
// moves each forward past the lighter ones. Counts only grow while coding,
// so an entry whose count stayed is not passed by any behind it that stayed
// too: only the changed ones are taken, the counted ones in front, then
// those that left the tail in their order there, each from the end of the
// counted ones. A count that went down, which coding never does, sorts
// the whole list.
static void SortLeaves(CodeTree& tree) {
  const int32_t* counts = tree.SymbolCounts;
  uint16_t* list = tree.ListSymbol;
  const int32_t* listWeight = tree.ListWeight + 1;
  int32_t used = tree.UsedCount;
  // The tail, looked at from its end a block at a time: most builds find
  // none of it counted, and what was counted sits mostly at its front.
  constexpr int32_t kBlock = 16;
  int32_t last = kSymbolCount;
  while (last > used) {
    int32_t from = last - kBlock > used ? last - kBlock : used;
    int32_t differ = 0;
    for (int32_t i = from; i < last; ++i) differ |= counts[list[i]] ^ 1;
    if (differ != 0) break;
    last = from;
  }
  // Those counted leave it: the rest move back, in order, to close the gap.
  uint16_t joined[kSymbolCount];
  int32_t joinedCount = 0;
  bool fell = false;
  int32_t kept = last;
  for (int32_t i = last - 1; i >= used; --i) {
    int32_t s = list[i];
    fell |= counts[s] < 1;
    list[kept - 1] = static_cast<uint16_t>(s);
    joined[joinedCount] = static_cast<uint16_t>(s);
    kept -= counts[s] == 1;
    joinedCount += counts[s] != 1;
  }
  for (int32_t i = 0; i < used && !fell; ++i) {
    int32_t s = list[i];
    int32_t weight = counts[s];
    if (weight == listWeight[i]) continue;
    fell = weight < listWeight[i];
    MoveForward(tree, i, static_cast<uint16_t>(s), weight);
  }
  if (fell) {
    // The tail as it was, in symbol order, then the whole list sorted.
    for (int32_t k = 0; k < joinedCount; ++k) list[used + k] = joined[k];
    for (int32_t i = used + 1; i < last; ++i) {
      uint16_t v = list[i];
      int32_t j = i;
      for (; j > used && list[j - 1] > v; --j) list[j] = list[j - 1];
      list[j] = v;
    }
    for (int32_t i = 0; i < kSymbolCount; ++i) MoveForward(tree, i, list[i], counts[list[i]]);
    tree.UsedCount = kSymbolCount;
    return;
  }
  for (int32_t k = joinedCount - 1; k >= 0; --k) {
    MoveForward(tree, used, joined[k], counts[joined[k]]);
    ++used;
  }
  tree.UsedCount = used;
}

void ReadSymbolOrder(const CodeTree& tree, int32_t* order) {
  for (int32_t i = 0; i < kSymbolCount; ++i) order[tree.ListSymbol[i]] = i;
}

void BuildCodeTree(CodeTree& tree) {
  SortLeaves(tree);
  CodeNode* const leaves = tree.NodeStore;
  const uint16_t* list = tree.ListSymbol;
  // leafWeight[i] is the weight of list[i - 1]; leafWeight[0] outweighs any entry.
  const int32_t* leafWeight = tree.ListWeight;

  // Pending merged nodes, one stack segment per run of equal weight, runs in
  // increasing weight; the run after the last is a sentinel that looks
  // heavier than any entry.
  CodeNode* pending[kSymbolCount];
  int32_t runWeight[kSymbolCount + 1];
  int32_t runStart[kSymbolCount];  // first slot of the run in pending
  int32_t runTop[kSymbolCount];    // one past its newest node
  int32_t firstRun = 0;            // lightest run with nodes left
  int32_t lastRun = -1;            // heaviest run
  runWeight[0] = kNoWeight;
  int32_t leaf = kSymbolCount;  // the lightest leaf left is list[leaf - 1]
  CodeNode* next = &tree.NodeStore[kSymbolCount];
  CodeNode* const end = &tree.NodeStore[kNodeCount];
  // The run that nodes of this weight join: the heaviest if it has that
  // weight and nodes left, else a new one after it, from slot freeFrom.
  auto runFor = [&](int32_t weight, int32_t freeFrom) {
    if (lastRun >= firstRun && runWeight[lastRun] == weight) return lastRun;
    ++lastRun;
    runWeight[lastRun] = weight;
    runStart[lastRun] = freeFrom;
    runTop[lastRun] = freeFrom;
    runWeight[lastRun + 1] = kNoWeight;
    return lastRun;
  };
  auto freeSlot = [&]() { return lastRun >= firstRun ? runTop[lastRun] : 0; };
  auto takeNode = [&]() {
    CodeNode* node = pending[--runTop[firstRun]];
    if (runTop[firstRun] == runStart[firstRun]) ++firstRun;
    return node;
  };
  // On equal weights a merged node stands behind the leaf, so it goes first.
  while (next < end) {
    int32_t nodeWeight = runWeight[firstRun];
    int32_t lightest = leafWeight[leaf];
    CodeNode* lighter;
    if (nodeWeight <= lightest) {
      int32_t r = firstRun;
      int32_t pairs = (runTop[r] - runStart[r]) >> 1;
      if (kPairInBulk && pairs > 0) {
        // The two newest nodes of the lightest run, pair after pair: their
        // nodes are heavier and join a later run. When this run is the
        // last, the new one starts where its first pair was.
        int32_t top = runTop[r];
        runTop[r] = top - 2 * pairs;
        bool emptied = runTop[r] == runStart[r];
        if (emptied) ++firstRun;
        int32_t from = lastRun == r ? top - 2 : freeSlot();
        int32_t t = runFor(2 * nodeWeight, from);
        int32_t at = runTop[t];
        for (int32_t k = 0; k < pairs; ++k) {
          CodeNode* node = next++;
          node->Child0 = pending[top - 2 * k - 2];
          node->Child1 = pending[top - 2 * k - 1];
          node->Weight = 2 * nodeWeight;
          pending[at + k] = node;
        }
        runTop[t] = at + pairs;
        if (emptied) continue;
      }
      lighter = takeNode();
      lightest = nodeWeight;
    } else {
      // Leaves of the lightest weight pair up while the next lightest is one
      // of them; their nodes weigh twice as much, more than any of them.
      int32_t same = 1;
      if (leaf == kSymbolCount && tree.UsedCount < kSymbolCount) {
        // The never counted symbols at weight 1, behind every other one.
        same = kSymbolCount - tree.UsedCount;
      } else {
        while (leafWeight[leaf - same] == lightest) ++same;
      }
      if (kPairInBulk && same >= 2) {
        int32_t pairs = same >> 1;
        int32_t t = runFor(2 * lightest, freeSlot());
        int32_t at = runTop[t];
        for (int32_t k = 0; k < pairs; ++k) {
          CodeNode* node = next++;
          node->Child0 = &leaves[list[leaf - 2 * k - 2]];
          node->Child1 = &leaves[list[leaf - 2 * k - 1]];
          node->Weight = 2 * lightest;
          pending[at + k] = node;
        }
        runTop[t] = at + pairs;
        leaf -= 2 * pairs;
        if ((same & 1) == 0) continue;
      }
      lighter = &leaves[list[--leaf]];
    }
    // One entry of the lightest weight left: it pairs with the next lightest.
    CodeNode* heavier;
    int32_t weight = runWeight[firstRun];
    if (weight <= leafWeight[leaf]) {
      heavier = takeNode();
    } else {
      weight = leafWeight[leaf];
      heavier = &leaves[list[--leaf]];
    }
    CodeNode* node = next++;
    node->Child0 = heavier;
    node->Child1 = lighter;
    node->Weight = lightest + weight;
    int32_t r = runFor(lightest + weight, freeSlot());
    pending[runTop[r]++] = node;
  }
}
