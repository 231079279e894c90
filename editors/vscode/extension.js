// Tinkra for VS Code: the language client over `tinkra --lsp`, and the
// commands Play, Play from cursor, Play from a line (the ▶ lens above a
// passage), Stop playing and Check.
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');
const { spawn } = require('child_process');
const os = require('os');
const path = require('path');
const fs = require('fs');

let client;
// The player of the play under way.
let playing = null;
// Counts the plays asked for and the stops: a rendering that comes back
// after a later one was asked for is not played.
let asked = 0;

function settings() {
  return vscode.workspace.getConfiguration('tinkra');
}

// The settings the server is started with; the player is read at each play.
const serverSettings = ['tinkra.path', 'tinkra.sampleRate', 'tinkra.tempoAdjust'];

function newClient() {
  const serverOptions = { command: settings().get('path'), args: ['--lsp'] };
  const clientOptions = {
    documentSelector: [{ language: 'tinkra' }],
    initializationOptions: {
      sampleRate: settings().get('sampleRate'),
      tempoAdjust: settings().get('tempoAdjust'),
    },
  };
  return new LanguageClient('tinkra', 'Tinkra', serverOptions, clientOptions);
}

function removeFolder(dir) {
  fs.rm(dir, { recursive: true, force: true }, () => {});
}

// Ends the play under way, if any; its folder goes once the player has gone.
function stop() {
  ++asked;
  if (playing) {
    playing.kill();
    playing = null;
  }
}

// Renders the active score, or the one `uri` names (from `position` on, if
// given), to a WAVE file and hands it to the player, once the play before it
// has been stopped.
async function play(position, uri) {
  const editor = vscode.window.activeTextEditor;
  if (!uri && (!editor || editor.document.languageId !== 'tinkra')) {
    vscode.window.showWarningMessage('Tinkra: open a score first');
    return;
  }
  stop();
  const ticket = asked;
  // A new folder that only this user may enter (mode 700, a name nobody
  // can guess): no one else can put a file or a link where the WAVE goes.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tinkra-'));
  let result;
  try {
    result = await client.sendRequest('tinkra/render', {
      uri: uri || editor.document.uri.toString(), output: path.join(dir, 'play.wav'), position,
    });
  } catch (e) {
    removeFolder(dir);
    vscode.window.showErrorMessage(`Tinkra: ${e.message}`);
    return;
  }
  if (ticket !== asked) {
    removeFolder(dir);
    return;
  }
  const [program, ...words] = settings().get('player');
  const player = spawn(program, [...words, result.output], { stdio: 'ignore' });
  playing = player;
  const ended = () => {
    if (playing === player) playing = null;
    removeFolder(dir);
  };
  player.on('error', (e) => {
    ended();
    vscode.window.showErrorMessage(`Tinkra: cannot start ${program}: ${e.message}`);
  });
  player.on('exit', ended);
  vscode.window.setStatusBarMessage(
    `Tinkra: playing ${result.duration.toFixed(1)} s from ${result.startTime.toFixed(1)} s`, 3000);
}

// Shows the score's messages: the same check as tinkra --check.
async function check() {
  const editor = vscode.window.activeTextEditor;
  if (!editor) return;
  const count = vscode.languages.getDiagnostics(editor.document.uri).length;
  await vscode.commands.executeCommand('workbench.actions.view.problems');
  vscode.window.setStatusBarMessage(`Tinkra: ${count} message${count === 1 ? '' : 's'}`, 3000);
}

// A changed setting of the server starts it again with the new settings.
async function settingsChanged(event) {
  if (!serverSettings.some((name) => event.affectsConfiguration(name))) return;
  const old = client;
  client = newClient();
  await old.stop();
  await client.start();
}

function activate(context) {
  client = newClient();
  context.subscriptions.push(
    vscode.commands.registerCommand('tinkra.play', () => play(undefined)),
    vscode.commands.registerCommand('tinkra.playFromCursor', () => {
      const editor = vscode.window.activeTextEditor;
      if (editor) play(client.code2ProtocolConverter.asPosition(editor.selection.active));
    }),
    // The server's code lenses run it with the score's URI and a place.
    vscode.commands.registerCommand('tinkra.playFrom', (uri, position) => play(position, uri)),
    vscode.commands.registerCommand('tinkra.stop', stop),
    vscode.commands.registerCommand('tinkra.check', check),
    vscode.workspace.onDidChangeConfiguration(settingsChanged),
  );
  return client.start();
}

function deactivate() {
  stop();
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
