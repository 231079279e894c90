import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  lstatSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { binary, startServer, stopAll } from './client.mjs';

after(stopAll);

const uri = 'file:///song.mml';
// Characters outside the Basic Multilingual Plane take two UTF-16 units and
// four bytes: the error's column differs in each count.
const wide = '; \u{1F3B5}\u{1F3B6} in the comment\n\u{1F3B5}\u{1F3B5} O4 C V16 C\n';

test('diagnostics come at the line and UTF-16 column of the error', async () => {
  const server = await startServer();
  assert.equal(server.init.capabilities.positionEncoding, 'utf-16');
  const [w1, w2, d] = await server.open(uri, wide);
  // Each wide character that is no command: one warning over its two units.
  assert.match(w1.message, /^Unknown command ignored "\u{1F3B5}"/u);
  assert.deepEqual([w1.range, w2.range], [
    { start: { line: 1, character: 0 }, end: { line: 1, character: 2 } },
    { start: { line: 1, character: 2 }, end: { line: 1, character: 4 } }]);
  assert.equal(d.severity, 1);
  assert.equal(d.source, 'tinkra');
  assert.match(d.message, /^Volume out of range "V16" \(voice 1; volume is 0 to 15\)$/);
  // Two characters of two units each, then " O4 C ": the V is unit 10.
  assert.deepEqual(d.range, { start: { line: 1, character: 10 }, end: { line: 1, character: 13 } });
  assert.equal(await server.stop(), 0);
});

test('a client that offers utf-8 gets byte columns', async () => {
  const server = await startServer({ encodings: ['utf-8', 'utf-16'] });
  assert.equal(server.init.capabilities.positionEncoding, 'utf-8');
  const d = (await server.open(uri, wide)).find((x) => x.severity === 1);
  assert.deepEqual(d.range.start, { line: 1, character: 14 });
  await server.stop();
});

