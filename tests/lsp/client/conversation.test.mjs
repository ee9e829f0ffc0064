// A conversation with tarvo32-lsp through the protocol's own client
// library: diagnostics of songs with mistakes, of the examples and of
// typical slips, the requests, the cases a careless or hostile client
// brings, and a clean shutdown. Usage: node conversation.test.mjs [SERVER]
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const SKIPPED = 77; // ctest's SKIP_RETURN_CODE
const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../../..');
const serverPath = process.argv[2] ?? path.join(root, 'build/tarvo32-lsp');

let rpc;
try {
  rpc = (await import('vscode-languageserver-protocol/node.js')).default;
} catch {
  console.log('skipped: run `npm ci` in tests/lsp/client first');
  process.exit(SKIPPED);
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo32-lsp-'));
const uriOf = (file) => pathToFileURL(file).href;

// A server and a client connection to it; every publication of
// diagnostics is queued per document until the test takes it.
function startServer(initializationOptions = {}) {
  const child = spawn(serverPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const connection = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  const queues = new Map();
  const waiting = new Map();
  connection.onNotification(rpc.PublishDiagnosticsNotification.type, (params) => {
    const resolve = waiting.get(params.uri);
    if (resolve) {
      waiting.delete(params.uri);
      resolve(params);
    } else {
      if (!queues.has(params.uri)) queues.set(params.uri, []);
      queues.get(params.uri).push(params);
    }
  });
  connection.listen();
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const nextDiagnostics = (uri, timeoutMs = 60000) => {
    const queued = queues.get(uri);
    if (queued && queued.length > 0) return Promise.resolve(queued.shift());
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no diagnostics for ${uri}`)), timeoutMs);
      waiting.set(uri, (params) => { clearTimeout(timer); resolve(params); });
    });
  };
  const initialize = (locale = 'en') => connection.sendRequest(rpc.InitializeRequest.type, {
    processId: process.pid, rootUri: null, capabilities: {}, locale, initializationOptions,
  });
  const open = (file, text) => connection.sendNotification(rpc.DidOpenTextDocumentNotification.type, {
    textDocument: { uri: uriOf(file), languageId: 'mml', version: 1, text },
  });
  const close = (file) => connection.sendNotification(rpc.DidCloseTextDocumentNotification.type, {
    textDocument: { uri: uriOf(file) },
  });
  return { child, connection, exited, nextDiagnostics, initialize, open, close };
}

async function stop(server) {
  await server.connection.sendRequest(rpc.ShutdownRequest.type);
  await server.connection.sendNotification(rpc.ExitNotification.type);
  assert.equal(await server.exited, 0, 'exit after shutdown gives 0');
  server.connection.dispose();
}

const range = (line, start, end) => ({ start: { line, character: start }, end: { line, character: end } });
const brief = (diagnostics) => diagnostics.map((d) => ({ code: d.code, range: d.range }));

async function songWithMistakesEverywhere(server) {
  const include = path.join(scratch, 'inc.mml');
  fs.writeFileSync(include, 'P: M999;\n');
  const song = path.join(scratch, 'song.mml');
  const text = [
    'M: 1, C4 \\0 D4;',  // 0
    'P: O4 M1 E4;',      // 1: macro text in pass 1
    'N:inc.mml;',        // 2: an included file in pass 1
    'P: C4 Q999 D4;',    // 3: pass 2
    'C: ドレミ; P: Q999;',  // 4: Japanese before the spot
    'C: 😀; P: Q999;',     // 5: a character beyond the BMP, two UTF-16 units
  ].join('\n') + '\n';
  server.open(song, text);
  const { diagnostics } = await server.nextDiagnostics(uriOf(song));
  const byCode = (code) => diagnostics.filter((d) => d.code === code);

  const [inMacro] = byCode('E035');
  assert.deepEqual(inMacro.range, range(1, 7, 8), 'the macro call in pass 1');
  assert.equal(inMacro.severity, 1);
  assert.equal(inMacro.source, 'tarvo32');
  assert.match(inMacro.message, /parameter number/);
  assert.match(inMacro.relatedInformation[0].message, /M1\b/);

  const [included] = byCode('E008');
  assert.deepEqual(included.range, range(2, 0, 10), 'the N: line of the main song');
  assert.equal(included.relatedInformation[0].location.uri, uriOf(include));

  // The last digit of Q999 in pass 2, after three Japanese characters (one
  // UTF-16 unit each, three bytes) and after a surrogate pair (four bytes).
  assert.deepEqual(byCode('E020').map((d) => d.range), [range(3, 9, 10), range(4, 14, 15), range(5, 13, 14)]);
  assert.equal(diagnostics.length, 5, JSON.stringify(brief(diagnostics)));

  // Changes in quick succession are compiled once, the last of them.
  const changes = ['P: Q999;\n', 'P: C4 D4 E4;\n'];
  for (const [i, change] of changes.entries()) {
    server.connection.sendNotification(rpc.DidChangeTextDocumentNotification.type, {
      textDocument: { uri: uriOf(song), version: 2 + i },
      contentChanges: [{ text: change }],
    });
  }
  const cleared = await server.nextDiagnostics(uriOf(song));
  assert.deepEqual(cleared.diagnostics, [], 'a correct song clears them');
  assert.equal(cleared.version, 3);
  server.close(song);
  assert.deepEqual((await server.nextDiagnostics(uriOf(song))).diagnostics, []);
}

async function examplesCompileCleanly(server) {
  const examples = path.join(root, 'examples');
  // Songs that need an option on the command line, and the warning the
  // Zel song shows on purpose: a repeat its dialect lets stay open.
  const optionsOf = { 'zel.mml': ['/Y3'] };
  const expectedOf = { 'zel.mml': ['W009'] };
  for (const name of fs.readdirSync(examples).filter((n) => n.endsWith('.mml')).sort()) {
    server.connection.sendNotification(rpc.DidChangeConfigurationNotification.type, {
      settings: { tarvo32: { options: optionsOf[name] ?? [] } },
    });
    const file = path.join(examples, name);
    server.open(file, fs.readFileSync(file, 'utf8'));
    const { diagnostics } = await server.nextDiagnostics(uriOf(file));
    assert.deepEqual(diagnostics.map((d) => d.code), expectedOf[name] ?? [], JSON.stringify(diagnostics));
    server.close(file);
    await server.nextDiagnostics(uriOf(file));
  }
  server.connection.sendNotification(rpc.DidChangeConfigurationNotification.type, {
    settings: { tarvo32: { options: [] } },
  });
}

// Each typical slip gives one diagnostic, where it is.
async function typicalMistakes(server) {
  const table = [
    { what: 'missing ;', text: 'P: C4 D4\n', code: 'E023', range: range(0, 7, 8) },
    { what: 'unknown command', text: 'P: C4 H D4;\n', code: 'W008', range: range(0, 6, 7) },
    { what: 'unclosed [', text: 'P: [C4 D4;\n', code: 'E043', range: range(0, 9, 10) },
    { what: 'unclosed {', text: 'P: {C D E;\n', code: 'E025', range: range(0, 9, 10) },
    { what: 'macro used before its definition', text: 'P: M5 C4;\nM: 5, C4;\n', code: 'E011', range: range(0, 4, 5) },
    { what: 'voices of different lengths', text: 'P: [C4 D4, C4] E4;\n', code: 'E044', range: range(0, 13, 14) },
    { what: 'bars of different lengths across tracks', text: 'P: C4 D4 E4 F4,\n   C4 D4 E4;\n', code: 'W001', range: range(1, 11, 12) },
  ];
  for (const [i, mistake] of table.entries()) {
    const file = path.join(scratch, `mistake${i}.mml`);
    server.open(file, mistake.text);
    const { diagnostics } = await server.nextDiagnostics(uriOf(file));
    assert.deepEqual(brief(diagnostics), [{ code: mistake.code, range: mistake.range }], mistake.what);
    server.close(file);
    await server.nextDiagnostics(uriOf(file));
  }
}

async function requestsOnADocument(server) {
  const file = path.join(scratch, 'requests.mml');
  fs.writeFileSync(path.join(scratch, 'riff.mml'), 'M: 2, E4;\n');
  server.open(file, 'M: 1, C4;\nP: *Vol(100) Q4 M1;\nN:riff.mml;\nA: top;\n');
  await server.nextDiagnostics(uriOf(file));
  const textDocument = { uri: uriOf(file) };
  const ask = (type, line, character) => server.connection.sendRequest(type,
    { textDocument, position: { line, character }, context: { includeDeclaration: true } });
  // The hover explains the command under the cursor: an extended command
  // by its name, a part command by its letter.
  const onVol = await ask(rpc.HoverRequest.type, 1, 5);
  assert.equal(onVol.contents.kind, 'markdown');
  assert.match(onVol.contents.value, /\*Vol/);
  const onQ = await ask(rpc.HoverRequest.type, 1, 13);
  assert.match(onQ.contents.value, /gate/i);
  // A macro call leads to its definition, an N: statement to its file.
  assert.deepEqual(await ask(rpc.DefinitionRequest.type, 1, 16),
    [{ uri: uriOf(file), range: { start: { line: 0, character: 3 }, end: { line: 0, character: 4 } } }]);
  const included = await ask(rpc.DefinitionRequest.type, 2, 4);
  assert.equal(included.length, 1);
  assert.equal(included[0].uri, uriOf(path.join(scratch, 'riff.mml')));
  const uses = await ask(rpc.ReferencesRequest.type, 0, 3);
  assert.deepEqual(uses.map((u) => u.range.start.line).sort(), [0, 1]);
  const symbols = await server.connection.sendRequest(rpc.DocumentSymbolRequest.type, { textDocument });
  const names = symbols.map((symbol) => symbol.name);
  assert.ok(names.includes('M1') && names.includes('top'), JSON.stringify(names));
  const completion = await ask(rpc.CompletionRequest.type, 1, 4);
  assert.ok(completion.items.some((item) => /^Vol/i.test(item.label)), JSON.stringify(completion.items.slice(0, 3)));
  // A save compiles at once: nothing has changed, so no quiet moment would.
  server.connection.sendNotification(rpc.DidSaveTextDocumentNotification.type, { textDocument });
  assert.deepEqual((await server.nextDiagnostics(uriOf(file))).diagnostics, []);
  assert.equal(await server.connection.sendRequest(rpc.HoverRequest.type,
    { textDocument: { uri: uriOf(path.join(scratch, 'unopened.mml')) }, position: { line: 0, character: 0 } }), null);
  server.close(file);
  await server.nextDiagnostics(uriOf(file));
}

async function heavyDocuments(server) {
  const big = path.join(scratch, 'big.mml');
  const line = 'P: C4 D4 E4 F4 G4 A4 B4 >C4<;\n';
  server.open(big, line.repeat(Math.ceil(10 * 1024 * 1024 / line.length)));
  const bigResult = await server.nextDiagnostics(uriOf(big), 240000);
  assert.ok(Array.isArray(bigResult.diagnostics), 'a 10 MB document is answered');

  const loops = path.join(scratch, 'loops.mml');
  const jumps = Array.from({ length: 5 }, () => 'J: 65535, inner;');
  server.open(loops, ['A: top;', 'A: inner;', 'P: R64;', ...jumps, 'J: 65535, top;'].join('\n') + '\n');
  const { diagnostics } = await server.nextDiagnostics(uriOf(loops), 240000);
  assert.deepEqual(diagnostics.map((d) => d.code), ['E014'], 'the work limits stop an endless song');
  const symbols = await server.connection.sendRequest(rpc.DocumentSymbolRequest.type, { textDocument: { uri: uriOf(loops) } });
  assert.ok(Array.isArray(symbols), 'and the server goes on serving');
  server.close(big);
  server.close(loops);
}

async function protocolErrors() {
  // Option words from the client, here the Zel mode its example needs.
  const server = startServer({ options: ['/Y3'] });
  await assert.rejects(server.connection.sendRequest(rpc.HoverRequest.type, {
    textDocument: { uri: uriOf(path.join(scratch, 'x.mml')) }, position: { line: 0, character: 0 },
  }), (e) => e.code === -32002, 'a request before initialize');
  const result = await server.initialize('ja');
  assert.deepEqual(result.capabilities.completionProvider.triggerCharacters, ['*']);
  assert.equal(result.capabilities.textDocumentSync.change, rpc.TextDocumentSyncKind.Full);
  await assert.rejects(server.connection.sendRequest('tarvo32/unknown', {}), (e) => e.code === -32601);
  server.connection.sendNotification('tarvo32/unknownNotification', {});
  // Japanese messages for a client that is not English.
  const file = path.join(scratch, 'ja.mml');
  server.open(file, 'P: Q999;\n');
  const { diagnostics } = await server.nextDiagnostics(uriOf(file));
  assert.match(diagnostics[0].message, /数値が範囲外です/);
  const zel = path.join(root, 'examples/zel.mml');
  server.open(zel, fs.readFileSync(zel, 'utf8'));
  assert.deepEqual((await server.nextDiagnostics(uriOf(zel))).diagnostics.map((d) => d.code), ['W009']);
  await stop(server);
}

// Bytes no client library would send, written straight to the server.
async function brokenFraming() {
  const child = spawn(serverPath, [], { stdio: ['pipe', 'pipe', 'ignore'] });
  let received = Buffer.alloc(0);
  const messages = [];
  child.stdout.on('data', (chunk) => {
    received = Buffer.concat([received, chunk]);
    for (;;) {
      const end = received.indexOf('\r\n\r\n');
      if (end < 0) return;
      const length = Number(/Content-Length: (\d+)/.exec(received.subarray(0, end).toString())[1]);
      if (received.length < end + 4 + length) return;
      messages.push(JSON.parse(received.subarray(end + 4, end + 4 + length).toString()));
      received = received.subarray(end + 4 + length);
    }
  });
  const frame = (body) => `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
  const until = async (count) => {
    for (let waited = 0; messages.length < count; waited += 10) {
      assert.ok(waited < 30000, `only ${messages.length} of ${count} answers`);
      await new Promise((r) => setTimeout(r, 10));
    }
  };
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const cases = [
    { what: 'malformed JSON', bytes: frame('{"jsonrpc": "2.0", "id": 1, "method": '), code: -32700 },
    { what: 'no Content-Length', bytes: 'Content-Type: x\r\n\r\n{}', code: -32700 },
    { what: 'garbled Content-Length', bytes: 'Content-Length: twelve\r\n\r\n{"id": 1}', code: -32700 },
    { what: 'a request that is no object', bytes: frame('[1, 2]'), code: -32600 },
  ];
  for (const [i, c] of cases.entries()) {
    child.stdin.write(c.bytes);
    await until(i + 1);
    assert.equal(messages[i].error?.code, c.code, c.what);
    assert.equal(messages[i].id, null, c.what);
  }
  const initialize = { jsonrpc: '2.0', id: 7, method: 'initialize', params: { capabilities: {} } };
  child.stdin.write(frame(JSON.stringify(initialize)));
  await until(cases.length + 1);
  assert.equal(messages[cases.length].id, 7, 'the server goes on serving');
  assert.ok(messages[cases.length].result.capabilities);
  child.stdin.write(frame('{"jsonrpc": "2.0", "method": "exit"}'));
  assert.equal(await exited, 1, 'exit without shutdown gives 1');
}

// Input that ends in the middle of a header ends the server, without a
// shutdown.
async function inputEndsInAHeader() {
  const child = spawn(serverPath, [], { stdio: ['pipe', 'ignore', 'ignore'] });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  child.stdin.end('Content-Length: 5\r\n');
  assert.equal(await exited, 1);
}

try {
  const server = startServer();
  await server.initialize('en-US');
  server.connection.sendNotification(rpc.InitializedNotification.type, {});
  await songWithMistakesEverywhere(server);
  await typicalMistakes(server);
  await examplesCompileCleanly(server);
  await requestsOnADocument(server);
  await heavyDocuments(server);
  await stop(server);
  await protocolErrors();
  await brokenFraming();
  await inputEndsInAHeader();
  console.log('conversation: all passed');
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
