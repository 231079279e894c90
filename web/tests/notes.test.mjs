// What the page reads out of a rendering's note events and out of the score
// language's document: the note each voice sounds at a moment, a command's
// notes, where playing from a place starts, a loop's span; each command's
// meaning for the hover.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { commandEnd, NoteIndex, packNotes, unpackNotes } from '../src/notes.js';
import { readReference } from '../reference.mjs';
import { TOP } from './core-loader.mjs';

// Two lines at 10 Hz: voice 1 plays C D (line 1) and a rest then E (line 2),
// voice 2 one long G over line 1.
const NOTES = [
  { voice: 0, note: 36, volume: 8, start: 0, end: 5, line: 1, column: 1 },
  { voice: 1, note: 43, volume: 8, start: 0, end: 10, line: 1, column: 7 },
  { voice: 0, note: 38, volume: 8, start: 5, end: 10, line: 1, column: 3 },
  { voice: 0, note: -1, volume: 8, start: 10, end: 12, line: 2, column: 1 },
  { voice: 0, note: 40, volume: 8, start: 12, end: 20, line: 2, column: 3 },
];

test('the note each voice sounds at a moment: an event spans from its start up to its end', () => {
  const index = new NoteIndex(NOTES, 10);
  const at = (t) => index.soundingAt(t).map((n) => n?.note ?? null);
  const cases = [
    [0, [36, 43]], [0.49, [36, 43]], [0.5, [38, 43]], [0.99, [38, 43]],
    [1.0, [null, null]], [1.1, [null, null]], [1.2, [40, null]], [1.99, [40, null]], [2.0, [null, null]],
  ];
  for (const [t, want] of cases) assert.deepEqual(at(t).slice(0, 2), want, `at ${t} s`);
  assert.deepEqual([index.lowest, index.highest, index.end], [36, 43, 20]);
});

test('a command is found from any column within or after it; play and loop spans come from the lines', () => {
  const index = new NoteIndex(NOTES, 10);
  assert.deepEqual(index.commandAt(1, 4).map((n) => n.note), [38]);
  assert.deepEqual(index.commandAt(1, 7).map((n) => n.note), [43]);
  assert.deepEqual(index.commandAt(3, 1), []);
  // From the cursor: the first music at or after the place in the text.
  assert.equal(index.startFrom(1, 2), 0);  // voice 2's G at column 7 starts at 0
  assert.equal(index.startFrom(1, 8), 1.0);
  assert.equal(index.startFrom(2, 2), 1.2);
  assert.equal(index.startFrom(3, 1), null);
  assert.deepEqual(index.spanOfLines(2, 2), { from: 1.0, to: 2.0 });
  assert.deepEqual(index.spanOfLines(1, 2), { from: 0, to: 2.0 });
  assert.equal(index.spanOfLines(3, 4), null);
});

test('a command ends after its signs, number and dots', () => {
  const cases = [['C4. D', 0, 3], ['B-8', 0, 3], ['C##16..E', 0, 7], ['O4C', 0, 2], ['R', 0, 1], ['x C+,', 2, 4]];
  for (const [text, at, end] of cases) assert.equal(commandEnd(text, at), end, text);
});

test('the reference holds every heading of the language document, its tables and its scores', () => {
  const markdown = readFileSync(path.join(TOP, 'docs/score-language.md'), 'utf8');
  const reference = readReference(markdown);
  const headings = markdown.split('\n').filter((l) => /^#{1,3} /.test(l)).map((l) => l.replace(/^#+ /, ''));
  assert.deepEqual(reference.sections.map((s) => s.title), headings);
  const tables = reference.sections.flatMap((s) => s.blocks).filter((b) => b.type === 'table');
  assert.ok(tables.length > 0, 'the tables of commands');
  for (const t of tables) for (const row of t.rows) assert.equal(row.length, t.head.length, JSON.stringify(row));
  // Every mml block comes through as code, unchanged.
  const blocks = reference.sections.flatMap((s) => s.blocks).filter((b) => b.type === 'code').map((b) => b.text);
  assert.ok(blocks.includes('; two voices: a C major arpeggio over a held low C\nO4 L8 C E G >C <G E C4 , O3 C1'));
});

test('note events cross from the worker as numbers and come back as the same events, voices from 0', () => {
  const records = [
    {
      voice: 1, note: 36, volume: 8, start: 0, end: 5524, line: 1, column: 1, startSeconds: 0, endSeconds: 0.25,
      frequency: 261.357,
    },
    { voice: 6, note: -1, volume: 0, start: 2 ** 33, end: 2 ** 33 + 1, line: 40000, column: 1000, frequency: 0 },
  ];
  assert.deepEqual(unpackNotes(packNotes(records)), [
    { voice: 0, note: 36, volume: 8, start: 0, end: 5524, line: 1, column: 1, frequency: 261.357 },
    { voice: 5, note: -1, volume: 0, start: 2 ** 33, end: 2 ** 33 + 1, line: 40000, column: 1000, frequency: 0 },
  ]);
});