test('the diagnostics are those of tinkra --check in the gnu form', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tinkra-lsp-'));
  try {
    const text = 'T 60 V-3 C\nO9 C\nL4 E X E\n';
    writeFileSync(join(dir, 'song.mml'), text);
    let gnu = '';
    try {
      execFileSync(binary, ['--check', '--diagnostics=gnu', 'song.mml'], { cwd: dir, stdio: 'pipe' });
    } catch (e) {
      gnu = e.stderr.toString();
    }
    const expected = gnu.split('\n').filter((l) => /^song\.mml:\d+:\d+: /.test(l)).map((l) => {
      const [, line, column, kind, text] = l.match(/^song\.mml:(\d+):(\d+): (error|warning): (.*)$/);
      return { line: +line - 1, character: +column - 1, severity: kind === 'error' ? 1 : 2, text };
    });
    assert.ok(expected.length >= 4, gnu);
    const server = await startServer();
    const got = (await server.open(uri, text)).map((d) => ({
      line: d.range.start.line, character: d.range.start.character, severity: d.severity, text: d.message,
    }));
    assert.deepEqual(got, expected);
    await server.stop();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('changes are checked once the typing rests, and only the last is published', async () => {
  const server = await startServer();
  await server.open(uri, 'C\n');
  const before = server.published.length;
  for (let v = 2; v <= 6; ++v) {
    server.connection.sendNotification('textDocument/didChange', {
      textDocument: { uri, version: v }, contentChanges: [{ text: 'V' + (10 + v) + ' C\n' }],
    });
  }
  const [d] = (await server.diagnostics(uri, 6)).filter((x) => x.severity === 1);
  assert.match(d.message, /"V16"/);
  await new Promise((r) => setTimeout(r, 400));
  assert.deepEqual(server.published.slice(before).map((p) => p.version), [6]);
  // A change of a range of the text, in UTF-16 units, past a wide character.
  await server.connection.sendNotification('textDocument/didChange', {
    textDocument: { uri, version: 7 },
    contentChanges: [{ text: '\u{1F3B5} O4 C V14 C\n' }, {
      range: { start: { line: 0, character: 9 }, end: { line: 0, character: 11 } }, text: '16',
    }],
  });
  const e = (await server.diagnostics(uri, 7)).find((x) => x.severity === 1);
  assert.match(e.message, /"V16"/);
  assert.equal(e.range.start.character, 8);
  await server.stop();
});

test('hover tells a note its pitch, length and start, and a command its meaning and range', async () => {
  const server = await startServer();
  await server.open(uri, '; \u{1F3B5}\nT60 O5 L8 C D#4. R , K2 E\n');
  const at = (line, character) => server.connection.sendRequest('textDocument/hover', {
    textDocument: { uri }, position: { line, character },
  });
  const d = await at(1, 13);  // inside D#4.
  assert.match(d.contents.value, /note D#5, 620\.2 Hz \(voice 1, volume 8\)\n\nplayed at 22050 Hz; the chip's pitch 621\.4 Hz; nearest MIDI key 75, 622\.3 Hz equal-tempered/);
  assert.match(d.contents.value, /length 4 with 1 dot: 1\.503 s/);
  assert.match(d.contents.value, /from 0:00\.501 to 0:02\.004/);
  assert.deepEqual(d.range, { start: { line: 1, character: 12 }, end: { line: 1, character: 16 } });
  const t = await at(1, 0);
  assert.match(t.contents.value, /tempo in quarter notes per minute/);
  assert.match(t.contents.value, /Accepts 1 to 255; alone: 120/);
  const e = await at(1, 24);  // E of voice 2, two semitones up: F#4
  assert.match(e.contents.value, /note F#4.*voice 2/);
  assert.match((await at(0, 0)).contents.value, /the rest of the line is a comment/);
  assert.equal(await at(0, 2), null);  // a comment's text says nothing
  await server.stop();
});

// Applies a code action's edits to a text of one line.
function applied(text, action) {
  const edits = Object.values(action.edit.changes)[0]
    .slice().sort((a, b) => b.range.start.character - a.range.start.character);
  let out = text;
  for (const e of edits) out = out.slice(0, e.range.start.character) + e.newText + out.slice(e.range.end.character);
  return out;
}

test('code actions fix a separated number, a dropped sign and a same-pitch run', async () => {
  const server = await startServer();
  const text = 'T 60 V-3 L8 C C4 D\n';
  const diagnostics = await server.open(uri, text);
  const actions = await server.connection.sendRequest('textDocument/codeAction', {
    textDocument: { uri }, range: { start: { line: 0, character: 0 }, end: { line: 0, character: 18 } },
    context: { diagnostics },
  });
  const titles = actions.map((a) => a.title);
  assert.deepEqual(titles, ['Join the number to its command: T60', 'Remove the ignored sign: V3',
    'Separate the notes of the same pitch: C16. R32']);
  assert.equal(applied(text, actions[0]), 'T60 V-3 L8 C C4 D\n');
  assert.equal(applied(text, actions[1]), 'T 60 V3 L8 C C4 D\n');
  assert.equal(applied(text, actions[2]), 'T 60 V-3 L8 C16. R32 C4 D\n');
  // Each fix names the check's warning it answers.
  assert.deepEqual(actions.map((a) => a.diagnostics[0].message.split(' "')[0]), [
    "Number after a separator is not the command's value", 'Sign ignored',
    'Note of the same pitch right after another sounds as one with it']);
  assert.deepEqual(actions[2].diagnostics[0].range.start, { line: 0, character: 14 });
  // Each fix leaves the music's length as it was and takes its warning away.
  let fixed = text;
  for (const a of actions.reverse()) fixed = applied(fixed, a);
  await server.connection.sendNotification('textDocument/didChange', {
    textDocument: { uri, version: 2 }, contentChanges: [{ text: fixed }],
  });
  assert.deepEqual(await server.diagnostics(uri, 2), []);
  const symbolsOf = () => server.connection.sendRequest('textDocument/documentSymbol', { textDocument: { uri } });
  assert.equal((await symbolsOf()).length, 1);
  await server.stop();
});

test('semantic tokens colour notes, commands, numbers, comments and voice separators', async () => {
  const server = await startServer();
  await server.open(uri, 'O4 C#8. R , \u{1F3B5}V3 E ; end\n');
  const legend = server.init.capabilities.semanticTokensProvider.legend.tokenTypes;
  const { data } = await server.connection.sendRequest('textDocument/semanticTokens/full', { textDocument: { uri } });
  const tokens = [];
  let line = 0; let character = 0;
  for (let i = 0; i < data.length; i += 5) {
    line += data[i];
    character = data[i] === 0 ? character + data[i + 1] : data[i + 1];
    tokens.push([line, character, data[i + 2], legend[data[i + 3]]]);
  }
  assert.deepEqual(tokens, [
    [0, 0, 1, 'keyword'], [0, 1, 1, 'number'],
    [0, 3, 2, 'enumMember'], [0, 5, 2, 'number'],
    [0, 8, 1, 'enumMember'],
    [0, 10, 1, 'operator'],
    // The wide character is no command; V stands behind its two units.
    [0, 14, 1, 'keyword'], [0, 15, 1, 'number'],
    [0, 17, 1, 'enumMember'],
    [0, 19, 5, 'comment'],
  ]);
  await server.stop();
});

test('document symbols name each line that plays, with its start time', async () => {
  const server = await startServer();
  await server.open(uri, '; intro\nT120 C1 , E2\n\nL8 G G ; two eighths\nR2\n');
  const symbols = await server.connection.sendRequest('textDocument/documentSymbol', { textDocument: { uri } });
  assert.deepEqual(symbols.map((s) => [s.name, s.detail, s.range.start.line]), [
    ['line 2: T120 C1 , E2', '0:00.000', 1],
    ['line 4: L8 G G', '0:02.00' + symbols[1].detail.slice(-1), 3],
    ['line 5: R2', symbols[2].detail, 4],
  ]);
  assert.match(symbols[2].detail, /^0:02\.50\d$/);
  await server.stop();
});

test('tinkra/render writes the WAVE the program writes, or from a position on', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tinkra-lsp-'));
  try {
    const text = 'T150 O4 L8 C D E F , O3 C2\nG4 A4\n';
    writeFileSync(join(dir, 'song.mml'), text);
    execFileSync(binary, ['song.mml'], { cwd: dir, stdio: 'pipe' });
    const program = readFileSync(join(dir, 'song.WAV'));
    const server = await startServer();
    await server.open(uri, text);
    const whole = await server.connection.sendRequest('tinkra/render', { uri, output: join(dir, 'whole.wav') });
    assert.deepEqual(readFileSync(join(dir, 'whole.wav')), program);
    assert.equal(whole.startSample, 0);
    assert.equal(whole.samples, program.length - 44);
    // From the A of the second line: the file's tail, with its own header.
    const part = await server.connection.sendRequest('tinkra/render', {
      uri, position: { line: 1, character: 3 },
    });
    const bytes = Buffer.from(part.wave, 'base64');
    assert.equal(bytes.toString('latin1', 0, 4), 'RIFF');
    assert.equal(bytes.readUInt32LE(40), part.samples);
    assert.ok(part.startSample > 0);
    assert.equal(part.startSample + part.samples, whole.samples);
    assert.deepEqual(bytes.subarray(44), program.subarray(44 + part.startSample));
    // Voice 2 keeps tempo 120: the first line lasts its half note (1.002 s
    // at this rate), then G4 at tempo 150.
    assert.ok(Math.abs(part.startTime - 1.403) < 0.001, String(part.startTime));
    // A score with an error cannot be played: the request fails and says why.
    await server.connection.sendNotification('textDocument/didChange', {
      textDocument: { uri, version: 2 }, contentChanges: [{ text: 'C V16 C\n' }],
    });
    await assert.rejects(server.connection.sendRequest('tinkra/render', { uri }),
      (e) => e.code === -32803 && /1:3: Volume out of range "V16"/.test(e.message));
    await server.stop();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('tinkra/render makes each format the server lists, by its name, as the program makes it', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tinkra-lsp-'));
  try {
    const text = 'T150 O4 L8 C D E F , O3 C2\nG4 A4\n';
    writeFileSync(join(dir, 'song.mml'), text);
    execFileSync(binary, ['song.mml', 'song.wav', '--midi=song.mid', '--events=song.json'], { cwd: dir, stdio: 'pipe' });
    const server = await startServer();
    // The formats of the table that the server makes: those of no libsndfile.
    const formats = server.init.capabilities.experimental.renderFormats;
    assert.deepEqual(formats.slice(0, 3), ['wav', 'midi', 'events']);
    assert.ok(!formats.includes('flac'));
    await server.open(uri, text);
    for (const [format, file] of [['midi', 'song.mid'], ['events', 'song.json']]) {
      const given = await server.connection.sendRequest('tinkra/render', { uri, format });
      assert.equal(given.format, format);
      assert.deepEqual(Buffer.from(given.data, 'base64'), readFileSync(join(dir, file)), format);
      const written = await server.connection.sendRequest('tinkra/render', { uri, format, output: join(dir, `lsp-${file}`) });
      assert.equal(written.output, join(dir, `lsp-${file}`));
      assert.deepEqual(readFileSync(join(dir, `lsp-${file}`)), readFileSync(join(dir, file)), format);
    }
    // The WAVE file by its name is the default's answer.
    const wave = await server.connection.sendRequest('tinkra/render', { uri, format: 'wav' });
    assert.deepEqual(Buffer.from(wave.wave, 'base64'), readFileSync(join(dir, 'song.wav')));
    assert.equal(wave.format, undefined);
    // A name the server does not make, and a place in a file of the notes.
    for (const format of ['flac', 'mid', 7]) {
      await assert.rejects(server.connection.sendRequest('tinkra/render', { uri, format }),
        (e) => e.code === -32602 && e.message === `the format is none of ${formats.join(', ')}: ${format}`);
    }
    await assert.rejects(server.connection.sendRequest('tinkra/render', {
      uri, format: 'events', position: { line: 1, character: 0 },
    }), (e) => e.code === -32602 && /events file is made of the whole score/.test(e.message));
    // A score with an error makes no file of the notes either.
    await server.connection.sendNotification('textDocument/didChange', {
      textDocument: { uri, version: 2 }, contentChanges: [{ text: 'C V16 C\n' }],
    });
    await assert.rejects(server.connection.sendRequest('tinkra/render', { uri, format: 'midi' }),
      (e) => e.code === -32803 && /1:3: Volume out of range "V16"/.test(e.message));
    await server.stop();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// Everything in a folder: each name with its link target or its bytes.
function snapshot(dir) {
  return Object.fromEntries(readdirSync(dir).sort().map((name) => {
    const path = join(dir, name);
    const st = lstatSync(path);
    if (st.isSymbolicLink()) return [name, `-> ${readlinkSync(path)}`];
    if (st.isFile()) return [name, readFileSync(path).toString('latin1')];
    return [name, st.isFIFO() ? 'fifo' : st.isCharacterDevice() ? 'device' : 'other'];
  }));
}

test('tinkra/render writes its file as the program does, never over a score or through a planted name', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tinkra-lsp-'));
  const server = await startServer({ cwd: dir });
  try {
    const score = 'O4 C D E\n';
    const real = join(dir, 'real.mml');
    const spaced = join(dir, 'my song.mml');
    writeFileSync(real, score);
    writeFileSync(spaced, score);
    const realUri = `file://${real}`;
    await server.open(realUri, score);
    await server.open(`file://${dir}/my%20song.mml`, score);
    execFileSync('mkfifo', [join(dir, 'fifo.wav'), join(dir, 'f10.wav.part')]);
    // Only root may make a device node; CI runs as root.
    const root = process.getuid() === 0;
    if (root) execFileSync('mknod', [join(dir, 'tty.wav'), 'c', '5', '0']);
    symlinkSync('victim.txt', join(dir, 'x5.wav.part'));
    writeFileSync(join(dir, 'victim.txt'), 'kept');
    writeFileSync(join(dir, 'notes.txt.part'), 'my notes');
    symlinkSync('target.wav', join(dir, 'link.wav'));
    symlinkSync('real.mml', join(dir, 'to-score.wav'));
    const refused = [
      ['the score itself', real, -32803, /is the file of the open document/],
      ['another open document, named with a space', spaced, -32803, /open document/],
      ['a link to the score', join(dir, 'to-score.wav'), -32803, /open document/],
      ['a FIFO', join(dir, 'fifo.wav'), -32803, /fifo\.wav is no regular file/],
      ...(root ? [['a character device', join(dir, 'tty.wav'), -32803, /no regular file/]] : []),
      ['a relative name', 'out.wav', -32602, /no absolute file name/],
      ['a folder', dir, -32803, /cannot open .*: Is a directory/],
    ];
    const before = snapshot(dir);
    for (const [what, output, code, message] of refused) {
      await assert.rejects(server.connection.sendRequest('tinkra/render', { uri: realUri, output }),
        (e) => e.code === code && message.test(e.message), what);
    }
    assert.deepEqual(snapshot(dir), before);
    // The server still answers, and writes through links and beside planted
    // names without touching them.
    const wave = (name) => server.connection.sendRequest('tinkra/render', { uri: realUri, output: join(dir, name) });
    for (const name of ['link.wav', 'x5.wav', 'notes.txt', 'f10.wav']) assert.equal((await wave(name)).output, join(dir, name));
    const after = snapshot(dir);
    const made = after['target.wav'];
    assert.equal(made.slice(0, 4), 'RIFF');
    assert.deepEqual(after, {
      ...before, 'target.wav': made, 'x5.wav': made, 'notes.txt': made, 'f10.wav': made,
    });
    // Between renderings a signal ends the server, as it ends a run.
    server.child.kill('SIGTERM');
    assert.equal(await server.exited, null);
  } finally {
    server.child.kill();
    server.connection.dispose();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a large document takes memory in proportion to its text, its answers included', async () => {
  const line = 'O4 L8 C D E F G A B R , O3 L4 C E G R , V9 L16 C E G E C E G E C E G E C E G E\n';
  const text = line.repeat(Math.ceil((4 << 20) / line.length));
  const server = await startServer({ initializationOptions: { sampleRate: 8000 } });
  await server.connection.sendNotification('textDocument/didOpen', {
    textDocument: { uri, languageId: 'tinkra', version: 1, text },
  });
  assert.deepEqual(await server.diagnostics(uri, 1, 60000), []);
  const tokens = await server.connection.sendRequest('textDocument/semanticTokens/full', { textDocument: { uri } });
  assert.equal(tokens.data.length % 5, 0);
  const symbols = await server.connection.sendRequest('textDocument/documentSymbol', { textDocument: { uri } });
  assert.equal(symbols.length, text.length / line.length);
  // The peak of the server's resident memory, from the system's own count.
  const peak = +readFileSync(`/proc/${server.child.pid}/status`, 'utf8').match(/VmHWM:\s*(\d+) kB/)[1] * 1024;
  assert.ok(peak < 16 * text.length + (32 << 20), `${peak} bytes at the peak for ${text.length}`);
  await server.stop();
});
