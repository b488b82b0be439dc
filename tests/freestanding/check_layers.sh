#!/usr/bin/env bash
# The layers of src/ and the rooms of the writer's tool reach only down. Each
# folder may include headers of the folders listed for it (and its own);
# anything else, a folder reaching up or sideways, is reported with the line
# that does it. Every source of the tool must stand in one of its rooms.
#   check_layers.sh SOURCE_ROOT
set -euo pipefail
root=$1
declare -A allowed=(
  [format]="format"
  [platform]="platform format"
  [runtime]="runtime platform format"
  [container]="container runtime platform format"
  [codec]="codec container runtime platform format"
  [entries]="entries codec container runtime platform format"
  [expander]="expander entries codec container runtime platform format"
  [writer]="writer entries codec container format"
  [host]="host platform format"
  [common]="common host platform format"
  [reader]="reader common host entries codec container runtime platform format"
  [pack]="pack reader common host writer entries container platform format"
  [read]="read reader common host entries platform format"
  [convert]="convert pack read reader common host writer format"
  [edit]="edit pack reader common host writer format"
  [cli]="cli convert edit pack read reader common host format"
)
checked=0 violations=0
for layer in "${!allowed[@]}"; do
  case $layer in
    host|common|reader|pack|read|convert|edit|cli) dir=$root/tools/varnow/$layer ;;
    *) dir=$root/src/$layer ;;
  esac
  [ -d "$dir" ] || { echo "check_layers: no folder $dir" >&2; exit 1; }
  while IFS=: read -r file line text; do
    target=$(sed -n 's/^#include "\([a-z_]*\)\/.*/\1/p' <<< "$text")
    [ -n "$target" ] || continue  # a header of the file's own folder
    checked=$((checked + 1))
    if ! grep -qw -- "$target" <<< "${allowed[$layer]}"; then
      echo "${file#"$root"/}:$line: $layer reaches $target: $text"
      violations=$((violations + 1))
    fi
  done < <(grep -rnH '^#include "' "$dir" --include='*.h' --include='*.cpp')
done
# A source of the tool outside its rooms escapes the check.
for file in "$root"/tools/varnow/*.h "$root"/tools/varnow/*.cpp; do
  [ -e "$file" ] || continue
  echo "${file#"$root"/}: a source outside the tool's rooms"
  violations=$((violations + 1))
done
# A check that found next to nothing to check would prove nothing.
[ "$checked" -ge 150 ] || { echo "check_layers: only $checked includes found under $root" >&2; exit 1; }
echo "$checked includes checked, $violations reaching up or sideways"
[ "$violations" = 0 ]
