// Reading and writing the converter's WAVE files: mono PCM, 8-bit unsigned
// or 16- or 24-bit signed little-endian (24 bits with the extensible header
// and a pad byte after an odd number of data bytes), as the chunks of the
// header say.

function tag(bytes, at) {
  return String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
}

// { bytes, rate, bits, dataOffset, count } or null for anything else.
export function parseWave(bytes) {
  if (bytes.length < 12 || tag(bytes, 0) !== 'RIFF' || tag(bytes, 8) !== 'WAVE') return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 12;
  let format = null;
  while (at + 8 <= bytes.length) {
    const id = tag(bytes, at);
    const size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (id === 'fmt ' && size >= 16 && body + 16 <= bytes.length) {
      format = {
        channels: view.getUint16(body + 2, true),
        rate: view.getUint32(body + 4, true),
        bits: view.getUint16(body + 14, true),
      };
    } else if (id === 'data' && format && format.channels === 1
               && (format.bits === 8 || format.bits === 16 || format.bits === 24)) {
      const width = format.bits / 8;
      const available = Math.min(size, bytes.length - body);
      return {
        bytes, rate: format.rate, bits: format.bits, dataOffset: body,
        count: Math.floor(available / width),
      };
    }
    at = body + size;
  }
  return null;
}

// The samples of a play (the WAVE data's bytes, no header) as a wave of the
// shape parseWave gives.
export function pcmWave(samples, rate, bits) {
  return { bytes: samples, rate, bits, dataOffset: 0, count: Math.floor(samples.length / (bits / 8)) };
}

// The header of a mono PCM WAVE file around `dataSize` bytes of samples,
// as the converter writes it: 44 bytes, or 68 with the extensible format's
// fields for more than 16 bits.
export function waveHeader(dataSize, rate, bits) {
  const extensible = bits > 16;
  const header = new Uint8Array(extensible ? 68 : 44);
  const view = new DataView(header.buffer);
  const put = (at, text) => { for (let i = 0; i < 4; ++i) header[at + i] = text.charCodeAt(i); };
  const align = bits / 8;
  put(0, 'RIFF');
  view.setUint32(4, extensible ? dataSize + 60 + (dataSize & 1) : dataSize + 36, true);
  put(8, 'WAVE');
  put(12, 'fmt ');
  view.setUint32(16, extensible ? 40 : 16, true);
  view.setUint16(20, extensible ? 0xFFFE : 1, true);  // extensible, or PCM
  view.setUint16(22, 1, true);  // mono
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * align, true);
  view.setUint16(32, align, true);
  view.setUint16(34, bits, true);
  let at = 36;
  if (extensible) {
    view.setUint16(36, 22, true);    // the extension's size
    view.setUint16(38, bits, true);  // the bits that are used
    view.setUint32(40, 4, true);     // the speaker: front centre
    // The PCM sub-format: 00000001-0000-0010-8000-00AA00389B71.
    header.set([0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71], 44);
    at = 60;
  }
  put(at, 'data');
  view.setUint32(at + 4, dataSize, true);
  return header;
}

// The parts of the whole file around the samples: the header, the samples,
// and the pad byte that an extensible file's odd data size takes.
export function waveParts(samples, rate, bits) {
  const parts = [waveHeader(samples.length, rate, bits), samples];
  if (bits > 16 && samples.length % 2 === 1) parts.push(new Uint8Array(1));
  return parts;
}

// Sample `i` as a float from -1 to 1.
export function sampleAt(wave, i) {
  const { bytes, dataOffset } = wave;
  if (wave.bits === 8) return (bytes[dataOffset + i] - 128) / 128;
  if (wave.bits === 24) {
    const at = dataOffset + 3 * i;
    return (((bytes[at + 2] << 24) | (bytes[at + 1] << 16) | (bytes[at] << 8)) >> 8) / 8388608;
  }
  const at = dataOffset + 2 * i;
  return (((bytes[at + 1] << 24) >> 16) | bytes[at]) / 32768;
}

// Samples `start` to `start + count` as floats, each repeated `repeat` times
// (to play a low rate at a rate the audio system takes).
export function samplesAsFloat(wave, start, count, repeat = 1) {
  const out = new Float32Array(count * repeat);
  let o = 0;
  for (let i = start; i < start + count; ++i) {
    const v = sampleAt(wave, i);
    for (let r = 0; r < repeat; ++r) out[o++] = v;
  }
  return out;
}
