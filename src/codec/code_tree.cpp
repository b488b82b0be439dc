// BuildCodeTree: a Huffman merge over a list kept sorted by weight, heaviest
// first. Leaves are sorted stably from the previous build's order, the lighter
// of two merged entries becomes the bit-1 child, and a merged node ranks
// behind every entry of equal weight.
//
// Done here in time that grows with what changed, with the same result as
// the list walk:
// - the sort key of a leaf is its weight and then its previous position, so
//   keys are unique and any sort on them is stable by construction; leaves
//   whose count did not change since the last build are still in order, so
//   only the others need sorting, and the two sorted lists are merged;
// - a symbol whose count never left its start stands where the start put it,
//   in a run of its start weight in symbol order, so only the symbols that
//   were ever counted are sorted (LeafOrder);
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
static constexpr int32_t kFavouredWeight = 2;     // start count of a favoured symbol

static void StartCounts(CodeTree& tree, int32_t favoured) {
  LeafOrder& order = tree.Order;
  for (int32_t s = 0; s < kSymbolCount; ++s) {
    tree.SymbolCounts[s] = s < favoured ? kFavouredWeight : 1;
    tree.NodeStore[s] = {s, tree.SymbolCounts[s], nullptr, nullptr};
    order.Unused[s < favoured ? 0 : 1][s < favoured ? s : s - favoured] = static_cast<uint16_t>(s);
  }
  order.UsedCount = 0;
  order.UsedHeavy = 0;
  tree.ListBuilt = false;
  order.UnusedCount[0] = favoured;
  order.UnusedCount[1] = kSymbolCount - favoured;
  order.Favoured = favoured;
}

void StartMainCounts(CodeTree& tree) { StartCounts(tree, 0); }
void StartDistanceCounts(CodeTree& tree) { StartCounts(tree, kFavouredDistanceSymbols); }

// Lays the list out whole: symbols, and weights from index 1.
__attribute__((noinline)) static void LayOutList(CodeTree& tree) {
  const LeafOrder& order = tree.Order;
  uint16_t* symbol = tree.ListSymbol;
  int32_t* weight = tree.ListWeight + 1;
  int32_t at = 0;
  auto put = [&](const uint16_t* symbols, const int32_t* weights, int32_t n, int32_t same) {
    __builtin_memcpy(symbol + at, symbols, static_cast<uint32_t>(n) * sizeof *symbol);
    if (weights != nullptr) {
      __builtin_memcpy(weight + at, weights, static_cast<uint32_t>(n) * sizeof *weight);
    } else {
      for (int32_t i = 0; i < n; ++i) weight[at + i] = same;
    }
    at += n;
  };
  put(order.UsedSymbol, order.UsedWeight, order.UsedHeavy, 0);
  put(order.Unused[0], nullptr, order.UnusedCount[0], kFavouredWeight);
  put(order.UsedSymbol + order.UsedHeavy, order.UsedWeight + order.UsedHeavy,
      order.UsedCount - order.UsedHeavy, 0);
  put(order.Unused[1], nullptr, order.UnusedCount[1], 1);
  tree.ListWeight[0] = kNoWeight;
}

// Takes out of an unused run the symbols whose count left the start weight,
// in ascending order, into joined; false when a count went below it.
static bool TakeJoined(LeafOrder& order, const int32_t* counts, int32_t which, int32_t start,
                       uint16_t* joined, int32_t& joinedCount) {
  uint16_t* unused = order.Unused[which];
  const int32_t n = order.UnusedCount[which];
  // Most builds find none, or only a few: they are looked for a block at a
  // time, and the run is rewritten from the first block that has one.
  constexpr int32_t kBlock = 16;
  int32_t i = 0;
  for (;; i += kBlock) {
    if (i >= n) return true;
    int32_t differ = 0;
    int32_t to = n - i < kBlock ? n - i : kBlock;
    for (int32_t k = 0; k < to; ++k) differ |= counts[unused[i + k]] ^ start;
    if (differ != 0) break;
  }
  bool fell = false;
  int32_t kept = i;
  for (; i < n; ++i) {
    int32_t s = unused[i];
    int32_t weight = counts[s];
    fell |= weight < start;
    unused[kept] = static_cast<uint16_t>(s);
    joined[joinedCount] = static_cast<uint16_t>(s);
    kept += weight == start;
    joinedCount += weight != start;
  }
  order.UnusedCount[which] = kept;
  return !fell;
}

