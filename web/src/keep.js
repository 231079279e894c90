// Keeping the work: the score in the browser's storage after every edit, and
// a score shared as a link that holds it compressed in the address's
// fragment, which never goes to a server.

import { sizeText } from './input.js';

const KEY = 'tinkra.score';
// Longer addresses are cut or refused by mail and chat programs.
export const LINK_LIMIT = 8000;

export function keepScore(name, text) {
  try {
    localStorage.setItem(KEY, JSON.stringify({ name, text }));
    return true;
  } catch {
    return false;  // storage full or turned off: the work is only in the page
  }
}

export function keptScore() {
  try {
    const kept = JSON.parse(localStorage.getItem(KEY) ?? 'null');
    return kept && typeof kept.text === 'string' && typeof kept.name === 'string' ? kept : null;
  } catch {
    return null;
  }
}

export function forgetScore() {
  try { localStorage.removeItem(KEY); } catch { /* nothing kept */ }
}

async function through(stream, bytes) {
  const out = new Response(new Blob([bytes]).stream().pipeThrough(stream));
  return new Uint8Array(await out.arrayBuffer());
}

function base64url(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function unbase64url(text) {
  const plain = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(plain, (c) => c.charCodeAt(0));
}

// The fragment that holds `name` and `text`: "#s=" and the deflated JSON.
export async function shareFragment(name, text) {
  const json = new TextEncoder().encode(JSON.stringify({ name, text }));
  return `#s=${base64url(await through(new CompressionStream('deflate-raw'), json))}`;
}

// The score a fragment holds ({ name, text }), or null when it holds none;
// throws when it is damaged.
export async function scoreOfFragment(hash) {
  const m = /^#s=([A-Za-z0-9_-]+)$/.exec(hash);
  if (!m) return null;
  const json = await through(new DecompressionStream('deflate-raw'), unbase64url(m[1]));
  const score = JSON.parse(new TextDecoder().decode(json));
  if (typeof score?.text !== 'string') throw new Error('the link holds no score');
  return { name: typeof score.name === 'string' ? score.name : 'shared.mml', text: score.text };
}

// Puts a link to `text` in the address bar and, when the browser lets it,
// on the clipboard; a score too large for a link is told so, with its size.
export async function shareScore(name, text, notify) {
  const fragment = await shareFragment(name, text);
  const link = `${location.origin}${location.pathname}${fragment}`;
  if (link.length > LINK_LIMIT) {
    notify(`The score is too large for a link: the link would be ${sizeText(link.length)} `
      + `(${sizeText(new TextEncoder().encode(text).length)} of score), `
      + `and links of more than ${sizeText(LINK_LIMIT)} are cut by many programs. Send the .mml file instead.`);
    return;
  }
  history.replaceState(null, '', fragment);
  notify('The link to this score is in the address bar: copy it from there.');
  // The clipboard may ask the person first, or be refused.
  navigator.clipboard?.writeText(link)
    .then(() => notify('The link to this score is in the address bar and on the clipboard.'), () => {});
}

// The score to start with: one shared in the address, else the work kept
// from the last visit, else `name` and `text`; `told` says what went wrong.
export async function startingScore(name, text) {
  try {
    const shared = await scoreOfFragment(location.hash);
    if (shared) return { ...shared, told: null };
  } catch (error) {
    return { name, text, told: `The shared link is damaged (${error.message}); the first example is shown.` };
  }
  return { ...(keptScore() ?? { name, text }), told: null };
}
