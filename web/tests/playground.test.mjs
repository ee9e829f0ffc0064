// The playground in a real browser: messages in place, the piano roll and
// its link to the source, the MIDI file against the native compiler's, and
// sound from the synthesizer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import Encoding from 'encoding-japanese';
import { compiledCount, nativeCompiler, openPlayground, rootDir, serveDist, typeSong, waitForCompile,
  webDir } from './browser.mjs';

let site;
let session;
let page;
const scratch = mkdtempSync(join(tmpdir(), 'tarvo32-playground-'));

before(async () => {
  site = await serveDist();
  session = await openPlayground(site);
  page = session.page;
});

after(async () => {
  await session?.close();
  await site?.close();
  rmSync(scratch, { recursive: true, force: true });
});

function nativeJsonMessages(text) {
  const song = join(scratch, 'typed.mml');
  execFileSync('sh', ['-c', 'printf "%s" "$1" > "$2"', 'sh', text, song]);
  let stderr = '';
  try {
    execFileSync(nativeCompiler, ['--diagnostics=json', '--quiet', song, join(scratch, 'typed.mid')],
      { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (error) {
    stderr = error.stderr.toString();
  }
  return stderr.split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

test('the page loads, compiles its first example and asks no other host', async () => {
  assert.match(await page.textContent('#song-name'), /demo\.mml/);
  assert.equal(await page.getAttribute('#status', 'data-state'), 'done');
  assert.ok(await page.locator('.cm-content').textContent(), 'the editor shows the song');
  assert.deepEqual(session.foreign, []);
  assert.deepEqual(session.errors, []);
});

test('a mistake is underlined where the compiler places it, and goes when fixed', async () => {
  // Japanese text before the mistake: the columns are characters, not bytes.
  const text = 'I: Title, テスト;\nP: C D E :: ドレミ :: Q;\n';
  const [expected] = nativeJsonMessages(text);
  assert.equal(expected.code, 'E007');
  await typeSong(page, text);
  const mark = page.locator('.cm-lintRange-error').first();
  await mark.waitFor();
  const line = text.split('\n')[expected.line - 1];
  assert.equal(await mark.textContent(), [...line].slice(expected.column - 1, expected.endColumn - 1).join(''));
  const listed = page.locator('#diagnostics li.error');
  assert.equal(await listed.count(), 1);
  assert.match(await listed.textContent(), new RegExp(`${expected.line}:${expected.column}.*E007.*${expected.message_en}`));

  await mark.hover();
  await page.locator('.cm-tooltip-lint').waitFor();
  assert.match(await page.textContent('.cm-tooltip-lint'), /E007/);

  await page.selectOption('#language', 'ja');
  assert.match(await listed.textContent(), new RegExp(expected.message));
  await page.selectOption('#language', 'en');

  await typeSong(page, text.replace('Q;', 'C;'));
  await page.waitForFunction(() => document.querySelectorAll('.cm-lintRange').length === 0);
  assert.equal(await page.locator('#diagnostics li.diag').count(), 0);
});

test('the piano roll shows every note, and a click on one goes to its place in the source', async () => {
  // Two repeats of two notes, a chord of three and two notes more.
  const text = 'P: T120 L8 O4 |C D|3\n   :: ドレミ :: \\(CEG)4 E F;\n';
  await typeSong(page, text);
  const notes = await page.evaluate(() => window.tarvoPlayground.notes());
  assert.equal(notes.length, 11);
  assert.match(await page.textContent('#note-count'), /^11 /);

  const box = await page.locator('#roll').boundingBox();
  const target = notes.find((n) => n.key === 65);
  const point = await page.evaluate(([b, id]) => {
    for (let y = b.y + 1; y < b.y + b.height; y += 2) {
      for (let x = b.x + 1; x < b.x + b.width; x += 2) {
        if (window.tarvoPlayground.noteAt(x, y)?.id === id) return { x, y };
      }
    }
    return null;
  }, [box, target.id]);
  assert.ok(point, 'the F is drawn on the roll');
  await page.mouse.click(point.x, point.y);
  const line = text.split('\n')[1];
  assert.deepEqual(await page.evaluate(() => window.tarvoPlayground.cursor()),
    { line: 2, column: line.lastIndexOf('F') + 1 });

  // The cursor just after the C of the repeat: its three notes light up.
  await page.keyboard.press('Control+Home');
  for (let i = 0; i <= text.indexOf('|C'); i += 1) await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  const lit = await page.evaluate(() => window.tarvoPlayground.highlighted());
  assert.deepEqual(lit.map((n) => [n.key, n.line, n.column]), [[60, 1, 16], [60, 1, 16], [60, 1, 16]]);
});

const shiftJis = (text) => Buffer.from(Encoding.convert(Encoding.stringToCode(text), { to: 'SJIS', from: 'UNICODE' }));

test('a Shift-JIS song opens decoded, keeps its places when edited and saves in Shift-JIS', async () => {
  const text = 'I: Title, さくら;\r\nP: L8 O4 :: さくら さくら :: C D Q;\r\n';
  // With /IE the mistake still leaves a MIDI file, so the notes have places too.
  await page.check('#options [name="ignoreErrors"]');
  const before = await compiledCount(page);
  await page.setInputFiles('#file-input', { name: 'sakura.mml', mimeType: 'text/plain', buffer: shiftJis(text) });
  await waitForCompile(page, 'sakura.mml', before);
  assert.match(await page.textContent('#song-name'), /sakura\.mml · Shift-JIS/);
  assert.match(await page.textContent('.cm-content'), /さくら さくら/);

  const expectations = async (line) => {
    await page.locator('.cm-lintRange-error').first().waitFor();
    assert.equal(await page.locator('.cm-lintRange-error').first().textContent(), 'Q');
    const d = (await page.evaluate(() => window.tarvoPlayground.notes())).find((n) => n.key === 62);
    // Two bytes for each kana before the D: the column is converted to characters.
    assert.equal(d.column, shiftJis(line.slice(0, line.indexOf('D'))).length + 1);
    assert.deepEqual(await page.evaluate((note) => {
      window.tarvoPlayground.goToNote(note);
      return window.tarvoPlayground.cursor();
    }, d), { line: 2, column: line.indexOf('D') + 1 });
  };
  await expectations(text.split('\r\n')[1]);

  // An edit before the notes: the text is compiled as Shift-JIS again.
  const count = await compiledCount(page);
  await page.evaluate(() => window.tarvoPlayground.insertAt(2, 'P: '.length + 1, 'V90 '));
  await waitForCompile(page, 'sakura.mml', count);
  const edited = text.replace('P: ', 'P: V90 ');
  await expectations(edited.split('\r\n')[1]);

  await page.evaluate(() => { delete window.showSaveFilePicker; });
  const download = page.waitForEvent('download');
  await page.click('#save');
  const saved = join(scratch, 'sakura.mml');
  await (await download).saveAs(saved);
  assert.ok(readFileSync(saved).equals(shiftJis(edited)), 'saved in Shift-JIS with its line breaks');
  await page.uncheck('#options [name="ignoreErrors"]');
});

const midiCases = [
  ...JSON.parse(readFileSync(join(webDir, 'dist', 'examples', 'index.json'))).songs
    .map((s) => ({ song: s.file, panel: {}, words: s.options })),
  { song: 'demo.mml', panel: { format: '0', resolution: '96' }, words: ['/F0', '/D96'] },
];

for (const { song, panel, words } of midiCases) {
  test(`the downloaded MIDI file of ${[song, ...words].join(' ')} is the native compiler's`, async () => {
    const before = await compiledCount(page);
    await page.selectOption('#examples', song);
    await waitForCompile(page, song, before);
    for (const [name, value] of Object.entries(panel)) {
      const count = await compiledCount(page);
      if (name === 'resolution') await page.fill('#options [name="resolution"]', value);
      else await page.selectOption(`#options [name="${name}"]`, value);
      await page.locator(`#options [name="${name}"]`).dispatchEvent('change');
      await waitForCompile(page, song, count);
    }
    const download = page.waitForEvent('download');
    await page.click('#download');
    const file = await download;
    assert.equal(file.suggestedFilename(), song.replace(/\.mml$/, '.mid'));
    const ours = join(scratch, `web-${song}.mid`);
    await file.saveAs(ours);

    const theirs = join(scratch, `native-${song}.mid`);
    mkdirSync(join(scratch, 'tmp'), { recursive: true });
    execFileSync(nativeCompiler, [...words, song, theirs],
      { cwd: join(rootDir, 'examples'), env: { ...process.env, TMP: join(scratch, 'tmp'), NO_COLOR: '1' },
        stdio: 'ignore' });
    assert.ok(readFileSync(ours).equals(readFileSync(theirs)), `${song}: the bytes differ`);
  });
}

test('playback renders sound that starts with the first note', async () => {
  await typeSong(page, 'P: T120 R4 @1 V110 O4 L4 C E G >C;\n');
  const heard = await page.evaluate(() => window.tarvoPlayground.render(2));
  const firstNote = heard.firstNoteSeconds;
  assert.ok(Math.abs(firstNote - 0.5) < 0.01, `the first note starts at ${firstNote} s`);
  assert.ok(heard.peak > 0.05, `loudest sample ${heard.peak}`);
  assert.ok(heard.peakBeforeFirstNote < 0.001, `before the first note: ${heard.peakBeforeFirstNote}`);
  assert.ok(heard.onsetSeconds >= firstNote - 0.005 && heard.onsetSeconds < firstNote + 0.05,
    `sound starts at ${heard.onsetSeconds} s`);

  await page.click('#play');
  await page.waitForFunction(() => !document.getElementById('time')?.textContent?.startsWith('0:00.0'),
    null, { timeout: 20_000 });
  await page.click('#stop');
});

test('a screenshot of the page', async () => {
  const before = await compiledCount(page);
  await page.selectOption('#examples', 'demo.mml');
  await waitForCompile(page, 'demo.mml', before);
  const dir = join(webDir, 'test-results');
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: join(dir, 'playground.png') });
});
