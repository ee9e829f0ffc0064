#!/usr/bin/env python3
"""Make the benchmark songs, time Tarvo32, abc2midi and the floor on them, and
print the table and the ratios.  bench/run.sh calls it; see its header.

Every command first runs once on its own, under os.wait4, for its exit code,
its output size and its peak memory.  The wall-time median then comes from
one hyperfine call per song with all that song's commands, so that they see
the same load; user and system time are hyperfine's means.  Without
hyperfine a loop here takes turns between the commands and reports medians.
"""
import argparse
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True     # no __pycache__ left in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_song  # noqa: E402

# (notes, tracks).  abc2midi cannot take a million notes on 8 tracks (nor any
# song on 32), so the million is also written on 24 tracks, where all three
# programs run; 32 against 8 tracks shows what the track count costs.
FULL = [(10_000, 8), (100_000, 8), (300_000, 8), (1_000_000, 8), (1_000_000, 24),
        (1_000_000, 32)]
QUICK = FULL[:2]


def run_once(cmd):
    """(exit code, wall s, user s, sys s) of one run."""
    t = time.perf_counter()
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t
    return os.waitstatus_to_exitcode(status), wall, ru.ru_utime, ru.ru_stime


def gnu_time():
    try:
        v = subprocess.run(["/usr/bin/time", "--version"], capture_output=True, text=True)
    except OSError:
        return None
    return "/usr/bin/time" if "GNU" in v.stdout + v.stderr else None


def peak_run(cmd, scratch, timer):
    """(exit code, peak resident bytes or None) of one run.  The peak comes
    from GNU time: a child of this process would count the memory of Python
    itself, since exec folds the high-water mark of the old image into it."""
    if not timer:
        return run_once(cmd)[0], None
    out = os.path.join(scratch, "peak.txt")
    code = run_once([timer, "-f", "%M", "-o", out] + cmd)[0]
    with open(out) as f:
        return code, int(f.read().split()[-1]) * 1024


def timings(cmds, runs, scratch):
    """{name: (median wall, user, sys)} in seconds for the commands {name: argv}."""
    if shutil.which("hyperfine"):
        out = os.path.join(scratch, "hyperfine.json")
        subprocess.run(["hyperfine", "-N", "--warmup", "1", "--runs", str(runs), "--style", "none",
                        "--export-json", out]
                       + ["--command-name=" + n for n in cmds]
                       + [shlex.join(c) for c in cmds.values()],
                       check=True, stdout=subprocess.DEVNULL)
        with open(out) as f:
            res = json.load(f)["results"]
        return {n: (r["median"], r["user"], r["system"]) for n, r in zip(cmds, res)}
    seen = {n: [] for n in cmds}
    for i in range(runs + 1):          # the first round is the warm-up
        for n, c in cmds.items():
            r = run_once(c)
            if i:
                seen[n].append(r[1:4])
    return {n: tuple(statistics.median(x) for x in zip(*v)) for n, v in seen.items()}


