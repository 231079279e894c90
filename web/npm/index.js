// Tinkra for JavaScript: MML scores into square-wave sound, in Node and in
// the browser, from the C library compiled to WebAssembly. Every function
// takes the score's text (a string or UTF-8 bytes) and options named as the
// program's options in camelCase (see index.d.ts).

import createTinkraCore from './tinkra-core.cjs';
import {
  camelCase, checkScore, concat, formatTable, optionTable, OutOfMemory, RESULT, Score, TinkraError,
} from './core.js';
import { AHEAD, Clock, PROCESSOR, Producer } from './stream.js';

export { OutOfMemory, TinkraError };

let loading = null;

async function wasmBytes(wasm) {
  if (wasm instanceof WebAssembly.Module || ArrayBuffer.isView(wasm) || wasm instanceof ArrayBuffer) return wasm;
  const url = new URL(wasm ?? './tinkra-core.wasm', import.meta.url);
  if (url.protocol === 'file:') {
    const fs = 'node:fs/promises';
    return (await import(/* @vite-ignore */ fs)).readFile(url);
  }
  return new Uint8Array(await (await fetch(url)).arrayBuffer());
}

// Loads the engine once; every other function calls it. `wasm`: the
// module's URL, bytes or compiled WebAssembly.Module, where a bundler puts
// tinkra-core.wasm elsewhere than beside this file.
export function load({ wasm } = {}) {
  loading ??= (async () => {
    const binary = await wasmBytes(wasm);
    if (binary instanceof WebAssembly.Module) {
      return createTinkraCore({
        instantiateWasm(imports, receive) {
          WebAssembly.instantiate(binary, imports).then((instance) => receive(instance, binary));
          return {};
        },
      });
    }
    return createTinkraCore({ wasmBinary: binary });
  })();
  loading.catch(() => { loading = null; });
  return loading;
}

// The options the package takes: those of the library's list that a field
// of its options carries, in camelCase, and the package's own.
const known = new WeakMap();

function knownOptions(core) {
  if (!known.has(core)) {
    const table = optionTable(core).filter((o) => o.field !== '');
    known.set(core, {
      names: new Set([...table.map((o) => camelCase(o.name)), 'name', 'extraWarnings']),
      rate: table.find((o) => o.name === 'rate'),
    });
  }
  return known.get(core);
}

function checkOptions(core, options) {
  if (options !== undefined && (typeof options !== 'object' || options === null)) {
    throw new TypeError('options is an object');
  }
  const { names } = knownOptions(core);
  for (const key of Object.keys(options ?? {})) {
    if (!names.has(key)) throw new TypeError(`unknown option ${key}`);
  }
  return options ?? {};
}

// Opens the score, hands it to `body` when it has sound, and closes it.
async function withSound(text, options, body) {
  const core = await load();
  const score = new Score(core, text, checkOptions(core, options));
  try {
    score.check(score.code);
    return body(score);
  } finally {
    score.close();
  }
}

// The file the program writes in a format of the library's list, by its
// name: the WAVE file ('wav', the default), the Standard MIDI File ('midi',
// as --midi), the note events ('events', as --events), ...
export async function render(text, { format = 'wav', ...options } = {}) {
  const formats = formatTable(await load());
  const found = formats.find((f) => f.name === format);
  if (!found) {
    const names = formats.map((f) => f.name);
    const list = `${names.slice(0, -1).join(', ')} or ${names.at(-1)}`;
    throw new TypeError(`format is ${list}, not ${format}`);
  }
  return withSound(text, options, (score) => score.render(found.format));
}

// The WAVE files of the mix and of each voice heard, from one reading, as
// --stems: { mix, voices: { 1: Uint8Array, ... } }.
export function stems(text, options) {
  return withSound(text, options, (score) => {
    const files = score.stems();
    return {
      mix: concat(files[0].parts),
      voices: Object.fromEntries(files.slice(1).map((f) => [f.voice, concat(f.parts)])),
    };
  });
}

// The sound as numbers: { data, rate, channels }, data a Float32Array from
// -1 to 1 (dtype 'float32', every bit of the samples) or an Int16Array
// (dtype 'int16').
export function samples(text, { dtype = 'float32', ...options } = {}) {
  if (dtype !== 'float32' && dtype !== 'int16') return Promise.reject(new TypeError(`dtype is float32 or int16, not ${dtype}`));
  return withSound(text, options, (score) => ({
    data: score.read(score.frames, dtype), rate: score.rate, channels: score.channels,
  }));
}

// The notes and rests as they play, by start and then voice.
export function notes(text, options) {
  return withSound(text, options, (score) => score.notes());
}

// Every problem of the score, going on after an error: { messages, errors,
// warnings }; never throws for the score's own errors.
export async function check(text, options) {
  const core = await load();
  return checkScore(core, text, checkOptions(core, options));
}

export async function version() {
  const core = await load();
  let at = core._tinkra_version();
  let out = '';
  while (core.HEAPU8[at] !== 0) out += String.fromCharCode(core.HEAPU8[at++]);
  return out;
}

const worklets = new WeakMap();

