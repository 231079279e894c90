// One conversion through the WebAssembly build of the converter, shared by the
// page's worker and the node tests. `core` is an instance of the emscripten
// module (createTinkraCore); everything crosses its memory as bytes.

export const KIND = ['warning', 'error', 'failure', 'notice'];
// The renderings, as the engine numbers them.
export const RENDERING = { exact: 0, plain: 1, bandLimited: 2 };
// The interface with the module, word by word as tinkra_abi() gives it
// (web/abi.h): its version, the words of each result, of a note event and of
// a message record, and the option bits.
export const ABI = {
  version: 4, outputWords: 14, playWords: 20, noteWords: 7, recordWords: 7,
  tempoAdjust: 1, checkOnly: 2, extraWarnings: 4, everyError: 8, phaseLinear: 16, phaseMinimum: 32,
};
const {
  outputWords: OUTPUT_WORDS, playWords: PLAY_WORDS, noteWords: NOTE_WORDS,
  tempoAdjust: OPTION_TEMPO_ADJUST, checkOnly: OPTION_CHECK_ONLY, extraWarnings: OPTION_EXTRA_WARNINGS,
  everyError: OPTION_EVERY_ERROR, phaseLinear: OPTION_PHASE_LINEAR, phaseMinimum: OPTION_PHASE_MINIMUM,
} = ABI;

// Throws unless the module speaks the interface this page was written for.
export function checkAbi(core) {
  const names = Object.keys(ABI);
  const count = core._tinkra_abi_words?.() ?? 0;
  const words = count > 0 ? [...new Uint32Array(core.HEAPU8.buffer, core._tinkra_abi(), count)] : [];
  if (words[0] !== ABI.version) {
    throw new Error(`the converter speaks interface version ${words[0] ?? 'none'}, the page ${ABI.version}: reload the page`);
  }
  names.forEach((name, k) => {
    if (words[k] !== ABI[name]) throw new Error(`the converter's ${name} is ${words[k]}, the page's ${ABI[name]}`);
  });
}

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8');

// The WAVE file's name for a score's: `song.mml` gives `song.wav`.
export function waveNameOf(scoreName) {
  return `${scoreName.replace(/\.mml$/i, '') || 'untitled'}.wav`;
}

function copyIn(core, bytes) {
  const ptr = core._malloc(Math.max(bytes.length, 1));
  if (ptr === 0) throw new Error('out of memory for the score');
  core.HEAPU8.set(bytes, ptr);
  return ptr;
}

// The message records: seven 32-bit words (line, column, voice, kind, id, the
// command's length in bytes, the text's length), then the text, padded to a
// word.
function readRecords(heap, ptr, size) {
  const view = new DataView(heap.buffer, ptr, size);
  const messages = [];
  const head = ABI.recordWords * 4;
  let at = 0;
  while (at + head <= size) {
    const length = view.getUint32(at + 24, true);
    const start = ptr + at + head;
    messages.push({
      line: view.getInt32(at, true),
      column: view.getInt32(at + 4, true),
      voice: view.getInt32(at + 8, true),
      kind: KIND[view.getUint32(at + 12, true)] ?? 'notice',
      id: view.getUint32(at + 16, true),
      span: view.getUint32(at + 20, true),
      text: decoder.decode(heap.subarray(start, start + length)),
    });
    at += head + Math.ceil(length / 4) * 4;
  }
  return messages;
}

export class OutOfMemory extends Error {
  constructor() {
    super('the converter ran out of memory: the score and its messages need more than the page has '
      + '(2 GB); convert it with the program');
  }
}

function callWith(core, score, name, options, entry) {
  const scoreName = encoder.encode(name);
  const names = new Uint8Array([...scoreName, ...encoder.encode(options.waveName ?? waveNameOf(name))]);
  const scorePtr = copyIn(core, score);
  const namePtr = copyIn(core, names);
  let flags = 0;
  if (options.tempoAdjust) flags |= OPTION_TEMPO_ADJUST;
  if (options.checkOnly) flags |= OPTION_CHECK_ONLY;
  if (options.extraWarnings) flags |= OPTION_EXTRA_WARNINGS;
  if (options.everyError) flags |= OPTION_EVERY_ERROR;
  if (options.phase === 'linear') flags |= OPTION_PHASE_LINEAR;
  if (options.phase === 'minimum') flags |= OPTION_PHASE_MINIMUM;
  try {
    return entry(scorePtr, score.length, namePtr, names.length, scoreName.length,
      options.rate ?? 22050, flags, options.rendering ?? RENDERING.exact, options.bits ?? 16,
      options.mutedVoices ?? 0);
  } catch (error) {
    // The engine's allocation failure comes out of the module as a bare
    // number (the thrown object's address), a trap when memory cannot grow.
    if (typeof error === 'number' || error instanceof WebAssembly.RuntimeError) throw new OutOfMemory();
    throw error;
  } finally {
    core._free(scorePtr);
    core._free(namePtr);
  }
}

