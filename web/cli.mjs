#!/usr/bin/env node
// tarvo32 under Node.js, from the same WebAssembly module the page runs:
// the same arguments, exit code, files, environment and bytes on standard
// output and error as the native program.
import { readdirSync, readSync, realpathSync, statSync, writeSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { loadTarvo32, moduleBuilt, modulePath } from './wasm/node-module.mjs';

const STDIN = 0;
const STDOUT = 1;
const STDERR = 2;
const FLUSH_AT = 64 * 1024;
const READ_CHUNK = 64 * 1024;
// Exit code of a run that could not start, as the native program's for a
// fatal error.
const EXIT_CANNOT_RUN = 1;
// The module's own directories; the host's would hide its devices, and
// /proc/self/exe would name Node rather than the program.
const MODULE_DIRECTORIES = new Set(['dev', 'proc']);
// The variables the module's runtime makes up when the host lacks them.
const RUNTIME_DEFAULT_VARIABLES = ['USER', 'LOGNAME', 'PATH', 'PWD', 'HOME', 'LANG', '_'];

function writeAll(fd, bytes) {
  let done = 0;
  while (done < bytes.length) {
    try {
      done += writeSync(fd, bytes, done, bytes.length - done);
    } catch (failure) {
      // A pipe opened non-blocking by whoever started us: wait for room.
      if (failure.code !== 'EAGAIN') throw failure;
    }
  }
}

// The module hands over its output a byte at a time. Bytes are kept until
// the other stream is written to, so that the two keep their order when
// they go to one place, and are written as they are: messages are in the
// console's encoding, not necessarily UTF-8.
class ByteWriters {
  constructor() {
    this.pending = [];
    this.fd = STDOUT;
  }

  put(fd, byte) {
    if (fd !== this.fd || this.pending.length >= FLUSH_AT) this.flush();
    this.fd = fd;
    this.pending.push(byte);
  }

  flush() {
    if (this.pending.length === 0) return;
    writeAll(this.fd, Uint8Array.from(this.pending));
    this.pending = [];
  }
}

// Standard input is read only when the program asks for it (a song given
// as "-"), and then to its end.
class ByteReader {
  constructor(beforeRead) {
    this.beforeRead = beforeRead;
    this.bytes = null;
    this.at = 0;
  }

  next() {
    if (this.bytes === null) this.bytes = this.readAll();
    return this.at < this.bytes.length ? this.bytes[this.at++] : null;
  }

  readAll() {
    this.beforeRead();
    const chunks = [];
    const buffer = Buffer.alloc(READ_CHUNK);
    for (;;) {
      let got;
      try {
        got = readSync(STDIN, buffer, 0, buffer.length, null);
      } catch (failure) {
        if (failure.code === 'EAGAIN') continue;
        if (failure.code === 'EOF') break;
        throw failure;
      }
      if (got === 0) break;
      chunks.push(Buffer.from(buffer.subarray(0, got)));
    }
    return Buffer.concat(chunks);
  }
}

// The host's directories appear at their own paths in the module's file
// system, so that absolute and relative names mean what they mean natively.
function mountHost(FS) {
  const NODEFS = FS.filesystems.NODEFS;
  for (const entry of readdirSync('/')) {
    if (MODULE_DIRECTORIES.has(entry)) continue;
    const hostPath = `/${entry}`;
    try {
      if (!statSync(hostPath).isDirectory()) continue;
      if (!FS.analyzePath(hostPath).exists) FS.mkdir(hostPath);
      FS.mount(NODEFS, { root: hostPath }, hostPath);
    } catch {
      // A directory we may not enter is not there for the program either.
    }
  }
  FS.chdir(process.cwd());
}

function passEnvironment(ENV) {
  for (const name of RUNTIME_DEFAULT_VARIABLES) ENV[name] = process.env[name];
  Object.assign(ENV, process.env);
}

async function main() {
  if (!moduleBuilt()) {
    writeAll(STDERR, Buffer.from(`${modulePath} is missing: run web/wasm/build.sh\n`));
    return EXIT_CANNOT_RUN;
  }
  const writers = new ByteWriters();
  const reader = new ByteReader(() => writers.flush());
  const module = await loadTarvo32({
    // The program's directory is this script's, as the native program's is
    // that of its executable.
    thisProgram: realpathSync(fileURLToPath(import.meta.url)),
    stdin: () => reader.next(),
    stdout: (byte) => writers.put(STDOUT, byte),
    stderr: (byte) => writers.put(STDERR, byte),
    // The runtime's own lines, as when it cannot go on.
    print: (text) => {
      writers.flush();
      writeAll(STDOUT, Buffer.from(`${text}\n`));
    },
    printErr: (text) => {
      writers.flush();
      writeAll(STDERR, Buffer.from(`${text}\n`));
    },
    preRun: [(runtime) => passEnvironment(runtime.ENV)],
  });
  mountHost(module.FS);
  let exitCode;
  try {
    exitCode = module.callMain(process.argv.slice(2));
  } finally {
    writers.flush();
  }
  return exitCode;
}

process.exitCode = await main();
