// Playback against a stand-in for Web Audio whose resume() waits until the
// test lets it go, as a browser's does until the audio device is ready.
import assert from 'node:assert/strict';
import { afterEach, beforeEach, test } from 'node:test';
import { Player } from '../src/player.js';

class FakeContext {
  constructor() {
    this.state = 'suspended';
    this.currentTime = 0;
    this.destination = {};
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

  createBufferSource() {
    const context = this;
    const source = {
      connect() {},
      start() { context.started.push(source); },
      stop() { context.started = context.started.filter((s) => s !== source); },
    };
    return source;
  }
}

// Four seconds of silence at 8000 Hz, 8-bit.
function wave() {
  const count = 32000;
  return { bytes: new Uint8Array(44 + count).fill(128), rate: 8000, bits: 8, dataOffset: 44, count };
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
  assert.equal(player.offset, 1);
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