function addWorklet(context, url) {
  if (!worklets.has(context)) {
    worklets.set(context, context.audioWorklet.addModule(url ?? new URL('./worklet.js', import.meta.url)));
  }
  return worklets.get(context);
}

// A score that plays: stop() ends it; 'note' events (detail: the note) come
// as each note starts; `position` is the music's place in seconds, on the
// audio clock; `ended` settles when a score without a loop has sounded.
export class Playback extends EventTarget {
  constructor(context, score, node, producer) {
    super();
    this.context = context;
    this.score = score;
    this.node = node;
    this.producer = producer;
    this.rate = score.rate;
    this.clock = new Clock(score.rate);
    this.loop = producer.loop;
    this.notes = score.notes().filter((n) => n.note >= 0);
    this.nextNote = 0;
    this.last = -1;
    // The blocks' marks not yet looked at, in the order they sound.
    this.heard = [];
    this.lastMark = null;
    this.stopped = false;
    this.ended = new Promise((resolve) => { this.finish = resolve; });
    node.port.onmessage = (event) => this.receive(event.data);
    this.timer = setInterval(() => this.tell(), 15);
  }

  receive(message) {
    if (message.type === 'need') this.producer.fill(message.frames);
    else if (message.type === 'at') {
      this.clock.mark(message);
      this.heard.push(message);
    }
    else if (message.type === 'ended') this.stop();
  }

  get position() {
    const frame = this.clock.frameAt(this.context.currentTime, this.score.frames);
    return frame === null ? 0 : frame / this.rate;
  }

  // Dispatches the notes that started since the last look. Each block that
  // began to sound since then is looked at in turn, so that a loop that came
  // round between two looks (an offline context renders far faster than
  // the timer looks) still tells every note of every pass.
  tell() {
    const now = this.context.currentTime;
    while (this.heard.length > 0 && this.heard[0].time <= now) {
      const mark = this.heard.shift();
      // The block before it sounded to its end: its last notes come first,
      // and a mark before that end is the loop come round.
      const before = this.lastMark;
      if (before) this.reach(before.frame + (mark.time - before.time) * this.rate - 0.5);
      this.lastMark = mark;
      this.reach(mark.frame);
    }
    const frame = this.clock.frameAt(now);
    if (frame !== null) this.reach(frame);
  }

  // Tells the notes that start up to `frame`; a frame before the last one
  // reached is the loop come round: the pass before is told to its end first.
  reach(frame) {
    if (frame < this.last) {
      const end = this.loop ? this.loop.end : Infinity;
      this.tellUpTo((n) => n.start < end);
      const start = this.loop ? this.loop.start : 0;
      this.nextNote = this.notes.findIndex((n) => n.start >= start);
      if (this.nextNote < 0) this.nextNote = this.notes.length;
    }
    this.last = frame;
    this.tellUpTo((n) => n.start <= frame);
  }

  tellUpTo(due) {
    while (this.nextNote < this.notes.length && due(this.notes[this.nextNote])) {
      this.dispatchEvent(new CustomEvent('note', { detail: this.notes[this.nextNote++] }));
    }
  }

  stop() {
    if (this.stopped) return;
    this.stopped = true;
    clearInterval(this.timer);
    this.node.port.postMessage({ type: 'stop' });
    this.node.disconnect();
    this.score.close();
    this.finish();
  }
}

// Plays the score on `context` (an AudioContext, or an OfflineAudioContext),
// into `destination` (the context's by default), at the context's rate
// unless `rate` says otherwise; with `loop: true`, the intro once and then
// the loop (from `loopFrom`, or the first line that plays) again and again
// with no gap, until stop(). `onNote(note)` is called as each note starts.
export async function play(text, { context, destination, loop = false, onNote, worklet, ...options } = {}) {
  if (!context || !context.audioWorklet) throw new TypeError('play needs an AudioContext: { context }');
  const core = await load();
  await addWorklet(context, worklet);
  const { rate } = knownOptions(core);
  const own = Number.isInteger(context.sampleRate) && context.sampleRate <= rate.highest ? context.sampleRate : 48000;
  const opened = checkOptions(core, { ...options, rate: options.rate ?? own });
  if (loop) opened.loopPoints = true;
  const score = new Score(core, text, opened);
  if (score.code !== RESULT.ok) {
    const error = new TinkraError(core, score.code, score.messages());
    score.close();
    throw error;
  }
  const node = new AudioWorkletNode(context, PROCESSOR, {
    numberOfInputs: 0, outputChannelCount: [score.channels], processorOptions: { rate: score.rate, ahead: AHEAD / 2 },
  });
  const producer = new Producer(score, node.port, { loop: loop ? score.loop() : null });
  const playback = new Playback(context, score, node, producer);
  if (onNote) playback.addEventListener('note', (event) => onNote(event.detail));
  producer.fill();
  await new Promise((resolve) => {
    node.port.onmessage = (event) => (event.data.type === 'pong' ? resolve() : playback.receive(event.data));
    node.port.postMessage({ type: 'ping' });
  });
  node.port.onmessage = (event) => playback.receive(event.data);
  node.connect(destination ?? context.destination);
  return playback;
}
