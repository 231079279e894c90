// The npm package as a user gets it: the tarball installed offline into a
// fresh project, its functions giving the program's bytes in Node, its
// types naming every export, and its player looping with no gap in
// Chromium.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'esbuild';
import { launchBrowser, serve } from '../../tests/browser.mjs';
import { examples, firstDifference, nativeFiles, tempDir } from '../../tests/support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const version = /#define TINKRA_VERSION_STRING "([^"]+)"/.exec(readFileSync(path.join(here, '../../../include/tinkra.h'), 'utf8'))[1];
const tarball = path.join(path.resolve(process.env.TINKRA_NPM_DIR ?? path.join(here, '../../../build/npm')), `tinkra-${version}.tgz`);
const project = tempDir('tinkra-npm-');
writeFileSync(path.join(project, 'package.json'), '{ "name": "game", "private": true, "type": "module" }\n');
// Offline, with no registry to reach: the package needs nothing fetched.
execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--registry=http://127.0.0.1:9', tarball],
  { cwd: project, stdio: ['ignore', 'ignore', 'inherit'] });
const entry = createRequire(path.join(project, 'index.js')).resolve('tinkra');
const tinkra = await import(pathToFileURL(entry).href);
const work = tempDir();

const same = (a, b, where) => assert.ok(Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0, `${where}: ${firstDifference(a, b)}`);

test('render gives the program\'s WAVE file, MIDI file and note events; stems its --stems files', async () => {
  const cases = [
    {}, { rate: 44100, tempoAdjust: true }, { bandLimited: true, bits: 24, rate: 11025, gain: -3 },
    { mute: [1], rate: 16000 }, { solo: '2,3' }, { loops: 2, fade: 1 }, { loopPoints: true }, { bandLimited: true, normalize: -2 },
    { bandLimited: true, phase: 'minimum', threads: 2 },
  ];
  for (const { name, bytes } of examples()) {
    for (const options of cases) {
      const where = `${name} ${JSON.stringify(options)}`;
      const native = nativeFiles(work, bytes, options, ['--stems', '--midi=out.mid', '--events=out.json']);
      assert.equal(native.status, 0, where);
      same(await tinkra.render(bytes, options), native.files['out.wav'], where);
      same(await tinkra.render(bytes.toString('latin1'), { ...options, format: 'midi' }), native.files['out.mid'], where);
      same(await tinkra.render(bytes, { ...options, format: 'events' }), native.files['out.json'], where);
      const { mix, voices } = await tinkra.stems(bytes, options);
      same(mix, native.files['out.wav'], where);
      const names = Object.keys(native.files).filter((n) => /^out\.\d\.wav$/.test(n));
      assert.deepEqual(Object.keys(voices).map((v) => `out.${v}.wav`), names.sort(), where);
      for (const v of Object.keys(voices)) same(voices[v], native.files[`out.${v}.wav`], `${where} voice ${v}`);
    }
  }
});

test('samples are the WAVE file\'s as float32 or int16, with the rate; notes and check as the library gives them', async () => {
  const text = 'T150 O4 L8 C E G >C , O3 C2\n';
  const file = Buffer.from(await tinkra.render(text, { bandLimited: true, bits: 24, rate: 8000 }));
  const floats = await tinkra.samples(text, { bandLimited: true, bits: 24, rate: 8000 });
  assert.equal(floats.rate, 8000);
  assert.equal(floats.channels, 1);
  assert.ok(floats.data instanceof Float32Array);
  assert.equal(floats.data.length, file.readUInt32LE(64) / 3);
  for (let i = 0; i < floats.data.length; ++i) assert.equal(floats.data[i], file.readIntLE(68 + 3 * i, 3) / 8388608);
  const shorts = await tinkra.samples(text, { dtype: 'int16' });
  const plain = Buffer.from(await tinkra.render(text));
  assert.ok(shorts.data instanceof Int16Array);
  assert.deepEqual([...shorts.data.slice(0, 50)], [...plain.subarray(44, 94)].map((s) => (s - 128) * 256));
  const list = await tinkra.notes(text);
  assert.deepEqual(list.slice(0, 2).map((n) => [n.voice, n.note, n.line, n.column]), [[1, 36, 1, 12], [2, 24, 1, 26]]);
  const checked = await tinkra.check('V20 C\nX\n', { name: 'song.mml', extraWarnings: true });
  assert.equal(checked.errors, 1);
  assert.deepEqual(checked.messages.map((m) => [m.kind, m.line, m.name]), [['error', 1, 'volume_out_of_range'], ['warning', 2, 'unknown_command']]);
  assert.match(checked.messages[0].text, /^song\.mml:1:1: error: /);
  assert.equal(await tinkra.version(), JSON.parse(readFileSync(path.join(path.dirname(entry), 'package.json'))).version);
});

