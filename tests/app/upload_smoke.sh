#!/bin/bash
# End-to-end upload: a simulated Quor V on a pseudo-terminal (remembered as
# the serial port in the settings), the real QuorChart on the current (Xvfb)
# display, its "Bluetooth" tool clicked, the upload location confirmed; then
# the three stored tests must stand in the data folder as data files.
#   tests/app/upload_smoke.sh <QuorChart binary> <instrument_sim binary>
set -euo pipefail
bin=$1
sim=$2
work=$(mktemp -d)
pid=
simpid=
# The script clicks the toolbar; the display's pointer goes back where it was,
# or a toolbar appearing under it later shows its hover help in the status bar.
pointer=$(xdotool getmouselocation 2>/dev/null | sed -n 's/^x:\([0-9]*\) y:\([0-9]*\).*/\1 \2/p') || pointer=
# However the script ends: the program and the simulator stopped, the
# pointer back and the work folder gone.
cleanup() {
  for p in $pid $simpid; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  [[ -z "$pointer" ]] || xdotool mousemove $pointer 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The simulator's port link and the program's temporary files go there too.
export TMPDIR=$work
export HOME=$work/home
export GSETTINGS_BACKEND=memory
mkdir -p "$HOME/Quor Data"
log=$work/out.log

fail() { echo "upload smoke: $*" >&2; tail -40 "$log" >&2 || true; exit 1; }

"$sim" 80 >"$work/sim.out" &
simpid=$!
for _ in $(seq 50); do [[ -s "$work/sim.out" ]] && break; sleep 0.1; done
port=$(head -1 "$work/sim.out")
[[ -n "$port" ]] || fail "the simulator gave no port"

cat >"$HOME/.QuorChart" <<SETTINGS
Configured=true
Workspace=$HOME/Quor Data
Serial\ Port\ Device=$port
SETTINGS

"$bin" -debug >"$log" 2>&1 &
pid=$!

win=$(timeout 30 xdotool search --sync --onlyvisible --name '^QuorChart$' | head -1)
[[ -n "$win" ]] || fail "no main window"
sleep 1

# The "Bluetooth" tool, the last one on the toolbar.
xdotool mousemove --window "$win" 596 46 click 1
dialog=$(timeout 60 xdotool search --sync --onlyvisible --name '^Upload Data Files$' | head -1) ||
  fail "no upload location dialog"
sleep 0.5
xdotool windowfocus --sync "$dialog"
xdotool key --clearmodifiers Return

files=()
for _ in $(seq 150); do
  shopt -s nullglob
  files=("$HOME/Quor Data"/*.csv)
  shopt -u nullglob
  (( ${#files[@]} >= 3 )) && break
  sleep 0.2
done
(( ${#files[@]} == 3 )) || fail "expected 3 data files, found ${#files[@]}"
sleep 1   # let the upload finish and the link close

xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers alt+f; sleep 0.4
xdotool key --clearmodifiers Up Return
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
kill -0 $pid 2>/dev/null && fail "still running after File > Quit"
wait $pid || fail "exit status $?"
pid=

for f in "${files[@]}"; do
  lines=$(wc -l <"$f")
  [[ "$lines" == 1202 ]] || fail "$f has $lines lines"
  head -c 4 "$f" | grep -q '^Test' || fail "$f does not start with its header"
done
printf 'upload smoke: %s\n' "${files[@]##*/}"
echo "upload smoke: passed"
