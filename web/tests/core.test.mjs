// The browser build converts every score exactly as the program does: the
// same WAVE bytes, the same messages in the gnu form, and no file where the
// program stops with an error; and its check of a score gives the messages
// of the program's --check.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ABI, checkAbi, convertScore, OutOfMemory, playScore, RENDERING } from '../src/core.js';
import { parseWave, sampleAt, waveParts } from '../src/wave.js';
import { loadCore } from './core-loader.mjs';
import {
  examples, firstDifference, nativeConvert, randomRate, randomScore, randomSource,
  referenceScores, tempDir,
} from './support.mjs';

const core = await loadCore();
const dir = tempDir();

// The lines the program prints in the gnu form for these records.
const linesOf = (messages) => messages.map((m) => `${m.text}\n`).join('');

// The browser build's options for the tests' own ({ bandLimited }).
const webOptions = (options) => ({
  ...options, rendering: options.bandLimited ? RENDERING.bandLimited : RENDERING.exact,
});

// Both conversions of one case, in the gnu form or the classic one: what
// differs (null when they agree), and whether the program completed.
function convertBoth(bytes, options, form = 'gnu') {
  const native = nativeConvert(dir, bytes, { ...options, form });
  const web = convertScore(core, bytes, 'score.mml',
    { ...webOptions(options), extraWarnings: form === 'gnu', everyError: form === 'gnu', waveName: 'out.wav' });
  const completed = native.status === 0;
  let difference = null;
  if (completed !== web.completed) {
    difference = `the program ${completed ? 'completed' : `stopped (status ${native.status})`}, `
      + `the browser build ${web.completed ? 'completed' : 'stopped'}`;
  } else if (form === 'gnu' && native.messages !== linesOf(web.messages)) {
    difference = `the messages differ:\n${native.messages}against\n${linesOf(web.messages)}`;
  } else if (completed && native.wave === null) {
    difference = 'the program completed but wrote no file';
  } else if (completed && Buffer.compare(native.wave, Buffer.from(web.wave)) !== 0) {
    difference = `the WAVE files differ at ${firstDifference(web.wave, native.wave)}`;
  }
  return { difference, completed };
}

// The check of the whole score: the same messages as the program's --check.
function checkBoth(bytes, options) {
  const native = nativeConvert(dir, bytes, { ...options, check: true });
  const web = convertScore(core, bytes, 'score.mml', { ...webOptions(options), checkOnly: true, extraWarnings: true });
  if ((native.status === 0) !== (web.errors === 0)) return `status ${native.status} against ${web.errors} errors`;
  if (native.messages !== linesOf(web.messages)) {
    return `the messages differ:\n${native.messages}against\n${linesOf(web.messages)}`;
  }
  return null;
}

// The classic form has only the rate and tempo adjust.
const compare = (bytes, options) => convertBoth(bytes, options).difference
  ?? (options.bandLimited || options.mutedVoices ? null : convertBoth(bytes, options, 'classic').difference);

