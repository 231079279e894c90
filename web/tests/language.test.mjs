// The editor's colouring and command help, made from the converter's table
// of the score language.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { StringStream } from '@codemirror/language';
import { COMMANDS, describeCommand, NOTES, noteName, scoreParser } from '../src/language.js';

const styles = (line) => {
  const stream = new StringStream(line, 4, 2);
  const out = [];
  while (!stream.eol()) {
    stream.start = stream.pos;
    const style = scoreParser.token(stream);
    if (style) out.push([line.slice(stream.start, stream.pos), style]);
  }
  return out;
};

test('the colouring follows the table: notes, rests, commands, separators, comments', () => {
  assert.deepEqual(styles('t120 c#8. r4 |>{2 X, ; end'), [
    ['t', 'command'], ['120', 'number'], ['c#8.', 'note'], ['r4', 'rest'], ['|', 'punctuation'],
    ['>', 'command'], ['{', 'command'], ['2', 'number'], ['X', 'invalid'], [',', 'separator'],
    ['; end', 'comment'],
  ]);
});

test('the help and the notes are the converter\'s', () => {
  // Every command of the table has its help, under its own character.
  const commands = COMMANDS.filter((c) => !['separator', 'voice_end', 'line_end', 'unknown'].includes(c.kind));
  assert.ok(commands.length > 0);
  for (const row of commands) {
    for (const letter of row.characters) {
      const help = describeCommand(letter);
      assert.ok(help.title.split(' ').includes(letter), letter);
      assert.ok(help.text.startsWith(row.help), letter);
      if (row.low !== null) assert.ok(row.low <= row.high, letter);
    }
  }
  assert.deepEqual(describeCommand('T'), {
    title: 'T',
    text: 'tempo in quarter notes per minute, for this voice only: 1 to 255, alone 120. Each voice has its own '
      + 'tempo: give it in every voice to keep them together. No dots; a sign is passed over.',
  });
  assert.equal(describeCommand('C').title, 'C D E F G A B');
  assert.equal(describeCommand('X'), null);
  assert.equal(describeCommand(' '), null);
  assert.equal(NOTES.length, 96);
  assert.equal(noteName(36), 'C4');
  assert.equal(noteName(-1), 'rest');
  assert.deepEqual(NOTES[36], { name: 'C4', chipHz: 261.357, midiKey: 60, keyHz: 261.6256 });
  assert.equal(NOTES[45].chipHz, 440.3968);
});
