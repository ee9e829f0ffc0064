#!/usr/bin/env python3
"""Write the benchmark song: the same music as MML for Tarvo32 and as ABC
for abc2midi.

    gen_song.py NOTES [--tracks N] [--mml FILE] [--abc FILE]

NOTES is the exact number of note-ons (a three-note chord counts three, a
tied note one).  The song is in 4/4 at 120 beats a minute; every bar gives
each track one of a handful of bar patterns: a run of eighths, quarters,
three-note chords, tied notes (chords too), rests.  The choice comes from a
fixed linear congruential generator, so a given NOTES and N always make the
same song, byte for byte, on any Python 3.

The MML is one P statement that sets tempo, program, velocity, octave and
default length per track, then one P statement per bar with the tracks
separated by ','.  It stays within what /work/shared/bench/check_equiv.py
reads: no sharps or flats, no dots, no octave change inside a chord.

The ABC has one voice per track, in systems of four bars.  abc2midi gives up
when a track chunk outgrows 500,000 bytes (some 56,000 notes per voice) and
keeps at most 30 voices, so with more than 50,000 notes on a track or more
than 30 tracks the ABC is not written: a note says so, and bench/run.sh
measures abc2midi on the same number of notes spread over 24 tracks.
"""
import argparse
import sys

TEMPO = 120
PROGRAM = 1          # MML numbering; ABC's %%MIDI program counts from 0
VELOCITY = 100
ABC_TRACK_LIMIT = 50_000   # notes on one voice
ABC_VOICES = 30
# Register of each track, as the lowest degree of its home octave
HOME = tuple(7 * o for o in (5, 4, 4, 3, 3, 4, 2, 3))


class Lcg:
    """A tiny generator of our own, so that the song never depends on the
    random module's algorithm of the day."""

    def __init__(self, seed):
        self.x = seed & 0xFFFFFFFF

    def next(self, n):
        self.x = (self.x * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.x >> 16) % n


def triad(root):
    """The three degrees of the triad on `root`, folded into root's octave,
    so that neither notation needs an octave change inside a chord."""
    base = root - root % 7
    return tuple(sorted(base + (root + i) % 7 for i in (0, 2, 4)))


def bar_items(kind, d, up):
    """One 4/4 bar from degree d: a list of (degrees, eighths), where
    degrees is () for a rest and eighths has more than one piece for a tie."""
    s = 1 if up else -1
    if kind == 0:    # a scale run of eighths
        return [((d + s * i,), (1,)) for i in range(8)]
    if kind == 1:    # quarters, broken chord
        return [((d,), (2,)), ((d + 2 * s,), (2,)), ((d + 4 * s,), (2,)), ((d + 2 * s,), (2,))]
    if kind == 2:    # block chords, two eighths between them
        return [(triad(d), (2,)), (triad(d + 3), (2,)), ((d + 1,), (1,)), ((d + 2,), (1,)),
                (triad(d + 4), (2,))]
    if kind == 3:    # a half note and a dotted quarter, both written as ties
        return [((d,), (2, 2)), ((d + s,), (1, 2)), ((d + 2 * s,), (1,))]
    if kind == 4:    # rests between the notes
        return [((), (1,)), ((d,), (1,)), ((d + s,), (1,)), ((d + 2 * s,), (1,)),
                ((), (2,)), ((d + 4 * s,), (2,))]
    # kind 5: a chord held for three beats by a tie, then a rest
    return [(triad(d), (4, 2)), ((), (2,))]


# Weights of the bar kinds above: mostly moving notes, chords in one bar of four
KINDS = (0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 5)


def song(notes, tracks):
    """The list of bars; a bar holds one item list per track.  Stops at
    exactly `notes` note-ons: the last bar cuts its chords and turns what is
    left into rests, so that every track still ends on the bar line."""
    lcg = Lcg(0x7A2F0032)
    where = [HOME[t % len(HOME)] + 2 for t in range(tracks)]
    bars, left = [], notes
    while left > 0:
        bar = []
        for t in range(tracks):
            if not left:      # the song is complete: silent bars to the end
                bar.append([((), (8,))])
                continue
            home = HOME[t % len(HOME)]
            kind = KINDS[lcg.next(len(KINDS))]
            d = where[t]
            up = d < home + 3   # lean back towards the middle of the register
            items = []
            for degs, pieces in bar_items(kind, d, up):
                degs = degs[:left]
                left -= len(degs)
                items.append((degs, pieces))
            bar.append(items)
            # wander within a tenth around the home octave
            where[t] = min(max(d + lcg.next(7) - 3, home - 3), home + 7)
        bars.append(bar)
    return bars


