#!/bin/sh
# Benchmarks against peers, each in one run (ratios, not absolute times: the
# machines are shared). Built by the native preset; run by hand (`make bench`).
set -e
dir=${1:-build/native}/bench
for b in lz_bench ppm_bench crypto_bench; do
  [ -x "$dir/$b" ] || { echo "bench: $dir/$b missing" >&2; exit 1; }
done
echo "== LZ decode against zlib inflate"; "$dir/lz_bench"
echo "== PPM decode against python3-ppmd"; "$dir/ppm_bench"
echo "== AES-128-CBC and key derivation against libcrypto"; "$dir/crypto_bench"
