// The score editor page: the editor, the options, the conversion in a worker,
// the messages, the piano roll, playback with the sounding commands marked,
// keeping and sharing the work. Text from the score only ever reaches the
// page as textContent.

import { waveNameOf } from './core.js';
import {
  createEditor, encodeScore, goTo, offsetOf, placeOf, replaceText, showMessages, showSounding, textNow,
} from './editor.js';
import { fillReference } from './help.js';
import { readScoreFile, refusePaste, sizeText } from './input.js';
import { forgetScore, keepScore, keptScore, LINK_LIMIT, scoreOfFragment, shareFragment } from './keep.js';
import { listMessages } from './messages.js';
import { commandEnd, NoteIndex, VOICES } from './notes.js';
import { Player } from './player.js';
import { Renderer } from './renderer.js';
import { clock, Roll } from './roll.js';
import { downloadBlob, makeStems } from './stems.js';
import { pcmWave, waveHeader } from './wave.js';
import { options, setUpOptions } from './options.js';

const RENDER_DELAY_MS = 250;
const KEEP_DELAY_MS = 300;
const FIRST_SCORE = 'T120 O4 L8 C E G >C <G E C4 , O3 C1\n';

const $ = (id) => document.getElementById(id);
const ui = {
  play: $('play'), playCursor: $('play-cursor'), loop: $('loop'), download: $('download'),
  stems: $('stems'), open: $('open'), examples: $('examples'), first: $('first'), share: $('share'),
  help: $('help'), name: $('name'), notice: $('notice'), status: $('status'), version: $('version'),
  messages: $('messages'), time: $('time'), toMessages: $('to-messages'),
};

// The score being edited: its name, how its text maps to bytes, and the bytes
// it was opened with, which are converted as they are until the first edit.
const score = { name: 'untitled.mml', encoding: 'utf-8', bytes: null };
// The rendering that plays: { wave, notes (a NoteIndex), text (the text it
// was made from, with the edits since), version }. It stays while newer
// versions of the score do not convert.
let current = null;
let version = 0;         // of the newest conversion asked for
let converted = null;    // the text the newest conversion was given
let renderTimer = 0;
let keepTimer = 0;
let loading = false;
let reference = { sections: [], commands: {} };
let sounding = '';       // which events are marked now
let animating = false;
let freshScore = true;  // the next rendering is of another score
let soundAt = 0;         // performance.now() when the newest sound came

const player = new Player();
const roll = new Roll($('roll'), $('playhead'), {
  onSeek: (seconds) => {
    player.seek(seconds);
    wake();
  },
  onPick: (note) => putCursorOn(note),
  onView: () => {},
});

function setRenderState(state) {
  document.body.dataset.render = state;
}

function notify(text) {
  ui.notice.textContent = text ?? '';
  ui.notice.hidden = !text;
}

function scoreBytes() {
  return score.bytes ?? encodeScore(editor.state.doc.toString(), score.encoding);
}

function scheduleRender(delay = RENDER_DELAY_MS) {
  clearTimeout(renderTimer);
  renderTimer = setTimeout(startRender, delay);
}

function startRender() {
  const opts = options(score.name);
  if (!Number.isInteger(opts.rate) || opts.rate < 1 || opts.rate > 65535) {
    ui.status.textContent = 'The rate is a whole number of Hz from 1 to 65535.';
    return;
  }
  setRenderState('rendering');
  ui.status.textContent = 'Converting…';
  converted = textNow(editor);
  converted.version = ++version;
  renderer.render(scoreBytes(), score.name, opts);
}

function showVersion() {
  if (!current) {
    ui.version.textContent = '';
  } else if (current.version === version) {
    ui.version.textContent = `Version ${current.version}: the newest.`;
  } else {
    ui.version.textContent = `Playing version ${current.version}, the last that converted; `
      + `version ${version} has an error.`;
  }
  ui.version.classList.toggle('stale', !!current && current.version !== version);
}

