// The song model, the piano roll and the synthesizer, driven in a headless browser.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  SOUNDFONT_URL, off, on, program, startHarness, tempo, timeSignature, webDir, writeSmf,
} from './helpers.mjs';

const PPQ = 480;

// A conductor chunk with 3/4 and a tempo change at bar 2, a chord (one note ended
// by a velocity-0 note-on), a key struck again before its note-off, and a drum.
const song = writeSmf(PPQ, [
  [timeSignature(0, 3, 4), tempo(0, 120), tempo(1440, 60)],
  [
    program(0, 0, 0),
    on(0, 0, 60), on(0, 0, 64), on(0, 0, 67),
    off(480, 0, 60), on(480, 0, 64, 0), off(480, 0, 67),
    on(480, 0, 72), on(720, 0, 72, 90), off(960, 0, 72), off(1200, 0, 72),
  ],
  [on(1440, 9, 36, 120), off(1920, 9, 36)],
]);

const sourceMap = [
  { chunk: 2, time: 0, channel: 0, key: 60, line: 3, column: 1 },
  { chunk: 2, time: 0, channel: 0, key: 64, line: 3, column: 3 },
  { chunk: 2, time: 0, channel: 0, key: 67, line: 3, column: 5 },
  { chunk: 2, time: 480, channel: 0, key: 72, line: 4, column: 1 },
  { chunk: 2, time: 720, channel: 0, key: 72, line: 4, column: 4 },
  { chunk: 3, time: 1440, channel: 9, key: 36, line: 7, column: 2 },
];

// chunk, channel, key, velocity, start, end, line, column
const expectedNotes = [
  [2, 0, 60, 100, 0, 480, 3, 1],
  [2, 0, 64, 100, 0, 480, 3, 3],
  [2, 0, 67, 100, 0, 480, 3, 5],
  [2, 0, 72, 100, 480, 720, 4, 1],
  [2, 0, 72, 90, 720, 960, 4, 4],
  [3, 9, 36, 120, 1440, 1920, 7, 2],
];

// Melody, chords, bass and drums over six bars of 4/4 and two of 3/4, to look at.
function fullerSong() {
  const melody = [72, 74, 76, 77, 79, 77, 76, 74, 72, 71, 72, 74, 76, 79, 84, 79];
  const chords = [[60, 64, 67], [57, 60, 64], [53, 57, 60], [55, 59, 62]];
  const tracks = [[tempo(0, 132), timeSignature(0, 4, 4), timeSignature(PPQ * 24, 3, 4)], [], [], [], []];
  melody.forEach((key, i) => tracks[1].push(on(i * PPQ * 2, 0, key), off(i * PPQ * 2 + PPQ * 1.5, 0, key)));
  for (let bar = 0; bar < 8; bar++) {
    const [start, length] = bar < 6 ? [bar * PPQ * 4, PPQ * 4] : [PPQ * 24 + (bar - 6) * PPQ * 3, PPQ * 3];
    for (const key of chords[bar % 4]) tracks[2].push(on(start, 1, key, 80), off(start + length, 1, key));
    tracks[3].push(on(start, 2, chords[bar % 4][0] - 24), off(start + length / 2, 2, chords[bar % 4][0] - 24));
    for (let beat = 0; beat < length / PPQ; beat++) {
      const drum = beat % 2 === 0 ? 36 : 38;
      tracks[4].push(on(start + beat * PPQ, 9, drum, 110), off(start + beat * PPQ + PPQ / 4, 9, drum));
      tracks[4].push(on(start + beat * PPQ + PPQ / 2, 9, 42, 70), off(start + beat * PPQ + PPQ * 0.75, 9, 42));
    }
  }
  return writeSmf(PPQ, tracks);
}

let harness;
before(async () => { harness = await startHarness(); });
after(async () => {
  assert.deepEqual(harness.errors, []);
  await harness.close();
});

