// Playing a converted sound through Web Audio. The samples go out in pieces
// of a few seconds, each scheduled shortly before it is due, so that an hour
// of sound never becomes one huge audio buffer. The position is read from the
// audio clock through the pieces scheduled, so it never drifts from what is
// heard, across loops and across a change of sound. Every sound goes out
// through one master volume, and an analyser there tells the output's level.

import { samplesAsFloat } from './wave.js';

const PIECE_SECONDS = 2;
const AHEAD_SECONDS = 4;
// The lowest rate an audio buffer takes; lower rates are played with each
// sample repeated.
const MIN_BUFFER_RATE = 3000;
// A new sound takes over from the old one across this fade, without a click.
const FADE_SECONDS = 0.012;
const LEAD_SECONDS = 0.05;

export class Player {
  constructor() {
    this.context = null;
    this.wave = null;
    this.session = null;   // { gain, sources, pieces } of the sound playing
    this.timer = 0;
    this.playing = false;
    this.starting = false;  // a play() waits for the audio to start
    // Counts the requests to play or to stop: a play() that finds it moved
    // on while it waited for the audio to start gives way to the newer one.
    this.request = 0;
    this.cursor = 0;        // where playing starts, in seconds, when stopped
    this.loop = null;       // { from, to } in seconds, or null
    this.volume = 1;        // of the master volume, 0 to 1
    this.master = null;     // the gain every sound goes through
    this.analyser = null;   // and then this, on the way out
    this.samples = null;    // the analyser's last look at the output
    this.onEnded = () => {};
  }

  get duration() {
    return this.wave ? this.wave.count / this.wave.rate : 0;
  }

  // Seconds into the sound: what is heard now while playing, else the cursor.
  get position() {
    if (!this.playing) return this.cursor;
    const now = this.context.currentTime;
    // Until the new sound starts, the one it takes over from is heard.
    const fading = this.previous && this.session.pieces[0]?.time > now;
    const { pieces } = fading ? this.previous : this.session;
    let piece = pieces[0];
    for (const p of pieces) if (p.time <= now) piece = p;
    if (!piece) return this.cursor;
    const into = Math.min(Math.max(now - piece.time, 0), piece.seconds);
    return Math.min(this.duration, piece.at + into);
  }

  ensureContext() {
    if (!this.context) {
      this.context = new AudioContext();
      this.master = this.context.createGain();
      this.master.gain.value = loudness(this.volume);
      this.analyser = this.context.createAnalyser();
      this.analyser.fftSize = 512;
      this.samples = new Float32Array(this.analyser.fftSize);
      this.master.connect(this.analyser);
      this.analyser.connect(this.context.destination);
    }
    return this.context;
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
    if (this.playing) this.play(at);
    else this.cursor = at;
  }

  setLoop(loop) {
    this.loop = loop && loop.to > loop.from ? loop : null;
    if (this.playing) this.play(this.position);
  }

  // Takes a new sound; if one is playing, the new one goes on from the same
  // point, faded in as the old one fades out.
  setWave(wave) {
    if (this.starting) {  // the play() waiting for the audio takes the new sound
      this.wave = wave;
      return;
    }
    const wasPlaying = this.playing;
    // Where the old sound will be when the new one starts.
    const at = this.position + (wasPlaying ? LEAD_SECONDS : 0);
    this.wave = wave;
    this.cursor = Math.min(this.cursor, this.duration);
    if (!wasPlaying) return;
    if (wave && at < this.duration) this.play(at, true);
    else this.stop();
  }

  // Plays from `offset` seconds; true when the sound started, false when
  // there is none or a later play() or stop() came while the audio started.
  async play(offset = this.cursor, crossfade = false) {
    if (!this.wave || this.wave.count === 0) return false;
    const context = this.ensureContext();
    const request = ++this.request;
    if (context.state !== 'running') {
      this.halt(context.currentTime);
      this.request = request;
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
    const startTime = context.currentTime + LEAD_SECONDS;
    this.halt(startTime, crossfade);
    this.request = request;
    const gain = context.createGain();
    gain.connect(this.master);
    gain.gain.setValueAtTime(crossfade ? 0 : 1, startTime);
    if (crossfade) gain.gain.linearRampToValueAtTime(1, startTime + FADE_SECONDS);
    this.session = { gain, sources: [], pieces: [] };
    this.playing = true;
    this.cursor = offset;
    this.nextSample = Math.floor(offset * this.wave.rate);
    if (this.loop && (offset < this.loop.from || offset >= this.loop.to)) {
      this.nextSample = Math.floor(this.loop.from * this.wave.rate);
    }
    this.nextTime = startTime;
    this.schedule();
    this.timer = setInterval(() => this.schedule(), 500);
    return true;
  }

  stop() {
    const was = this.playing;
    if (was) this.cursor = this.position;
    this.halt(this.context?.currentTime ?? 0);
    if (was) this.onEnded();
  }

  // Ends the sound playing at `when`, faded out when `fade`.
  halt(when, fade = false) {
    ++this.request;
    this.starting = false;
    clearInterval(this.timer);
    this.timer = 0;
    const old = this.session;
    this.session = null;
    this.playing = false;
    this.previous = fade && old ? { pieces: old.pieces } : null;
    if (!old) return;
    if (fade) {
      old.gain.gain.setValueAtTime(1, when);
      old.gain.gain.linearRampToValueAtTime(0, when + FADE_SECONDS);
    }
    for (const source of old.sources) {
      source.onended = null;
      source.stop(fade ? when + 2 * FADE_SECONDS : undefined);
    }
  }

  schedule() {
    const { context, wave, session } = this;
    const repeat = Math.ceil(MIN_BUFFER_RATE / wave.rate);
    const pieceSamples = Math.max(1, Math.floor(PIECE_SECONDS * wave.rate));
    const loop = this.loop
      ? { from: Math.floor(this.loop.from * wave.rate), to: Math.min(wave.count, Math.ceil(this.loop.to * wave.rate)) }
      : null;
    const end = loop ? loop.to : wave.count;
    while (this.nextTime < context.currentTime + AHEAD_SECONDS) {
      if (this.nextSample >= end) {
        if (!loop) break;
        this.nextSample = loop.from;
      }
      const count = Math.min(pieceSamples, end - this.nextSample);
      const buffer = context.createBuffer(1, count * repeat, wave.rate * repeat);
      buffer.copyToChannel(samplesAsFloat(wave, this.nextSample, count, repeat), 0);
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(session.gain);
      source.start(this.nextTime);
      session.sources.push(source);
      // When it sounds, and what of the sound: from `at` for `seconds`.
      session.pieces.push({ time: this.nextTime, at: this.nextSample / wave.rate, seconds: count / wave.rate, sample: this.nextSample, count });
      source.onended = () => {
        session.sources = session.sources.filter((s) => s !== source);
        if (session.sources.length === 0 && this.nextSample >= wave.count && !this.loop) {
          this.stop();
          this.cursor = 0;
        }
      };
      this.nextSample += count;
      this.nextTime += count / wave.rate;
    }
    // The pieces heard already but for the one playing now.
    while (session.pieces.length > 1 && session.pieces[1].time <= context.currentTime) session.pieces.shift();
  }
}

// The gain of a volume control's place: squared, so that its travel is
// heard as an even change of loudness.
function loudness(volume) {
  return volume * volume;
}
