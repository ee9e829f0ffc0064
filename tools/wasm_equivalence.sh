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
"$root/web/wasm/build.sh" >/dev/null 2>&1 || { echo "the WebAssembly build failed: run web/wasm/build.sh"; exit 1; }

# A run stopped by a signal cannot end as the native one does: Node.js, not
# the module, receives the signal, and it cannot run the module's handler
# (which removes the unfinished output) while the module is busy. Those
# cases are left out of the WebAssembly side.
stopped='^Signals/InterruptedRun\.'
for side in native wasm; do
  exe="$root/build/tarvo32"
  exclude=()
  if [ "$side" = wasm ]; then
    exe="$root/web/tarvo32-node"
    exclude=(-E "$stopped")
  fi
  mkdir -p "$work/out-$side"
  TARVO32_EXE="$exe" TARVO_RECORD_OUTPUTS="$work/out-$side" \
    ctest --test-dir "$root/build" -j"$jobs" "${exclude[@]}" >"$work/ctest-$side.log" 2>&1 || true
  # The failed tests, by name, for the comparison below.
  sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) .*(Failed)$/\1/p' \
    "$work/ctest-$side.log" | sort -u >"$work/failed-$side"
done
# Most cases check more than they record (exit codes, files left behind,
# listings): one that fails only through WebAssembly is a difference too.
only_wasm=$(comm -13 "$work/failed-native" "$work/failed-wasm")
if [ -n "$only_wasm" ]; then
  echo "tests that fail only through WebAssembly:"
  echo "$only_wasm"
  exit 1
fi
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
