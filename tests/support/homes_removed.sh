#!/bin/bash
# Every test program removes its private home when it ends, also when it only
# lists its tests (ctest's discovery): each runs with TMPDIR on an empty
# folder, which must be empty again afterwards.
#   tests/support/homes_removed.sh <test program> <gtest filter> [<program> <filter>]...
# The filter should pick tests that write into the home.
set -euo pipefail
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
status=0
while (( $# >= 2 )); do
  program=$1
  filter=$2
  shift 2
  for args in --gtest_list_tests "--gtest_filter=$filter"; do
    if ! out=$(TMPDIR=$root "$program" "$args" 2>&1); then
      printf '%s %s failed:\n%s\n' "${program##*/}" "$args" "$out" >&2
      status=1
    fi
    left=$(find "$root" -mindepth 1 -maxdepth 2)
    if [[ -n "$left" ]]; then
      printf '%s %s left behind:\n%s\n' "${program##*/}" "$args" "$left" >&2
      status=1
      find "$root" -mindepth 1 -delete
    fi
  done
done
exit $status
