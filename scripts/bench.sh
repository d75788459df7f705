#!/bin/sh
# Benchmarks against peers, each in one run (ratios, not absolute times: the
# machines are shared). Built by the native preset; run by hand (`make bench`).
# BENCH_MB sets the size of the pack and install corpus (default 80),
# BENCH_PPM_MB the size of each PPM input (default 4).
set -e
build=${1:-build/native}
dir=$build/bench
for b in lz_bench ppm_bench crypto_bench; do
  [ -x "$dir/$b" ] || { echo "bench: $dir/$b missing" >&2; exit 1; }
done
started=$(date +%s)
echo "== Packing and whole installs against tar with gzip, xz and zstd"
python3 bench/install_bench.py "$build" "$build/bench-run" "${BENCH_MB:-80}"
echo "== LZ decode against zlib inflate and libdeflate"; "$dir/lz_bench"
echo "== PPM decode against python3-ppmd"; "$dir/ppm_bench" "${BENCH_PPM_MB:-4}"
echo "== AES-128-CBC, key derivation and CRC-32 against libcrypto, zlib and libdeflate"; "$dir/crypto_bench"
echo "== $(($(date +%s) - started)) s in all; load average now $(cut -d' ' -f1-3 /proc/loadavg)"
