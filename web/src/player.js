// Playing the score through Web Audio as it is read: the sound worker
// (sound.js) reads the open score in blocks into an AudioWorklet
// (worklet.js), so any score, an hour long too, sounds as soon as Play is
// pressed, and nothing of it is held whole. The position is read from the
// audio clock through the worklet's marks of when each block sounds, so it
// never drifts from what is heard, across loops and across a change of
// sound. Every sound goes out through one master volume, and an analyser
// there tells the output's level.

import { AHEAD, Clock, PROCESSOR } from './stream.js';

// The lowest rate an audio context takes; lower rates are played with each
// frame repeated.
const MIN_CONTEXT_RATE = 3000;
// A new sound of an edit takes over this far ahead of the place heard, so
// that its reading can catch up; the worklet keeps the two in step.
const LEAD_SECONDS = 0.15;

export class Player {
  // `sound`: { post(message, transfer) } to the sound worker.
  constructor(sound) {
    this.sound = sound;
    this.context = null;
    this.node = null;
    this.rate = 0;          // of the frames the worklet is set up for
    this.source = null;     // { version, frames, rate } of the sound to play
    this.playing = false;
    this.starting = false;  // a play() waits for the audio to start
    // Counts the requests to play or to stop: a play() that finds it moved
    // on while it waited for the audio to start gives way to the newer one.
    this.request = 0;
    this.number = 0;        // of the newest sound handed to the worklet
    this.clock = new Clock(1);
    this.cursor = 0;        // where playing starts, in seconds, when stopped
    this.loop = null;       // { from, to } in seconds, or null
    this.volume = 1;        // of the master volume, 0 to 1
    this.master = null;     // the gain every sound goes through
    this.analyser = null;   // and then this, on the way out
    this.samples = null;    // the analyser's last look at the output
    this.onEnded = () => {};
  }

  get duration() {
    return this.source ? this.source.frames / this.source.rate : 0;
  }

  // Seconds into the sound: what is heard now while playing, else the cursor.
  get position() {
    if (!this.playing) return this.cursor;
    const frame = this.clock.frameAt(this.context.currentTime, this.source.frames);
    return frame === null ? this.cursor : Math.min(this.duration, frame / this.clock.rate);
  }

  // The context and the worklet for frames at `rate`: a context of that
  // rate (repeated up to the lowest a context takes), made again when the
  // rate changes, so that the browser's own resampler brings it to the
  // device.
  async ensureContext(rate) {
    if (this.context && this.rate === rate) {
      await this.ready;
      return this.context;
    }
    if (this.context) {
      this.drop();
      this.context.close();
      this.node = null;
    }
    this.rate = rate;
    const context = new AudioContext({ sampleRate: rate * Math.ceil(MIN_CONTEXT_RATE / rate), latencyHint: 'interactive' });
    this.context = context;
    this.master = context.createGain();
    this.master.gain.value = loudness(this.volume);
    this.analyser = context.createAnalyser();
    this.analyser.fftSize = 512;
    this.samples = new Float32Array(this.analyser.fftSize);
    this.master.connect(this.analyser);
    this.analyser.connect(context.destination);
    this.ready = context.audioWorklet.addModule('worklet.js').then(() => {
      if (this.context !== context) return;
      this.node = new AudioWorkletNode(context, PROCESSOR, {
        numberOfInputs: 0, outputChannelCount: [2], processorOptions: { rate, ahead: this.ahead() / 2 },
      });
      this.node.connect(this.master);
      this.node.port.onmessage = (event) => this.receive(event.data);
      const channel = new MessageChannel();
      this.node.port.postMessage({ type: 'producer', port: channel.port1 }, [channel.port1]);
      this.sound.post({ type: 'port', port: channel.port2 }, [channel.port2]);
    });
    await this.ready;
    return context;
  }

  // Frames kept queued: half a second, and never fewer than AHEAD.
  ahead() {
    return Math.max(AHEAD, Math.ceil(this.rate / 2));
  }

  receive(message) {
    if (message.type === 'at') {
      this.clock.mark(message);
    } else if (message.type === 'ended' && this.playing) {
      this.stop();
      this.cursor = 0;
    }
  }

