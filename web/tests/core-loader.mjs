// Loads the WebAssembly build of the converter into node, from the folder the
// page is built into (TINKRA_WEB_DIR, default build/web).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const TOP = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const WEB_DIR = path.resolve(TOP, process.env.TINKRA_WEB_DIR ?? 'build/web');

export async function loadCore() {
  const require = createRequire(import.meta.url);
  const createTinkraCore = require(path.join(WEB_DIR, 'tinkra-core.js'));
  // The module's own loader would fetch() the file, which node cannot do for
  // a path: hand it the bytes.
  const wasmBinary = readFileSync(path.join(WEB_DIR, 'tinkra-core.wasm'));
  return createTinkraCore({ wasmBinary });
}