const renderer = new Renderer({
  progress(fraction) {
    ui.status.textContent = `Converting… ${Math.floor(fraction * 100)} %`;
  },
  checked(result) {
    showMessages(editor, result.messages, score.encoding, converted);
    const count = listMessages(ui.messages, result.messages, result.dropped,
      (m) => goTo(editor, m.line, m.column, score.encoding));
    ui.toMessages.textContent = `Messages (${count})`;
  },
  rendered(result) {
    if (result.completed) {
      const wave = pcmWave(new Uint8Array(result.samples), result.rate, result.bits);
      current = { wave, notes: new NoteIndex(result.notes, result.rate), text: converted, version: converted.version };
      sounding = '';
      player.setWave(wave);
      soundAt = performance.now();
      roll.setNotes(current.notes, wave.count / wave.rate, freshScore);
      freshScore = false;
      updateLoop();
      ui.status.textContent = `${clock(wave.count / wave.rate)} of sound, ${wave.rate} Hz, ${wave.bits}-bit`;
      showCursorNotes();
      wake();
    } else {
      // The last good rendering plays on.
      const firstError = result.messages.find((m) => m.kind === 'error' || m.kind === 'failure');
      if (result.waveTooLarge) {
        ui.status.textContent = `Not converted: the WAVE file would be larger than the page holds `
          + `(${sizeText(result.waveLimit)}); convert it at a lower rate, or with the program.`;
      } else {
        ui.status.textContent = firstError ? `Not converted: ${firstError.text}` : 'Not converted.';
      }
    }
    showVersion();
    setRenderState(result.completed ? 'done' : 'stopped');
    updateButtons();
  },
  failed(reason) {
    setRenderState('failed');
    ui.status.textContent = `The conversion failed: ${reason}`;
    showVersion();
  },
});

const editor = createEditor($('editor'), {
  onChange(update) {
    converted?.edited(update);
    if (current && current.text !== converted) current.text.edited(update);
    if (!loading) score.bytes = null;
    scheduleRender();
    clearTimeout(keepTimer);
    keepTimer = setTimeout(() => keepScore(score.name, editor.state.doc.toString()), KEEP_DELAY_MS);
  },
  refuse: refusePaste,
  onRefused: notify,
  onDropFile: openFile,
  keys: [
    { key: 'Mod-Enter', run: () => { togglePlay(); return true; } },
    { key: 'Shift-Mod-Enter', run: () => { playFromCursor(); return true; } },
    { key: 'Alt-l', run: () => { toggleLoop(); return true; } },
  ],
  onCursor: () => {
    showCursorNotes();
    if (player.loop) updateLoop();
  },
  describe: (letter) => reference.commands[letter] ?? null,
});

// A place of the rendering's text as a place of the editor's text now.
function forward(pos, assoc) {
  return current.text.changes.mapPos(pos, assoc);
}

// The editor's cursor as { line, column } of the rendering's text.
function cursorPlace() {
  const { changes, doc } = current.text;
  const back = changes.invert(doc).mapPos(editor.state.selection.main.head, -1);
  return placeOf(doc, back, score.encoding);
}

// Where the command of an event stands in the editor now: { from, to }.
function rangeOf(note) {
  const { doc } = current.text;
  const from = offsetOf(doc, note.line, note.column, score.encoding);
  const line = doc.lineAt(from);
  const to = line.from + commandEnd(line.text, from - line.from);
  return { from: forward(from, 1), to: forward(to, -1) };
}

function putCursorOn(note) {
  const { from } = rangeOf(note);
  editor.dispatch({ selection: { anchor: from }, scrollIntoView: true });
  editor.focus();
}

function showCursorNotes() {
  if (!current) return;
  const { line, column } = cursorPlace();
  roll.mark(current.notes.commandAt(line, column));
}

