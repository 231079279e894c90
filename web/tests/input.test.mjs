// What the editor lets in, and how its text maps to the converter's bytes,
// lines and columns.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ChangeSet, Text } from '@codemirror/state';
import { diagnosticsFor, diagnosticsSince, encodeScore, offsetOf } from '../src/editor.js';
import { readScoreFile, refusePaste, TEXT_LIMIT } from '../src/input.js';

const bytes = (...list) => Uint8Array.from(list.flat());
const ascii = (text) => [...text].map((c) => c.charCodeAt(0));

test('a file is opened as UTF-8 or, failing that, byte for byte; anything else is refused', () => {
  const cases = [
    // bytes, what comes of them
    [bytes(), { text: '', encoding: 'utf-8' }],
    [bytes(ascii('C D E\r\n')), { text: 'C D E\r\n', encoding: 'utf-8' }],
    [bytes(0xef, 0xbb, 0xbf, ascii('C')), { text: '\ufeffC', encoding: 'utf-8' }],  // the mark kept
    [bytes(ascii('; caf'), 0xe9, ascii('\nC')), { text: '; caf\u00e9\nC', encoding: 'latin1' }],
    [bytes(ascii('; '), 0x80, 0x9f), { text: '; \u0080\u009f', encoding: 'latin1' }],
    [bytes(0xff, 0xfe, ascii('C'), 0), { reason: /UTF-16/ }],
    [bytes(ascii('C D'), 0, ascii('E')), { reason: /not a text file \(it holds NUL bytes\)/ }],
    [bytes(Array(40).fill(0x01), ascii('C')), { reason: /not a text file \(40 control characters/ }],
    [new Uint8Array(TEXT_LIMIT + 1).fill(0x43), { reason: /is 4\.0 MB; the editor takes scores of up to 4\.0 MB/ }],
  ];
  for (const [input, expected] of cases) {
    const read = readScoreFile('song.mml', input);
    if (expected.reason) {
      assert.match(read.reason, expected.reason);
      assert.match(read.reason, /^song\.mml .*Nothing was opened\.$/);
    } else {
      assert.deepEqual(read, expected);
      // Converted as it was opened: the text gives the same bytes back.
      assert.deepEqual(encodeScore(read.text, read.encoding), input);
    }
  }
});

test('a paste is refused when it is too long or not text', () => {
  assert.equal(refusePaste('C D E\n'), null);
  assert.equal(refusePaste('C\tD\r\nE\u001a'), null);
  assert.match(refusePaste('C'.repeat(TEXT_LIMIT + 1)), /pasted text is 4\.0 MB long.*Nothing was pasted/);
  assert.match(refusePaste('C\u0000D'), /not text \(it holds NUL bytes\)/);
  assert.match(refusePaste('\u0002\u0003\u0004C'), /not text \(3 control characters/);
});

test('a line and a byte column find their place in the editor', () => {
  const doc = Text.of(['C \u00c9 D', 'O4 \ud834\udd1e X', '']);
  const cases = [
    // line, column, encoding, offset in the document
    [1, 1, 'utf-8', 0],
    [1, 6, 'utf-8', 4],     // É is two bytes in UTF-8
    [1, 5, 'latin1', 4],    // and one in Latin-1
    [2, 9, 'utf-8', 6 + 6], // the clef is four bytes and two UTF-16 units
    [2, 99, 'utf-8', 6 + 7],
    [4, 1, 'utf-8', doc.length],
    [0, 0, 'utf-8', 0],
  ];
  for (const [line, column, encoding, offset] of cases) {
    assert.equal(offsetOf(doc, line, column, encoding), offset, `${line}:${column} ${encoding}`);
  }
  const marks = diagnosticsFor(doc, [
    { line: 2, column: 9, span: 1, kind: 'warning', text: 'x' },
    { line: 1, column: 3, span: 2, kind: 'error', text: 'y' },
    { line: 0, column: 0, span: 0, kind: 'failure', text: 'about a file' },
    { line: 0, column: 0, span: 0, kind: 'notice', text: 'done' },
  ], 'utf-8');
  assert.deepEqual(marks.map(({ from, to, severity }) => ({ from, to, severity })), [
    { from: 12, to: 13, severity: 'warning' },
    { from: 2, to: 3, severity: 'error' },
  ]);
});

test('marks of a check of older text move with the edits made since, and go with their command', () => {
  const doc = Text.of(['T120 L8 C D', 'O4 C E O9']);
  const messages = [{ line: 2, column: 8, span: 2, kind: 'error', text: 'too high' }];
  const cases = [
    // edits (positions in the checked text), where the mark is after them
    [[], { from: 19, to: 21 }],
    [[{ from: 0, insert: 'R\nR\n' }], { from: 23, to: 25 }],   // two lines above
    [[{ from: 12, insert: 'R ' }], { from: 21, to: 23 }],        // before it on its line
    [[{ from: 19, insert: 'C' }], { from: 20, to: 22 }],         // just before it
    [[{ from: 21, insert: ' C' }], { from: 19, to: 21 }],        // just after it
    [[{ from: 12, to: 15 }], { from: 16, to: 18 }],              // "O4 " deleted
    [[{ from: 19, to: 21 }], null],                               // the command itself deleted
  ];
  for (const [edits, expected] of cases) {
    const changes = ChangeSet.of(edits, doc.length);
    const marks = diagnosticsSince(doc, changes, messages, 'utf-8');
    const after = changes.apply(doc).toString();
    if (expected === null) {
      assert.deepEqual(marks, [], after);
    } else {
      assert.deepEqual(marks.map(({ from, to }) => ({ from, to })), [expected], after);
      assert.equal(after.slice(expected.from, expected.to), 'O9', after);
    }
  }
});
