// The page's playback, away from the page's own thread: the C library's
// handle of the score that plays, read in blocks into the AudioWorklet
// (worklet.js) as it asks for them, through a port of its own.
//
//   in:  { type: 'init', module }           the compiled WebAssembly module
//        { type: 'port', port }             the worklet's port for blocks
//        { type: 'open', version, score, name, options }
//        { type: 'play', version, sound, from, loop, align, ahead }
//        { type: 'cue', version, from }   read up to `from` before a play
//        { type: 'stop' }
//   out: { type: 'failed', reason }

import { Score, startCoreInWorker } from './core.js';
import { Producer } from './stream.js';

let core = null;
let begin;
let give;
// Messages that come before the module wait for it.
const ready = new Promise((resolve, reject) => { begin = resolve; give = reject; });
let port = null;
let producer = null;
// The newest score opened and the one playing (perhaps the same): an edit
// opens the next while the last plays on.
let newest = null;
let playing = null;

async function start(module) {
  core = await startCoreInWorker(module);
}

function release(entry) {
  if (entry && entry !== newest && entry !== playing) entry.score.close();
}

function open({ version, score, name, options }) {
  const previous = newest;
  const opened = new Score(core, new Uint8Array(score), { ...options, name });
  if (opened.code !== 0) {
    opened.close();
    return;
  }
  newest = { version, score: opened };
  release(previous);
}

const find = (version) => (newest?.version === version ? newest : playing?.version === version ? playing : null);

function play({ version, sound, from, loop, align, ahead }) {
  const entry = find(version);
  if (!entry || !port) return;
  const previous = playing;
  playing = entry;
  release(previous);
  producer = new Producer(entry.score, port, { sound, from, loop, align, ahead });
  producer.fill();
}

// The reading brought to `from` (one frame before it, and that frame read),
// so that a play from there seeks no further. Not while it plays.
function cue({ version, from }) {
  const entry = find(version);
  if (!entry || (producer && entry === playing) || from <= 0) return;
  entry.score.seek(from - 1);
  entry.score.read(1);
}

function handle(message) {
  if (message.type === 'port') {
    port = message.port;
    producer = null;
    port.onmessage = (event) => {
      if (event.data.type === 'need') producer?.fill(event.data.frames);
    };
  } else if (message.type === 'open') {
    open(message);
  } else if (message.type === 'play') {
    play(message);
  } else if (message.type === 'stop') {
    producer = null;
  } else if (message.type === 'cue') {
    cue(message);
  }
}

self.onmessage = (event) => {
  const message = event.data;
  if (message.type === 'init') {
    start(message.module).then(begin, (error) => {
      give(error);
      postMessage({ type: 'failed', reason: String(error?.message ?? error) });
    });
    return;
  }
  ready.then(() => {
    try {
      handle(message);
    } catch (error) {
      postMessage({ type: 'failed', reason: String(error?.message ?? error) });
    }
  }, () => {});
};
