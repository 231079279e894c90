// Tinkra for VS Code: the language client over `tinkra --lsp`, and the
// commands Play, Play from cursor and Check.
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');
const { spawn } = require('child_process');
const os = require('os');
const path = require('path');
const fs = require('fs');

let client;

function settings() {
  return vscode.workspace.getConfiguration('tinkra');
}

// Renders the active score (from `position` on, if given) to a temporary
// WAVE file and hands it to the player.
async function play(position) {
  const editor = vscode.window.activeTextEditor;
  if (!editor || editor.document.languageId !== 'tinkra') {
    vscode.window.showWarningMessage('Tinkra: open a score first');
    return;
  }
  const output = path.join(os.tmpdir(), `tinkra-${process.pid}-${Date.now()}.wav`);
  let result;
  try {
    result = await client.sendRequest('tinkra/render', {
      uri: editor.document.uri.toString(), output, position,
    });
  } catch (e) {
    vscode.window.showErrorMessage(`Tinkra: ${e.message}`);
    return;
  }
  const [program, ...words] = settings().get('player');
  const player = spawn(program, [...words, result.output], { stdio: 'ignore' });
  player.on('error', (e) => vscode.window.showErrorMessage(`Tinkra: cannot start ${program}: ${e.message}`));
  player.on('exit', () => fs.rm(result.output, { force: true }, () => {}));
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

function activate(context) {
  const serverOptions = { command: settings().get('path'), args: ['--lsp'] };
  const clientOptions = {
    documentSelector: [{ language: 'tinkra' }],
    initializationOptions: {
      sampleRate: settings().get('sampleRate'),
      tempoAdjust: settings().get('tempoAdjust'),
    },
  };
  client = new LanguageClient('tinkra', 'Tinkra', serverOptions, clientOptions);
  context.subscriptions.push(
    vscode.commands.registerCommand('tinkra.play', () => play(undefined)),
    vscode.commands.registerCommand('tinkra.playFromCursor', () => {
      const editor = vscode.window.activeTextEditor;
      if (editor) play(client.code2ProtocolConverter.asPosition(editor.selection.active));
    }),
    vscode.commands.registerCommand('tinkra.check', check),
  );
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
