// The score editor page: the editor, the options, the conversion in a worker,
// the messages, the waveform, playback and download. Text from the score only
// ever reaches the page as textContent.

import { RENDERING, waveNameOf } from './core.js';
import { createEditor, encodeScore, goTo, replaceText, showMessages, textNow } from './editor.js';
import { readScoreFile, refusePaste, sizeText } from './input.js';
import { Player } from './player.js';
import { Renderer } from './renderer.js';
import { pcmWave, waveHeader } from './wave.js';
import { WaveView } from './waveview.js';

const RENDER_DELAY_MS = 250;
const LISTED_MESSAGES = 500;
const VOICES = 6;

const $ = (id) => document.getElementById(id);
const ui = {
  play: $('play'), download: $('download'), open: $('open'), examples: $('examples'),
  name: $('name'), rate: $('rate'), tempoAdjust: $('tempo-adjust'), mute: $('mute'),
  bandLimited: $('band-limited'), bits16: $('bits16'),
  notice: $('notice'), status: $('status'), messages: $('messages'),
};

// The score being edited: its name, how its text maps to bytes, and the bytes
// it was opened with, which are converted as they are until the first edit.
const score = { name: 'untitled.mml', encoding: 'utf-8', bytes: null };
let current = null;  // the last completed conversion of the current text
let renderTimer = 0;
let loading = false;
// The text the newest conversion was given, with the edits made since.
let converted = null;

const player = new Player();
const view = new WaveView($('wave'), $('playmark'), (fraction) => {
  if (current) player.play(fraction * player.duration).then(updatePlayButton);
});

function setRenderState(state) {
  document.body.dataset.render = state;
}

function notify(text) {
  ui.notice.textContent = text ?? '';
  ui.notice.hidden = !text;
}

function options() {
  let muted = 0;
  ui.mute.querySelectorAll('input').forEach((box, k) => { if (box.checked) muted |= 1 << k; });
  const rate = Math.round(Number(ui.rate.value));
  const bandLimited = ui.bandLimited.checked;
  return {
    rate, tempoAdjust: ui.tempoAdjust.checked, mutedVoices: muted, extraWarnings: true,
    rendering: bandLimited ? RENDERING.bandLimited : RENDERING.exact,
    bits: bandLimited && ui.bits16.checked ? 16 : 8,
    waveName: waveNameOf(score.name),
  };
}

function scoreBytes() {
  return score.bytes ?? encodeScore(editor.state.doc.toString(), score.encoding);
}

function scheduleRender(delay = RENDER_DELAY_MS) {
  clearTimeout(renderTimer);
  renderTimer = setTimeout(startRender, delay);
}

function startRender() {
  const opts = options();
  if (!Number.isInteger(opts.rate) || opts.rate < 1 || opts.rate > 65535) {
    ui.status.textContent = 'The rate is a whole number of Hz from 1 to 65535.';
    return;
  }
  setRenderState('rendering');
  ui.status.textContent = 'Converting…';
  // What is there to download belongs to the text before this change.
  ui.download.disabled = true;
  converted = textNow(editor);
  renderer.render(scoreBytes(), score.name, opts);
}

function listMessages(messages, dropped) {
  const items = [];
  for (const m of messages.slice(0, LISTED_MESSAGES)) {
    if (m.kind === 'notice') continue;
    const li = document.createElement('li');
    li.className = m.kind;
    li.textContent = m.text;
    if (m.line > 0) li.addEventListener('click', () => goTo(editor, m.line, m.column, score.encoding));
    items.push(li);
  }
  if (items.length === 0) {
    const li = document.createElement('li');
    li.className = 'more';
    li.textContent = 'No messages.';
    items.push(li);
  }
  const more = messages.length - LISTED_MESSAGES + dropped;
  if (more > 0) {
    const li = document.createElement('li');
    li.className = 'more';
    li.textContent = `… and ${more} more`;
    items.push(li);
  }
  ui.messages.replaceChildren(...items);
}

const renderer = new Renderer({
  progress(fraction) {
    ui.status.textContent = `Converting… ${Math.floor(fraction * 100)} %`;
  },
  checked(result) {
    showMessages(editor, result.messages, score.encoding, converted);
    listMessages(result.messages, result.dropped);
  },
  rendered(result) {
    const wave = result.completed
      ? pcmWave(new Uint8Array(result.samples), result.rate, result.bits) : null;
    // The note events stay with the sound they belong to.
    current = wave ? { wave, notes: result.notes } : null;
    ui.download.disabled = !current;
    view.setPeaks(wave ? result.peaks : null);
    player.setWave(wave);
    if (wave) {
      const seconds = wave.count / wave.rate;
      ui.status.textContent = `${formatTime(seconds)} of sound, ${wave.rate} Hz, ${wave.bits}-bit`;
    } else {
      const firstError = result.messages.find((m) => m.kind === 'error' || m.kind === 'failure');
      if (result.waveTooLarge) {
        ui.status.textContent = `Not converted: the WAVE file would be larger than the page holds `
          + `(${sizeText(result.waveLimit)}); convert it at a lower rate, or with the program.`;
      } else {
        ui.status.textContent = firstError ? `Not converted: ${firstError.text}` : 'Not converted.';
      }
    }
    setRenderState(wave ? 'done' : 'stopped');
    updatePlayButton();
  },
  failed(reason) {
    setRenderState('failed');
    ui.status.textContent = `The conversion failed: ${reason}`;
  },
});

