// The piano roll: each voice's notes over time (pitch up, time across, the
// voice's colour, volume as strength) on a canvas, with a playhead. A click
// or a drag seeks, a click on a note picks it; the wheel scrolls, with Ctrl
// it zooms; keys do the same for the keyboard. The notes are drawn only when
// the view changes; the playhead is an element of its own, moved each frame.

const STEPS = [0.1, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800];
const MIN_SPAN = 0.5;
const FIRST_SPAN = 30;

export class Roll {
  // `onSeek(seconds)`, `onPick(note)` for a note clicked.
  constructor(canvas, playhead, { onSeek, onPick }) {
    this.canvas = canvas;
    this.playhead = playhead;
    this.onSeek = onSeek;
    this.onPick = onPick;
    this.index = null;
    this.duration = 0;
    this.start = 0;
    this.span = FIRST_SPAN;
    this.marked = [];
    this.position = 0;
    this.drag = null;
    canvas.addEventListener('pointerdown', (e) => this.pointerDown(e));
    canvas.addEventListener('pointermove', (e) => this.pointerMove(e));
    canvas.addEventListener('pointerup', (e) => this.pointerUp(e));
    canvas.addEventListener('wheel', (e) => this.wheel(e), { passive: false });
    canvas.addEventListener('keydown', (e) => this.key(e));
    new ResizeObserver(() => this.draw()).observe(canvas);
  }

  // The notes of a new rendering (a NoteIndex) and its length in seconds;
  // `fresh` for another score, which is shown from its start.
  setNotes(index, duration, fresh = false) {
    // A view of the whole sound grows with the score, up to its first span.
    const whole = this.start <= 0 && this.span >= this.duration - 1e-6;
    const first = !this.index || fresh || whole;
    if (fresh) this.start = 0;
    this.index = index;
    this.duration = duration;
    if (first || this.span > duration) this.span = Math.max(MIN_SPAN, Math.min(duration || FIRST_SPAN, FIRST_SPAN));
    this.setView(this.start, this.span);
  }

  setView(start, span) {
    this.span = Math.min(Math.max(span, MIN_SPAN), Math.max(this.duration, MIN_SPAN));
    this.start = Math.min(Math.max(start, 0), Math.max(0, this.duration - this.span));
    this.draw();
    this.showPosition(this.position);
  }

  zoom(factor, around = this.start + this.span / 2) {
    const span = Math.min(Math.max(this.span * factor, MIN_SPAN), Math.max(this.duration, MIN_SPAN));
    const fraction = (around - this.start) / this.span;
    this.setView(around - fraction * span, span);
  }

  secondsAt(clientX) {
    const box = this.canvas.getBoundingClientRect();
    return this.start + ((clientX - box.left) / box.width) * this.span;
  }

  // The playhead at `seconds`; `follow` turns the page when it leaves the view.
  showPosition(seconds, follow = false) {
    this.position = seconds;
    if (follow && this.duration > 0 && (seconds < this.start || seconds > this.start + this.span)) {
      this.setView(seconds - this.span * 0.05, this.span);
      return;
    }
    const fraction = (seconds - this.start) / this.span;
    this.playhead.hidden = !this.index || fraction < 0 || fraction > 1;
    this.playhead.style.left = `${(fraction * 100).toFixed(3)}%`;
  }

  // Outlines `notes` (those of the command at the editor's cursor) and
  // brings the first into view.
  mark(notes) {
    this.marked = notes;
    const first = notes[0];
    if (first && this.index) {
      const t = first.start / this.index.rate;
      if (t < this.start || t > this.start + this.span) {
        this.setView(t - this.span * 0.1, this.span);
        return;
      }
    }
    this.draw();
  }

  geometry() {
    const { index } = this;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(this.canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(this.canvas.clientHeight * ratio));
    const low = index.lowest - 1;
    const rows = index.highest + 2 - low;
    const perSample = width / (this.span * index.rate);
    return { width, height, low, rows, row: height / rows, perSample, from: this.start * index.rate };
  }

