#!/bin/bash
# Saves a screenshot of QuorChart's main window under Xvfb to a PNG, for
# reviewing what a user sees.
#   scripts/screenshot.sh [output.png] [program arguments...]
# Needs a built build/bin/QuorChart (or QUOR_BIN), xvfb, xdotool and
# imagemagick. Runs with a fresh temporary HOME, so no settings are touched.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" == "--inside-xvfb" ]]; then
  shift
  out=$1 bin=$2
  shift 2
  home=$(mktemp -d)
  pid=
  # However this ends: the program stopped and its home gone.
  cleanup() {
    if [[ -n "$pid" ]]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$home"
  }
  trap cleanup EXIT
  HOME=$home LC_ALL=C "$bin" "$@" &
  pid=$!
  win=$(timeout 30 xdotool search --sync --onlyvisible --name '^QuorChart$' | head -1)
  sleep "${QUOR_SHOT_DELAY:-1.5}"   # let the window paint
  import -window "$win" "$out"
  echo "saved $out"
  exit 0
fi

out=$(realpath -m "${1:-quorchart.png}")
shift || true
bin=$(realpath "${QUOR_BIN:-build/bin/QuorChart}")
xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inside-xvfb "$out" "$bin" "$@"
