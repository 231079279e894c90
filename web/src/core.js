// The C library (include/tinkra.h) compiled to WebAssembly, called from
// JavaScript as a C program calls it: the page's worker, the npm package and
// the node tests share this file. `core` is an instance of the emscripten
// module (createTinkraCore). The records the library gives by pointer
// (tinkra_message, tinkra_note) and the options it takes are read and
// written through their C layout on 32-bit WebAssembly, worked out below
// from the header's field lists as a C compiler lays them out.

export const KIND = ['warning', 'error', 'failure'];
// TINKRA_RENDERING_ values.
export const RENDERING = { exact: 0, bandLimited: 1 };
// TINKRA_FORMAT_ values: the files a handle writes (formatTable lists
// every one, these and those added later).
export const FORMAT = { wave: 0, midi: 1, events: 2 };
const PHASE = { rate: 0, linear: 1, minimum: 2 };

// tinkra_result codes the callers tell apart.
export const RESULT = {
  ok: 0, argument: 1, score: 7, noSound: 8, tooLarge: 9, write: 10, noMemory: 11,
};

const SIZES = { char: 1, i32: 4, u32: 4, ptr: 4, i64: 8, u64: 8, f64: 8 };

// Each field's offset and the struct's size, with C's alignment rules.
function layout(fields) {
  const at = {};
  let size = 0;
  let align = 1;
  for (const [name, type] of fields) {
    const width = SIZES[type];
    size = Math.ceil(size / width) * width;
    at[name] = [size, type];
    size += width;
    align = Math.max(align, width);
  }
  return { at, size: Math.ceil(size / align) * align };
}

// The fields of tinkra_options, tinkra_message, tinkra_note,
// tinkra_format_info and tinkra_option_info, in the
// header's order (later versions only append).
const OPTIONS = layout([
  ['struct_size', 'u32'], ['sample_rate', 'u32'], ['band_limited', 'i32'], ['bits', 'u32'],
  ['muted_voices', 'u32'], ['tempo_adjust', 'i32'], ['check_only', 'i32'], ['extra_warnings', 'i32'],
  ['score_name', 'ptr'], ['gain_centibels', 'i32'], ['loop_from', 'i32'], ['loops', 'u32'],
  ['fade_ms', 'u32'], ['loop_points', 'i32'], ['threads', 'u32'], ['normalize', 'i32'],
  ['normalize_centibels', 'i32'], ['step_phase', 'u32'], ['rendering', 'u32'],
  ...[0, 1, 2, 3, 4, 5].map((k) => [`pan${k}`, 'i32']), ['stereo', 'i32'],
]);
const MESSAGE = layout([
  ['line', 'i32'], ['column', 'i32'], ['voice', 'i32'], ['kind', 'u32'], ['text', 'ptr'],
  ['id', 'i32'], ['name', 'ptr'], ['length', 'i32'],
]);
const NOTE = layout([
  ['voice', 'i32'], ['note', 'i32'], ['volume', 'i32'], ['line', 'i32'], ['column', 'i32'],
  ['start_frame', 'u64'], ['end_frame', 'u64'], ['start_seconds', 'f64'], ['end_seconds', 'f64'],
  ['frequency', 'f64'], ['midi_key', 'i32'],
]);
const FORMAT_INFO = layout([
  ['name', 'ptr'], ['text', 'ptr'], ['file_ending', 'ptr'], ['media_type', 'ptr'], ['of_notes', 'i32'],
  ['format', 'u32'],
]);
const OPTION = layout([
  ['name', 'ptr'], ['short_form', 'char'], ['type', 'ptr'], ['lowest', 'i64'], ['highest', 'i64'],
  ['choices', 'ptr'], ['default_value', 'ptr'], ['needs', 'ptr'], ['excludes', 'ptr'], ['help', 'ptr'],
  ['since', 'ptr'], ['field', 'ptr'],
]);

function view(core) {
  return new DataView(core.HEAPU8.buffer);
}

