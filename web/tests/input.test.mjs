// What the editor lets in, and how its text maps to the converter's bytes,
// lines and columns.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ChangeSet, Text } from '@codemirror/state';
import { diagnosticsFor, diagnosticsSince, encodeScore, offsetOf } from '../src/editor.js';
import { bareName, readScoreFile, refusePaste, TEXT_LIMIT, utf8Size } from '../src/input.js';
import { stemName } from '../src/stems.js';
import { zipFiles } from '../src/zip.js';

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
  assert.match(refusePaste('C'.repeat(TEXT_LIMIT + 1)), /pasted text is 4\.0 MB; the editor takes .*Nothing was pasted/);
  // Counted in UTF-8 bytes, as a file is: fewer UTF-16 units than the
  // limit, but 4.4 MB of comment that would not open again.
  assert.match(refusePaste(`; ${'\u6f22'.repeat(1535128)}`), /pasted text is 4\.4 MB; the editor/);
  assert.equal(refusePaste('C'.repeat(10), TEXT_LIMIT - 10), null);
  assert.match(refusePaste('C'.repeat(11), TEXT_LIMIT - 10), /pasted text is 11 bytes, which would make the score 4\.0 MB/);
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
    { line: 2, column: 9, length: 1, kind: 'warning', text: 'x' },
    { line: 1, column: 3, length: 2, kind: 'error', text: 'y' },
    { line: 0, column: 0, length: 0, kind: 'failure', text: 'about a file' },
    { line: 0, column: 0, length: 0, kind: 'notice', text: 'done' },
  ], 'utf-8');
  assert.deepEqual(marks.map(({ from, to, severity }) => ({ from, to, severity })), [
    { from: 12, to: 13, severity: 'warning' },
    { from: 2, to: 3, severity: 'error' },
  ]);
});

test('marks of a check of older text move with the edits made since, and go with their command', () => {
  const doc = Text.of(['T120 L8 C D', 'O4 C E O9']);
  const messages = [{ line: 2, column: 8, length: 2, kind: 'error', text: 'too high' }];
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

test('a text\'s size is its UTF-8 bytes, as the encoder makes them', () => {
  for (const text of ['', 'C D E', '\u00e9\u6f22\ud834\udd1e', 'lone \ud834 high', 'lone \udd1e low', '\ud834']) {
    assert.equal(utf8Size(text), new TextEncoder().encode(text).length, JSON.stringify(text));
  }
});

test('a name from outside is a bare file name, and the stems in the zip are named from it', () => {
  const cases = [
    // the score's name, its first stem's name in the zip
    ['song.mml', 'song.1.wav'],
    ['../../../../tmp/evil.mml', 'evil.1.wav'],
    ['/etc/cron.d/x.mml', 'x.1.wav'],
    ['C:\\Users\\x\\AppData\\run.mml', 'run.1.wav'],
    ['C:run.mml', 'run.1.wav'],
    ['x\u202Egnp.mml', 'xgnp.1.wav'],
    ['bell\u0007\u001b[2J.mml', 'bell[2J.1.wav'],
    ['..', 'untitled.1.wav'],
    ['dir/', 'untitled.1.wav'],
    [`${'a'.repeat(253)}.mml`, `${'a'.repeat(253)}.1.wav`],
    [`${'a'.repeat(254)}.mml`, 'untitled.1.wav'],  // longer than the program takes
  ];
  for (const [name, stem] of cases) assert.equal(stemName(name, 1), stem, JSON.stringify(name));
  assert.equal(bareName('x/../..', 'shared.mml'), 'shared.mml');
});

test('the zip\'s entries are dated with the time it is made', async () => {
  const when = new Date(2026, 10, 23, 17, 45, 38);
  const zip = new Uint8Array(await zipFiles([{ name: 'a.wav', parts: [new Uint8Array(3)] }], when).arrayBuffer());
  const view = new DataView(zip.buffer);
  const central = zip.length - 22 - 46 - 5;
  for (const [what, at] of [['local header', 10], ['central entry', central + 12]]) {
    const time = view.getUint16(at, true);
    const date = view.getUint16(at + 2, true);
    assert.deepEqual([1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2],
      [2026, 11, 23, 17, 45, 38], what);
  }
});
