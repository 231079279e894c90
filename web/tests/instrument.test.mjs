// The page as an instrument, in headless Chromium: the sounding commands
// marked from the audio clock, seeking on the roll, music that plays on
// through a typo, the work kept over a reload and shared as a link, the
// layout at a phone's width, every control reached by Tab, and no test hook
// in the page people get.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, beforeEach, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchBrowser, serve } from './browser.mjs';
import { TOP, WEB_DIR } from './core-loader.mjs';
import { nativeConvert, randomSource, tempDir } from './support.mjs';

const work = tempDir();
const output = process.env.TINKRA_TEST_OUTPUT ?? path.join(work, 'output');
mkdirSync(output, { recursive: true });

// Voice 1: four quarter notes of half a second each; voice 2: two half notes.
const KNOWN = 'T120 L4 C D E F , L2 G A\n';

let site;
let browser;
let page;
const pageErrors = [];

before(async () => {
  site = await serve(WEB_DIR);
  browser = await launchBrowser();
  page = await browser.newPage();
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.setViewport({ width: 1280, height: 760 });
  await page.goto(site.url);
  await renderFinished();
});

after(async () => {
  await browser?.close();
  await site?.close();
});

beforeEach(() => { pageErrors.length = 0; });
afterEach(() => {
  assert.deepEqual(pageErrors.splice(0), [], 'errors on the page');
});

async function renderFinished(on = page, timeout = 60000) {
  await on.waitForFunction(
    () => ['done', 'stopped', 'failed'].includes(document.body.dataset.render),
    { timeout, polling: 50 },
  );
  return on.evaluate(() => document.body.dataset.render);
}

async function typeScore(text) {
  await page.click('.cm-content');
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
  await page.keyboard.type(text);
}

// Types `text` and waits until it has converted.
async function newScore(text) {
  await typeScore(text);
  await page.waitForFunction((t) => window.tinkraTest.text() === t, {}, text);
  // Past the pause after typing, so that the conversion of this text is the one waited for.
  await sleep(400);
  assert.equal(await renderFinished(), 'done');
}

// The commands marked as sounding: { voice: text }.
function marks(on = page) {
  return on.$$eval('.cm-sounding', (found) => Object.fromEntries(found.map((m) => [
    /cm-voice-(\d)/.exec(m.className)[1], m.textContent])));
}

// Clicks the roll where `seconds` is, on its lowest row (no note there).
async function clickRollAt(seconds) {
  const { start, span } = await page.evaluate(() => window.tinkraTest.view());
  const box = await (await page.$('#roll')).boundingBox();
  await page.mouse.click(box.x + ((seconds - start) / span) * box.width, box.y + box.height - 2);
}

async function stopIfPlaying() {
  if (await page.evaluate(() => window.tinkraTest.audio().playing)) await page.click('#play');
}

test('the marks are on the commands sounding at a time the roll is clicked, and the playhead moves there', async () => {
  await newScore(KNOWN);
  const cases = [[0.25, { 1: 'C', 2: 'G' }], [1.25, { 1: 'E', 2: 'A' }], [1.75, { 1: 'F', 2: 'A' }]];
  for (const [seconds, want] of cases) {
    await clickRollAt(seconds);
    await page.waitForFunction((s) => Math.abs(window.tinkraTest.audio().position - s) < 0.05, {}, seconds);
    assert.deepEqual(await marks(), want, `at ${seconds} s`);
    const readout = /^0:0(\d\.\d) \/ 0:02\.0$/.exec(await page.$eval('#time', (t) => t.textContent));
    assert.ok(readout && Math.abs(Number(readout[1]) - seconds) <= 0.1, `the time readout ${readout?.[0]}`);
    const head = await page.$eval('#playhead', (p) => ({ hidden: p.hidden, left: parseFloat(p.style.left) }));
    assert.equal(head.hidden, false);
    assert.ok(Math.abs(head.left - (seconds / 2) * 100) < 2, `playhead at ${head.left}%`);
  }
});