function get(v, struct, ptr, name) {
  const [at, type] = struct.at[name];
  switch (type) {
    case 'char': return v.getUint8(ptr + at);
    case 'i32': return v.getInt32(ptr + at, true);
    case 'i64': return Number(v.getBigInt64(ptr + at, true));
    case 'u64': return Number(v.getBigUint64(ptr + at, true));
    case 'f64': return v.getFloat64(ptr + at, true);
    default: return v.getUint32(ptr + at, true);
  }
}

function set(core, struct, ptr, name, value) {
  const [at, type] = struct.at[name];
  if (type === 'i32') view(core).setInt32(ptr + at, value, true);
  else view(core).setUint32(ptr + at, value, true);
}

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8');

function cString(core, ptr) {
  const heap = core.HEAPU8;
  let end = ptr;
  while (heap[end] !== 0) ++end;
  return decoder.decode(heap.subarray(ptr, end));
}

function alloc(core, size) {
  const ptr = core._malloc(Math.max(size, 1));
  if (ptr === 0) throw new OutOfMemory();
  return ptr;
}

function copyIn(core, bytes, terminated = false) {
  const ptr = alloc(core, bytes.length + (terminated ? 1 : 0));
  core.HEAPU8.set(bytes, ptr);
  if (terminated) core.HEAPU8[ptr + bytes.length] = 0;
  return ptr;
}

export class OutOfMemory extends Error {
  constructor() {
    super('the converter ran out of memory: the score needs more than the page has (2 GB); '
      + 'convert it with the program');
  }
}

// What the library refused: `code` (a tinkra_result), its sentence (for a
// score error, the first error's text), and the score's messages.
export class TinkraError extends Error {
  constructor(core, code, messages = []) {
    const first = code === RESULT.score ? messages.find((m) => m.kind !== 'warning') : null;
    super(first ? first.text : cString(core, core._tinkra_result_text(code)));
    this.name = 'TinkraError';
    this.code = code;
    this.messages = messages;
  }
}

// A list of voices (an array, or a text such as "1,3") as TINKRA_VOICE bits.
export function voiceBits(list) {
  if (list === undefined || list === null) return 0;
  const voices = typeof list === 'string' ? list.split(',').filter((s) => s !== '').map(Number) : [...list];
  let bits = 0;
  for (const v of voices) {
    if (!Number.isInteger(v) || v < 1 || v > 6) throw new RangeError(`a voice is 1 to 6, not ${v}`);
    bits |= 1 << (v - 1);
  }
  return bits;
}

const whole = (value) => Math.round(value * 100);

// The options, named as the program's options in camelCase: rate,
// tempoAdjust, check, bandLimited, bits, gain (dB), normalize (true, or the
// peak's dBFS), phase ('linear', 'minimum' or 'rate'), threads, mute and solo
// (voices 1 to 6), loopFrom (a line), loops, fade (seconds), loopPoints, and
// besides them name (the score's name in messages) and extraWarnings.
function fillOptions(core, ptr, options, namePtr) {
  core._tinkra_options_init_size(ptr, OPTIONS.size);
  const put = (field, value) => set(core, OPTIONS, ptr, field, value);
  const flag = (value) => (value ? 1 : 0);
  if (options.rate !== undefined) put('sample_rate', options.rate);
  if (options.bandLimited) put('rendering', RENDERING.bandLimited);
  if (options.bits !== undefined) put('bits', options.bits);
  const solo = voiceBits(options.solo);
  put('muted_voices', voiceBits(options.mute) | (solo ? ~solo & 0x3f : 0));
  put('tempo_adjust', flag(options.tempoAdjust));
  put('check_only', flag(options.check));
  put('extra_warnings', flag(options.extraWarnings));
  put('score_name', namePtr);
  if (options.gain !== undefined) put('gain_centibels', whole(options.gain));
  if (options.normalize !== undefined && options.normalize !== false) {
    put('normalize', 1);
    if (typeof options.normalize === 'number') put('normalize_centibels', whole(options.normalize));
  }
  if (options.loopFrom !== undefined) put('loop_from', options.loopFrom);
  if (options.loops !== undefined) put('loops', options.loops);
  if (options.fade !== undefined) put('fade_ms', Math.round(options.fade * 1000));
  put('loop_points', flag(options.loopPoints));
  // Without threads of its own the module makes every sample on the calling
  // thread.
  put('threads', options.threads ?? 1);
  if (options.phase !== undefined) put('step_phase', PHASE[options.phase] ?? 255);
  // pan: each voice's place in turn, -100 (left) to 100 (right): two channels.
  if (options.pan !== undefined && options.pan !== null) {
    const places = [...options.pan];
    if (places.length > 6) throw new RangeError('pan has a place for each of 6 voices at most');
    places.forEach((place, k) => put(`pan${k}`, place));
    put('stereo', 1);
  }
}

