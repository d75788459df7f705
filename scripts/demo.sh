#!/bin/sh
# make demo: packs examples/demo into a Linux installer with the built module
# and packer, runs it silently in a fresh temporary folder, and shows what it
# installed and its exit code.
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/native}
MODULE=$BUILD/qbxsfx
PACKER=$BUILD/qbxpack
for program in "$MODULE" "$PACKER"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program is missing; build it first (make build-native)" >&2
    exit 1
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/qbxsfx-demo.XXXXXX")
echo "== packing examples/demo/files with examples/demo/script.txt"
"$PACKER" create --script examples/demo/script.txt --sfx "$MODULE" "$WORK/demo-setup" examples/demo/files/
printf '   installer: %s (%s bytes)\n' "$WORK/demo-setup" "$(wc -c < "$WORK/demo-setup")"
"$WORK/demo-setup" --version | sed 's/^/   /'

echo "== what it holds: ./demo-setup --list"
(cd "$WORK" && ./demo-setup --list) | sed 's/^/   /'
echo "== checking it: ./demo-setup --check"
(cd "$WORK" && ./demo-setup --check) | sed 's/^/   /'

echo "== running it silently in $WORK"
status=0
(cd "$WORK" && ./demo-setup -s) || status=$?

# Setup (post-install.sh) is started, not waited for: give it a moment.
i=0
while [ $i -lt 50 ] && [ ! -f "$WORK/demo-install/setup-ran.txt" ]; do
  sleep 0.1
  i=$((i + 1))
done

echo "== installed"
(cd "$WORK" && find demo-install -print | sort | while read -r path; do
  if [ -d "$path" ]; then
    printf '   %-32s folder\n' "$path/"
  else
    printf '   %-32s %6s bytes  %s\n' "$path" "$(wc -c < "$path")" "$(date -r "$path" '+%Y-%m-%d %H:%M:%S')"
  fi
done)
echo "== exit code: $status"
echo "   (the installer and the installed files stay in $WORK)"

# The same installer in the user's language: every shipped translation goes
# in (--language auto, or the worked example when none is beside the
# packer), and the locale picks one.
if [ -d "$BUILD/translations" ]; then
  languages="--language auto"
else
  languages="--translation de=examples/translation/german.txt"
fi
echo
echo "== a multilingual installer: qbxpack create $languages"
# shellcheck disable=SC2086
"$PACKER" create -q --script examples/demo/script.txt --sfx "$MODULE" $languages "$WORK/demo-setup-intl" \
  examples/demo/files/
printf '   installer: %s (%s bytes)\n' "$WORK/demo-setup-intl" "$(wc -c < "$WORK/demo-setup-intl")"
for locale in de_DE.UTF-8 fr_FR.UTF-8 ja_JP.UTF-8 en_US.UTF-8; do
  echo "== LANG=$locale ./demo-setup-intl --check"
  (cd "$WORK" && LANGUAGE= LC_ALL= LC_MESSAGES= LANG=$locale ./demo-setup-intl --check) 2>&1 | sed 's/^/   /' || true
done

# The same demo with the Windows module under Wine, when that is built.
if [ -f "${WINBUILD:-build/win64}/qbxsfx.exe" ] && command -v wine >/dev/null; then
  echo
  sh scripts/demo-windows.sh || status=$?
fi
exit "$status"