  // The master volume, 0 to 1, eased in over a few milliseconds: no click.
  setVolume(volume) {
    this.volume = Math.min(Math.max(volume, 0), 1);
    if (this.master) this.master.gain.setTargetAtTime(loudness(this.volume), this.context.currentTime, 0.01);
  }

  // The output's peak level over the last few milliseconds, 0 to 1: what
  // is heard, after the master volume. It reads the samples into a buffer
  // kept for it, so a frame allocates nothing.
  level() {
    if (!this.analyser) return 0;
    this.analyser.getFloatTimeDomainData(this.samples);
    let peak = 0;
    for (const x of this.samples) peak = Math.max(peak, Math.abs(x));
    return Math.min(peak, 1);
  }

  // Moves to `seconds`: playing goes on from there, a stopped player starts
  // there next time.
  seek(seconds) {
    const at = Math.min(Math.max(seconds, 0), this.duration);
    if (this.playing) {
      this.play(at);
    } else {
      this.cursor = at;
      this.cue();
    }
  }

  setLoop(loop) {
    this.loop = loop && loop.to > loop.from ? loop : null;
    if (this.playing) this.play(this.position);
    else this.cue();
  }

  // Where playing from `offset` seconds starts, and the loop, in frames.
  startOf(offset) {
    const { rate, frames } = this.source;
    let from = Math.floor(offset * rate);
    let loop = null;
    if (this.loop) {
      loop = { start: Math.floor(this.loop.from * rate), end: Math.min(frames, Math.ceil(this.loop.to * rate)) };
      if (from < loop.start || from >= loop.end) from = loop.start;
    }
    return { from, loop };
  }

  // Has the sound worker read up to where the next play starts, while the
  // person is not waiting for it: a play from the middle of a long score
  // then sounds as soon as one from its start.
  cue() {
    if (!this.source || this.playing || this.source.frames === 0) return;
    this.sound.post({ type: 'cue', version: this.source.version, from: this.startOf(this.cursor).from });
  }

  // Takes a new sound, opened in the sound worker as `source.version`; if
  // one is playing, the new one goes on from the same point of the music
  // (at another rate, on a context of that rate).
  setSource(source) {
    const wasPlaying = this.playing && !this.starting;
    const at = wasPlaying ? this.position + LEAD_SECONDS : 0;
    const sameRate = source && source.rate === this.rate;
    this.source = source;
    this.cursor = Math.min(this.cursor, this.duration);
    if (this.starting) return;  // the play() waiting for the audio takes it
    if (!wasPlaying) {
      if (source) this.ensureContext(source.rate);
      this.cue();
    } else if (source && (at < this.duration || this.loop)) {
      this.play(at, sameRate);
    } else {
      this.stop();
    }
  }

  // Plays from `offset` seconds; true when the sound started, false when
  // there is none or a later play() or stop() came while the audio started.
  // With `align`, the new sound takes over from the one playing at the
  // same point of the music (an edit while it plays).
  async play(offset = this.cursor, align = false) {
    if (!this.source || this.source.frames === 0) return false;
    const request = ++this.request;
    this.starting = true;
    try {
      const context = await this.ensureContext(this.source.rate);
      if (request === this.request && context.state !== 'running') await context.resume();
    } finally {
      if (request === this.request) this.starting = false;
    }
    if (request !== this.request || !this.source || !this.node) return false;
    const { rate, version } = this.source;
    if (offset >= this.duration && !this.loop) return false;
    if (!align || !this.playing) this.clock = new Clock(rate);
    const { from, loop } = this.startOf(offset);
    this.number += 1;
    this.sound.post({ type: 'play', version, sound: this.number, from, loop, align: align && this.playing, ahead: this.ahead() });
    this.playing = true;
    this.cursor = from / rate;
    return true;
  }

  stop() {
    const was = this.playing;
    if (was) this.cursor = this.position;
    this.halt();
    this.cue();
    if (was) this.onEnded();
  }

  // Ends the sound playing, with a short fade in the worklet, and any
  // play() still waiting.
  halt() {
    ++this.request;
    this.starting = false;
    this.drop();
  }

  drop() {
    if (!this.playing) return;
    this.playing = false;
    this.sound.post({ type: 'stop' });
    this.node?.port.postMessage({ type: 'flush' });
  }
}

// The gain of a volume control's place: squared, so that its travel is
// heard as an even change of loudness.
function loudness(volume) {
  return volume * volume;
}
