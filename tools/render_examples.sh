#!/usr/bin/env bash
# Compiles every examples/*.mml with build/tarvo32 and renders each MIDI
# file to sound with timidity, all in a scratch directory. Fails (exit 1)
# when a song does not compile, or timidity reports an error, writes an
# empty file or only silence. Usage: tools/render_examples.sh [path/to/tarvo32]
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$PWD
tarvo=${1:-$root/build/tarvo32}
[ -x "$tarvo" ] || { echo "render_examples: no compiler at $tarvo" >&2; exit 1; }
tarvo=$(cd "$(dirname "$tarvo")" && pwd)/$(basename "$tarvo")
command -v timidity >/dev/null || { echo "render_examples: timidity is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

indent() { sed 's/^/    /'; }

# Options a song needs on the command line.
options_for() {
  case "$1" in
    zel) echo "/Y3" ;;
  esac
}

failed=0
count=0
for song in examples/*.mml; do
  name=$(basename "$song" .mml)
  count=$((count + 1))
  mid=$work/$name.mid
  wav=$work/$name.wav
  # Songs name their includes and imports from the examples folder.
  # shellcheck disable=SC2046
  out=$(cd examples && TMP=$work NO_COLOR=1 "$tarvo" $(options_for "$name") "$name.mml" "$mid" 2>&1)
  rc=$?
  if [ $rc -ne 0 ] || grep -q '\[Error ' <<<"$out" || [ ! -s "$mid" ]; then
    echo "FAIL $song: tarvo32 exit code $rc"
    indent <<<"$out"
    failed=1
    continue
  fi
  log=$(timidity -Ow -o "$wav" "$mid" 2>&1)
  rc=$?
  size=$(stat -c %s "$wav" 2>/dev/null || echo 0)
  problems=$(grep -iE "error|can't|cannot|not a midi file|no such file|too shorten|unknown midi file format|bombing" <<<"$log")
  # The loudest 16-bit sample past the 44-byte header of the WAV file;
  # timidity's dither alone stays far below 256.
  peak=$(od -An -v -td2 -w2 -j 44 "$wav" 2>/dev/null | awk '{v = $1 < 0 ? -$1 : $1; if (v > m) m = v} END {print m + 0}')
  if [ $rc -ne 0 ] || [ -n "$problems" ] || [ "$size" -le 44 ] || [ "$peak" -lt 256 ]; then
    echo "FAIL $song: timidity exit code $rc, $size bytes written, loudest sample $peak"
    indent <<<"$log"
    failed=1
    continue
  fi
  seconds=$(grep -o 'Playing time: ~[0-9]* seconds' <<<"$log" | grep -o '[0-9]*' || true)
  warned=$(grep -c '\[Warning ' <<<"$out" || true)
  note=""
  [ "${warned:-0}" -gt 0 ] && note=", $warned warning(s) from tarvo32"
  echo "ok   $song: ${seconds:-?} s of sound, loudest sample $peak$note"
done

if [ $count -eq 0 ]; then
  echo "render_examples: no examples/*.mml found" >&2
  exit 1
fi
if [ $failed -ne 0 ]; then
  echo "render_examples: some examples failed"
  exit 1
fi
echo "render_examples: all $count examples compile and play"
