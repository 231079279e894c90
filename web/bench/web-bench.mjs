// The browser build's conversion speed in headless Chromium beside the
// program's, in one run:
//   node bench/web-bench.mjs WEB_DIR TINKRA [RUNS]
// For each score it prints the median wall time of RUNS conversions by the
// program (a new WAVE file each run) and by the WebAssembly build inside the
// page's browser (score in memory, WAVE bytes copied out), their ratio, and
// the browser build's check of the whole score (no samples), which the page
// runs before each conversion for the editor's marks. Then, in the page,
// the time from an edit of the 60-minute score to its new sound, and from
// Play to the first sound heard (from the start and from the middle).
//   node bench/web-bench.mjs WEB_DIR TINKRA RUNS play   measures Play alone
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { launchBrowser, serve } from '../tests/browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [webDir, tinkra, runsText = '7', only] = process.argv.slice(2);
if (!webDir || !tinkra) {
  console.error('usage: node bench/web-bench.mjs WEB_DIR TINKRA [RUNS]');
  process.exit(2);
}
const runs = Number(runsText);
// The workloads the build writes beside the program (bench/make_workload).
const scores = process.env.TINKRA_BENCH_SCORES ?? path.join(path.dirname(path.resolve(tinkra)), 'bench');
const cases = [
  { score: 'workload_5min.mml', rate: 22050 },
  { score: 'workload_60min.mml', rate: 22050 },
  { score: 'workload_60min.mml', rate: 44100 },
  { score: 'workload_60min.mml', rate: 22050, bandLimited: true },
];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function nativeSeconds(scoreFile, rate, bandLimited, work) {
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const out = path.join(work, `out${i}.wav`);
    const start = process.hrtime.bigint();
    const options = bandLimited ? ['--band-limited', '--bits=16', `--rate=${rate}`] : [`/F${rate}`];
    const run = spawnSync(tinkra, [...options, '--', scoreFile, out], { stdio: 'ignore' });
    times.push(Number(process.hrtime.bigint() - start) / 1e9);
    if (run.status !== 0) throw new Error(`${tinkra} failed on ${scoreFile}`);
    rmSync(out);
  }
  return median(times);
}

// core.js as a script that sets window.tinkraBench.convertScore and checkScore.
const bundle = await build({
  stdin: { contents: "export { checkScore, convertScore } from './core.js';", resolveDir: path.join(here, '../src') },
  bundle: true, format: 'iife', globalName: 'tinkraBench', write: false,
});

// A tab of the page with the score of `file` open and read.
async function openScore(browser, site, file) {
  const page = await browser.newPage();
  await page.goto(site.url);
  const done = () => page.waitForFunction(
    () => ['done', 'stopped', 'failed'].includes(document.body.dataset.render), { timeout: 300000, polling: 20 });
  await done();
  await (await page.$('#open')).uploadFile(file);
  await page.waitForFunction((name) => document.getElementById('name').textContent === name, {}, path.basename(file));
  await done();
  return page;
}

// In the page itself (the tests' build, with its hooks): the time from an
// edit of the 60-minute score to its new sound taking over, which includes
// the page's pause after typing, the conversion in the worker, the transfer
// of samples and note events and their index; and the cost of drawing the
// roll and of one frame while playing.
async function editToSound(browser, site, file) {
  const page = await openScore(browser, site, file);
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const before = await page.evaluate(() => {
      const at = performance.now();
      window.tinkraTest.edit({ from: 0, insert: ' ' });
      return at;
    });
    await page.waitForFunction((t) => window.tinkraTest.soundAt() > t, { timeout: 300000, polling: 10 }, before);
    times.push(((await page.evaluate(() => window.tinkraTest.soundAt())) - before) / 1000);
  }
  const draws = await page.evaluate(() => [10, 600, 3600].map((s) => window.tinkraTest.drawRoll(s)));
  const frame = await page.evaluate(() => window.tinkraTest.frame());
  console.log(`\n# the page, workload_60min.mml at 22050 Hz: edit to new sound ${median(times).toFixed(3)} s`
    + ` (median of ${runs}, with the page's 0.25 s pause after an edit)`);
  console.log(`# drawing the roll over 10 s, 10 min, 60 min: ${draws.map((d) => d.toFixed(1)).join(', ')} ms;`
    + ` a frame while playing ${frame.toFixed(2)} ms`);
  await page.close();
}

