#!/usr/bin/env python3
"""Writes examples/import_input.mid, the drum groove that examples/import.mml
imports: a format 1 file with 96 ticks per quarter and two tracks. Track 1
holds a name, a tempo and a time signature (the import leaves them out),
track 2 one bar of kick, snare and hi-hat on channel 10, with running status.

    python3 examples/make_import_fixture.py
"""
import os
import struct

KICK, SNARE, HAT = 36, 38, 42


def chunk(kind, body):
    return kind + struct.pack(">I", len(body)) + body


conductor = bytes.fromhex(
    "00 FF 03 06") + b"Groove" + bytes.fromhex(
    "00 FF 51 03 09 27 C0"      # 100 beats per minute
    "00 FF 58 04 04 02 18 08"   # 4/4
    "83 00 FF 2F 00")           # ends after one bar (384 ticks)

# (delta, data bytes after the status 99, which running status keeps)
hits = []
for eighth in range(8):
    drum = {0: KICK, 2: SNARE, 4: KICK, 6: SNARE}.get(eighth)
    on = [drum, 100, HAT, 80] if drum else [HAT, 64]
    off = [drum, 0, HAT, 0] if drum else [HAT, 0]
    hits.append((0 if eighth == 0 else 24, on[:2]))
    if drum:
        hits.append((0, on[2:]))
    hits.append((24, off[:2]))
    if drum:
        hits.append((0, off[2:]))

drums = bytearray([0x00, 0x99] + hits[0][1])
for delta, data in hits[1:]:
    drums += bytes([delta] + data)
drums += bytes.fromhex("18 FF 2F 00")

header = chunk(b"MThd", struct.pack(">HHH", 1, 2, 96))
data = header + chunk(b"MTrk", conductor) + chunk(b"MTrk", bytes(drums))
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "import_input.mid")
with open(path, "wb") as out:
    out.write(data)
print(f"{path}: {len(data)} bytes")
