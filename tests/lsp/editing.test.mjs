// Help while typing, through the protocol library as an editor uses it:
// inlay hints, lenses, folding, formatting that leaves every sample as it
// was, and requests cancelled while their check or rendering is under way.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CancellationTokenSource } from 'vscode-languageserver-protocol/node.js';
import { startServer, stopAll } from './client.mjs';

after(stopAll);

const uri = 'file:///song.mml';

// Applies text edits (ranges in UTF-16 units, on separate lines) to `text`.
function applyEdits(text, edits) {
  const lines = text.split('\n');
  for (const e of [...edits].sort((a, b) => b.range.start.line - a.range.start.line)) {
    const { start, end } = e.range;
    assert.equal(start.line, end.line);
    const line = lines[start.line];
    lines[start.line] = line.slice(0, start.character) + e.newText + line.slice(end.character);
  }
  return lines.join('\n');
}

test('hints, lenses, folds and formatting that changes no sample', async () => {
  const server = await startServer();
  const caps = server.init.capabilities;
  assert.ok(caps.inlayHintProvider && caps.codeLensProvider && caps.foldingRangeProvider);
  assert.ok(caps.documentFormattingProvider);
  const text = '; a tune\n; in two voices\nT120 L4 C D E F, G A\n\n\u00e9\u00e9 C8 ,  D8 E8\nC2,E2\n';
  await server.open(uri, text);
  const c = server.connection;
  const hints = await c.sendRequest('textDocument/inlayHint', {
    textDocument: { uri }, range: { start: { line: 0, character: 0 }, end: { line: 9, character: 0 } },
  });
  assert.deepEqual(hints.map((h) => [h.position.line, h.position.character, h.label]), [
    [2, 0, '0:00.0'], [2, 20, '\u22121.002 s'], [4, 0, '0:02.0'], [4, 5, '\u22120.251 s'], [5, 0, '0:02.5'],
  ]);
  const lenses = await c.sendRequest('textDocument/codeLens', { textDocument: { uri } });
  assert.deepEqual(lenses.map((l) => [l.range.start.line, l.command.title, l.command.command]),
    [[2, '\u25b6 0:00.0', 'tinkra.playFrom'], [4, '\u25b6 0:02.0', 'tinkra.playFrom']]);
  // The lens's arguments are what tinkra/render takes: it plays from there.
  const [lensUri, place] = lenses[1].command.arguments;
  const from = await c.sendRequest('tinkra/render', { uri: lensUri, position: place });
  assert.equal(from.startTime.toFixed(1), '2.0');
  assert.deepEqual(await c.sendRequest('textDocument/foldingRange', { textDocument: { uri } }),
    [{ startLine: 0, endLine: 1, kind: 'comment' }]);
  const edits = await c.sendRequest('textDocument/formatting', {
    textDocument: { uri }, options: { tabSize: 2, insertSpaces: true },
  });
  const formatted = applyEdits(text, edits);
  assert.equal(formatted.split('\n').slice(4, 6).join('\n'), '\u00e9\u00e9 C8,  D8 E8\nC2   ,E2');
  const before = await c.sendRequest('tinkra/render', { uri });
  await c.sendNotification('textDocument/didChange', {
    textDocument: { uri, version: 2 }, contentChanges: [{ text: formatted }],
  });
  const after = await c.sendRequest('tinkra/render', { uri });
  assert.equal(after.wave, before.wave);
  assert.deepEqual(await c.sendRequest('textDocument/formatting', {
    textDocument: { uri }, options: { tabSize: 2, insertSpaces: true },
  }), []);
  await server.stop();
});

test('a request cancelled while it waits for the check or for its rendering is answered as cancelled', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tinkra-lsp-'));
  try {
    const server = await startServer();
    const c = server.connection;
    // Some ten hours of sound: its check and its rendering take a while.
    const line = 'T60 L1 C D E F G A B, C D E F G A B, C D E F G A B\n';
    const text = line.repeat(2500);
    await server.open(uri, text);
    // A change starts a new check; the hover waits for it, and is cancelled.
    await c.sendNotification('textDocument/didChange', {
      textDocument: { uri, version: 2 }, contentChanges: [{ text: text + 'C\n' }],
    });
    const waiting = new CancellationTokenSource();
    const hover = c.sendRequest('textDocument/hover',
      { textDocument: { uri }, position: { line: 0, character: 8 } }, waiting.token);
    waiting.cancel();
    await assert.rejects(hover, (e) => e.code === -32800);
    // Once the check is done, a rendering into a file, cancelled: no file.
    assert.ok(await c.sendRequest('textDocument/hover',
      { textDocument: { uri }, position: { line: 0, character: 8 } }));
    const rendering = new CancellationTokenSource();
    const output = join(dir, 'long.wav');
    const render = c.sendRequest('tinkra/render', { uri, output }, rendering.token);
    setTimeout(() => rendering.cancel(), 20);
    await assert.rejects(render, (e) => e.code === -32800);
    assert.equal(existsSync(output), false);
    assert.deepEqual(readdirSync(dir), []);
    // The server goes on.
    const symbols = await c.sendRequest('textDocument/documentSymbol', { textDocument: { uri } });
    assert.equal(symbols.length, 2501);
    assert.equal(await server.stop(), 0);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
