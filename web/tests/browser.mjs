// Headless Chromium for the page's tests, driven by puppeteer-core, and the
// page served on 127.0.0.1 by the test itself.
import { execFileSync } from 'node:child_process';
import { accessSync, constants, createReadStream, mkdtempSync, statSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

// The browser: TINKRA_CHROMIUM, or chromium (then chromium-browser) on PATH.
export function findChromium() {
  const given = process.env.TINKRA_CHROMIUM;
  if (given) {
    try {
      accessSync(given, constants.X_OK);
    } catch (error) {
      throw new Error(`TINKRA_CHROMIUM=${given} is no program to run (${error.code})`);
    }
    return given;
  }
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not on PATH; try the next name
    }
  }
  throw new Error('no chromium on PATH and TINKRA_CHROMIUM is not set '
    + '(scripts/ensure-web-tools installs Debian\'s chromium)');
}

// Starts the browser with a fresh profile and no network chatter of its own.
// Throws with the reason when it cannot start.
export async function launchBrowser(extraArgs = []) {
  const executablePath = findChromium();
  const profile = mkdtempSync(path.join(os.tmpdir(), 'tinkra-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-quic',
    `--user-data-dir=${profile}`, '--autoplay-policy=no-user-gesture-required',
    ...extraArgs,
  ];
  // Chromium's sandbox cannot run as root; every other user keeps it.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  try {
    return await puppeteer.launch({ executablePath, args, headless: true, userDataDir: profile, timeout: 60000 });
  } catch (error) {
    throw new Error(`chromium (${executablePath}) did not start: ${error.message}`);
  }
}

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.json': 'application/json', '.map': 'application/json',
  '.mml': 'text/plain; charset=utf-8', '.png': 'image/png',
};

// Serves the files of `dir` on 127.0.0.1 at a free port: { url, close() }.
export async function serve(dir) {
  const root = path.resolve(dir);
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.join(root, rel.endsWith('/') ? `${rel}index.html` : rel);
    if (!file.startsWith(root + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (!statSync(file).isFile()) throw new Error('not a file');
    } catch {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(resolve); }),
  };
}