class MmlTrack:
    MML_LEN = {1: "", 2: "4", 4: "2", 8: "1"}  # from eighths, under l8

    def __init__(self, octave):
        self.octave = octave

    def move(self, octave):
        step, self.octave = octave - self.octave, octave
        return {0: "", 1: ">", -1: "<"}.get(step, "o%d" % octave)

    def item(self, degs, pieces):
        lens = [self.MML_LEN[p] for p in pieces]
        if not degs:
            return "".join("r" + n for n in lens)
        head = self.move(degs[0] // 7)
        letters = "".join("cdefgab"[g % 7] for g in degs)
        head += letters if len(degs) == 1 else "\\(" + letters + ")"
        return head + lens[0] + "".join("^" + n for n in lens[1:])


def write_mml(bars, tracks, path, notes):
    octaves = [HOME[t % len(HOME)] // 7 for t in range(tracks)]
    state = [MmlTrack(o) for o in octaves]
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("C: benchmark song, %d notes on %d tracks in %d bars of 4/4;\n"
                % (notes, tracks, len(bars)))
        heads = ["@%d v%d o%d l8" % (PROGRAM, VELOCITY, o) for o in octaves]
        heads[0] = "t%d %s" % (TEMPO, heads[0])
        f.write("P: %s;\n" % ", ".join(heads))
        for bar in bars:
            parts = ("".join(s.item(*it) for it in items) for s, items in zip(state, bar))
            f.write("P: %s;\n" % ", ".join(parts))


def abc_pitch(g):
    octave, name = g // 7, "CDEFGAB"[g % 7]
    # ABC: C is middle C (our octave 4), c the octave above, then ' and ,
    if octave >= 5:
        return name.lower() + "'" * (octave - 5)
    return name + "," * (4 - octave)


def abc_item(degs, pieces):
    if not degs:
        return "".join("z" + ("" if p == 1 else str(p)) for p in pieces)
    head = abc_pitch(degs[0]) if len(degs) == 1 else "[%s]" % "".join(map(abc_pitch, degs))
    return "-".join(head + ("" if p == 1 else str(p)) for p in pieces)


def write_abc(bars, tracks, path, notes):
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("X:1\nT:benchmark song, %d notes on %d voices\nM:4/4\nL:1/8\nQ:1/4=%d\nK:C\n"
                % (notes, tracks, TEMPO))
        for first in range(0, len(bars), 4):
            system = bars[first:first + 4]
            for t in range(tracks):
                f.write("V:%d\n" % (t + 1))
                if first == 0:
                    # no strong/weak beat accents and no chord spread, as in the MML
                    f.write("%%%%MIDI channel %d\n%%%%MIDI program %d\n"
                            "%%%%MIDI beat %d %d %d 1\n%%%%MIDI chordattack 0\n"
                            % (t % 16 + 1, PROGRAM - 1, VELOCITY, VELOCITY, VELOCITY))
                f.write(" | ".join(" ".join(abc_item(*it) for it in b[t]) for b in system)
                        + " |\n")


def write(notes, tracks, mml=None, abc=None):
    """Write the song's files, the ABC only when abc2midi can take it."""
    bars = song(notes, tracks)
    if mml:
        write_mml(bars, tracks, mml, notes)
    if not abc:
        return
    per_track = max(sum(len(d) for b in bars for d, _ in b[t]) for t in range(tracks))
    if per_track > ABC_TRACK_LIMIT or tracks > ABC_VOICES:
        print("gen_song.py: %s not written: abc2midi takes at most %d voices of %d notes, "
              "this song has %d tracks of up to %d" % (abc, ABC_VOICES, ABC_TRACK_LIMIT,
                                                       tracks, per_track), file=sys.stderr)
        return
    write_abc(bars, tracks, abc, notes)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("notes", type=int, help="number of note-ons, exact")
    ap.add_argument("--tracks", type=int, default=8, help="tracks / voices (default 8)")
    ap.add_argument("--mml", help="write the MML song here")
    ap.add_argument("--abc", help="write the ABC tune here")
    a = ap.parse_args()
    if a.notes < a.tracks or not 1 <= a.tracks <= 32:
        ap.error("need 1 to 32 tracks and at least one note per track")
    write(a.notes, a.tracks, a.mml, a.abc)


if __name__ == "__main__":
    main()
