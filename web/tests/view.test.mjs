// What the page shows of the music in headless Chromium: long lines wrapped
// and the voices in columns (kept with the score), the line that plays kept
// in view, the roll's keyboard and its lit notes, a note clicked played from,
// the master volume and the output's level.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { TOP } from './core-loader.mjs';
import {
  clickRollAt, newScore, output, renderFinished, session, stopIfPlaying, usePage,
} from './page-support.mjs';

let page;
usePage((opened) => { page = opened; });

const SIX = readFileSync(path.join(TOP, 'examples/six-voices.mml'), 'utf8');

async function openExample(name) {
  await page.select('#examples', name);
  await page.waitForFunction((n) => document.getElementById('name').textContent === n, {}, name);
  await renderFinished();
}

// How far the editor's text reaches past its width, in pixels.
const overflow = () => page.$eval('.cm-scroller', (s) => s.scrollWidth - s.clientWidth);

// The left and right edges of each voice's box on each line that has boxes:
// [[{ left, right }]] in pixels.
const boxes = () => page.$$eval('.cm-content .cm-line', (lines) => lines
  .map((line) => [...line.querySelectorAll(':scope > .cm-voice-box')].map((b) => {
    const r = b.getBoundingClientRect();
    return { left: r.left, right: r.right };
  }))
  .filter((row) => row.length > 0));

const pressed = (id) => page.$eval(`#${id}`, (b) => b.getAttribute('aria-pressed'));

test('a six-voice line wraps at 1280 px; in columns each voice stands under the same voice of the line before', async () => {
  await page.setViewport({ width: 1280, height: 800 });
  await openExample('six-voices.mml');
  assert.equal(await pressed('wrap'), 'true', 'wrap is on at first');
  assert.ok(await overflow() <= 0, `the text runs ${await overflow()} px past the editor`);
  // Off, the long lines run out of sight.
  await page.click('#wrap');
  assert.ok(await overflow() > 100, 'without wrap the six voices do not fit');
  await page.click('#wrap');

  await page.click('#columns');
  assert.equal(await pressed('columns'), 'true');
  const rows = await boxes();
  const voiceLines = SIX.split('\n').filter((l) => (l.split(';')[0].match(/,/g) ?? []).length === 5);
  assert.equal(rows.length, voiceLines.length, 'every line of six voices is in columns, and no comment line');
  for (const [k, row] of rows.entries()) {
    assert.equal(row.length, 6, `line ${k}: six boxes`);
    for (let v = 0; v < 6; ++v) {
      assert.ok(Math.abs(row[v].left - rows[0][v].left) < 1, `voice ${v + 1} of line ${k} stands under the first's`);
      if (v > 0) assert.ok(row[v].left >= row[v - 1].right, `voice ${v + 1} of line ${k} starts after voice ${v}`);
    }
  }
  assert.ok(await overflow() <= 0, 'the columns fit the editor');
  assert.equal(await page.evaluate(() => window.tinkraTest.text()), SIX, 'the text is as it was');
  await page.screenshot({ path: path.join(output, 'columns-1280.png') });

  // Without wrap the columns keep each voice's widest text, and line up still.
  await page.click('#wrap');
  const unwrapped = await boxes();
  for (const row of unwrapped) row.forEach((b, v) => assert.ok(Math.abs(b.left - unwrapped[0][v].left) < 1));
  await page.click('#wrap');
  await page.click('#columns');
  assert.deepEqual(await boxes(), [], 'columns off: no boxes');
});

test('the columns view is kept with the score: over a reload and in its share link, and a new score starts without', async () => {
  // Line 2's second voice is empty: its box stands in its column still.
  await newScore('T120 C D E , G , O3 C\nE F G ,   , C\n');
  await page.click('#columns');
  await sleep(400);
  await page.reload();
  await renderFinished();
  assert.equal(await pressed('columns'), 'true', 'after a reload');
  const rows = await boxes();
  assert.equal(rows.length, 2);
  rows[1].forEach((b, v) => assert.ok(Math.abs(b.left - rows[0][v].left) < 1, `voice ${v + 1} lines up`));
  await page.click('#share');
  await page.waitForFunction(() => /link to this score/.test(document.getElementById('notice').textContent));
  const link = await page.evaluate(() => location.href);
  const fresh = await session.browser.createBrowserContext();
  try {
    const other = await fresh.newPage();
    await other.goto(link);
    await other.waitForFunction(() => document.body.dataset.render === 'done', { timeout: 60000 });
    assert.equal(await other.$eval('#columns', (b) => b.getAttribute('aria-pressed')), 'true', 'the link shows it in columns');
  } finally {
    await fresh.close();
  }
  await openExample('scale.mml');
  assert.equal(await pressed('columns'), 'false', 'an example opens as text');
});

