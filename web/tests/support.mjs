// What the tests of the browser build share: the native program to compare
// with, the scores the project shows people, and generated scores.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { TOP } from './core-loader.mjs';

export const NATIVE = process.env.TINKRA_BINARY ?? path.join(TOP, 'build/tinkra');

// A folder of the test's own, removed when the process ends.
export function tempDir(prefix = 'tinkra-web-') {
  const dir = mkdtempSync(path.join(os.tmpdir(), prefix));
  process.on('exit', () => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// The program's long options for the library's options in JavaScript,
// which bear the same names in camelCase.
export function longOptions(options) {
  const { rate = 22050, tempoAdjust, bandLimited, bits, mute, solo, phase, gain, normalize,
    loopFrom, loops, fade, loopPoints, pan } = options;
  const list = (voices) => [voices].flat().join(',');
  return [
    '--diagnostics=gnu', `--rate=${rate}`, ...(tempoAdjust ? ['--tempo-adjust'] : []),
    ...(bandLimited ? ['--band-limited', `--bits=${bits ?? 16}`] : []),
    ...(phase ? [`--phase=${phase}`] : []),
    ...(mute?.length > 0 ? [`--mute=${list(mute)}`] : []),
    ...(solo?.length > 0 ? [`--solo=${list(solo)}`] : []),
    ...(gain !== undefined ? [`--gain=${gain}`] : []),
    ...(normalize === true ? ['--normalize'] : normalize !== undefined ? [`--normalize=${normalize}`] : []),
    ...(loopFrom !== undefined ? [`--loop-from=${loopFrom}`] : []),
    ...(loops !== undefined ? [`--loops=${loops}`] : []),
    ...(fade !== undefined ? [`--fade=${fade}`] : []),
    ...(loopPoints ? ['--loop-points'] : []),
    ...(pan ? [`--pan=${pan.join(',')}`] : []),
  ];
}

// The native program's run on `score` (bytes) in `dir`, as score.mml into
// out.wav: { status, messages, wave } with wave null when it wrote no file.
// In the gnu form (long options) `messages` holds the lines of standard
// error; in the classic form (/F and /A) the console's bytes.
export function nativeConvert(dir, score, options = {}) {
  const { rate = 22050, tempoAdjust = false, form = 'gnu', check = false } = options;
  writeFileSync(path.join(dir, 'score.mml'), score);
  const output = path.join(dir, 'out.wav');
  rmSync(output, { force: true });
  const args = form === 'gnu'
    ? [...longOptions(options), ...(check ? ['--check', 'score.mml'] : ['score.mml', 'out.wav'])]
    : [`/F${rate}`, ...(tempoAdjust ? ['/A'] : []), 'score.mml', 'out.wav'];
  const run = spawnSync(NATIVE, args, { cwd: dir, encoding: 'buffer', maxBuffer: 1 << 26 });
  if (run.error) throw run.error;
  const messages = form === 'gnu' ? run.stderr.toString('utf8') : run.stdout.toString('latin1');
  return { status: run.status, messages, wave: existsSync(output) ? readFileSync(output) : null };
}

// Every file the program writes for `score` with `options` and the further
// words `extra` (--stems, --midi=out.mid, ...), in a fresh folder of `dir`:
// { status, files: { name: bytes } }.
export function nativeFiles(dir, score, options, extra) {
  const folder = mkdtempSync(path.join(dir, 'run-'));
  writeFileSync(path.join(folder, 'score.mml'), score);
  const run = spawnSync(NATIVE, [...longOptions(options), ...extra, 'score.mml', 'out.wav'],
    { cwd: folder, encoding: 'buffer', maxBuffer: 1 << 26 });
  if (run.error) throw run.error;
  const files = {};
  for (const name of readdirSync(folder)) {
    if (name !== 'score.mml') files[name] = readFileSync(path.join(folder, name));
  }
  rmSync(folder, { recursive: true, force: true });
  return { status: run.status, files };
}

export function examples() {
  const dir = path.join(TOP, 'examples');
  return readdirSync(dir).filter((n) => n.endsWith('.mml')).sort()
    .map((name) => ({ name, bytes: readFileSync(path.join(dir, name)) }));
}

// The blocks fenced as ```mml in the score language reference.
export function referenceScores() {
  const text = readFileSync(path.join(TOP, 'docs/score-language.md'), 'utf8');
  const blocks = [];
  let block = null;
  for (const line of text.split('\n')) {
    if (block === null && line === '```mml') block = '';
    else if (block !== null && line === '```') { blocks.push(block); block = null; }
    else if (block !== null) block += `${line}\n`;
  }
  return blocks;
}

// A small fast generator with a seed, so that a failing case can be named.
export function randomSource(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return (lo, hi) => lo + Math.floor(next() * (hi - lo + 1));
}

const BAD_COMMANDS = ['O9', 'O0', 'V16', 'L0', 'L256', 'T0', 'K101', 'X', 'C1234', '>>>>>>>>>', 'R+', 'C4.Q'];

// A score of a few lines and up to six voices, with notes of every octave,
// accidentals, rests, dots, tempo, volume and length changes; now and then a
// command that is an error or a warning, so both endings are compared.
export function randomScore(pick) {
  let score = '';
  const lines = pick(1, 4);
  for (let l = 0; l < lines; ++l) {
    const voices = pick(1, 6);
    for (let v = 0; v < voices; ++v) {
      if (v > 0) score += ',';
      if (pick(0, 3) === 0) score += `T${pick(60, 255)}`;
      if (pick(0, 3) === 0) score += `V${pick(0, 15)}`;
      if (pick(0, 4) === 0) score += `L${pick(4, 64)}`;
      if (pick(0, 3) === 0) score += `O${pick(1, 8)}`;
      if (pick(0, 5) === 0) score += `K${pick(-12, 12)}`;
      const commands = pick(0, 6);
      for (let c = 0; c < commands; ++c) {
        const kind = pick(0, 9);
        if (kind === 0) score += 'R';
        else if (kind === 1) { score += pick(0, 1) ? '>' : '<'; continue; }
        else {
          score += 'CDEFGAB'[pick(0, 6)];
          if (pick(0, 3) === 0) score += '+-#'[pick(0, 2)];
        }
        const len = pick(0, 4);
        if (len === 1) score += String(pick(8, 64));
        if (len === 2) score += String(pick(65, 255));
        if (pick(0, 5) === 0) score += pick(0, 1) ? '.' : '..';
        if (pick(0, 2) === 0) score += ' ';
      }
      if (pick(0, 14) === 0) score += BAD_COMMANDS[pick(0, BAD_COMMANDS.length - 1)];
    }
    if (pick(0, 6) === 0) score += ' ; a comment';
    score += pick(0, 5) === 0 ? '\r\n' : '\n';
  }
  return score;
}

const RATES = [1, 2, 7, 54, 100, 999, 4000, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 65535];

export function randomRate(pick) {
  return pick(0, 1) ? RATES[pick(0, RATES.length - 1)] : pick(1, 65535);
}

// Where two byte strings first differ, for a message.
export function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return `byte ${i}: ${a[i]} against ${b[i]}`;
  return `lengths ${a.length} against ${b.length}`;
}
