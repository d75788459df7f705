#!/bin/sh
# Benchmarks against peers, each in one run (ratios, not absolute times: the
# machines are shared). Built by the native preset; run by hand (`make bench`).
# BENCH_MB sets the size of the install corpus (default 80).
set -e
build=${1:-build/native}
dir=$build/bench
for b in lz_bench ppm_bench crypto_bench; do
  [ -x "$dir/$b" ] || { echo "bench: $dir/$b missing" >&2; exit 1; }
done
echo "== Whole installs against tar with gzip, xz and zstd"
python3 bench/install_bench.py "$build" "$build/bench-run" "${BENCH_MB:-80}"
echo "== LZ decode against zlib inflate and libdeflate"; "$dir/lz_bench"
echo "== PPM decode against python3-ppmd"; "$dir/ppm_bench"
echo "== AES-128-CBC, key derivation and CRC-32 against libcrypto, zlib and libdeflate"; "$dir/crypto_bench"
