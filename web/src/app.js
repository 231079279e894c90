// The score editor page: the editor, the options, the conversion in a worker,
// the messages, the piano roll, playback with the sounding commands marked
// and followed, the volume and the output's level, keeping and sharing the
// work, and on a phone the menu and the tabs. Text from the score only ever reaches the
// page as textContent.

import { EditorView } from '@codemirror/view';
import {
  createEditor, encodeScore, goTo, replaceText, setLook, showMessages, showSounding, textNow,
} from './editor.js';
import { fillReference, setUpHelp } from './help.js';
import {
  fetchExample, listExamples, readScoreFile, refusePaste, sizeText, TEXT_LIMIT, utf8Size,
} from './input.js';
import {
  keepPreference, keepScore, keptScore, OWN, preference, scoreForAddress, shareScore,
} from './keep.js';
import { installTestHooks } from './hooks.js';
import { listMessages } from './messages.js';
import { describeCommand } from './language.js';
import { NoteIndex, unpackNotes, VOICES } from './notes.js';
import { Rendering } from './rendering.js';
import { Player } from './player.js';
import { Renderer } from './renderer.js';
import { clock, Roll } from './roll.js';
import { KINDS, kindOfFormat, saveFile } from './stems.js';
import { options, optionInfo, setUpOptions, showOptionTable } from './options.js';

const RENDER_DELAY_MS = 250;
const KEEP_DELAY_MS = 300;
const FIRST = { name: 'first.mml', text: 'T120 O4 L8 C E G >C <G E C4 , O3 C1\n' };
const NEW_NAME = 'untitled.mml';
// After the person scrolls or types in the editor, the line that plays is
// followed again only once it is in view and they have let it be this long.
const FOLLOW_PAUSE_MS = 2000;

const $ = (id) => document.getElementById(id);
const ui = {
  play: $('play'), playCursor: $('play-cursor'), loop: $('loop'),
  stems: $('stems'), loopWave: $('loop-wave'), open: $('open'),
  examples: $('examples'), first: $('first'), share: $('share'),
  help: $('help'), name: $('name'), notice: $('notice'), status: $('status'), version: $('version'),
  messages: $('messages'), time: $('time'), toMessages: $('to-messages'), toRoll: $('to-roll'),
  wrap: $('wrap'), columns: $('columns'), volume: $('volume'), meter: $('meter'), meterBar: $('meter-bar'),
  menu: $('menu'), menuPanel: $('menu-panel'),
  // A button for each format the library writes (addDownloads).
  downloads: [],
};

// The score being edited: its name, how its text maps to bytes, the bytes it
// was opened with, which are converted as they are until the first edit,
// where its edits are kept (OWN, a link's fragment, or null: nowhere), and
// whether it has been edited since it was opened, and whether it is shown
// in columns.
const score = { name: NEW_NAME, encoding: 'utf-8', bytes: null, place: null, edited: false, columns: false };
const look = { wrap: preference('wrap', true), columns: false };
// The Rendering that plays. It stays while newer versions of the score do
// not convert.
let current = null;
let version = 0;         // of the newest conversion asked for
let converted = null;    // the text the newest conversion was given
let renderTimer = 0;
let keepTimer = 0;
let unkept = false;      // the notice says that the work is no longer kept
let loading = false;
let sounding = '';       // which events are marked now
let animating = false;
let freshScore = true;  // the next rendering is of another score
let soundAt = 0;         // performance.now() when the newest sound came
let following = true;    // the editor keeps the line that plays in view
let awayAt = -Infinity;  // performance.now() when the person last scrolled or typed there
let shownLevel = -1;     // the level the meter shows

// The sound worker plays the score; it gets the compiled module once it is
// loaded, and keeps what comes before.
const soundWorker = new Worker('sound.js');
const player = new Player({ post: (message, transfer = []) => soundWorker.postMessage(message, transfer) });
soundWorker.onmessage = (event) => {
  if (event.data.type === 'failed') notify(`The sound could not be played: ${event.data.reason}`);
};
const roll = new Roll($('roll'), $('roll-lit'), $('playhead'), {
  onSeek: (seconds) => {
    player.seek(seconds);
    wake();
  },
  // A note clicked: its command in the editor, and the music from it.
  onPick: (note) => {
    putCursorOn(note);
    playFrom(note.start / current.notes.rate);
  },
});

function setRenderState(state) {
  document.body.dataset.render = state;
}