const OPTION_SETS = [
  { rate: 22050 }, { rate: 8000, tempoAdjust: true }, { rate: 44100 }, { rate: 11025, tempoAdjust: true },
  { rate: 22050, bandLimited: true, bits: 16 }, { rate: 44100, bandLimited: true, bits: 16, tempoAdjust: true },
  { rate: 8000, bandLimited: true, bits: 8 }, { rate: 22050, mutedVoices: 0b000101 },
  { rate: 11025, bandLimited: true, bits: 24 },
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

test('the files the page puts around a play\'s samples are the program\'s, at every width', () => {
  for (const { name, bytes } of examples()) {
    for (const bits of [8, 16, 24]) {
      for (const rate of [22050, 11025]) {  // an odd count of 24-bit bytes takes a pad byte
        const options = { rate, bandLimited: true, bits };
        const play = playScore(core, bytes, 'score.mml', webOptions(options));
        const native = nativeConvert(dir, bytes, options);
        const where = `${name}, ${bits} bits, ${rate} Hz`;
        assert.equal(native.status, 0, where);
        const file = Buffer.concat(waveParts(play.samples, play.rate, play.bits));
        assert.ok(Buffer.compare(file, native.wave) === 0, `${where}: ${firstDifference(file, native.wave)}`);
        const wave = parseWave(new Uint8Array(file));
        assert.equal(wave.count, play.sampleCount, where);
        for (let i = 0; i < wave.count; i += 997) {
          const at = wave.dataOffset + i * (bits / 8);
          const raw = bits === 8 ? file[at] - 128 : file.readIntLE(at, bits / 8);
          assert.equal(sampleAt(wave, i), raw / 2 ** (bits - 1), `${where}, sample ${i}`);
        }
      }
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
    if (pick(0, 4) === 0) options.mutedVoices = pick(1, 63);
    const { difference, completed } = convertBoth(Buffer.from(score), options);
    assert.equal(difference, null, `seed ${seed}, ${JSON.stringify(options)}:\n${score}`);
    assert.equal(checkBoth(Buffer.from(score), options), null, `check, seed ${seed}:\n${score}`);
    if (!completed) ++stopped;
  }
  // Both endings were compared, not only one of them.
  assert.ok(stopped >= 20 && stopped <= 380, `${stopped} of 400 scores stopped with an error`);
});

test('a WAVE file larger than the page holds ends the conversion with a message saying so', () => {
  // Five hours of whole notes at 65535 Hz: 1.2 GB of samples.
  const score = Buffer.from('T60 O4 L1 C C C C C C C C C C\n'.repeat(450));
  const result = convertScore(core, score, 'long.mml', { rate: 65535 });
  assert.equal(result.completed, false);
  assert.equal(result.waveTooLarge, true);
  assert.deepEqual(result.messages.map((m) => m.kind), ['failure']);
});

test('a muted voice is left out of the mix and nothing else changes', () => {
  const cases = [
    // score, muted voices, the same sound written without them
    ['C1,E1\n', 0b01, ',E1\n'],
    ['C1,E1\n', 0b10, 'C1,\n'],
    ['T90 C4 D4,O3 G2,V3 E8 E8\n', 0b101, 'T90 R4 R4,O3 G2,R8 R8\n'],  // timing kept
    ['C1,E1,G1,C1,E1,G1\n', 0b111111, 'R1\n'],
  ];
  for (const [score, mutedVoices, alone] of cases) {
    const muted = convertScore(core, Buffer.from(score), 's.mml', { mutedVoices });
    const reference = convertScore(core, Buffer.from(alone), 's.mml', {});
    assert.ok(muted.completed && reference.completed, score);
    assert.ok(Buffer.compare(Buffer.from(muted.wave), Buffer.from(reference.wave)) === 0,
      `${score} muted ${mutedVoices.toString(2)}: ${firstDifference(muted.wave, reference.wave)}`);
  }
});

test('one play of a score gives the check\'s messages, the conversion\'s samples and the notes', () => {
  let played = 0;
  for (let seed = 1; seed <= 150; ++seed) {
    const pick = randomSource(seed);
    const bytes = Buffer.from(randomScore(pick));
    const options = { rate: randomRate(pick), tempoAdjust: pick(0, 1) === 1, extraWarnings: true };
    if (pick(0, 2) === 0) Object.assign(options, { rendering: RENDERING.bandLimited, bits: pick(0, 3) === 0 ? 8 : 16 });
    const play = playScore(core, bytes, 'score.mml', options);
    const check = convertScore(core, bytes, 'score.mml', { ...options, checkOnly: true });
    const conversion = convertScore(core, bytes, 'score.mml', options);
    const where = `seed ${seed}, ${JSON.stringify(options)}`;
    assert.equal(linesOf(play.messages), linesOf(check.messages), where);
    assert.equal(play.completed, conversion.completed, where);
    if (!play.completed) continue;
    ++played;
    assert.ok(Buffer.compare(Buffer.from(play.samples), Buffer.from(conversion.wave.subarray(44))) === 0, where);
    assert.equal(play.sampleCount * (play.bits / 8), play.samples.length, where);
    for (const n of play.notes) {
      assert.ok(n.start <= n.end && n.end <= play.sampleCount && n.line >= 1 && n.column >= 1, where);
    }
  }
  assert.ok(played >= 20, `${played} of 150 scores played to their end`);
});

test('a play gives every error of a line in column order and the musicians\' warnings, each at its command', () => {
  const play = playScore(core, Buffer.from('O4 C4 R+4 L8. C , V16 C\nT60 D1 , E1\n'), 's.mml', { extraWarnings: true });
  const at = (m) => [m.kind, m.line, m.column, m.span];
  assert.deepEqual(play.messages.filter((m) => m.kind !== 'notice').map(at), [
    ['error', 1, 7, 3], ['error', 1, 11, 3], ['warning', 1, 15, 1], ['error', 1, 19, 3],
    ['warning', 1, 24, 0], ['warning', 2, 12, 0],
  ]);
  assert.equal(play.messages[5].text, 's.mml:2:12: warning: Voice ends before the last of its line: '
    + 'voice 2 ends 2.004 s before voice 1, at tempo 120 against 60 (voice 2; the next line starts '
    + 'when the last voice ends; each voice keeps its own tempo and lengths)');
  assert.equal(play.errors, 3);
  // Without the warnings of the gnu form: the errors alone, in the same order.
  const plain = playScore(core, Buffer.from('O4 C4 R+4 L8. C , V16 C\n'), 's.mml', {});
  assert.deepEqual(plain.messages.filter((m) => m.kind !== 'notice').map(at),
    [['error', 1, 7, 3], ['error', 1, 11, 3], ['error', 1, 19, 3]]);
});

test('the note events tell each note\'s voice, sound, samples and place in the text', () => {
  const play = playScore(core, Buffer.from('C8D,V3R8E\n'), 's.mml', {});
  assert.deepEqual(play.notes, [
    { voice: 0, note: 36, volume: 8, start: 0, end: 5524, line: 1, column: 1 },
    { voice: 1, note: -1, volume: 3, start: 0, end: 5524, line: 1, column: 7 },
    { voice: 0, note: 38, volume: 8, start: 5524, end: 16572, line: 1, column: 3 },
    { voice: 1, note: 40, volume: 3, start: 5524, end: 16572, line: 1, column: 9 },
  ]);
});

test('options out of range end in a failure record, not in a trap', () => {
  const bad = 'tinkra: bad option ';
  const cases = [
    [{ rate: 0 }, `${bad}sample_rate=0: the rate is 1 to 65535 Hz`],
    [{ rate: 4000000 }, `${bad}sample_rate=4000000: the rate is 1 to 65535 Hz`],
    [{ rendering: RENDERING.bandLimited, bits: 12 },
      `${bad}bits=12: the band-limited rendering makes 8, 16 or 24 bits`],
    // Wider than the field: refused, not taken as its low byte (16).
    [{ rendering: RENDERING.bandLimited, bits: 272 },
      `${bad}bits=255: the band-limited rendering makes 8, 16 or 24 bits`],
    [{ rendering: 7 }, `${bad}rendering=7: exact (0), plain (1) or band_limited (2)`],
    [{ mutedVoices: 64 }, `${bad}muted_voices=64: bits 0 to 5, one per voice`],
  ];
  for (const [options, text] of cases) {
    for (const entry of [convertScore, playScore]) {
      const result = entry(core, Buffer.from('C D E\n'), 's.mml', options);
      assert.equal(result.completed, false, text);
      assert.deepEqual(result.messages.map((m) => [m.kind, m.text]), [['failure', text]]);
    }
  }
});

test('the page and the module speak one interface: its version and layout are checked, a mismatch refused', () => {
  checkAbi(core);
  // A module of another version, or one whose note event has a word more.
  const table = (words) => {
    const heap = new Uint8Array(64);
    new Uint32Array(heap.buffer).set(words, 4);
    return { HEAPU8: heap, _tinkra_abi: () => 16, _tinkra_abi_words: () => words.length };
  };
  const ours = Object.values(ABI);
  assert.doesNotThrow(() => checkAbi(table(ours)));
  assert.throws(() => checkAbi(table([ABI.version + 1, ...ours.slice(1)])), new RegExp(`interface version ${ABI.version + 1}, the page ${ABI.version}`));
  assert.throws(() => checkAbi(table(ours.map((w, k) => (k === 3 ? w + 1 : w)))), /noteWords is 8, the page's 7/);
  assert.throws(() => checkAbi({ HEAPU8: new Uint8Array(4) }), /version none/);
});

test('a conversion that runs out of memory says so in words, not as a bare number', async () => {
  // Every one of 5,000 messages names the score: with a 150 KB name they
  // need more than the module's 2 GB. A module of its own, as one that ran
  // out is of no further use.
  const alone = await loadCore();
  const score = new TextEncoder().encode('T120 C D E X Y Z\nC D\n'.repeat(2000));
  assert.throws(() => playScore(alone, score, `${'a'.repeat(150000)}.mml`),
    (error) => error instanceof OutOfMemory && /ran out of memory/.test(error.message));
});
