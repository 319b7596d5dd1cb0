# Sourced by the end-to-end scripts: a work folder in $work, and however the
# script ends, the program (its pid in $pid) stopped and the folder gone.
work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n "$pid" ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
export GSETTINGS_BACKEND=memory   # GTK's file dialogs would try to reach dconf
