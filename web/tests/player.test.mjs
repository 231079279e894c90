// Playback against stand-ins for Web Audio, the AudioWorklet and the sound
// worker: the requests the player makes, the position on the audio clock
// through the worklet's marks, and the worklet processor itself fed by a
// producer, block by block.
import assert from 'node:assert/strict';
import { afterEach, beforeEach, test } from 'node:test';
import { Player } from '../src/player.js';
import { Clock, Producer } from '../src/stream.js';

class FakeContext {
  constructor({ sampleRate }) {
    this.sampleRate = sampleRate;
    this.state = 'suspended';
    this.currentTime = 0;
    this.destination = {};
    this.output = new Float32Array(4096);
    this.resumes = [];    // resolvers of the resume() calls still waiting
    this.audioWorklet = { addModule: async () => {} };
    FakeContext.made.push(this);
  }

  resume() {
    return new Promise((resolve) => this.resumes.push(() => {
      this.state = 'running';
      resolve();
    }));
  }

  close() { this.closed = true; }

  createGain() {
    const gain = { value: 1, setTargetAtTime(v) { gain.value = v; } };
    return { connect(node) { this.to = node; }, gain };
  }

  // An analyser that sees `output` as the sound going out.
  createAnalyser() {
    const context = this;
    return {
      fftSize: 2048,
      connect(node) { this.to = node; },
      getFloatTimeDomainData(samples) { samples.set(context.output.subarray(0, samples.length)); },
    };
  }
}

class FakeNode {
  constructor(context, name, options) {
    this.options = options;
    this.sent = [];
    this.port = { postMessage: (m) => this.sent.push(m.type) };
  }

  connect(node) { this.to = node; }
}

let posts;
const sound = { post: (message) => posts.push(message) };
const plays = () => posts.filter((m) => m.type === 'play');

beforeEach(() => {
  posts = [];
  FakeContext.made = [];
  globalThis.AudioContext = FakeContext;
  globalThis.AudioWorkletNode = FakeNode;
});
afterEach(() => {
  delete globalThis.AudioContext;
  delete globalThis.AudioWorkletNode;
});

// Four seconds at 8000 Hz, opened in the sound worker as `version`.
const source = (version = 1, rate = 8000) => ({ version, frames: 4 * rate, rate });

async function started(player) {
  await new Promise((resolve) => setImmediate(resolve));
  for (const resume of player.context.resumes.splice(0)) resume();
  await new Promise((resolve) => setImmediate(resolve));
}

test('play() asked for twice while the audio starts plays once; stop() ends it in the worker and the worklet', async () => {
  const player = new Player(sound);
  player.setSource(source());
  const first = player.play(0);
  const second = player.play(1);
  await started(player);
  assert.deepEqual(await Promise.all([first, second]), [false, true], 'the later request is the one that plays');
  assert.deepEqual(plays().map((m) => [m.version, m.from, m.loop, m.align]), [[1, 8000, null, false]]);
  assert.ok(posts.some((m) => m.type === 'port'), 'the worklet\'s port went to the sound worker');
  assert.equal(player.cursor, 1);
  player.context.currentTime = 0.5;
  player.receive({ type: 'at', time: 0.25, sound: 1, frame: 8000 });
  player.stop();
  // Stopped in the worker and the worklet, and the reading cued where the
  // next play starts.
  assert.deepEqual(posts.slice(-2).map((m) => [m.type, m.from]), [['stop', undefined], ['cue', 10000]]);
  assert.equal(player.node.sent.at(-1), 'flush');
  assert.equal(player.playing, false);
  player.seek(3);
  assert.deepEqual([posts.at(-1).type, posts.at(-1).from], ['cue', 24000]);
});

test('stop() while the audio starts means no sound; a new sound meanwhile is the one that plays', async () => {
  const player = new Player(sound);
  player.setSource(source());
  const play = player.play(0);
  player.stop();
  await started(player);
  assert.equal(await play, false);
  assert.equal(plays().length, 0);
  const again = player.play(0);
  player.setSource(source(2));
  await started(player);
  assert.equal(await again, true);
  assert.deepEqual(plays().map((m) => m.version), [2]);
});

