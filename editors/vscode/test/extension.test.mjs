// The extension's glue, with stand-ins for VS Code and the client library:
// which server it starts, which commands it registers, what Play from
// cursor and the lens's Play from a line ask of the server and hand to the
// player, that plays never
// overlap, and that changed settings start the server again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import {
  chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const Module = require('node:module');
const here = dirname(fileURLToPath(import.meta.url));

// Waits for `done()` to hold, at most ten seconds.
async function until(done, what) {
  const deadline = Date.now() + 10000;
  while (!done()) {
    if (Date.now() > deadline) throw new Error(`never: ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

test('the extension starts tinkra --lsp, plays from the cursor one play at a time, stops, and follows its settings', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tinkra-vscode-'));
  try {
    // A "player" that notes the file it was given and plays until it is ended.
    const player = join(dir, 'player');
    writeFileSync(player, `#!/bin/sh\necho "$@" >> ${join(dir, 'played')}\nexec sleep 60\n`);
    chmodSync(player, 0o755);
    const played = () => (existsSync(join(dir, 'played'))
      ? readFileSync(join(dir, 'played'), 'utf8').trim().split('\n') : []);
    const commands = new Map();
    const requests = [];
    const clients = [];
    let settingsListener = null;
    const config = { path: '/opt/tinkra', player: [player, '-q'], sampleRate: 44100, tempoAdjust: false };
    const vscode = {
      workspace: {
        getConfiguration: () => ({ get: (k) => config[k] }),
        onDidChangeConfiguration: (fn) => { settingsListener = fn; return { dispose() {} }; },
      },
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
        Object.assign(this, { id, server, client, running: false });
        clients.push(this);
        this.code2ProtocolConverter = { asPosition: (p) => ({ line: p.line, character: p.character }) };
      }
      start() { this.running = true; return Promise.resolve(); }
      stop() { this.running = false; return Promise.resolve(); }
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
    assert.deepEqual(clients[0].server, { command: '/opt/tinkra', args: ['--lsp'] });
    assert.deepEqual(clients[0].client.documentSelector, [{ language: 'tinkra' }]);
    assert.equal(clients[0].client.initializationOptions.sampleRate, 44100);
    assert.deepEqual([...commands.keys()],
      ['tinkra.play', 'tinkra.playFromCursor', 'tinkra.playFrom', 'tinkra.stop', 'tinkra.check']);

    await commands.get('tinkra.playFromCursor')();
    const [[method, first]] = requests;
    assert.equal(method, 'tinkra/render');
    assert.equal(first.uri, 'file:///song.mml');
    assert.deepEqual(first.position, { line: 3, character: 7 });
    // The file is in a new folder of its own that only this user may enter.
    const folder = dirname(first.output);
    assert.equal(dirname(folder), tmpdir());
    assert.match(basename(folder), /^tinkra-[A-Za-z0-9]{6}$/);
    assert.equal(statSync(folder).mode & 0o777, 0o700);
    await until(() => played().length === 1, 'the first play');
    assert.deepEqual(played(), [`-q ${first.output}`]);

    // A second play ends the first before it starts; Stop ends the second.
    await commands.get('tinkra.play')();
    const second = requests[1][1];
    assert.notEqual(dirname(second.output), folder);
    await until(() => !existsSync(folder), 'the first player ended and its folder removed');
    await until(() => played().length === 2, 'the second play');
    commands.get('tinkra.stop')();
    await until(() => !existsSync(dirname(second.output)), 'the second player ended');

    // A lens plays the score it stands in from its line, whichever editor
    // is active.
    vscode.window.activeTextEditor = undefined;
    await commands.get('tinkra.playFrom')('file:///other.mml', { line: 9, character: 0 });
    const third = requests[2][1];
    assert.equal(third.uri, 'file:///other.mml');
    assert.deepEqual(third.position, { line: 9, character: 0 });
    await until(() => played().length === 3, 'the play from a line');
    commands.get('tinkra.stop')();
    await until(() => !existsSync(dirname(third.output)), 'the third player ended');

    // A changed server setting starts the server again with it; a changed
    // player needs nothing (it is read at each play).
    config.path = '/opt/other/tinkra';
    config.sampleRate = 8000;
    await settingsListener({ affectsConfiguration: (name) => name === 'tinkra.path' });
    assert.equal(clients.length, 2);
    assert.equal(clients[0].running, false);
    assert.ok(clients[1].running);
    assert.deepEqual(clients[1].server, { command: '/opt/other/tinkra', args: ['--lsp'] });
    assert.equal(clients[1].client.initializationOptions.sampleRate, 8000);
    await settingsListener({ affectsConfiguration: (name) => name === 'tinkra.player' });
    assert.equal(clients.length, 2);
    await extension.deactivate();
    assert.equal(clients[1].running, false);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
