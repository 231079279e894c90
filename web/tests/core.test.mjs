// The C library's WebAssembly build, as the page and the npm package call it,
// converts every score exactly as the program does: the same WAVE bytes, the
// same messages in the gnu form, and no file where the program stops with an
// error; its check gives the messages of the program's --check; and every
// file the page saves (stems, MIDI, note events, loop points) holds the
// program's bytes for the same options.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  checkScore, concat, convertScore, FORMAT, OutOfMemory, RESULT, Score, TinkraError, withScore,
} from '../src/core.js';
import { Producer } from '../src/stream.js';
import { loadCore } from './core-loader.mjs';
import {
  examples, firstDifference, nativeConvert, nativeFiles, randomRate, randomScore, randomSource,
  referenceScores, tempDir,
} from './support.mjs';

const core = await loadCore();
const dir = tempDir();

// The lines the program prints in the gnu form for these records.
const linesOf = (messages) => messages.map((m) => `${m.text}\n`).join('');
// The program's messages but its closing line, which the library leaves to
// its caller.
const withoutClosing = (text) => text.replace(/^(out\.wav: \d+:\d\d\.\d|score\.mml: checked:).*\n/m, '');

// The library's file of `format` for `bytes`: { completed, file, messages }.
function webConvert(bytes, options, format = FORMAT.wave) {
  const result = convertScore(core, bytes, { ...options, name: 'score.mml' }, format);
  return { ...result, file: concat(result.parts) };
}

// Both conversions of one case, in the gnu form or the classic one: what
// differs (null when they agree), and whether the program completed.
function convertBoth(bytes, options, form = 'gnu') {
  const native = nativeConvert(dir, bytes, { ...options, form });
  const web = webConvert(bytes, { ...options, extraWarnings: form === 'gnu' });
  const completed = native.status === 0;
  let difference = null;
  if (completed !== web.completed) {
    difference = `the program ${completed ? 'completed' : `stopped (status ${native.status})`}, `
      + `the browser build ${web.completed ? 'completed' : 'stopped'}`;
  } else if (form === 'gnu' && withoutClosing(native.messages) !== linesOf(web.messages)) {
    difference = `the messages differ:\n${native.messages}against\n${linesOf(web.messages)}`;
  } else if (completed && native.wave === null) {
    difference = 'the program completed but wrote no file';
  } else if (completed && Buffer.compare(native.wave, Buffer.from(web.file)) !== 0) {
    difference = `the WAVE files differ at ${firstDifference(web.file, native.wave)}`;
  }
  return { difference, completed };
}

// The check of the whole score: the same messages as the program's --check.
function checkBoth(bytes, options) {
  const native = nativeConvert(dir, bytes, { ...options, check: true });
  const web = checkScore(core, bytes, { ...options, name: 'score.mml', extraWarnings: true });
  if ((native.status === 0) !== (web.errors === 0)) return `status ${native.status} against ${web.errors} errors`;
  if (withoutClosing(native.messages) !== linesOf(web.messages)) {
    return `the messages differ:\n${native.messages}against\n${linesOf(web.messages)}`;
  }
  return null;
}

// The classic form has only the rate and tempo adjust.
const compare = (bytes, options) => convertBoth(bytes, options).difference
  ?? (options.bandLimited || options.mute?.length ? null : convertBoth(bytes, options, 'classic').difference);

const OPTION_SETS = [
  { rate: 22050 }, { rate: 8000, tempoAdjust: true }, { rate: 44100 }, { rate: 11025, tempoAdjust: true },
  { rate: 22050, bandLimited: true, bits: 16 }, { rate: 44100, bandLimited: true, bits: 16, tempoAdjust: true },
  { rate: 8000, bandLimited: true, bits: 8 }, { rate: 22050, mute: [1, 3] },
  { rate: 11025, bandLimited: true, bits: 24 }, { rate: 22050, bandLimited: true, bits: 16, pan: [-100, 40] },
  { rate: 8000, bandLimited: true, bits: 16, phase: 'linear' }, { rate: 44100, bandLimited: true, bits: 16, phase: 'minimum' },
];