// Tells the person `text`; `action` ({ label, run }) adds a button to it.
function notify(text, action = null) {
  ui.notice.textContent = text ?? '';
  if (text && action) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = action.label;
    button.addEventListener('click', () => { notify(null); action.run(); });
    ui.notice.append(' ', button);
  }
  ui.notice.hidden = !text;
  unkept = false;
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
  const rate = optionInfo('rate');
  if (!Number.isInteger(opts.rate) || opts.rate < rate.lowest || opts.rate > rate.highest) {
    ui.status.textContent = `The rate is a whole number of Hz from ${rate.lowest} to ${rate.highest}.`;
    return;
  }
  setRenderState('rendering');
  ui.status.textContent = 'Converting…';
  converted = textNow(editor);
  converted.version = ++version;
  converted.job = { bytes: scoreBytes(), name: score.name, options: opts };
  updateButtons();
  renderer.render(converted.job.bytes, score.name, opts);
}

function showVersion() {
  if (!current) {
    ui.version.textContent = '';
  } else if (current.version === version) {
    ui.version.textContent = 'Up to date';
  } else {
    ui.version.textContent = `Playing version ${current.version}, the last that converted; `
      + `version ${version} has an error.`;
  }
  ui.version.classList.toggle('stale', !!current && current.version !== version);
}

