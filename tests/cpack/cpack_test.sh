#!/usr/bin/env bash
# The CPack module end to end. Varnow is installed from this build into a
# scratch prefix, where find_package(Varnow) finds it; the tiny project in
# project/ (a console program, a text file, a folder with a file, an empty
# folder) is built twice, cross-built for Windows and natively for Linux,
# and `cpack -G External` makes its distributables, which must be:
# - named as CPack names packages, alone in the output folder beside CPack's
#   .json, and byte for byte what `varnow pack` makes of the installed tree
#   with the options the project set (SOURCE_DATE_EPOCH holds the times);
# - for Windows, expanded by the 64-bit test core under wine64 to exactly the
#   installed tree, whose program then runs and prints its line; the same with
#   the 32-bit product core (the default target) under wine where the Wine
#   fixture says it runs, and by `varnow extract` everywhere;
# - for Linux, expanded by running the .run file in an empty folder, which
#   then starts the run-after command, the packed program.
# A failure of varnow fails cpack with varnow's message and leaves no
# distributable; CPACK_INCLUDE_TOPLEVEL_DIRECTORY puts the tree in one folder.
#   cpack_test.sh CMAKE CPACK VARNOW VARNOW_BUILD PROJECT TOOLCHAIN CORE64 WINE64 WINE32
#                 PREFIX STATUS WINE_CASE
set -euo pipefail
cmake=$1 cpack=$2 varnow=$3 varnow_build=$4 project=$5 toolchain=$6 core64=$7
# prefix and status are read by wine_case.sh.
# shellcheck disable=SC2034
wine64=$8 wine32=$9 prefix=${10} status=${11} wine_case=${12}

