// The page as an instrument in headless Chromium, while it plays: the
// sounding commands marked from the audio clock, seeking on the roll, music
// that plays on through a typo, playing from the cursor and in a loop, and an
// animation loop that sleeps when nothing plays.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  clickRollAt, marks, newScore, output, renderFinished, session, stopIfPlaying, usePage,
} from './page-support.mjs';

let page;
usePage((opened) => { page = opened; });

// Voice 1: four quarter notes of half a second each; voice 2: two half notes.
const KNOWN = 'T120 L4 C D E F , L2 G A\n';

test('the marks are on the commands sounding at a time the roll is clicked, and the playhead moves there', async () => {
  await newScore(KNOWN);
  const cases = [[0.25, { 1: 'C', 2: 'G' }], [1.25, { 1: 'E', 2: 'A' }], [1.75, { 1: 'F', 2: 'A' }]];
  for (const [seconds, want] of cases) {
    await clickRollAt(seconds);
    await page.waitForFunction((s) => Math.abs(window.tinkraTest.audio().position - s) < 0.05, {}, seconds);
    // The marks follow on the next frame: waited for until they are the
    // ones wanted (the same number of marks may still be the last place's).
    const wanted = JSON.stringify(want);
    await page.waitForFunction((w) => JSON.stringify(Object.fromEntries([...document.querySelectorAll('.cm-sounding')]
      .map((m) => [/cm-voice-(\d)/.exec(m.className)[1], m.textContent]))) === w, { timeout: 5000 }, wanted);
    assert.deepEqual(await marks(), want, `at ${seconds} s`);
    const readout = /^0:0(\d\.\d) \/ 0:02\.0$/.exec(await page.$eval('#time', (t) => t.textContent));
    assert.ok(readout && Math.abs(Number(readout[1]) - seconds) <= 0.1, `the time readout ${readout?.[0]}`);
    const head = await page.$eval('#playhead', (p) => ({ hidden: p.hidden, left: parseFloat(p.style.left) }));
    assert.equal(head.hidden, false);
    assert.ok(Math.abs(head.left - (seconds / 2) * 100) < 2, `playhead at ${head.left}%`);
  }
});

test('the roll zooms and scrolls by buttons, wheel and keys, and its keys seek', async () => {
  await newScore('T120 L4 C D E F G A B >C C D E F G A B >C C D E F G A B >C C D E F G A B >C\n');
  const view = () => page.evaluate(() => window.tinkraTest.view());
  // About 16 s: the tempo runs 0.2 % slow at this rate.
  const near = (got, want, what) => assert.ok(Math.abs(got - want) < 0.1, `${what}: ${got}, not ${want}`);
  const whole = await view();
  near(whole.start, 0, 'start');
  near(whole.span, 16, 'a short score is shown whole');
  await page.click('#zoom-in');
  const zoomed = await view();
  near(zoomed.start, 4, 'zoomed about the middle');
  near(zoomed.span, 8, 'zoomed in twice');
  const box = await (await page.$('#roll')).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel({ deltaY: box.width / 4 });
  await page.waitForFunction(() => window.tinkraTest.view().start > 5);
  near((await view()).start, 6, 'a wheel of a quarter of the width scrolls a quarter of the span');
  await clickRollAt(7);
  await page.focus('#roll');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  const at = await page.evaluate(() => window.tinkraTest.audio().position);
  assert.ok(Math.abs(at - 9) < 0.05, `two seconds on from 7: ${at}`);
  await page.keyboard.press('-');
  near((await view()).span, 10, 'zoomed out by a quarter');
  await page.keyboard.press('Home');
  assert.equal(await page.evaluate(() => window.tinkraTest.audio().position), 0);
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
  assert.equal(await page.$eval('#download-wav', (b) => b.disabled), true, 'no file of a text that does not convert');
  await page.waitForFunction((t) => window.tinkraTest.audio().time > t + 0.3, {}, during.time);

  await page.keyboard.press('Backspace');
  await page.keyboard.type('5');
  await page.waitForFunction(() => !document.querySelector('.cm-lintRange-error'), { timeout: 20000 });
  assert.equal(await renderFinished(), 'done');
  const fixed = await page.evaluate(() => window.tinkraTest.audio());
  assert.equal(fixed.playing, true);
  assert.equal(await page.$eval('#version', (v) => v.textContent), 'Up to date');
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
  // Alt-L both turns the loop on and plays it.
  await page.keyboard.down('Alt');
  await page.keyboard.press('l');
  await page.keyboard.up('Alt');
  assert.equal(await page.$eval('#loop', (b) => b.getAttribute('aria-pressed')), 'true');
  await page.waitForFunction(() => window.tinkraTest.audio().playing, { timeout: 5000 });
  const start = await page.evaluate(() => window.tinkraTest.audio());
  const seen = [];
  while ((await page.evaluate(() => window.tinkraTest.audio().time)) < start.time + 2.6) {
    seen.push(await page.evaluate(() => window.tinkraTest.audio().position));
    await sleep(100);
  }
  // Line 2 lasts from 2 to 4 s, a little more at this rate (the tempo runs
  // 0.2 % slow).
  const { loop } = start;
  assert.ok(Math.abs(loop.from - 2) < 0.01 && Math.abs(loop.to - 4) < 0.02, `the loop ${loop.from} to ${loop.to}`);
  assert.ok(seen.every((p) => p >= loop.from && p <= loop.to), `positions ${seen.map((p) => p.toFixed(3)).join(' ')}`);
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