const renderer = new Renderer({
  checked(result) {
    showMessages(editor, result.messages, score.encoding, converted);
    const count = listMessages(ui.messages, result.messages, result.dropped,
      (m) => goTo(editor, m.line, m.column, score.encoding));
    ui.toMessages.textContent = `Messages (${count})`;
  },
  rendered(result) {
    if (result.completed) {
      const sound = { version: converted.version, frames: result.sampleCount, rate: result.rate, bits: result.bits };
      const { bytes, name, options: opts } = converted.job;
      const copy = bytes.slice();
      soundWorker.postMessage({ type: 'open', version: sound.version, score: copy.buffer, name, options: opts }, [copy.buffer]);
      current = new Rendering(sound, new NoteIndex(unpackNotes(result.notes), result.rate), converted);
      sounding = '';
      player.setSource(sound);
      soundAt = performance.now();
      roll.setNotes(current.notes, sound.frames / sound.rate, freshScore);
      freshScore = false;
      updateLoop();
      ui.status.textContent = `${clock(sound.frames / sound.rate)} of sound, ${sound.rate} Hz, ${sound.bits}-bit`;
      showCursorNotes();
      wake();
    } else {
      // The last good rendering plays on.
      const firstError = result.messages.find((m) => m.kind === 'error' || m.kind === 'failure');
      ui.status.textContent = firstError ? `Not converted: ${firstError.text}` : 'Not converted.';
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

// Keeps the editor's score where its edits go; says so when the browser no
// longer keeps it. A link's score is kept only once it has been edited.
function keepNow() {
  clearTimeout(keepTimer);
  keepTimer = 0;
  if (!score.place || (score.place !== OWN && !score.edited)) return;
  const kept = keepScore(score.place, score.name, editor.state.doc.toString(), score.columns);
  if (!kept && !unkept) {
    notify('This work is no longer kept: the browser\'s storage is full or turned off, so closing or '
      + 'reloading the page loses it. Share it as a link or copy its text to keep it.');
    unkept = true;
  } else if (kept && unkept) {
    notify(null);
  }
}

// An edit the person made. One that replaces the whole text starts a new
// score: the old name and example no longer fit it. A link in the address
// bar to the own work no longer holds it.
function edited(update) {
  score.bytes = null;
  score.edited = true;
  let whole = update.startState.doc.length > 0 && update.state.doc.length === 0;
  update.changes.iterChangedRanges((fromA, toA) => {
    if (fromA === 0 && toA === update.startState.doc.length && toA > 0) whole = true;
  });
  if (whole) {
    score.name = NEW_NAME;
    score.encoding = 'utf-8';
    ui.name.textContent = NEW_NAME;
    showExample();
  }
  if (score.place === OWN && location.hash) history.replaceState(null, '', location.pathname);
}

const editor = createEditor($('editor'), {
  onChange(update) {
    converted?.edited(update);
    if (current && current.text !== converted) current.text.edited(update);
    if (!loading) edited(update);
    scheduleRender();
    clearTimeout(keepTimer);
    keepTimer = setTimeout(keepNow, KEEP_DELAY_MS);
  },
  // The size after the paste, counted as a file's is: in UTF-8 bytes.
  refuse: (text, view) => {
    const { doc, selection } = view.state;
    const replaced = selection.ranges.reduce((n, r) => n + utf8Size(doc.sliceString(r.from, r.to)), 0);
    return refusePaste(text, utf8Size(doc.toString()) - replaced);
  },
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
  describe: describeCommand,
  // The events of the command at `pos` in the sound playing.
  notesAt: (pos) => {
    if (!current) return null;
    const { line, column } = current.placeOf(pos, score.encoding);
    const notes = current.notes.commandAt(line, column).filter((n) => n.column === column);
    return { notes, rate: current.notes.rate };
  },
  look,
});

function putCursorOn(note) {
  const { from } = current.rangeOf(note, score.encoding);
  editor.dispatch({ selection: { anchor: from }, scrollIntoView: true });
  editor.focus();
}

function showCursorNotes() {
  if (!current) return;
  const { line, column } = current.placeOf(editor.state.selection.main.head, score.encoding);
  roll.mark(current.notes.commandAt(line, column));
}

function updateMarks() {
  const show = current && (player.playing || player.cursor > 0);
  const notes = show ? current.notes.soundingAt(player.position).filter(Boolean) : [];
  const key = notes.map((n) => `${n.voice}:${n.start}`).join(' ');
  if (key === sounding) return;
  sounding = key;
  const ranges = notes.map((n) => ({ ...current.rangeOf(n, score.encoding), voice: n.voice }));
  showSounding(editor, ranges);
  roll.light(notes);
  if (player.playing && ranges.length > 0) follow(ranges);
}

// Brings the commands that sound into the editor's view, unless the person
// has scrolled or typed away from them; once they are in view again and
// the person has let the editor be, it follows them again. Whether they are
// in view is read when the editor measures itself anyway, so that it forces
// no layout of its own.
function follow(ranges) {
  const from = Math.min(...ranges.map((r) => r.from));
  const to = Math.max(...ranges.map((r) => r.to));
  editor.requestMeasure({
    key: 'follow',
    read(view) {
      const box = view.scrollDOM.getBoundingClientRect();
      const first = view.coordsAtPos(from);
      const last = view.coordsAtPos(to);
      return !!first && !!last && first.top >= box.top && last.bottom <= box.bottom;
    },
    write(visible) {
      if (visible) {
        if (!following && performance.now() - awayAt > FOLLOW_PAUSE_MS) following = true;
      } else if (following) {
        // Not within the editor's own update.
        setTimeout(() => editor.dispatch({ effects: EditorView.scrollIntoView(from, { y: 'center' }) }));
      }
    },
  });
}

function lookedAway() {
  following = false;
  awayAt = performance.now();
}

// The output's level on the meter, while something plays.
function showLevel() {
  const level = player.playing ? player.level() : 0;
  // Steps of 2 %: most frames change nothing.
  const shown = Math.round(level * 50) / 50;
  if (shown === shownLevel) return;
  shownLevel = shown;
  ui.meterBar.style.transform = `scaleX(${shown})`;
  ui.meter.setAttribute('aria-valuenow', String(shown));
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
  showLevel();
  if (player.playing || player.starting) requestAnimationFrame(tick);
  else animating = false;
}

// Shows the score in columns or not, and the soft wrap on or off.
function showLook() {
  look.columns = score.columns;
  ui.wrap.setAttribute('aria-pressed', String(look.wrap));
  ui.columns.setAttribute('aria-pressed', String(look.columns));
  setLook(editor, look);
}

// Puts a score into the editor as its file holds it; its edits are kept at
// `place`; `columns` when it is shown in columns.
function loadScore(name, bytes, place = OWN, columns = false) {
  const read = readScoreFile(name, bytes);
  if (read.reason) {
    notify(read.reason);
    return false;
  }
  notify(null);
  score.name = name;
  score.encoding = read.encoding;
  score.bytes = bytes;
  score.place = place;
  score.edited = false;
  score.columns = columns;
  showLook();
  ui.name.textContent = name;
  showExample();
  if (place === OWN && location.hash) history.replaceState(null, '', location.pathname);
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

// Whether the person lets `what` take the editor's place: asked when that
// would lose work of theirs (edits of their own work, or their kept work when
// the editor shows a link's score).
function mayReplace(what) {
  let losing = null;
  if (score.place !== OWN) {
    const own = keptScore();
    if (own && own.text !== '') losing = `your kept work ${own.name}`;
  } else if (score.edited && editor.state.doc.length > 0) {
    losing = `your work ${score.name}`;
  }
  return !losing || window.confirm(`Open ${what} in place of ${losing}? `
    + 'It is kept nowhere else, so it would be lost.');
}

async function openFile(file) {
  if (file.size > TEXT_LIMIT) {
    notify(`${file.name} is ${sizeText(file.size)}; the editor takes scores of up to ${sizeText(TEXT_LIMIT)}. `
      + 'Nothing was opened.');
    return;
  }
  if (!mayReplace(file.name)) return;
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

function updateButtons() {
  ui.play.textContent = player.playing ? 'Stop' : 'Play';
  ui.play.classList.toggle('playing', player.playing);
  ui.play.disabled = !current && !player.playing;
  for (const button of [ui.playCursor, ui.loop]) button.disabled = !current;
  // The files saved are of the text in the editor: only its own rendering.
  for (const button of [...ui.downloads, ui.stems, ui.loopWave]) {
    button.disabled = !current || current.version !== version;
  }
}

// Plays from `seconds`, with the editor following the music.
async function playFrom(seconds) {
  following = true;
  wake();
  await player.play(seconds);
  updateButtons();
  wake();
}

async function togglePlay() {
  if (player.playing) {
    player.stop();
    updateButtons();
    wake();
  } else if (current) {
    await playFrom(player.cursor < player.duration ? player.cursor : 0);
  }
}

async function playFromCursor() {
  if (!current) return;
  const { line, column } = current.placeOf(editor.state.selection.main.head, score.encoding);
  const from = current.notes.startFrom(line, column);
  if (from !== null) await playFrom(from);
}

// The loop follows the selection's lines while it is on.
function updateLoop() {
  if (!current || ui.loop.getAttribute('aria-pressed') !== 'true') return;
  const { first, last } = current.linesOf(editor.state.selection.main);
  const span = current.notes.spanOfLines(first, last);
  if (span && (!player.loop || player.loop.from !== span.from || player.loop.to !== span.to)) player.setLoop(span);
}

// Turning the loop on plays it at once.
async function toggleLoop() {
  if (!current) return;
  const on = ui.loop.getAttribute('aria-pressed') !== 'true';
  ui.loop.setAttribute('aria-pressed', String(on));
  if (!on) {
    player.setLoop(null);
    return;
  }
  updateLoop();
  if (!player.loop || player.playing) return;
  await playFrom(player.loop.from);
}

// The examples menu names the example in the editor, if it is one.
function showExample() {
  const listed = [...ui.examples.options].some((o) => o.value === score.name && o.value !== '');
  ui.examples.value = listed ? score.name : '';
}

async function openExample(name) {
  if (!mayReplace(name)) {
    showExample();
    return;
  }
  const bytes = await fetchExample(name, notify);
  if (bytes) loadScore(name, bytes);
}

// Shows the score the address asks for: the own work, or a link's score
// beside it, with a way back to the own work.
async function openAddress(starting = false) {
  keepNow();
  const found = await scoreForAddress(location.hash, FIRST);
  // The own work already in the editor stays as it is, with its undo history.
  const showing = !starting && score.place === OWN && found.place === OWN
    && found.text === editor.state.doc.toString();
  if (!showing && !loadScore(found.name, new TextEncoder().encode(found.text), found.place, found.columns)) {
    // Not taken (kept by an older page, say): nothing is kept over it.
    score.place = null;
    return;
  }
  const { own } = found;
  const back = () => loadScore(own.name, new TextEncoder().encode(own.text), OWN, own.columns);
  notify(found.told, own ? { label: `Back to ${own.name}`, run: back } : null);
}

// The toggles of the editor's layout, the volume, and on a phone the menu
// and the tabs; the person's scrolling and typing in the editor, which the
// line that plays then no longer pulls away from.
function setUpView() {
  ui.wrap.addEventListener('click', () => {
    look.wrap = !look.wrap;
    keepPreference('wrap', look.wrap);
    showLook();
  });
  ui.columns.addEventListener('click', () => {
    score.columns = !score.columns;
    showLook();
    keepNow();
  });
  ui.volume.value = String(Math.round(preference('volume', 0.8) * 100));
  player.setVolume(Number(ui.volume.value) / 100);
  ui.volume.addEventListener('input', () => {
    player.setVolume(Number(ui.volume.value) / 100);
    keepPreference('volume', player.volume);
  });
  const openMenu = (open) => {
    ui.menuPanel.classList.toggle('open', open);
    ui.menu.setAttribute('aria-expanded', String(open));
  };
  ui.menu.addEventListener('click', () => openMenu(!ui.menuPanel.classList.contains('open')));
  document.addEventListener('pointerdown', (event) => {
    if (!ui.menuPanel.contains(event.target) && !ui.menu.contains(event.target)) openMenu(false);
  });
  ui.menuPanel.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && ui.menuPanel.classList.contains('open')) {
      openMenu(false);
      ui.menu.focus();
    }
  });
  const aside = document.querySelector('aside');
  const showTab = (tab) => {
    aside.dataset.tab = tab;
    ui.toRoll.setAttribute('aria-selected', String(tab === 'roll'));
    ui.toMessages.setAttribute('aria-selected', String(tab === 'messages'));
  };
  showTab('roll');
  ui.toRoll.addEventListener('click', () => showTab('roll'));
  ui.toMessages.addEventListener('click', () => showTab('messages'));
  editor.scrollDOM.addEventListener('wheel', lookedAway, { passive: true });
  editor.scrollDOM.addEventListener('touchmove', lookedAway, { passive: true });
  editor.contentDOM.addEventListener('keydown', (event) => {
    if (!event.ctrlKey && !event.metaKey && !event.altKey && !/^F\d/.test(event.key)) lookedAway();
  });
}

// Saves the file of `kind` (stems.js) when `button` is clicked.
function saveOnClick(button, kind) {
  button.addEventListener('click', async () => {
    if (!current) return;
    button.disabled = true;
    // The loop from the first line of the loop played, or else from the
    // first line that plays.
    const opts = kind.loop && player.loop
      ? { ...options(), loopFrom: current.linesOf(editor.state.selection.main).first } : options();
    await saveFile(renderer.module, scoreBytes(), score.name, opts, kind, ui, notify);
    updateButtons();
  });
}

// A download button for each format in the library's list (formatTable),
// in its order, before the stems: a format the library learns to write is
// on the menu with nothing here to change.
function addDownloads(formats) {
  for (const format of formats) {
    const button = document.createElement('button');
    button.type = 'button';
    button.id = `download-${format.name}`;
    button.disabled = true;
    button.textContent = format.text;
    button.title = `The ${format.text} (${format.fileEnding}), as the program writes it`;
    ui.stems.before(button);
    ui.downloads.push(button);
    saveOnClick(button, kindOfFormat(format));
  }
}

function setUp() {
  setUpOptions(VOICES, (delay) => scheduleRender(delay));
  ui.play.addEventListener('click', togglePlay);
  ui.playCursor.addEventListener('click', playFromCursor);
  ui.loop.addEventListener('click', toggleLoop);
  saveOnClick(ui.stems, KINDS.stems);
  saveOnClick(ui.loopWave, KINDS.loop);
  ui.share.addEventListener('click', async () => {
    const fragment = await shareScore(score.name, editor.state.doc.toString(), notify, score.columns);
    // A link's score, shared again, is kept with the new link.
    if (fragment && score.place && score.place !== OWN) {
      score.place = fragment;
      keepNow();
    }
  });
  setUpHelp(ui.help, $('help-dialog'), $('help-close'));
  setUpView();
  $('zoom-in').addEventListener('click', () => roll.zoom(0.5));
  $('zoom-out').addEventListener('click', () => roll.zoom(2));
  ui.first.addEventListener('click', () => {
    if (mayReplace('the first example')) loadScore(FIRST.name, new TextEncoder().encode(FIRST.text));
  });
  ui.open.addEventListener('change', () => {
    const file = ui.open.files?.[0];
    if (file) openFile(file);
    ui.open.value = '';
  });
  ui.examples.addEventListener('change', () => {
    if (ui.examples.value) openExample(ui.examples.value);
  });
  player.onEnded = () => {
    updateButtons();
    wake();
  };
  window.addEventListener('hashchange', () => openAddress());
  window.addEventListener('pagehide', keepNow);
}

async function start() {
  setUp();
  listExamples(ui.examples).then(showExample, (error) => notify(`The examples could not be listed: ${error}`));
  fetch('reference.json').then((r) => r.json()).then((r) => {
    fillReference($('reference'), r, (text) => {
      if (!mayReplace('the example')) return false;
      loadScore(NEW_NAME, new TextEncoder().encode(text));
      return true;
    });
  }).catch(() => {});
  try {
    await renderer.load('tinkra-core.wasm');
    showOptionTable(renderer.options);
    addDownloads(renderer.formats);
    soundWorker.postMessage({ type: 'init', module: renderer.module });
  } catch (error) {
    setRenderState('failed');
    ui.status.textContent = `The converter could not be loaded: ${error}`;
    return;
  }
  setRenderState('idle');
  ui.status.textContent = 'Type a score, open a file or pick an example.';
  await openAddress(true);
  if (TEST_HOOKS) {
    installTestHooks({
      player, editor, roll, soundAt: () => soundAt, following: () => following,
      // One frame's work while playing, at a place of the sound.
      frameAt(seconds) {
        sounding = '';
        animating = true;
        player.cursor = seconds;
        tick();
      },
    });
  }
}

start();
