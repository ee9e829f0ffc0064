#!/usr/bin/env bash
# Shows that the WebAssembly module compiles as the native program does:
# the end-to-end suite runs once against build/tarvo32 and once against
# web/tarvo32-node (the module under Node.js), and the MIDI files and
# messages it records must be identical byte for byte.
#
#   tools/wasm_equivalence.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${TARVO_JOBS:-5}
work=$(mktemp -d /tmp/tarvo32-wasm-equivalence-XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j"$jobs" >/dev/null
"$root/web/wasm/build.sh" >/dev/null

# Only the songs compileSong records are compared. The runs that are
# stopped by a signal on purpose (the interrupt and hostile tables, which
# run the program through GuardedRun) record nothing: Node.js, not the
# module, receives the signal and ends at once, so what a stopped run
# leaves behind cannot be the same and is not part of the comparison.
for side in native wasm; do
  exe="$root/build/tarvo32"
  [ "$side" = wasm ] && exe="$root/web/tarvo32-node"
  mkdir -p "$work/out-$side"
  TARVO32_EXE="$exe" TARVO_RECORD_OUTPUTS="$work/out-$side" \
    ctest --test-dir "$root/build" -j"$jobs" >"$work/ctest-$side.log" 2>&1 || true
done
songs=$(find "$work/out-wasm" -name '*.mid' | wc -l)
records=$(find "$work/out-native" -name '*.out' | wc -l)
if [ "$records" -eq 0 ]; then
  echo "the end-to-end suite recorded nothing"
  exit 1
fi
if ! diff -r "$work/out-native" "$work/out-wasm" >"$work/diff"; then
  head -50 "$work/diff"
  echo "end-to-end outputs differ through WebAssembly"
  exit 1
fi
echo "end-to-end suite: $songs MIDI files and all messages identical through WebAssembly"