describe('readSong', () => {
  test('pairs notes, reads the tempo map and the time signatures, links the source', async () => {
    const r = await harness.page.evaluate(({ bytes, map }) => {
      const s = window.harness.readSong(new Uint8Array(bytes), map);
      return {
        ppq: s.ppq, endTick: s.endTick, tempos: s.tempos, timeSignatures: s.timeSignatures,
        notes: s.notes.map((n) => [n.chunk, n.channel, n.key, n.velocity, n.startTick, n.endTick, n.line, n.column]),
        ids: s.notes.map((n) => n.id),
        seconds: [0, 960, 1440, 1920].map((t) => s.tickToSeconds(t)),
        ticks: [0, 1, 1.5, 2.5].map((t) => s.secondsToTick(t)),
        bpm: [0, 1439, 1440].map((t) => s.bpmAt(t)),
      };
    }, { bytes: song, map: sourceMap });
    assert.equal(r.ppq, PPQ);
    assert.deepEqual(r.notes, expectedNotes);
    assert.deepEqual(r.ids, [0, 1, 2, 3, 4, 5]);
    assert.equal(r.endTick, 1920);
    assert.deepEqual(r.timeSignatures, [{ tick: 0, numerator: 3, denominator: 4 }]);
    assert.deepEqual(r.tempos, [{ tick: 0, microsecondsPerQuarter: 500000 }, { tick: 1440, microsecondsPerQuarter: 1000000 }]);
    assert.deepEqual(r.seconds, [0, 1, 1.5, 2.5]);
    assert.deepEqual(r.ticks, [0, 960, 1440, 1920]);
    assert.deepEqual(r.bpm, [120, 120, 60]);
  });

  test('defaults: 4/4 and 120 until the first events, unknown source is 0, bad bytes throw', async () => {
    const bare = writeSmf(96, [[on(0, 2, 50), off(96, 2, 50), timeSignature(384, 6, 8)]]);
    const broken = [
      ['empty', []],
      ['no header', [0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, 0]],
      ['cut inside a chunk length', bare.slice(0, 20)],
      ['cut inside a note', bare.slice(0, 25)],
      ['data byte first', writeSmf(96, [[[0, 0x40, 0x40]]])],
    ];
    const r = await harness.page.evaluate(({ bytes, broken }) => {
      const s = window.harness.readSong(new Uint8Array(bytes), []);
      const errors = broken.map(([name, b]) => {
        try { window.harness.readSong(new Uint8Array(b), []); return `${name}: read`; } catch (e) { return `${name}: ${e.message}`; }
      });
      return { ts: s.timeSignatures, tempos: s.tempos, note: s.notes[0], endTick: s.endTick, errors };
    }, { bytes: bare, broken });
    assert.deepEqual(r.ts, [{ tick: 0, numerator: 4, denominator: 4 }, { tick: 384, numerator: 6, denominator: 8 }]);
    assert.deepEqual(r.tempos, [{ tick: 0, microsecondsPerQuarter: 500000 }]);
    assert.equal(r.note.line, 0);
    assert.equal(r.note.column, 0);
    assert.equal(r.endTick, 384);
    for (const e of r.errors) assert.match(e, /: not a readable MIDI file: /);
  });
});

describe('PianoRoll', () => {
  test('draws every note, finds each at its drawn place, reports clicks', async () => {
    const { page } = harness;
    const r = await page.evaluate(({ bytes, map }) => {
      const h = window.harness;
      const s = h.readSong(new Uint8Array(bytes), map);
      h.song = s;
      h.clicked = [];
      h.roll.onNoteClick = (n) => h.clicked.push(n.id);
      h.roll.setSong(s);
      const found = s.notes.map((n) => {
        const b = h.roll.noteClientRect(n);
        return { id: n.id, at: h.roll.noteAt(b.x + b.width / 2, b.y + b.height / 2)?.id ?? null, x: b.x + b.width / 2, y: b.y + b.height / 2 };
      });
      const keyColumn = h.roll.noteAt(found[0].x - 200, found[0].y);
      return { drawn: h.roll.drawnNoteCount, found, keyColumn };
    }, { bytes: song, map: sourceMap });
    assert.equal(r.drawn, expectedNotes.length);
    for (const f of r.found) assert.equal(f.at, f.id);
    assert.equal(r.keyColumn, null);
    const drum = r.found[5];
    await page.mouse.click(drum.x, drum.y);
    assert.deepEqual(await page.evaluate(() => window.harness.clicked), [5]);
  });

  test('zooming in keeps fewer notes on screen and the playhead pages the view', async () => {
    const r = await harness.page.evaluate(() => {
      const { roll, song } = window.harness;
      const before = roll.noteClientRect(song.notes[5]).x;
      for (let i = 0; i < 12; i++) roll.zoom(1.25, 60);
      const zoomedDrawn = roll.drawnNoteCount;
      roll.setPlayhead(1700);
      const drum = roll.noteClientRect(song.notes[5]);
      const box = document.getElementById('roll').getBoundingClientRect();
      return { before, zoomedDrawn, drumVisible: drum.x < box.right && drum.right > box.left };
    });
    assert.ok(r.zoomedDrawn < expectedNotes.length);
    assert.ok(r.drumVisible);
    await harness.page.evaluate(() => { for (let i = 0; i < 12; i++) window.harness.roll.zoom(0.8); });
  });

  test('a screenshot of a fuller song with highlighted notes and a playhead', async () => {
    const { page } = harness;
    await page.evaluate(({ bytes, playhead, chordTick }) => {
      const { readSong, roll } = window.harness;
      const s = readSong(new Uint8Array(bytes), []);
      roll.setSong(s);
      roll.fitToSong();
      roll.setPlayhead(playhead);
      roll.highlight(s.notes.filter((n) => n.channel === 1 && n.startTick === chordTick));
    }, { bytes: fullerSong(), playhead: PPQ * 9.5, chordTick: PPQ * 12 });
    const dir = join(webDir, 'test-results');
    mkdirSync(dir, { recursive: true });
    await page.locator('#roll').screenshot({ path: join(dir, 'roll.png') });
  });
});

