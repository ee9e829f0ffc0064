// Runs the compiler off the page's thread. One module serves every compile;
// songs, the files they include and their MIDI files live in its /work.
import createTarvo32, { type Tarvo32Module } from '../generated/tarvo32.mjs';
import wasmUrl from '../generated/tarvo32.wasm?url';
import type { CompileReply, CompileRequest, SupportFiles } from './compile-protocol';

const workDir = '/work';
const quiet = (): void => {};
let module: Promise<Tarvo32Module> | null = null;
let supportFiles: SupportFiles['files'] = [];

function parentsOf(path: string): string[] {
  const parts = path.split('/').slice(0, -1);
  return parts.map((_, i) => parts.slice(0, i + 1).join('/')).filter((dir) => dir !== '');
}

function writeSupport(m: Tarvo32Module): void {
  for (const file of supportFiles) {
    for (const dir of parentsOf(`${workDir}/${file.path}`)) {
      if (!m.FS.analyzePath(dir).exists) m.FS.mkdir(dir);
    }
    m.FS.writeFile(`${workDir}/${file.path}`, file.bytes);
  }
}

function loadModule(): Promise<Tarvo32Module> {
  module ??= createTarvo32({
    locateFile: (path: string) => (path.endsWith('.wasm') ? wasmUrl : path),
    print: quiet,
    printErr: quiet,
  }).then((m) => {
    if (!m.FS.analyzePath(workDir).exists) m.FS.mkdir(workDir);
    m.FS.chdir(workDir);
    writeSupport(m);
    return m;
  });
  return module;
}

// Messages name the song as the user knows it; the file in /work needs a plain name.
function fileName(name: string): string {
  const base = name.split(/[\\/]/).pop() ?? '';
  return base === '' || base === '.' || base === '..' ? 'song.mml' : base;
}

function removeIfThere(m: Tarvo32Module, path: string | null): void {
  if (path !== null && m.FS.analyzePath(path).exists) m.FS.unlink(path);
}

function compile(m: Tarvo32Module, request: CompileRequest): CompileReply {
  const name = fileName(request.name);
  const source = `${workDir}/${name}`;
  m.FS.writeFile(source, request.bytes);
  const json = JSON.stringify({
    source, name, options: request.options, english: request.english, lint: request.lint, sourceMap: true,
  });
  const result = JSON.parse(m.ccall('tarvo_web_compile', 'string', ['string'], [json]) as string);
  const midiPath: string | null = result.midi ?? null;
  const midi = midiPath !== null && m.FS.analyzePath(midiPath).exists ? m.FS.readFile(midiPath).slice() : null;
  removeIfThere(m, midiPath);
  removeIfThere(m, source);
  return {
    id: request.id, exitCode: result.exitCode, diagnostics: result.diagnostics ?? [],
    midi, sourceMap: result.sourceMap ?? [],
  };
}

self.onmessage = async (event: MessageEvent<CompileRequest | SupportFiles>) => {
  const data = event.data;
  if ('files' in data) {
    supportFiles = data.files;
    if (module !== null) writeSupport(await module);
    return;
  }
  let reply: CompileReply;
  try {
    reply = compile(await loadModule(), data);
  } catch (error) {
    // A module that aborted keeps no usable state.
    module = null;
    reply = { id: data.id, exitCode: -1, diagnostics: [], midi: null, sourceMap: [], failure: String(error) };
  }
  const transfer = reply.midi ? [reply.midi.buffer] : [];
  (self as unknown as Worker).postMessage(reply, transfer);
};
