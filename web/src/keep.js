// Keeping the work: the score in the browser's storage after every edit, and
// a score shared as a link that holds it compressed in the address's
// fragment, which never goes to a server.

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
