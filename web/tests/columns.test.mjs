// How the columns view cuts a line into its voices and shares the editor's
// width out among them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { columnWidths, voiceSpans } from '../src/columns.js';

test('a line is cut at its commas before any comment; a voice\'s width leaves out the spaces after it', () => {
  const cases = [
    ['C D E', []],
    ['C D E ; a, b, c', []],
    ['C D  ,E', [{ from: 0, to: 5, width: 3 }, { from: 6, to: 7, width: 1 }]],
    // An empty voice, and a comment after the last.
    ['C,,D ; x, y', [{ from: 0, to: 1, width: 1 }, { from: 2, to: 2, width: 0 }, { from: 3, to: 11, width: 8 }]],
    // A comma at the end: the last voice is empty.
    ['C ,', [{ from: 0, to: 2, width: 1 }, { from: 3, to: 3, width: 0 }]],
    ['C\t, D\r', [{ from: 0, to: 2, width: 1 }, { from: 3, to: 6, width: 2 }]],
  ];
  for (const [line, spans] of cases) assert.deepEqual(voiceSpans(line), spans, JSON.stringify(line));
});

test('the columns keep their widths when they fit or nothing wraps, else share the room, narrow ones first', () => {
  const cases = [
    // natural widths, room, wrap, widths
    [[10, 20, 5], 40, true, [10, 20, 5]],
    [[10, 20, 5], 20, false, [10, 20, 5]],
    // 30 shared by three: the 5 keeps its width, the others split 25.
    [[40, 20, 5], 30, true, [13, 12, 5]],
    [[40, 40, 40], 30, true, [10, 10, 10]],
    // Never narrower than four characters, even when that overflows.
    [[40, 40, 40], 6, true, [4, 4, 4]],
  ];
  for (const [natural, room, wrap, widths] of cases) {
    const got = columnWidths(natural, room, wrap);
    assert.deepEqual(got, widths, `${natural} in ${room}`);
    if (wrap && natural.length * 4 <= room) assert.ok(got.reduce((a, b) => a + b) <= room, 'they fit');
  }
});