function updateMarks() {
  const show = current && (player.playing || player.cursor > 0);
  const notes = show ? current.notes.soundingAt(player.position).filter(Boolean) : [];
  const key = notes.map((n) => `${n.voice}:${n.start}`).join(' ');
  if (key === sounding) return;
  sounding = key;
  showSounding(editor, notes.map((n) => ({ ...rangeOf(n), voice: n.voice })));
}

// The animation loop runs while something plays, and sleeps otherwise.
function wake() {
  if (animating) return;
  animating = true;
  requestAnimationFrame(tick);
}

function tick() {
  const position = player.position;
  roll.showPosition(position, player.playing);
  ui.time.textContent = `${clock(position)} / ${clock(player.duration)}`;
  updateMarks();
  if (player.playing || player.starting) requestAnimationFrame(tick);
  else animating = false;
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
  player.cursor = 0;
  freshScore = true;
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
  downloadBlob(new Blob([header, wave.bytes], { type: 'audio/wav' }), waveNameOf(score.name));
}

function updateButtons() {
  ui.play.textContent = player.playing ? 'Stop' : 'Play';
  ui.play.classList.toggle('playing', player.playing);
  ui.play.disabled = !current && !player.playing;
  for (const button of [ui.playCursor, ui.loop, ui.download, ui.stems]) button.disabled = !current;
}

async function togglePlay() {
  if (player.playing) player.stop();
  else if (current) {
    wake();
    await player.play(player.cursor < player.duration ? player.cursor : 0);
  }
  updateButtons();
  wake();
}

async function playFromCursor() {
  if (!current) return;
  const { line, column } = cursorPlace();
  const from = current.notes.startFrom(line, column);
  if (from === null) return;
  wake();
  await player.play(from);
  updateButtons();
  wake();
}

// The loop follows the selection's lines while it is on.
function updateLoop() {
  if (!current || ui.loop.getAttribute('aria-pressed') !== 'true') return;
  const { doc, changes } = current.text;
  const back = changes.invert(doc);
  const sel = editor.state.selection.main;
  const first = doc.lineAt(back.mapPos(sel.from, -1)).number;
  const last = doc.lineAt(back.mapPos(sel.to, 1)).number;
  const span = current.notes.spanOfLines(first, last);
  if (span && (!player.loop || player.loop.from !== span.from || player.loop.to !== span.to)) player.setLoop(span);
}

function toggleLoop() {
  if (!current) return;
  const on = ui.loop.getAttribute('aria-pressed') !== 'true';
  ui.loop.setAttribute('aria-pressed', String(on));
  if (on) updateLoop();
  else player.setLoop(null);
}

async function share() {
  const fragment = await shareFragment(score.name, editor.state.doc.toString());
  const link = `${location.origin}${location.pathname}${fragment}`;
  if (link.length > LINK_LIMIT) {
    notify(`The score is too large for a link: the link would be ${sizeText(link.length)} `
      + `(${sizeText(encodeScore(editor.state.doc.toString(), score.encoding).length)} of score), `
      + `and links of more than ${sizeText(LINK_LIMIT)} are cut by many programs. Send the .mml file instead.`);
    return;
  }
  history.replaceState(null, '', fragment);
  notify('The link to this score is in the address bar: copy it from there.');
  // The clipboard may ask the person first, or be refused.
  navigator.clipboard?.writeText(link)
    .then(() => notify('The link to this score is in the address bar and on the clipboard.'), () => {});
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

async function stems() {
  if (!current) return;
  ui.stems.disabled = true;
  const was = ui.status.textContent;
  try {
    const voices = current.notes.voices.map((list, v) => (list.some((n) => n.note >= 0) ? v : -1)).filter((v) => v >= 0);
    await makeStems(renderer.module, scoreBytes(), score.name, options(score.name), voices,
      (done) => { ui.status.textContent = `Stems: ${done} of ${voices.length} voices…`; });
    ui.status.textContent = was;
  } catch (error) {
    notify(`The stems could not be made: ${error.message ?? error}`);
    ui.status.textContent = was;
  } finally {
    ui.stems.disabled = !current;
  }
}

function openHelp() {
  const dialog = $('help-dialog');
  if (!dialog.open) dialog.showModal();
}

function setUp() {
  setUpOptions(VOICES, (delay) => scheduleRender(delay));
  ui.play.addEventListener('click', togglePlay);
  ui.playCursor.addEventListener('click', playFromCursor);
  ui.loop.addEventListener('click', toggleLoop);
  ui.download.addEventListener('click', download);
  ui.stems.addEventListener('click', stems);
  ui.share.addEventListener('click', share);
  ui.help.addEventListener('click', openHelp);
  $('help-close').addEventListener('click', () => $('help-dialog').close());
  $('zoom-in').addEventListener('click', () => roll.zoom(0.5));
  $('zoom-out').addEventListener('click', () => roll.zoom(2));
  ui.first.addEventListener('click', () => {
    forgetScore();
    history.replaceState(null, '', location.pathname);
    loadScore('first.mml', new TextEncoder().encode(FIRST_SCORE));
  });
  ui.open.addEventListener('change', () => {
    const file = ui.open.files?.[0];
    if (file) openFile(file);
    ui.open.value = '';
  });
  ui.examples.addEventListener('change', () => {
    if (ui.examples.value) openExample(ui.examples.value);
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'F1') {
      event.preventDefault();
      openHelp();
    }
  });
  player.onEnded = () => {
    updateButtons();
    wake();
  };
}

