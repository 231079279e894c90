// Lets the tests import the page's scripts as they are: the module of the
// score language that they import as tinkra:score-language is the one the
// core's build wrote (TINKRA_WEB_CORE_DIR), as the page's bundle has it.
//   node --import ./tests/score-language-hook.mjs --test ...
import { register } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const core = process.env.TINKRA_WEB_CORE_DIR;
if (!core) throw new Error('TINKRA_WEB_CORE_DIR names the core build that holds score-language.js');
const module = pathToFileURL(path.join(path.resolve(core), 'score-language.js')).href;
register(`data:text/javascript,${encodeURIComponent(`
export async function resolve(specifier, context, next) {
  if (specifier === 'tinkra:score-language') return { url: ${JSON.stringify(module)}, shortCircuit: true };
  return next(specifier, context);
}`)}`);
