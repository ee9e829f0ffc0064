// Play, stop, the position slider, the time and the tempo. The synthesizer
// is made on the first press of Play, so that sound starts from a gesture.
import type { Song } from './midi-song';
import { Player } from './player';

export interface TransportElements {
  play: HTMLButtonElement; stop: HTMLButtonElement; slider: HTMLInputElement;
  time: HTMLElement; tempo: HTMLElement;
}

function clock(seconds: number): string {
  const s = Math.max(0, seconds);
  return `${Math.floor(s / 60)}:${(s % 60).toFixed(1).padStart(4, '0')}`;
}

export class Transport {
  onPlayhead: (tick: number | null) => void = () => {};
  private player: Player | null = null;
  private song: Song | null = null;
  private midi: Uint8Array | null = null;
  private loaded = false;
  private position = 0;

  constructor(private readonly ui: TransportElements, private readonly soundFontUrl: string) {
    ui.play.addEventListener('click', () => void this.play());
    ui.stop.addEventListener('click', () => this.stop());
    ui.slider.addEventListener('input', () => this.seek(Number(ui.slider.value)));
    this.show();
  }

  private get duration(): number {
    return this.song ? this.song.tickToSeconds(this.song.endTick) : 0;
  }

  get playing(): boolean {
    return this.player?.playing ?? false;
  }

  // A new result keeps the place; while playing, the new music goes on from there.
  async setSong(midi: Uint8Array | null, song: Song | null): Promise<void> {
    const wasPlaying = this.playing;
    this.midi = midi;
    this.song = song;
    this.loaded = false;
    this.position = Math.min(this.position, this.duration);
    this.ui.slider.max = String(this.duration);
    if (wasPlaying && this.player) {
      this.player.stop();
      if (midi && song) await this.play();
    }
    this.show();
  }

  // Another song starts from its beginning.
  rewind(): void {
    this.player?.stop();
    this.position = 0;
    this.show();
  }

  async play(): Promise<void> {
    if (!this.midi || !this.song) return;
    if (!this.player) {
      this.player = new Player(this.soundFontUrl);
      this.player.onPosition = (seconds) => this.moved(seconds);
      this.player.onEnd = () => { this.position = 0; this.show(); };
    }
    if (!this.loaded) {
      await this.player.load(this.midi, this.song);
      this.loaded = true;
    }
    if (this.position >= this.duration) this.position = 0;
    this.player.seek(this.position);
    await this.player.play();
    this.show();
  }

  stop(): void {
    if (this.player?.playing) this.position = this.player.position;
    this.player?.stop();
    this.show();
  }

  seek(seconds: number): void {
    this.position = Math.min(Math.max(seconds, 0), this.duration);
    if (this.loaded) this.player?.seek(this.position);
    this.show();
  }

  private moved(seconds: number): void {
    this.position = seconds;
    this.show();
  }

  private show(): void {
    const song = this.song;
    const playing = this.playing;
    this.ui.play.disabled = !song || playing;
    this.ui.stop.disabled = !playing;
    this.ui.slider.disabled = !song;
    this.ui.slider.value = String(this.position);
    this.ui.time.textContent = `${clock(this.position)} / ${clock(this.duration)}`;
    const tick = song ? song.secondsToTick(this.position) : null;
    this.ui.tempo.textContent = song && tick !== null ? `♩ = ${Math.round(song.bpmAt(tick) * 10) / 10}` : '♩ = –';
    this.onPlayhead(song && (playing || this.position > 0) ? tick : null);
  }
}