test('every example converts as the program converts it', () => {
  const list = examples();
  assert.ok(list.length >= 4, 'the examples are there');
  for (const { name, bytes } of list) {
    for (const options of OPTION_SETS) {
      assert.equal(compare(bytes, options), null, `${name} ${JSON.stringify(options)}`);
    }
  }
});

test('every score of the language reference converts as the program converts it', () => {
  const blocks = referenceScores();
  assert.ok(blocks.length >= 6, 'the reference scores are there');
  for (const block of blocks) {
    for (const options of OPTION_SETS) {
      assert.equal(compare(Buffer.from(block), options), null, `${JSON.stringify(options)}\n${block}`);
    }
  }
});

test('generated scores convert as the program converts them, at any rate, in either rendering', () => {
  let stopped = 0;
  for (let seed = 1; seed <= 400; ++seed) {
    const pick = randomSource(seed);
    const score = randomScore(pick);
    const options = { rate: randomRate(pick), tempoAdjust: pick(0, 1) === 1 };
    if (pick(0, 2) === 0) Object.assign(options, { bandLimited: true, bits: pick(0, 3) === 0 ? 8 : 16 });
    if (pick(0, 4) === 0) options.mute = [1, 2, 3, 4, 5, 6].filter(() => pick(0, 1) === 1);
    const { difference, completed } = convertBoth(Buffer.from(score), options);
    assert.equal(difference, null, `seed ${seed}, ${JSON.stringify(options)}:\n${score}`);
    assert.equal(checkBoth(Buffer.from(score), options), null, `check, seed ${seed}:\n${score}`);
    if (!completed) ++stopped;
  }
  // Both endings were compared, not only one of them.
  assert.ok(stopped >= 20 && stopped <= 380, `${stopped} of 400 scores stopped with an error`);
});


// The options of each export case, and the program's further words for it.
const EXPORTS = [
  { what: 'stems', options: {}, extra: ['--stems'] },
  { what: 'stems', options: { bandLimited: true, bits: 24, rate: 11025, mute: [2] }, extra: ['--stems'] },
  { what: 'stems', options: { loopPoints: true, loopFrom: 2 }, extra: ['--stems'] },
  { what: 'stems', options: { bandLimited: true, pan: [-50, 50, 0, 0, -25, 25] }, extra: ['--stems'] },
  { what: 'loop', options: { bandLimited: true, bits: 24, pan: [100, -100] }, extra: [] },
  { what: 'midi', options: { rate: 44100, tempoAdjust: true }, extra: ['--midi=out.mid'] },
  { what: 'midi', options: { loops: 3, fade: 1.5 }, extra: ['--midi=out.mid'] },
  { what: 'events', options: { rate: 8000 }, extra: ['--events=out.json'] },
  { what: 'events', options: { loopPoints: true }, extra: ['--events=out.json'] },
  { what: 'loop', options: { loopPoints: true, loopFrom: 2 }, extra: [] },
  { what: 'loop', options: { loopPoints: true, bandLimited: true, bits: 24, rate: 11025 }, extra: [] },
  { what: 'fade', options: { loops: 2, fade: 0.5, bandLimited: true, bits: 24 }, extra: [] },
];

// The library's files for one case, named as the program names them.
function webFiles(bytes, { what, options }) {
  return withScore(core, bytes, { ...options, name: 'score.mml' }, (open) => {
    assert.equal(open.code, RESULT.ok);
    if (what === 'stems') {
      return Object.fromEntries(open.stems().map(({ voice, parts }) => [voice === 0 ? 'out.wav' : `out.${voice}.wav`, concat(parts)]));
    }
    if (what === 'midi') return { 'out.mid': open.render(FORMAT.midi) };
    if (what === 'events') return { 'out.json': open.render(FORMAT.events) };
    return { 'out.wav': open.render(FORMAT.wave) };
  });
}

