// The hooks the page's browser tests and its benchmark drive: only the
// tests' build of the page installs them (TEST_HOOKS), the page people get
// has none.

import { replaceText } from './editor.js';

export function installTestHooks({ player, editor, roll, soundAt, following, frameAt }) {
  window.tinkraTest = {
    // The audio context's state and clock, and the place heard.
    audio: () => ({
      state: player.context?.state ?? 'none',
      time: player.context?.currentTime ?? 0,
      playing: player.playing,
      position: player.position,
      loop: player.loop,
      volume: player.master?.gain.value ?? null,
      level: player.level(),
      duration: player.duration,
    }),
    seekTo: (seconds) => player.seek(seconds),
    // Whether the editor keeps the line that plays in view.
    following,
    cursor: () => editor.state.selection.main.head,
    select: (anchor, head) => editor.dispatch({ selection: { anchor, head } }),
    // Edits the text at once, as typing would.
    edit: (changes) => editor.dispatch({ changes }),
    text: () => editor.state.doc.toString(),
    replace: (text) => replaceText(editor, text),
    view: () => ({ start: roll.start, span: roll.span }),
    // The names along the roll's pitch axis: [{ name, note, y }], y in CSS
    // pixels from the canvas's top; and the notes lit as sounding.
    pitchLabels: () => roll.pitchLabels,
    lit: () => roll.sounding.map((n) => ({ voice: n.voice, note: n.note })),
    // performance.now() when the newest sound took over.
    soundAt,
    // The number of the newest sound handed to the worklet; and when the
    // first block of a newer one is heard, as performance.now() would say
    // it then (the worklet's mark on the context's clock, and the output's
    // latency), or null before its mark came.
    soundNumber: () => player.number,
    heardAt: (after) => {
      const mark = player.clock.marks.find((m) => m.sound > after);
      const { context } = player;
      if (!mark || !context) return null;
      const latency = (context.baseLatency ?? 0) + (context.outputLatency ?? 0);
      return performance.now() + (mark.time - context.currentTime + latency) * 1000;
    },
    // The roll drawn at a span of `seconds`: milliseconds a drawing.
    drawRoll(seconds, times = 10) {
      roll.setView(0, seconds);
      const start = performance.now();
      for (let i = 0; i < times; ++i) roll.draw();
      return (performance.now() - start) / times;
    },
    // One frame's work while playing (playhead, readout, marks), in ms.
    frame(times = 100) {
      const start = performance.now();
      for (let i = 0; i < times; ++i) frameAt((i * 37) % Math.max(1, player.duration));
      return (performance.now() - start) / times;
    },
  };
}