test('wrong arguments are refused by name; a score error carries its messages', async () => {
  await assert.rejects(tinkra.render('C', { bogus: 1 }), (e) => e instanceof TypeError && /bogus/.test(e.message));
  await assert.rejects(tinkra.render('C', { format: 'flac' }), /format is wav, midi or events/);
  await assert.rejects(tinkra.samples('C', { dtype: 'uint8' }), /dtype is float32 or int16/);
  await assert.rejects(tinkra.render('C', { mute: [9] }), RangeError);
  await assert.rejects(tinkra.render('C', { rate: 0 }), (e) => e instanceof tinkra.TinkraError && e.code === 3);
  await assert.rejects(tinkra.render('C D\nV20\n', { name: 's.mml' }), (e) => e instanceof tinkra.TinkraError
    && e.messages.length === 1 && /^s\.mml:2:1: error: Volume out of range/.test(e.message));
  await assert.rejects(tinkra.play('C', {}), /play needs an AudioContext/);
});

test('the types name every export of the module, and TypeScript takes a game\'s use and refuses wrong options', () => {
  const types = readFileSync(path.join(path.dirname(entry), 'index.d.ts'), 'utf8');
  for (const name of Object.keys(tinkra)) {
    assert.match(types, new RegExp(`export (declare )?(function|class) ${name}\\b`), name);
  }
  writeFileSync(path.join(project, 'game.ts'), [
    "import { check, notes, play, render, samples, stems, TinkraError, type Note } from 'tinkra';",
    "const wave: Uint8Array = await render('C', { rate: 44100, bandLimited: true, bits: 24, mute: [2], loopFrom: 1 });",
    "const midi: Uint8Array = await render('C', { format: 'midi' });",
    "const shorts: Int16Array = (await samples('C', { dtype: 'int16' })).data;",
    "const floats: Float32Array = (await samples('C')).data;",
    "const list: Note[] = await notes('C');",
    "const kinds: Array<'warning' | 'error' | 'failure'> = (await check('C')).messages.map((m) => m.kind);",
    "const voices: Record<number, Uint8Array> = (await stems('C')).voices;",
    'declare const context: AudioContext;',
    "const music = await play('C', { context, loop: true, onNote: (n) => n.voice });",
    "music.addEventListener('note', (event) => event.detail.start);",
    'music.stop();',
    "try { await render('V20'); } catch (e) { if (e instanceof TinkraError) console.log(e.code, e.messages.length); }",
    '// @ts-expect-error: not an option',
    "await render('C', { bogus: 1 });",
    '// @ts-expect-error: not a width',
    "await render('C', { bits: 12 });",
    '// @ts-expect-error: play needs a context',
    "await play('C', { loop: true });",
    'export { wave, midi, shorts, floats, list, kinds, voices };',
    '',
  ].join('\n'));
  const tsc = path.join(here, '../../node_modules/.bin/tsc');
  execFileSync(tsc, ['--noEmit', '--strict', '--target', 'es2022', '--module', 'nodenext', '--moduleResolution', 'nodenext',
    '--lib', 'es2022,dom', '--skipLibCheck', 'false', 'game.ts'], { cwd: project, stdio: ['ignore', 'inherit', 'inherit'] });
});

test('the options are the program\'s, in camelCase: every one of its options that shapes the sound, and no other', () => {
  const help = execFileSync(process.env.TINKRA_BINARY ?? path.join(here, '../../../build/tinkra'), ['--help=all'], { encoding: 'utf8' });
  const program = new Set([...help.matchAll(/^ +(?:-[a-z], )?--([a-z][a-z-]*)/gm)].map((m) => m[1].replace(/-([a-z])/g, (_, c) => c.toUpperCase())));
  // What the program says about its files, its console and itself, not
  // about the sound; the package's functions stand for those.
  const aside = ['output', 'quiet', 'diagnostics', 'check', 'stems', 'watch', 'format', 'midi', 'events', 'help', 'version', 'lsp'];
  const types = readFileSync(path.join(path.dirname(entry), 'index.d.ts'), 'utf8');
  const block = /export interface Options \{([\s\S]*?)\n\}/.exec(types)[1];
  const declared = [...block.matchAll(/^ {2}([a-zA-Z]+)\?:/gm)].map((m) => m[1]);
  const own = ['name', 'extraWarnings'];
  assert.deepEqual(declared.filter((o) => !own.includes(o)).sort(), [...program].filter((o) => !aside.includes(o)).sort());
});