test('a new sound while playing goes on from the same point of the music, and the position follows the clock', async () => {
  const player = new Player(sound);
  player.setSource(source());
  const play = player.play(0);
  await started(player);
  await play;
  player.receive({ type: 'at', time: 0.05, sound: 1, frame: 0 });
  player.context.currentTime = 1.3;
  assert.ok(Math.abs(player.position - 1.25) < 1e-9, `heard ${player.position} s in`);
  player.setSource(source(2));
  await new Promise((resolve) => setImmediate(resolve));
  const last = plays().at(-1);
  assert.deepEqual([last.version, last.align, last.from], [2, true, Math.floor(1.4 * 8000)]);
  // Until the worklet says otherwise the music runs on with the clock.
  player.context.currentTime = 1.4;
  assert.ok(Math.abs(player.position - 1.35) < 1e-9, `${player.position}`);
  player.receive({ type: 'at', time: 1.45, sound: 2, frame: 11200 });
  player.context.currentTime = 1.5;
  assert.ok(Math.abs(player.position - 1.45) < 1e-9, `${player.position}`);
  player.stop();
  assert.ok(Math.abs(player.cursor - 1.45) < 1e-9, 'a stop keeps the place for the next play');
});

test('a loop starts at its first frame when played from outside it; the end of the sound stops the player', async () => {
  const player = new Player(sound);
  let ended = 0;
  player.onEnded = () => { ended += 1; };
  player.setSource(source());
  player.setLoop({ from: 1, to: 1.5 });
  const play = player.play(0);
  await started(player);
  await play;
  assert.deepEqual(plays().at(-1).loop, { start: 8000, end: 12000 });
  assert.equal(plays().at(-1).from, 8000);
  player.receive({ type: 'at', time: 0.05, sound: 1, frame: 8000 });
  player.receive({ type: 'at', time: 0.55, sound: 1, frame: 8000 });
  for (const [now, heard] of [[0.3, 1.25], [0.6, 1.05]]) {
    player.context.currentTime = now;
    assert.ok(Math.abs(player.position - heard) < 1e-9, `at ${now}: ${player.position}`);
  }
  player.setLoop(null);
  await new Promise((resolve) => setImmediate(resolve));
  player.receive({ type: 'ended', time: 4 });
  assert.equal(player.playing, false);
  assert.equal(player.cursor, 0);
  assert.equal(ended, 1);
});

test('every sound goes out through the master volume and the meter; a rate a context cannot take is repeated', async () => {
  const player = new Player(sound);
  player.setVolume(0.5);
  player.setSource(source(1, 1000));
  const play = player.play(0);
  await started(player);
  await play;
  const { context, master, analyser, node } = player;
  assert.equal(context.sampleRate, 3000);
  assert.equal(node.options.processorOptions.rate, 1000);
  assert.equal(node.to, master, 'the worklet goes into the master volume');
  assert.equal(master.to, analyser);
  assert.equal(analyser.to, context.destination);
  assert.equal(master.gain.value, 0.25, 'a volume set before the audio started holds');
  for (const [volume, gain] of [[1, 1], [0, 0], [2, 1], [-1, 0], [0.8, 0.64]]) {
    player.setVolume(volume);
    assert.ok(Math.abs(master.gain.value - gain) < 1e-9, `volume ${volume}: gain ${master.gain.value}`);
  }
  for (const [samples, level] of [[[0, 0], 0], [[0.1, -0.6, 0.3], 0.6], [[1.7], 1]]) {
    context.output.fill(0);
    context.output.set(samples, 100);
    assert.ok(Math.abs(player.level() - level) < 1e-6, `level of ${samples}`);
  }
  // Another rate while playing: another context, the old one closed, and
  // the music on from the same point.
  player.receive({ type: 'at', time: 0, sound: 1, frame: 0 });
  context.currentTime = 1;
  player.setSource(source(2, 22050));
  await started(player);
  assert.equal(FakeContext.made.length, 2);
  assert.ok(context.closed);
  assert.equal(player.context.sampleRate, 22050);
  assert.deepEqual(Object.entries(plays().at(-1)).filter(([k]) => ['version', 'from', 'align'].includes(k)),
    [['version', 2], ['from', Math.floor(1.15 * 22050)], ['align', false]]);
  assert.equal(player.playing, true);
});

