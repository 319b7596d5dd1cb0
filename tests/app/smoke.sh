#!/bin/bash
# End-to-end: start the built QuorChart with a fresh HOME on the current
# (Xvfb) display, open an example file through the menus and the file
# dialog, save the chart as PNG, quit through File > Quit, then check the
# settings file and decode the image.
#   tests/app/smoke.sh <QuorChart binary> <example file>
set -euo pipefail
bin=$1
example=$(realpath "$2")
source "$(dirname "$0")/smoke_common.sh"
export HOME=$work/home
mkdir -p "$HOME"
image=$work/chart.png
log=$work/out.log

fail() { echo "smoke: $*" >&2; cat "$log" >&2 || true; exit 1; }

"$bin" >"$log" 2>&1 &
pid=$!

win=$(timeout 30 xdotool search --sync --onlyvisible --name '^QuorChart$' | head -1)
[[ -n "$win" ]] || fail "no main window"
sleep 1

# Waits for a top-level window whose name matches, prints its id.
wait_window() {
  timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -1
}
# Waits until no visible window's name matches (a dialog has closed).
wait_gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  return 1
}
keys() { xdotool key --clearmodifiers "$@"; sleep 0.4; }

# File > Open Data File (the first item of the File menu).
xdotool windowfocus --sync "$win"
keys alt+f
keys Return
dialog=$(wait_window 'Open Quor data file') || fail "no open dialog"
xdotool windowfocus --sync "$dialog"
keys ctrl+l
xdotool type --delay 20 "$example"
sleep 0.4
keys Return
wait_gone 'Open Quor data file' || fail "open dialog stays"
sleep 1

# File > Save Image: the fifth item (separators are skipped by the keys).
xdotool windowfocus --sync "$win"
keys alt+f
keys Down Down Down Down Return
dialog=$(wait_window 'Save Chart Picture') || fail "no save dialog"
xdotool windowfocus --sync "$dialog"
keys ctrl+a
xdotool type --delay 20 "$image"
sleep 0.4
keys Return
wait_gone 'Save Chart Picture' || fail "save dialog stays"
for _ in $(seq 100); do [[ -s "$image" ]] && break; sleep 0.2; done
sleep 1

# File > Quit: the last item. On a busy machine the menu may miss its keys:
# close whatever opened and try again.
for attempt in 1 2 3; do
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  keys alt+f
  keys Up Return
  for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
  kill -0 $pid 2>/dev/null || break
  keys Escape
done
kill -0 $pid 2>/dev/null && fail "still running after File > Quit"
wait $pid || fail "exit status $?"
pid=

settings=$HOME/.QuorChart
[[ -f "$settings" ]] || fail "no settings file"
grep -q '^Configured=true' "$settings" || fail "Configured not written"
grep -qF "Last\\ Opened\\ File=$example" "$settings" || fail "Last Opened File not written: $(cat "$settings")"
[[ -d "$HOME/Quor Data" ]] || fail "no data folder"

python3 - "$image" <<'PY' || fail "image check failed"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
width, height = struct.unpack(">II", data[16:24])
assert width > 300 and height > 200, (width, height)
# Decode the image data fully: every chunk's CRC and the zlib stream.
pos, idat = 8, b""
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
    assert zlib.crc32(kind + body) & 0xffffffff == crc, kind
    if kind == b"IDAT":
        idat += body
    pos += 12 + length
raw = zlib.decompress(idat)
print("smoke: chart image %dx%d, %d bytes of pixels" % (width, height, len(raw)))
PY
echo "smoke: passed"
