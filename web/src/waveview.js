// The waveform of the converted sound, drawn from the worker's peaks, with a
// mark at the play position. A click asks to play from that point.

export class WaveView {
  constructor(canvas, mark, onSeek) {
    this.canvas = canvas;
    this.mark = mark;
    this.peaks = null;
    canvas.addEventListener('click', (event) => {
      if (!this.peaks) return;
      const box = canvas.getBoundingClientRect();
      onSeek(Math.min(1, Math.max(0, (event.clientX - box.left) / box.width)));
    });
    new ResizeObserver(() => this.draw()).observe(canvas);
  }

  setPeaks(peaks) {
    this.peaks = peaks;
    this.draw();
  }

  draw() {
    const { canvas, peaks } = this;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    const g = canvas.getContext('2d');
    g.clearRect(0, 0, width, height);
    g.fillStyle = getComputedStyle(canvas).color;
    g.fillRect(0, Math.floor(height / 2), width, 1);
    if (!peaks) return;
    const columns = peaks.length / 2;
    // Scaled so that the loudest point nearly fills the height; each column
    // spans from its lowest to its highest sample, and always through zero,
    // so that a square wave shows as its envelope.
    let loudest = 1 / 128;
    for (const p of peaks) loudest = Math.max(loudest, Math.abs(p));
    const scale = (0.95 * height) / 2 / loudest;
    for (let x = 0; x < width; ++x) {
      const c = Math.min(columns - 1, Math.floor((x / width) * columns));
      const top = height / 2 - Math.max(peaks[2 * c + 1], 0) * scale;
      const bottom = height / 2 - Math.min(peaks[2 * c], 0) * scale;
      g.fillRect(x, top, 1, Math.max(1, bottom - top));
    }
  }

  // `fraction` of the sound played, or null to hide the mark.
  showPosition(fraction) {
    this.mark.hidden = fraction === null;
    if (fraction !== null) this.mark.style.left = `${(fraction * 100).toFixed(3)}%`;
  }
}
