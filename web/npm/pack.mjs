// Makes the npm package: node npm/pack.mjs CORE_DIR OUT_DIR
// CORE_DIR holds tinkra-core.js and tinkra-core.wasm (the emscripten build
// of the C library); the package's files are put together in
// OUT_DIR/package and packed into OUT_DIR/tinkra-VERSION.tgz, the version
// being the C header's.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [coreDir, outDir] = process.argv.slice(2).map((p) => path.resolve(p));
if (!coreDir || !outDir) {
  console.error('usage: node pack.mjs CORE_DIR OUT_DIR');
  process.exit(2);
}
const header = readFileSync(path.join(here, '../../include/tinkra.h'), 'utf8');
const version = /#define TINKRA_VERSION_STRING "([^"]+)"/.exec(header)[1];
const stage = path.join(outDir, 'package');
rmSync(stage, { recursive: true, force: true });
mkdirSync(stage, { recursive: true });
for (const file of ['index.js', 'index.d.ts', 'README.md']) copyFileSync(path.join(here, file), path.join(stage, file));
for (const file of ['core.js', 'stream.js', 'worklet.js']) copyFileSync(path.join(here, '../src', file), path.join(stage, file));
copyFileSync(path.join(coreDir, 'tinkra-core.js'), path.join(stage, 'tinkra-core.cjs'));
copyFileSync(path.join(coreDir, 'tinkra-core.wasm'), path.join(stage, 'tinkra-core.wasm'));
writeFileSync(path.join(stage, 'package.json'),
  readFileSync(path.join(here, 'package.json.in'), 'utf8').replace('@VERSION@', version));
execFileSync('npm', ['pack', '--silent', '--pack-destination', outDir], { cwd: stage, stdio: ['ignore', 'ignore', 'inherit'] });
console.log(`${path.relative(process.cwd(), path.join(outDir, `tinkra-${version}.tgz`))}`);