test('while it plays, the marked command of each voice is the one the audio clock is in', async () => {
  await newScore('T60 L4 C D E F G A B >C\n');
  await clickRollAt(0);
  await page.click('#play');
  await page.waitForFunction(() => window.tinkraTest.audio().state === 'running', { timeout: 10000 });
  const letters = 'CDEFGAB';
  let checked = 0;
  for (let i = 0; i < 40 && checked < 4; ++i) {
    await sleep(120);
    const seen = await page.evaluate(() => ({
      position: window.tinkraTest.audio().position,
      mark: document.querySelector('.cm-sounding')?.textContent ?? null,
    }));
    // Away from the changes of note, which a frame may straddle.
    const into = seen.position % 1;
    if (into < 0.1 || into > 0.9 || seen.position >= 7) continue;
    assert.equal(seen.mark, letters[Math.floor(seen.position)], `at ${seen.position.toFixed(2)} s`);
    ++checked;
  }
  assert.equal(checked, 4, 'the mark was seen at four moments');
  await page.screenshot({ path: path.join(output, 'marks-1280.png') });
  await stopIfPlaying();
});

test('a typo while playing leaves the music and the clock going; the fix takes over at the same point', async () => {
  await newScore('T60 L1 C D E F G A\n');
  await clickRollAt(0);
  await page.click('#play');
  await page.waitForFunction(() => window.tinkraTest.audio().position > 0.3, { timeout: 10000 });
  await page.click('.cm-content');
  await page.keyboard.down('Control');
  await page.keyboard.press('End');
  await page.keyboard.up('Control');
  await page.keyboard.type(' O9');
  await page.waitForFunction(() => document.querySelector('.cm-lintRange-error'), { timeout: 20000 });
  assert.equal(await renderFinished(), 'stopped');
  const during = await page.evaluate(() => window.tinkraTest.audio());
  assert.equal(during.playing, true, 'still playing');
  assert.match(await page.$eval('#version', (v) => v.textContent), /^Playing version \d+, the last that converted; version \d+ has an error\.$/);
  assert.equal(await page.$eval('#play', (b) => b.disabled), false);
  await page.waitForFunction((t) => window.tinkraTest.audio().time > t + 0.3, {}, during.time);

  await page.keyboard.press('Backspace');
  await page.keyboard.type('5');
  await page.waitForFunction(() => !document.querySelector('.cm-lintRange-error'), { timeout: 20000 });
  assert.equal(await renderFinished(), 'done');
  const fixed = await page.evaluate(() => window.tinkraTest.audio());
  assert.equal(fixed.playing, true);
  assert.match(await page.$eval('#version', (v) => v.textContent), /^Version \d+: the newest\.$/);
  // The new sound went on from where the old one was: the position kept
  // pace with the clock across both hand-overs.
  const drift = (fixed.position - during.position) - (fixed.time - during.time);
  assert.ok(Math.abs(drift) < 0.15, `the position moved ${drift.toFixed(3)} s off the clock`);
  await stopIfPlaying();
});

test('playing from the cursor starts at its command; a loop of the selected lines keeps to their time', async () => {
  const text = 'T120 L4 C D E F\nL4 G A B >C\n';
  await newScore(text);
  const a = text.indexOf('A');
  await page.evaluate((at) => window.tinkraTest.select(at, at), a);
  await page.click('#play-cursor');
  await page.waitForFunction(() => window.tinkraTest.audio().playing);
  const from = await page.evaluate(() => window.tinkraTest.audio().position);
  assert.ok(from >= 2.5 && from < 2.8, `started at ${from} s: line 2's A starts at 2.5 s`);
  await page.click('#play');
  // Line 2 selected and looped: 2 to 4 seconds, over and over.
  await page.evaluate((at) => window.tinkraTest.select(at, at + 3), text.indexOf('G'));
  await page.click('.cm-content');
  await page.evaluate((at) => window.tinkraTest.select(at, at + 3), text.indexOf('G'));
  await page.keyboard.down('Alt');
  await page.keyboard.press('l');
  await page.keyboard.up('Alt');
  assert.equal(await page.$eval('#loop', (b) => b.getAttribute('aria-pressed')), 'true');
  await page.keyboard.down('Control');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Control');
  await page.waitForFunction(() => window.tinkraTest.audio().playing);
  const start = await page.evaluate(() => window.tinkraTest.audio());
  const seen = [];
  while ((await page.evaluate(() => window.tinkraTest.audio().time)) < start.time + 2.6) {
    seen.push(await page.evaluate(() => window.tinkraTest.audio().position));
    await sleep(100);
  }
  assert.ok(seen.every((p) => p >= 2 && p <= 4), `positions ${seen.map((p) => p.toFixed(2)).join(' ')}`);
  assert.ok(seen.some((p, k) => k > 0 && p < seen[k - 1]), 'the loop went round');
  await page.click('#loop');
  await stopIfPlaying();
});

