// What the editor lets in: scores are text of a sensible size. Anything else
// is refused with a reason a person can act on, before it reaches the editor.

// Larger texts would make the editor itself slow; the converter has no such
// limit, but a score this long is not typed by hand.
export const TEXT_LIMIT = 4 * 1024 * 1024;

export function sizeText(bytes) {
  if (bytes < 1024) return `${bytes} bytes`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

// A reason to refuse pasting `text`, or null.
export function refusePaste(text) {
  if (text.length <= TEXT_LIMIT) return null;
  return `The pasted text is ${sizeText(text.length)} long; the editor takes scores of up to `
    + `${sizeText(TEXT_LIMIT)}. Nothing was pasted.`;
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
  let controls = 0;
  for (const b of head) {
    if (b === 0) {
      return { reason: `${name} is not a text file (it holds NUL bytes). Nothing was opened.` };
    }
    if (b < 0x20 && b !== 0x09 && b !== 0x0a && b !== 0x0d && b !== 0x1a) ++controls;
  }
  if (controls > head.length / 20) {
    return { reason: `${name} does not look like a text file (${controls} control bytes in its first ${sizeText(head.length)}). Nothing was opened.` };
  }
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
