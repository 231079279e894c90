// One rendering of the score: its sound ({ version, frames, rate, bits },
// opened in the sound worker), its note events, and the text it
// was made from with the edits made since, through which the places of its
// events are found in the editor's text as it is now.

import { offsetOf, placeOf } from './editor.js';
import { commandEnd } from './notes.js';

export class Rendering {
  // `text` from textNow(), with its conversion's `version`.
  constructor(sound, notes, text) {
    this.sound = sound;
    this.notes = notes;
    this.text = text;
    this.version = text.version;
  }

  // A place of the editor's text now as one of the rendering's text.
  back(pos, assoc) {
    const { changes, doc } = this.text;
    return changes.invert(doc).mapPos(pos, assoc);
  }

  // Editor offset `pos` as { line, column } of the rendering's text.
  placeOf(pos, encoding) {
    return placeOf(this.text.doc, this.back(pos, -1), encoding);
  }

  // Where the command of an event stands in the editor now: { from, to }.
  rangeOf(note, encoding) {
    const { doc, changes } = this.text;
    const from = offsetOf(doc, note.line, note.column, encoding);
    const line = doc.lineAt(from);
    const to = line.from + commandEnd(line.text, from - line.from);
    return { from: changes.mapPos(from, 1), to: changes.mapPos(to, -1) };
  }

  // The lines of the rendering's text that a selection covers.
  linesOf(selection) {
    const { doc } = this.text;
    return { first: doc.lineAt(this.back(selection.from, -1)).number, last: doc.lineAt(this.back(selection.to, 1)).number };
  }
}