test('every file the page saves holds the program\'s bytes for the same options', () => {
  const scores = [...examples().map((e) => e.bytes), Buffer.from('T150 O4 L8 C E G\nO5 C D E F , O3 C2\nV0 C , V15 E\n')];
  for (const bytes of scores) {
    for (const entry of EXPORTS) {
      const native = nativeFiles(dir, bytes, entry.options, entry.extra);
      const where = `${entry.what} ${JSON.stringify(entry.options)}\n${bytes.toString().slice(0, 80)}`;
      if (native.status !== 0) {
        // A loop from a line that holds no note: refused by both.
        assert.throws(() => new Score(core, bytes, entry.options), (e) => e.code === 14, where);
        continue;
      }
      const web = webFiles(bytes, entry);
      const wanted = Object.keys(native.files).filter((n) => !(entry.what === 'midi' && n === 'out.wav')
        && !(entry.what === 'events' && n === 'out.wav')).sort();
      assert.deepEqual(Object.keys(web).sort(), wanted.map((n) => n.replace(/\.WAV$/, '.wav')), where);
      for (const name of wanted) {
        const mine = Buffer.from(web[name.replace(/\.WAV$/, '.wav')]);
        assert.ok(Buffer.compare(mine, native.files[name]) === 0, `${where}: ${name} ${firstDifference(mine, native.files[name])}`);
      }
    }
  }
});

test('the loop of a loop-point file starts where its smpl chunk says and ends with the sound', () => {
  withScore(core, 'C D\nE F G\nA B\n', { loopPoints: true, loopFrom: 2 }, (open) => {
    const file = Buffer.from(open.render());
    const smpl = file.subarray(file.length - 68);
    assert.equal(smpl.toString('latin1', 0, 4), 'smpl');
    assert.deepEqual(open.loop(), { start: smpl.readUInt32LE(52), end: smpl.readUInt32LE(56) + 1 });
    assert.equal(open.loop().end, open.frames);
  });
  withScore(core, 'C D\n', {}, (open) => assert.deepEqual(open.loop(), { start: 0, end: 0 }));
});

test('messages stand at their commands with the length written, every error of a line in column order', () => {
  const at = (m) => [m.kind, m.line, m.column, m.length];
  const text = 'O4 C4 R+4 L8. C , V16 C\nT60 D1 , E1\n';
  const check = checkScore(core, text, { name: 's.mml', extraWarnings: true });
  assert.deepEqual(check.messages.map(at), [
    ['error', 1, 7, 3], ['error', 1, 11, 3], ['warning', 1, 15, 1], ['error', 1, 19, 3],
    ['warning', 1, 24, 0], ['warning', 2, 12, 0],
  ]);
  assert.equal(check.messages[5].text, 's.mml:2:12: warning: Voice ends before the last of its line: '
    + 'voice 2 ends 2.004 s before voice 1, at tempo 120 against 60 (voice 2; the next line starts '
    + 'when the last voice ends; each voice keeps its own tempo and lengths)');
  assert.equal(check.errors, 3);
  // A conversion stops at the first error's line: every message of that
  // line, and no sound; without the warnings, the first error alone.
  withScore(core, text, { name: 's.mml', extraWarnings: true }, (open) => {
    assert.equal(open.code, RESULT.score);
    assert.deepEqual(open.messages().map(at), check.messages.slice(0, 5).map(at));
  });
  withScore(core, text, { name: 's.mml' }, (open) => {
    assert.deepEqual(open.messages().map(at), [['error', 1, 19, 3]]);
    assert.throws(() => open.read(10), (e) => e instanceof TinkraError && e.code === RESULT.noSound);
  });
});

