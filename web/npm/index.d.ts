// Tinkra for JavaScript: MML scores into square-wave sound.

/** The options, named as the program's options in camelCase. */
export interface Options {
  /** Sampling rate in Hz, in the range of the program's --rate; 22050 by default, the context's rate for play(). */
  rate?: number;
  /** Note durations exact in output time (--tempo-adjust). */
  tempoAdjust?: boolean;
  /** The band-limited rendering, 16-bit unless `bits` says otherwise (--band-limited). */
  bandLimited?: boolean;
  /** Sample width: 8, or with bandLimited 16 or 24 (--bits). */
  bits?: 8 | 16 | 24;
  /** The band-limited rendering's gain in dB, -60 to +24 (--gain). */
  gain?: number;
  /** The band-limited rendering's peak to -1 dBFS (true) or to this dBFS, -60 to 0 (--normalize). */
  normalize?: boolean | number;
  /** The band-limited step's shape (--phase); 'rate' follows the rate. */
  phase?: 'linear' | 'minimum' | 'rate';
  /** Threads of the band-limited rendering, up to 8 (--threads); the same samples whatever the count. */
  threads?: number;
  /** Voices (1 to 6) left out of the mix, as a list or a text such as "1,3" (--mute). */
  mute?: number[] | string;
  /** Voices (1 to 6) heard alone (--solo). */
  solo?: number[] | string;
  /** The line the loop starts at, from 1 (--loop-from). */
  loopFrom?: number;
  /** Passes of the loop in all, 1 to 1000 (--loops). */
  loops?: number;
  /** A fade to silence over these seconds, 0 to 600 (--fade). */
  fade?: number;
  /** The intro and one pass of the loop, marked in a smpl chunk (--loop-points). */
  loopPoints?: boolean;
  /** Each voice's place, -100 (left) to 100 (right), in two channels; band-limited only (--pan). */
  pan?: number[];
  /** The score's name in message texts; "score" by default. */
  name?: string;
  /** Also warn of music that is quietly changed or that surprises musicians. */
  extraWarnings?: boolean;
}

export type Score = string | Uint8Array;

export type MessageKind = 'warning' | 'error' | 'failure';

export interface Message {
  line: number;
  column: number;
  voice: number;
  kind: MessageKind;
  /** A number that says what the message is about, whatever its words. */
  id: number;
  /** The same in lower case: "volume_out_of_range". */
  name: string;
  /** The command's length in bytes, 0 for none. */
  length: number;
  /** The line as the program prints it: "song.mml:2:7: error: ...". */
  text: string;
}

export interface Note {
  /** 1 to 6. */
  voice: number;
  /** The tone table's entry, 12 * (octave - 1) + semitone; -1 for a rest. */
  note: number;
  volume: number;
  line: number;
  column: number;
  /** The first frame it sounds in, and the frame at which the voice's next command takes over. */
  start: number;
  end: number;
  startSeconds: number;
  endSeconds: number;
}

export interface Check {
  messages: Message[];
  errors: number;
  warnings: number;
}

export interface Samples<T extends Float32Array | Int16Array> {
  data: T;
  rate: number;
  channels: 1;
}

/** What the library refused: the code, its sentence, and the score's messages. */
export class TinkraError extends Error {
  code: number;
  messages: Message[];
}

export class OutOfMemory extends Error {}

/** Loads the engine (done by every other function); `wasm` where tinkra-core.wasm is elsewhere. */
export function load(options?: { wasm?: string | URL | BufferSource | WebAssembly.Module }): Promise<unknown>;

/** The file the program writes for the same options, in a format of the library's list by its name: the WAVE file, the MIDI file, the note events, ... */
export function render(text: Score, options?: Options & { format?: 'wav' | 'midi' | 'events' | (string & {}) }): Promise<Uint8Array>;

/** The WAVE files of the mix and of each voice heard, from one reading (--stems). */
export function stems(text: Score, options?: Options): Promise<{ mix: Uint8Array; voices: Record<number, Uint8Array> }>;

/** The sound as numbers: float32 from -1 to 1 by default. */
export function samples(text: Score, options?: Options & { dtype?: 'float32' }): Promise<Samples<Float32Array>>;
export function samples(text: Score, options: Options & { dtype: 'int16' }): Promise<Samples<Int16Array>>;

/** The notes and rests as they play, by start and then voice. */
export function notes(text: Score, options?: Options): Promise<Note[]>;

/** Every problem of the score, going on after an error. */
export function check(text: Score, options?: Options): Promise<Check>;

export function version(): Promise<string>;

export interface PlayOptions extends Options {
  context: BaseAudioContext;
  /** Where the sound goes: the context's destination by default. */
  destination?: AudioNode;
  /** The intro once, then the loop again and again with no gap, until stop(). */
  loop?: boolean;
  /** Called as each note starts. */
  onNote?: (note: Note) => void;
  /** The URL of worklet.js, where a bundler puts it elsewhere than beside this file. */
  worklet?: string | URL;
}

export class Playback extends EventTarget {
  /** The music's place in seconds, on the audio clock. */
  readonly position: number;
  /** Settles when the sound has ended or stop() was called. */
  readonly ended: Promise<void>;
  stop(): void;
  addEventListener(type: 'note', listener: (event: CustomEvent<Note>) => void): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject | null): void;
}

/** Streams the score through an AudioWorklet from the open score, block by block. */
export function play(text: Score, options: PlayOptions): Promise<Playback>;
