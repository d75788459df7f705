#!/bin/sh
# The Windows programs of a build folder under Wine (x86-64 only): the unit
# test programs, the dialogs of the front end, and installers made from the
# module with the native packer (QBXPACK, default build/native/qbxpack),
# driven under Xvfb (screenshots go to build/screenshots).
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
# The GUI harnesses run under their own Xvfb display: a Wine server (and its
# desktop process) left from the runs above has no display and would swallow
# every window, so it is ended first.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
status=0
python3 tests/wine/run_gui_tests.py "$dir" || status=1
wineserver -w 2>/dev/null || true
python3 tests/wine/run_installer_tests.py "$dir" || status=1
exit $status
