// The page in headless Chromium: marks at the right place as you type, the
// downloaded WAVE equal to the program's, playback, a long score converting
// while the page answers, and bad input refused with a clear message.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, beforeEach, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchBrowser, serve } from './browser.mjs';
import { optionTable } from '../src/core.js';
import { loadCore, TOP, WEB_DIR } from './core-loader.mjs';
import { NATIVE, nativeConvert, tempDir } from './support.mjs';

// The long score the build writes beside the program (bench/make_workload).
const SCORES = process.env.TINKRA_BENCH_SCORES ?? path.join(path.dirname(NATIVE), 'bench');
const BENCH_60 = path.resolve(TOP, SCORES, 'workload_60min.mml');
const work = tempDir();
// Screenshots go to TINKRA_TEST_OUTPUT when it is given, else beside the
// test's other files.
const output = process.env.TINKRA_TEST_OUTPUT ?? path.join(work, 'output');
mkdirSync(output, { recursive: true });

// Lets a test hold back the workers' 'checked' answers (the messages of a
// whole score) while window.holdChecks is true; window.heldChecks delivers them.
function holdChecks() {
  window.holdChecks = false;
  window.heldChecks = [];
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    set onmessage(handler) {
      super.onmessage = (event) => {
        if (window.holdChecks && event.data?.type === 'checked') window.heldChecks.push(() => handler(event));
        else handler(event);
      };
    }

    get onmessage() { return super.onmessage; }
  };
}

let site;
let browser;
let page;
const pageErrors = [];

before(async () => {
  site = await serve(WEB_DIR);
  browser = await launchBrowser();
  page = await browser.newPage();
  page.on('pageerror', (error) => pageErrors.push(error.message));
  // Opening an example over typed work asks first: yes.
  page.on('dialog', (dialog) => dialog.accept());
  await page.evaluateOnNewDocument(holdChecks);
  await page.setViewport({ width: 1280, height: 760 });
  await page.goto(site.url);
  await renderFinished();
});

after(async () => {
  await browser?.close();
  await site?.close();
});

// An error on the page counts against the test during which it was raised.
beforeEach(() => { pageErrors.length = 0; });
afterEach(() => {
  assert.deepEqual(pageErrors.splice(0), [], 'errors on the page');
});

// Waits until the newest conversion is over: 'done', 'stopped' or 'failed'.
async function renderFinished(timeout = 60000) {
  await page.waitForFunction(
    () => ['done', 'stopped', 'failed'].includes(document.body.dataset.render),
    { timeout, polling: 50 },
  );
  return page.evaluate(() => document.body.dataset.render);
}

// Replaces the editor's text by typing `text`.
async function typeScore(text) {
  await page.click('.cm-content');
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
  await page.keyboard.type(text);
}

// The editor's error marks as { line, column, text } (both from 1).
function errorMarks() {
  return page.evaluate(() => [...document.querySelectorAll('.cm-lintRange-error')].map((mark) => {
    const line = mark.closest('.cm-line');
    const lines = [...document.querySelectorAll('.cm-content .cm-line')];
    const before = document.createRange();
    before.setStart(line, 0);
    before.setEndBefore(mark);
    return { line: lines.indexOf(line) + 1, column: before.toString().length + 1, text: mark.textContent };
  }));
}

test('an error is marked at its line and column as it is typed, and the mark goes when it is fixed', async () => {
  await typeScore('T120 L8 C D E F\nO4 C E O9');
  await page.waitForFunction(() => document.querySelector('.cm-lintRange-error'), { timeout: 20000 });
  assert.deepEqual(await errorMarks(), [{ line: 2, column: 8, text: 'O9' }]);
  assert.ok(await page.$('.cm-gutter-lint .cm-lint-marker-error'), 'the gutter marks the line');
  const listed = await page.$$eval('#messages li.error', (items) => items.map((li) => li.textContent));
  assert.equal(listed.length, 1);
  // All the text replaced: a new score, no longer the example's name.
  assert.match(listed[0], /^untitled\.mml:2:8: error: .*"O9"/);

  await page.keyboard.press('Backspace');
  await page.keyboard.type('5');
  await page.waitForFunction(() => !document.querySelector('.cm-lintRange-error'), { timeout: 20000 });
  assert.equal(await renderFinished(), 'done');
  assert.equal(await page.$('.cm-gutter-lint .cm-lint-marker-error'), null);
});