test('the note records are the events file\'s notes, and a score\'s samples come in blocks of any size', () => {
  withScore(core, 'C8D,V3R8E\n', {}, (open) => {
    assert.deepEqual(open.notes().map(({ startSeconds, endSeconds, frequency, midiKey, ...n }) => n), [
      { voice: 1, note: 36, volume: 8, line: 1, column: 1, start: 0, end: 5524 },
      { voice: 2, note: -1, volume: 3, line: 1, column: 7, start: 0, end: 5524 },
      { voice: 1, note: 38, volume: 8, line: 1, column: 3, start: 5524, end: 16572 },
      { voice: 2, note: 40, volume: 3, line: 1, column: 9, start: 5524, end: 16572 },
    ]);
  });
  for (const { bytes } of examples()) {
    withScore(core, bytes, { bandLimited: true, bits: 24, rate: 11025 }, (open) => {
      const events = new TextDecoder().decode(open.render(FORMAT.events)).trim().split('\n').map((l) => JSON.parse(l))
        .filter((e) => e.note !== undefined);
      const notes = open.notes().filter((n) => n.note >= 0);
      const order = (a, b) => a[0] - b[0] || a[4] - b[4];
      assert.deepEqual(notes.map((n) => [n.voice, n.line, n.column, n.note, n.start, n.end]).sort(order),
        events.map((e) => [e.voice, e.line, e.column, e.number, e.start_sample, e.end_sample]).sort(order));
      // Each note's Hz and MIDI key are the events', which give four decimals.
      const pitch = (list) => list.sort(order).map((p) => [p[5], p[6]]);
      const given = pitch(notes.map((n) => [n.voice, n.line, n.column, n.note, n.start, n.frequency, n.midiKey]));
      const told = pitch(events.map((e) => [e.voice, e.line, e.column, e.number, e.start_sample, e.frequency, e.midi]));
      given.forEach(([hz, key], i) => {
        assert.ok(Math.abs(hz - told[i][0]) <= 1e-4, `${hz} Hz against ${told[i][0]}`);
        assert.equal(key, told[i][1]);
      });
      // The floats carry every bit of the 24-bit file's samples.
      const file = Buffer.from(open.render());
      const blocks = [];
      for (let k = 1; blocks.reduce((n, b) => n + b.length, 0) < open.frames; k = k * 7 % 5000 + 1) blocks.push(open.read(k));
      assert.equal(open.read(100).length, 0);
      const floats = blocks.flatMap((b) => [...b]);
      assert.equal(floats.length, open.frames);
      for (let i = 0; i < floats.length; i += 101) assert.equal(floats[i], file.readIntLE(68 + 3 * i, 3) / 8388608);
    });
  }
});

test('a play from a seek streams the program\'s samples from that frame on, in either rendering, mono or stereo, in a loop', () => {
  const { bytes } = examples().find((e) => e.name === 'six-voices.mml');
  const cases = [
    { rate: 22050 }, { rate: 22050, bandLimited: true, bits: 16, pan: [-100, 40, 0, 100] },
    { rate: 11025, bandLimited: true, bits: 24, loops: 3 },
  ];
  for (const options of cases) {
    const { wave } = nativeConvert(dir, bytes, options);
    const data = wave.indexOf('data', 12) + 8;
    const bits = options.bits ?? 8;
    const width = bits / 8;
    // The program's sample n as the stream's floats give it.
    const sample = (n) => (bits === 8 ? (wave[data + n] - 128) / 128 : wave.readIntLE(data + width * n, width) / 2 ** (bits - 1));
    withScore(core, bytes, options, (open) => {
      const channels = open.channels;
      assert.equal(open.frames, wave.readUInt32LE(data - 4) / width / channels);
      for (const from of [Math.floor(open.frames / 2), 12345, 1, open.frames - 300]) {
        const posted = [];
        // Played after a play elsewhere: the reading has moved past `from`.
        new Producer(open, { postMessage: () => {} }, { from: open.frames - 5000 }).fill(0);
        new Producer(open, { postMessage: (m) => posted.push(m) }, { from, ahead: 20000 }).fill(0);
        const blocks = posted.filter((m) => m.type === 'block');
        assert.equal(blocks[0].frame, from);
        let frame = from;
        for (const block of blocks) {
          assert.equal(block.frame, frame);
          for (let i = 0; i < block.data.length; ++i, ++frame) {
            const sides = channels === 2 ? [block.data[i], block.right[i]] : [block.data[i]];
            sides.forEach((got, c) => assert.equal(got, sample(frame * channels + c), `frame ${frame} of ${from}`));
          }
        }
        assert.ok(frame >= Math.min(open.frames, from + 20000) && frame <= open.frames, `${frame} frames`);
      }
    });
  }
});

