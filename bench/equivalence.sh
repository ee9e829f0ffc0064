#!/usr/bin/env bash
# Shows that a change of the compiler's internals changed none of its
# output: every song of the end-to-end suite and the benchmark songs are
# compiled by an older build (BASE, a git revision) and by the working tree,
# and their MIDI files and messages must be identical byte for byte.
#
#   bench/equivalence.sh BASE
set -euo pipefail
base=${1:?usage: bench/equivalence.sh BASE-REVISION}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/tarvo32-equivalence-XXXXXX)
trap 'git -C "$root" worktree remove --force "$work/base" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

git -C "$root" worktree add --detach "$work/base" "$base" >/dev/null
cmake -S "$work/base" -B "$work/base-build" -G Ninja >/dev/null
cmake --build "$work/base-build" -j --target tarvo32 >/dev/null
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j >/dev/null

# The suite of the working tree runs twice, once against each program.
for side in base new; do
  exe="$root/build/tarvo32"
  [ "$side" = base ] && exe="$work/base-build/tarvo32"
  mkdir -p "$work/out-$side"
  # Today's build prints colours as the old one did with --color=always
  # (the suite's default); an older build may know no long options.
  args="--color=always"
  [ "$side" = base ] && ! "$exe" --version >/dev/null 2>&1 && args=""
  TARVO32_ARGS="$args" TARVO32_EXE="$exe" TARVO_RECORD_OUTPUTS="$work/out-$side" \
    ctest --test-dir "$root/build" -j"$(nproc)" >/dev/null || true
done
songs=$(find "$work/out-new" -name '*.mid' | wc -l)
diff -r "$work/out-base" "$work/out-new" >"$work/diff" || { head -50 "$work/diff"; echo "end-to-end outputs differ"; exit 1; }
echo "end-to-end suite: $songs MIDI files and all messages identical"

# Large songs, where the internals' buffering and merging are exercised.
mkdir -p "$work/songs/base" "$work/songs/new"
for size in "100000 8" "300000 32"; do
  set -- $size
  song="$work/songs/n$1-t$2.mml"
  python3 "$root/bench/gen_song.py" "$1" --tracks "$2" --mml "$song"
  for side in base new; do
    exe="$root/build/tarvo32"
    [ "$side" = base ] && exe="$work/base-build/tarvo32"
    for format in /F0 /F1; do
      "$exe" "$format" "$song" "$work/songs/$side$format.mid" >/dev/null 2>&1
    done
  done
  for format in F0 F1; do
    cmp "$work/songs/base/$format.mid" "$work/songs/new/$format.mid"
  done
  echo "benchmark song of $1 notes on $2 tracks: identical in both formats"
done
