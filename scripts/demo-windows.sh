#!/bin/sh
# The Windows part of make demo: packs examples/demo into an installer with
# the x86-64 Windows module, runs it silently under Wine (in a virtual X
# display) in a fresh temporary folder, and shows what it installed and its
# exit code.
#
# The demo's Setup is a shell script; for Windows the same set-up step is a
# batch file: the files are staged with post-install.bat beside
# post-install.sh, and the script's Setup line names the batch file.
set -eu
cd "$(dirname "$0")/.."
WINBUILD=${WINBUILD:-build/win64}
MODULE=$WINBUILD/qbxsfx.exe
PACKER=${PACKER:-${BUILD:-build/native}/qbxpack}
for program in "$MODULE" "$PACKER"; do
  if [ ! -f "$program" ]; then
    echo "demo-windows: $program is missing; build it first (make build-win64 build-native)" >&2
    exit 1
  fi
done
for tool in wine xvfb-run; do
  command -v $tool >/dev/null || { echo "demo-windows: $tool is not installed" >&2; exit 1; }
done
export WINEPREFIX=${WINEPREFIX:-$PWD/build/wineprefix} WINEDEBUG=-all
# Wine here has no HTML engine: without its browser object the texts show
# as plain text at once (with it, each would wait 10 s for a document).
export WINEDLLOVERRIDES="mscoree,mshtml=;ieframe=;winemenubuilder.exe=d"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/qbxsfx-windows-demo.XXXXXX")
mkdir "$WORK/files" "$WORK/run"
cp -R examples/demo/files/. "$WORK/files/"
printf '@echo off\r\nrem Run by the installer'"'"'s Setup command, in the destination folder.\r\necho post-install.bat: the demo is installed in %%CD%%\r\necho %%DATE%% %%TIME%%> setup-ran.txt\r\n' \
  > "$WORK/files/post-install.bat"
sed 's/^Setup=post-install\.sh/Setup=post-install.bat/' examples/demo/script.txt > "$WORK/script.txt"

# Branded and translated as an author would make it (docs/branding.md,
# docs/translations.md): an icon, a side picture, file properties, and every
# shipped language (the installer speaks the user's, English otherwise).
echo "== packing examples/demo/files (with post-install.bat) for Windows: branded, every language"
"$PACKER" create --script "$WORK/script.txt" --sfx "$MODULE" \
  --icon src/ui/win32/resources/qbxsfx.ico --logo src/ui/win32/resources/qbxsfx.bmp \
  --version-info "ProductName=qbxsfx demo" --version-info "CompanyName=The qbxsfx developers" \
  --version-info "FileDescription=qbxsfx demo installer" --version-info FileVersion=1.0.0 \
  --language auto "$WORK/run/demo-setup.exe" "$WORK/files/"
"$PACKER" list "$WORK/run/demo-setup.exe" | cut -f1,2,4
printf '   installer: %s (%s bytes, module %s bytes)\n' "$WORK/run/demo-setup.exe" \
  "$(wc -c < "$WORK/run/demo-setup.exe")" "$(wc -c < "$MODULE")"

echo "== running it silently under Wine in $WORK/run"
# Setup is started, not waited for: the display stays until it has run.
status=0
(cd "$WORK/run" && xvfb-run -a sh -c '
  status=0
  wine demo-setup.exe -s || status=$?
  i=0
  while [ $i -lt 100 ] && [ ! -f demo-install/setup-ran.txt ]; do sleep 0.1; i=$((i + 1)); done
  exit $status' 2> "$WORK/wine-errors.txt") || status=$?
# Wine's processes that outlive the display say so; anything else is shown.
grep -v '^X connection to' "$WORK/wine-errors.txt" >&2 || true

echo "== installed"
(cd "$WORK/run" && find demo-install -print | sort | while read -r path; do
  if [ -d "$path" ]; then
    printf '   %-32s folder\n' "$path/"
  else
    printf '   %-32s %6s bytes  %s\n' "$path" "$(wc -c < "$path")" "$(date -r "$path" '+%Y-%m-%d %H:%M:%S')"
  fi
done)
echo "== exit code: $status"
echo "   (the installer and the installed files stay in $WORK/run)"
exit "$status"
