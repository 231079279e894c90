// Neovim, headless, with the plugin of editors/nvim, as a user runs it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { binary } from './client.mjs';

const here = dirname(fileURLToPath(import.meta.url));

test('Neovim gets the diagnostics at the right line and column, a hover, renderings from the cursor and a lens, hints, folds and formatting', () => {
  const dir = mkdtempSync(join(tmpdir(), 'tinkra-nvim-'));
  try {
    // Wide characters in the comment before the error, on its line.
    const score = join(dir, 'song.mml');
    writeFileSync(score, 'O4 C D E\n\u00e9\u{1F3B5} V16 G\n');
    const played = join(dir, 'played');
    mkdirSync(played);
    const out = join(dir, 'out.json');
    const others = join(dir, 'others');
    for (const sub of ['a', 'b']) {
      mkdirSync(join(others, sub), { recursive: true });
      writeFileSync(join(others, sub, 'song.mml'), 'C\n');
    }
    const run = spawnSync('nvim', ['--headless', '-i', 'NONE', '-u', join(here, 'nvim', 'init.lua')], {
      env: {
        ...process.env, HOME: dir, XDG_CONFIG_HOME: dir, XDG_DATA_HOME: dir, XDG_STATE_HOME: dir,
        TINKRA_BINARY: binary, TINKRA_PLUGIN: join(here, '..', '..', 'editors', 'nvim'),
        TINKRA_SCORE: score, TINKRA_OUT: out, TINKRA_PLAYED: played, TINKRA_OTHER_SCORES: others,
      },
      timeout: 60000, encoding: 'utf8',
    });
    assert.equal(run.status, 0, run.stderr);
    const got = JSON.parse(readFileSync(out, 'utf8'));
    assert.equal(got.problem, undefined);
    assert.equal(got.filetype, 'tinkra');
    assert.ok(got.got_diagnostics);
    const error = got.raw.find((d) => d.severity === 1);
    // é is one UTF-16 unit, the note sign two: V16 starts at unit 4, byte 7.
    assert.deepEqual(error.range.start, { line: 1, character: 4 });
    assert.match(error.message, /Volume out of range "V16"/);
    const shown = got.diagnostics.find((d) => d.severity === 1);
    assert.deepEqual([shown.lnum, shown.col], [1, 7]);
    assert.ok(got.mended);
    assert.match(got.hover, /note G4, 391\.7 Hz \(voice 1, volume 15\)[^]*from 0:01\.503/);
    assert.ok(got.played);
    const [file] = readdirSync(played);
    const wave = readFileSync(join(played, file));
    assert.equal(wave.toString('latin1', 0, 4), 'RIFF');
    assert.deepEqual(got.lenses, [{ line: 0, title: '\u25b6 0:00.0' }]);
    assert.ok(got.played_from_lens);
    assert.deepEqual(got.hints.map((h) => [h.position.line, h.position.character, h.label]),
      // T150 sets the first voice's tempo only: the second ends later.
      [[2, 0, '0:00.0'], [2, 10, '\u22120.1 s'], [3, 0, '0:00.5'], [3, 2, '\u22120.2 s']]);
    assert.deepEqual(got.folds, [{ startLine: 0, endLine: 1, kind: 'comment' }]);
    assert.deepEqual(got.formatted, ['; two voices', '; a third', 'T150 C8 D8,E4', 'C2        ,E2']);
    const why = 'tinkra: no language server runs for this buffer: ';
    assert.deepEqual(got.check, [
      `${why}the buffer's filetype is '', not tinkra (scores end in .mml, and filetype detection must be on: :filetype on)`,
      `${why}${join(others, 'no-such-program')} is not a program that can be run (the setting cmd)`,
      `${why}it ended with status 1`,
    ]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