test('two channels come interleaved, left first, each side its own voices', () => {
  const score = 'V12L8CDEG,V9O3C4G4\n';
  const read = (options) => withScore(core, score, { bandLimited: true, ...options },
    (open) => ({ channels: open.channels, samples: open.read(3000) }));
  const pair = read({ pan: [-100, 100] });
  const first = read({ solo: [1] });
  const second = read({ solo: [2] });
  assert.equal(pair.channels, 2);
  assert.equal(first.channels, 1);
  assert.equal(pair.samples.length, 2 * first.samples.length);
  for (let i = 0; i < first.samples.length; ++i) {
    assert.equal(pair.samples[2 * i], first.samples[i], `left ${i}`);
    assert.equal(pair.samples[2 * i + 1], second.samples[i], `right ${i}`);
  }
  assert.throws(() => new Score(core, score, { bandLimited: true, pan: [0, 0, 0, 0, 0, 0, 0] }), RangeError);
  assert.throws(() => new Score(core, score, { pan: [10] }), (e) => e instanceof TinkraError);
});

test('a muted voice is left out of the mix and nothing else changes', () => {
  const cases = [
    // score, muted voices, the same sound written without them
    ['C1,E1\n', [1], ',E1\n'],
    ['C1,E1\n', [2], 'C1,\n'],
    ['T90 C4 D4,O3 G2,V3 E8 E8\n', '1,3', 'T90 R4 R4,O3 G2,R8 R8\n'],  // timing kept
    ['C1,E1,G1,C1,E1,G1\n', [1, 2, 3, 4, 5, 6], 'R1\n'],
  ];
  for (const [score, mute, alone] of cases) {
    const muted = webConvert(Buffer.from(score), { mute });
    const reference = webConvert(Buffer.from(alone), {});
    assert.ok(muted.completed && reference.completed, score);
    assert.ok(Buffer.compare(Buffer.from(muted.file), Buffer.from(reference.file)) === 0,
      `${score} muted ${mute}: ${firstDifference(muted.file, reference.file)}`);
  }
});

test('options the library refuses throw its code and sentence; a voice out of range throws first', () => {
  const cases = [
    [{ rate: 0 }, 3], [{ rate: 70000 }, 3], [{ bandLimited: true, bits: 12 }, 4], [{ bits: 24 }, 4],
    [{ phase: 'minimum' }, 16], [{ bandLimited: true, phase: 'sideways' }, 16], [{ loops: 1001 }, 14],
    [{ gain: 3 }, 13], [{ threads: 9, bandLimited: true }, 15],
  ];
  for (const [options, code] of cases) {
    assert.throws(() => new Score(core, 'C D E\n', options),
      (e) => e instanceof TinkraError && e.code === code && e.message.length > 10, JSON.stringify(options));
  }
  assert.throws(() => new Score(core, 'C\n', { mute: [7] }), RangeError);
  assert.throws(() => new Score(core, 'C\n', { solo: '0' }), RangeError);
});

test('a score that needs more memory than the module has says so in words, not as a trap', async () => {
  // Every one of 12,000 messages names the score: with a 200 KB name they
  // need more than the module's 2 GB. A module of its own, as one that ran
  // out is of no further use.
  const alone = await loadCore();
  const score = new TextEncoder().encode('T120 C D E X Y Z\nC D\n'.repeat(4000));
  assert.throws(() => checkScore(alone, score, { name: `${'a'.repeat(200000)}.mml` }),
    (e) => (e instanceof OutOfMemory || (e instanceof TinkraError && e.code === RESULT.noMemory)) && /memory/.test(e.message));
});
