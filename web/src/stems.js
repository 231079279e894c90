// Saving what the program writes, made by the C library in a worker of its
// own so that editing goes on: the WAVE file, the stems (one reading, a file
// per voice, all of them in one zip), the MIDI file, the note events, and
// the WAVE file with loop points of a loop from a line.

import { waveNameOf } from './core.js';
import { bareName } from './input.js';
import { Renderer } from './renderer.js';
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

// The files of `kind` for the score: [{ voice, parts }], the mix's voice 0.
export function makeFiles(module, bytes, name, opts, kind) {
  return new Promise((resolve, reject) => {
    const renderer = new Renderer({
      checked() {},
      rendered() {},
      exported(result) {
        renderer.worker?.terminate();
        resolve(result.files);
      },
      failed(reason) {
        renderer.worker?.terminate();
        reject(new Error(reason));
      },
    });
    renderer.module = module;
    renderer.render(bytes, name, opts, kind);
  });
}

// A file's name for a score's: song.mml gives song.wav, song.mid, song.json;
// the stems song.1.wav, song.2.wav, ... Only the name's last part, which
// cannot reach out of the folder the zip is unpacked in, and without hidden
// characters.
export function fileName(scoreName, ending) {
  return waveNameOf(bareName(scoreName, 'untitled.mml')).replace(/\.wav$/, ending);
}

export function stemName(scoreName, voice) {
  return fileName(scoreName, `.${voice}.wav`);
}

// A kind of file to save: the job the worker is given (a format's name in
// the library's list, or 'stems'), the file's ending and type, what it is
// called, and whether it carries loop points.
export function kindOfFormat(format) {
  return { job: format.name, ending: format.fileEnding, type: format.mediaType, what: format.text };
}

// The files that are no format of their own.
export const KINDS = {
  loop: { job: 'wav', ending: '.loop.wav', type: 'audio/wav', what: 'looped WAVE file', loop: true },
  stems: { job: 'stems', ending: '-stems.zip', type: 'application/zip', what: 'stems' },
};

// Makes and saves the file of `kind` (kindOfFormat's or a KINDS entry),
// saying so in ui.status while it is made. For the loop, `opts` carries
// the loop's first line.
export async function saveFile(module, bytes, name, opts, kind, ui, notify) {
  const was = ui.status.textContent;
  const { job, ending, type, what } = kind;
  try {
    ui.status.textContent = `Making the ${what}…`;
    const options = kind.loop ? { ...opts, loopPoints: true } : opts;
    const files = await makeFiles(module, bytes, name, options, job);
    const blob = job === 'stems'
      ? zipFiles(files.filter((f) => f.voice > 0).map((f) => ({ name: stemName(name, f.voice), parts: f.parts })))
      : new Blob(files[0].parts, { type });
    downloadBlob(blob, fileName(name, ending));
  } catch (error) {
    notify(`The ${what} could not be made: ${error.message ?? error}`);
  } finally {
    ui.status.textContent = was;
  }
}
