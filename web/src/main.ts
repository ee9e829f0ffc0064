// The playground: the editor, the compiler in its worker, the messages,
// the piano roll and the player, tied together.
import { basicSetup } from 'codemirror';
import { EditorView, keymap } from '@codemirror/view';
import { EditorState } from '@codemirror/state';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import './style.css';
import type { CompileReply, DiagnosticRecord } from './compile-protocol';
import { CompilerClient } from './compiler-client';
import { editorDiagnostics, renderList } from './diagnostics';
import { initialLanguage, say, type Language, type Word } from './i18n';
import { readSong, type Song, type SongNote } from './midi-song';
import { mmlHighlight, mmlLanguage } from './mml-language';
import { OptionsPanel } from './options-panel';
import { PianoRoll } from './piano-roll';
import { renderOffline } from './player';
import { bytePosition, byteColumnAt, characterPosition } from './positions';
import { download, loadExample, loadExampleIndex, loadSupportFiles, midiName, readLocalFile,
  SongSaver, type ExampleIndex } from './song-io';
import { SongFile } from './text-encoding';
import { Transport } from './transport';

const compileDelayMs = 300;
const byId = <T extends HTMLElement>(id: string): T => document.getElementById(id) as T;

let language: Language = initialLanguage();
let file = SongFile.fromText('song.mml', 'P: T120 L4 O4 C D E F G2;\n');
let reply: CompileReply | null = null;
let song: Song | null = null;
let compileTimer: number | undefined;
let examples: ExampleIndex = { songs: [], files: [] };
let compiledCount = 0;

const compiler = new CompilerClient();
const optionsPanel = new OptionsPanel(byId<HTMLFormElement>('options'));
const roll = new PianoRoll(byId('roll'));
const saver = new SongSaver();
const transport = new Transport({
  play: byId('play'), stop: byId('stop'), slider: byId('position'), time: byId('time'), tempo: byId('tempo'),
}, new URL('soundfont/TimGM6mb.sf2', document.baseURI).href);
transport.onPlayhead = (tick) => roll.setPlayhead(tick);

const view = new EditorView({
  parent: byId('editor'),
  state: editorState(file.text),
});

function editorState(text: string): EditorState {
  return EditorState.create({
    doc: text,
    extensions: [
      keymap.of([{ key: 'Mod-s', preventDefault: true, run: () => { void saveSong(); return true; } }]),
      basicSetup, mmlLanguage, mmlHighlight, lintGutter(),
      EditorView.updateListener.of((update) => {
        if (update.docChanged) {
          file.edited = true;
          showSongName();
          scheduleCompile(compileDelayMs);
        }
        if (update.selectionSet || update.docChanged) highlightAtCursor();
      }),
    ],
  });
}

function songBytes(): Uint8Array {
  return file.bytes((lineBreak) => view.state.doc.sliceString(0, view.state.doc.length, lineBreak));
}

function scheduleCompile(delay: number): void {
  window.clearTimeout(compileTimer);
  compiler.supersede();
  compileTimer = window.setTimeout(() => {
    compiler.compile({ bytes: songBytes(), name: file.name, options: optionsPanel.words(),
      english: language === 'en', lint: optionsPanel.read().lint });
  }, delay);
}

function setStatus(state: 'busy' | 'done' | 'failed', text: string): void {
  const status = byId('status');
  status.dataset.state = state;
  status.dataset.song = file.name;
  status.textContent = text;
}

compiler.onBusy = (busy) => { if (busy) setStatus('busy', say('compiling', language)); };
compiler.onResult = (result) => {
  reply = result;
  song = result.midi ? readSong(result.midi, result.sourceMap) : null;
  roll.setSong(song);
  void transport.setSong(result.midi, song);
  showDiagnostics();
  highlightAtCursor();
  byId('note-count').textContent = song ? `${song.notes.length} ${say('notes', language)}` : '';
  (byId('download') as HTMLButtonElement).disabled = !result.midi;
  compiledCount += 1;
  document.body.dataset.compiled = String(compiledCount);
  if (result.failure) setStatus('failed', say('moduleFailed', language));
  else setStatus(result.midi ? 'done' : 'failed', say(result.midi ? 'compiled' : 'failed', language));
};

function showDiagnostics(): void {
  const records = reply?.diagnostics ?? [];
  view.dispatch(setDiagnostics(view.state, editorDiagnostics(view.state.doc, records, file.name, language)));
  renderList(byId('diagnostics'), records, language, file.name, say('noMessages', language), goToMessage);
}

function goToMessage(record: DiagnosticRecord): void {
  const at = characterPosition(view.state.doc, record.line ?? 1, record.column ?? 1);
  view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  view.focus();
}

// Source map columns are bytes of the compiled text; the conversion is positions.ts's.
roll.onNoteClick = (note: SongNote) => {
  if (note.line < 1) return;
  const at = bytePosition(view.state.doc, note.line, Math.max(note.column, 1), file.encoding);
  view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  view.focus();
};

