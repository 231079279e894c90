// The producing end of streamed playback: frames read from an open score
// (core.js's Score) in blocks and posted to the AudioWorklet processor of
// worklet.js, as many as it asks for. A loop goes back to its first frame
// after its last with no gap: the first pass's frames are kept (up to
// LOOP_KEPT frames) and posted again for the passes after, so a loop late
// in a long score costs no new reading; a longer loop seeks back instead.

export const PROCESSOR = 'tinkra-stream';
const BLOCK = 4096;
// Frames kept ahead of what sounds: enough for a reading that takes a
// while (a seek, a new score) to catch up before the audio runs dry.
export const AHEAD = 16384;
const LOOP_KEPT = 1 << 24;

export class Producer {
  // `score`: an open Score with sound; `port`: where the worklet's blocks
  // go and its 'need' comes from; `sound`: this sound's number (a newer one
  // takes over from an older); `from`: the first frame (before the loop:
  // what comes before it plays once); `loop`: { start, end } in frames, or
  // null.
  // `align`: the sound takes over from the one playing at the same frame of
  // the music (see worklet.js), as after an edit.
  constructor(score, port, { sound = 0, from = 0, loop = null, ahead = AHEAD, align = false } = {}) {
    this.score = score;
    this.port = port;
    this.sound = sound;
    this.align = align;
    this.loop = loop && loop.end > loop.start ? loop : null;
    this.ahead = ahead;
    this.end = this.loop ? this.loop.end : score.frames;
    this.at = Math.min(Math.max(0, Math.floor(from)), this.end);
    if (this.loop && this.at >= this.loop.end) this.at = this.loop.start;
    this.kept = [];      // the loop's first pass, block by block
    this.keeping = false;
    this.replay = -1;    // the kept block posted next, once the loop came round
    this.tooLong = false;
    this.done = false;
    score.seek(this.at);
  }

  // Posts blocks until `frames` are queued beyond the `queued` the worklet
  // still has, or the sound ends.
  fill(queued = 0) {
    let wanted = this.ahead - queued;
    while (wanted > 0 && !this.done) wanted -= this.post();
  }

  // One block: its frame count, 0 at the end.
  post() {
    if (this.at >= this.end) {
      if (!this.loop) {
        this.done = true;
        this.port.postMessage({ type: 'end' });
        return 0;
      }
      this.at = this.loop.start;
      if (this.keeping || this.replay >= 0) {
        this.keeping = false;
        this.replay = 0;
      } else {
        // Begun within the loop, or a loop too long to keep: read again.
        this.score.seek(this.at);
        this.keeping = !this.tooLong;
        this.kept = [];
      }
    }
    let data;
    if (this.replay >= 0) {
      data = this.kept[this.replay++].slice();
    } else {
      // The blocks before the loop stop at its start, so that its pass is
      // kept from its first frame.
      const loop = this.loop;
      if (loop && this.at === loop.start && this.kept.length === 0 && !this.tooLong) this.keeping = true;
      const stop = loop && this.at < loop.start ? loop.start : this.end;
      data = this.score.read(Math.min(BLOCK, stop - this.at));
      if (data.length === 0) {
        this.done = true;
        this.port.postMessage({ type: 'end' });
        return 0;
      }
      if (this.keeping) {
        this.kept.push(data.slice());
        if (this.kept.length * BLOCK > LOOP_KEPT) {
          this.keeping = false;
          this.tooLong = true;
          this.kept = [];
        }
      }
    }
    // Two channels go as the left's frames and the right's.
    let right;
    if (this.score.channels === 2) {
      const left = new Float32Array(data.length / 2);
      right = new Float32Array(data.length / 2);
      for (let i = 0; i < left.length; ++i) {
        left[i] = data[2 * i];
        right[i] = data[2 * i + 1];
      }
      data = left;
    }
    const count = data.length;  // the transfer leaves `data` empty
    this.port.postMessage({ type: 'block', sound: this.sound, frame: this.at, data, right, align: this.align },
      right ? [data.buffer, right.buffer] : [data.buffer]);
    this.at += count;
    return count;
  }
}

// Where the music is on the context's clock, from the worklet's 'at' marks:
// each says that `frame` of sound `sound` sounds at `time`.
export class Clock {
  constructor(rate) {
    this.rate = rate;
    this.marks = [];
  }

  mark(message) {
    this.marks.push(message);
    if (this.marks.length > 64) this.marks.splice(0, this.marks.length - 64);
  }

  // The frame (fractional) heard at context time `now`, or null before the
  // first mark. Marks of a later time are not yet heard.
  frameAt(now, limit = Infinity) {
    let heard = null;
    for (const m of this.marks) if (m.time <= now) heard = m;
    if (!heard) return null;
    const next = this.marks.find((m) => m.time > heard.time);
    const reach = next ? next.time : Infinity;
    return Math.min(heard.frame + (Math.min(now, reach) - heard.time) * this.rate, limit);
  }
}
