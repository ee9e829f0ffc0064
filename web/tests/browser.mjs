// What the browser tests share: web/dist/ served on a free local port, a
// headless chromium from PATH, and a watch on every request the page makes.
// The roll's tests (roll/helpers.mjs) launch and watch theirs the same way.
import { createServer } from 'node:http';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

export const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
export const rootDir = dirname(webDir);
const distDir = join(webDir, 'dist');

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.css': 'text/css', '.json': 'application/json', '.wasm': 'application/wasm', '.svg': 'image/svg+xml',
  '.mml': 'text/plain', '.mid': 'audio/midi', '.sf2': 'application/octet-stream',
};

export async function serveDist() {
  if (!existsSync(join(distDir, 'index.html'))) throw new Error('web/dist/ is missing: run npm run build first');
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? '/', 'http://localhost').pathname);
    let file = normalize(join(distDir, path));
    if (!file.startsWith(distDir)) file = distDir;
    if (existsSync(file) && statSync(file).isDirectory()) file = join(file, 'index.html');
    if (!existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((ok) => server.close(ok)) };
}

function chromiumPath() {
  return process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'])
    .toString().trim();
}

export function launchChromium(args = []) {
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args });
}

// Whether the page reached beyond the site it was served from.
export function toAnotherHost(url, origin) {
  return !url.startsWith(origin) && !/^(data|blob):/.test(url);
}

// The page with every request it makes recorded; `foreign` lists those to another host.
export async function openPlayground(site, { language = 'en-US' } = {}) {
  const browser = await launchChromium();
  const context = await browser.newContext({ locale: language, acceptDownloads: true,
    viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const origin = new URL(site.url).origin;
  const foreign = [];
  const errors = [];
  context.on('request', (r) => {
    if (toAnotherHost(r.url(), origin)) foreign.push(r.url());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(site.url);
  await waitForCompile(page, 'demo.mml', 0);
  return { browser, page, foreign, errors, close: () => browser.close() };
}

export async function compiledCount(page) {
  return Number(await page.evaluate(() => document.body.dataset.compiled ?? '0'));
}

// Waits for a compile result newer than `after` for the song named.
export async function waitForCompile(page, song, after) {
  await page.waitForFunction(([name, count]) => {
    const status = document.getElementById('status');
    return Number(document.body.dataset.compiled ?? '0') > count && status?.dataset.song === name
      && status.dataset.state !== 'busy';
  }, [song, after], { timeout: 60_000 });
}

// Replaces the editor's text as typing would.
export async function typeSong(page, text) {
  const before = await compiledCount(page);
  await page.click('.cm-content');
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.insertText(text);
  const name = await page.evaluate(() => document.getElementById('status')?.dataset.song);
  await waitForCompile(page, name, before);
}

export const nativeCompiler = resolve(process.env.TARVO32 ?? join(rootDir, 'build', 'tarvo32'));
