// Frames written byte by byte as a broken client would, the answers read
// with the protocol library's reader.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { StreamMessageReader } from 'vscode-languageserver-protocol/node.js';
import { binary } from './client.mjs';

const children = new Set();
after(() => { for (const child of children) child.kill(); });

function rawServer() {
  const child = spawn(binary, ['--lsp'], { stdio: ['pipe', 'pipe', 'pipe'] });
  children.add(child);
  child.on('exit', () => children.delete(child));
  const messages = [];
  let wake = null;
  const reader = new StreamMessageReader(child.stdout);
  reader.listen((m) => { messages.push(m); if (wake) wake(); });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return {
    child, exited,
    write(bytes) { child.stdin.write(bytes); },
    send(obj) {
      const body = Buffer.from(JSON.stringify(obj));
      child.stdin.write(`Content-Length: ${body.length}\r\n\r\n`);
      child.stdin.write(body);
    },
    async next(ms = 5000) {
      const deadline = Date.now() + ms;
      while (messages.length === 0) {
        const left = deadline - Date.now();
        if (left <= 0) throw new Error('no answer');
        await new Promise((r) => { wake = r; setTimeout(r, left); });
      }
      return messages.shift();
    },
  };
}

const initialize = { jsonrpc: '2.0', id: 1, method: 'initialize', params: { capabilities: {} } };

test('malformed messages get the protocol errors and the server goes on', async () => {
  const s = rawServer();
  // A request before initialize is refused.
  s.send({ jsonrpc: '2.0', id: 0, method: 'textDocument/hover', params: {} });
  assert.equal((await s.next()).error.code, -32002);
  s.send(initialize);
  assert.ok((await s.next()).result.capabilities.hoverProvider);
  const cases = [
    ['bad JSON', 'Content-Length: 9\r\n\r\n{"jsonrpc', -32700],
    ['a Content-Length that is no number', 'Content-Length: ten\r\n\r\n', -32700],
    ['no Content-Length', 'Content-Type: x\r\n\r\n', -32700],
    // Read as a frame: its body is no request.
    ['a header that ends with bare line feeds', 'Content-Length: 2\n\n{}', -32600],
    ['a Content-Length too short', 'Content-Length: 10\r\n\r\n{"jsonrpc":"2.0","id":5,"method":"shutdown"}', -32700],
    ['an unknown method', JSON.stringify({ jsonrpc: '2.0', id: 7, method: 'tinkra/nothing' }), -32601],
    ['a request without a method', JSON.stringify({ jsonrpc: '2.0', id: 8 }), -32600],
    ['hover on a document never opened',
      JSON.stringify({ jsonrpc: '2.0', id: 9, method: 'textDocument/hover',
        params: { textDocument: { uri: 'file:///x.mml' }, position: { line: 0, character: 0 } } }), -32602],
    ['params of the wrong type',
      JSON.stringify({ jsonrpc: '2.0', id: 10, method: 'textDocument/hover', params: { textDocument: 3 } }), -32602],
  ];
  for (const [what, bytes, code] of cases) {
    const framed = bytes.startsWith('Content-') ? bytes
      : `Content-Length: ${Buffer.byteLength(bytes)}\r\n\r\n${bytes}`;
    s.write(framed);
    const answer = await s.next();
    assert.equal(answer.error?.code, code, `${what}: ${JSON.stringify(answer)}`);
    // After each, a request is answered as ever.
    s.send({ jsonrpc: '2.0', id: 100, method: 'textDocument/documentSymbol', params: { textDocument: { uri: 'file:///x.mml' } } });
    const after = await s.next();
    assert.equal(after.id, 100, `${what}: then ${JSON.stringify(after)}`);
  }
  // A Content-Length too large takes in the start of the next frame; the
  // server finds that frame's header inside and answers it.
  const body = JSON.stringify({ jsonrpc: '2.0', id: 11, method: 'shutdown' });
  s.write(`Content-Length: 40\r\n\r\n{"a":1}Content-Length: ${body.length}\r\n\r\n${body}`);
  assert.equal((await s.next()).error.code, -32700);
  assert.deepEqual(await s.next(), { jsonrpc: '2.0', id: 11, result: null });
  // After shutdown only exit is taken; the status says shutdown came first.
  s.send({ jsonrpc: '2.0', id: 12, method: 'textDocument/documentSymbol', params: {} });
  assert.equal((await s.next()).error.code, -32600);
  s.send({ jsonrpc: '2.0', method: 'exit' });
  assert.equal(await s.exited, 0);
});

test('exit without shutdown ends with status 1; nothing but frames on standard output', async () => {
  const s = rawServer();
  let out = '';
  s.child.stdout.on('data', (d) => { out += d.toString('latin1'); });
  s.send(initialize);
  await s.next();
  s.send({ jsonrpc: '2.0', method: 'exit' });
  assert.equal(await s.exited, 1);
  // Frame after frame, each its header and as many bytes as it says.
  let rest = Buffer.from(out, 'latin1');
  let frames = 0;
  while (rest.length > 0) {
    const m = rest.toString('latin1').match(/^Content-Length: (\d+)\r\n\r\n/);
    assert.ok(m, rest.toString());
    rest = rest.subarray(m[0].length + Number(m[1]));
    ++frames;
  }
  assert.equal(frames, 1);
});

test('the end of the input ends the server', async () => {
  const s = rawServer();
  s.send(initialize);
  await s.next();
  s.child.stdin.end();
  assert.equal(await s.exited, 1);
});
