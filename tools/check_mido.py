#!/usr/bin/python3
"""Loads every .mid file in DIR with mido, a reader written apart from ours.

The test suite keeps each MIDI file that its runs write in the directory
TARVO_KEEP_MIDI_DIR names; CI then points this script at it. Exit 0 when
every file loads, 1 when any does not (each is named with mido's complaint),
2 for a usage error or an empty directory, since a run that kept nothing
has checked nothing.
"""
import os
import sys

import mido


def main(argv):
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print("usage: check_mido.py DIR", file=sys.stderr)
        return 2
    names = sorted(n for n in os.listdir(argv[1]) if n.endswith(".mid"))
    if not names:
        print("check_mido: no .mid files in " + argv[1], file=sys.stderr)
        return 2
    rejected = 0
    for name in names:
        try:
            mido.MidiFile(os.path.join(argv[1], name))
        except Exception as error:  # mido raises many kinds for broken files
            rejected += 1
            print("check_mido: %s: %s: %s" % (name, type(error).__name__, error), file=sys.stderr)
    print("check_mido: mido loaded %d of %d files" % (len(names) - rejected, len(names)))
    return 1 if rejected else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
