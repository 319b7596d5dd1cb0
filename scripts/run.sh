#!/bin/bash
# Installs what is missing, builds QuorChart and starts it. Arguments are
# passed to the program (for instance -debug).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUOR_TESTS=OFF
cmake --build build -j"$(nproc)" --target QuorChart
exec build/bin/QuorChart "$@"
