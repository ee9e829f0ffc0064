// Shared setup of the roll's browser tests: a tiny MIDI writer, the SoundFont,
// a Vite dev server on the harness and a headless browser.
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createServer } from 'vite';
import { launchChromium, toAnotherHost, webDir } from '../browser.mjs';

export { webDir };
const SYSTEM_SOUNDFONT = '/usr/share/sounds/sf2/TimGM6mb.sf2';
export const SOUNDFONT_URL = '/soundfont/TimGM6mb.sf2';

function vlq(n) {
  const out = [n & 0x7f];
  for (n >>>= 7; n > 0; n >>>= 7) out.unshift((n & 0x7f) | 0x80);
  return out;
}

const u32 = (n) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const ascii = (s) => [...s].map((c) => c.charCodeAt(0));

// Events are [tick, ...bytes]; they are written in tick order, stable.
export function writeSmf(ppq, tracks) {
  const bytes = [...ascii('MThd'), ...u32(6), 0, 1, 0, tracks.length, (ppq >> 8) & 255, ppq & 255];
  for (const events of tracks) {
    const sorted = events.map((e, i) => [e, i]).sort((a, b) => a[0][0] - b[0][0] || a[1] - b[1]);
    const body = [];
    let last = 0;
    for (const [[tick, ...data]] of sorted) { body.push(...vlq(tick - last), ...data); last = tick; }
    body.push(0, 0xff, 0x2f, 0);
    bytes.push(...ascii('MTrk'), ...u32(body.length), ...body);
  }
  return bytes;
}

export const tempo = (tick, bpm) => {
  const us = Math.round(60e6 / bpm);
  return [tick, 0xff, 0x51, 3, (us >> 16) & 255, (us >> 8) & 255, us & 255];
};
export const timeSignature = (tick, num, den) => [tick, 0xff, 0x58, 4, num, Math.log2(den), 24, 8];
export const on = (tick, ch, key, vel = 100) => [tick, 0x90 | ch, key, vel];
export const off = (tick, ch, key) => [tick, 0x80 | ch, key, 64];
export const program = (tick, ch, p) => [tick, 0xc0 | ch, p];

function ensureSoundFont() {
  const target = join(webDir, 'public', 'soundfont', 'TimGM6mb.sf2');
  if (!existsSync(target)) {
    mkdirSync(dirname(target), { recursive: true });
    copyFileSync(SYSTEM_SOUNDFONT, target);
  }
}

// The harness only needs Vite's defaults, so the page's own config stays out of it.
export async function startHarness() {
  ensureSoundFont();
  const server = await createServer({
    root: webDir,
    configFile: false,
    logLevel: 'error',
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false },
    optimizeDeps: {
      entries: ['tests/roll/harness.html'],
      include: ['spessasynth_lib', 'spessasynth_core'],
    },
  });
  await server.listen();
  const base = server.resolvedUrls.local[0];
  const browser = await launchChromium(['--autoplay-policy=no-user-gesture-required']);
  const page = await browser.newPage({ viewport: { width: 960, height: 420 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  page.on('request', (r) => {
    if (toAnotherHost(r.url(), base)) {
      errors.push(new Error(`request to another host: ${r.url()}`));
    }
  });
  await page.goto(new URL('tests/roll/harness.html', base).href);
  await page.waitForFunction(() => window.harness?.ready === true);
  return {
    page, errors,
    async close() { await browser.close(); await server.close(); },
  };
}
