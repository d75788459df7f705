#!/bin/sh
# make dist: the release folder. Builds the three release presets (Linux
# static, Windows x86-64 and i686) and copies the modules, the packers, the
# shipped translations and the documentation into dist/ with a SHA256SUMS
# file.
#
# The build is reproducible: no build paths (prefix maps), no time stamps
# (PE time stamps off, no build id), and the date the compiler may use is
# the date of the last commit (SOURCE_DATE_EPOCH), so two trees of the same
# commit give byte-identical files wherever and whenever they are built.
# scripts/dist-check.sh checks that.
set -e
cd "$(dirname "$0")/.."
JOBS=${JOBS:-2}
OUT=dist
if [ -z "$SOURCE_DATE_EPOCH" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 1700000000)
fi
export SOURCE_DATE_EPOCH
export LC_ALL=C TZ=UTC

for preset in dist-linux dist-win64 dist-win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$JOBS" >/dev/null
done

rm -rf "$OUT"
mkdir -p "$OUT/linux-x86_64" "$OUT/win64" "$OUT/win32" "$OUT/docs"
cp build/dist-linux/qbxsfx build/dist-linux/qbxpack "$OUT/linux-x86_64/"
for arch in win64 win32; do
  # Every Windows program of the release: the modules and, where built, the
  # packer.
  for program in qbxsfx.exe qbxsfx-admin.exe qbxpack.exe; do
    [ -f "build/dist-$arch/$program" ] && cp "build/dist-$arch/$program" "$OUT/$arch/"
  done
done
# The Linux programs run with any C library from glibc 2.17 on.
newest=$(objdump -T "$OUT/linux-x86_64/qbxsfx" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -1)
case "$newest" in
  GLIBC_2.[0-9]|GLIBC_2.1[0-7]|GLIBC_2.[0-9].*|GLIBC_2.1[0-7].*) ;;
  *) echo "dist: the Linux module needs $newest (more than GLIBC_2.17)" >&2; exit 1 ;;
esac
# The module loads nothing but the C library and stays under 200 KiB.
needed=$(objdump -p "$OUT/linux-x86_64/qbxsfx" | awk '$1 == "NEEDED" { printf "%s ", $2 }')
[ "$needed" = "libc.so.6 " ] || { echo "dist: the Linux module loads ${needed}(only libc.so.6 expected)" >&2; exit 1; }
size=$(stat -c %s "$OUT/linux-x86_64/qbxsfx")
[ "$size" -le 204800 ] || { echo "dist: the Linux module is $size bytes (limit 204800)" >&2; exit 1; }
if objdump -p "$OUT/linux-x86_64/qbxpack" | grep -q NEEDED; then
  echo "dist: the Linux packer is not linked statically" >&2; exit 1
fi
# The Linux programs work together: an installer made by the released packer
# and module installs.
smoke=$(mktemp -d)
mkdir -p "$smoke/src" "$smoke/to"
cp README.md "$smoke/src/"
"$OUT/linux-x86_64/qbxpack" create -q --method auto --sfx "$OUT/linux-x86_64/qbxsfx" "$smoke/setup" "$smoke/src/"
(cd "$smoke/to" && "$smoke/setup" -s </dev/null >/dev/null)
cmp -s README.md "$smoke/to/README.md" || { echo "dist: the released Linux installer does not install" >&2; exit 1; }
rm -rf "$smoke"
cp README.md "$OUT/"
cp docs/*.md "$OUT/docs/"
# The shipped translations, where every packer of the release finds them
# (beside its own folder): qbxpack create --language.
mkdir -p "$OUT/translations"
cp translations/*.txt "$OUT/translations/"
find "$OUT" -type f -exec chmod 0644 {} +
chmod 0755 "$OUT"/linux-x86_64/*
(cd "$OUT" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort | xargs sha256sum > SHA256SUMS)

echo "dist/:"
(cd "$OUT" && find . -type f | sed 's|^\./||' | sort | while read -r f; do
  printf '  %-32s %9d bytes\n' "$f" "$(stat -c %s "$f")"; done)
