// The page's conversions, away from the page's own thread so that typing never
// waits for them. One job at a time; the page ends this worker and starts a
// new one when a newer score arrives while a job runs.
//
//   in:  { type: 'init', module }   the compiled WebAssembly module
//        { type: 'render', id, score, name, options }
//   out: { type: 'ready' } | { type: 'failed', id, reason }
//        { type: 'progress', id, done, total }
//        { type: 'checked', id, messages, dropped, errors, warnings }
//        { type: 'rendered', id, completed, wave, peaks, sampleCount }

/* global importScripts, createTinkraCore */
import { convertScore } from './core.js';
import { parseWave, wavePeaks, PEAK_COLUMNS } from './wave.js';

let core = null;
let currentId = 0;
let ready = null;

async function start(module) {
  importScripts('tinkra-core.js');
  core = await createTinkraCore({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
    onProgress(done, total) {
      postMessage({ type: 'progress', id: currentId, done, total });
    },
  });
  postMessage({ type: 'ready' });
}

function render({ id, score, name, options }) {
  currentId = id;
  const bytes = new Uint8Array(score);
  // First every message of the whole score, for the editor's marks; then the
  // conversion itself, which stops at the first error.
  const check = convertScore(core, bytes, name, { ...options, checkOnly: true });
  postMessage({
    type: 'checked', id, messages: check.messages, dropped: check.dropped,
    errors: check.errors, warnings: check.warnings,
  });
  const result = convertScore(core, bytes, name, options);
  const wave = result.wave;
  let peaks = null;
  const parsed = result.completed ? parseWave(wave) : null;
  if (parsed) peaks = wavePeaks(parsed, PEAK_COLUMNS);
  postMessage({
    type: 'rendered', id, completed: result.completed && parsed !== null,
    wave: wave.buffer, peaks, sampleCount: result.sampleCount,
    messages: result.messages, waveTooLarge: result.waveTooLarge, waveLimit: result.waveLimit,
  }, [wave.buffer]);
}

function fail(id, error) {
  postMessage({ type: 'failed', id, reason: String(error?.message ?? error) });
}

// A conversion that runs out of memory aborts the module: this worker is
// done, and the page starts a fresh one for the next score.
function guarded(id, job) {
  try {
    job();
  } catch (error) {
    fail(id, error);
  }
}

self.onmessage = (event) => {
  const message = event.data;
  try {
    if (message.type === 'init') {
      ready = start(message.module);
      ready.catch((error) => fail(0, error));
    } else if (message.type === 'render') {
      ready.then(() => guarded(message.id, () => render(message)), () => {});
    }
  } catch (error) {
    fail(message.id ?? 0, error);
  }
};