// The notes made by the note whose letter is at the cursor, or just before it in the same word.
function notesAtCursor(): SongNote[] {
  if (!song) return [];
  const doc = view.state.doc;
  const head = view.state.selection.main.head;
  const { line, column } = byteColumnAt(doc, head, file.encoding);
  const onLine = song.notes.filter((n) => n.line === line && n.column >= 1 && n.column <= column);
  if (onLine.length === 0) return [];
  const nearest = Math.max(...onLine.map((n) => n.column));
  const start = bytePosition(doc, line, nearest, file.encoding);
  if (/\s/.test(doc.sliceString(start, head))) return [];
  return onLine.filter((n) => n.column === nearest);
}

let highlighted: SongNote[] = [];

function highlightAtCursor(): void {
  highlighted = notesAtCursor();
  roll.highlight(highlighted);
}

async function saveSong(): Promise<void> {
  await saver.save(file, songBytes());
}

function showSongName(): void {
  const label = file.encoding === 'shift_jis' ? 'Shift-JIS' : 'UTF-8';
  byId('song-name').textContent = `${file.name} · ${label}${file.edited ? ` · ${say('edited', language)}` : ''}`;
}

function openSong(next: SongFile): void {
  file = next;
  reply = null;
  transport.rewind();
  view.setState(editorState(next.text));
  showSongName();
  scheduleCompile(0);
}

function applyLanguage(): void {
  document.documentElement.lang = language;
  (byId('language') as HTMLSelectElement).value = language;
  for (const el of document.querySelectorAll<HTMLElement>('[data-word]')) {
    el.textContent = say(el.dataset.word as Word, language);
  }
  showSongName();
  showDiagnostics();
  if (song) byId('note-count').textContent = `${song.notes.length} ${say('notes', language)}`;
  roll.setEmptyText(say('noNotes', language));
}

async function chooseExample(name: string): Promise<void> {
  const entry = examples.songs.find((s) => s.file === name);
  if (!entry) return;
  optionsPanel.applyWords(entry.options);
  openSong(await loadExample(entry.file));
}

function wireToolbar(): void {
  const select = byId<HTMLSelectElement>('examples');
  select.addEventListener('change', () => void chooseExample(select.value));
  const input = byId<HTMLInputElement>('file-input');
  byId('open').addEventListener('click', () => input.click());
  input.addEventListener('change', async () => {
    const chosen = input.files?.[0];
    if (chosen) openSong(await readLocalFile(chosen));
    input.value = '';
  });
  byId('save').addEventListener('click', () => void saveSong());
  byId('download').addEventListener('click', () => {
    if (reply?.midi) download(reply.midi, midiName(file.name), 'audio/midi');
  });
  byId<HTMLSelectElement>('language').addEventListener('change', (e) => {
    language = (e.target as HTMLSelectElement).value === 'en' ? 'en' : 'ja';
    applyLanguage();
  });
  optionsPanel.onChange = () => scheduleCompile(0);
}

async function start(): Promise<void> {
  wireToolbar();
  applyLanguage();
  examples = await loadExampleIndex();
  const select = byId<HTMLSelectElement>('examples');
  select.replaceChildren(...examples.songs.map((s) => new Option(s.file, s.file)));
  compiler.provideFiles(await loadSupportFiles(examples));
  const first = examples.songs.find((s) => s.file === 'demo.mml') ?? examples.songs[0];
  if (first) {
    select.value = first.file;
    await chooseExample(first.file);
  } else {
    openSong(file);
  }
}

// For scripted checks of the page: where the cursor is, and the roll.
(window as unknown as Record<string, unknown>).tarvoPlayground = {
  cursor: () => {
    const head = view.state.selection.main.head;
    const line = view.state.doc.lineAt(head);
    return { line: line.number, column: head - line.from + 1 };
  },
  notes: () => song?.notes ?? [],
  highlighted: () => highlighted,
  noteAt: (x: number, y: number) => roll.noteAt(x, y),
  render: (seconds: number) => renderCurrent(seconds),
  goToNote: (note: SongNote) => roll.onNoteClick(note),
  insertAt: (line: number, column: number, text: string) => {
    view.dispatch({ changes: { from: characterPosition(view.state.doc, line, column), insert: text } });
  },
};

// The level of the current song's first seconds, and where its sound begins.
async function renderCurrent(seconds: number) {
  if (!reply?.midi || !song) return null;
  const sampleRate = 44100;
  const channels = await renderOffline(new URL('soundfont/TimGM6mb.sf2', document.baseURI).href,
    reply.midi, seconds, sampleRate);
  const firstNoteSeconds = song.tickToSeconds(Math.min(...song.notes.map((n) => n.startTick)));
  const quiet = Math.floor((firstNoteSeconds - 0.005) * sampleRate);
  const audible = 1e-3;
  let peak = 0;
  let peakBeforeFirstNote = 0;
  let onset = -1;
  for (const samples of channels) {
    samples.forEach((v, i) => {
      const level = Math.abs(v);
      peak = Math.max(peak, level);
      if (i < quiet) peakBeforeFirstNote = Math.max(peakBeforeFirstNote, level);
      if (level > audible && (onset < 0 || i < onset)) onset = i;
    });
  }
  return { peak, peakBeforeFirstNote, firstNoteSeconds, onsetSeconds: onset / sampleRate };
}

void start();