const editor = createEditor($('editor'), {
  onChange(update) {
    converted?.edited(update);
    if (!loading) score.bytes = null;
    scheduleRender();
  },
  refuse: refusePaste,
  onRefused: notify,
  onDropFile: openFile,
  onRun: () => togglePlay(),
});

function formatTime(seconds) {
  const m = Math.floor(seconds / 60);
  const s = (seconds - m * 60).toFixed(1).padStart(4, '0');
  return `${m}:${s}`;
}

// Puts a score into the editor as its file holds it.
function loadScore(name, bytes) {
  const read = readScoreFile(name, bytes);
  if (read.reason) {
    notify(read.reason);
    return false;
  }
  notify(null);
  score.name = name;
  score.encoding = read.encoding;
  score.bytes = bytes;
  ui.name.textContent = name;
  loading = true;
  try {
    replaceText(editor, read.text);
  } finally {
    loading = false;
  }
  scheduleRender(0);
  return true;
}

async function openFile(file) {
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    // Moved or deleted since it was picked, or not readable.
    notify(`${file.name} could not be read (${error.message}). Nothing was opened.`);
    return;
  }
  loadScore(file.name, bytes);
}

function download() {
  if (!current) return;
  const { wave } = current;
  const header = waveHeader(wave.bytes.length, wave.rate, wave.bits);
  const url = URL.createObjectURL(new Blob([header, wave.bytes], { type: 'audio/wav' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = waveNameOf(score.name);
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function updatePlayButton() {
  ui.play.textContent = player.playing ? 'Stop' : 'Play';
  ui.play.classList.toggle('playing', player.playing);
  ui.play.disabled = !current && !player.playing;
}

async function togglePlay() {
  if (player.playing) player.stop();
  else if (current) await player.play(0);
  updatePlayButton();
}

function tick() {
  view.showPosition(player.playing && player.duration > 0 ? player.position / player.duration : null);
  requestAnimationFrame(tick);
}

async function loadExamples() {
  const names = await (await fetch('examples/index.json')).json();
  for (const name of names) {
    const option = document.createElement('option');
    option.value = name;
    option.textContent = name;
    ui.examples.append(option);
  }
}

async function openExample(name) {
  const response = await fetch(`examples/${encodeURIComponent(name)}`);
  if (!response.ok) {
    notify(`The example ${name} could not be loaded (${response.status}).`);
    return;
  }
  loadScore(name, new Uint8Array(await response.arrayBuffer()));
}

function setUp() {
  for (let k = 0; k < VOICES; ++k) {
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.addEventListener('change', () => scheduleRender(0));
    label.append(box, ` ${k + 1}`);
    ui.mute.append(label);
  }
  ui.play.addEventListener('click', togglePlay);
  ui.download.addEventListener('click', download);
  ui.open.addEventListener('change', () => {
    const file = ui.open.files?.[0];
    if (file) openFile(file);
    ui.open.value = '';
  });
  ui.examples.addEventListener('change', () => {
    if (ui.examples.value) openExample(ui.examples.value);
  });
  ui.rate.addEventListener('input', () => scheduleRender());
  ui.tempoAdjust.addEventListener('change', () => scheduleRender(0));
  ui.bandLimited.addEventListener('change', () => {
    ui.bits16.disabled = !ui.bandLimited.checked;
    scheduleRender(0);
  });
  ui.bits16.addEventListener('change', () => scheduleRender(0));
  player.onEnded = updatePlayButton;
  // For the page's tests: the audio context's state and clock, where the
  // editor's cursor stands, and edits made in one step.
  window.tinkraTest = {
    audio: () => ({
      state: player.context?.state ?? 'none',
      time: player.context?.currentTime ?? 0,
      playing: player.playing,
    }),
    cursor: () => editor.state.selection.main.head,
    // Edits the text at once, as typing would.
    edit: (changes) => editor.dispatch({ changes }),
  };
  requestAnimationFrame(tick);
}

async function start() {
  setUp();
  loadExamples().catch((error) => notify(`The examples could not be listed: ${error}`));
  try {
    await renderer.load('tinkra-core.wasm');
  } catch (error) {
    setRenderState('failed');
    ui.status.textContent = `The converter could not be loaded: ${error}`;
    return;
  }
  setRenderState('idle');
  ui.status.textContent = 'Type a score, open a file or pick an example.';
  const first = 'T120 O4 L8 C E G >C <G E C4 , O3 C1\n';
  loadScore('first.mml', new TextEncoder().encode(first));
}

start();