test('while it plays, the line that plays is scrolled into view, unless the person scrolls away', async () => {
  await page.setViewport({ width: 1280, height: 800 });
  // Sixty lines of half a second each.
  const text = Array.from({ length: 60 }, (_, k) => `T240 L16 C D E F G A B >C< ; line ${k + 1}\n`).join('');
  await page.evaluate((t) => {
    window.tinkraTest.replace(t);
    window.tinkraTest.select(0, 0);
    document.querySelector('.cm-scroller').scrollTop = 0;
  }, text);
  await sleep(400);
  assert.equal(await renderFinished(), 'done');
  const markInView = () => page.evaluate(() => {
    const mark = document.querySelector('.cm-sounding');
    const view = document.querySelector('.cm-scroller').getBoundingClientRect();
    if (!mark) return false;
    const box = mark.getBoundingClientRect();
    return box.top >= view.top && box.bottom <= view.bottom;
  });
  const top = () => page.$eval('.cm-scroller', (s) => s.scrollTop);
  assert.equal(await top(), 0);
  await clickRollAt(20);  // line 41
  await page.click('#play');
  await page.waitForFunction(() => window.tinkraTest.audio().playing);
  await page.waitForFunction(() => {
    const mark = document.querySelector('.cm-sounding');
    const view = document.querySelector('.cm-scroller').getBoundingClientRect();
    return mark && mark.getBoundingClientRect().top >= view.top && mark.getBoundingClientRect().bottom <= view.bottom;
  }, { timeout: 5000 });
  assert.ok(await top() > 0, 'scrolled down to line 41');

  // The person scrolls back to the top: the editor stays there.
  const box = await (await page.$('.cm-scroller')).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel({ deltaY: -5000 });
  await page.waitForFunction(() => document.querySelector('.cm-scroller').scrollTop === 0);
  assert.equal(await page.evaluate(() => window.tinkraTest.following()), false);
  const played = await page.evaluate(() => window.tinkraTest.audio().position);
  await page.waitForFunction((p) => window.tinkraTest.audio().position > p + 1.2, {}, played);
  assert.equal(await top(), 0, 'the editor stays where the person scrolled');
  assert.equal(await markInView(), false);
  // Play again: followed again.
  await page.click('#play');
  await page.click('#play');
  await page.waitForFunction(() => window.tinkraTest.following() && document.querySelector('.cm-scroller').scrollTop > 0,
    { timeout: 5000 });
  await stopIfPlaying();
});

test('the roll names its pitches and lights the notes that sound; a note clicked goes to its command and plays from it', async () => {
  const text = 'T120 L4 O4 C E G >C , O3 L1 C\n';
  await newScore(text);
  const labels = await page.evaluate(() => window.tinkraTest.pitchLabels());
  const named = Object.fromEntries(labels.map((l) => [l.name, l]));
  for (const [name, note] of [['C3', 24], ['C4', 36], ['C5', 48]]) {
    assert.equal(named[name]?.note, note, `${name} is named, at note ${note}: ${labels.map((l) => l.name)}`);
  }
  // Every name stands at its own place, higher notes higher up.
  for (let k = 1; k < labels.length; ++k) assert.ok(labels[k].y < labels[k - 1].y, 'names in order of pitch');

  // Stopped at 1.25 s: voice 1's G and voice 2's C are lit.
  await clickRollAt(1.25);
  await page.waitForFunction(() => window.tinkraTest.lit().length === 2);
  assert.deepEqual(await page.evaluate(() => window.tinkraTest.lit()), [{ voice: 0, note: 43 }, { voice: 1, note: 24 }]);

  // A click on C5, at the height its name stands, in the middle of the note.
  const { start, span } = await page.evaluate(() => window.tinkraTest.view());
  const notes = await (await page.$('.roll-notes')).boundingBox();
  const canvas = await (await page.$('#roll')).boundingBox();
  await page.mouse.click(notes.x + ((1.75 - start) / span) * notes.width, canvas.y + named.C5.y);
  await page.waitForFunction(() => window.tinkraTest.audio().playing, { timeout: 5000 });
  assert.equal(await page.evaluate(() => window.tinkraTest.cursor()), text.indexOf('>C') + 1, 'the cursor is on the note\'s command');
  const from = await page.evaluate(() => window.tinkraTest.audio().position);
  assert.ok(from >= 1.49 && from < 1.8, `playing from the note's start, 1.5 s: ${from}`);
  await stopIfPlaying();
  await page.screenshot({ path: path.join(output, 'roll-1280.png') });
});

test('the master volume sets the gain of what is heard and is kept; the meter shows the level while it plays', async () => {
  await newScore('T60 V15 L1 O4 C D E F , V15 L1 O3 G A B >C\n');
  await page.$eval('#volume', (v) => {
    v.value = '50';
    v.dispatchEvent(new Event('input'));
  });
  await clickRollAt(0);
  await page.click('#play');
  await page.waitForFunction(() => window.tinkraTest.audio().playing);
  await page.waitForFunction(() => Math.abs(window.tinkraTest.audio().volume - 0.25) < 0.01, { timeout: 5000 });
  await page.waitForFunction(() => Number(document.getElementById('meter').getAttribute('aria-valuenow')) > 0,
    { timeout: 5000 });
  const playing = await page.evaluate(() => window.tinkraTest.audio().level);
  assert.ok(playing > 0 && playing <= 0.25 + 1e-6, `the level after the volume: ${playing}`);
  await stopIfPlaying();
  await page.waitForFunction(() => document.getElementById('meter').getAttribute('aria-valuenow') === '0');
  await page.reload();
  await renderFinished();
  assert.equal(await page.$eval('#volume', (v) => v.value), '50', 'kept over a reload');
  await page.$eval('#volume', (v) => {
    v.value = '80';
    v.dispatchEvent(new Event('input'));
  });
});
