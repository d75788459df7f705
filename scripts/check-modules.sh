#!/bin/sh
# The modules (the Windows ones in both execution levels) must stay small, and
# must never hold the archive signature in one piece: a module finds its
# archive by searching its own file for those bytes. The Windows modules are
# held to 150 KiB stripped (far below the 512 KiB the self-search allows), the
# Linux module to 200 KiB stripped: a byte over is a regression to find, not
# a limit to raise. The Linux module loads the C library only (a C++ library
# would cost memory at every start and, in the release, its size).
set -e
limit=153600
linux_limit=204800
status=0
for f in build/native/qbxsfx build/win64/qbxsfx.exe build/win32/qbxsfx.exe \
         build/win64/qbxsfx-admin.exe build/win32/qbxsfx-admin.exe; do
  [ -f "$f" ] || { echo "check-modules: $f missing" >&2; status=1; continue; }
  if python3 - "$f" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
sig = bytes([0x51, 0x62, 0x78, 0x21, 0x1A, 0x07, 0x00])
sys.exit(1 if sig in data else 0)
PY
  then :; else echo "check-modules: $f contains the archive signature" >&2; status=1; fi
  case $f in
    *.exe)
      size=$(stat -c %s "$f")
      [ "$size" -le $limit ] || { echo "check-modules: $f is $size bytes (limit $limit)" >&2; status=1; };;
    *)
      stripped=$(mktemp)
      strip -o "$stripped" "$f"
      size=$(stat -c %s "$stripped")
      rm -f "$stripped"
      [ "$size" -le $linux_limit ] ||
        { echo "check-modules: $f is $size bytes stripped (limit $linux_limit)" >&2; status=1; }
      needed=$(objdump -p "$f" | awk '$1 == "NEEDED" { printf "%s ", $2 }')
      [ "$needed" = "libc.so.6 " ] ||
        { echo "check-modules: $f loads ${needed}(the C library only is expected)" >&2; status=1; };;
  esac
done
exit $status
