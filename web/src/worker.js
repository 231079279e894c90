// The page's conversions, away from the page's own thread so that typing never
// waits for them. One job at a time; the page ends this worker and starts a
// new one when a newer score arrives while a job runs.
//
//   in:  { type: 'init', module }   the compiled WebAssembly module
//        { type: 'render', id, score, name, options }
//   out: { type: 'ready' } | { type: 'failed', id, reason }
//        { type: 'progress', id, done, total }
//        { type: 'checked', id, messages, dropped, errors, warnings }
//        { type: 'rendered', id, completed, samples, rate, bits, notes,
//          sampleCount }

/* global importScripts, createTinkraCore */
import { checkAbi, playScore } from './core.js';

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
  checkAbi(core);
  postMessage({ type: 'ready' });
}

function render({ id, score, name, options }) {
  currentId = id;
  // One reading of the score gives every message (a check goes on after an
  // error, for the editor's marks), the note events and the samples.
  const result = playScore(core, new Uint8Array(score), name, options);
  postMessage({
    type: 'checked', id, messages: result.messages, dropped: result.dropped,
    errors: result.errors, warnings: result.warnings,
  });
  const { samples } = result;
  postMessage({
    type: 'rendered', id, completed: result.completed, samples: samples.buffer,
    rate: result.rate, bits: result.bits, notes: result.notes,
    sampleCount: result.sampleCount, messages: result.messages,
    waveTooLarge: result.waveTooLarge, waveLimit: result.waveLimit,
  }, [samples.buffer]);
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