// The note events: voice (0..5), note (table entry 0..95, -1 for a rest),
// volume, the first sample it sounds in and the sample where the voice's next
// command took over, and the line and column of its command.
function readNotes(heap, ptr, count) {
  const words = new Int32Array(heap.buffer, ptr, count * NOTE_WORDS);
  const notes = new Array(count);
  for (let i = 0, at = 0; i < count; ++i, at += NOTE_WORDS) {
    notes[i] = {
      voice: words[at], note: words[at + 1], volume: words[at + 2],
      start: words[at + 3] >>> 0, end: words[at + 4] >>> 0,
      line: words[at + 5], column: words[at + 6],
    };
  }
  return notes;
}

// Plays `score` once with the options of convertScore, as a check that goes
// on after an error: every message, every note event and, when the score
// played to its end without an error, its samples.
// Returns { completed, sampleCount, warnings, errors, rate, bits, samples
// (Uint8Array: the WAVE data's bytes, a copy; empty unless completed),
// notes: [{ voice, note, volume, start, end, line, column }], messages,
// dropped, waveTooLarge, waveLimit, badOption }.
export function playScore(core, score, name, options = {}) {
  return callWith(core, score, name, options, (...args) => {
    const out = core._tinkra_play(...args);
    if (out === 0) throw new Error('out of memory for the conversion');
    try {
      const heap = core.HEAPU8;
      const w = new Uint32Array(heap.buffer, out, PLAY_WORDS);
      return {
        completed: w[0] === 1,
        sampleCount: w[1],
        warnings: w[2],
        errors: w[3],
        samples: w[0] === 1 ? heap.slice(w[4], w[4] + w[5]) : new Uint8Array(0),
        bits: w[6],
        rate: w[7],
        messages: readRecords(heap, w[8], w[9]),
        dropped: w[11],
        notes: readNotes(heap, w[12], w[13]),
        waveTooLarge: w[14] === 1,
        waveLimit: w[15],
        badOption: w[16] === 1,
      };
    } finally {
      core._tinkra_free_play(out);
    }
  });
}

// Converts `score` (a Uint8Array) named `name` with `options`:
//   rate (Hz), tempoAdjust, checkOnly, rendering (a RENDERING), bits (16 or
//   8, for the band-limited rendering), mutedVoices (bit k: voice k+1 left
//   out of the mix), extraWarnings (also warn of music that is quietly
//   changed), everyError (report every message of the line of the first
//   error, as the gnu form does, and stop there), waveName (the WAVE file's
//   name in messages about it).
// Returns { completed, sampleCount, warnings, errors, wave (Uint8Array, a
// copy; empty unless completed), messages: [{ line, column, voice, kind, id,
// span, text }], dropped, waveTooLarge, waveLimit }.
export function convertScore(core, score, name, options = {}) {
  return callWith(core, score, name, options, (...args) => {
    const out = core._tinkra_convert(...args);
    if (out === 0) throw new Error('out of memory for the conversion');
    try {
      // Memory may have grown during the conversion: take the views afresh.
      const heap = core.HEAPU8;
      const w = new Uint32Array(heap.buffer, out, OUTPUT_WORDS);
      return {
        completed: w[0] === 1,
        sampleCount: w[1],
        warnings: w[2],
        errors: w[3],
        // A stopped conversion's partial file is of no use: not copied.
        wave: w[0] === 1 ? heap.slice(w[4], w[4] + w[5]) : new Uint8Array(0),
        messages: readRecords(heap, w[6], w[7]),
        dropped: w[9],
        // The WAVE file would have passed the module's limit of waveLimit
        // bytes.
        waveTooLarge: w[10] === 1,
        waveLimit: w[11],
      };
    } finally {
      core._tinkra_free(out);
    }
  });
}
