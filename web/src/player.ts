/// <reference types="vite/client" />
// The SoundFont synthesizer: plays a compiled file in an AudioWorklet, and
// renders one without a sound card for checks.
import { Sequencer, WorkletSynthesizer } from 'spessasynth_lib';
import { BasicMIDI } from 'spessasynth_core';
import processorUrl from 'spessasynth_lib/dist/spessasynth_processor.min.js?url';
import type { Song } from './midi-song';

const POSITION_INTERVAL_MS = 33; // about 30 updates a second
const DEFAULT_SAMPLE_RATE = 44100;
const BANK_ID = 'main';

const soundFonts = new Map<string, Promise<ArrayBuffer>>();

// One download per URL; every user gets a copy, because the synthesizer takes it over.
async function soundFont(url: string): Promise<ArrayBuffer> {
  let p = soundFonts.get(url);
  if (!p) {
    p = fetch(url).then(async (r) => {
      if (!r.ok) throw new Error(`SoundFont ${url}: HTTP ${r.status}`);
      return r.arrayBuffer();
    });
    soundFonts.set(url, p);
    p.catch(() => soundFonts.delete(url));
  }
  return (await p).slice(0);
}

function copyOf(bytes: Uint8Array): ArrayBuffer {
  const out = new ArrayBuffer(bytes.byteLength);
  new Uint8Array(out).set(bytes);
  return out;
}

async function synthesizerFor(context: BaseAudioContext): Promise<WorkletSynthesizer> {
  await context.audioWorklet.addModule(processorUrl);
  const synth = new WorkletSynthesizer(context);
  synth.connect(context.destination);
  return synth;
}

interface Loaded { synth: WorkletSynthesizer; sequencer: Sequencer }

export class Player {
  onPosition: (seconds: number) => void = () => {};
  onEnd: () => void = () => {};

  private context: AudioContext | null = null;
  private engine: Promise<Loaded> | null = null;
  private loaded: Loaded | null = null;
  private duration = 0;
  private timer: ReturnType<typeof setInterval> | null = null;
  private isPlaying = false;
  private pausedAt = 0;
  private loading: Promise<void> = Promise.resolve();
  private generation = 0;

  constructor(private readonly soundFontUrl: string) {}

  get playing(): boolean { return this.isPlaying; }

  get position(): number {
    if (!this.loaded || !this.isPlaying) return this.pausedAt;
    return Math.min(this.duration, Math.max(0, this.loaded.sequencer.currentHighResolutionTime));
  }

  /**
   * Replaces the song; playback stops and the position goes back to the start.
   * Loads run one after another, and one overtaken by a newer load is skipped.
   */
  load(midi: Uint8Array, song: Song): Promise<void> {
    const generation = ++this.generation;
    const run = this.loading.catch(() => {}).then(() => {
      if (generation === this.generation) return this.loadNow(midi, song);
    });
    this.loading = run;
    return run;
  }

  private async loadNow(midi: Uint8Array, song: Song): Promise<void> {
    this.stop();
    const engine = await this.start();
    this.duration = song.tickToSeconds(song.endTick);
    this.pausedAt = 0;
    const ready = new Promise<void>((resolve, reject) => {
      engine.sequencer.eventHandler.addEvent('songChange', 'player-load', () => resolve());
      engine.sequencer.eventHandler.addEvent('midiError', 'player-load', (e) => reject(new Error(String(e))));
    });
    engine.sequencer.loadNewSongList([{ binary: copyOf(midi), fileName: 'song.mid' }]);
    engine.sequencer.pause();
    await ready;
    engine.sequencer.eventHandler.removeEvent('songChange', 'player-load');
    engine.sequencer.eventHandler.removeEvent('midiError', 'player-load');
    this.loaded = engine;
  }

  /** Browsers only start audio after a user gesture: call this from one. */
  async play(): Promise<void> {
    if (!this.loaded || this.isPlaying) return;
    if (this.context && this.context.state !== 'running') await this.context.resume();
    const seq = this.loaded.sequencer;
    if (this.pausedAt >= this.duration) this.pausedAt = 0;
    seq.currentTime = this.pausedAt;
    seq.play();
    this.isPlaying = true;
    this.timer = setInterval(() => this.tick(), POSITION_INTERVAL_MS);
  }

  /** Silences the song and keeps its position; seek(0) rewinds. */
  stop(): void {
    if (!this.isPlaying || !this.loaded) { this.isPlaying = false; return; }
    this.pausedAt = this.position;
    this.halt();
  }

  seek(seconds: number): void {
    const t = Math.min(this.duration, Math.max(0, seconds));
    this.pausedAt = t;
    if (this.loaded && this.isPlaying) this.loaded.sequencer.currentTime = t;
  }

  private halt(): void {
    this.isPlaying = false;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    if (this.loaded) {
      this.loaded.sequencer.pause();
      this.loaded.synth.stopAll(true);
    }
  }

  private tick(): void {
    if (!this.loaded) return;
    const seq = this.loaded.sequencer;
    const t = this.position;
    if (seq.isFinished || t >= this.duration) {
      this.halt();
      this.pausedAt = this.duration;
      this.onPosition(this.duration);
      this.onEnd();
      return;
    }
    this.onPosition(t);
  }

  private start(): Promise<Loaded> {
    if (!this.engine) {
      this.engine = (async () => {
        const context = new AudioContext();
        this.context = context;
        const synth = await synthesizerFor(context);
        await synth.soundBankManager.addSoundBank(await soundFont(this.soundFontUrl), BANK_ID);
        await synth.isReady;
        // The roll counts time from the file's start, so the sequencer must too.
        const sequencer = new Sequencer(synth, { skipToFirstNoteOn: false });
        sequencer.loopCount = 0;
        return { synth, sequencer };
      })();
      this.engine.catch(() => { this.engine = null; });
    }
    return this.engine;
  }
}

// Renders the first `seconds` of the file without a sound card; for tests and checks.
export async function renderOffline(soundFontUrl: string, midi: Uint8Array, seconds: number,
  sampleRate = DEFAULT_SAMPLE_RATE): Promise<Float32Array[]> {
  const context = new OfflineAudioContext(2, Math.max(1, Math.ceil(seconds * sampleRate)), sampleRate);
  const synth = await synthesizerFor(context);
  await synth.startOfflineRender({
    midiSequence: BasicMIDI.fromArrayBuffer(copyOf(midi), 'song.mid'),
    soundBankList: [{ bankOffset: 0, soundBankBuffer: await soundFont(soundFontUrl) }],
    loopCount: 0,
    sequencerOptions: { skipToFirstNoteOn: false },
  });
  const buffer = await context.startRendering();
  const channels: Float32Array[] = [];
  for (let i = 0; i < buffer.numberOfChannels; i++) channels.push(buffer.getChannelData(i));
  return channels;
}
