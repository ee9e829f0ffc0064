// A MIDI file as the page shows and plays it: notes with their source
// positions, the tempo map and the time signatures.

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
const META_TEMPO = 0x51;
const META_TIME_SIGNATURE = 0x58;
const MAX_VLQ_BYTES = 4;

// The events a song needs; everything else is only stepped over.
type TrackEvent =
  | { type: 'note'; on: boolean; tick: number; channel: number; key: number; velocity: number }
  | { type: 'tempo'; tick: number; microsecondsPerQuarter: number }
  | { type: 'timeSignature'; tick: number; numerator: number; denominator: number };

interface Track { events: TrackEvent[]; endTick: number }
interface SmfFile { ppq: number; framed: boolean; tracks: Track[] }

class Malformed extends Error {
  constructor(what: string) { super(`not a readable MIDI file: ${what}`); }
}

// Every read is checked against the end, so a cut or damaged file fails with
// a message instead of yielding undefined fields.
class Reader {
  pos = 0;
  constructor(private readonly bytes: Uint8Array, private readonly end = bytes.length) {}
  get atEnd(): boolean { return this.pos >= this.end; }
  u8(): number {
    if (this.pos >= this.end) throw new Malformed(`truncated at byte ${this.pos}`);
    return this.bytes[this.pos++];
  }
  u16(): number { return (this.u8() << 8) | this.u8(); }
  u32(): number { return ((this.u16() << 16) >>> 0) + this.u16(); }
  tag(): string { return String.fromCharCode(this.u8(), this.u8(), this.u8(), this.u8()); }
  vlq(): number {
    let value = 0;
    for (let i = 0; i < MAX_VLQ_BYTES; i++) {
      const b = this.u8();
      value = value * 128 + (b & 0x7f);
      if ((b & 0x80) === 0) return value;
    }
    throw new Malformed(`variable-length number too long at byte ${this.pos}`);
  }
  skip(n: number): void {
    if (n > this.end - this.pos) throw new Malformed(`truncated at byte ${this.pos}`);
    this.pos += n;
  }
  slice(n: number): Uint8Array {
    this.skip(n);
    return this.bytes.subarray(this.pos - n, this.pos);
  }
  sub(n: number): Reader {
    const from = this.pos;
    this.skip(n);
    const r = new Reader(this.bytes, this.pos);
    r.pos = from;
    return r;
  }
}

const channelDataBytes = (status: number): number => ((status & 0xf0) === 0xc0 || (status & 0xf0) === 0xd0 ? 1 : 2);

function readMeta(r: Reader, tick: number, out: TrackEvent[]): boolean {
  const kind = r.u8();
  const data = r.slice(r.vlq());
  if (kind === 0x2f) return true; // end of track
  if (kind === META_TEMPO && data.length >= 3) {
    const us = (data[0] << 16) | (data[1] << 8) | data[2];
    if (us > 0) out.push({ type: 'tempo', tick, microsecondsPerQuarter: us });
  } else if (kind === META_TIME_SIGNATURE && data.length >= 2 && data[0] > 0 && data[1] < 8) {
    out.push({ type: 'timeSignature', tick, numerator: data[0], denominator: 1 << data[1] });
  }
  return false;
}

function readTrack(r: Reader): Track {
  const events: TrackEvent[] = [];
  let tick = 0;
  let running = 0;
  while (!r.atEnd) {
    tick += r.vlq();
    let status = r.u8();
    if (status === 0xff) {
      if (readMeta(r, tick, events)) break;
      continue;
    }
    if (status === 0xf0 || status === 0xf7) { r.skip(r.vlq()); running = 0; continue; }
    if (status < 0x80) {
      if (running === 0) throw new Malformed(`data byte without a status at byte ${r.pos - 1}`);
      status = running;
      r.pos--;
    } else if (status >= 0xf0) {
      throw new Malformed(`system message ${status.toString(16)} in a track at byte ${r.pos - 1}`);
    }
    running = status;
    const a = r.u8();
    const b = channelDataBytes(status) === 2 ? r.u8() : 0;
    if ((a | b) & 0x80) throw new Malformed(`bad data byte at byte ${r.pos - 1}`);
    const kind = status & 0xf0;
    if (kind === 0x90 || kind === 0x80) {
      // A note-on of velocity 0 is a note-off.
      events.push({ type: 'note', on: kind === 0x90 && b > 0, tick, channel: status & 0x0f, key: a, velocity: b });
    }
  }
  return { events, endTick: tick };
}

