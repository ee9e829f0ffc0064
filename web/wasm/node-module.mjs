// Loads the WebAssembly module under Node.js. The module's loader was made
// for web, worker and Node alike and, as an ES module, still reaches for
// CommonJS's require and __dirname under Node: they are given to it here,
// so that the module itself stays the one the page loads.
import { createRequire } from 'node:module';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const generatedDirectory = join(dirname(fileURLToPath(import.meta.url)), '..', 'generated');
export const modulePath = join(generatedDirectory, 'tarvo32.mjs');

export function moduleBuilt() {
  return existsSync(modulePath);
}

export async function loadTarvo32(overrides = {}) {
  globalThis.require ??= createRequire(import.meta.url);
  globalThis.__dirname ??= generatedDirectory;
  const { default: createTarvo32 } = await import(pathToFileURL(modulePath).href);
  return createTarvo32({
    // Node has fetch, which the loader would try on a file name.
    wasmBinary: readFileSync(join(generatedDirectory, 'tarvo32.wasm')),
    ...overrides,
  });
}
