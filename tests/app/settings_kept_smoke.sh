#!/bin/bash
# End-to-end: the built QuorChart with each of these in place of its
# settings file ~/.QuorChart, started with a fresh HOME on the current (Xvfb)
# display and ended through File > Quit:
#   - a link to a file that does not exist yet, in a folder that does: the
#     link stays a link, and the file is made where it leads;
#   - a link to the null device: nothing is written, the box at Quit says
#     so, and the link and the device stay as they were;
#   - a file that cannot be decoded: standard error says so at start, the
#     session starts from the defaults, the box at Quit says that nothing
#     was written, and the file's bytes are as they were.
#   tests/app/settings_kept_smoke.sh <QuorChart binary>
set -euo pipefail
bin=$1
source "$(dirname "$0")/smoke_common.sh"
log=$work/out.log

fail() { echo "settings smoke: $*" >&2; cat "$log" >&2 || true; exit 1; }
keys() { xdotool key --clearmodifiers "$@"; sleep 0.4; }

# Starts the program in a new home (the case's name) made ready by the
# caller, waits for its main window, and leaves its id in win.
start() {
  "$bin" >"$log" 2>&1 &
  pid=$!
  win=$(timeout 30 xdotool search --sync --onlyvisible --name '^QuorChart$' | head -1)
  [[ -n "$win" ]] || fail "no main window"
  sleep 1
}

# File > Quit (the last item), answering the "Settings Error" box with OK
# when one is expected ("box") and failing when one comes unexpected.
quit() {
  local box=$1 seen=no
  for attempt in 1 2 3; do
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    keys alt+f
    keys Up Return
    for _ in $(seq 50); do
      kill -0 $pid 2>/dev/null || break
      if xdotool search --onlyvisible --name '^Settings Error$' >/dev/null 2>&1; then
        seen=yes
        [[ "$box" == box ]] || fail "a Settings Error box at Quit"
        xdotool windowfocus --sync "$(xdotool search --onlyvisible --name '^Settings Error$' | head -1)"
        keys Return
      fi
      sleep 0.2
    done
    kill -0 $pid 2>/dev/null || break
    xdotool search --onlyvisible --name '^Settings Error$' >/dev/null 2>&1 || keys Escape
  done
  kill -0 $pid 2>/dev/null && fail "still running after File > Quit"
  wait $pid || fail "exit status $?"
  pid=
  [[ "$box" != box || $seen == yes ]] || fail "no Settings Error box at Quit"
}

said() { grep -qxF "$1" "$log" || fail "not said: $1"; }

new_home() {
  export HOME=$work/$1
  mkdir -p "$HOME"
  settings=$HOME/.QuorChart
}

# A link that leads nowhere yet.
new_home dotfiles
mkdir "$HOME/dot"
ln -s "$HOME/dot/QuorChart" "$settings"
start
quit none
[[ -L "$settings" && $(readlink "$settings") == "$HOME/dot/QuorChart" ]] || fail "the link did not stay"
grep -q '^Configured=true' "$HOME/dot/QuorChart" || fail "no settings where the link leads"
[[ $(ls -A "$HOME/dot") == QuorChart ]] || fail "left beside the file: $(ls -A "$HOME/dot")"

# A link to the null device. A process that may create entries in /dev
# could replace the system's own by a fault, so it links to a null device
# of its own.
new_home nulldevice
null=/dev/null
if [[ -w /dev ]]; then
  null=$work/null
  mknod -m 666 "$null" c 1 3 || fail "no null device of its own"
fi
null_before=$(stat -c '%F %i %t:%T' "$null")
ln -s "$null" "$settings"
start
quit box
said "QuorChart: the settings were not written to $settings: it links to $null, which is a device, not a settings file"
[[ -L "$settings" && $(readlink "$settings") == "$null" ]] || fail "the link did not stay"
[[ $(stat -c '%F %i %t:%T' "$null") == "$null_before" ]] || fail "$null changed"
[[ -z $(ls -A "$(dirname "$null")" | grep '^null\.' || true) ]] || fail "left beside $null"

# A file whose text cannot be decoded: a mark of UTF-32 before UTF-8.
new_home undecodable
printf '\xff\xfe\x00\x00Configured=true\nWorkspace=%s/my data\n' "$HOME" >"$settings"
cp "$settings" "$work/undecodable.bytes"
start
said "QuorChart: the settings could not be read from $settings: its text could not be decoded as UTF-8, UTF-16 or UTF-32. This session runs with the default settings, and the file is kept as it is."
# The defaults: the first-run step made the data folder.
[[ -d "$HOME/Quor Data" ]] || fail "not started from the defaults"
quit box
said "QuorChart: the settings were not written to $settings: it could not be read when the program started, and is kept as it is"
cmp "$settings" "$work/undecodable.bytes" || fail "the file's bytes changed"
[[ -z $(ls -A "$HOME" | grep '^\.QuorChart.' || true) ]] || fail "left beside the file: $(ls -A "$HOME")"
echo "settings smoke: passed"