function readSmf(bytes: Uint8Array): SmfFile {
  const r = new Reader(bytes);
  if (bytes.length < 4 || r.tag() !== 'MThd') throw new Malformed('no MThd header');
  const header = r.sub(r.u32());
  header.u16(); // the format does not change how the chunks are read
  const count = header.u16();
  const division = header.u16();
  const framed = (division & 0x8000) !== 0;
  // Frame-based files have no quarter note; they are shown as if at the default
  // tempo, so that seconds stay right.
  const ticksPerSecond = ((0x100 - (division >> 8)) & 0xff) * (division & 0xff);
  const ppq = framed ? Math.max(1, Math.round((ticksPerSecond * DEFAULT_TEMPO) / MICROSECONDS)) : division || DEFAULT_PPQ;
  const tracks: Track[] = [];
  while (!r.atEnd && tracks.length < count) {
    const id = r.tag();
    const body = r.sub(r.u32());
    if (id === 'MTrk') tracks.push(readTrack(body)); // other chunks are skipped, as the format allows
  }
  return { ppq, framed, tracks };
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

// Keyed by tick: of two meta events at the same time the later one holds.
interface Collected {
  notes: SongNote[]; endTick: number; tempos: Map<number, Tempo>; timeSignatures: Map<number, TimeSignature>;
}

function collect(file: SmfFile, links: SourceLinks): Collected {
  const out: Collected = { notes: [], endTick: 0, tempos: new Map(), timeSignatures: new Map() };
  file.tracks.forEach((track, index) => {
    const chunk = index + 1;
    const open = new Map<number, SongNote>(); // channel * 128 + key
    const close = (slot: number, tick: number): void => {
      const note = open.get(slot);
      if (note) { note.endTick = tick; open.delete(slot); }
    };
    for (const ev of track.events) {
      if (ev.type === 'note' && ev.on) {
        const slot = ev.channel * 128 + ev.key;
        close(slot, ev.tick); // a second note-on before the off ends the first
        const src = links.take(chunk, ev.tick, ev.channel, ev.key);
        const note: SongNote = {
          id: out.notes.length, chunk, channel: ev.channel, key: ev.key, velocity: ev.velocity,
          startTick: ev.tick, endTick: ev.tick, line: src?.line ?? 0, column: src?.column ?? 0,
        };
        out.notes.push(note);
        open.set(slot, note);
      } else if (ev.type === 'note') {
        close(ev.channel * 128 + ev.key, ev.tick);
      } else if (ev.type === 'tempo') {
        if (!file.framed) out.tempos.set(ev.tick, { tick: ev.tick, microsecondsPerQuarter: ev.microsecondsPerQuarter });
      } else {
        out.timeSignatures.set(ev.tick, { tick: ev.tick, numerator: ev.numerator, denominator: ev.denominator });
      }
    }
    for (const slot of [...open.keys()]) close(slot, track.endTick); // unterminated notes end with their track
    out.endTick = Math.max(out.endTick, track.endTick);
  });
  return out;
}

// The last index whose item passes, for a test that holds for a prefix; 0 when none does.
function lastAtOrBefore(length: number, passes: (i: number) => boolean): number {
  let low = 0;
  let high = length - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (passes(mid)) low = mid; else high = mid - 1;
  }
  return low;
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
    return lastAtOrBefore(this.tempos.length, (i) => this.tempos[i].tick <= tick);
  }
  tickToSeconds(tick: number): number {
    const i = this.indexAtTick(tick);
    const t = this.tempos[i];
    return this.startSeconds[i] + ((tick - t.tick) * t.microsecondsPerQuarter) / (MICROSECONDS * this.ppq);
  }
  secondsToTick(seconds: number): number {
    const i = lastAtOrBefore(this.startSeconds.length, (k) => this.startSeconds[k] <= seconds);
    const t = this.tempos[i];
    return t.tick + ((seconds - this.startSeconds[i]) * MICROSECONDS * this.ppq) / t.microsecondsPerQuarter;
  }
  bpmAt(tick: number): number {
    return (60 * MICROSECONDS) / this.tempos[this.indexAtTick(tick)].microsecondsPerQuarter;
  }
}

// Pairs note-ons with their note-offs per chunk, channel and key; links each note-on to the
// source map entry of the same chunk, time, channel and key, in order.
export function readSong(midi: Uint8Array, sourceMap: SourceMapEntry[]): Song {
  const file = readSmf(midi);
  const ppq = file.ppq;
  const c = collect(file, new SourceLinks(sourceMap));
  const tempos = [...c.tempos.values()].sort((a, b) => a.tick - b.tick);
  if (tempos.length === 0 || tempos[0].tick > 0) tempos.unshift({ tick: 0, microsecondsPerQuarter: DEFAULT_TEMPO });
  const timeSignatures = [...c.timeSignatures.values()].sort((a, b) => a.tick - b.tick);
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
