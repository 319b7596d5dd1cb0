#!/bin/bash
# Builds the benchmarks in Release and runs them all (the window ones under
# Xvfb). Not part of the tests: numbers depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --bench
build=${1:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUOR_BENCH=ON -DQUOR_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
"$build/bin/bench_fit"
"$build/bin/bench_read"
"$build/bin/bench_upload"
"$build/bin/bench_firmware"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/bench_chart"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/bench_open"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/bench_version_page"
bench/startup.sh "$build"
