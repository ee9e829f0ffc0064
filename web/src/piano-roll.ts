// The piano roll: a canvas with one row per key the song uses, notes coloured
// by channel, bars from the time signatures and a playhead.
import type { Song, SongNote } from './midi-song';

const KEY_COLUMN = 46;      // px, the keyboard at the left
const RULER = 22;           // px, the bar numbers at the top
const KEY_MARGIN = 2;       // rows above and below the song's range
const MIN_ROWS = 24;        // a short melody still gets a readable keyboard
const MAX_ROW_HEIGHT = 16;
const MIN_NOTE_WIDTH = 2;   // px, so that very short notes stay visible and clickable
const DRAG_THRESHOLD = 4;   // px before a press becomes a scroll
const ZOOM_STEP = 1.25;
const MIN_PX_PER_QUARTER = 2;
const MAX_PX_PER_QUARTER = 400;
const FIT_MIN_PX_PER_QUARTER = 12;
const FIT_MAX_PX_PER_QUARTER = 80;
const PLAYHEAD_LEAD = 0.1;  // of the view, kept before the playhead when it pages
const MIN_BAR_LABEL_GAP = 34; // px between bar numbers

// Sixteen colours far enough apart on a dark background, one per channel.
const CHANNEL_COLOURS = [
  '#4f9cff', '#ff6b6b', '#51cf66', '#fcc419', '#cc5de8', '#22b8cf', '#ff922b', '#94d82d',
  '#f783ac', '#adb5bd', '#845ef7', '#20c997', '#e8590c', '#74c0fc', '#d9480f', '#ffd8a8',
];

const THEME = {
  background: '#1b1e24', blackRow: '#16181d', octaveLine: '#2c313a',
  beatLine: '#252932', barLine: '#3d4452', ruler: '#22262e', rulerText: '#aab2c0',
  whiteKey: '#e9ecef', blackKey: '#343a40', keyText: '#495057', keyBorder: '#ced4da',
  playhead: '#ff4757', highlight: '#ffffff', emptyText: '#6c7686',
};

const BLACK_KEYS = new Set([1, 3, 6, 8, 10]);
const channelColour = (channel: number): string => CHANNEL_COLOURS[channel & 15];
const keyName = (key: number): string => `C${Math.floor(key / 12) - 1}`;

interface Rect { x: number; y: number; w: number; h: number }

export class PianoRoll {
  onNoteClick: (note: SongNote) => void = () => {};
  /** The notes the last frame drew, for checks. */
  drawnNoteCount = 0;

  private readonly root: HTMLDivElement;
  private readonly canvas: HTMLCanvasElement;
  private readonly ctx: CanvasRenderingContext2D;
  private song: Song | null = null;
  private emptyText = 'No notes yet';
  private playhead: number | null = null;
  private highlighted = new Set<number>();
  private lowKey = 48;
  private highKey = 72;
  private pxPerTick = 0.1;
  private scrollTick = 0;
  private width = 0;
  private height = 0;
  private drag: { x: number; tick: number; moved: boolean } | null = null;

  constructor(container: HTMLElement) {
    this.root = document.createElement('div');
    this.root.className = 'piano-roll';
    Object.assign(this.root.style, { position: 'relative', width: '100%', height: '100%', overflow: 'hidden' });
    this.canvas = document.createElement('canvas');
    // Touch drags scroll the roll, not the page.
    Object.assign(this.canvas.style, { display: 'block', width: '100%', height: '100%', cursor: 'default', touchAction: 'none' });
    this.canvas.setAttribute('role', 'img');
    this.canvas.setAttribute('aria-label', 'Piano roll');
    this.root.append(this.canvas, this.makeZoomButtons());
    container.append(this.root);
    const ctx = this.canvas.getContext('2d');
    if (!ctx) throw new Error('no 2D canvas');
    this.ctx = ctx;
    new ResizeObserver(() => this.resize()).observe(this.root);
    this.listen();
    this.resize();
  }

  // What the roll says while it has no song, in the page's language.
  setEmptyText(text: string): void {
    this.emptyText = text;
    if (!this.song) this.draw();
  }

  setSong(song: Song | null): void {
    const first = this.song === null;
    this.song = song;
    this.highlighted.clear();
    if (song) {
      this.fitKeys(song);
      // A recompiled song keeps the view; a first one is fitted.
      if (first) this.fitTime(song);
      this.clampScroll();
    }
    this.draw();
  }

  setPlayhead(tick: number | null): void {
    this.playhead = tick;
    if (tick !== null && !this.drag) {
      const view = this.viewTicks();
      if (tick < this.scrollTick || tick > this.scrollTick + view) {
        this.scrollTick = tick - view * PLAYHEAD_LEAD;
        this.clampScroll();
      }
    }
    this.draw();
  }

