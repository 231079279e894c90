// The page's other tools in headless Chromium: the work kept over a reload
// and shared as a link, the layout at a phone's width, every control reached
// by Tab, the help, solo and stems against the program, and no test hook in
// the page people get.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { formatTable } from '../src/core.js';
import { loadCore, TOP, WEB_DIR } from './core-loader.mjs';
import { nativeConvert, nativeFiles, randomSource } from './support.mjs';
import {
  clickRollAt, newScore, output, renderFinished, session, typeScore, usePage, work,
} from './page-support.mjs';

let page;
usePage((opened) => { page = opened; });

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
  const fresh = await session.browser.createBrowserContext();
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

// The controls a finger can tap that are on the screen now and smaller
// than 44 px either way, as "id or text: width×height".
function smallTargets() {
  return page.evaluate(() => [...document.querySelectorAll(
    'button, select, input[type=number], input[type=range], label.button, label:has(> input[type=checkbox]), li.place')]
    .filter((el) => el.getClientRects().length > 0 && !el.closest('dialog'))
    .map((el) => ({ el, box: el.getBoundingClientRect() }))
    .filter(({ box }) => box.width < 44 || box.height < 44)
    .map(({ el, box }) => `${el.id || el.textContent.trim().slice(0, 20)}: ${Math.round(box.width)}×${Math.round(box.height)}`));
}

test('at 390 px the score fills most of the first screen, the controls fold into a menu, the roll and the messages sit behind tabs, and every target takes a finger', async () => {
  await page.setViewport({ width: 390, height: 844 });
  try {
    await page.evaluate(() => window.tinkraTest.replace(`${'C D E F G A B '.repeat(40)} X , O3 C1\n`));
    await sleep(400);
    await renderFinished();
    const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    assert.equal(widths[0], widths[1], `scrollWidth ${widths[0]} in a window ${widths[1]} wide`);
    const share = await page.evaluate(() => {
      const box = document.getElementById('editor').getBoundingClientRect();
      return (Math.min(box.bottom, innerHeight) - Math.max(box.top, 0)) / innerHeight;
    });
    assert.ok(share >= 0.6, `the score holds ${(share * 100).toFixed(1)} % of the first screen`);
    const shown = (id) => page.$eval(`#${id}`, (el) => el.getClientRects().length > 0);
    assert.equal(await shown('play'), true, 'Play is at hand');
    assert.equal(await shown('download-wav'), false, 'the other controls are folded away');
    assert.equal(await shown('rate'), false, 'and so are the options');
    assert.deepEqual(await smallTargets(), [], 'targets smaller than 44 px');

    // The menu opens over the score and holds the rest; a tap outside closes it.
    await page.click('#menu');
    assert.equal(await page.$eval('#menu', (b) => b.getAttribute('aria-expanded')), 'true');
    for (const id of ['download-wav', 'share', 'columns', 'volume', 'rate', 'examples']) assert.equal(await shown(id), true, `${id} in the menu`);
    assert.deepEqual(await smallTargets(), [], 'targets smaller than 44 px in the menu');
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390, 'the menu does not widen the page');
    await page.screenshot({ path: path.join(output, 'menu-390.png') });
    const below = await page.$eval('#menu-panel', (m) => m.getBoundingClientRect().bottom + 20);
    assert.ok(below < 600, 'the score shows below the menu');
    await page.mouse.click(200, below);
    assert.equal(await shown('download-wav'), false, 'closed by a tap on the score');

    // The roll is shown first; the messages are one tap away, in its place.
    assert.equal(await shown('roll'), true);
    assert.equal(await shown('messages'), false);
    assert.match(await page.$eval('#to-messages', (t) => t.textContent), /^Messages \([1-9]\d*\)$/);
    await page.click('#to-messages');
    assert.equal(await shown('roll'), false);
    await page.waitForFunction(() => {
      const box = document.getElementById('messages').getBoundingClientRect();
      return box.height > 0 && box.top >= 0 && box.top < window.innerHeight;
    });
    assert.deepEqual(await smallTargets(), [], 'targets smaller than 44 px among the messages');
    await page.click('#to-roll');
    await clickRollAt(1.0);
    await page.screenshot({ path: path.join(output, 'page-390.png') });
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
      'button:not([disabled]), input:not([disabled]), select:not([disabled]), a[href], #roll, .cm-content, #messages li[tabindex="0"]')]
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
  assert.match(second, /untitled\.mml:2:1: error/);
  await page.keyboard.press('Enter');
  const cursor = await page.evaluate(() => window.tinkraTest.cursor());
  assert.equal(cursor, 'O4 C X D\n'.length, 'the cursor is on the message\'s command');
});

test('the score language is coloured: notes, lengths, commands, separators and comments apart', async () => {
  // The voices end together, so that no warning marks a part of a token.
  await newScore('T120 C4 R8 , D4. ; a comment\n');
  const colours = await page.$$eval('.cm-line:first-child span', (spans) => Object.fromEntries(
    spans.map((s) => [s.textContent.trim(), getComputedStyle(s).color])));
  for (const token of ['T', 'C4', 'R8', ',', '; a comment']) assert.ok(colours[token], `${token} is a token of its own`);
  const kinds = new Set(['T', 'C4', 'R8', ',', '; a comment'].map((t) => colours[t]));
  assert.equal(kinds.size, 5, `five colours: ${JSON.stringify(colours)}`);
  assert.equal(colours['D4.'], colours.C4, 'notes alike');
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
  await page.waitForFunction(() => !document.querySelector('.cm-command-help'));
});

