#!/usr/bin/env bash
# The sizes varnow packs a fixed corpus to, at levels 1, 6 and 9, exactly as
# recorded in expected_sizes.txt: a change that makes any level's output
# grow (or shrink) fails here. The core is a fixed stand-in (the first 20480
# bytes of the corpus's table.bin), so that only the coder decides the sizes;
# times come from SOURCE_DATE_EPOCH.
#   size_regression_test.sh VARNOW [--update]
# When the coder changes on purpose, run it with --update and give the old
# and new sizes in the commit message.
set -euo pipefail
varnow=$1
here=$(cd "$(dirname "$0")" && pwd)
expected=$here/expected_sizes.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 20480 "$here/corpus/data/table.bin" > "$work/core"
export SOURCE_DATE_EPOCH=1700000000
: > "$work/sizes"
for level in 1 6 9; do
  (cd "$here" && "$varnow" pack -q --threads 1 --level $level --core "$work/core" \
     "$work/out$level" corpus)
  echo "level $level: $(stat -c %s "$work/out$level") bytes" >> "$work/sizes"
done
if [ "${2:-}" = --update ]; then
  cp "$work/sizes" "$expected"
  echo "size_regression: recorded"
  cat "$expected"
  exit 0
fi
if ! diff -u "$expected" "$work/sizes"; then
  echo "size_regression: the packed sizes differ from tests/size_regression/expected_sizes.txt"
  echo "(above: - recorded, + now). A deliberate change of the coder records them anew with"
  echo "  tests/size_regression/size_regression_test.sh <varnow> --update"
  echo "and says so, with both sizes, in its commit message."
  exit 1
fi
echo "size_regression: levels 1, 6 and 9 pack the corpus to the recorded sizes"
cat "$work/sizes"
