#!/usr/bin/env bash
# The benchmark: Tarvo32 on large generated songs, next to abc2midi on the
# same music written as ABC and next to the floor (a program that only reads
# the song and writes as many bytes as Tarvo32 did), all in the same run.
#
#   bench/run.sh [--quick] [--tarvo PATH] [--runs N] [--keep]
#
#   --quick        only the 10k- and 100k-note songs
#   --tarvo PATH   measure this program instead of build/tarvo32
#   --runs N       timed runs per command (default 7), after one warm-up
#   --keep         keep the scratch directory with the songs and MIDI files
#
# Without --tarvo it builds build/tarvo32 first if it is missing, as the
# README does (the default build type, which is what users get).  Songs of
# 10k, 100k, 300k and 1M notes on 8 tracks, 1M on 24 (abc2midi takes at
# most 50k notes a voice, see gen_song.py) and 1M on 32; examples/demo.mml.
# The 10k outputs must hold the song's notes (check_equiv.py) before any
# timing.  One line per song and program: wall time is the median, user and
# system time hyperfine's mean, peak memory GNU time's maximum resident size.
# abc2midi, hyperfine, midicsv and GNU time are used when installed; the
# rest needs only python3, cc for the floor and what builds Tarvo32.
# About a minute.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tarvo= quick= runs=7 keep=
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=--quick ;;
    --tarvo) tarvo=$(realpath "${2:?--tarvo needs a path}"); shift ;;
    --runs) runs=${2:?--runs needs a number}; shift ;;
    --keep) keep=1 ;;
    *) sed -n '2,22s/^# \{0,1\}//p' "$0"; exit 2 ;;
  esac
  shift
done

if [ -z "$tarvo" ]; then
  tarvo=$root/build/tarvo32
  if [ ! -x "$tarvo" ]; then
    echo "building $tarvo" >&2
    (cd "$root" && cmake -S . -B build >/dev/null && cmake --build build -j >/dev/null)
  fi
fi
[ -x "$tarvo" ] || { echo "no program at $tarvo" >&2; exit 1; }

scratch=$(mktemp -d /tmp/tarvo32-bench-XXXXXX)
if [ -n "$keep" ]; then
  echo "songs and MIDI files stay in $scratch" >&2
else
  trap 'rm -rf "$scratch"' EXIT
fi
# Run there, so that no Tarvo.cfg of the current directory changes the run.
cd "$scratch"

floor=
if [ -f "$root/../shared/bench/floor.c" ] && command -v cc >/dev/null; then
  cc -O2 -o "$scratch/floor" "$root/../shared/bench/floor.c" && floor=$scratch/floor
else
  echo "no floor: $root/../shared/bench/floor.c or cc missing" >&2
fi
abc2midi=$(command -v abc2midi || true)
[ -n "$abc2midi" ] || echo "no abc2midi: apt-get install abcmidi to compare with it" >&2
command -v hyperfine >/dev/null ||
  echo "no hyperfine (apt-get install hyperfine): timing with a loop instead" >&2
checker=
if [ -f "$root/../shared/bench/check_equiv.py" ] && command -v midicsv >/dev/null; then
  checker=$root/../shared/bench/check_equiv.py
fi

echo "Tarvo32: $tarvo; $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$root/bench/measure.py" --dir "$scratch" --runs "$runs" --tarvo "$tarvo" \
  --floor "$floor" --abc2midi "$abc2midi" --demo "$root/examples/demo.mml" \
  --checker "$checker" $quick
