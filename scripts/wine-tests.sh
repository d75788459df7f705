#!/bin/sh
# Runs the Windows unit test programs of a build folder under Wine (x86-64 only).
set -e
dir=${1:-build/win64}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${WINEPREFIX:-$PWD/build/wineprefix}
found=0
for t in "$dir"/tests/unit_*.exe; do
  [ -f "$t" ] || continue
  found=1
  echo "wine: $t"
  wine "$t" --gtest_brief=1
done
[ $found = 1 ] || { echo "wine-tests: no test programs in $dir" >&2; exit 1; }
# The dialogs of the Windows module, driven under Xvfb (screenshots go to
# build/screenshots).
python3 tests/wine/run_gui_tests.py "$dir"
