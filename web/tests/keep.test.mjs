// The work the page keeps in headless Chromium: no link, damaged, foreign or
// shared, takes the place of the person's kept work; newer kept work wins
// over an older link; full storage is told; a file too large is refused
// before it is read.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { deflateRawSync } from 'node:zlib';
import { newScore, renderFinished, session, usePage, work } from './page-support.mjs';

let page;
usePage((opened) => { page = opened; });

const W = 'T132 O4 L8 C E G E ; the work kept\n';
const FOREIGN = 'T100 O5 L4 C D E ; someone else\'s\n';

const fragmentOf = (bytes) => `#s=${Buffer.from(deflateRawSync(bytes)).toString('base64url')}`;
const linkTo = (score) => fragmentOf(Buffer.from(JSON.stringify(score)));

const shown = () => page.evaluate(() => ({
  text: window.tinkraTest.text(),
  name: document.getElementById('name').textContent,
  notice: document.getElementById('notice').textContent,
}));

// Loads the page afresh at `hash` and waits until it has shown its score.
async function openAt(hash) {
  await page.goto('about:blank');
  await page.goto(`${session.site.url}${hash}`);
  await renderFinished();
  return shown();
}

async function typeAtEndOfLine1(text) {
  await page.click('.cm-content');
  await page.keyboard.down('Control');
  await page.keyboard.press('Home');
  await page.keyboard.up('Control');
  await page.keyboard.press('End');
  await page.keyboard.type(text);
}

// Types W, which the page keeps as untitled.mml.
async function keepW() {
  await openAt('');
  await newScore(W);
  await sleep(400);  // past the pause before keeping
  const plain = await openAt('');
  assert.equal(plain.text, W);
  return plain.name;
}

test('with kept work, every damaged, foreign or shared link leaves it kept: the plain page shows it again', async () => {
  const damaged = /^This link is damaged: .*\. Nothing was taken from it; your kept work is shown\.$/;
  const cases = [
    // what the link is, its fragment, what the page shows (text and name,
    // or the kept work), what it says
    ['not deflate', '#s=AAAAAAAA', null, damaged],
    ['cut to one letter', '#s=A', null, damaged],
    ['cut short', linkTo({ name: 'x.mml', text: FOREIGN }).slice(0, 20), null, damaged],
    ['no JSON', fragmentOf(Buffer.from('C D E {')), null, damaged],
    ['JSON without a score', linkTo({ name: 'x.mml' }), null, /damaged: it holds no score\./],
    ['a score that is not text', linkTo({ name: 'x.mml', text: 'C\u0000D' }), null, /damaged: what it holds is not text\./],
    ['not UTF-8', fragmentOf(Buffer.from([0x7b, 0xff, 0xfe, 0x7d])), null, damaged],
    // 64 MB of score from a link of 87 KB: refused as it inflates.
    ['inflating past the editor\'s limit', fragmentOf(Buffer.concat([Buffer.from('{"name":"b.mml","text":"'),
      Buffer.alloc(64 << 20, 0x20), Buffer.from('"}')])), null, /damaged: its score is larger than the editor takes \(4\.0 MB\)/],
    ['another score', linkTo({ name: 'someone-elses.mml', text: FOREIGN }), [FOREIGN, 'someone-elses.mml'],
      /^This is someone-elses\.mml from the link\. Your own work, untitled\.mml, is kept as it was\. Back to untitled\.mml$/],
    ['a name of 100,000 characters', linkTo({ name: `${'n'.repeat(100000)}.mml`, text: FOREIGN }), [FOREIGN, 'shared.mml'],
      /^This is shared\.mml from the link/],
    ['a name with a path', linkTo({ name: '../../etc/\u202Egnp.mml', text: FOREIGN }), [FOREIGN, 'gnp.mml'], /^This is gnp\.mml/],
    ['the kept work itself', linkTo({ name: 'untitled.mml', text: W }), [W, 'untitled.mml'], /^$/],
  ];
  const own = await keepW();
  for (const [what, hash, want, told] of cases) {
    const got = await openAt(hash);
    const [text, name] = want ?? [W, own];
    assert.deepEqual({ text: got.text, name: got.name }, { text, name }, `${what}: shown`);
    assert.match(got.notice, told, `${what}: told`);
    assert.doesNotMatch(got.notice, /fetch/i, what);
    const plain = await openAt('');
    assert.deepEqual({ text: plain.text, name: plain.name }, { text: W, name: own }, `${what}: then the plain page`);
  }
  // A name an older page kept without a cap is capped when it is read.
  await page.evaluate((w) => localStorage.setItem('tinkra.score', JSON.stringify({ name: `${'n'.repeat(100000)}.mml`, text: w })), W);
  const capped = await openAt('');
  assert.deepEqual([capped.text, capped.name], [W, 'untitled.mml']);
});

