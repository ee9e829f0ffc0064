// The module's compile call, as the page's worker makes it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { loadTarvo32, moduleBuilt, modulePath } from './node-module.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const nativeProgram = join(root, 'build', 'tarvo32');
const missing = moduleBuilt() ? false : `${modulePath} is missing: run web/wasm/build.sh`;
if (missing) console.log(`skipped: ${missing}`);

const tarvo = missing ? null : await loadTarvo32({ print: () => {}, printErr: () => {} });

function compile(name, bytes, options = [], extra = {}) {
  const source = `/work/${name}`;
  tarvo.FS.writeFile(source, bytes);
  const request = { source, name, options, english: false, lint: false, sourceMap: true, ...extra };
  return JSON.parse(tarvo.ccall('tarvo_web_compile', 'string', ['string'], [JSON.stringify(request)]));
}

function nativeMidi(song) {
  const dir = mkdtempSync(join(tmpdir(), 'tarvo32-web-'));
  try {
    copyFileSync(song, join(dir, 'song.mml'));
    execFileSync(nativeProgram, ['song.mml'], { cwd: dir, stdio: 'ignore' });
    return readFileSync(join(dir, 'song.mid'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('the demo compiles to the native program\'s bytes', {
  skip: missing || (existsSync(nativeProgram) ? false : `${nativeProgram} is not built`),
}, () => {
  const song = join(root, 'examples', 'demo.mml');
  const result = compile('demo.mml', readFileSync(song));
  assert.equal(result.exitCode, 0);
  assert.deepEqual(result.diagnostics, []);
  assert.equal(result.midi, '/work/demo.mid');
  assert.ok(Buffer.from(tarvo.FS.readFile(result.midi)).equals(nativeMidi(song)));
});

test('a mistake gives its record at its place and no MIDI file', { skip: missing }, () => {
  const result = compile('bad.mml', 'P: T120 L4\n   O4 C D E F\n   O4 C D @300 E;\n');
  assert.equal(result.exitCode, 2);
  assert.equal(result.midi, null);
  assert.equal(result.diagnostics.length, 1);
  const [record] = result.diagnostics;
  assert.deepEqual(
    { severity: record.severity, code: record.code, file: record.file, line: record.line, column: record.column },
    { severity: 'error', code: 'E020', file: 'bad.mml', line: 3, column: 14 },
  );
  assert.equal(record.message_en, 'Number out of range');
});

test('the source map has one entry per note, at its letter', { skip: missing }, () => {
  const result = compile('notes.mml', 'P: T120 L4\n   O4 CDE\n   FG;\n', ['/F1'], { english: true });
  assert.equal(result.exitCode, 0);
  assert.deepEqual(
    result.sourceMap.map(({ key, line, column, time }) => [key, line, column, time]),
    [[60, 2, 7, 0], [62, 2, 8, 48], [64, 2, 9, 96], [65, 3, 4, 144], [67, 3, 5, 192]],
  );
  assert.ok(result.sourceMap.every((entry) => entry.chunk === 2 && entry.channel === 0));
});
