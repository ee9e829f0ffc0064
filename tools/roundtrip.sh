#!/usr/bin/env bash
# tools/roundtrip.sh IN.mid: converts a MIDI file to MML with smf2mml,
# compiles the song back with tarvo32 and compares the two files by their
# smfdump listings: per channel the notes (key, velocity, start, length),
# programs, controllers, pitch bends and pressure at the same times, and
# the tempo, signatures, texts and exclusive messages at the same times.
# Prints any difference and exits 1 on one, 0 when the music is the same,
# 2 when a step cannot run. SMF2MML, TARVO32 and SMFDUMP name the programs
# (default: build/ beside this script); KEEP=DIR keeps the song there.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
smf2mml="${SMF2MML:-$here/build/smf2mml}"
tarvo32="${TARVO32:-$here/build/tarvo32}"
smfdump="${SMFDUMP:-$here/build/smfdump}"
if [ $# -ne 1 ]; then
  echo "usage: tools/roundtrip.sh IN.mid" >&2
  exit 2
fi
input="$1"
work=$(mktemp -d /tmp/tarvo32-roundtrip-XXXXXX)
trap 'rm -rf "$work"' EXIT

if ! "$smf2mml" "$input" "$work/song.mml" 2>"$work/smf2mml.err"; then
  echo "roundtrip: $input: smf2mml failed:" >&2
  cat "$work/smf2mml.err" >&2
  exit 2
fi
if ! (cd "$work" && "$tarvo32" --quiet --lang=en song.mml song.mid >"$work/tarvo32.out" 2>&1); then
  echo "roundtrip: $input: the song does not compile:" >&2
  cat "$work/tarvo32.out" >&2
  exit 2
fi
[ -n "${KEEP:-}" ] && cp "$work/song.mml" "$work/song.mid" "$KEEP/"

# One line per fact, sorted, so that two files compare with diff: notes
# paired first in, first out per chunk (a note never ended lasts to its
# chunk's end), channel and key (each note of the
# song stays in one chunk); the events of one time as a set, since the song
# may hold a channel's events in other chunks than the file, in another order.
summarize() {
  "$smfdump" "$1" | awk '
    function flush_note(ch, key, start, vel, end) {
      printf "ch%02d note %010d key %3d vel %3d len %d\n", ch, start, key, vel, end - start
    }
    $1 == "track" { track = $2; next }
    $1 ~ /^[0-9]+$/ {
      time = $1
      for (i = 2; i <= NF; i++) if ($i !~ /^\[?[0-9A-F][0-9A-F]\]?$/ && $i != "...") break
      name = $i
      rest = ""
      for (j = i + 1; j <= NF; j++) rest = rest " " $j
      if (name == "EndOfTrack") { eot[track] = time; next }
      if (name == "NoteOn" || name == "NoteOff") {
        ch = substr($(i + 1), 3) + 0; key = $(i + 2) + 0; vel = $(i + 3) + 0
        id = track "," ch "," key
        if (name == "NoteOn" && vel > 0) {
          open[id, ++last[id]] = time SUBSEP vel
          if (!(id in first)) first[id] = 1
          next
        }
        if ((id in last) && first[id] <= last[id]) {
          split(open[id, first[id]], on, SUBSEP)
          flush_note(ch, key, on[1], on[2], time)
          delete open[id, first[id]]
          first[id]++
        }
        next
      }
      if ($(i + 1) ~ /^ch[0-9]+$/) {
        ch = substr($(i + 1), 3) + 0
        printf "ch%02d event %010d %s%s\n", ch, time, name, rest
        next
      }
      # Bytes as listed (long data is cut there), without the chunk.
      bytes = ""
      for (j = 2; j < i; j++) bytes = bytes " " $j
      printf "song %010d %s%s\n", time, name, bytes
    }
    END {
      for (id in last)
        for (n = first[id]; n <= last[id]; n++) {
          split(id, k, ","); split(open[id, n], on, SUBSEP)
          flush_note(k[2], k[3], on[1], on[2], eot[k[1]])
        }
    }' | LC_ALL=C sort
}

summarize "$input" >"$work/input.txt"
summarize "$work/song.mid" >"$work/output.txt"
notes=$(grep -c ' note ' "$work/input.txt")
if ! diff "$work/input.txt" "$work/output.txt" >"$work/diff.txt"; then
  echo "roundtrip: $input: the compiled song differs (< the file, > the song compiled):"
  head -n 40 "$work/diff.txt"
  exit 1
fi
echo "roundtrip: $input: the same music ($notes notes, $(wc -l <"$work/input.txt") facts)"
exit 0
