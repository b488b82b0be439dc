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
// - light leaves (2 to 5) wait in a run per weight, each in the list's order:
//   one that changes leaves its run and joins the end of its new weight's,
//   instead of moving past every leaf of its old weight;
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
// So is keeping the lightest leaves in runs: without them every counted
// leaf is heavy, which gives the same order.
#ifdef VARNOW_SIZE_FIRST
static constexpr bool kPairInBulk = false;
static constexpr int32_t kRunsKept = 2;
#else
static constexpr bool kPairInBulk = true;
static constexpr int32_t kRunsKept = kRunWeights;
#endif

// Lays out the list behind the heavy leaves: the runs, then the tail.
static void LayOutLight(CodeTree& tree) {
  uint16_t* symbol = tree.ListSymbol + tree.HeavyCount;
  int32_t* weight = tree.ListWeight + 1 + tree.HeavyCount;
  int32_t at = 0;
  for (int32_t w = kRunsKept - 1; w >= 2; --w) {
    const int32_t n = tree.RunCount[w];
    __builtin_memcpy(symbol + at, tree.Runs[w], static_cast<uint32_t>(n) * sizeof *symbol);
    for (int32_t i = 0; i < n; ++i) weight[at + i] = w;
    at += n;
  }
  __builtin_memcpy(symbol + at, tree.Unused,
                   static_cast<uint32_t>(tree.UnusedCount) * sizeof *symbol);
  for (int32_t i = at; i < at + tree.UnusedCount; ++i) weight[i] = 1;
}

static void StartCounts(CodeTree& tree, int32_t favoured) {
  // The start counts are sorted in symbol order already: the favoured
  // symbols at 2 (in their run, or heavy without runs), then the tail.
  const bool run = kRunsKept > 2;
  for (int32_t s = 0; s < kSymbolCount; ++s) {
    tree.SymbolCounts[s] = s < favoured ? 2 : 1;
    tree.NodeStore[s] = {s, tree.SymbolCounts[s], nullptr, nullptr};
    tree.ListSymbol[s] = static_cast<uint16_t>(s);
    tree.ListWeight[s + 1] = tree.SymbolCounts[s];
    if (s < favoured) {
      tree.Runs[2][s] = static_cast<uint16_t>(s);
    } else {
      tree.Unused[s - favoured] = static_cast<uint16_t>(s);
    }
  }
  for (int32_t w = 0; w < kRunWeights; ++w) tree.RunCount[w] = 0;
  tree.HeavyCount = run ? 0 : favoured;
  tree.RunCount[2] = run ? favoured : 0;
  tree.UnusedCount = kSymbolCount - favoured;
  tree.ListWeight[0] = kNoWeight;
}

void StartMainCounts(CodeTree& tree) { StartCounts(tree, 0); }
void StartDistanceCounts(CodeTree& tree) { StartCounts(tree, kFavouredDistanceSymbols); }

// Moves the heavy leaf at `at` to the front past every lighter one: the
// leaves in front of it are sorted, and on equal weight the earlier one
// stays first.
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

// Every leaf heavy, the whole list sorted by an insertion sort from its
// order: the way on once a count fell, which coding never does. The leaves
// behind the heavy ones still stand in their last order, and the heavy ones
// already sorted are as far as an insertion sort would have them.
__attribute__((cold, noinline)) static void SortAllLeaves(CodeTree& tree) {
  tree.HeavyCount = kSymbolCount;
  for (int32_t w = 0; w < kRunWeights; ++w) tree.RunCount[w] = 0;
  tree.UnusedCount = 0;
  for (int32_t i = 0; i < kSymbolCount; ++i) {
    uint16_t s = tree.ListSymbol[i];
    MoveForward(tree, i, s, tree.SymbolCounts[s]);
  }
}

// Takes out of a run the leaves whose count is no longer `weight`, in
// order, into moving; the rest close up. False when a count fell below it.
static bool Leave(const int32_t* counts, uint16_t* run, int32_t& count, int32_t weight,
                  uint16_t* moving, int32_t& movingCount) {
  bool fell = false;
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t s = run[i];
    fell |= counts[s] < weight;
    run[kept] = s;
    moving[movingCount] = s;
    kept += counts[s] == weight;
    movingCount += counts[s] != weight;
  }
  count = kept;
  return !fell;
}

// Sorts the leaves again from the last build's order; false when a count
// fell. A stable sort by weight is an insertion sort that takes the leaves
// in their last order and moves each forward past the lighter ones; as
// counts only grow, a leaf whose count stayed is never passed by one behind
// it that stayed too, so only the changed ones move. A heavy one moves
// forward among the heavy ones; those that leave a run, heaviest run first,
// and then those that leave the tail join the end of the run of their new
// weight, or of the heavy ones. The list behind the heavy ones is not
// touched.
static bool SortLeaves(CodeTree& tree) {
  const int32_t* counts = tree.SymbolCounts;
  for (int32_t i = 0; i < tree.HeavyCount; ++i) {
    const uint16_t s = tree.ListSymbol[i];
    const int32_t weight = counts[s];
    if (weight == tree.ListWeight[i + 1]) continue;
    if (weight < tree.ListWeight[i + 1]) return false;
    MoveForward(tree, i, s, weight);
  }
  uint16_t moving[kSymbolCount];
  int32_t movingCount = 0;
  // The tail, looked at from its end a block at a time: most builds find
  // none of it counted, and what was counted sits mostly at its front.
  constexpr int32_t kBlock = 16;
  int32_t last = tree.UnusedCount;
  while (last > 0) {
    const int32_t from = last - kBlock > 0 ? last - kBlock : 0;
    int32_t differ = 0;
    for (int32_t i = from; i < last; ++i) differ |= counts[tree.Unused[i]] ^ 1;
    if (differ != 0) break;
    last = from;
  }
  int32_t tailKept = last;
  for (int32_t w = kRunsKept - 1; w >= 2; --w)
    if (!Leave(counts, tree.Runs[w], tree.RunCount[w], w, moving, movingCount)) return false;
  if (!Leave(counts, tree.Unused, tailKept, 1, moving, movingCount)) return false;
  if (tailKept < last) {
    for (int32_t i = last; i < tree.UnusedCount; ++i)
      tree.Unused[tailKept + i - last] = tree.Unused[i];
    tree.UnusedCount -= last - tailKept;
  }
  for (int32_t k = 0; k < movingCount; ++k) {
    const uint16_t s = moving[k];
    const int32_t weight = counts[s];
    if (weight < kRunsKept) {
      tree.Runs[weight][tree.RunCount[weight]++] = s;
    } else {
      MoveForward(tree, tree.HeavyCount++, s, weight);
    }
  }
  return true;
}

void ReadSymbolOrder(const CodeTree& tree, int32_t* order) {
  for (int32_t i = 0; i < kSymbolCount; ++i) order[tree.ListSymbol[i]] = i;
}

void BuildCodeTree(CodeTree& tree) {
  if (tree.HeavyCount == kSymbolCount || !SortLeaves(tree)) SortAllLeaves(tree);
  LayOutLight(tree);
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
      if (leaf == kSymbolCount && tree.UnusedCount > 0) {
        // The never counted symbols at weight 1, behind every other one.
        same = tree.UnusedCount;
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