test('hovering a note tells its name, Hz, voice, volume and time, as the program\'s events do, in a box below its line', async () => {
  const text = 'T150 O4 C D , V12 O3 G2\nO5 E\n';
  await newScore(text);
  await renderFinished();
  const events = nativeFiles(work, Buffer.from(text), {}, ['--events=out.json']).files['out.json']
    .toString().trim().split('\n').map((l) => JSON.parse(l)).filter((e) => e.number !== undefined);
  const seconds = (s) => `0:${s.toFixed(3).padStart(6, '0')}`;
  for (const [line, column] of [[1, 9], [1, 22], [2, 4]]) {
    const event = events.find((e) => e.line === line && e.column === column);
    const place = await page.evaluate((l, c) => {
      const lines = document.querySelectorAll('.cm-line');
      const walker = document.createTreeWalker(lines[l - 1], NodeFilter.SHOW_TEXT);
      let left = c - 1;
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (left < node.length) {
          const r = document.createRange();
          r.setStart(node, left);
          r.setEnd(node, left + 1);
          const b = r.getBoundingClientRect();
          const row = lines[l - 1].getBoundingClientRect();
          return { x: b.x + b.width / 2, y: b.y + b.height / 2, bottom: row.bottom };
        }
        left -= node.length;
      }
      return null;
    }, line, column);
    await page.mouse.move(place.x, place.y);
    await page.waitForSelector('.cm-note-help', { timeout: 5000 });
    const shown = await page.$eval('.cm-note-help', (h) => h.textContent);
    assert.equal(shown, `note ${event.note}, ${event.frequency.toFixed(1)} Hz (voice ${event.voice}, volume ${event.volume}) `
      + `from ${seconds(event.start_sample / 22050)} to ${seconds(event.end_sample / 22050)}`);
    const top = await page.$eval('.cm-tooltip-hover', (t) => t.getBoundingClientRect().top);
    assert.ok(top >= place.bottom - 1, `the box (top ${top}) stands below the line (bottom ${place.bottom})`);
    await page.mouse.move(0, 0);
    await page.waitForFunction(() => !document.querySelector('.cm-note-help'));
  }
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
  const files = unzip(await downloaded(path.join(downloads, 'untitled-stems.zip')));
  assert.deepEqual(Object.keys(files), ['untitled.1.wav', 'untitled.2.wav', 'untitled.4.wav'], 'the voices that sound');
  const stems = nativeFiles(work, Buffer.from(text), {}, ['--stems']).files;
  for (const [name, bytes] of Object.entries(files)) {
    const voice = Number(/\.(\d)\.wav$/.exec(name)[1]);
    assert.ok(Buffer.compare(Buffer.from(bytes), stems[`out.${voice}.wav`]) === 0, `${name}: the program's --stems bytes`);
  }
  await page.click('#solo label:nth-child(3) input');
  await page.click('#mute label:nth-child(2) input');
  await renderFinished();
  await sleep(400);
  await renderFinished();
  await page.click('#download-wav');
  const wave = await downloaded(path.join(downloads, 'untitled.wav'));
  // Solo 2 with voice 1 muted too: only voice 2.
  const native = nativeConvert(work, Buffer.from(text), { solo: [2] });
  assert.ok(Buffer.compare(wave, native.wave) === 0, 'solo: the program\'s bytes');
  for (const box of ['#solo label:nth-child(3) input', '#mute label:nth-child(2) input']) await page.click(box);
  await renderFinished();
});

