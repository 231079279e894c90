// Playing a converted WAVE file through Web Audio. The samples go out in
// pieces of a few seconds, each scheduled shortly before it is due, so that
// an hour of sound never becomes one huge audio buffer.

import { samplesAsFloat } from './wave.js';

const PIECE_SECONDS = 2;
const AHEAD_SECONDS = 4;
// The lowest rate an audio buffer takes; lower rates are played with each
// sample repeated.
const MIN_BUFFER_RATE = 3000;

export class Player {
  constructor() {
    this.context = null;
    this.wave = null;
    this.sources = [];
    this.timer = 0;
    this.playing = false;
    this.starting = false;  // a play() waits for the audio to start
    // Counts the requests to play or to stop: a play() that finds it moved
    // on while it waited for the audio to start gives way to the newer one.
    this.request = 0;
    this.onEnded = () => {};
  }

  get duration() {
    return this.wave ? this.wave.count / this.wave.rate : 0;
  }

  // Seconds into the sound; 0 when stopped.
  get position() {
    if (!this.playing) return 0;
    return Math.min(this.duration, this.offset + this.context.currentTime - this.startTime);
  }

  ensureContext() {
    if (!this.context) this.context = new AudioContext();
    return this.context;
  }

  // Takes a new sound; if one is playing, the new one goes on from the same
  // point.
  setWave(wave) {
    if (this.starting) {  // the play() waiting for the audio takes the new sound
      this.wave = wave;
      return;
    }
    const at = this.position;
    const wasPlaying = this.playing;
    this.halt();
    this.wave = wave;
    if (wasPlaying && wave && at < this.duration) this.play(at);
    else if (wasPlaying) this.onEnded();
  }

  // Plays from `offset` seconds; true when the sound started, false when
  // there is none or a later play() or stop() came while the audio started.
  async play(offset = 0) {
    if (!this.wave || this.wave.count === 0) return false;
    const context = this.ensureContext();
    this.halt();
    const request = ++this.request;
    if (context.state !== 'running') {
      this.starting = true;
      try {
        await context.resume();
      } finally {
        if (request === this.request) this.starting = false;
      }
      if (request !== this.request) return false;
      // A new sound may have come meanwhile.
      if (!this.wave || this.wave.count === 0 || offset >= this.duration) return false;
    }
    this.playing = true;
    this.offset = offset;
    this.startTime = context.currentTime + 0.05;
    this.nextSample = Math.floor(offset * this.wave.rate);
    this.nextTime = this.startTime;
    this.schedule();
    this.timer = setInterval(() => this.schedule(), 500);
    return true;
  }

  stop() {
    const was = this.playing;
    this.halt();
    if (was) this.onEnded();
  }

  halt() {
    ++this.request;
    this.starting = false;
    clearInterval(this.timer);
    this.timer = 0;
    for (const source of this.sources) {
      source.onended = null;
      source.stop();
    }
    this.sources = [];
    this.playing = false;
  }

  schedule() {
    const { context, wave } = this;
    const repeat = Math.ceil(MIN_BUFFER_RATE / wave.rate);
    const pieceSamples = Math.max(1, Math.floor(PIECE_SECONDS * wave.rate));
    while (this.nextSample < wave.count && this.nextTime < context.currentTime + AHEAD_SECONDS) {
      const count = Math.min(pieceSamples, wave.count - this.nextSample);
      const buffer = context.createBuffer(1, count * repeat, wave.rate * repeat);
      buffer.copyToChannel(samplesAsFloat(wave, this.nextSample, count, repeat), 0);
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(context.destination);
      source.start(this.nextTime);
      this.sources.push(source);
      source.onended = () => {
        this.sources = this.sources.filter((s) => s !== source);
        if (this.sources.length === 0 && this.nextSample >= wave.count) this.stop();
      };
      this.nextSample += count;
      this.nextTime += count / wave.rate;
    }
  }
}
