// Completion as the clients ask for it: the protocol library, and a
// headless Neovim with the plugin of editors/nvim.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { binary, startServer, stopAll } from './client.mjs';

after(stopAll);
const here = dirname(fileURLToPath(import.meta.url));
const uri = 'file:///song.mml';

test('completion is advertised and offers commands, lengths and tempos where they fit', async () => {
  const server = await startServer();
  assert.ok(server.init.capabilities.completionProvider);
  // A wide character first: the places are UTF-16 units.
  await server.open(uri, '\u{1F3B5} T1\nO4 C\n; T\n');
  const ask = (line, character) => server.connection.sendRequest('textDocument/completion', {
    textDocument: { uri }, position: { line, character },
  });
  const tempos = await ask(0, 5);
  assert.deepEqual(tempos.items.map((i) => i.label), ['60', '90', '120', '150', '180', '240', '255']);
  const t120 = tempos.items.find((i) => i.label === '120');
  assert.match(t120.detail, /a quarter note lasts 0\.500 s \(also T alone\)/);
  // The digit typed is replaced, in units: after the two of the wide character.
  assert.deepEqual(t120.textEdit.range, { start: { line: 0, character: 4 }, end: { line: 0, character: 5 } });
  const lengths = await ask(1, 4);
  assert.equal(lengths.items[3].label, '8');
  assert.match(lengths.items[3].detail, /eighth: 0\.250 s at T120/);
  const commands = await ask(1, 3);
  const t = commands.items.find((i) => i.label === 'T');
  assert.match(t.detail, /1 to 255; alone 120/);
  assert.equal(t.documentation.kind, 'markdown');
  assert.equal((await ask(2, 3)).items.length, 0);  // in a comment
  await server.stop();
});

test('Neovim completes with the plugin: tempos behind T, commands at a line start', () => {
  const dir = mkdtempSync(join(tmpdir(), 'tinkra-nvim-complete-'));
  try {
    const score = join(dir, 'song.mml');
    writeFileSync(score, 'T\nC\n');
    const out = join(dir, 'out.json');
    const run = spawnSync('nvim', ['--headless', '-i', 'NONE', '-u', join(here, 'nvim', 'completion.lua')], {
      env: {
        ...process.env, HOME: dir, XDG_CONFIG_HOME: dir, XDG_DATA_HOME: dir, XDG_STATE_HOME: dir,
        TINKRA_BINARY: binary, TINKRA_PLUGIN: join(here, '..', '..', 'editors', 'nvim'),
        TINKRA_SCORE: score, TINKRA_OUT: out,
      },
      timeout: 60000, encoding: 'utf8',
    });
    assert.equal(run.status, 0, run.stderr);
    const got = JSON.parse(readFileSync(out, 'utf8'));
    assert.equal(got.problem, undefined);
    assert.equal(got.omnifunc, 'v:lua.vim.lsp.omnifunc');
    assert.equal(got.tempo[0].label, '60');
    assert.match(got.tempo[0].detail, /a quarter note lasts 1\.000 s/);
    assert.deepEqual(got.start.map((i) => i.label).slice(0, 8), ['C', 'D', 'E', 'F', 'G', 'A', 'B', 'R']);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