test('the ranges that the types\' comments give are those of the library\'s list of options', async () => {
  const core = await tinkra.load();
  const { camelCase, optionTable } = await import(pathToFileURL(path.join(path.dirname(entry), 'core.js')).href);
  const table = new Map(optionTable(core).map((o) => [camelCase(o.name), o]));
  const units = { decibels: 100, seconds: 1000 };
  const user = (o, value, plus = false) => `${plus && value > 0 ? '+' : ''}${value / (units[o.type] ?? 1)}`;
  const types = readFileSync(path.join(path.dirname(entry), 'index.d.ts'), 'utf8');
  const block = /export interface Options \{([\s\S]*?)\n\}/.exec(types)[1];
  let ranges = 0;
  for (const [, comment, name] of block.matchAll(/\/\*\*(.*?)\*\/\n {2}([a-zA-Z]+)\?:/g)) {
    const o = table.get(name);
    if (!o || !(o.type in units || o.type === 'count')) continue;
    for (const [, value] of comment.matchAll(/(\d+) by default/g)) assert.equal(value, o.defaultValue, name);
    for (const [, low, high] of comment.matchAll(/(-?\d+) to (\+?-?\d+)/g)) {
      assert.equal(`${low} to ${high}`, `${user(o, o.lowest)} to ${user(o, o.highest, o.lowest < 0)}`, name);
      ++ranges;
    }
    for (const [, high] of comment.matchAll(/up to (\d+)/g)) {
      assert.equal(high, user(o, o.highest), name);
      ++ranges;
    }
  }
  assert.ok(ranges >= 5, `${ranges} ranges`);
  // An option the package does not know is refused, one the list names taken.
  await assert.rejects(tinkra.check('C', { loopsss: 2 }), /unknown option loopsss/);
  assert.equal((await tinkra.check('C', { loops: 2, loopFrom: 1 })).errors, 0);
});

test('in Chromium the player streams the score, and after the loop\'s last frame comes its first, pass after pass', async () => {
  const page = path.join(project, 'page');
  const script = "import { play, render } from 'tinkra';\n"
    + 'window.run = async (text, frames, rate) => {\n'
    + '  const context = new OfflineAudioContext(1, frames, rate);\n'
    + "  const notes = [];\n"
    + "  const music = await play(text, { context, loop: true, loopFrom: 2, worklet: 'worklet.js', onNote: (n) => notes.push(n.line) });\n"
    + '  const out = await context.startRendering();\n'
    // The notes are told from the worklet's position messages, which may
    // come after the rendering ends on a busy machine: wait for the six
    // the assertion looks at (at most ten seconds).
    + '  for (let waited = 0; notes.length < 6 && waited < 10000; waited += 20) await new Promise((r) => setTimeout(r, 20));\n'
    + '  music.stop();\n'
    + '  const wave = await render(text, { rate, loopPoints: true, loopFrom: 2 });\n'
    + '  return { out: [...out.getChannelData(0)], wave: [...wave], notes };\n'
    + '};\n';
  writeFileSync(path.join(project, 'game.js'), script);
  await build({
    entryPoints: [path.join(project, 'game.js')], outfile: path.join(page, 'game.js'), bundle: true, format: 'esm',
    absWorkingDir: project, external: ['node:*', 'fs', 'path', 'crypto', 'url'], logLevel: 'error',
  });
  const installed = path.dirname(entry);
  for (const file of ['tinkra-core.wasm', 'worklet.js']) writeFileSync(path.join(page, file), readFileSync(path.join(installed, file)));
  writeFileSync(path.join(page, 'index.html'), '<!doctype html><script type="module" src="game.js"></script>\n');
  const site = await serve(page);
  const browser = await launchBrowser();
  try {
    const tab = await browser.newPage();
    await tab.goto(`${site.url}index.html`);
    await tab.waitForFunction(() => typeof window.run === 'function');
    const rate = 8000;
    const { out, wave, notes } = await tab.evaluate((r) => window.run('T240 O4 L8 C D\nE G >C <B\n', 12000, r), rate);
    // The notes' starts are told in the order they sound: the intro's, then the loop's.
    assert.deepEqual(notes.slice(0, 6), [1, 1, 2, 2, 2, 2], `${notes}`);
    const file = Buffer.from(wave);
    const data = file.subarray(44, 44 + file.readUInt32LE(40));
    const smpl = file.subarray(file.length - 68);
    const start = smpl.readUInt32LE(52);
    const end = smpl.readUInt32LE(56) + 1;
    assert.ok(start > 0 && end === data.length && out.length === 12000, `loop ${start} to ${end}`);
    // Intro, then the loop again and again: each frame what the file holds.
    for (let i = 0; i < out.length; ++i) {
      const frame = i < end ? i : start + ((i - end) % (end - start));
      assert.equal(out[i], (data[frame] - 128) / 128, `sample ${i} (frame ${frame})`);
    }
    assert.ok(out.length > end + (end - start), 'the loop went round more than once');
  } finally {
    await browser.close();
    await site.close();
  }
});