# A blank in every path the module and the tools are given.
work=$(mktemp -d "${TMPDIR:-/tmp}/varnow cpack.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Earlier than any file's time: every time is stored as this one.
export SOURCE_DATE_EPOCH=315532800
comment='hello 1.2.3 "[a test]"; it expands into this folder.'
line='hello from a distributable made by cpack'
windows_name=hello-1.2.3-win64
linux_name=hello-1.2.3-Linux

fail() {
  echo "FAIL: $*"
  exit 1
}
# run LOG COMMAND...: runs COMMAND with its output in LOG, shown when it fails.
run() {
  local log=$1
  shift
  local code=0
  "$@" > "$log" 2>&1 || code=$?
  [ $code = 0 ] || { cat "$log"; fail "$* (exit $code)"; }
}

# Varnow as a project finds it.
run "$work/install.log" "$cmake" --install "$varnow_build" --prefix "$work/varnow"
for file in VarnowConfig.cmake VarnowConfigVersion.cmake VarnowCPack.cmake \
            VarnowCPackExternal.cmake; do
  [ -f "$work/varnow/share/varnow/cmake/$file" ] ||
    fail "cmake --install left out share/varnow/cmake/$file"
done
echo "installed: bin/varnow and share/varnow/cmake"

# project_build DIR CMAKE_OPTION...: configures, builds and installs the tiny
# project; the installed tree, DIR-tree, is what a distributable must hold.
project_build() {
  local dir=$1
  shift
  run "$work/$dir-configure.log" "$cmake" -S "$project" -B "$work/$dir" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$work/varnow" "$@"
  run "$work/$dir-build.log" "$cmake" --build "$work/$dir"
  run "$work/$dir-install.log" "$cmake" --install "$work/$dir" --prefix "$work/$dir-tree"
}

# package DIR OUT NAME CPACK_OPTION...: cpack into OUT, which must then hold
# exactly NAME and the .json of CPack's External generator.
package() {
  local dir=$1 out=$2 name=$3
  shift 3
  (cd "$work/$dir" && run "$out.log" "$cpack" -B "$out" "$@")
  local base=${name%.*}
  local want got
  want=$(printf '%s\n' "$name" "$base.json" | sort)
  got=$(find "$out" -maxdepth 1 -type f -printf '%f\n' | sort)
  [ "$got" = "$want" ] || fail "cpack's output folder holds [$got], not [$want]"
}

# same_as_pack DISTRIBUTABLE TREE VARNOW_OPTION...: the distributable is the
# bytes varnow packs of TREE's contents with these options.
same_as_pack() {
  local file=$1 tree=$2
  shift 2
  rm -f "$work/reference"
  run "$work/reference.log" "$varnow" pack -q "$@" "$work/reference" "$tree/."
  cmp "$work/reference" "$file" || fail "$file differs from varnow pack $* of $tree"
}

# same_tree EXPECTED GOT: the same files and folders with the same contents.
same_tree() {
  diff -r "$1" "$2" || fail "$2 is not the installed tree $1"
}

# wine_expand KEY LOADER DISTRIBUTABLE FOLDER: the core expands the
# distributable in the empty FOLDER under Wine, and the packed program runs
# there. Exits 77 (from wine_case.sh) when the fixture says KEY cannot run.
# Called where a failure is answered, so every step checks its own.
wine_expand() {
  (
    key=$1 loader=$2
    # shellcheck source-path=SCRIPTDIR source=../e2e/wine_case.sh
    . "$wine_case"
    mkdir "$4" || fail "cannot make $4"
    cd "$4" || fail "cannot enter $4"
    "$loader" "$3" < /dev/null > "$4.log" 2>&1 || { cat "$4.log"; fail "$3 under $loader"; }
    grep -qF "$comment" "$4.log" || { cat "$4.log"; fail "$3 did not show its comment"; }
    same_tree "$work/windows-tree" "$4"
    # The program is a 64-bit one.
    if [ "$key" = windows32 ]; then export WINELOADER=$wine64; fi
    (cd bin && "$wine64" hello.exe < /dev/null) > "$4-program.log" 2>&1 ||
      { cat "$4-program.log"; fail "the packed program did not run under wine64"; }
    tr -d '\r' < "$4-program.log" | grep -qxF "$line" ||
      { cat "$4-program.log"; fail "the packed program did not print its line"; }
  )
}

# Windows: the program cross-built with mingw-w64, packed with the varnow
# of this build, named as CPack names it for win64.
project_build windows -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCPACK_VARNOW_EXECUTABLE="$varnow"
file "$work/windows/hello.exe" | grep -q 'PE32+ executable' ||
  fail "hello.exe is not a 64-bit Windows console program: $(file "$work/windows/hello.exe")"

package windows "$work/out64" "$windows_name.exe" -G External -D CPACK_VARNOW_CORE="$core64"
dist64=$work/out64/$windows_name.exe
same_as_pack "$dist64" "$work/windows-tree" --core "$core64" --comment "$comment" --level 9
run "$work/test64.log" "$varnow" test -q --core "$core64" "$dist64"
wine_expand windows64 "$wine64" "$dist64" "$work/expanded64" ||
  fail "the 64-bit test core under wine64 (which the Wine fixture runs on every machine)"
echo "windows, 64-bit test core: $windows_name.exe as varnow packs the tree;" \
     "wine64 expands it to the installed tree and its program prints its line"

# The product core, CPACK_VARNOW_TARGET's default.
package windows "$work/out32" "$windows_name.exe" -G External
dist32=$work/out32/$windows_name.exe
same_as_pack "$dist32" "$work/windows-tree" --target windows --comment "$comment" --level 9
run "$work/test32.log" "$varnow" test -q "$dist32"
mkdir "$work/extracted32"
run "$work/extract32.log" "$varnow" extract -q -C "$work/extracted32" "$dist32"
same_tree "$work/windows-tree" "$work/extracted32"
verdict=0
wine_expand windows32 "$wine32" "$dist32" "$work/expanded32" || verdict=$?
case $verdict in
  0) echo "windows, 32-bit product core: $windows_name.exe as varnow packs the tree;" \
          "varnow extract and wine expand it to the installed tree" ;;
  77) echo "windows, 32-bit product core: $windows_name.exe as varnow packs the tree;" \
           "varnow extract expands it to the installed tree; not run under wine here" ;;
  *) exit "$verdict" ;;
esac