// Moves the entry at `at` to the front past every lighter one: the entries
// in front of it are sorted, and on equal weight the earlier one stays first.
static inline void MoveForward(LeafOrder& order, int32_t at, uint16_t symbol, int32_t weight) {
  while (at > 0 && order.UsedWeight[at - 1] < weight) {
    order.UsedSymbol[at] = order.UsedSymbol[at - 1];
    order.UsedWeight[at] = order.UsedWeight[at - 1];
    --at;
  }
  order.UsedSymbol[at] = symbol;
  order.UsedWeight[at] = weight;
}

// Sorts the leaves again from the last build's order; false when a count
// went down (the order is then left half done: the caller sorts again from
// the last build's list, which this does not touch). Counts only grow while coding, so
// a leaf only moves to the front: the changed ones are taken in the order of
// the last list, each moved forward past the lighter ones, which are sorted.
static bool SortLeaves(CodeTree& tree) {
  LeafOrder& order = tree.Order;
  const int32_t* counts = tree.SymbolCounts;
  uint16_t joined[2][kSymbolCount];
  int32_t joinedCount[2] = {0, 0};
  if (!TakeJoined(order, counts, 0, kFavouredWeight, joined[0], joinedCount[0]) ||
      !TakeJoined(order, counts, 1, 1, joined[1], joinedCount[1]))
    return false;
  int32_t used = order.UsedCount;
  // Used entries above the favoured run, then the favoured newcomers, which
  // stood in front of the rest (they go in at the run's place), then the
  // rest, then the other newcomers, which stood last.
  int32_t at = 0;
  auto update = [&](int32_t to) {
    for (; at < to; ++at) {
      int32_t s = order.UsedSymbol[at];
      int32_t weight = counts[s];
      if (weight == order.UsedWeight[at]) continue;
      if (weight < order.UsedWeight[at]) return false;
      MoveForward(order, at, static_cast<uint16_t>(s), weight);
    }
    return true;
  };
  if (!update(order.UsedHeavy)) return false;
  if (joinedCount[0] > 0) {
    int32_t k = joinedCount[0];
    for (int32_t i = used - 1; i >= at; --i) {
      order.UsedSymbol[i + k] = order.UsedSymbol[i];
      order.UsedWeight[i + k] = order.UsedWeight[i];
    }
    for (int32_t i = 0; i < k; ++i) {
      MoveForward(order, at, joined[0][i], counts[joined[0][i]]);
      ++at;
    }
    used += k;
  }
  if (!update(used)) return false;
  for (int32_t i = 0; i < joinedCount[1]; ++i) {
    MoveForward(order, used, joined[1][i], counts[joined[1][i]]);
    ++used;
  }
  order.UsedCount = used;
  // The heavy entries are those above the favoured start weight.
  int32_t lo = 0;
  int32_t hi = used;
  while (lo < hi) {
    int32_t mid = (lo + hi) >> 1;
    if (order.UsedWeight[mid] > kFavouredWeight) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  order.UsedHeavy = lo;
  return true;
}

void ReadSymbolOrder(const CodeTree& tree, int32_t* order) {
  for (int32_t i = 0; i < kSymbolCount; ++i) order[tree.ListSymbol[i]] = i;
}

// When a count went down, which never happens while coding but may be
// asked: every leaf goes into Used in the last build's order and is sorted
// there, each moved forward past the lighter ones in front of it.
__attribute__((cold, noinline)) static void SortAllLeaves(CodeTree& tree) {
  LeafOrder& order = tree.Order;
  // The last build's list; before the first build, the start's.
  if (!tree.ListBuilt) {
    for (int32_t s = 0; s < kSymbolCount; ++s) {
      tree.ListSymbol[s] = static_cast<uint16_t>(s);
      tree.ListWeight[s + 1] = s < order.Favoured ? kFavouredWeight : 1;
    }
  }
  for (int32_t i = 0; i < kSymbolCount; ++i) {
    uint16_t s = tree.ListSymbol[i];
    order.UsedSymbol[i] = s;
    order.UsedWeight[i] = tree.ListWeight[i + 1];
    MoveForward(order, i, s, tree.SymbolCounts[s]);
  }
  order.UsedCount = kSymbolCount;
  order.UsedHeavy = kSymbolCount;
  order.UnusedCount[0] = 0;
  order.UnusedCount[1] = 0;
}

void BuildCodeTree(CodeTree& tree) {
  if (!SortLeaves(tree)) SortAllLeaves(tree);
  LayOutList(tree);
  tree.ListBuilt = true;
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
      if (pairs > 0) {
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
      if (leaf == kSymbolCount && tree.Order.UnusedCount[1] > 0) {
        // The never counted symbols at weight 1, behind every counted one.
        same = tree.Order.UnusedCount[1];
      } else {
        while (leafWeight[leaf - same] == lightest) ++same;
      }
      if (same >= 2) {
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