test('every error of a line is marked, and the musicians\' warnings are listed', async () => {
  await typeScore('O4 C4 R+4 L8. C , V16 C');
  await page.waitForFunction(() => document.querySelectorAll('.cm-lintRange-error').length === 3,
    { timeout: 20000 });
  assert.deepEqual(await errorMarks(), [
    { line: 1, column: 7, text: 'R+4' }, { line: 1, column: 11, text: 'L8.' },
    { line: 1, column: 19, text: 'V16' },
  ]);
  const listed = await page.$$eval('#messages li', (items) => items.map((li) => li.textContent));
  assert.ok(listed.some((text) => /:1:15: warning: Note of the same pitch right after another/.test(text)), listed.join('\n'));
  assert.ok(listed.some((text) => /:1:24: warning: Voice ends before the last of its line: voice 2 ends/.test(text)), listed.join('\n'));
});

test('marks of a check that took its text before an edit land where their command went', async () => {
  await typeScore('T120 L8 C D E F\nO4 C E O9');
  await page.waitForFunction(() => document.querySelector('.cm-lintRange-error'), { timeout: 20000 });
  assert.equal(await renderFinished(), 'stopped');
  try {
    // The same text converted again, its messages held back until two lines
    // have been put above it and a rest before the command.
    await page.evaluate(() => { window.holdChecks = true; });
    await page.click('#tempo-adjust');
    await page.waitForFunction(() => window.heldChecks.length === 1, { timeout: 20000 });
    await page.evaluate(() => {
      window.tinkraTest.edit([{ from: 0, insert: 'R\nR\n' }, { from: 16, insert: 'R ' }]);
      window.heldChecks.shift()();
    });
    assert.deepEqual(await errorMarks(), [{ line: 4, column: 10, text: 'O9' }]);
  } finally {
    await page.evaluate(() => {
      window.holdChecks = false;
      for (const deliver of window.heldChecks.splice(0)) deliver();
    });
    await page.click('#tempo-adjust');
  }
  assert.equal(await page.$eval('#tempo-adjust', (box) => box.checked), false);
  await renderFinished();
});

test('an example from the menu downloads as the WAVE file the program writes, in either rendering', async () => {
  const downloads = path.join(work, 'downloads');
  mkdirSync(downloads, { recursive: true });
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.select('#examples', 'demo.mml');
  await page.waitForFunction(() => document.getElementById('name').textContent === 'demo.mml');
  assert.equal(await renderFinished(), 'done');
  await page.click('#download');
  const file = path.join(downloads, 'demo.wav');
  for (let i = 0; i < 200 && !existsSync(file); ++i) await sleep(50);
  assert.ok(existsSync(file), 'demo.wav was downloaded');
  const demo = readFileSync(path.join(TOP, 'examples/demo.mml'));
  const native = nativeConvert(work, demo);
  assert.equal(native.status, 0);
  assert.ok(Buffer.compare(readFileSync(file), native.wave) === 0, 'the same bytes as the program');

  // Band-limited, in 16 bits.
  rmSync(file);
  await page.click('#band-limited');
  await page.waitForFunction(() => / 16-bit$/.test(document.getElementById('status').textContent));
  assert.equal(await renderFinished(), 'done');
  await page.click('#download');
  for (let i = 0; i < 200 && !existsSync(file); ++i) await sleep(50);
  const bandLimited = nativeConvert(work, demo, { bandLimited: true, bits: 16 });
  assert.equal(bandLimited.status, 0);
  assert.ok(Buffer.compare(readFileSync(file), bandLimited.wave) === 0, 'the same bytes as the program');

  // The minimum-phase step at 22050 Hz, where the rate would take the linear one.
  rmSync(file);
  await page.select('#phase', 'minimum');
  await sleep(100);
  assert.equal(await renderFinished(), 'done');
  await page.click('#download');
  for (let i = 0; i < 200 && !existsSync(file); ++i) await sleep(50);
  const minimum = nativeConvert(work, demo, { bandLimited: true, bits: 16, phase: 'minimum' });
  assert.equal(minimum.status, 0);
  assert.ok(Buffer.compare(minimum.wave, bandLimited.wave) !== 0, 'the step changes the samples');
  assert.ok(Buffer.compare(readFileSync(file), minimum.wave) === 0, 'the same bytes as the program');
  await page.select('#phase', 'rate');
  await page.click('#band-limited');
  await page.waitForFunction(() => / 8-bit$/.test(document.getElementById('status').textContent));
});

