// Puts what the page serves but does not bundle into public/: the SoundFont
// and the example songs with the files they include or import, byte for byte.
// Then makes sure the WebAssembly compiler exists and is not older than the
// C++ sources it is built from; when it is, runs wasm/build.sh.
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = dirname(dirname(fileURLToPath(import.meta.url)));
const root = dirname(web);
const publicDir = join(web, 'public');
const soundFont = process.env.TARVO_SOUNDFONT ?? '/usr/share/sounds/sf2/TimGM6mb.sf2';
const examplesDir = join(root, 'examples');

// Options an example needs on the command line, as tools/render_examples.sh gives them.
const exampleOptions = { 'zel.mml': ['/Y3'] };

function walk(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    return entry.isDirectory() ? walk(path) : [path];
  });
}

function copySoundFont() {
  if (!existsSync(soundFont)) {
    throw new Error(`no SoundFont at ${soundFont}: install timgm6mb-soundfont or set TARVO_SOUNDFONT`);
  }
  mkdirSync(join(publicDir, 'soundfont'), { recursive: true });
  copyFileSync(soundFont, join(publicDir, 'soundfont', 'TimGM6mb.sf2'));
}

// The songs themselves, and every other file of examples/ that a song may
// name in an N: statement (includes and MIDI imports), keeping their folders.
function copyExamples() {
  const out = join(publicDir, 'examples');
  rmSync(out, { recursive: true, force: true });
  const files = walk(examplesDir).map((path) => relative(examplesDir, path).split(sep).join('/'));
  // A .mid beside a song of the same name is that song's output, not its input.
  const wanted = files.filter((name) => /\.mml$/i.test(name)
    || /\.mid$/i.test(name) && !files.includes(name.replace(/\.mid$/i, '.mml')));
  for (const name of wanted) {
    mkdirSync(dirname(join(out, name)), { recursive: true });
    copyFileSync(join(examplesDir, name), join(out, name));
  }
  const songs = wanted.filter((name) => !name.includes('/') && name.toLowerCase().endsWith('.mml')).sort();
  const index = {
    songs: songs.map((file) => ({ file, options: exampleOptions[file] ?? [] })),
    files: wanted.filter((name) => !songs.includes(name)).sort(),
  };
  writeFileSync(join(out, 'index.json'), JSON.stringify(index, null, 2) + '\n');
  return songs.length;
}

function newestSource() {
  const sources = [
    ...walk(join(root, 'src')), ...walk(join(root, 'include')), ...walk(join(web, 'wasm')),
    join(root, 'CMakeLists.txt'),
  ].filter((path) => existsSync(path) && !path.includes(`${sep}node_modules${sep}`));
  return Math.max(...sources.map((path) => statSync(path).mtimeMs));
}

function ensureWasm() {
  const module = join(web, 'generated', 'tarvo32.mjs');
  const wasm = join(web, 'generated', 'tarvo32.wasm');
  const built = existsSync(module) && existsSync(wasm)
    ? Math.min(statSync(module).mtimeMs, statSync(wasm).mtimeMs) : 0;
  if (built > newestSource()) return 'up to date';
  const script = join(web, 'wasm', 'build.sh');
  if (!existsSync(script)) throw new Error('web/wasm/build.sh is missing: cannot build the compiler module');
  const run = spawnSync('bash', [script], { cwd: root, stdio: 'inherit' });
  if (run.status !== 0) throw new Error(`web/wasm/build.sh failed (exit code ${run.status})`);
  return built ? 'rebuilt, the sources were newer' : 'built';
}

try {
  copySoundFont();
  const count = copyExamples();
  const wasm = process.argv.includes('--no-wasm') ? 'not checked' : ensureWasm();
  console.log(`prepare: SoundFont and ${count} examples copied; compiler module ${wasm}`);
} catch (error) {
  console.error(`prepare: ${error instanceof Error ? error.message : error}`);
  process.exit(1);
}
