// A rendering's sound as the page holds it: the library's float frames
// (-1 to 1) with their rate and width.

export function floatWave(data, rate, bits) {
  return { data, rate, bits, count: data.length };
}

// Frames `start` to `start + count` as floats, each repeated `repeat` times
// (to play a low rate at a rate the audio system takes).
export function samplesAsFloat(wave, start, count, repeat = 1) {
  if (repeat === 1) return wave.data.slice(start, start + count);
  const out = new Float32Array(count * repeat);
  let o = 0;
  for (let i = start; i < start + count; ++i) {
    const v = wave.data[i];
    for (let r = 0; r < repeat; ++r) out[o++] = v;
  }
  return out;
}