def short(n):
    return "%gM" % (n / 1e6) if n >= 1e6 else "%gk" % (n / 1e3) if n >= 1e3 else str(n)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True, help="scratch directory")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--tarvo", required=True)
    ap.add_argument("--floor", default="")
    ap.add_argument("--abc2midi", default="")
    ap.add_argument("--demo", default="")
    ap.add_argument("--checker", default="", help="check_equiv.py, for the smallest song")
    ap.add_argument("--quick", action="store_true")
    a = ap.parse_args()
    sys.stdout.reconfigure(line_buffering=True)    # keep it in step with the progress lines
    timer = gnu_time()
    if not timer:
        print("no GNU time at /usr/bin/time (apt-get install time): no peak memory",
              file=sys.stderr)

    songs = []     # (name, notes, tracks, path of the files without extension)
    for notes, tracks in QUICK if a.quick else FULL:
        name = "%s/%d" % (short(notes), tracks)
        base = os.path.join(a.dir, "n%s-t%d" % (short(notes), tracks))
        print("writing the %s-note song on %d tracks" % (short(notes), tracks), file=sys.stderr)
        gen_song.write(notes, tracks, base + ".mml", base + ".abc" if a.abc2midi else None)
        songs.append((name, notes, tracks, base))
    if a.demo:
        songs.append(("demo", 0, 0, os.path.join(a.dir, "demo")))

    rows = []      # (name, notes, tracks, program, in, out, wall, user, sys, peak)
    for name, notes, tracks, base in songs:
        src = a.demo if name == "demo" else base + ".mml"
        todo = {"tarvo32": ([a.tarvo, src, base + ".t.mid"], src, base + ".t.mid")}
        if os.path.exists(base + ".abc"):
            todo["abc2midi"] = ([a.abc2midi, base + ".abc", "-o", base + ".a.mid"],
                                base + ".abc", base + ".a.mid")
        if a.floor and name != "demo":   # SIZE is filled in once Tarvo32 has run
            todo["floor"] = ([a.floor, src, base + ".f.mid", "0"], src, base + ".f.mid")
        print("measuring %s: %s" % (name, ", ".join(todo)), file=sys.stderr)
        peak = {}
        for prog, (cmd, _, out) in list(todo.items()):
            if prog == "floor":
                if "tarvo32" not in todo:
                    del todo[prog]
                    continue
                cmd[-1] = str(os.path.getsize(base + ".t.mid"))
            code, peak[prog] = peak_run(cmd, a.dir, timer)
            if code != 0 or not os.path.exists(out):
                print("%s: %s ended with exit code %d%s; left out"
                      % (name, prog, code, "" if os.path.exists(out) else " and no file"))
                del todo[prog]
        if a.checker and name == songs[0][0]:
            # timings of wrong output would mean nothing: the notes must match
            mids = [todo[p][2] for p in ("tarvo32", "abc2midi") if p in todo]
            if subprocess.run([sys.executable, a.checker, "--ignore-lengths", src] + mids,
                              stdout=sys.stderr).returncode:
                sys.exit("the MIDI files of %s do not hold the song's notes" % name)
        if not todo:
            continue
        t = timings({p: c for p, (c, _, _) in todo.items()}, a.runs, a.dir)
        for prog, (_, src, out) in todo.items():
            rows.append((name, notes, tracks, prog, os.path.getsize(src), os.path.getsize(out))
                        + t[prog] + (peak[prog],))

    print("%-7s %-8s %6s %6s %9s %9s %8s %8s %7s %8s %8s" % (
        "song", "program", "tracks", "notes", "in bytes", "out bytes",
        "wall ms", "user ms", "sys ms", "peak MiB", "notes/s"))
    for name, notes, tracks, prog, i, o, wall, user, sy, pk in rows:
        print("%-7s %-8s %6s %6s %9d %9d %8.1f %8.1f %7.1f %8.1f %8s" % (
            name, prog, tracks or "", short(notes) if notes else "", i, o, wall * 1e3,
            user * 1e3, sy * 1e3, pk / 2**20 if pk else float("nan"),
            "%.2fM" % (notes / wall / 1e6) if notes else ""))

    wall = {(r[0], r[3]): r[6] for r in rows}

    def line(title, pairs):
        if pairs:
            print("%s: %s" % (title, ", ".join("%s %.2f" % p for p in pairs)))

    print()
    # at each size the 8-track song, or the first one abc2midi could take
    per_size = {}
    for name, notes, _, _ in songs:
        if (name, "abc2midi") in wall and (name, "tarvo32") in wall:
            per_size.setdefault(notes, name)
    line("Tarvo32 notes/s / abc2midi notes/s",
         [(s, wall[s, "abc2midi"] / wall[s, "tarvo32"]) for s in per_size.values()])
    line("Tarvo32 wall / floor wall",
         [(s, wall[s, "tarvo32"] / wall[s, "floor"]) for s, _, _, _ in songs
          if (s, "floor") in wall and (s, "tarvo32") in wall])
    line("Tarvo32 wall, 32 tracks / 8 tracks",
         [(short(n), wall["%s/32" % short(n), "tarvo32"] / wall["%s/8" % short(n), "tarvo32"])
          for n in sorted({s[1] for s in songs})
          if ("%s/32" % short(n), "tarvo32") in wall and ("%s/8" % short(n), "tarvo32") in wall])
    for prog in ("tarvo32", "abc2midi"):
        mine = [r for r in rows if r[3] == prog and r[1] and r[9]]
        if mine:
            top = max(mine, key=lambda r: r[9])
            print("peak memory, %s: at most %.1f MiB (%s)" % (prog, top[9] / 2**20, top[0]))


if __name__ == "__main__":
    main()