test('Play starts the sound: the audio context runs and its clock advances', async (t) => {
  // A last line with a warning, which the conversion goes past.
  await page.click('.cm-content');
  await page.keyboard.down('Control');
  await page.keyboard.press('End');
  await page.keyboard.up('Control');
  await page.keyboard.type('O5 L16 C E G X >C');
  await page.waitForFunction(() => document.querySelector('.cm-lintRange-warning'), { timeout: 20000 });
  assert.equal(await renderFinished(), 'done');

  await page.click('#play');
  await page.waitForFunction(() => window.tinkraTest.audio().state === 'running', { timeout: 10000 });
  const first = await page.evaluate(() => window.tinkraTest.audio());
  assert.equal(first.playing, true);
  await page.waitForFunction((t) => window.tinkraTest.audio().time > t + 0.5, { timeout: 10000 }, first.time);
  assert.equal(await page.$eval('#play', (b) => b.textContent), 'Stop');
  assert.equal(await page.$eval('#playhead', (m) => m.hidden), false, 'the play position is marked');
  await page.screenshot({ path: path.join(output, 'page.png') });
  t.diagnostic(`screenshot: ${path.join(output, 'page.png')}`);
  await page.click('#play');
  assert.equal(await page.evaluate(() => window.tinkraTest.audio().playing), false);
});

test('the page answers input while the 60-minute score converts', async () => {
  assert.ok(existsSync(BENCH_60), `no ${BENCH_60}: the build writes it (make build)`);
  try {
    // At 44100 Hz: twice the work, so the conversion surely outlasts the keys.
    await page.$eval('#rate', (box) => { box.value = ''; });
    await page.type('#rate', '44100');
    await page.waitForFunction(() => / 44100 Hz/.test(document.getElementById('status').textContent));
    const input = await page.$('#open');
    await input.uploadFile(BENCH_60);
    await page.waitForFunction(() => document.getElementById('name').textContent === 'workload_60min.mml');
    await page.waitForFunction(() => document.body.dataset.render === 'rendering', { polling: 'mutation' });
    // A key that moves the cursor changes nothing to convert: the conversion
    // under way goes on while the page handles it.
    await page.click('.cm-content');
    const before = await page.evaluate(() => window.tinkraTest.cursor());
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    const answered = await page.evaluate(() => ({
      cursor: window.tinkraTest.cursor(), render: document.body.dataset.render,
    }));
    assert.notEqual(answered.cursor, before, 'the cursor moved');
    assert.equal(answered.render, 'rendering', 'while the conversion was still running');
    assert.equal(await renderFinished(120000), 'done');
    assert.match(await page.$eval('#status', (s) => s.textContent), /^6\d:\d\d\.\d of sound, 44100 Hz/);
  } finally {
    // The tests after this one convert at the page's own rate.
    await page.$eval('#rate', (box) => {
      box.value = '22050';
      box.dispatchEvent(new Event('input'));
    });
  }
});

