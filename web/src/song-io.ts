// Songs in and out of the page: the examples, a local file, saving it back
// in its encoding, and the MIDI file.
import { SongFile } from './text-encoding';

export interface ExampleIndex { songs: { file: string; options: string[] }[]; files: string[] }

async function fetchBytes(url: string): Promise<Uint8Array> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

export async function loadExampleIndex(): Promise<ExampleIndex> {
  const response = await fetch('examples/index.json');
  return response.ok ? (await response.json()) as ExampleIndex : { songs: [], files: [] };
}

export async function loadExample(file: string): Promise<SongFile> {
  return new SongFile(file, await fetchBytes(`examples/${file}`));
}

// The files the examples include and import, for the compiler's file system.
export async function loadSupportFiles(index: ExampleIndex): Promise<{ path: string; bytes: Uint8Array }[]> {
  return Promise.all(index.files.map(async (path) => ({ path, bytes: await fetchBytes(`examples/${path}`) })));
}

export async function readLocalFile(file: File): Promise<SongFile> {
  return new SongFile(file.name, new Uint8Array(await file.arrayBuffer()));
}

export function download(bytes: Uint8Array, name: string, type: string): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export function midiName(songName: string): string {
  return `${songName.replace(/\.[^.]*$/, '') || 'song'}.mid`;
}

interface SaveHandle { createWritable(): Promise<{ write(data: BlobPart): Promise<void>; close(): Promise<void> }> }
type SavePicker = (options: { suggestedName: string; types: unknown[] }) => Promise<SaveHandle>;

// Where the File System Access API is present the song is written in place
// (asked for once per file); elsewhere it is downloaded.
export class SongSaver {
  private handle: SaveHandle | null = null;
  private handleFor: SongFile | null = null;

  async save(file: SongFile, bytes: Uint8Array): Promise<void> {
    const picker = (window as unknown as { showSaveFilePicker?: SavePicker }).showSaveFilePicker;
    if (!picker) {
      download(bytes, file.name, 'text/plain');
      return;
    }
    if (this.handleFor !== file || !this.handle) {
      try {
        this.handle = await picker({ suggestedName: file.name,
          types: [{ description: 'MML', accept: { 'text/plain': ['.mml'] } }] });
        this.handleFor = file;
      } catch {
        return;  // the user cancelled
      }
    }
    const out = await this.handle.createWritable();
    await out.write(bytes as BlobPart);
    await out.close();
  }
}
