// The page's checks and exports, away from the page's own thread so that
// typing never waits for them, through the C library's WebAssembly build:
// a score's messages, note events and length (the sound worker, sound.js,
// plays it), and the files saved. One job at a
// time; the page ends this worker and starts a new one when a newer score
// arrives while a job runs.
//
//   in:  { type: 'init', module }   the compiled WebAssembly module
//        { type: 'render', id, score, name, options }
//        { type: 'export', id, score, name, options, kind }  kind: a
//          format's name in the library's list ('wav', 'midi', ...) or
//          'stems'
//   out: { type: 'ready', options, formats } | { type: 'failed', id, reason }
//          options: the library's list of the program's options (optionTable)
//          formats: the library's list of the formats it writes (formatTable)
//        { type: 'checked', id, messages, dropped, errors, warnings }
//        { type: 'rendered', id, completed, rate, bits, notes, sampleCount,
//          messages }   notes: packNotes's numbers
//        { type: 'exported', id, files: [{ voice, parts }] }

import { checkScore, formatTable, optionTable, RESULT, Score, startCoreInWorker } from './core.js';
import { packNotes } from './notes.js';

let core = null;
let ready = null;

async function start(module) {
  core = await startCoreInWorker(module);
  postMessage({ type: 'ready', options: optionTable(core), formats: formatTable(core) });
}


function render({ id, score, name, options }) {
  const open = new Score(core, new Uint8Array(score), { ...options, name });
  try {
    // A score with an error is checked whole, for every mark of the editor.
    const check = open.code === RESULT.score ? checkScore(core, new Uint8Array(score), { ...options, name }) : null;
    const messages = check ? check.messages : open.messages();
    const count = (kind) => messages.filter((m) => m.kind === kind).length;
    const errors = count('error') + count('failure');
    postMessage({ type: 'checked', id, messages, dropped: 0, errors, warnings: count('warning') });
    const notes = packNotes(open.notes());
    postMessage({
      type: 'rendered', id, completed: open.code === RESULT.ok, rate: open.rate, bits: open.bits,
      notes, sampleCount: open.frames, messages,
    }, [notes.buffer]);
  } finally {
    open.close();
  }
}

function exportFiles({ id, score, name, options, kind }) {
  const open = new Score(core, new Uint8Array(score), { ...options, name });
  try {
    open.check(open.code);
    const format = () => {
      const found = formatTable(core).find((f) => f.name === kind);
      if (!found) throw new Error(`the library writes no format called ${kind}`);
      return found.format;
    };
    const files = kind === 'stems' ? open.stems() : [{ voice: 0, parts: open.writeParts(format()) }];
    const buffers = files.flatMap((f) => f.parts.map((p) => p.buffer));
    postMessage({ type: 'exported', id, files }, buffers);
  } finally {
    open.close();
  }
}

function fail(id, error) {
  postMessage({ type: 'failed', id, reason: String(error?.message ?? error) });
}

// A conversion that runs out of memory leaves the module unusable: this
// worker is done, and the page starts a fresh one for the next score.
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
    } else if (message.type === 'export') {
      ready.then(() => guarded(message.id, () => exportFiles(message)), () => {});
    }
  } catch (error) {
    fail(message.id ?? 0, error);
  }
};