  draw() {
    const { canvas, index } = this;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    const g = canvas.getContext('2d');
    g.clearRect(0, 0, width, height);
    if (!index) return;
    const geo = this.geometry();
    const style = getComputedStyle(canvas);
    // Octave bands (from each C) and the time grid.
    g.fillStyle = style.getPropertyValue('--roll-band') || '#f0f2f6';
    for (let n = geo.low; n < geo.low + geo.rows; ++n) {
      if (Math.floor(n / 12) % 2 === 0) g.fillRect(0, height - (n - geo.low + 1) * geo.row, width, geo.row);
    }
    const step = STEPS.find((s) => (s / this.span) * width >= 70 * ratio) ?? 3600;
    g.fillStyle = style.getPropertyValue('--roll-grid') || '#c9cfdb';
    g.font = `${11 * ratio}px system-ui, sans-serif`;
    for (let t = Math.ceil(this.start / step) * step; t <= this.start + this.span; t += step) {
      const x = Math.round(((t - this.start) / this.span) * width);
      g.fillRect(x, 0, 1, height);
      g.fillText(clock(t, step < 1), x + 3 * ratio, 12 * ratio);
    }
    const to = (this.start + this.span) * index.rate;
    for (let v = 0; v < index.voices.length; ++v) {
      const list = index.voices[v];
      // One path per volume: far fewer changes of the drawing state.
      const byVolume = Array.from({ length: 16 }, () => null);
      let lastX = -1;
      let lastNote = -2;
      for (let i = index.firstEndingAfter(v, geo.from); i < list.length && list[i].start < to; ++i) {
        const n = list[i];
        if (n.note < 0) continue;
        const x = Math.floor((n.start - geo.from) * geo.perSample);
        // Notes narrower than a pixel: one rectangle a pixel and pitch.
        if (x === lastX && n.note === lastNote) continue;
        lastX = x;
        lastNote = n.note;
        const w = Math.max(1, Math.floor((n.end - n.start) * geo.perSample) - 1);
        const volume = Math.min(Math.max(n.volume, 0), 15);
        const path = byVolume[volume] ?? (byVolume[volume] = new Path2D());
        path.rect(x, height - (n.note - geo.low + 1) * geo.row, w, Math.max(1, geo.row - 1));
      }
      g.fillStyle = style.getPropertyValue(`--voice-${v + 1}`) || '#3b6fd8';
      byVolume.forEach((path, volume) => {
        if (!path) return;
        g.globalAlpha = 0.25 + (0.75 * volume) / 15;
        g.fill(path);
      });
    }
    g.globalAlpha = 1;
    g.strokeStyle = style.getPropertyValue('--roll-mark') || '#1d2330';
    g.lineWidth = 2 * ratio;
    for (const n of this.marked) {
      if (n.note < 0) continue;
      const x = (n.start - geo.from) * geo.perSample;
      const w = Math.max(2, (n.end - n.start) * geo.perSample);
      g.strokeRect(x, height - (n.note - geo.low + 1) * geo.row, w, Math.max(2, geo.row));
    }
  }

  // The note under a point of the canvas, or null.
  noteAt(clientX, clientY) {
    if (!this.index) return null;
    const box = this.canvas.getBoundingClientRect();
    const geo = this.geometry();
    const ratio = geo.width / box.width;
    const sample = geo.from + ((clientX - box.left) * ratio) / geo.perSample;
    const note = geo.low + Math.floor((geo.height - (clientY - box.top) * ratio) / geo.row);
    for (let v = 0; v < this.index.voices.length; ++v) {
      const n = this.index.voices[v][this.index.firstEndingAfter(v, sample)];
      if (n && n.start <= sample && Math.abs(n.note - note) <= 0 && n.note >= 0) return n;
    }
    return null;
  }

  pointerDown(event) {
    if (!this.index || event.button !== 0) return;
    this.canvas.setPointerCapture(event.pointerId);
    this.drag = { x: event.clientX, moved: false };
    this.showPosition(this.clamp(this.secondsAt(event.clientX)));
  }

  pointerMove(event) {
    if (!this.drag) return;
    if (Math.abs(event.clientX - this.drag.x) > 3) this.drag.moved = true;
    this.showPosition(this.clamp(this.secondsAt(event.clientX)));
  }

  pointerUp(event) {
    if (!this.drag) return;
    const { moved } = this.drag;
    this.drag = null;
    const note = moved ? null : this.noteAt(event.clientX, event.clientY);
    this.onSeek(this.clamp(this.secondsAt(event.clientX)));
    if (note) this.onPick(note);
  }

  clamp(seconds) {
    return Math.min(Math.max(seconds, 0), this.duration);
  }

  wheel(event) {
    if (!this.index) return;
    event.preventDefault();
    if (event.ctrlKey || event.metaKey) {
      this.zoom(event.deltaY > 0 ? 1.25 : 0.8, this.secondsAt(event.clientX));
    } else {
      const delta = Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY;
      this.setView(this.start + (delta / Math.max(1, this.canvas.clientWidth)) * this.span, this.span);
    }
  }

  key(event) {
    if (!this.index) return;
    const big = event.shiftKey ? 10 : 1;
    // The playhead goes at once, so that the next key starts from there.
    const seek = (seconds) => {
      this.showPosition(this.clamp(seconds), true);
      this.onSeek(this.clamp(seconds));
    };
    const moves = {
      ArrowLeft: () => seek(this.position - big),
      ArrowRight: () => seek(this.position + big),
      Home: () => seek(0),
      End: () => seek(this.duration),
      '+': () => this.zoom(0.8, this.position),
      '=': () => this.zoom(0.8, this.position),
      '-': () => this.zoom(1.25, this.position),
      PageDown: () => this.setView(this.start + this.span, this.span),
      PageUp: () => this.setView(this.start - this.span, this.span),
    };
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    move();
  }
}

// `seconds` as m:ss.s (or m:ss).
export function clock(seconds, tenths = true) {
  const total = Math.round(Math.max(seconds, 0) * 10);
  const m = Math.floor(total / 600);
  const s = (total - m * 600) / 10;
  return tenths ? `${m}:${s.toFixed(1).padStart(4, '0')}` : `${m}:${String(Math.floor(s)).padStart(2, '0')}`;
}
