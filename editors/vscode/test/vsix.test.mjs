// The package that `make vsix` built holds what VS Code loads and no more:
// the manifest, the bundled client, the grammar, the language's settings,
// the README and the licence.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const vsix = join(here, '..', 'tinkra.vsix');
const unzip = (...words) => execFileSync('unzip', [...words], { maxBuffer: 64 << 20 }).toString();

test('the .vsix holds the bundled extension, its grammar and its licence, and nothing else', () => {
  const files = unzip('-Z1', vsix).split('\n').filter((f) => f !== '').sort();
  assert.deepEqual(files, [
    '[Content_Types].xml', 'extension.vsixmanifest', 'extension/LICENSE.txt',
    'extension/dist/extension.js', 'extension/language-configuration.json',
    'extension/package.json', 'extension/readme.md', 'extension/syntaxes/tinkra.tmLanguage.json',
  ]);
  const manifest = JSON.parse(unzip('-p', vsix, 'extension/package.json'));
  assert.equal(manifest.main, './dist/extension.js');
  assert.deepEqual(manifest.contributes.commands.map((c) => c.command),
    ['tinkra.play', 'tinkra.playFromCursor', 'tinkra.playFrom', 'tinkra.stop', 'tinkra.check']);
  // The lens's command needs its place: the palette does not offer it.
  assert.deepEqual(manifest.contributes.menus.commandPalette,
    [{ command: 'tinkra.playFrom', when: 'false' }]);
  assert.deepEqual(manifest.contributes.languages[0].extensions, ['.mml']);
  // A workspace cannot name the programs the extension runs.
  const properties = manifest.contributes.configuration.properties;
  for (const name of ['tinkra.path', 'tinkra.player']) assert.equal(properties[name].scope, 'machine', name);
  assert.deepEqual(manifest.capabilities.untrustedWorkspaces.restrictedConfigurations,
    ['tinkra.path', 'tinkra.player']);
  assert.equal(manifest.license, 'SEE LICENSE IN LICENSE');
});

test('the bundle needs nothing but VS Code and Node', () => {
  const dir = mkdtempSync(join(tmpdir(), 'tinkra-vsix-'));
  try {
    execFileSync('unzip', ['-q', vsix, 'extension/dist/extension.js', '-d', dir]);
    const require = createRequire(import.meta.url);
    const Module = require('node:module');
    const wanted = new Set();
    // VS Code's interface, as far as loading the client library needs it:
    // classes to extend.
    const vscode = new Proxy({}, { get: () => class {} });
    const load = Module._load;
    Module._load = function (request, ...rest) {
      if (request === 'vscode') return vscode;
      if (!Module.isBuiltin(request) && !request.startsWith('/')) wanted.add(request);
      return load.call(this, request, ...rest);
    };
    let extension;
    try {
      extension = require(join(dir, 'extension', 'dist', 'extension.js'));
    } finally {
      Module._load = load;
    }
    assert.deepEqual([...wanted], []);
    assert.equal(typeof extension.activate, 'function');
    assert.equal(typeof extension.deactivate, 'function');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the grammar tells notes, commands, numbers, comments and voices apart', () => {
  const grammar = JSON.parse(readFileSync(join(here, '..', 'syntaxes', 'tinkra.tmLanguage.json'), 'utf8'));
  // Its rules are plain enough for JavaScript's regular expressions: each
  // is tried at a place in the order of the patterns, as the editor does.
  const rules = grammar.patterns.map((p) => {
    const rule = grammar.repository[p.include.slice(1)];
    return { rule, re: new RegExp(rule.match, 'y') };
  });
  const scopes = (line) => {
    const out = [];
    for (let at = 0; at < line.length;) {
      let matched = false;
      for (const { rule, re } of rules) {
        re.lastIndex = at;
        const m = re.exec(line);
        if (!m || m[0].length === 0) continue;
        if (rule.name) out.push([m[0], rule.name.split('.')[0]]);
        for (const [i, c] of Object.entries(rule.captures ?? {})) {
          if (m[i]) out.push([m[i], c.name.split('.')[0]]);
        }
        at += m[0].length;
        matched = true;
        break;
      }
      assert.ok(matched, `nothing matches at ${at} of ${line}`);
    }
    return out;
  };
  assert.deepEqual(scopes('T120 C#8. , X ; end'), [
    ['T', 'keyword'], ['120', 'constant'],
    [' ', 'punctuation'],
    ['C#', 'entity'], ['8', 'constant'], ['.', 'constant'],
    [' ', 'punctuation'], [',', 'punctuation'], [' ', 'punctuation'],
    ['X', 'invalid'], [' ', 'punctuation'],
    ['; end', 'comment'],
  ]);
});
