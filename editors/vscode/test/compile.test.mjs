// The words "Compile to MIDI" gives the compiler, and a run of the real
// compiler with them on songs whose names could be mistaken for options.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import compile from '../out/compile.js';

const { compileRun, prefersEnglish } = compile;
const here = path.dirname(fileURLToPath(import.meta.url));
const compiler = process.env.TARVO32 ?? path.resolve(here, '../../../build/tarvo32');

test('the song follows "--" as one word, and the MIDI file goes beside it', () => {
    const cases = [
        { song: '/songs/twinkle.mml', word: '/songs/twinkle.mml.', midi: '/songs/twinkle.mid' },
        { song: '/songs/-o evil.mml', word: '/songs/-o evil.mml.', midi: '/songs/-o evil.mid' },
        { song: '/songs/a;b $(x).mml', word: '/songs/a;b $(x).mml.', midi: '/songs/a;b $(x).mid' },
        { song: '/songs/noextension', word: '/songs/noextension.', midi: '/songs/noextension.mid' },
    ];
    for (const { song, word, midi } of cases) {
        const run = compileRun(song, { compilerPath: 'tarvo32', options: ['/D96', '--lint'], language: 'en' });
        assert.equal(run.file, 'tarvo32');
        assert.deepEqual(run.args, ['--lang=en', '/D96', '--lint', '--', word], song);
        assert.equal(run.cwd, '/songs');
        assert.equal(run.midiPath, midi);
    }
});

test('messages are English only for a language beginning with "en"', () => {
    const table = [['en', true], ['en-GB', true], ['EN-us', true], ['ja', false], ['de', false], ['', false]];
    for (const [language, english] of table) assert.equal(prefersEnglish(language), english, language);
    assert.equal(compileRun('/s/a.mml', { compilerPath: 'c', options: [], language: 'ja' }).args[0], '--lang=ja');
});

test('the real compiler writes the MIDI file of each awkward name', { skip: !existsSync(compiler) && `no ${compiler}` }, async () => {
    const dir = mkdtempSync(path.join(tmpdir(), 'tarvo32-vscode-'));
    try {
        for (const name of ['-draft.mml', 'two words.mml', 'noextension', 'song.txt']) {
            const song = path.join(dir, name);
            writeFileSync(song, 'P: C4 D4 E4;\n');
            const run = compileRun(song, { compilerPath: compiler, options: ['--quiet'], language: 'en' });
            await promisify(execFile)(run.file, run.args, { cwd: run.cwd });
            assert.ok(existsSync(run.midiPath), `${name} gave no ${run.midiPath}`);
        }
    } finally {
        rmSync(dir, { recursive: true, force: true });
    }
});