test('a link\'s score, edited, is kept beside the own work; a second link in the tab opens, and the way back is one button', async () => {
  await keepW();
  const link = linkTo({ name: 'someone-elses.mml', text: FOREIGN });
  await openAt(link);
  await typeAtEndOfLine1(' F');
  await sleep(500);
  // The edits win over the link they came from; the own work stays.
  const again = await openAt(link);
  assert.equal(again.text, `${FOREIGN.trimEnd()} F\n`);
  assert.match(again.notice, /from the link, with the edits you made to it\. Your own work, untitled\.mml, is kept/);
  assert.equal((await openAt('')).text, W);

  // A second link opened in the same tab.
  const second = linkTo({ name: 'second.mml', text: 'T90 C ; second\n' });
  await page.evaluate((hash) => { location.hash = hash; }, second);
  await page.waitForFunction(() => document.getElementById('name').textContent === 'second.mml');
  await renderFinished();
  assert.equal((await shown()).text, 'T90 C ; second\n');
  await page.click('#notice button');
  await page.waitForFunction(() => document.getElementById('name').textContent === 'untitled.mml');
  assert.equal((await shown()).text, W);
  assert.equal(await page.evaluate(() => location.hash), '', 'the address is the own work\'s');
});

test('share, edit, reload: the edits made after sharing are what the page shows', async () => {
  await keepW();
  await page.click('#share');
  await page.waitForFunction(() => /^#s=/.test(location.hash));
  await typeAtEndOfLine1(' G');
  await sleep(500);
  await page.reload();
  await renderFinished();
  assert.equal((await shown()).text, `${W.trimEnd()} G\n`);
});

test('when the browser stops keeping the work, the page says so', async () => {
  await keepW();
  // Storage filled to its last byte by something else of the same site.
  await page.evaluate(() => {
    for (let size = 8 << 20, k = 0; size >= 1; ) {
      try {
        localStorage.setItem(`filler${k++}`, 'x'.repeat(size));
      } catch {
        size >>= 1;
      }
    }
  });
  try {
    await page.click('.cm-content');
    await page.keyboard.press('End');
    await page.keyboard.type(' A B C D E F G A B C D E F G A B C D E F G');
    await page.waitForFunction(() => /no longer kept/.test(document.getElementById('notice').textContent), { timeout: 5000 });
    assert.match((await shown()).notice, /^This work is no longer kept: the browser's storage is full/);
  } finally {
    await page.evaluate(() => {
      for (const key of Object.keys(localStorage)) if (key.startsWith('filler')) localStorage.removeItem(key);
    });
  }
});

test('a file too large is refused before it is read; a paste counts bytes as a file does', async () => {
  await keepW();
  const big = path.join(work, 'big.mml');
  writeFileSync(big, Buffer.alloc(5 << 20, 0x43));
  await page.evaluate(() => {
    window.readFiles = 0;
    const read = File.prototype.arrayBuffer;
    File.prototype.arrayBuffer = function counted() { ++window.readFiles; return read.call(this); };
  });
  await (await page.$('#open')).uploadFile(big);
  await page.waitForFunction(() => /big\.mml is 5\.0 MB; the editor takes/.test(document.getElementById('notice').textContent));
  assert.equal(await page.evaluate(() => window.readFiles), 0, 'not read');

  // 1.5 million UTF-16 units, 4.4 MB of UTF-8: more than a file may hold.
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/plain', `; ${'\u6f22'.repeat(1535128)}`);
    document.querySelector('.cm-content').dispatchEvent(
      new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  assert.match((await shown()).notice, /pasted text is 4\.4 MB.*Nothing was pasted/);
  assert.equal((await openAt('')).text, W);
});
