#!/bin/bash
# Installs what is missing, builds QuorChart and its tests with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test
# headless (the GUI tests under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests

build=${QUOR_TEST_BUILD:-build-tests}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_SANITIZE=ON -DQUOR_TESTS=ON
cmake --build "$build" -j"$(nproc)"

cd "$build"
# GCC's AddressSanitizer looks for reads of a returned function's locals
# (a record a link still points at, say) only when asked.
export ASAN_OPTIONS="detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# -noreset: Xvfb resets itself whenever its last client leaves, and a test
# that connects during that reset cannot open the display. With tests
# starting and ending in parallel that happens about once a run.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --output-on-failure -j"$(nproc)" --timeout 300
