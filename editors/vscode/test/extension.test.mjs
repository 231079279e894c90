// The extension's glue, with stand-ins for VS Code and the client library:
// which server it starts, which commands it registers, and what Play from
// cursor asks of the server and hands to the player.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const Module = require('node:module');
const here = dirname(fileURLToPath(import.meta.url));

test('activate starts tinkra --lsp and Play from cursor renders from the cursor and plays the file', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tinkra-vscode-'));
  try {
    // A "player" that notes the file it was given.
    const player = join(dir, 'player');
    writeFileSync(player, `#!/bin/sh\necho "$@" > ${join(dir, 'played')}\n`);
    chmodSync(player, 0o755);
    const commands = new Map();
    const requests = [];
    let started = null;
    const config = { path: '/opt/tinkra', player: [player, '-q'], sampleRate: 44100, tempoAdjust: false };
    const vscode = {
      workspace: { getConfiguration: () => ({ get: (k) => config[k] }) },
      commands: {
        registerCommand: (name, fn) => { commands.set(name, fn); return { dispose() {} }; },
        executeCommand: async () => {},
      },
      window: {
        activeTextEditor: {
          document: { languageId: 'tinkra', uri: { toString: () => 'file:///song.mml' } },
          selection: { active: { line: 3, character: 7 } },
        },
        showWarningMessage() {}, showErrorMessage(m) { throw new Error(m); }, setStatusBarMessage() {},
      },
      languages: { getDiagnostics: () => [] },
    };
    class LanguageClient {
      constructor(id, name, server, client) {
        started = { id, server, client };
        this.code2ProtocolConverter = { asPosition: (p) => ({ line: p.line, character: p.character }) };
      }
      start() { return Promise.resolve(); }
      stop() { return Promise.resolve(); }
      async sendRequest(method, params) {
        requests.push([method, params]);
        writeFileSync(params.output, 'RIFF');
        return { output: params.output, duration: 1, startTime: 0.5 };
      }
    }
    const load = Module._load;
    Module._load = function (request, ...rest) {
      if (request === 'vscode') return vscode;
      if (request === 'vscode-languageclient/node') return { LanguageClient };
      return load.call(this, request, ...rest);
    };
    let extension;
    try {
      extension = require(join(here, '..', 'extension.js'));
    } finally {
      Module._load = load;
    }
    await extension.activate({ subscriptions: [] });
    assert.deepEqual(started.server, { command: '/opt/tinkra', args: ['--lsp'] });
    assert.deepEqual(started.client.documentSelector, [{ language: 'tinkra' }]);
    assert.equal(started.client.initializationOptions.sampleRate, 44100);
    assert.deepEqual([...commands.keys()], ['tinkra.play', 'tinkra.playFromCursor', 'tinkra.check']);
    await commands.get('tinkra.playFromCursor')();
    const [[method, params]] = requests;
    assert.equal(method, 'tinkra/render');
    assert.equal(params.uri, 'file:///song.mml');
    assert.deepEqual(params.position, { line: 3, character: 7 });
    // The player gets the rendered file, which is removed once it is done.
    const deadline = Date.now() + 5000;
    while ((!existsSync(join(dir, 'played')) || existsSync(params.output)) && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 20));
    }
    assert.equal(readFileSync(join(dir, 'played'), 'utf8').trim(), `-q ${params.output}`);
    assert.ok(!existsSync(params.output));
    await extension.deactivate();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