// The program's options as the library lists them (tinkra_option_at), in
// the order of its --help: [{ name, shortForm, type, lowest, highest,
// choices (a list of words), defaultValue, needs and excludes (lists of
// names), help, since, field }]. Ranges are in the library's units
// (hundredths of a dB, ms).
export function optionTable(core) {
  const list = [];
  const v = view(core);
  const words = (text) => (text === '' ? [] : text.split(/[| ]/));
  for (let i = 0; i < core._tinkra_option_count(); ++i) {
    const o = core._tinkra_option_at(i);
    const text = (name) => cString(core, get(v, OPTION, o, name));
    const letter = get(v, OPTION, o, 'short_form');
    list.push({
      name: text('name'), shortForm: letter ? String.fromCharCode(letter) : '', type: text('type'),
      lowest: get(v, OPTION, o, 'lowest'), highest: get(v, OPTION, o, 'highest'),
      choices: words(text('choices')), defaultValue: text('default_value'), needs: words(text('needs')),
      excludes: words(text('excludes')), help: text('help'), since: text('since'), field: text('field'),
    });
  }
  return list;
}

// The formats the library writes (tinkra_format_at), in its table's order:
// [{ name, text, fileEnding, mediaType, ofNotes, format }], `format` the
// value that writeParts and render take.
export function formatTable(core) {
  const list = [];
  const v = view(core);
  for (let i = 0; i < core._tinkra_format_count(); ++i) {
    const f = core._tinkra_format_at(i);
    const text = (name) => cString(core, get(v, FORMAT_INFO, f, name));
    list.push({
      name: text('name'), text: text('text'), fileEnding: text('file_ending'),
      mediaType: text('media_type'), ofNotes: get(v, FORMAT_INFO, f, 'of_notes') === 1,
      format: get(v, FORMAT_INFO, f, 'format'),
    });
  }
  return list;
}

// An option's name as JavaScript spells it: loop-from is loopFrom.
export const camelCase = (name) => name.replace(/-([a-z])/g, (_, c) => c.toUpperCase());

// Calls `body(pointer)` with a block of `size` bytes of the module's memory,
// freed after.
function withBlock(core, size, body) {
  const ptr = alloc(core, size);
  try {
    return body(ptr);
  } finally {
    core._free(ptr);
  }
}

// The engine's failed allocation comes out of the module as a bare number
// (the thrown object's address), or as a trap when memory cannot grow.
function guard(body) {
  try {
    return body();
  } catch (error) {
    if (typeof error === 'number' || error instanceof WebAssembly.RuntimeError) throw new OutOfMemory();
    throw error;
  }
}

// Collects what the library writes through a tinkra_write_fn into a list of
// byte arrays per `user` number, outside the module's memory.
function withWriter(core, body) {
  const parts = [];
  const write = core.addFunction((user, data, size) => {
    (parts[user] ??= []).push(core.HEAPU8.slice(data, data + size));
    return 0;
  }, 'iiii');
  try {
    return body(write, parts);
  } finally {
    core.removeFunction(write);
  }
}

