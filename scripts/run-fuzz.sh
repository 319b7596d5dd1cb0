#!/bin/bash
# Builds the reader's fuzz target with clang-14 (libFuzzer, ASan, UBSan and
# the library's assertions) and runs it for a while.
#
# Usage: scripts/run-fuzz.sh [seconds] [build folder]
#   seconds       how long to fuzz (default 300)
#   build folder  default: build-fuzz beside the source folder
# The corpus grows in <build>/fuzz-corpus; crashing inputs land in
# <build>/fuzz-artifacts. Keep any crash as a fixture in
# tests/data/files/fuzz/ (first byte: the separator, then the file).
set -euo pipefail

src="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-300}"
build="${2:-$src/../build-fuzz}"

CC=clang-14 CXX=clang++-14 cmake -S "$src" -B "$build" \
    -DQUOR_FUZZ=ON -DQUOR_SANITIZE=ON -DQUOR_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target reader_fuzz

corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"

# Seeds: every example and fixture, read with each separator.
for f in "$src"/examples/*.csv "$src"/tests/data/files/*.csv "$src"/tests/data/files/fuzz/*; do
    [ -f "$f" ] || continue
    base="$(basename "$f")"
    { printf ','; cat "$f"; } > "$corpus/comma-$base"
    { printf ';'; cat "$f"; } > "$corpus/semicolon-$base"
done

export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
"$build/bin/reader_fuzz" "$corpus" \
    -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 2>&1 | tail -40