# Linux: the program built natively; varnow found beside the module.
project_build linux -DCPACK_VARNOW_TARGET=linux -DCPACK_VARNOW_RUN_AFTER=bin/hello
found=$(sed -n 's/^CPACK_VARNOW_EXECUTABLE:[A-Z]*=//p' "$work/linux/CMakeCache.txt")
[ "$found" = "$work/varnow/bin/varnow" ] ||
  fail "the module found varnow at '$found', not beside it at $work/varnow/bin/varnow"
package linux "$work/out-linux" "$linux_name.run" -G External
run_file=$work/out-linux/$linux_name.run
same_as_pack "$run_file" "$work/linux-tree" --target linux --comment "$comment" --level 9 \
  --run-after bin/hello
mkdir "$work/expanded-linux"
(cd "$work/expanded-linux" && "$run_file" < /dev/null > "$work/expanded-linux.log" 2>&1) ||
  { cat "$work/expanded-linux.log"; fail "$run_file did not expand"; }
grep -qF "$comment" "$work/expanded-linux.log" ||
  { cat "$work/expanded-linux.log"; fail "$run_file did not show its comment"; }
same_tree "$work/linux-tree" "$work/expanded-linux"
# The run-after command is started detached: its line comes when it comes.
for _ in $(seq 1 100); do
  grep -qxF "$line" "$work/expanded-linux.log" && break
  sleep 0.1
done
grep -qxF "$line" "$work/expanded-linux.log" ||
  { cat "$work/expanded-linux.log"; fail "the run-after command bin/hello printed nothing"; }
echo "linux: $linux_name.run as varnow packs the tree; run in an empty folder it expands" \
     "the installed tree and starts bin/hello"

# With CPACK_INCLUDE_TOPLEVEL_DIRECTORY, the tree lies in a folder named as
# the package. A plain cpack: the module made External the project's generator.
package linux "$work/out-top" "$linux_name.run" -D CPACK_INCLUDE_TOPLEVEL_DIRECTORY=ON
mkdir "$work/extracted-top"
run "$work/extract-top.log" "$varnow" extract -q -C "$work/extracted-top" \
  "$work/out-top/$linux_name.run"
[ "$(ls -A "$work/extracted-top")" = "$linux_name" ] ||
  fail "CPACK_INCLUDE_TOPLEVEL_DIRECTORY gave [$(ls -A "$work/extracted-top")], not $linux_name"
same_tree "$work/linux-tree" "$work/extracted-top/$linux_name"
echo "linux, CPACK_INCLUDE_TOPLEVEL_DIRECTORY and no -G: the tree in $linux_name/"

# A level varnow refuses: cpack fails with varnow's own message and leaves
# no distributable.
refusal=$("$varnow" pack -q --level 12 "$work/refused" "$work/linux-tree/." 2>&1) &&
  fail "varnow pack --level 12 succeeded"
if (cd "$work/linux" && "$cpack" -G External -B "$work/out-bad" -D CPACK_VARNOW_LEVEL=12) \
  > "$work/out-bad.log" 2>&1; then
  cat "$work/out-bad.log"
  fail "cpack succeeded with CPACK_VARNOW_LEVEL 12"
fi
grep -qF "$refusal" "$work/out-bad.log" ||
  { cat "$work/out-bad.log"; fail "cpack's failure did not give varnow's message: $refusal"; }
[ ! -e "$work/out-bad/$linux_name.run" ] || fail "a failed cpack left $linux_name.run"
echo "a refused level: cpack fails with \"$refusal\" and leaves no distributable"

# No varnow program: cpack fails and names the program it looked for.
if (cd "$work/linux" && "$cpack" -G External -B "$work/out-none" \
  -D CPACK_VARNOW_EXECUTABLE="$work/no-such-varnow") > "$work/out-none.log" 2>&1; then
  cat "$work/out-none.log"
  fail "cpack succeeded without a varnow program"
fi
sed 's/^ *//' "$work/out-none.log" | grep -qxF "$work/no-such-varnow" ||
  { cat "$work/out-none.log"; fail "cpack's failure did not name the missing varnow"; }
echo "no varnow program: cpack fails and names the one it looked for"
