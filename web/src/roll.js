// The piano roll: each voice's notes over time (pitch up, time across, the
// voice's colour, volume as strength) on a canvas, a keyboard with the
// notes' names along the pitch axis, the time along the top, and a playhead.
// A click or a drag seeks, a click on a note picks it; the wheel scrolls,
// with Ctrl it zooms; keys do the same for the keyboard. The notes are drawn
// only when the view changes; the notes sounding are lit on a canvas of
// their own above, redrawn only when they change, and the playhead is an
// element of its own, moved each frame.

import { noteName } from './language.js';

const STEPS = [0.1, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800];
const MIN_SPAN = 0.5;
const FIRST_SPAN = 30;
// The keyboard's width and the time labels' height, in CSS pixels.
const KEYS_WIDTH = 44;  // as .roll-notes is inset in the style sheet
const LABELS_HEIGHT = 16;
const BLACK = [false, true, false, true, false, false, true, false, true, false, true, false];

export class Roll {
  // `onSeek(seconds)`, `onPick(note)` for a note clicked. `lit` is the
  // canvas over `canvas` on which the notes sounding are lit.
  constructor(canvas, lit, playhead, { onSeek, onPick }) {
    this.canvas = canvas;
    this.lit = lit;
    this.sounding = [];
    this.pitchLabels = [];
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
    return this.start + ((clientX - box.left - KEYS_WIDTH) / Math.max(1, box.width - KEYS_WIDTH)) * this.span;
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

  // Where things are drawn, in the canvas's pixels: the keyboard is `keys`
  // wide, the time labels `top` high; note `n`'s row is at rowTop(n), the
  // sound's sample `s` at x(s).
  geometry() {
    const { index } = this;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(this.canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(this.canvas.clientHeight * ratio));
    const keys = Math.round(KEYS_WIDTH * ratio);
    const top = Math.round(LABELS_HEIGHT * ratio);
    const low = index.lowest - 1;
    const rows = index.highest + 2 - low;
    const row = (height - top) / rows;
    const perSample = Math.max(1, width - keys) / (this.span * index.rate);
    const from = this.start * index.rate;
    return {
      ratio, width, height, keys, top, low, rows, row, perSample, from,
      rowTop: (n) => height - (n - low + 1) * row,
      x: (sample) => keys + (sample - from) * perSample,
    };
  }

  draw() {
    const { canvas, index } = this;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    for (const c of [canvas, this.lit]) {
      if (c.width !== width) c.width = width;
      if (c.height !== height) c.height = height;
    }
    const g = canvas.getContext('2d');
    g.clearRect(0, 0, width, height);
    this.pitchLabels = [];
    this.drawn = null;
    if (!index) {
      this.drawLit();
      return;
    }
    const geo = this.geometry();
    const style = getComputedStyle(canvas);
    const colour = (name, fallback) => style.getPropertyValue(name) || fallback;
    // What the lit notes are drawn with, each frame that they change: read
    // here, so that lighting them reads no layout or style of the page.
    this.drawn = { geo, voices: this.index.voices.map((_, v) => colour(`--voice-${v + 1}`, '#3b6fd8')) };
    // Octave bands (from each C) and the time grid.
    g.fillStyle = colour('--roll-band', '#f0f2f6');
    for (let n = geo.low; n < geo.low + geo.rows; ++n) {
      if (Math.floor(n / 12) % 2 === 0) g.fillRect(geo.keys, geo.rowTop(n), width - geo.keys, geo.row);
    }
    const step = STEPS.find((s) => (s / this.span) * (width - geo.keys) >= 70 * ratio) ?? 3600;
    g.font = `600 ${11 * ratio}px system-ui, sans-serif`;
    g.textBaseline = 'middle';
    for (let t = Math.ceil(this.start / step) * step; t <= this.start + this.span; t += step) {
      const x = Math.round(geo.x(t * index.rate));
      g.fillStyle = colour('--roll-grid', '#c9cfdb');
      g.fillRect(x, geo.top, 1, height - geo.top);
      g.fillStyle = colour('--roll-label', '#39415a');
      g.fillRect(x, geo.top - 4 * ratio, 1, 4 * ratio);
      g.fillText(clock(t, step < 1), x + 3 * ratio, geo.top / 2);
    }
    g.fillStyle = colour('--roll-grid', '#c9cfdb');
    g.fillRect(geo.keys, geo.top - 1, width - geo.keys, 1);
    this.drawNotes(g, geo, style);
    this.drawKeys(g, geo, style);
    this.drawLit();
  }

  drawNotes(g, geo, style) {
    const { index } = this;
    const { height } = geo;
    g.save();
    g.beginPath();
    g.rect(geo.keys, geo.top, geo.width - geo.keys, height - geo.top);
    g.clip();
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
        const x = Math.floor(geo.x(n.start));
        // Notes narrower than a pixel: one rectangle a pixel and pitch.
        if (x === lastX && n.note === lastNote) continue;
        lastX = x;
        lastNote = n.note;
        const w = Math.max(1, Math.floor((n.end - n.start) * geo.perSample) - 1);
        const volume = Math.min(Math.max(n.volume, 0), 15);
        const path = byVolume[volume] ?? (byVolume[volume] = new Path2D());
        path.rect(x, geo.rowTop(n.note), w, Math.max(1, geo.row - 1));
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
    g.lineWidth = 2 * geo.ratio;
    for (const n of this.marked) {
      if (n.note < 0) continue;
      const w = Math.max(2, (n.end - n.start) * geo.perSample);
      g.strokeRect(geo.x(n.start), geo.rowTop(n.note), w, Math.max(2, geo.row));
    }
    g.restore();
  }

  // The keyboard along the pitch axis: a key for each row, the black keys
  // shorter, each C named, and every white key named when the rows have room.
  drawKeys(g, geo, style) {
    const colour = (name, fallback) => style.getPropertyValue(name) || fallback;
    const { keys, ratio } = geo;
    g.fillStyle = colour('--roll-key-white', '#fdfdfe');
    g.fillRect(0, geo.top, keys, geo.height - geo.top);
    const every = geo.row >= 10 * ratio;
    g.font = `${Math.min(11 * ratio, Math.max(9 * ratio, geo.row * 0.9))}px system-ui, sans-serif`;
    g.textBaseline = 'middle';
    g.textAlign = 'right';
    for (let n = geo.low; n < geo.low + geo.rows; ++n) {
      if (n < 0) continue;
      const y = geo.rowTop(n);
      if (BLACK[n % 12]) {
        g.fillStyle = colour('--roll-key-black', '#2b3142');
        g.fillRect(0, y, keys * 0.5, geo.row);
      } else if (n % 12 === 0 || n % 12 === 5) {
        // The line under C and under F, where two white keys meet.
        g.fillStyle = colour('--roll-key-line', '#b9c0cf');
        g.fillRect(0, y + geo.row - 1, keys, 1);
      }
      if (n % 12 === 0 || (every && !BLACK[n % 12])) {
        const name = noteName(n);
        const middle = y + geo.row / 2;
        g.fillStyle = colour('--roll-label', '#39415a');
        g.fillText(name, keys - 3 * ratio, middle);
        this.pitchLabels.push({ name, note: n, y: middle / ratio });
      }
    }
    g.textAlign = 'start';
    g.fillStyle = colour('--roll-key-line', '#b9c0cf');
    g.fillRect(keys - 1, geo.top, 1, geo.height - geo.top);
  }

  // Lights `notes` (those sounding now; null for a voice that is silent).
  light(notes) {
    this.sounding = notes.filter((n) => n && n.note >= 0);
    this.drawLit();
  }

  drawLit() {
    const g = this.lit.getContext('2d');
    g.clearRect(0, 0, this.lit.width, this.lit.height);
    if (!this.drawn || this.sounding.length === 0) return;
    const { geo, voices } = this.drawn;
    g.save();
    g.beginPath();
    g.rect(0, geo.top, geo.width, geo.height - geo.top);
    g.clip();
    for (const n of this.sounding) {
      const y = geo.rowTop(n.note);
      const h = Math.max(3 * geo.ratio, geo.row);
      g.fillStyle = voices[n.voice];
      // The note itself, outlined, and its key on the keyboard.
      const x = Math.max(geo.keys, geo.x(n.start));
      const w = Math.max(3 * geo.ratio, geo.x(n.end) - x);
      g.fillRect(x, y - (h - geo.row) / 2, w, h);
      g.strokeStyle = '#ffffff';
      g.lineWidth = geo.ratio;
      g.strokeRect(x, y - (h - geo.row) / 2, w, h);
      g.globalAlpha = 0.75;
      g.fillRect(0, y, geo.keys * 0.5, Math.max(geo.ratio, geo.row));
      g.globalAlpha = 1;
    }
    g.restore();
  }

  // The note under a point of the canvas, or null.
  noteAt(clientX, clientY) {
    if (!this.index) return null;
    const box = this.canvas.getBoundingClientRect();
    const geo = this.geometry();
    const ratio = geo.width / box.width;
    const x = (clientX - box.left) * ratio;
    const y = (clientY - box.top) * ratio;
    if (x < geo.keys || y < geo.top) return null;
    const sample = geo.from + (x - geo.keys) / geo.perSample;
    const note = geo.low + Math.floor((geo.height - y) / geo.row);
    for (let v = 0; v < this.index.voices.length; ++v) {
      const n = this.index.voices[v][this.index.firstEndingAfter(v, sample)];
      if (n && n.start <= sample && Math.abs(n.note - note) <= 0 && n.note >= 0) return n;
    }
    return null;
  }

  pointerDown(event) {
    if (!this.index || event.button !== 0) return;
    // The keyboard is no place in time.
    if (event.clientX - this.canvas.getBoundingClientRect().left < KEYS_WIDTH) return;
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
    if (note) this.onPick(note);
    else this.onSeek(this.clamp(this.secondsAt(event.clientX)));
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