  highlight(notes: SongNote[]): void {
    this.highlighted = new Set(notes.map((n) => n.id));
    const view = this.viewTicks();
    const visible = notes.some((n) => n.endTick >= this.scrollTick && n.startTick <= this.scrollTick + view);
    if (notes.length > 0 && !visible) {
      this.scrollTick = Math.min(...notes.map((n) => n.startTick)) - view * PLAYHEAD_LEAD;
      this.clampScroll();
    }
    this.draw();
  }

  /** Client coordinates; the topmost note drawn there. */
  noteAt(x: number, y: number): SongNote | null {
    if (!this.song) return null;
    const r = this.canvas.getBoundingClientRect();
    const px = x - r.left;
    const py = y - r.top;
    if (px < KEY_COLUMN || py < RULER) return null;
    const notes = this.song.notes;
    for (let i = notes.length - 1; i >= 0; i--) {
      const n = this.noteRect(notes[i]);
      if (px >= n.x && px <= n.x + n.w && py >= n.y && py <= n.y + n.h) return notes[i];
    }
    return null;
  }

  /** Where a note is drawn, in client coordinates. */
  noteClientRect(note: SongNote): DOMRect {
    const r = this.canvas.getBoundingClientRect();
    const n = this.noteRect(note);
    return new DOMRect(r.left + n.x, r.top + n.y, n.w, n.h);
  }

  /** Shows the whole song, within readable zoom limits, from its start. */
  fitToSong(): void {
    if (!this.song) return;
    this.fitTime(this.song);
    this.clampScroll();
    this.draw();
  }

  zoom(factor: number, anchorX = KEY_COLUMN + (this.width - KEY_COLUMN) / 2): void {
    if (!this.song) return;
    const anchorTick = this.xToTick(anchorX);
    const perQuarter = this.pxPerTick * this.song.ppq * factor;
    const clamped = Math.min(MAX_PX_PER_QUARTER, Math.max(MIN_PX_PER_QUARTER, perQuarter));
    this.pxPerTick = clamped / this.song.ppq;
    this.scrollTick = anchorTick - (anchorX - KEY_COLUMN) / this.pxPerTick;
    this.clampScroll();
    this.draw();
  }

  private makeZoomButtons(): HTMLDivElement {
    const box = document.createElement('div');
    Object.assign(box.style, { position: 'absolute', right: '6px', top: '2px', display: 'flex', gap: '2px' });
    for (const [label, factor, title] of [['−', 1 / ZOOM_STEP, 'Zoom out'], ['+', ZOOM_STEP, 'Zoom in']] as const) {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.title = title;
      b.setAttribute('aria-label', title);
      Object.assign(b.style, {
        width: '22px', height: '18px', padding: '0', lineHeight: '16px', fontSize: '13px',
        border: '1px solid #4a5160', borderRadius: '3px', background: '#2b303a', color: '#dde2ea',
        cursor: 'pointer',
      });
      b.addEventListener('click', () => this.zoom(factor));
      box.append(b);
    }
    return box;
  }

