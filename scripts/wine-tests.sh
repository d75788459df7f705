#!/bin/sh
# The Windows programs of a build folder under Wine (x86-64 only): the unit
# test programs, the dialogs of the front end, and installers made from the
# module with the native packer (QBXPACK, default build/native/qbxpack),
# driven under Xvfb (screenshots go to build/screenshots).
set -e
dir=${1:-build/win64}
# No .NET or HTML engine: Wine would offer to download them (a prompt that
# hangs a test run). No browser object either: an HTML pane falls back to
# plain text at once instead of waiting 10 seconds for a document that
# never comes (the GUI tests enable it where they test that wait).
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;ieframe="
export WINEPREFIX=${WINEPREFIX:-$PWD/build/wineprefix}
found=0
for t in "$dir"/tests/unit_*.exe; do
  [ -f "$t" ] || continue
  case $t in */unit_ui_*) continue ;; esac  # they need a display: below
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
# The front end's unit tests create windows. Their display ends with them,
# and so must the Wine server that used it.
for t in "$dir"/tests/unit_ui_*.exe; do
  [ -f "$t" ] || continue
  echo "wine: $t"
  xvfb-run -a wine "$t" --gtest_brief=1 || status=1
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
done
python3 tests/wine/run_gui_tests.py "$dir" || status=1
wineserver -w 2>/dev/null || true
python3 tests/wine/run_installer_tests.py "$dir" || status=1
exit $status
