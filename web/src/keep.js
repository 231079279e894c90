// Keeping the work: the score in the browser's storage after every edit, and
// a score shared as a link that holds it compressed in the address's
// fragment, which never goes to a server.
//
// The person's own work is kept in one place, and nothing but their own
// edits ever goes there: a score that comes from a link is kept apart, with
// the link it came from, and only once it has been edited. So opening any
// link, good or bad, leaves the own work as it was, and the plain page
// brings it back.

import { bareName, readScoreFile, sizeText, TEXT_LIMIT, utf8Size } from './input.js';

const OWN_KEY = 'tinkra.score';
const LINKED_KEY = 'tinkra.linked';
// Longer addresses are cut or refused by mail and chat programs.
export const LINK_LIMIT = 8000;
// The JSON of the largest score the editor takes: quotes, backslashes and
// line feeds in it take two bytes each.
const JSON_LIMIT = 2 * TEXT_LIMIT + 1024;
// Where the editor's score is kept: OWN, or the fragment of the link it came
// from.
export const OWN = 'own';

function read(key) {
  try {
    const kept = JSON.parse(localStorage.getItem(key) ?? 'null');
    if (typeof kept?.text !== 'string' || typeof kept.name !== 'string') return null;
    return { ...kept, name: bareName(kept.name, 'untitled.mml'), columns: kept.columns === true };
  } catch {
    return null;
  }
}

function write(key, value) {
  try {
    localStorage.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    return false;  // storage full or turned off: the work is only in the page
  }
}

// Keeps the editor's score, where `place` says (OWN or a link's fragment),
// with whether it is shown in columns. False when the browser would not
// keep it.
export function keepScore(place, name, text, columns = false) {
  return place === OWN ? write(OWN_KEY, { name, text, columns })
    : write(LINKED_KEY, { link: place, name, text, columns });
}

export function keptScore() {
  return read(OWN_KEY);
}

// The page's own settings (the soft wrap, the volume): `fallback` when none
// is kept or the browser keeps nothing.
export function preference(name, fallback) {
  try {
    const kept = JSON.parse(localStorage.getItem(`tinkra.${name}`) ?? 'null');
    return typeof kept === typeof fallback ? kept : fallback;
  } catch {
    return fallback;
  }
}

export function keepPreference(name, value) {
  write(`tinkra.${name}`, value);
}

class DamagedLink extends Error {}

async function through(stream, bytes) {
  const out = new Response(new Blob([bytes]).stream().pipeThrough(stream));
  return new Uint8Array(await out.arrayBuffer());
}

// `bytes` as a stream that hands out a kilobyte when asked: the inflater
// works through all of a piece before it gives anything back, and a
// kilobyte inflates to a megabyte at most.
function inPieces(bytes) {
  let at = 0;
  return new ReadableStream({
    pull(controller) {
      if (at >= bytes.length) {
        controller.close();
      } else {
        controller.enqueue(bytes.slice(at, at + 1024));
        at += 1024;
      }
    },
  }, { highWaterMark: 0 });
}

// The inflated `bytes`, refused once they pass `limit`: a link of a few
// megabytes can inflate to gigabytes.
async function inflate(bytes, limit) {
  const reader = inPieces(bytes).pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  const parts = [];
  let size = 0;
  for (;;) {
    let chunk;
    try {
      chunk = await reader.read();
    } catch {
      throw new DamagedLink('it holds no score that can be read (it may have been cut short when it was copied)');
    }
    if (chunk.done) break;
    size += chunk.value.length;
    if (size > limit) {
      reader.cancel().catch(() => {});
      throw new DamagedLink(`its score is larger than the editor takes (${sizeText(TEXT_LIMIT)})`);
    }
    parts.push(chunk.value);
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

function base64url(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function unbase64url(text) {
  if (text.length % 4 === 1) throw new DamagedLink('it has been cut short');
  const plain = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(plain, (c) => c.charCodeAt(0));
}

// The fragment that holds `name` and `text` (and `columns` when the score is
// shown in columns): "#s=" and the deflated JSON.
export async function shareFragment(name, text, columns = false) {
  const json = new TextEncoder().encode(JSON.stringify(columns ? { name, text, columns } : { name, text }));
  return `#s=${base64url(await through(new CompressionStream('deflate-raw'), json))}`;
}

// The score a fragment holds ({ name, text, columns }), or null when it holds none;
// throws a DamagedLink, saying why in plain words, when it holds no score the
// editor takes.
export async function scoreOfFragment(hash) {
  const m = /^#s=([A-Za-z0-9_-]+)$/.exec(hash);
  if (!m) return null;
  let score;
  try {
    score = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(await inflate(unbase64url(m[1]), JSON_LIMIT)));
  } catch (error) {
    if (error instanceof DamagedLink) throw error;
    throw new DamagedLink('it holds no score that can be read (it may have been cut short when it was copied)');
  }
  if (typeof score?.text !== 'string') throw new DamagedLink('it holds no score');
  if (utf8Size(score.text) > TEXT_LIMIT) {
    throw new DamagedLink(`its score is larger than the editor takes (${sizeText(TEXT_LIMIT)})`);
  }
  // What the editor would not open as a file.
  if (readScoreFile('', new TextEncoder().encode(score.text)).reason) throw new DamagedLink('what it holds is not text');
  return { name: bareName(score.name ?? '', 'shared.mml'), text: score.text, columns: score.columns === true };
}

// Puts a link to `text` in the address bar and, when the browser lets it,
// on the clipboard; a score too large for a link is told so, with its size.
// Returns the fragment, or null when there is no link.
export async function shareScore(name, text, notify, columns = false) {
  const fragment = await shareFragment(name, text, columns);
  const link = `${location.origin}${location.pathname}${fragment}`;
  if (link.length > LINK_LIMIT) {
    notify(`The score is too large for a link: the link would be ${sizeText(link.length)} `
      + `(${sizeText(utf8Size(text))} of score), `
      + `and links of more than ${sizeText(LINK_LIMIT)} are cut by many programs. Send the .mml file instead.`);
    return null;
  }
  history.replaceState(null, '', fragment);
  notify('The link to this score is in the address bar: copy it from there.');
  // The clipboard may ask the person first, or be refused.
  navigator.clipboard?.writeText(link)
    .then(() => notify('The link to this score is in the address bar and on the clipboard.'), () => {});
  return fragment;
}

// The score to show for the address's fragment `hash`, with `first` ({ name,
// text }) when nothing else is there: { name, text, columns, place, told, own }.
// `place` is where its edits are kept; `told` what the person should know;
// `own` the kept own work when the score shown is another (to go back to).
export async function scoreForAddress(hash, first) {
  const own = keptScore();
  const mine = own ?? first;
  let shared;
  try {
    shared = await scoreOfFragment(hash);
  } catch (error) {
    const shown = own ? 'your kept work is shown' : 'the first example is shown';
    return { ...mine, place: OWN, told: `This link is damaged: ${error.message}. Nothing was taken from it; ${shown}.` };
  }
  if (!shared || !own || shared.text === own.text) return { ...(shared && !own ? shared : mine), place: OWN, told: null };
  const linked = read(LINKED_KEY);
  const edited = linked?.link === hash;
  const score = edited ? linked : shared;
  return {
    name: score.name,
    text: score.text,
    columns: score.columns === true,
    place: hash,
    own,
    told: `This is ${score.name} from the link${edited ? ', with the edits you made to it' : ''}. `
      + `Your own work, ${own.name}, is kept as it was.`,
  };
}
