#!/usr/bin/env bash
# varnow convert as a publisher meets it: a zip made by zip and a .tar.gz
# made by tar from a tree (an empty folder, nested folders, names with
# letters beyond ASCII) convert to distributables that the Linux core and the
# Windows core (under Wine) expand to that tree with its last-write times;
# and a distributable converts to a zip that unzip expands to the same tree.
#   convert_test.sh VARNOW CORE LOADER PREFIX STATUS KEY
# KEY (windows32 or windows64) is looked up in the Wine fixture's STATUS; a
# core that cannot run here exits 77, which ctest counts as skipped.
set -euo pipefail
varnow=$1 core=$2 loader=$3 prefix=$4 status=$5 key=$6
. "$(dirname "$0")/wine_case.sh"
need_tools zip unzip tar
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL ($key): $*"; exit 1; }
times() { (cd "$1" && find . -type f -printf '%P %T@\n' | sed 's/\.[0-9]*$//' | sort); }
same_tree() {
  diff -r "$1" "$2" || fail "$3: the tree differs"
  diff <(times "$1") <(times "$2") || fail "$3: the last-write times differ"
}

mkdir -p src/tree/empty "src/tree/Grüße/tief/tiefer" src/tree/docs
printf 'hello, world\n' > src/tree/hello.txt
printf 'café au lait\n' > "src/tree/docs/café.txt"
head -c 50000 /dev/urandom > "src/tree/Grüße/tief/tiefer/données.bin"
for i in $(seq 1 300); do echo "line $i"; done > "src/tree/Grüße/lines.txt"
: > src/tree/docs/empty.txt
# Whole seconds, as zip and tar keep them; one before 1980, which zip's own
# date field cannot hold (its extra field can).
find src/tree -type f -exec touch -d '2021-03-04 05:06:07' {} +
touch -d '1975-01-02 03:04:05' src/tree/hello.txt
(cd src && zip -qr ../t.zip tree && tar -czf ../t.tar.gz tree)

for in in t.zip t.tar.gz; do
  "$varnow" convert -q --target linux "$in" "lin-$in.run" || fail "convert $in for Linux"
  rm -rf "lin-$in" && mkdir "lin-$in"
  (cd "lin-$in" && "../lin-$in.run" < /dev/null > ../log 2>&1) || { cat log; fail "the Linux core"; }
  same_tree src/tree "lin-$in/tree" "$in, Linux core"
  "$varnow" convert -q --core "$core" "$in" "win-$in.exe" || fail "convert $in for Windows"
  rm -rf "win-$in" && mkdir "win-$in"
  (cd "win-$in" && "$loader" "../win-$in.exe" < /dev/null > ../log 2>&1) ||
    { cat log; fail "the Windows core under Wine"; }
  same_tree src/tree "win-$in/tree" "$in, $key core"
  echo "$in: converted; the Linux core and the $key core expand the tree with its last-write times"
done

"$varnow" convert -q lin-t.tar.gz.run back.zip || fail "convert to a zip"
rm -rf u && unzip -q back.zip -d u || fail "unzip"
same_tree src/tree u/tree "the distributable's zip, unzip"
echo "distributable -> zip: unzip expands the same tree with its last-write times"
