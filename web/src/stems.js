// Saving the sound: the WAVE file of the mix, and stems: each voice that
// sounds converted alone (the others muted, as the
// program's --solo does), its WAVE file made in a worker of its own so that
// editing goes on, and all of them in one zip.

import { waveNameOf } from './core.js';
import { bareName } from './input.js';
import { Renderer } from './renderer.js';
import { waveParts } from './wave.js';
import { zipFiles } from './zip.js';

export function downloadBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// Saves a rendering's sound as its WAVE file.
export function saveWave(wave, name) {
  downloadBlob(new Blob(waveParts(wave.bytes, wave.rate, wave.bits), { type: 'audio/wav' }), name);
}

function renderAlone(module, bytes, name, opts) {
  return new Promise((resolve, reject) => {
    const renderer = new Renderer({
      progress() {},
      checked() {},
      rendered(result) {
        renderer.worker?.terminate();
        if (result.completed) resolve(result);
        else reject(new Error('the score does not convert'));
      },
      failed(reason) {
        renderer.worker?.terminate();
        reject(new Error(reason));
      },
    });
    renderer.module = module;
    renderer.render(bytes, name, opts);
  });
}

// The stems' file names: song.mml gives song.1.wav, song.2.wav, ... Only
// the name's last part, which cannot reach out of the folder the zip is
// unpacked in, and without hidden characters.
export function stemName(scoreName, voice) {
  return waveNameOf(bareName(scoreName, 'untitled.mml')).replace(/\.wav$/, `.${voice + 1}.wav`);
}

export async function makeStems(module, bytes, name, opts, voices, progress) {
  const files = [];
  for (const v of voices) {
    const result = await renderAlone(module, bytes, name, { ...opts, mutedVoices: ~(1 << v) & 0x3f });
    const samples = new Uint8Array(result.samples);
    files.push({ name: stemName(name, v), parts: waveParts(samples, result.rate, result.bits) });
    progress(files.length);
  }
  downloadBlob(zipFiles(files), waveNameOf(bareName(name, 'untitled.mml')).replace(/\.wav$/, '-stems.zip'));
}

// Makes and saves the stems of the voices that sound in `notes` (a
// NoteIndex), saying how far it has come in ui.status.
export async function saveStems(module, bytes, name, opts, notes, ui, notify) {
  const was = ui.status.textContent;
  try {
    const voices = notes.voices.map((list, v) => (list.some((n) => n.note >= 0) ? v : -1)).filter((v) => v >= 0);
    await makeStems(module, bytes, name, opts, voices,
      (done) => { ui.status.textContent = `Stems: ${done} of ${voices.length} voices…`; });
  } catch (error) {
    notify(`The stems could not be made: ${error.message ?? error}`);
  } finally {
    ui.status.textContent = was;
  }
}