export function concat(parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// One opened score: a tinkra_score handle. Close it when done.
export class Score {
  // Opens `score` (a Uint8Array or a string) with `options`. A score with an
  // error gives a handle too, without sound: see `code` and `messages`; any
  // other refusal throws a TinkraError.
  constructor(core, score, options = {}) {
    this.core = core;
    const bytes = typeof score === 'string' ? encoder.encode(score) : score;
    const name = encoder.encode(options.name ?? 'score');
    const scorePtr = copyIn(core, bytes);
    const namePtr = copyIn(core, name, true);
    try {
      guard(() => withBlock(core, OPTIONS.size + 4, (block) => {
        const out = block + OPTIONS.size;
        fillOptions(core, block, options, namePtr);
        view(core).setUint32(out, 0, true);
        this.code = core._tinkra_open(scorePtr, bytes.length, block, out);
        this.handle = view(core).getUint32(out, true);
      }));
    } finally {
      core._free(scorePtr);
      core._free(namePtr);
    }
    if (this.handle === 0) throw new TinkraError(core, this.code);
    this.scratch = 0;
    this.scratchFrames = 0;
  }

  get rate() { return this.core._tinkra_sample_rate(this.handle); }
  get bits() { return this.core._tinkra_bits(this.handle); }
  get frames() { return Number(this.core._tinkra_frame_count(this.handle)); }
  get channels() { return this.core._tinkra_channels(this.handle); }
  // The voices heard in the mix, 1 to 6.
  get sounding() {
    const bits = this.core._tinkra_sounding_voices(this.handle);
    return [1, 2, 3, 4, 5, 6].filter((v) => bits & (1 << (v - 1)));
  }

  // [{ line, column, voice, kind, id, name, length, text }]
  messages() {
    const { core } = this;
    const list = [];
    const count = core._tinkra_message_count(this.handle);
    for (let i = 0; i < count; ++i) {
      const m = core._tinkra_message_at(this.handle, i);
      const v = view(core);
      const field = (name) => get(v, MESSAGE, m, name);
      list.push({
        line: field('line'), column: field('column'), voice: field('voice'),
        kind: KIND[field('kind')] ?? 'failure', id: field('id'), name: cString(core, field('name')),
        length: field('length'), text: cString(core, field('text')),
      });
    }
    return list;
  }

  // [{ voice (1 to 6), note (0 to 95, -1 for a rest), volume, line, column,
  //   start, end (frames), startSeconds, endSeconds, frequency (Hz as this
  //   rate plays it; 0 for a rest), midiKey (-1 for a rest) }], by start,
  //   then voice.
  notes() {
    const { core } = this;
    const count = core._tinkra_note_count(this.handle);
    const list = new Array(count);
    const v = view(core);
    for (let i = 0; i < count; ++i) {
      const n = core._tinkra_note_at(this.handle, i);
      const field = (name) => get(v, NOTE, n, name);
      list[i] = {
        voice: field('voice'), note: field('note'), volume: field('volume'),
        line: field('line'), column: field('column'), start: field('start_frame'),
        end: field('end_frame'), startSeconds: field('start_seconds'), endSeconds: field('end_seconds'),
        frequency: field('frequency'), midiKey: field('midi_key'),
      };
    }
    return list;
  }

  // The loop of a score opened with loopPoints: { start, end } in frames.
  loop() {
    return withBlock(this.core, 16, (ptr) => {
      this.check(this.core._tinkra_loop_frames(this.handle, ptr, ptr + 8));
      const v = view(this.core);
      return { start: Number(v.getBigUint64(ptr, true)), end: Number(v.getBigUint64(ptr + 8, true)) };
    });
  }

  check(code) {
    if (code !== RESULT.ok) throw new TinkraError(this.core, code, this.messages());
  }

  // The next frames, up to `frames`, as a new Float32Array (or Int16Array
  // for 'int16'), a sample per channel, left first; shorter only at the
  // end, empty past it.
  read(frames, type = 'float32') {
    const { core } = this;
    const channels = this.channels;
    if (frames * channels > this.scratchFrames) {
      if (this.scratch) core._free(this.scratch);
      this.scratch = 0;
      this.scratch = alloc(core, frames * channels * 4 + 8);
      this.scratchFrames = frames * channels;
    }
    const got = this.scratch + frames * channels * 4;
    const float = type !== 'int16';
    const entry = float ? core._tinkra_read_float : core._tinkra_read_int16;
    this.check(guard(() => entry(this.handle, this.scratch, frames, got)));
    const n = view(core).getUint32(got, true) * channels;
    const Kind = float ? Float32Array : Int16Array;
    return new Kind(core.HEAPU8.buffer.slice(this.scratch, this.scratch + n * Kind.BYTES_PER_ELEMENT));
  }

  // Moves the read position to `frame`.
  seek(frame) {
    this.check(this.core._tinkra_seek(this.handle, BigInt(Math.max(0, Math.floor(frame)))));
  }

  // The whole file of `format` (a FORMAT), the program's bytes, as a list
  // of byte arrays.
  writeParts(format = FORMAT.wave) {
    const { core } = this;
    return withWriter(core, (write, parts) => {
      this.check(guard(() => core._tinkra_write(this.handle, format, write, 0)));
      return parts[0] ?? [];
    });
  }

  render(format = FORMAT.wave) {
    return concat(this.writeParts(format));
  }

  // The WAVE files of the mix and of each voice in `voices` (1 to 6; by
  // default those heard), from one reading: [{ voice, parts }], the mix's
  // voice 0.
  stems(voices = this.sounding) {
    const { core } = this;
    this.check(core._tinkra_set_stems(this.handle, voiceBits(voices)));
    const chosen = [...new Set(voices)].sort((a, b) => a - b);
    try {
      return withWriter(core, (write, parts) => withBlock(core, 4 * (chosen.length + 1), (users) => {
        for (let i = 0; i <= chosen.length; ++i) view(core).setUint32(users + 4 * i, i, true);
        this.check(guard(() => core._tinkra_write_stems(this.handle, write, users)));
        return [0, ...chosen].map((voice, i) => ({ voice, parts: parts[i] ?? [] }));
      }));
    } finally {
      core._tinkra_set_stems(this.handle, 0);
    }
  }

  close() {
    if (this.scratch) this.core._free(this.scratch);
    this.scratch = 0;
    this.core._tinkra_close(this.handle);
    this.handle = 0;
  }
}

// Opens, calls `body(score)` and closes.
export function withScore(core, score, options, body) {
  const open = new Score(core, score, options);
  try {
    return body(open);
  } finally {
    open.close();
  }
}

// The check of a whole score, going on after an error: { messages, errors,
// warnings }.
export function checkScore(core, score, options = {}) {
  return withScore(core, score, { ...options, check: true }, (open) => {
    const messages = open.messages();
    const count = (kind) => messages.filter((m) => m.kind === kind).length;
    return { messages, errors: count('error') + count('failure'), warnings: count('warning') };
  });
}

// One file of `format` for `score`, the program's bytes: { completed,
// parts (the file in pieces; empty unless completed), messages, code }.
export function convertScore(core, score, options = {}, format = FORMAT.wave) {
  return withScore(core, score, options, (open) => {
    const messages = open.messages();
    if (open.code !== RESULT.ok) return { completed: false, parts: [], messages, code: open.code };
    return { completed: true, parts: open.writeParts(format), messages, code: RESULT.ok };
  });
}

// The WAVE name for a score's: `song.mml` gives `song.wav`.
export function waveNameOf(scoreName) {
  return `${scoreName.replace(/\.mml$/i, '') || 'untitled'}.wav`;
}

// The library in a worker, from the WebAssembly module the page compiled
// once and handed to each of its workers.
export async function startCoreInWorker(module) {
  /* global importScripts, createTinkraCore */
  importScripts('tinkra-core.js');
  return createTinkraCore({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
  });
}
