// What the browser tests of the page as an instrument share: the page in
// headless Chromium, served by the test itself, with errors on the page
// counted against the test that raised them, and the steps the tests take.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, beforeEach } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchBrowser, serve } from './browser.mjs';
import { WEB_DIR } from './core-loader.mjs';
import { tempDir } from './support.mjs';

export const work = tempDir();
// Screenshots go to TINKRA_TEST_OUTPUT when it is given.
export const output = process.env.TINKRA_TEST_OUTPUT ?? path.join(work, 'output');
mkdirSync(output, { recursive: true });

// The browser and the page of this file's tests, once `before` has run;
// the questions the page asked (confirm), answered with `answer`.
export const session = { site: null, browser: null, page: null, asked: [], answer: true };
let page = null;
const pageErrors = [];

// Opens the page before the file's tests and hands it to `opened(page)`.
export function usePage(opened) {
  before(async () => {
    session.site = await serve(WEB_DIR);
    session.browser = await launchBrowser();
    page = session.page = await session.browser.newPage();
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('dialog', (dialog) => {
      session.asked.push(dialog.message());
      return session.answer ? dialog.accept() : dialog.dismiss();
    });
    await page.setViewport({ width: 1280, height: 760 });
    await page.goto(session.site.url);
    await renderFinished();
    opened(page);
  });
  after(async () => {
    await session.browser?.close();
    await session.site?.close();
  });
  beforeEach(() => { pageErrors.length = 0; });
  afterEach(() => {
    assert.deepEqual(pageErrors.splice(0), [], 'errors on the page');
  });
}

export async function renderFinished(on = page, timeout = 60000) {
  await on.waitForFunction(
    () => ['done', 'stopped', 'failed'].includes(document.body.dataset.render),
    { timeout, polling: 50 },
  );
  return on.evaluate(() => document.body.dataset.render);
}

export async function typeScore(text) {
  await page.click('.cm-content');
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
  await page.keyboard.type(text);
}

// Types `text` and waits until it has converted.
export async function newScore(text) {
  await typeScore(text);
  await page.waitForFunction((t) => window.tinkraTest.text() === t, {}, text);
  // Past the pause after typing, so that the conversion of this text is the one waited for.
  await sleep(400);
  assert.equal(await renderFinished(), 'done');
}

// The commands marked as sounding: { voice: text }.
export function marks(on = page) {
  return on.$$eval('.cm-sounding', (found) => Object.fromEntries(found.map((m) => [
    /cm-voice-(\d)/.exec(m.className)[1], m.textContent])));
}

// Clicks the roll where `seconds` is, on its lowest row (no note there).
// Its time runs across the part right of the keyboard.
export async function clickRollAt(seconds) {
  const { start, span } = await page.evaluate(() => window.tinkraTest.view());
  const box = await (await page.$('.roll-notes')).boundingBox();
  await page.mouse.click(box.x + ((seconds - start) / span) * box.width, box.y + box.height - 2);
}

export async function stopIfPlaying() {
  if (await page.evaluate(() => window.tinkraTest.audio().playing)) await page.click('#play');
}