test('MIDI, the note events and the loop WAVE download as the program writes them', async () => {
  const downloads = path.join(work, 'files');
  mkdirSync(downloads, { recursive: true });
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const text = 'T120 O4 L8 C E G E , O3 L4 C G\nO5 C D E F , O3 C2\n';
  await page.click('#first');
  await renderFinished();
  await newScore(text);
  // The menu has a download for each format of the library's list, in its
  // order, before the stems.
  const formats = formatTable(await loadCore());
  assert.deepEqual(formats.slice(0, 3).map((f) => f.name), ['wav', 'midi', 'events']);
  assert.deepEqual(await page.$$eval('#menu-panel button[id^="download-"]', (all) => all.map((b) => [b.id, b.title])),
    formats.map((f) => [`download-${f.name}`, `The ${f.text} (${f.fileEnding}), as the program writes it`]));
  assert.equal(await page.$eval(`#download-${formats.at(-1).name}`, (b) => b.nextElementSibling.id), 'stems');
  await page.click('#download-midi');
  const midi = await downloaded(path.join(downloads, 'untitled.mid'));
  await page.click('#download-events');
  const events = await downloaded(path.join(downloads, 'untitled.json'));
  await page.click('#loop-wave');
  const whole = await downloaded(path.join(downloads, 'untitled.loop.wav'));
  const native = nativeFiles(work, Buffer.from(text), {}, ['--midi=out.mid', '--events=out.json']).files;
  assert.ok(Buffer.compare(midi, native['out.mid']) === 0, 'MIDI: the program\'s bytes');
  assert.ok(Buffer.compare(events, native['out.json']) === 0, 'events: the program\'s bytes');
  const looped = nativeFiles(work, Buffer.from(text), { loopPoints: true }, []).files;
  assert.ok(Buffer.compare(whole, looped['out.wav']) === 0, 'the loop WAVE: the program\'s --loop-points bytes');
  // With the second line looped, the loop starts there.
  const second = path.join(work, 'files-2');
  mkdirSync(second, { recursive: true });
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: second });
  await page.evaluate((at) => window.tinkraTest.select(at, at), text.indexOf('\n') + 1);
  await page.click('#loop');
  await page.waitForFunction(() => window.tinkraTest.audio().loop !== null);
  await page.click('#loop-wave');
  const fromTwo = await downloaded(path.join(second, 'untitled.loop.wav'));
  const native2 = nativeFiles(work, Buffer.from(text), { loopPoints: true, loopFrom: 2 }, []).files;
  assert.ok(Buffer.compare(fromTwo, native2['out.wav']) === 0, 'the loop WAVE from line 2: the program\'s bytes');
  await page.click('#loop');
  await page.evaluate(() => window.tinkraTest.audio().playing && document.getElementById('play').click());
});

test('the page works under its content security policy, which blocks an injected inline script', async () => {
  const html = readFileSync(path.join(WEB_DIR, 'index.html'), 'utf8');
  assert.match(html, /<meta http-equiv="Content-Security-Policy" content="[^"]*script-src 'self' 'wasm-unsafe-eval'/);
  // The whole page converted and played under it in the tests before; now
  // a script put into the page as markup would do.
  const blocked = await page.evaluate(() => new Promise((resolve) => {
    document.addEventListener('securitypolicyviolation', (e) => resolve(e.violatedDirective), { once: true });
    const script = document.createElement('script');
    script.textContent = 'window.injectedRan = true';
    document.body.append(script);
  }));
  assert.match(blocked, /^script-src/);
  assert.equal(await page.evaluate(() => window.injectedRan), undefined);
  await newScore('T120 C D E\n');
});

test('the toolbar as a person meets it: one width for Play and Stop, the example named after a reload, a question before work is replaced', async () => {
  await page.select('#examples', 'scale.mml');
  await page.waitForFunction(() => document.getElementById('name').textContent === 'scale.mml');
  await renderFinished();
  await sleep(400);
  await page.reload();
  await renderFinished();
  assert.equal(await page.$eval('#examples', (s) => s.value), 'scale.mml', 'the menu names the example after a reload');
  assert.equal(await page.$eval('#version', (v) => v.textContent), 'Up to date');

  const width = () => page.$eval('#play', (b) => b.getBoundingClientRect().width);
  const playWidth = await width();
  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('play').textContent === 'Stop');
  assert.equal(await width(), playWidth, 'Stop as wide as Play');
  await page.click('#play');

  // Typed work: New from example asks, and "no" keeps it.
  await newScore('T140 C D E F ; typed\n');
  assert.equal(await page.$eval('#examples', (s) => s.value), '', 'no longer the example');
  session.asked.length = 0;
  session.answer = false;
  try {
    await page.click('#first');
    assert.equal(session.asked.length, 1);
    assert.match(session.asked[0], /^Open the first example in place of your work untitled\.mml\?/);
    assert.equal(await page.evaluate(() => window.tinkraTest.text()), 'T140 C D E F ; typed\n');
  } finally {
    session.answer = true;
  }

  // The help's examples go into the editor with a button.
  await page.keyboard.press('F1');
  await page.waitForFunction(() => document.getElementById('help-dialog').open);
  assert.doesNotMatch(await page.$eval('#reference', (r) => r.textContent), /test suite/);
  const block = await page.$eval('#reference .load-example', (b) => b.previousElementSibling.textContent);
  await page.click('#reference .load-example');
  assert.equal(await page.$eval('#help-dialog', (d) => d.open), false);
  assert.equal(await page.evaluate(() => window.tinkraTest.text()), `${block}\n`);
  assert.equal(session.asked.length, 2, 'asked again: the typed work would go');
  await renderFinished();
  await page.screenshot({ path: path.join(output, 'toolbar.png') });
});

test('the page people get carries no test hook; the tests\' build does', { skip: !process.env.TINKRA_WEB_RELEASE_DIR }, () => {
  const release = readFileSync(path.join(process.env.TINKRA_WEB_RELEASE_DIR, 'app.js'), 'utf8');
  assert.ok(!release.includes('tinkraTest'), 'no hook in the release page');
  assert.ok(readFileSync(path.join(WEB_DIR, 'app.js'), 'utf8').includes('tinkraTest'));
  assert.ok(existsSync(path.join(process.env.TINKRA_WEB_RELEASE_DIR, 'reference.json')));
});
