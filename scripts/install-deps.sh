#!/bin/bash
# Installs the Debian 12 packages QuorChart needs to build (and, with
# --tests, to run its tests headless; with --bench, to build and run the
# benchmarks). Installs only what is missing.
set -euo pipefail

packages=(g++ make cmake pkg-config libwxgtk3.2-dev libx11-dev libglib2.0-dev)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(libgtest-dev libgmock-dev xvfb xauth xdotool locales python3 fonts-dejavu-core gettext)
elif [[ "${1:-}" == "--bench" ]]; then
  packages+=(libbenchmark-dev libeigen3-dev xvfb xauth fonts-dejavu-core)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if (( ${#missing[@]} )); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
