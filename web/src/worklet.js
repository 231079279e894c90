// The audio thread's end of streamed playback: an AudioWorklet processor
// that plays the blocks of frames a producer posts to its port, in order,
// with nothing between them, so a loop that the producer closes by posting
// the loop's first frames after its last is heard with no gap.
//
// Each block is { type: 'block', sound, frame, data, align }: `data`
// (Float32Array) holds the frames of sound number `sound` from `frame` on.
// A block of a newer sound takes over at once, or with `align` (an edit of
// the score while it plays) at the same frame of the music: the old sound
// plays on until it reaches the new block's first frame (the new block's
// frames before the old sound's place are skipped). Either way the two
// cross over in a few milliseconds. { type: 'flush' } fades out what plays
// and drops what is queued. The frames are at `rate` Hz (processorOptions;
// the context's by default): each is held for as many of the context's
// samples as fall within it, so a rate that divides the context's repeats
// each frame a whole number of times, exactly.
//
// A producer in another thread may post to a port of its own, handed over
// as { type: 'producer', port }: its blocks come in there, and 'need' goes
// out there.
// It tells its port { type: 'at', time, sound, frame } when a block starts
// to sound (time on the context's clock), { type: 'need', frames } when
// fewer than `ahead` frames are left, and { type: 'ended', time } when the
// producer said { type: 'end' } and the last frame has sounded.

const FADE = 256;  // samples of the context over which a new sound takes over

class TinkraStream extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { rate = sampleRate, ahead = 8192 } = options.processorOptions ?? {};
    this.rate = rate;
    this.ahead = ahead;
    this.producer = this.port;
    this.blocks = [];      // of the sound playing
    this.at = 0;           // the next frame's index in blocks[0]
    this.copy = 0;         // how far into that frame: 0 to the context's rate
    this.queued = 0;       // frames left in blocks
    this.sound = -1;
    this.next = null;      // { sound, blocks, queued } waiting to take over
    this.old = null;       // { blocks, at, copy, left }: the sound fading out
    this.ending = false;
    this.asked = false;
    this.stopped = false;
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive(message) {
    if (message.type === 'block') {
      if (message.sound === this.sound) {
        this.blocks.push(message);
        this.queued += message.data.length;
      } else if (message.sound > this.sound) {
        if (this.next?.sound !== message.sound) this.next = { sound: message.sound, blocks: [], queued: 0 };
        this.next.blocks.push(message);
        this.next.queued += message.data.length;
        this.ending = false;
      }
      this.asked = false;
    } else if (message.type === 'end') {
      this.ending = true;
    } else if (message.type === 'stop') {
      this.stopped = true;
    } else if (message.type === 'flush') {
      if (this.blocks.length > 0) this.old = { blocks: this.blocks, at: this.at, copy: this.copy, left: FADE };
      this.blocks = [];
      this.queued = 0;
      this.next = null;
      this.ending = false;
    } else if (message.type === 'ping') {
      // Every block posted before it has come: the producer may start.
      this.producer.postMessage({ type: 'pong' });
    } else if (message.type === 'producer') {
      this.producer = message.port;
      this.producer.onmessage = (event) => this.receive(event.data);
    }
  }

  // The frame of the music that sounds next, or -1 with nothing queued.
  frameNow() {
    const block = this.blocks[0];
    return block ? block.frame + this.at : -1;
  }

  // The next sample of the state `s` ({ blocks, at, copy }), moved on by
  // one of the context's samples; counts the frames it passes.
  take(s) {
    const block = s.blocks[0];
    if (!block) return 0;
    const value = block.data[s.at];
    // A block of two channels has the right's frames beside the left's.
    s.right = block.right ? block.right[s.at] : value;
    s.copy += this.rate;
    while (s.copy >= sampleRate && s.blocks.length > 0) {
      s.copy -= sampleRate;
      if (s === this) --this.queued;
      if (++s.at === s.blocks[0].data.length) {
        s.blocks.shift();
        s.at = 0;
      }
    }
    return value;
  }

  // The newer sound takes over once the music reaches its first frame.
  switchOver(time) {
    const { next } = this;
    const now = this.frameNow();
    const { frame: first, align } = next.blocks[0];
    if (align && now >= 0 && now < first) return;
    // Skip the new sound's frames that the old one has played already.
    let skip = !align || now < 0 ? 0 : now - first;
    while (next.blocks.length > 0 && skip >= next.blocks[0].data.length) {
      skip -= next.blocks[0].data.length;
      next.queued -= next.blocks.shift().data.length;
    }
    if (next.blocks.length === 0) return;
    if (now >= 0) this.old = { blocks: this.blocks, at: this.at, copy: this.copy, left: FADE };
    this.blocks = next.blocks;
    this.at = skip;
    this.copy = 0;
    this.queued = next.queued - skip;
    this.sound = next.sound;
    this.next = null;
    this.blocks[0].told = true;
    this.port.postMessage({ type: 'at', time, sound: this.sound, frame: this.blocks[0].frame + skip });
  }

  process(inputs, outputs) {
    if (this.stopped) return false;
    const out = outputs[0][0];
    const rate = sampleRate;
    for (let i = 0; i < out.length; ++i) {
      const time = currentTime + i / rate;
      if (this.next) this.switchOver(time);
      const block = this.blocks[0];
      if (block && this.at === 0 && this.copy === 0 && !block.told) {
        block.told = true;
        this.port.postMessage({ type: 'at', time, sound: this.sound, frame: block.frame });
      }
      let value = 0;
      let right = 0;
      if (block) {
        value = this.take(this);
        right = this.right;
      } else if (this.ending) {
        this.ending = false;
        this.port.postMessage({ type: 'ended', time });
      }
      if (this.old) {
        const k = this.old.left / FADE;
        value = value * (1 - k) + this.take(this.old) * k;
        right = right * (1 - k) + this.old.right * k;
        if (--this.old.left === 0) this.old = null;
      }
      out[i] = value;
      if (outputs[0].length > 1) outputs[0][1][i] = right;
    }
    for (let c = 2; c < outputs[0].length; ++c) outputs[0][c].set(out);
    if (!this.asked && !this.ending && this.queued + (this.next?.queued ?? 0) < this.ahead) {
      this.asked = true;
      this.producer.postMessage({ type: 'need', frames: this.queued });
    }
    return true;
  }
}

registerProcessor('tinkra-stream', TinkraStream);