// The worklet processor in node: its global scope stood in for, the module
// loaded afresh each time, as each worklet scope loads it.
let loads = 0;
async function processor(contextRate, rate) {
  globalThis.sampleRate = contextRate;
  globalThis.currentTime = 0;
  let Processor = null;
  globalThis.AudioWorkletProcessor = class { constructor() { this.port = { postMessage: (m) => this.told.push(m) }; this.told = []; } };
  globalThis.registerProcessor = (name, made) => { Processor = made; };
  await import(`../src/worklet.js?load=${++loads}`);
  return new Processor({ processorOptions: { rate, ahead: 256 } });
}

// A score of `frames` frames whose frame k is the number k.
function counting(frames) {
  return {
    frames,
    at: 0,
    seek(frame) { this.at = frame; },
    read(n) {
      const out = Float32Array.from({ length: Math.min(n, frames - this.at) }, (_, i) => this.at + i);
      this.at += out.length;
      return out;
    },
  };
}

function run(p, samples) {
  const out = [];
  const block = [new Float32Array(128)];
  for (let k = 0; k < samples / 128; ++k) {
    p.process([], [block]);
    out.push(...block[0]);
    globalThis.currentTime += 128 / globalThis.sampleRate;
  }
  return out;
}

test('the worklet plays the producer\'s blocks with no gap: the intro, then the loop pass after pass, repeated to the context\'s rate', async () => {
  for (const [contextRate, rate] of [[8000, 8000], [6000, 2000], [3000, 3000]]) {
    const p = await processor(contextRate, rate);
    const producer = new Producer(counting(9000), { postMessage: (m) => p.receive(m) }, { loop: { start: 5000, end: 6500 }, ahead: 40000 });
    producer.fill();
    const repeat = contextRate / rate;
    const out = run(p, 12800 * repeat);
    for (let i = 0; i < out.length; ++i) {
      const k = Math.floor(i / repeat);
      assert.equal(out[i], k < 6500 ? k : 5000 + ((k - 6500) % 1500), `${contextRate}/${rate}: sample ${i}`);
    }
    assert.deepEqual(p.told.filter((m) => m.type === 'at').slice(0, 3).map((m) => m.frame), [0, 4096, 5000]);
  }
});

test('an edit\'s new sound takes over at the same frame of the music; a seek\'s at once; the end is told', async () => {
  const p = await processor(8000, 8000);
  const port = { postMessage: (m) => p.receive(m) };
  new Producer(counting(20000), port, { sound: 1, ahead: 30000 }).fill();
  run(p, 1024);
  // The new sound starts behind (its reading took a while): it skips to
  // where the old one is. Made of other numbers, to tell them apart.
  const other = counting(20000);
  other.read = function read(n) { const out = counting(20000); out.at = this.at; const r = out.read(n).map((x) => -x); this.at += r.length; return r; };
  new Producer(other, port, { sound: 2, from: 512, align: true, ahead: 30000 }).fill();
  const out = run(p, 1024);
  const at = p.told.filter((m) => m.type === 'at' && m.sound === 2);
  assert.deepEqual(at.map((m) => m.frame), [1024]);
  // After the cross-over, each sample is the new sound's at the same frame.
  for (let i = 300; i < 1024; ++i) assert.equal(out[i], -(1024 + i));
  // A seek: sound 3 from frame 100 takes over at once.
  new Producer(counting(20000), port, { sound: 3, from: 100, ahead: 30000 }).fill();
  const seek = run(p, 512);
  assert.equal(seek[300], 400);
  // The end: silence after the last frame, and 'ended' told once.
  const p2 = await processor(8000, 8000);
  new Producer(counting(300), { postMessage: (m) => p2.receive(m) }, { ahead: 30000 }).fill();
  const tail = run(p2, 512);
  assert.equal(tail[299], 299);
  assert.ok(tail.slice(300).every((x) => x === 0));
  assert.equal(p2.told.filter((m) => m.type === 'ended').length, 1);
});

test('the clock gives the frame heard from the latest mark, and nothing before the first', () => {
  const clock = new Clock(1000);
  assert.equal(clock.frameAt(5), null);
  clock.mark({ time: 1, frame: 0 });
  clock.mark({ time: 2, frame: 500 });
  assert.equal(clock.frameAt(1.5), 500);
  assert.equal(clock.frameAt(2.25), 750);
  assert.equal(clock.frameAt(2.25, 600), 600);
});
