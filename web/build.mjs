// Puts the page together in one folder of static files:
//   node build.mjs CORE_DIR OUT_DIR [--test]
// CORE_DIR holds tinkra-core.js and tinkra-core.wasm (the emscripten build)
// and score-language.js, the language's table for the editor;
// the page's scripts are bundled by esbuild, the examples copied beside them,
// and the command reference read out of docs/score-language.md. With --test
// the page carries the hooks its browser tests drive; the page people get
// has none.
import { build } from 'esbuild';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { readReference } from './reference.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const testHooks = args.includes('--test');
const [coreDir, outDir] = args.filter((a) => a !== '--test').map((p) => path.resolve(p));
if (!coreDir || !outDir) {
  console.error('usage: node build.mjs CORE_DIR OUT_DIR');
  process.exit(2);
}

// The score language's module, which the core's build writes from the
// converter's own table of commands.
const scoreLanguage = {
  name: 'score-language',
  setup(b) {
    b.onResolve({ filter: /^tinkra:score-language$/ }, () => ({ path: path.join(coreDir, 'score-language.js') }));
  },
};

mkdirSync(path.join(outDir, 'examples'), { recursive: true });
await build({
  entryPoints: {
    app: path.join(here, 'src/app.js'), worker: path.join(here, 'src/worker.js'),
    sound: path.join(here, 'src/sound.js'), worklet: path.join(here, 'src/worklet.js'),
  },
  outdir: outDir,
  bundle: true,
  format: 'iife',
  minify: true,
  sourcemap: true,
  target: ['chrome100', 'firefox100', 'safari15'],
  logLevel: 'warning',
  define: { TEST_HOOKS: String(testHooks) },
  plugins: [scoreLanguage],
});
for (const file of ['index.html', 'style.css']) copyFileSync(path.join(here, file), path.join(outDir, file));
for (const file of ['tinkra-core.js', 'tinkra-core.wasm']) copyFileSync(path.join(coreDir, file), path.join(outDir, file));
const examples = readdirSync(path.join(here, '../examples')).filter((n) => n.endsWith('.mml')).sort();
for (const name of examples) {
  copyFileSync(path.join(here, '../examples', name), path.join(outDir, 'examples', name));
}
writeFileSync(path.join(outDir, 'examples/index.json'), `${JSON.stringify(examples)}\n`);
const reference = readReference(readFileSync(path.join(here, '../docs/score-language.md'), 'utf8'));
writeFileSync(path.join(outDir, 'reference.json'), `${JSON.stringify(reference)}\n`);
console.log(`page built in ${path.relative(process.cwd(), outDir) || '.'}`);