// From a click on Play to the first sound heard of the 60-minute score, as
// the worklet marks it on the audio clock plus the output's latency: from
// its start, and from its middle (the reading walks the score to there
// first), in the exact rendering and then in the band-limited one.
async function playToSound(browser, site, file) {
  const page = await openScore(browser, site, file);
  await playTimes(page, 'exact 8-bit');
  await page.click('#band-limited');
  await page.waitForFunction(() => / 16-bit$/.test(document.getElementById('status').textContent));
  await page.waitForFunction(
    () => ['done', 'stopped', 'failed'].includes(document.body.dataset.render), { timeout: 300000, polling: 20 });
  await playTimes(page, 'band-limited 16-bit');
  await page.close();
}

async function playTimes(page, rendering) {
  const lines = [];
  // The middle at once after the seek, and after the pause a person leaves
  // between placing the cursor and pressing Play, in which the reading is
  // brought there.
  for (const [where, pause] of [['start', 0], ['middle', 0], ['middle after 0.5 s', 500]]) {
    const times = [];
    for (let i = 0; i < runs; ++i) {
      times.push(await page.evaluate(async (middle, wait) => {
        if (middle) window.tinkraTest.seekTo(window.tinkraTest.audio().duration / 2);
        else window.tinkraTest.seekTo(0);
        await new Promise((r) => setTimeout(r, wait));
        const number = window.tinkraTest.soundNumber();
        const before = performance.now();
        document.getElementById('play').click();
        let heard = null;
        while ((heard = window.tinkraTest.heardAt(number)) === null) await new Promise((r) => setTimeout(r, 1));
        document.getElementById('play').click();
        await new Promise((r) => setTimeout(r, 100));
        return heard - before;
      }, where !== 'start', pause));
    }
    lines.push(`${where} ${median(times).toFixed(1)} ms (of ${times.map((t) => t.toFixed(0)).join(', ')})`);
  }
  console.log(`# the page, workload_60min.mml at 22050 Hz, ${rendering}: Play to first sound heard: ${lines.join('; ')}`);
}

const work = mkdtempSync(path.join(os.tmpdir(), 'tinkra-web-bench-'));
const site = await serve(webDir);
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  if (only === 'play') cases.length = 0;
  // The page's policy lets no inline script in; the benchmark's is one.
  await page.setBypassCSP(true);
  await page.goto(`${site.url}index.html`);
  await page.addScriptTag({ url: 'tinkra-core.js' });
  await page.addScriptTag({ content: bundle.outputFiles[0].text });
  await page.evaluate(async () => {
    window.benchCore = await window.createTinkraCore();
  });
  const version = await browser.version();
  console.log(`# ${version}, ${runs} runs per case, median wall time`);
  console.log('score                rendering        rate  program s  browser s   ratio   check s');
  for (const { score, rate, bandLimited = false } of cases) {
    const file = path.join(scores, score);
    const program = nativeSeconds(file, rate, bandLimited, work);
    const base64 = readFileSync(file).toString('base64');
    const timeInBrowser = (checkOnly) => page.evaluate((text, r, n, check, band) => {
      const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
      const times = [];
      for (let i = 0; i < n; ++i) {
        const start = performance.now();
        const options = { rate: r, bandLimited: band, bits: band ? 16 : 8 };
        const result = check ? window.tinkraBench.checkScore(window.benchCore, bytes, options)
          : window.tinkraBench.convertScore(window.benchCore, bytes, options);
        times.push((performance.now() - start) / 1000);
        if (check ? result.errors !== 0 : !result.completed) throw new Error('the conversion stopped');
      }
      return times;
    }, base64, rate, runs, checkOnly, bandLimited);
    const inBrowser = median(await timeInBrowser(false));
    const check = median(await timeInBrowser(true));
    const rendering = bandLimited ? 'band-limited 16' : 'exact 8';
    console.log(`${score.padEnd(20)} ${rendering.padEnd(15)} ${String(rate).padStart(5)} ${program.toFixed(3).padStart(10)}`
      + ` ${inBrowser.toFixed(3).padStart(10)} ${(inBrowser / program).toFixed(2).padStart(7)} ${check.toFixed(3).padStart(9)}`);
  }
  if (only !== 'play') await editToSound(browser, site, path.join(scores, 'workload_60min.mml'));
  await playToSound(browser, site, path.join(scores, 'workload_60min.mml'));
} finally {
  await browser.close();
  await site.close();
  rmSync(work, { recursive: true, force: true });
}
