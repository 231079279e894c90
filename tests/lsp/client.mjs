// A JSON-RPC client over `tinkra --lsp`, as an editor runs it: the server
// as a child process, the protocol library on its standard input and output.
import { spawn } from 'node:child_process';
import {
  createProtocolConnection, StreamMessageReader, StreamMessageWriter,
} from 'vscode-languageserver-protocol/node.js';

export const binary = process.env.TINKRA_BINARY;
if (!binary) throw new Error('TINKRA_BINARY names the program to test');

// Starts a server and initializes it; `encodings` are the position
// encodings the client offers, `cwd` the server's working directory.
const children = new Set();
// Ends every server still running (after a failed test).
export function stopAll() {
  for (const child of children) child.kill();
}

export async function startServer({ encodings, initializationOptions, cwd } = {}) {
  const child = spawn(binary, ['--lsp'], { stdio: ['pipe', 'pipe', 'pipe'], cwd });
  children.add(child);
  child.on('exit', () => children.delete(child));
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = createProtocolConnection(
    new StreamMessageReader(child.stdout), new StreamMessageWriter(child.stdin));
  const published = [];
  const waiters = [];
  connection.onNotification('textDocument/publishDiagnostics', (params) => {
    published.push(params);
    for (const w of waiters.splice(0)) w();
  });
  connection.listen();
  const init = await connection.sendRequest('initialize', {
    processId: process.pid,
    rootUri: null,
    capabilities: encodings ? { general: { positionEncodings: encodings } } : {},
    initializationOptions,
  });
  await connection.sendNotification('initialized', {});
  const server = {
    child, connection, init, published, exited,
    stderr: () => stderr,
    // The diagnostics published for `uri` at `version`, waiting at most
    // `ms` for them.
    async diagnostics(uri, version, ms = 5000) {
      const deadline = Date.now() + ms;
      for (;;) {
        const got = published.find((p) => p.uri === uri && p.version === version);
        if (got) return got.diagnostics;
        const left = deadline - Date.now();
        if (left <= 0) throw new Error(`no diagnostics for ${uri} version ${version}`);
        await new Promise((resolve) => {
          waiters.push(resolve);
          setTimeout(resolve, left);
        });
      }
    },
    async open(uri, text, version = 1) {
      await connection.sendNotification('textDocument/didOpen', {
        textDocument: { uri, languageId: 'tinkra', version, text },
      });
      return server.diagnostics(uri, version);
    },
    async stop() {
      await connection.sendRequest('shutdown');
      await connection.sendNotification('exit');
      const code = await exited;
      connection.dispose();
      return code;
    },
  };
  return server;
}
