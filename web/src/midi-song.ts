// A MIDI file as the page shows and plays it: notes with their source
// positions, the tempo map and the time signatures.
import { parseMidi } from 'midi-file';
import type { MidiData, MidiEvent } from 'midi-file';

export interface SourceMapEntry {
  chunk: number; time: number; channel: number; key: number; line: number; column: number;
}

export interface SongNote {
  id: number; chunk: number; channel: number; key: number; velocity: number;
  startTick: number; endTick: number;
  line: number; column: number /* bytes from 1; 0 when unknown */;
}

export interface TimeSignature { tick: number; numerator: number; denominator: number }
export interface Tempo { tick: number; microsecondsPerQuarter: number }

export interface Song {
  ppq: number; notes: SongNote[]; endTick: number;
  timeSignatures: TimeSignature[];
  tempos: Tempo[];
  tickToSeconds(tick: number): number;
  secondsToTick(seconds: number): number;
  bpmAt(tick: number): number;
}

const DEFAULT_TEMPO = 500000; // 120 quarters a minute until the first tempo event
const DEFAULT_PPQ = 480;
const MICROSECONDS = 1e6;

interface OpenNote { note: SongNote }

function parse(midi: Uint8Array): MidiData {
  try {
    return parseMidi(midi);
  } catch (e) {
    // The reader throws range errors on truncated chunks; say what it was.
    throw new Error(`not a readable MIDI file: ${e instanceof Error ? e.message : String(e)}`);
  }
}

// Source entries are matched to note-ons by chunk, time, channel and key,
// in the order both appear.
class SourceLinks {
  private readonly queues = new Map<string, SourceMapEntry[]>();
  constructor(entries: SourceMapEntry[]) {
    for (const e of entries) {
      const k = SourceLinks.key(e.chunk, e.time, e.channel, e.key);
      const q = this.queues.get(k);
      if (q) q.push(e); else this.queues.set(k, [e]);
    }
  }
  static key(chunk: number, time: number, channel: number, key: number): string {
    return `${chunk}:${time}:${channel}:${key}`;
  }
  take(chunk: number, time: number, channel: number, key: number): SourceMapEntry | undefined {
    return this.queues.get(SourceLinks.key(chunk, time, channel, key))?.shift();
  }
}

// Keeps the last event of each tick: a file may repeat a meta event at the same time.
function addAt<T extends { tick: number }>(list: T[], item: T): void {
  const i = list.findIndex((x) => x.tick === item.tick);
  if (i >= 0) list[i] = item; else list.push(item);
}

interface Collected {
  notes: SongNote[]; endTick: number; tempos: Tempo[]; timeSignatures: TimeSignature[];
}

function collect(data: MidiData, links: SourceLinks): Collected {
  const out: Collected = { notes: [], endTick: 0, tempos: [], timeSignatures: [] };
  data.tracks.forEach((events: MidiEvent[], index: number) => {
    const chunk = index + 1;
    const open = new Map<number, OpenNote>(); // channel * 128 + key
    let tick = 0;
    const close = (slot: number): void => {
      const o = open.get(slot);
      if (o) { o.note.endTick = tick; open.delete(slot); }
    };
    for (const ev of events) {
      tick += ev.deltaTime;
      switch (ev.type) {
        case 'noteOn': {
          const slot = ev.channel * 128 + ev.noteNumber;
          close(slot); // a second note-on before the off ends the first
          const src = links.take(chunk, tick, ev.channel, ev.noteNumber);
          const note: SongNote = {
            id: out.notes.length, chunk, channel: ev.channel, key: ev.noteNumber,
            velocity: ev.velocity, startTick: tick, endTick: tick,
            line: src?.line ?? 0, column: src?.column ?? 0,
          };
          out.notes.push(note);
          open.set(slot, { note });
          break;
        }
        case 'noteOff':
          close(ev.channel * 128 + ev.noteNumber);
          break;
        case 'setTempo':
          if (ev.microsecondsPerBeat > 0) {
            addAt(out.tempos, { tick, microsecondsPerQuarter: ev.microsecondsPerBeat });
          }
          break;
        case 'timeSignature':
          if (ev.numerator > 0 && ev.denominator > 0) {
            addAt(out.timeSignatures, { tick, numerator: ev.numerator, denominator: ev.denominator });
          }
          break;
        default:
          break;
      }
    }
    for (const slot of [...open.keys()]) close(slot); // unterminated notes end with their track
    out.endTick = Math.max(out.endTick, tick);
  });
  return out;
}

