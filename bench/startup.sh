#!/bin/bash
# Start-up benchmark: time from launch to the main window mapped, QuorChart
# against a bare wx frame program built the same way, median of N runs each.
#   bench/startup.sh <bench build folder> [runs]
# Runs under its own Xvfb; each QuorChart run gets a fresh HOME.
set -euo pipefail
build=$(realpath "${1:?bench build folder}")
runs=${2:-15}

if [[ "${INSIDE_XVFB:-}" != 1 ]]; then
  INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
measure() {
  for ((i = 0; i < runs; i++)); do
    HOME=$(mktemp -d) "$build/bin/wait-for-window" "$@" 2>/dev/null | tail -1
  done | median
}
# One untimed run each warms the file cache.
"$build/bin/wait-for-window" "$build/bin/bare_frame" >/dev/null
HOME=$(mktemp -d) "$build/bin/wait-for-window" "$build/bin/QuorChart" >/dev/null 2>&1

bare=$(measure "$build/bin/bare_frame")
quor=$(measure "$build/bin/QuorChart")
echo "bare wxFrame: ${bare} ms (median of $runs)"
echo "QuorChart:    ${quor} ms (median of $runs)"
awk -v q="$quor" -v b="$bare" 'BEGIN {printf "ratio:        %.2f\n", q / b}'
