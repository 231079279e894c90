// The package that `make vsix` built holds what VS Code loads: the manifest,
// the client with its library, the grammar and the language's settings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const vsix = join(here, '..', 'tinkra.vsix');
const unzip = (...words) => execFileSync('unzip', [...words], { maxBuffer: 64 << 20 }).toString();

test('the .vsix holds the extension, its client library and its grammar', () => {
  const files = new Set(unzip('-Z1', vsix).split('\n'));
  for (const name of [
    'extension.vsixmanifest', 'extension/package.json', 'extension/extension.js',
    'extension/syntaxes/tinkra.tmLanguage.json', 'extension/language-configuration.json',
    'extension/readme.md', 'extension/node_modules/vscode-languageclient/package.json',
    'extension/node_modules/vscode-languageclient/lib/node/main.js',
  ]) {
    assert.ok(files.has(name), `${name} is missing`);
  }
  // Neither the tests nor the packaging tool go into the package.
  assert.ok(![...files].some((f) => f.includes('/test/') && !f.includes('node_modules')));
  assert.ok(![...files].some((f) => f.includes('node_modules/@vscode/vsce/')));
  const manifest = JSON.parse(unzip('-p', vsix, 'extension/package.json'));
  assert.deepEqual(manifest.contributes.commands.map((c) => c.command),
    ['tinkra.play', 'tinkra.playFromCursor', 'tinkra.check']);
  assert.deepEqual(manifest.contributes.languages[0].extensions, ['.mml']);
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