// Piecewise-linear time: each tempo segment starts at a tick and a second.
class TempoMap {
  private readonly startSeconds: number[] = [];
  constructor(private readonly tempos: Tempo[], private readonly ppq: number) {
    let seconds = 0;
    tempos.forEach((t, i) => {
      if (i > 0) {
        const prev = tempos[i - 1];
        seconds += ((t.tick - prev.tick) * prev.microsecondsPerQuarter) / (MICROSECONDS * ppq);
      }
      this.startSeconds.push(seconds);
    });
  }
  private indexAtTick(tick: number): number {
    let i = 0;
    while (i + 1 < this.tempos.length && this.tempos[i + 1].tick <= tick) i++;
    return i;
  }
  tickToSeconds(tick: number): number {
    const i = this.indexAtTick(tick);
    const t = this.tempos[i];
    return this.startSeconds[i] + ((tick - t.tick) * t.microsecondsPerQuarter) / (MICROSECONDS * this.ppq);
  }
  secondsToTick(seconds: number): number {
    let i = 0;
    while (i + 1 < this.tempos.length && this.startSeconds[i + 1] <= seconds) i++;
    const t = this.tempos[i];
    return t.tick + ((seconds - this.startSeconds[i]) * MICROSECONDS * this.ppq) / t.microsecondsPerQuarter;
  }
  bpmAt(tick: number): number {
    return (60 * MICROSECONDS) / this.tempos[this.indexAtTick(tick)].microsecondsPerQuarter;
  }
}

// Frame-based files have no quarter note; they are shown as if at the default
// tempo with one quarter per half second, so seconds stay right.
function ticksPerQuarter(data: MidiData): number {
  const h = data.header;
  if (h.ticksPerBeat && h.ticksPerBeat > 0) return h.ticksPerBeat;
  if (h.framesPerSecond && h.ticksPerFrame) {
    return Math.max(1, Math.round((h.framesPerSecond * h.ticksPerFrame * DEFAULT_TEMPO) / MICROSECONDS));
  }
  return DEFAULT_PPQ;
}

// Pairs note-ons with their note-offs per chunk, channel and key; links each note-on to the
// source map entry of the same chunk, time, channel and key, in order.
export function readSong(midi: Uint8Array, sourceMap: SourceMapEntry[]): Song {
  const data = parse(midi);
  const ppq = ticksPerQuarter(data);
  const framed = !data.header.ticksPerBeat;
  const c = collect(data, new SourceLinks(sourceMap));
  const tempos = framed ? [] : [...c.tempos].sort((a, b) => a.tick - b.tick);
  if (tempos.length === 0 || tempos[0].tick > 0) tempos.unshift({ tick: 0, microsecondsPerQuarter: DEFAULT_TEMPO });
  const timeSignatures = [...c.timeSignatures].sort((a, b) => a.tick - b.tick);
  if (timeSignatures.length === 0 || timeSignatures[0].tick > 0) {
    timeSignatures.unshift({ tick: 0, numerator: 4, denominator: 4 });
  }
  const map = new TempoMap(tempos, ppq);
  const endTick = c.notes.reduce((m, n) => Math.max(m, n.endTick), c.endTick);
  return {
    ppq, notes: c.notes, endTick, timeSignatures, tempos,
    tickToSeconds: (tick) => map.tickToSeconds(tick),
    secondsToTick: (seconds) => map.secondsToTick(seconds),
    bpmAt: (tick) => map.bpmAt(tick),
  };
}