test('the animation loop sleeps when nothing plays', async () => {
  await newScore('T120 L4 C D E F\n');
  await page.evaluate(() => {
    window.frames = 0;
    const ask = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (fn) => { ++window.frames; return ask(fn); };
  });
  const framesIn = async (ms) => {
    const before = await page.evaluate(() => window.frames);
    await sleep(ms);
    return (await page.evaluate(() => window.frames)) - before;
  };
  assert.equal(await framesIn(500), 0, 'no frames while stopped');
  await page.click('#play');
  assert.ok(await framesIn(500) > 5, 'frames while playing');
  await page.click('#play');
  await sleep(100);
  assert.equal(await framesIn(500), 0, 'no frames after a stop');
});

test('a reload restores the edit, and the way back to the example is there', async () => {
  await newScore('T90 O5 L8 C E G E C4 ; kept\n');
  await sleep(500);
  await page.reload();
  await renderFinished();
  assert.equal(await page.evaluate(() => window.tinkraTest.text()), 'T90 O5 L8 C E G E C4 ; kept\n');
  await page.click('#first');
  await renderFinished();
  const first = 'T120 O4 L8 C E G >C <G E C4 , O3 C1\n';
  assert.equal(await page.evaluate(() => window.tinkraTest.text()), first);
  await sleep(500);
  await page.reload();
  await renderFinished();
  assert.equal(await page.evaluate(() => window.tinkraTest.text()), first);
});

