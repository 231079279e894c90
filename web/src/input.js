// What the editor lets in: scores are text of a sensible size. Anything else
// is refused with a reason a person can act on, before it reaches the editor.

// Larger texts would make the editor itself slow; the converter has no such
// limit, but a score this long is not typed by hand. Counted in UTF-8 bytes
// wherever a score comes from (a file, a paste, a link, the kept work), so
// that a score the editor took always opens again.
export const TEXT_LIMIT = 4 * 1024 * 1024;
// The longest name the program takes for a file (and one more for its end).
export const NAME_LIMIT = 257;

// The UTF-8 bytes of `text`, counted without making them (a lone surrogate
// becomes U+FFFD, three bytes, as TextEncoder makes it).
export function utf8Size(text) {
  let n = text.length;
  for (let i = 0; i < text.length; ++i) {
    const c = text.charCodeAt(i);
    if (c < 0x80) continue;
    if (c < 0x800) n += 1;
    else if (c >= 0xd800 && c < 0xdc00 && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) { n += 2; ++i; }
    else n += 2;
  }
  return n;
}

// Controls, and the marks that turn text round or hide it: a name holding
// one can show as another name (U+202E makes "x\u202Egnp.wav" look like
// "xvaw.png").
const HIDDEN = /[\u0000-\u001f\u007f-\u009f\u00ad\u061c\u200b-\u200f\u202a-\u202e\u2060-\u2069\ufeff]/g;

// `name` as a bare file name: its last part after any / or \ (so no folder,
// drive or ".."), without hidden characters; `fallback` when nothing of it
// is left or it is longer than the program takes.
export function bareName(name, fallback) {
  const base = String(name).split(/[\\/]/).pop().replace(HIDDEN, '').replace(/^[A-Za-z]:/, '').trim();
  if (base === '' || /^\.+$/.test(base) || base.length > NAME_LIMIT) return fallback;
  return base;
}

export function sizeText(bytes) {
  if (bytes < 1024) return `${bytes} bytes`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

// Why the first 64 KiB of `length` units, read by `unitAt` (bytes or
// UTF-16 units), are not text: NUL or many control characters. Null when
// they are text.
function notText(unitAt, length) {
  const n = Math.min(length, 65536);
  let controls = 0;
  for (let i = 0; i < n; ++i) {
    const c = unitAt(i);
    if (c === 0) return 'it holds NUL bytes';
    if (c < 0x20 && c !== 0x09 && c !== 0x0a && c !== 0x0d && c !== 0x1a) ++controls;
  }
  if (controls > n / 20) return `${controls} control characters in its first ${sizeText(n)}`;
  return null;
}

// A reason to refuse pasting `text` into a score that keeps `kept` bytes of
// its own beside it (the text the paste does not replace), or null.
export function refusePaste(text, kept = 0) {
  const size = utf8Size(text);
  if (kept + size > TEXT_LIMIT) {
    const whole = kept > 0 ? `, which would make the score ${sizeText(kept + size)}` : '';
    return `The pasted text is ${sizeText(size)}${whole}; the editor takes scores of up to `
      + `${sizeText(TEXT_LIMIT)}. Nothing was pasted.`;
  }
  const why = notText((i) => text.charCodeAt(i), text.length);
  return why ? `The pasted data is not text (${why}). Nothing was pasted.` : null;
}

// Decides whether the bytes of a file named `name` are a score, and how to
// read them: { text, encoding } or { reason }.
export function readScoreFile(name, bytes) {
  if (bytes.length > TEXT_LIMIT) {
    return { reason: `${name} is ${sizeText(bytes.length)}; the editor takes scores of up to ${sizeText(TEXT_LIMIT)}. Nothing was opened.` };
  }
  const head = bytes.subarray(0, 65536);
  if ((head[0] === 0xff && head[1] === 0xfe) || (head[0] === 0xfe && head[1] === 0xff)) {
    return { reason: `${name} is UTF-16 text; save it as UTF-8 or ASCII to open it here. Nothing was opened.` };
  }
  const why = notText((i) => head[i], head.length);
  if (why) return { reason: `${name} is not a text file (${why}). Nothing was opened.` };
  try {
    return { text: new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes), encoding: 'utf-8' };
  } catch {
    // Not UTF-8: an older 8-bit text. Each byte becomes one character, so
    // the bytes stay as they are.
    return { text: latin1(bytes), encoding: 'latin1' };
  }
}

// Byte n as U+00nn (the browser's "latin1" decoder is windows-1252, which
// would not give the same bytes back).
function latin1(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return text;
}

// Fills the examples menu from the list the build wrote.
export async function listExamples(select) {
  const names = await (await fetch('examples/index.json')).json();
  for (const name of names) {
    const option = document.createElement('option');
    option.value = name;
    option.textContent = name;
    select.append(option);
  }
}

// The bytes of an example, or null after telling `notify` why not.
export async function fetchExample(name, notify) {
  const response = await fetch(`examples/${encodeURIComponent(name)}`);
  if (!response.ok) {
    notify(`The example ${name} could not be loaded (${response.status}).`);
    return null;
  }
  return new Uint8Array(await response.arrayBuffer());
}
