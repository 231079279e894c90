// Playback against a stand-in for Web Audio whose resume() waits until the
// test lets it go, as a browser's does until the audio device is ready.
import assert from 'node:assert/strict';
import { afterEach, beforeEach, test } from 'node:test';
import { Player } from '../src/player.js';
import { floatWave } from '../src/wave.js';

class FakeContext {
  constructor() {
    this.state = 'suspended';
    this.currentTime = 0;
    this.destination = {};
    this.output = new Float32Array(4096);
    this.started = [];    // buffer sources started and not stopped
    this.resumes = [];    // resolvers of the resume() calls still waiting
  }

  resume() {
    return new Promise((resolve) => this.resumes.push(() => {
      this.state = 'running';
      resolve();
    }));
  }

  createBuffer(channels, length, rate) {
    return { length, rate, copyToChannel() {} };
  }

  createGain() {
    const ramps = [];
    const gain = {
      value: 1,
      setValueAtTime(v, t) { ramps.push(['set', v, t]); },
      linearRampToValueAtTime(v, t) { ramps.push(['ramp', v, t]); },
      setTargetAtTime(v) { gain.value = v; },
    };
    return { ramps, connect(node) { this.to = node; }, gain };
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

  createBufferSource() {
    const context = this;
    const source = {
      connect(node) { source.to = node; },
      start(when) { source.when = when; context.started.push(source); },
      stop(when) {
        if (when === undefined) context.started = context.started.filter((s) => s !== source);
        else source.stopAt = when;
      },
    };
    return source;
  }
}

// Four seconds of silence at 8000 Hz, 8-bit.
function wave() {
  return floatWave(new Float32Array(32000), 8000, 8);
}

// The intervals the player has running.
let live;
const realSetInterval = globalThis.setInterval;
const realClearInterval = globalThis.clearInterval;
beforeEach(() => {
  live = new Set();
  globalThis.AudioContext = FakeContext;
  globalThis.setInterval = (fn, ms) => {
    const id = realSetInterval(fn, ms);
    live.add(id);
    return id;
  };
  globalThis.clearInterval = (id) => {
    live.delete(id);
    realClearInterval(id);
  };
});
afterEach(() => {
  for (const id of live) realClearInterval(id);
  globalThis.setInterval = realSetInterval;
  globalThis.clearInterval = realClearInterval;
  delete globalThis.AudioContext;
});

async function releaseResumes(player) {
  for (const resume of player.context.resumes.splice(0)) resume();
  await new Promise((resolve) => setImmediate(resolve));
}

test('play() asked for twice while the audio starts plays once, and stop() leaves no timer', async () => {
  const player = new Player();
  player.setWave(wave());
  const first = player.play(0);
  const second = player.play(1);
  await releaseResumes(player);
  const started = await Promise.all([first, second]);
  assert.deepEqual(started, [false, true], 'the later request is the one that plays');
  assert.equal(live.size, 1, 'one scheduling timer');
  assert.equal(player.cursor, 1);
  // Two seconds a piece, four ahead: one sound's pieces, not two sounds'.
  assert.equal(player.context.started.length, 2);
  player.stop();
  assert.equal(live.size, 0, 'no timer after stop()');
  assert.equal(player.context.started.length, 0);
});

test('stop() while the audio starts means no sound', async () => {
  const player = new Player();
  player.setWave(wave());
  const play = player.play(0);
  player.stop();
  await releaseResumes(player);
  assert.equal(await play, false);
  assert.equal(player.playing, false);
  assert.equal(live.size, 0);
  assert.equal(player.context.started.length, 0);
});

test('a new sound while the audio starts is the one that plays', async () => {
  const player = new Player();
  player.setWave(wave());
  const play = player.play(0);
  const next = wave();
  player.setWave(next);
  await releaseResumes(player);
  assert.equal(await play, true);
  assert.equal(player.wave, next);
  assert.equal(player.playing, true);
  player.stop();
  assert.equal(live.size, 0);
});

test('a new sound while playing goes on from the same point of the audio clock, faded over the old one', async () => {
  const player = new Player();
  player.setWave(wave());
  const play = player.play(0);
  await releaseResumes(player);
  await play;
  player.context.currentTime = 1.3;
  const before = player.position;
  assert.ok(Math.abs(before - 1.25) < 1e-9, `heard ${before} s in`);
  const old = [...player.context.started];
  player.setWave(wave());
  // The old pieces stop after the fade; the new ones start where the old were.
  assert.ok(old.every((s) => s.stopAt > 1.3 && s.stopAt < 1.45), 'the old sound ends just after the fade');
  const fresh = player.context.started.filter((s) => !old.includes(s));
  assert.ok(fresh.length > 0);
  assert.deepEqual(fresh[0].to.ramps.map((r) => r.slice(0, 2)), [['set', 0], ['ramp', 1]]);
  // The sound and the position run on with the clock through the hand-over:
  // the new sound starts where the old one is by then, not where it was.
  for (const [now, heard] of [[1.32, 1.27], [1.35, 1.30], [1.4, 1.35], [2.35, 2.30]]) {
    player.context.currentTime = now;
    assert.ok(Math.abs(player.position - heard) < 1e-9, `at ${now}: ${player.position}, not ${heard}`);
  }
  assert.equal(fresh[0].when, 1.35);
  player.stop();
  assert.ok(Math.abs(player.cursor - 2.30) < 1e-9, 'a stop keeps the place for the next play');
});

test('a loop plays its span again and again, and the position follows the clock through it', async () => {
  const player = new Player();
  player.setWave(wave());
  player.setLoop({ from: 1, to: 1.5 });
  const play = player.play(0);
  await releaseResumes(player);
  await play;
  // Starts at the loop, since 0 is outside it; the pieces cover it over and over.
  const pieces = player.session.pieces.map((p) => [p.sample, p.count]);
  assert.deepEqual(pieces.slice(0, 3), [[8000, 4000], [8000, 4000], [8000, 4000]]);
  player.context.currentTime = 0.05 + 0.75;
  assert.ok(Math.abs(player.position - 1.25) < 1e-9, `at ${player.position}`);
  player.context.currentTime = 0.05 + 1.1;
  player.schedule();
  assert.ok(Math.abs(player.position - 1.1) < 1e-9, `at ${player.position}`);
  player.stop();
});

test('every sound goes out through the master volume and then the level meter\'s analyser', async () => {
  const player = new Player();
  player.setVolume(0.5);
  player.setWave(wave());
  const play = player.play(0);
  await releaseResumes(player);
  await play;
  const { context, master, analyser } = player;
  assert.equal(player.session.gain.to, master, 'the sound playing goes into the master volume');
  assert.equal(master.to, analyser);
  assert.equal(analyser.to, context.destination);
  // The volume's travel is squared: half way is a quarter of the gain.
  assert.equal(master.gain.value, 0.25, 'a volume set before the audio started holds');
  for (const [volume, gain] of [[1, 1], [0, 0], [2, 1], [-1, 0], [0.8, 0.64]]) {
    player.setVolume(volume);
    assert.ok(Math.abs(master.gain.value - gain) < 1e-9, `volume ${volume}: gain ${master.gain.value}`);
  }
  // The level is the output's peak, of either sign, at most 1.
  for (const [samples, level] of [[[0, 0], 0], [[0.1, -0.6, 0.3], 0.6], [[1.7], 1]]) {
    context.output.fill(0);
    context.output.set(samples, 100);
    assert.ok(Math.abs(player.level() - level) < 1e-6, `level of ${samples}`);
  }
  player.stop();
});