test('the options\' controls are named, bounded and filled by the library\'s list, and its range refuses a rate', async () => {
  const table = new Map(optionTable(await loadCore()).map((o) => [o.name, o]));
  const controls = await page.$$eval('.controls [id]:not(datalist)', (all) => all.map((c) => c.id));
  assert.deepEqual(controls.filter((id) => !table.has(id)), [], 'each control is named as its option');
  // Each says what its option does in the words of the program's --help.
  const titles = await page.$$eval('.controls [id]:not(datalist)', (all) =>
    all.map((c) => [c.id, (c.closest('label') ?? c).title]));
  for (const [id, title] of titles) {
    const help = table.get(id).help;
    assert.equal(title, help[0].toUpperCase() + help.slice(1), id);
  }
  assert.match(titles.find(([id]) => id === 'bits')[1], /^Its sample width; 24 has room for any score /);
  const places = await page.$$eval('#pan input', (all) => all.map((p) => [Number(p.min), Number(p.max)]));
  assert.deepEqual(places[0], [table.get('pan').lowest, table.get('pan').highest]);
  const rate = table.get('rate');
  const box = await page.$eval('#rate', (r) => ({ min: r.min, max: r.max, value: r.value }));
  assert.deepEqual(box, { min: String(rate.lowest), max: String(rate.highest), value: rate.defaultValue });
  const choices = (id) => page.$eval(`#${id}`, (s) => [...s.options].map((o) => o.value));
  assert.deepEqual(await choices('bits'), table.get('bits').choices);
  assert.deepEqual(await choices('phase'), ['rate', ...table.get('phase').choices]);
  assert.equal(await page.$eval('#bits', (s) => s.options[s.selectedIndex].value), table.get('bits').defaultValue);
  // What goes with the band-limited rendering only waits for it.
  for (const id of ['bits', 'phase']) {
    assert.ok(table.get(id).needs.includes('band-limited'));
    assert.equal(await page.$eval(`#${id}`, (s) => s.disabled), true, id);
  }
  const setRate = (value) => page.$eval('#rate', (r, v) => {
    r.value = v;
    r.dispatchEvent(new Event('input'));
  }, value);
  try {
    await setRate(String(rate.highest + 1));
    await page.waitForFunction((text) => document.getElementById('status').textContent === text, {},
      `The rate is a whole number of Hz from ${rate.lowest} to ${rate.highest}.`);
  } finally {
    await setRate(rate.defaultValue);
    await page.waitForFunction(() => / 8-bit$/.test(document.getElementById('status').textContent));
  }
});

test('bad input is refused with a clear message and nothing of it becomes HTML', async () => {
  // Tens of megabytes pasted.
  const before = await page.evaluate(() => document.querySelector('.cm-content').textContent.length);
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/plain', 'C D E F '.repeat(4 * 1024 * 1024));
    document.querySelector('.cm-content').dispatchEvent(
      new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  assert.match(await page.$eval('#notice', (n) => n.textContent), /pasted text is 32\.0 MB.*Nothing was pasted/);
  assert.equal(await page.evaluate(() => document.querySelector('.cm-content').textContent.length), before);

  // A file that is not text.
  const binary = path.join(work, 'picture.mml');
  writeFileSync(binary, Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48]));
  await (await page.$('#open')).uploadFile(binary);
  await page.waitForFunction(() => /not a text file/.test(document.getElementById('notice').textContent));

  // A file that is gone when the page reads it.
  await (await page.$('#open')).uploadFile(path.join(work, 'gone.mml'));
  await page.waitForFunction(() => /^gone\.mml could not be read \(.+\)\. Nothing was opened\.$/
    .test(document.getElementById('notice').textContent));

  // Markup in the score stays text in the messages.
  await typeScore('<img src=x onerror="window.injected=1">C\n');
  await page.waitForFunction(() => document.querySelectorAll('#messages li.warning, #messages li.error').length > 0,
    { timeout: 20000 });
  await renderFinished();
  assert.equal(await page.$$eval('#messages img, #notice img, #status img', (found) => found.length), 0);
  assert.equal(await page.evaluate(() => window.injected), undefined);
  assert.deepEqual(pageErrors, []);
});
