// The score's voices in columns: each comma-separated voice of a line is
// drawn as a box of its own, as wide as that voice is on the lines in view,
// so that every voice stands under the same voice of the line before. The
// text itself is never changed; with soft wrap on, the boxes share the
// editor's width and each voice wraps inside its own box.

import { Decoration, EditorView, ViewPlugin, WidgetType } from '@codemirror/view';

// A voice's box is never narrower than this many characters.
const MIN_WIDTH = 4;

// The voices of a line of the score as [{ from, to, width }]: offsets into
// `text`, each but the last ending before its comma, and the characters it
// shows (its text without the spaces at its end); none for a line of one
// voice. Commas in a comment separate nothing.
export function voiceSpans(text) {
  const comment = text.indexOf(';');
  const end = comment < 0 ? text.length : comment;
  const spans = [];
  const add = (from, to) => spans.push({ from, to, width: text.slice(from, to).trimEnd().length });
  let from = 0;
  for (let i = 0; i < end; ++i) {
    if (text[i] !== ',') continue;
    add(from, i);
    from = i + 1;
  }
  if (spans.length > 0) add(from, text.length);
  return spans;
}

// The width of each column in characters: `natural` (each voice's widest
// text) when it fits in `room` characters or nothing wraps, else `room`
// shared out so that a column narrower than its share keeps its width and
// the others split what is left evenly.
export function columnWidths(natural, room, wrap) {
  const total = natural.reduce((a, b) => a + b, 0);
  if (!wrap || total <= room) return natural.slice();
  const widths = new Array(natural.length);
  const order = natural.map((w, k) => k).sort((a, b) => natural[a] - natural[b]);
  let left = room;
  order.forEach((k, i) => {
    const share = Math.floor(left / (order.length - i));
    widths[k] = Math.max(MIN_WIDTH, Math.min(natural[k], share));
    left -= widths[k];
  });
  return widths;
}

const boxes = new Map();
function box(width) {
  let mark = boxes.get(width);
  if (!mark) {
    mark = Decoration.mark({ class: 'cm-voice-box', attributes: { style: `width: ${width}ch` } });
    boxes.set(width, mark);
  }
  return mark;
}

// The box of a voice with no text.
class EmptyBox extends WidgetType {
  constructor(width) {
    super();
    this.width = width;
  }

  eq(other) { return other.width === this.width; }

  toDOM() {
    const span = document.createElement('span');
    span.className = 'cm-voice-box';
    span.style.width = `${this.width}ch`;
    return span;
  }
}

// The spaces after a voice's text, which take no room: the comma after them
// stands right after the box.
const gap = Decoration.mark({ class: 'cm-voice-gap' });

// The boxes of the lines in `view`'s viewport; the commas stand between
// them. With wrap on, the last voice of a line takes what is left of the line, so that it
// wraps under itself.
function columnDecorations(view, wrap) {
  const { doc } = view.state;
  const { from, to } = view.viewport;
  const lines = [];
  const natural = [];
  for (let pos = from; pos <= to;) {
    const line = doc.lineAt(pos);
    const spans = voiceSpans(line.text);
    if (spans.length > 0) lines.push({ line, spans });
    spans.forEach((s, k) => {
      natural[k] = Math.max(natural[k] ?? 0, s.width, MIN_WIDTH);
    });
    pos = line.to + 1;
  }
  if (lines.length === 0) return Decoration.none;
  // The characters a line holds: the content's width less the line's padding.
  const room = Math.floor((view.contentDOM.clientWidth - 12) / view.defaultCharacterWidth);
  // A comma after each voice but the last.
  const commas = natural.length - 1;
  const widths = columnWidths(natural, room - commas, wrap);
  const ranges = [];
  for (const { line, spans } of lines) {
    let used = spans.length - 1;
    spans.forEach((s, k) => {
      const last = k === spans.length - 1;
      const width = last && wrap ? Math.max(MIN_WIDTH, room - used) : widths[k];
      used += width;
      const from = line.from + s.from;
      const end = from + s.width;
      if (end > from) ranges.push(box(width).range(from, end));
      else ranges.push(Decoration.widget({ widget: new EmptyBox(width), side: 1 }).range(from));
      if (line.from + s.to > end) ranges.push(gap.range(end, line.from + s.to));
    });
  }
  return Decoration.set(ranges, true);
}

// The columns view, for an editor with soft wrap on or off. Its boxes are
// outer marks, so that no other mark splits a voice's box.
export function voiceColumns(wrap) {
  const plugin = ViewPlugin.fromClass(class {
    constructor(view) {
      this.decorations = columnDecorations(view, wrap);
    }

    update(update) {
      if (update.docChanged || update.viewportChanged || update.geometryChanged) {
        this.decorations = columnDecorations(update.view, wrap);
      }
    }
  }, {
    provide: (p) => EditorView.outerDecorations.of((view) => view.plugin(p)?.decorations ?? Decoration.none),
  });
  return plugin;
}
