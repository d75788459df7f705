#!/bin/sh
# Installs the Debian packages the build and the tests need; does nothing when
# they are all there. Never installs wine32: only 64-bit programs run here.
set -e
PACKAGES="g++ cmake make googletest libgtest-dev libgmock-dev \
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 \
  wine64 xvfb xauth xdotool imagemagick python3 python3-ppmd zlib1g-dev libssl-dev \
  osslsigncode openssl clang libclang-rt-14-dev libdeflate-dev zstd xz-utils time"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "bootstrap: installing$missing"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq $missing </dev/null
