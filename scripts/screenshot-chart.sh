#!/bin/sh
# Renders an example chart page (gate, smoothed graph and Gaussian curve on)
# in the diameter view and in the volume view, at the page size of the main
# frame's minimum and default window sizes, to PNG files for review.
# Usage: scripts/screenshot-chart.sh <build folder> [output folder]
set -e
build=${1:?usage: $0 <build folder> [output folder]}
out=${2:-$PWD}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cmake --build "$build" --target chart_tests >/dev/null
ASAN_OPTIONS=detect_leaks=0 QUOR_CHART_SCREENSHOTS="$out" \
  xvfb-run -a "$build/bin/chart_tests" --gtest_filter="ChartScreenshot.*" >/dev/null 2>&1
for size in minimum default; do
  for view in diameter volume; do
    echo "$out/chart-$size-$view.png"
  done
done
