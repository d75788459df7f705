#!/bin/sh
# make dist-check: the release is reproducible. Builds dist/ here (make dist)
# and once more from a copy of the committed tree in another folder, at
# another time, without the compiler cache, and compares every file byte
# for byte.
set -e
cd "$(dirname "$0")/.."
[ -f dist/SHA256SUMS ] || sh scripts/dist.sh >/dev/null
copy=$(mktemp -d /tmp/qbx-repro-XXXXXX)
trap 'rm -rf "$copy"' EXIT
git archive HEAD | tar -x -C "$copy"
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
(cd "$copy" && CCACHE_DISABLE=1 sh scripts/dist.sh >/dev/null)
if diff -r dist "$copy/dist" >/dev/null; then
  echo "dist-check: $(find dist -type f | wc -l) files byte-identical when built in $copy"
else
  echo "dist-check: the release differs when built in $copy:" >&2
  diff -r dist "$copy/dist" >&2 || true
  exit 1
fi