test('a share link opened in a fresh browser gives the same score; a score too large for a link is told so', async () => {
  const text = 'T150 O4 L16 C D E F G A B >C ; shared ünïcode\n<C1 , O3 C2 G2\n';
  await newScore(text);
  await page.click('#share');
  await page.waitForFunction(() => /link to this score/.test(document.getElementById('notice').textContent));
  const link = await page.evaluate(() => location.href);
  assert.match(link, /#s=[A-Za-z0-9_-]+$/);
  const fresh = await browser.createBrowserContext();
  try {
    const other = await fresh.newPage();
    await other.goto(link);
    await renderFinished(other);
    const got = await other.evaluate(() => window.tinkraTest.text());
    assert.equal(got, text);
  } finally {
    await fresh.close();
  }
  // Random letters compress badly: far past what a link holds.
  const pick = randomSource(20);
  let big = '';
  for (let i = 0; i < 30000; ++i) big += 'CDEFGAB'[pick(0, 6)] + String(pick(1, 64));
  await page.evaluate((t) => window.tinkraTest.replace(t), big);
  await page.click('#share');
  await page.waitForFunction(() => /too large for a link/.test(document.getElementById('notice').textContent));
  assert.match(await page.$eval('#notice', (n) => n.textContent), /the link would be \d+\.\d KB \(\d+\.\d KB of score\)/);
  await page.click('#first');
  await renderFinished();
});

test('at 390 px the page does not scroll sideways and the messages are one tap away', async () => {
  await page.setViewport({ width: 390, height: 844 });
  try {
    await page.click('#first');
    await renderFinished();
    await page.evaluate(() => window.tinkraTest.edit({ from: 0, insert: `${'C D E F G A B '.repeat(40)} X\n` }));
    await sleep(400);
    await renderFinished();
    const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    assert.equal(widths[0], widths[1], `scrollWidth ${widths[0]} in a window ${widths[1]} wide`);
    assert.equal(await page.$eval('#to-messages', (a) => getComputedStyle(a).display !== 'none'), true);
    await page.click('#to-messages');
    await page.waitForFunction(() => {
      const box = document.getElementById('messages').getBoundingClientRect();
      return box.top >= 0 && box.top < window.innerHeight;
    });
    await clickRollAt(1.0);
    await page.screenshot({ path: path.join(output, 'page-390.png'), fullPage: true });
  } finally {
    await page.setViewport({ width: 1280, height: 760 });
    await page.click('#first');
    await renderFinished();
  }
});

test('every control is reached by Tab with a visible focus, and the messages are walked by keys', async () => {
  await typeScore('O4 C X D\nO9 C\n');
  await page.waitForFunction(() => document.querySelectorAll('#messages li.place').length >= 2, { timeout: 20000 });
  await renderFinished();
  // Each element named as the Tab loop below names the focused one.
  const keyOf = (el) => `${el.tagName}#${el.id}.${el.className}:${el.getAttribute('aria-label') ?? el.textContent.slice(0, 20)}`;
  const controls = await page.evaluate((keyOfText) => {
    const name = new Function(`return ${keyOfText}`)();
    return [...document.querySelectorAll(
      'button:not([disabled]), input:not([disabled]), select, a[href], #roll, .cm-content, #messages li[tabindex="0"]')]
      .filter((el) => !el.closest('dialog') && (el.getClientRects().length > 0 || el.id === 'open')).map(name);
  }, keyOf.toString());
  await page.evaluate(() => { document.activeElement?.blur(); window.scrollTo(0, 0); });
  const reached = new Set();
  const unseen = [];
  for (let i = 0; i < controls.length + 10; ++i) {
    await page.keyboard.press('Tab');
    const focus = await page.evaluate((keyOfText) => {
      const el = document.activeElement;
      const style = getComputedStyle(el.id === 'open' ? el.nextElementSibling : el);
      const key = new Function(`return ${keyOfText}`)()(el);
      return { key, outline: style.outlineStyle !== 'none' || el.classList.contains('cm-content') };
    }, keyOf.toString());
    if (focus.key.startsWith('BODY')) continue;  // past the last control, out of the page
    if (!focus.outline) unseen.push(focus.key);
    reached.add(focus.key);
    // The editor takes Tab as text no more than a browser's other fields do:
    // Escape then Tab leaves it.
    if (focus.key.startsWith('DIV#.cm-content')) await page.keyboard.press('Escape');
  }
  assert.deepEqual(controls.filter((c) => !reached.has(c)), [], 'controls not reached by Tab');
  assert.deepEqual(unseen, [], 'focus without a visible outline');
  // The messages: arrows move between them, Enter goes to the place.
  await page.focus('#messages li[tabindex="0"]');
  await page.keyboard.press('ArrowDown');
  const second = await page.evaluate(() => document.activeElement.textContent);
  assert.match(second, /first\.mml:2:1: error/);
  await page.keyboard.press('Enter');
  const cursor = await page.evaluate(() => window.tinkraTest.cursor());
  assert.equal(cursor, 'O4 C X D\n'.length, 'the cursor is on the message\'s command');
});

test('the help holds the language document and the keys; hovering a command tells its meaning', async () => {
  await newScore('T150 O4 C\n');
  await page.keyboard.press('F1');
  await page.waitForFunction(() => document.getElementById('help-dialog').open);
  const markdown = readFileSync(path.join(TOP, 'docs/score-language.md'), 'utf8');
  const headings = markdown.split('\n').filter((l) => /^##+ /.test(l)).map((l) => l.replace(/^#+ /, ''));
  const shown = await page.$$eval('#reference h3, #reference h4', (hs) => hs.map((h) => h.textContent));
  assert.deepEqual(shown, headings);
  assert.match(await page.$eval('#help-dialog', (d) => d.textContent), /Shift-Ctrl-Enter/);
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#help-dialog', (d) => d.open), false);
  const box = await page.evaluate(() => {
    const r = document.createRange();
    const text = document.querySelector('.cm-line').firstChild;
    const node = text.nodeType === 3 ? text : text.firstChild;
    r.setStart(node, 0);
    r.setEnd(node, 1);
    const b = r.getBoundingClientRect();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  });
  await page.mouse.move(box.x, box.y);
  await page.waitForSelector('.cm-command-help', { timeout: 5000 });
  assert.match(await page.$eval('.cm-command-help', (h) => h.textContent), /tempo in quarter notes per minute/);
  await page.mouse.move(0, 0);
});

// The files of a zip whose entries are stored: { name: bytes }.
function unzip(bytes) {
  const files = {};
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let at = 0; view.getUint32(at, true) === 0x04034b50;) {
    const size = view.getUint32(at + 18, true);
    const nameLength = view.getUint16(at + 26, true);
    const body = at + 30 + nameLength + view.getUint16(at + 28, true);
    files[bytes.subarray(at + 30, at + 30 + nameLength).toString()] = bytes.subarray(body, body + size);
    at = body + size;
  }
  return files;
}

async function downloaded(file) {
  for (let i = 0; i < 200 && !existsSync(file); ++i) await sleep(50);
  assert.ok(existsSync(file), `${path.basename(file)} was downloaded`);
  await sleep(100);
  return readFileSync(file);
}

test('solo leaves the other voices out as the program does, and the stems are each voice alone in one zip', async () => {
  const downloads = path.join(work, 'stems');
  mkdirSync(downloads, { recursive: true });
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const text = 'T120 O4 L8 C E G E , O3 L4 C G , , V12 L2 >C\n';
  await page.click('#first');
  await renderFinished();
  await newScore(text);
  await page.click('#stems');
  const files = unzip(await downloaded(path.join(downloads, 'first-stems.zip')));
  assert.deepEqual(Object.keys(files), ['first.1.wav', 'first.2.wav', 'first.4.wav'], 'the voices that sound');
  for (const [name, bytes] of Object.entries(files)) {
    const voice = Number(/\.(\d)\.wav$/.exec(name)[1]);
    const native = nativeConvert(work, Buffer.from(text), { mutedVoices: ~(1 << (voice - 1)) & 0x3f });
    assert.equal(native.status, 0);
    assert.ok(Buffer.compare(Buffer.from(bytes), native.wave) === 0, `${name}: the program's bytes`);
  }
  await page.click('#solo label:nth-child(3) input');
  await page.click('#mute label:nth-child(2) input');
  await renderFinished();
  await sleep(400);
  await renderFinished();
  await page.click('#download');
  const wave = await downloaded(path.join(downloads, 'first.wav'));
  // Solo 2 with voice 1 muted too: only voice 2.
  const native = nativeConvert(work, Buffer.from(text), { mutedVoices: 0x3f & ~2 });
  assert.ok(Buffer.compare(wave, native.wave) === 0, 'solo: the program\'s bytes');
  for (const box of ['#solo label:nth-child(3) input', '#mute label:nth-child(2) input']) await page.click(box);
  await renderFinished();
});

test('the page people get carries no test hook; the tests\' build does', { skip: !process.env.TINKRA_WEB_RELEASE_DIR }, () => {
  const release = readFileSync(path.join(process.env.TINKRA_WEB_RELEASE_DIR, 'app.js'), 'utf8');
  assert.ok(!release.includes('tinkraTest'), 'no hook in the release page');
  assert.ok(readFileSync(path.join(WEB_DIR, 'app.js'), 'utf8').includes('tinkraTest'));
  assert.ok(existsSync(path.join(process.env.TINKRA_WEB_RELEASE_DIR, 'reference.json')));
});