  private listen(): void {
    this.canvas.addEventListener('wheel', (e) => {
      if (!this.song) return;
      e.preventDefault();
      if (e.ctrlKey || e.metaKey) {
        const r = this.canvas.getBoundingClientRect();
        this.zoom(e.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP, Math.max(KEY_COLUMN, e.clientX - r.left));
        return;
      }
      const delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
      this.scrollTick += delta / this.pxPerTick;
      this.clampScroll();
      this.draw();
    }, { passive: false });
    this.canvas.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      this.drag = { x: e.clientX, tick: this.scrollTick, moved: false };
      this.canvas.setPointerCapture(e.pointerId);
    });
    this.canvas.addEventListener('pointermove', (e) => {
      if (!this.drag) {
        this.canvas.style.cursor = this.noteAt(e.clientX, e.clientY) ? 'pointer' : 'default';
        return;
      }
      const dx = e.clientX - this.drag.x;
      if (Math.abs(dx) > DRAG_THRESHOLD) this.drag.moved = true;
      if (this.drag.moved) {
        this.canvas.style.cursor = 'grabbing';
        this.scrollTick = this.drag.tick - dx / this.pxPerTick;
        this.clampScroll();
        this.draw();
      }
    });
    const end = (e: PointerEvent, click: boolean): void => {
      const drag = this.drag;
      this.drag = null;
      this.canvas.style.cursor = 'default';
      if (!drag || drag.moved || !click) return;
      const note = this.noteAt(e.clientX, e.clientY);
      if (note) this.onNoteClick(note);
    };
    this.canvas.addEventListener('pointerup', (e) => end(e, true));
    this.canvas.addEventListener('pointercancel', (e) => end(e, false));
  }

  private resize(): void {
    const dpr = window.devicePixelRatio || 1;
    const wasHidden = this.width <= 1;
    this.width = Math.max(1, this.root.clientWidth);
    this.height = Math.max(1, this.root.clientHeight);
    this.canvas.width = Math.round(this.width * dpr);
    this.canvas.height = Math.round(this.height * dpr);
    this.ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    // A song set before the roll was laid out was fitted to no width at all.
    if (wasHidden && this.width > 1 && this.song) this.fitTime(this.song);
    this.clampScroll();
    this.draw();
  }

  private fitKeys(song: Song): void {
    if (song.notes.length === 0) { this.lowKey = 48; this.highKey = 72; return; }
    let low = 127;
    let high = 0;
    for (const n of song.notes) { low = Math.min(low, n.key); high = Math.max(high, n.key); }
    low -= KEY_MARGIN;
    high += KEY_MARGIN;
    const missing = MIN_ROWS - (high - low + 1);
    if (missing > 0) { low -= Math.floor(missing / 2); high += Math.ceil(missing / 2); }
    this.lowKey = Math.max(0, low);
    this.highKey = Math.min(127, high);
  }

  private fitTime(song: Song): void {
    const end = Math.max(song.endTick, song.ppq * 4);
    const perQuarter = ((this.width - KEY_COLUMN) * song.ppq) / end;
    this.pxPerTick = Math.min(FIT_MAX_PX_PER_QUARTER, Math.max(FIT_MIN_PX_PER_QUARTER, perQuarter)) / song.ppq;
    this.scrollTick = 0;
  }

  private clampScroll(): void {
    const end = this.song ? this.song.endTick : 0;
    const max = Math.max(0, end - this.viewTicks() * (1 - PLAYHEAD_LEAD));
    this.scrollTick = Math.min(max, Math.max(0, this.scrollTick));
  }

  private viewTicks(): number { return Math.max(1, this.width - KEY_COLUMN) / this.pxPerTick; }
  private rows(): number { return this.highKey - this.lowKey + 1; }
  private rowHeight(): number { return Math.min(MAX_ROW_HEIGHT, (this.height - RULER) / this.rows()); }
  private tickToX(tick: number): number { return KEY_COLUMN + (tick - this.scrollTick) * this.pxPerTick; }
  private xToTick(x: number): number { return this.scrollTick + (x - KEY_COLUMN) / this.pxPerTick; }
  private keyToY(key: number): number { return RULER + (this.highKey - key) * this.rowHeight(); }

  private noteRect(n: SongNote): Rect {
    const x = this.tickToX(n.startTick);
    const w = Math.max(MIN_NOTE_WIDTH, (n.endTick - n.startTick) * this.pxPerTick - 1);
    const h = this.rowHeight();
    return { x, y: this.keyToY(n.key) + (h > 4 ? 1 : 0), w, h: h > 4 ? h - 2 : h };
  }

  private draw(): void {
    const c = this.ctx;
    c.fillStyle = THEME.background;
    c.fillRect(0, 0, this.width, this.height);
    this.drawnNoteCount = 0;
    if (!this.song) {
      c.fillStyle = THEME.emptyText;
      c.font = '13px system-ui, sans-serif';
      c.textAlign = 'center';
      c.textBaseline = 'middle';
      c.fillText(this.emptyText, this.width / 2, this.height / 2);
      return;
    }
    this.drawRows();
    this.drawBars(this.song);
    this.drawNotes(this.song);
    this.drawPlayhead();
    this.drawKeys();
  }

  private drawRows(): void {
    const c = this.ctx;
    const h = this.rowHeight();
    for (let key = this.lowKey; key <= this.highKey; key++) {
      const y = this.keyToY(key);
      if (BLACK_KEYS.has(key % 12)) { c.fillStyle = THEME.blackRow; c.fillRect(KEY_COLUMN, y, this.width, h); }
      if (key % 12 === 0) { c.fillStyle = THEME.octaveLine; c.fillRect(KEY_COLUMN, y + h - 1, this.width, 1); }
    }
  }

  // Bars restart at each time signature, as a sequencer counts them.
  private drawBars(song: Song): void {
    const c = this.ctx;
    const bottom = RULER + this.rows() * this.rowHeight();
    const viewEnd = this.xToTick(this.width);
    c.fillStyle = THEME.ruler;
    c.fillRect(0, 0, this.width, RULER);
    c.font = '11px system-ui, sans-serif';
    c.textAlign = 'left';
    c.textBaseline = 'middle';
    let bar = 1;
    let lastLabelX = -Infinity;
    const end = Math.max(song.endTick, viewEnd);
    song.timeSignatures.forEach((ts, i) => {
      const next = i + 1 < song.timeSignatures.length ? song.timeSignatures[i + 1].tick : end + 1;
      const beat = (song.ppq * 4) / ts.denominator;
      const barTicks = beat * ts.numerator;
      for (let t = ts.tick; t < next && t <= end; t += barTicks, bar++) {
        if (t + barTicks < this.scrollTick || t > viewEnd) continue;
        const x = Math.round(this.tickToX(t));
        if (beat * this.pxPerTick >= 6) {
          c.fillStyle = THEME.beatLine;
          for (let b = 1; b < ts.numerator; b++) c.fillRect(Math.round(this.tickToX(t + b * beat)), RULER, 1, bottom - RULER);
        }
        if (x < KEY_COLUMN) continue;
        c.fillStyle = THEME.barLine;
        c.fillRect(x, RULER - 6, 1, bottom - RULER + 6);
        if (x - lastLabelX >= MIN_BAR_LABEL_GAP) {
          c.fillStyle = THEME.rulerText;
          const sig = t === ts.tick && (i > 0 || song.timeSignatures.length > 1 || ts.numerator !== 4 || ts.denominator !== 4)
            ? `  ${ts.numerator}/${ts.denominator}` : '';
          c.fillText(`${bar}${sig}`, x + 3, RULER / 2 - 1);
          lastLabelX = x;
        }
      }
    });
  }

  private drawNotes(song: Song): void {
    const c = this.ctx;
    const viewEnd = this.xToTick(this.width);
    const later: Rect[] = [];
    for (const n of song.notes) {
      if (n.endTick < this.scrollTick || n.startTick > viewEnd) continue;
      const r = this.noteRect(n);
      if (r.x + r.w < KEY_COLUMN) continue;
      this.drawnNoteCount++;
      if (this.highlighted.has(n.id)) { later.push(r); continue; }
      c.globalAlpha = this.highlighted.size > 0 ? 0.55 : 0.5 + 0.5 * (n.velocity / 127);
      c.fillStyle = channelColour(n.channel);
      c.fillRect(r.x, r.y, r.w, r.h);
    }
    c.globalAlpha = 1;
    // Highlighted notes go on top, white with a ring, so they show in a dense chord.
    for (const r of later) {
      c.fillStyle = THEME.highlight;
      c.fillRect(r.x, r.y, r.w, r.h);
      c.strokeStyle = THEME.playhead;
      c.lineWidth = 2;
      c.strokeRect(r.x - 1.5, r.y - 1.5, r.w + 3, r.h + 3);
    }
  }

  private drawPlayhead(): void {
    if (this.playhead === null) return;
    const x = Math.round(this.tickToX(this.playhead));
    if (x < KEY_COLUMN || x > this.width) return;
    const c = this.ctx;
    c.fillStyle = THEME.playhead;
    c.fillRect(x - 1, 0, 2, this.height);
    c.beginPath();
    c.moveTo(x - 5, 0); c.lineTo(x + 5, 0); c.lineTo(x, 7); c.closePath();
    c.fill();
  }

  private drawKeys(): void {
    const c = this.ctx;
    const h = this.rowHeight();
    c.fillStyle = THEME.ruler;
    c.fillRect(0, 0, KEY_COLUMN, RULER);
    c.fillStyle = THEME.keyBorder;
    c.fillRect(0, RULER, KEY_COLUMN, this.rows() * h);
    for (let key = this.lowKey; key <= this.highKey; key++) {
      const y = this.keyToY(key);
      const black = BLACK_KEYS.has(key % 12);
      c.fillStyle = black ? THEME.blackKey : THEME.whiteKey;
      if (black) c.fillRect(0, y, KEY_COLUMN * 0.6, h);
      else c.fillRect(0, y, KEY_COLUMN - 1, Math.max(1, h - (h > 4 ? 0.5 : 0)));
    }
    c.font = `${Math.min(11, Math.max(8, h + 2))}px system-ui, sans-serif`;
    c.textAlign = 'right';
    c.textBaseline = 'middle';
    c.fillStyle = THEME.keyText;
    for (let key = this.lowKey; key <= this.highKey; key++) {
      if (key % 12 === 0) c.fillText(keyName(key), KEY_COLUMN - 4, this.keyToY(key) + h / 2);
    }
    c.fillStyle = THEME.barLine;
    c.fillRect(KEY_COLUMN - 1, 0, 1, this.height);
  }
}