describe('Player', () => {
  test('plays, reports its position, seeks and ends', async () => {
    const short = writeSmf(PPQ, [[tempo(0, 240)], [program(0, 0, 0), on(0, 0, 60), off(480, 0, 60), on(960, 0, 64), off(1440, 0, 64)]]);
    const r = await harness.page.evaluate(async ({ bytes, url }) => {
      const { Player, readSong } = window.harness;
      const midi = new Uint8Array(bytes);
      const song = readSong(midi, []);
      const player = new Player(url);
      const positions = [];
      player.onPosition = (s) => positions.push(s);
      const ended = new Promise((resolve) => { player.onEnd = resolve; });
      await player.load(midi, song);
      const loadedAt = player.position;
      await player.play();
      const playing = player.playing;
      while (positions.length < 3) await new Promise((resolve) => setTimeout(resolve, 20));
      player.seek(0.5);
      await ended;
      return { loadedAt, playing, positions, after: player.playing, end: player.position, duration: song.tickToSeconds(song.endTick) };
    }, { bytes: short, url: SOUNDFONT_URL });
    assert.equal(r.loadedAt, 0);
    assert.ok(r.playing);
    assert.ok(r.positions.every((p, i) => i === 0 || p >= r.positions[i - 1]), `positions go forward: ${r.positions}`);
    assert.ok(r.positions.some((p) => p >= 0.5), 'the seek moved the position');
    assert.equal(r.after, false);
    assert.equal(r.end, r.duration);
  });
});

describe('renderOffline', () => {
  test('is silent before the first note at 1 s and sounds after it', async () => {
    const late = writeSmf(PPQ, [[tempo(0, 120)], [program(0, 0, 0), on(960, 0, 60), off(1920, 0, 60)]]);
    const sampleRate = 22050;
    const r = await harness.page.evaluate(async ({ bytes, url, sampleRate }) => {
      const channels = await window.harness.renderOffline(url, new Uint8Array(bytes), 2, sampleRate);
      const rms = (from, to) => {
        let sum = 0;
        let n = 0;
        for (const c of channels) for (let i = Math.floor(from * sampleRate); i < to * sampleRate; i++, n++) sum += c[i] * c[i];
        return Math.sqrt(sum / n);
      };
      const first = channels[0].findIndex((v) => Math.abs(v) > 1e-3);
      return { count: channels.length, length: channels[0].length, before: rms(0, 0.95), after: rms(1.05, 1.5), first: first / sampleRate };
    }, { bytes: late, url: SOUNDFONT_URL, sampleRate });
    assert.equal(r.count, 2);
    assert.equal(r.length, 2 * sampleRate);
    assert.ok(r.before < 1e-4, `level before the first note: ${r.before}`);
    assert.ok(r.after > 5e-3, `level after the first note: ${r.after}`);
    assert.ok(r.first > 0.95 && r.first < 1.1, `sound starts at ${r.first} s`);
  });
});