// The score to start with: one shared in the address, else the work kept
// from the last visit, else the first example.
async function firstScore() {
  try {
    const shared = await scoreOfFragment(location.hash);
    if (shared) return { ...shared, told: null };
  } catch (error) {
    return { name: 'first.mml', text: FIRST_SCORE, told: `The shared link is damaged (${error.message}); the first example is shown.` };
  }
  const kept = keptScore();
  if (kept) return { ...kept, told: null };
  return { name: 'first.mml', text: FIRST_SCORE, told: null };
}

async function start() {
  setUp();
  loadExamples().catch((error) => notify(`The examples could not be listed: ${error}`));
  fetch('reference.json').then((r) => r.json()).then((r) => {
    reference = r;
    fillReference($('reference'), r);
  }).catch(() => {});
  try {
    await renderer.load('tinkra-core.wasm');
  } catch (error) {
    setRenderState('failed');
    ui.status.textContent = `The converter could not be loaded: ${error}`;
    return;
  }
  setRenderState('idle');
  ui.status.textContent = 'Type a score, open a file or pick an example.';
  const first = await firstScore();
  loadScore(first.name, new TextEncoder().encode(first.text));
  if (first.told) notify(first.told);
  if (TEST_HOOKS) {
    // Only in the tests' build of the page: the audio clock, the player,
    // the editor's cursor and edits made in one step.
    window.tinkraTest = {
      audio: () => ({
        state: player.context?.state ?? 'none',
        time: player.context?.currentTime ?? 0,
        playing: player.playing,
        position: player.position,
      }),
      cursor: () => editor.state.selection.main.head,
      select: (anchor, head) => editor.dispatch({ selection: { anchor, head } }),
      edit: (changes) => editor.dispatch({ changes }),
      text: () => editor.state.doc.toString(),
      replace: (text) => replaceText(editor, text),
      view: () => ({ start: roll.start, span: roll.span }),
      soundAt: () => soundAt,
      // The roll drawn at a span of `seconds`: milliseconds a drawing.
      drawRoll(seconds, times = 10) {
        roll.setView(0, seconds);
        const start = performance.now();
        for (let i = 0; i < times; ++i) roll.draw();
        return (performance.now() - start) / times;
      },
      // One frame's work while playing (playhead, readout, marks), in ms.
      frame(times = 100) {
        const start = performance.now();
        for (let i = 0; i < times; ++i) {
          sounding = '';
          animating = true;
          player.cursor = (i * 37) % Math.max(1, player.duration);
          tick();
        }
        return (performance.now() - start) / times;
      },
    };
  }
}

start();
