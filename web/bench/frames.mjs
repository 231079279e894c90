// The page's frames while a person types during playback, in headless
// Chromium:
//   node bench/frames.mjs WEB_DIR [CHARACTERS]
// WEB_DIR is the tests' build of the page (with its hooks). For each layout
// of the editor (wrapped text, wrapped columns), in a fresh page, the
// six-voice example plays with the meter, the lit roll and the followed
// line running, while CHARACTERS keys (at most 120: the example lasts 16 s)
// are typed at the end of voice 1 of line 4 at about eight a second. It
// prints the time between animation frames (median, 95th percentile,
// longest), the frames longer than 25 ms (a frame of 60 Hz dropped), the
// main thread's busy time for each key typed (every task: the editor, the
// conversions' results, the roll, the animation), and the work of one frame
// of the page's own animation (playhead, time, marks, lit notes, and the
// meter's reading of the output).
import { launchBrowser, serve } from '../tests/browser.mjs';

const [webDir, charactersText = '100'] = process.argv.slice(2);
if (!webDir) {
  console.error('usage: node bench/frames.mjs WEB_DIR [CHARACTERS]');
  process.exit(2);
}
const characters = Math.min(120, Number(charactersText));
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))];
const cell = (value, width, digits = 1) => (typeof value === 'number' ? value.toFixed(digits) : value).padStart(width);

async function measure(browser, site, columns) {
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 1280, height: 800 });
    await page.goto(site.url);
    const finished = () => page.waitForFunction(
      () => ['done', 'stopped', 'failed'].includes(document.body.dataset.render), { timeout: 60000, polling: 50 });
    await finished();
    await page.select('#examples', 'six-voices.mml');
    await page.waitForFunction(() => document.getElementById('name').textContent === 'six-voices.mml');
    await finished();
    // A page without the columns view (an older build, for comparison) has
    // only the first layout.
    if (columns && !(await page.$('#columns'))) return null;
    if (columns) await page.click('#columns');
    await page.click('#play');
    await page.waitForFunction(() => window.tinkraTest.audio().playing, { timeout: 10000 });
    const at = await page.evaluate(() => {
      const lines = window.tinkraTest.text().split('\n');
      return lines.slice(0, 3).join('\n').length + 1 + lines[3].indexOf(',');
    });
    await page.evaluate((pos) => window.tinkraTest.select(pos, pos), at);
    await page.focus('.cm-content');
    await page.evaluate(() => {
      window.frameTimes = [];
      let last = performance.now();
      const step = (now) => {
        window.frameTimes.push(now - last);
        last = now;
        window.frameLoop = requestAnimationFrame(step);
      };
      window.frameLoop = requestAnimationFrame(step);
    });
    const before = await page.metrics();
    for (let i = 0; i < characters; ++i) await page.keyboard.type(i % 8 === 7 ? ' ' : 'CDEFGAB'[i % 7], { delay: 120 });
    const after = await page.metrics();
    const times = await page.evaluate(() => {
      cancelAnimationFrame(window.frameLoop);
      return window.frameTimes.slice(1);
    });
    // The meter's look at the output, with the clock's place, while it plays.
    const meter = await page.evaluate(() => {
      const start = performance.now();
      for (let i = 0; i < 1000; ++i) window.tinkraTest.audio();
      return (performance.now() - start) / 1000;
    });
    if (await page.evaluate(() => window.tinkraTest.audio().playing)) await page.click('#play');
    const own = await page.evaluate(() => window.tinkraTest.frame(200)) + meter;
    return {
      frames: times.length,
      median: quantile(times, 0.5),
      p95: quantile(times, 0.95),
      longest: Math.max(...times),
      dropped: times.filter((t) => t > 25).length,
      busy: ((after.TaskDuration - before.TaskDuration) * 1000) / characters,
      own,
    };
  } finally {
    await page.close();
  }
}

const site = await serve(webDir);
const browser = await launchBrowser();
try {
  console.log(`${characters} keys typed while playing, at 1280x800`);
  console.log('layout           frames  median ms  p95 ms  longest ms  dropped  busy ms/key  own frame ms');
  for (const { name, columns } of [{ name: 'wrapped', columns: false }, { name: 'wrapped columns', columns: true }]) {
    const r = await measure(browser, site, columns);
    if (!r) continue;
    console.log(`${name.padEnd(15)} ${cell(String(r.frames), 7)} ${cell(r.median, 10)} ${cell(r.p95, 7)}`
      + ` ${cell(r.longest, 11)} ${cell(String(r.dropped), 8)} ${cell(r.busy, 12, 2)} ${cell(r.own, 13, 3)}`);
  }
} finally {
  await browser.close();
  await site.close();
}
