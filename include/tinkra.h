/*
 * Tinkra as a library: an MML score in, square-wave sound out, for games,
 * trackers, plug-ins and other programs. C11 and C++ both include it.
 *
 *   tinkra_options o;
 *   tinkra_options_init(&o);
 *   o.sample_rate = 44100;
 *   tinkra_score* score;
 *   tinkra_result r = tinkra_open(text, strlen(text), &o, &score);
 *   if (r == TINKRA_OK) {
 *     ... tinkra_read_int16(score, buffer, 512, &got) until got is 0,
 *     ... or tinkra_write_wave(score, write_to_file, file),
 *     ... or tinkra_write(score, TINKRA_FORMAT_MIDI, write_to_file, file);
 *   } else {
 *     fprintf(stderr, "%s\n", tinkra_result_text(r));
 *     ... on TINKRA_ERROR_SCORE, tinkra_message_at(score, i)->text say why
 *   }
 *   tinkra_close(score);   (NULL, when no handle was made, is allowed)
 *
 * Built against the installed library:
 *
 *   cc game.c $(pkg-config --cflags --libs tinkra)
 *
 * and, when the library's prefix is outside the loader's path (~/.local, say),
 * with the place it is in recorded in the program:
 *
 *   cc game.c $(pkg-config --cflags --libs tinkra) \
 *      -Wl,-rpath,$(pkg-config --variable=libdir tinkra)
 *
 * Ownership. The library copies the score's bytes in tinkra_open: the
 * caller's buffer may be freed at once. Everything a handle gives by pointer
 * (message records, their texts, note events) belongs to the handle and
 * stays valid until tinkra_close. The bytes of tinkra_render_wave and
 * tinkra_render belong to the caller, who frees them with tinkra_free.
 * Nothing else is allocated for the caller. The buffers and `users` a
 * caller hands in stay the caller's: no pointer to them is kept after the
 * call.
 *
 * Threads. There is no global state: handles are independent, and any
 * number of threads may each use their own handles at the same time. One
 * handle must not be used by two threads at once without a lock. The
 * functions that take no handle may be called from any thread at any time.
 *
 * Errors. Every function that can fail returns a tinkra_result;
 * tinkra_check_options gives the text of what is wrong with the options. Nothing is
 * thrown, nothing aborts and nothing is printed: a failed allocation gives
 * TINKRA_ERROR_NO_MEMORY and leaves the handle as it was (or makes none).
 */
#ifndef TINKRA_H
#define TINKRA_H

#include <stddef.h>
#include <stdint.h>

#define TINKRA_VERSION_MAJOR 0
#define TINKRA_VERSION_MINOR 2
#define TINKRA_VERSION_PATCH 0
#define TINKRA_VERSION_STRING "0.2.0"
/* One number for comparisons: 10000 * major + 100 * minor + patch. */
#define TINKRA_VERSION_NUMBER \
  (TINKRA_VERSION_MAJOR * 10000 + TINKRA_VERSION_MINOR * 100 + TINKRA_VERSION_PATCH)

#if defined(_WIN32)
#define TINKRA_API
#elif defined(__GNUC__)
#define TINKRA_API __attribute__((visibility("default")))
#else
#define TINKRA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum tinkra_result {
  TINKRA_OK = 0,
  TINKRA_ERROR_ARGUMENT,      /* a null pointer where one is needed, a frame past the end */
  TINKRA_ERROR_OPTIONS_SIZE,  /* struct_size too small, or a newer field set */
  TINKRA_ERROR_RATE,          /* sample_rate is out of the range tinkra_option_at gives */
  TINKRA_ERROR_BITS,          /* bits is not 0, 8, 16 or 24 (16, 24: band-limited only) */
  TINKRA_ERROR_MUTE,          /* muted_voices names a voice above 6 */
  TINKRA_ERROR_FLAG,          /* a yes/no option is neither 0 nor 1 */
  TINKRA_ERROR_SCORE,         /* the score has an error: see the messages */
  TINKRA_ERROR_NO_SOUND,      /* the handle has no sound: a check, or a score error */
  TINKRA_ERROR_TOO_LARGE,     /* the WAVE file, or a MIDI file's track, would pass 4 GiB */
  TINKRA_ERROR_WRITE,         /* the caller's write callback failed */
  TINKRA_ERROR_NO_MEMORY,     /* an allocation failed */
  TINKRA_ERROR_INTERNAL,      /* a fault of the library itself */
  TINKRA_ERROR_GAIN,          /* gain_centibels or normalize_centibels out of range, or
                                 either without the band-limited rendering */
  /* A loop option out of its range (loops above 1000, fade_ms above
   * 600000, loop points with loops or a fade), or loop_from past the
   * score's last line or at a line that holds no note or rest. */
  TINKRA_ERROR_LOOP,
  TINKRA_ERROR_THREADS,  /* threads above 8 */
  /* step_phase is not 0, 1 or 2, or is set without the band-limited rendering */
  TINKRA_ERROR_PHASE,
  /* Added after 0.2.0. */
  TINKRA_ERROR_RENDERING,  /* rendering is not a TINKRA_RENDERING_ value */
  TINKRA_ERROR_FORMAT,  /* not a TINKRA_FORMAT_ or TINKRA_SAMPLES_ value */
  TINKRA_ERROR_VOICE,   /* a stem of a voice that is not 1 to 6 */
  /* tinkra_open_file could not open or read the file: errno says why */
  TINKRA_ERROR_FILE,
  /* An option that no code above names is out of its range or does not go
   * with another; tinkra_check_options says which. The options above keep
   * their own codes. */
  TINKRA_ERROR_OPTION
} tinkra_result;

/* The rendering (tinkra_options.rendering). Later versions may add more. */
enum {
  /* 8-bit unsigned samples of ideal square waves on the tick grid (the
   * program's default) */
  TINKRA_RENDERING_EXACT = 0,
  /* every change of level as a band-limited step: nothing folds back from
   * above half the rate (the program's --band-limited) */
  TINKRA_RENDERING_BAND_LIMITED = 1
};

/* The band-limited step's shape (tinkra_options.step_phase). */
enum {
  TINKRA_PHASE_BY_RATE = 0, /* linear from about 21 kHz up, where its lag is under 1 ms;
                               minimum below */
  TINKRA_PHASE_LINEAR = 1,  /* rings on both sides of a change; 21 samples of lag */
  TINKRA_PHASE_MINIMUM = 2  /* rings after a change only; 4 samples of lag, more overshoot */
};

/* A constant English sentence for any code, unknown codes included. */
TINKRA_API const char* tinkra_result_text(tinkra_result result);

/* TINKRA_VERSION_STRING of the library actually linked. */
TINKRA_API const char* tinkra_version(void);
/* TINKRA_VERSION_NUMBER of the library actually linked. */
TINKRA_API int tinkra_version_number(void);

/* How a score is read and rendered. Fill it with tinkra_options_init, then
 * change fields. Later versions only append fields, each of which asks for
 * nothing new at 0; struct_size tells the library how many the caller
 * knows. So a program built against this header works with later
 * libraries, and one built against a later header works with this library
 * while it leaves the fields this one lacks at 0. */
typedef struct tinkra_options {
  size_t struct_size;    /* sizeof(tinkra_options), set by tinkra_options_init */
  uint32_t sample_rate;  /* Hz, within the range tinkra_option_at gives; default 22050 */
  /* 0: the rendering that `rendering` names; 1: the band-limited one, as
   * rendering = TINKRA_RENDERING_BAND_LIMITED (kept for callers that
   * came before `rendering`). Below, "band-limited" means either. */
  int band_limited;
  /* Sample width: 0 for the rendering's own (8 exact, 16 band-limited),
   * 8 (unsigned around 128), or 16 or 24 (signed; band-limited only; 24
   * bits have room for any score: nothing clips). */
  uint32_t bits;
  /* Bit v-1 set (TINKRA_VOICE(v)): voice v, 1 to 6, is left out of the mix;
   * its commands and timing run as ever. */
  uint32_t muted_voices;
  int tempo_adjust;  /* 1: note durations exact in output time (/A) */
  /* 1: read and time the whole score and give every problem, going on after
   * an error; the handle then gives messages and no sound. */
  int check_only;
  /* 1: also warn of music that is quietly changed (a cut line, a seventh
   * voice, a note above half the rate, ...) or that surprises musicians
   * (notes that join, voices of a line that end apart, a voice never heard).
   * Never changes a sample. As in the program's gnu form, a score error then
   * comes with every message of its line, sorted by column; a conversion
   * still stops there. */
  int extra_warnings;
  /* The score's name in message texts ("song.mml:3:5: ..."); NULL: "score".
   * Copied in tinkra_open. */
  const char* score_name;
  /* Added after 0.2.0. The band-limited rendering's gain in hundredths of a dB,
   * -6000 to 2400 (-60 to +24 dB); 0: as made. */
  int32_t gain_centibels;
  /* Loops: lines loop_from (from 1) to the end play `loops` times in all
   * (0 or 1: once; at most 1000), as if they were written out. loop_from 0:
   * no loop, or with loops above 1 (or loop points) a loop from the first
   * line that holds a note or rest, the lines before it an intro. */
  int32_t loop_from;
  uint32_t loops;
  /* A fade to silence in ms, 0 to 600000: with a loop, the loop plays on
   * after its last pass and falls in a straight line to 0 over fade_ms, where
   * the sound ends; without one, the score's own last fade_ms fall. */
  uint32_t fade_ms;
  /* 1: the intro and one pass of the loop (from loop_from, or the first
   * line that plays), and tinkra_write_wave puts the loop's frames in a
   * `smpl` chunk after the data. Not with loops above 1 or a fade. */
  int loop_points;
  /* The threads that make the band-limited rendering's samples, 1 to 8;
   * 0: one for each processor this process may run on, up to 6. The samples are the
   * same whatever the count; 1 keeps the work on the calling thread. */
  uint32_t threads;
  /* 1: the band-limited rendering's peak to normalize_centibels, hundredths
   * of a dB below full scale (-6000 to 0; -100 unless set), as the program's
   * --normalize. tinkra_open then renders the score once to find the peak;
   * gain_centibels is left aside. */
  int normalize;
  int32_t normalize_centibels;
  /* The band-limited step's shape, as the program's --phase: one of the
   * TINKRA_PHASE_ values; 0 follows the rate. */
  uint32_t step_phase;
  /* Added after 0.2.0. One of the TINKRA_RENDERING_ values; 0 is the exact
   * rendering (or the band-limited one when band_limited is 1). */
  uint32_t rendering;
  /* Added after 0.2.0. Two channels, left and right, as the program's
   * --pan: voice k + 1 stands at pan[k], from -100 (left alone) to 100
   * (right alone), 0 in the middle, with equal-power gains. Any place other
   * than 0, or stereo 1 (with every place 0: both channels alike), asks for
   * them; band-limited only. The mix's frames then hold two samples, left
   * first (tinkra_channels); the stems stay one channel each. */
  int32_t pan[6];
  int stereo;
} tinkra_options;

#define TINKRA_VOICE(v) (1u << ((v) - 1))

/* Puts the defaults in the first `size` bytes of the options (the fields
 * that a struct of that size holds) and `size` in struct_size; a tail that
 * this library does not know is zeroed. tinkra_options_init calls it with
 * the size of the caller's header's struct. */
TINKRA_API void tinkra_options_init_size(tinkra_options* options, size_t size);

static inline void tinkra_options_init(tinkra_options* options) {
  tinkra_options_init_size(options, sizeof *options);
}

/* Added after 0.2.0. Checks `options` (NULL: the defaults) as tinkra_open
 * does, all but what needs the score (a loop's line), and returns the code
 * tinkra_open would give for them. What is wrong goes into `text` as one
 * line, "bad option bits=12: 0 (the rendering's own), 8, 16 or 24", or ""
 * on TINKRA_OK: at most `size` bytes with the closing NUL (cut short if it
 * is longer); `text` may be NULL when `size` is 0. */
TINKRA_API tinkra_result tinkra_check_options(const tinkra_options* options, char* text,
                                              size_t size);

/* Added after 0.2.0: the program's options, as its --help lists them, for
 * callers that build their own controls or check their own lists against
 * the library's. */
typedef struct tinkra_option_info {
  const char* name;        /* the long option without its dashes: "rate" */
  char short_form;         /* 'r' for -r; 0 for none */
  /* The value's kind: "flag" (none), "count" (a whole number), "decibels"
   * (in hundredths of a dB), "seconds" (in ms), "choice" (a word of
   * `choices`), "voices" (1 to 6, as 1,3), "levels" (a number from lowest
   * to highest for each voice in turn, as -50,50) or "file" (a name). */
  const char* type;
  /* The range of a count, decibels or seconds, in the units above. */
  int64_t lowest;
  int64_t highest;
  const char* choices;        /* a choice's words, separated by |; "" */
  const char* default_value;  /* as the program takes it ("22050"); "" for none */
  /* The options it needs and those it does not go with: names separated by
   * spaces, "" for none. */
  const char* needs;
  const char* excludes;
  const char* help;   /* the program's help for it, as one line */
  const char* since;  /* the version that added it */
  /* The field of tinkra_options that carries it; "" for an option of the
   * program alone (output, quiet, ...). */
  const char* field;
} tinkra_option_info;

/* The count of options, and option `index` (from 0) in the order of the
 * program's --help, or NULL past the end. The records are the library's and
 * never change. */
TINKRA_API size_t tinkra_option_count(void);
TINKRA_API const tinkra_option_info* tinkra_option_at(size_t index);

/* The opaque handle of one opened score. */
typedef struct tinkra_score tinkra_score;

/* Reads and times the `size` bytes at `data` (the text of a score file) with
 * `options` (NULL: the defaults), without making a sample yet: the messages,
 * the note events and the length are known when it returns, and the sound
 * is made as it is pulled. On TINKRA_OK, *out is a handle that gives
 * sound, messages and note events. On TINKRA_ERROR_SCORE, *out is a handle
 * that gives the messages (which say what is wrong) and no sound. On any
 * other code *out is NULL. Either handle is closed by tinkra_close. */
TINKRA_API tinkra_result tinkra_open(const void* data, size_t size,
                                     const tinkra_options* options,
                                     tinkra_score** out);

/* Added after 0.2.0. Reads the score file at `path` and opens it as
 * tinkra_open opens its bytes, with the same results and handles. The
 * messages call the score by `path` unless options->score_name names it.
 * A file that cannot be opened or read (missing, a folder, no permission)
 * gives TINKRA_ERROR_FILE with errno set by the call that failed, and no
 * handle. */
TINKRA_API tinkra_result tinkra_open_file(const char* path, const tinkra_options* options,
                                          tinkra_score** out);

/* Frees the handle and everything it gave by pointer. NULL is allowed. */
TINKRA_API void tinkra_close(tinkra_score* score);

/* The sound's form: rate in Hz, bits per sample (8, 16 or 24), and the
 * length in frames (one sample each, unless the options ask for two
 * channels). 0 for a NULL handle. */
TINKRA_API uint32_t tinkra_sample_rate(const tinkra_score* score);
TINKRA_API uint32_t tinkra_bits(const tinkra_score* score);
TINKRA_API uint64_t tinkra_frame_count(const tinkra_score* score);
/* Added after 0.2.0. The mix's samples in a frame: 1, or 2 (left, then
 * right) with stereo options; every tinkra_read_* call then gives frames
 * of that many samples, interleaved, and a stem's frames one. 0 for a NULL
 * handle. */
TINKRA_API uint32_t tinkra_channels(const tinkra_score* score);

/* Pulling the sound. Each call makes the next frames, up to `frames` of
 * them, and stores how many in *frames_read: fewer only at the end, and 0
 * once the end is reached. Blocks of any size give the same sound. On a
 * failure *frames_read is 0 and the position has not moved.
 *  - tinkra_read_samples: the WAVE file's own data bytes, tinkra_bits / 8
 *    bytes a frame: 1 byte unsigned for 8 bits (silence is 128), 2 bytes
 *    little-endian signed for 16 bits, 3 bytes little-endian signed for 24
 *    bits (two's complement, lowest byte first: the bytes b0 b1 b2 are
 *    b0 + 256 * b1 + 65536 * b2, less 16777216 when b2 is 128 or more), with
 *    nothing between the frames;
 *  - tinkra_read_int16: signed 16-bit in the machine's byte order (8-bit
 *    samples s become (s - 128) * 256; 24-bit ones keep their top 16 bits,
 *    the value / 256 rounded down);
 *  - tinkra_read_float: -1.0 up to below 1.0, every bit of the sample: the
 *    8-bit (s - 128) / 128, the 16-bit value / 32768, the 24-bit value /
 *    8388608.
 * All three read from one position. */
TINKRA_API tinkra_result tinkra_read_samples(tinkra_score* score, void* buffer,
                                             size_t frames, size_t* frames_read);
TINKRA_API tinkra_result tinkra_read_int16(tinkra_score* score, int16_t* buffer,
                                           size_t frames, size_t* frames_read);
TINKRA_API tinkra_result tinkra_read_float(tinkra_score* score, float* buffer,
                                           size_t frames, size_t* frames_read);
/* Moves the read position back to the first frame (the sound is made
 * again from the start). */
TINKRA_API tinkra_result tinkra_rewind(tinkra_score* score);
/* Moves the read position to `frame`, 0 to tinkra_frame_count (the end):
 * for loop points and players. The next read walks the score up to there
 * first without making its sound (from the first frame for a frame behind
 * the last one read), so a seek costs about what checking the score up to
 * `frame` costs; the frames read from there are the same as when every
 * frame before was read. A frame past the end gives TINKRA_ERROR_ARGUMENT
 * and leaves the position. */
TINKRA_API tinkra_result tinkra_seek(tinkra_score* score, uint64_t frame);

/* Writing the whole WAVE file, header first, the same bytes the program
 * writes; independent of the read position and leaves it alone. The callback
 * gets the file in pieces in order and returns 0 on success; any other
 * value stops the writing with TINKRA_ERROR_WRITE. */
typedef int (*tinkra_write_fn)(void* user, const void* data, size_t size);
TINKRA_API tinkra_result tinkra_write_wave(tinkra_score* score,
                                           tinkra_write_fn write, void* user);
/* The same file in memory that the library allocates: *data and *size are
 * set on TINKRA_OK (free *data with tinkra_free), left alone otherwise. */
TINKRA_API tinkra_result tinkra_render_wave(tinkra_score* score, void** data,
                                            size_t* size);
/* Frees memory the library gave the caller. NULL is allowed. */
TINKRA_API void tinkra_free(void* data);

/* Added after 0.2.0: the files a handle makes (tinkra_write, tinkra_render).
 * Later versions may add more. */
typedef enum tinkra_format {
  /* the WAVE file, as tinkra_write_wave */
  TINKRA_FORMAT_WAVE = 0,
  /* the Standard MIDI File of the notes, the program's --midi bytes */
  TINKRA_FORMAT_MIDI = 1,
  /* a JSON object per note and line, the program's --events bytes */
  TINKRA_FORMAT_EVENTS = 2,
  /* not a format: it makes room in the type for the values of later
   * versions, which this one refuses with TINKRA_ERROR_FORMAT */
  TINKRA_FORMAT_RESERVED = 0x7FFFFFFF
} tinkra_format;

/* Writes the whole file of `format` to the callback, as tinkra_write_wave
 * does: the same bytes the program writes for the same options, whatever
 * the read position (which it leaves alone). The MIDI file and the events
 * hold the notes of the sound, up to its end; a MIDI track that would pass
 * 4 GiB gives TINKRA_ERROR_TOO_LARGE before any byte is written. */
TINKRA_API tinkra_result tinkra_write(tinkra_score* score, tinkra_format format,
                                      tinkra_write_fn write, void* user);
/* The same file in memory that the library allocates, as tinkra_render_wave:
 * *data and *size are set on TINKRA_OK (free *data with tinkra_free), left
 * alone otherwise. */
TINKRA_API tinkra_result tinkra_render(tinkra_score* score, tinkra_format format,
                                       void** data, size_t* size);

/* Added after 0.2.0: stems, one voice alone each, made by the same reading
 * as the mix, so each has the mix's length, gain and fade (the program's
 * --stems). */

/* The voices that are heard in the mix (bit v-1, TINKRA_VOICE(v), for voice
 * v): those the program writes stems of. 0 for a NULL handle or one
 * without sound. */
TINKRA_API uint32_t tinkra_sounding_voices(const tinkra_score* score);
/* Chooses the stems (TINKRA_VOICE bits; 0: none, the default) that the
 * handle's reading makes beside the mix from now on, for tinkra_read_each
 * and tinkra_write_stems. The read position stays. A muted voice's stem
 * has the sound that the mix leaves out; a voice that never plays gives
 * silence. */
TINKRA_API tinkra_result tinkra_set_stems(tinkra_score* score, uint32_t voices);
/* The count of stems chosen. */
TINKRA_API size_t tinkra_stem_count(const tinkra_score* score);

/* The form of the samples of tinkra_read_each. */
typedef enum tinkra_sample_type {
  TINKRA_SAMPLES_FILE = 0,   /* as tinkra_read_samples: the WAVE file's data bytes */
  TINKRA_SAMPLES_INT16 = 1,  /* as tinkra_read_int16 (int16_t) */
  TINKRA_SAMPLES_FLOAT = 2,  /* as tinkra_read_float (float) */
  TINKRA_SAMPLES_RESERVED = 0x7FFFFFFF  /* not a form, as TINKRA_FORMAT_RESERVED */
} tinkra_sample_type;

/* Pulls the next frames of the mix into buffers[0] and of each stem, in the
 * order of their voices, into buffers[1] to buffers[tinkra_stem_count], as
 * the other reads do and from the same position: every buffer gets the
 * same count of frames, in the form `type`. The reads of one buffer
 * (tinkra_read_samples, ...) give the mix; the stems' frames of those
 * frames are then made and dropped. */
TINKRA_API tinkra_result tinkra_read_each(tinkra_score* score, tinkra_sample_type type,
                                          void* const* buffers, size_t frames,
                                          size_t* frames_read);
/* Writes the WAVE file of the mix, with users[0], and of each stem, in the
 * order of their voices, with users[1] to users[tinkra_stem_count], from one
 * reading of the score: the bytes the program's --stems writes for the
 * same options (loop points' chunk included). The files are written side
 * by side, each in pieces in order; the first call of `write` that fails
 * stops them all with TINKRA_ERROR_WRITE. The read position stays. */
TINKRA_API tinkra_result tinkra_write_stems(tinkra_score* score, tinkra_write_fn write,
                                            void* const* users);

/* Added after 0.2.0. The loop of a handle opened with loop_points: its first
 * frame in *start and the frame after its pass (the sound's end) in *end,
 * the frames of the WAVE file's `smpl` chunk, for a player that goes back
 * to *start at *end with no gap. Without loop points both are 0. */
TINKRA_API tinkra_result tinkra_loop_frames(const tinkra_score* score, uint64_t* start,
                                            uint64_t* end);

typedef enum tinkra_message_kind {
  TINKRA_WARNING = 0,  /* about the score; the sound is made all the same */
  TINKRA_ERROR = 1,    /* about a command of the score; there is no sound */
  TINKRA_FAILURE = 2   /* not about the score: the output is too large, ... */
} tinkra_message_kind;

/* One message about the score, in the order given. */
typedef struct tinkra_message {
  int32_t line;    /* in the score, from 1; 0 for none */
  int32_t column;  /* in bytes, from 1; 0 for none */
  int32_t voice;   /* 1 to 6; 0 for none */
  tinkra_message_kind kind;
  /* The whole line as an editor reads it, without a line end:
   * "song.mml:12:5: error: Too high octave "B+" (voice 2; ...)" */
  const char* text;
  /* Added after 0.2.0. What the message is about, whatever its words: a
   * TINKRA_MESSAGE_ value, and its name in lower case ("octave_above_range"). */
  int32_t id;
  const char* name;
  /* Added after 0.2.0. The length in bytes of the command as written, which
   * an editor marks from `column` on; 0 for a message about no command. */
  int32_t length;
} tinkra_message;

/* The kinds of message a handle gives (tinkra_message.id). The numbers stay
 * as they are; later versions add new ones at the end. */
enum {
  TINKRA_MESSAGE_OTHER = 0,  /* none of those below; its name is "other" */
  /* about a command of the score */
  TINKRA_MESSAGE_UNKNOWN_COMMAND = 1,
  TINKRA_MESSAGE_IGNORED_SETTING = 2,
  TINKRA_MESSAGE_TOO_SHORT_TONE = 3,
  TINKRA_MESSAGE_NOTE_TOO_LOW = 4,
  TINKRA_MESSAGE_NOTE_TOO_HIGH = 5,
  TINKRA_MESSAGE_REST_WITH_ACCIDENTALS = 6,
  TINKRA_MESSAGE_LENGTH_TOO_SMALL = 7,
  TINKRA_MESSAGE_LENGTH_TOO_LARGE = 8,
  TINKRA_MESSAGE_NUMBER_TOO_LONG = 9,
  TINKRA_MESSAGE_LENGTH_WITH_ACCIDENTALS = 10,
  TINKRA_MESSAGE_LENGTH_WITH_DOTS = 11,
  TINKRA_MESSAGE_SETTING_WITH_DOTS = 12,
  TINKRA_MESSAGE_TEMPO_OUT_OF_RANGE = 13,
  TINKRA_MESSAGE_VOLUME_OUT_OF_RANGE = 14,
  TINKRA_MESSAGE_OCTAVE_OUT_OF_RANGE = 15,
  TINKRA_MESSAGE_KEY_OUT_OF_RANGE = 16,
  TINKRA_MESSAGE_OCTAVE_BELOW_RANGE = 17,
  TINKRA_MESSAGE_OCTAVE_ABOVE_RANGE = 18,
  TINKRA_MESSAGE_VOLUME_BELOW_RANGE = 19,
  TINKRA_MESSAGE_VOLUME_ABOVE_RANGE = 20,
  TINKRA_MESSAGE_RELATIVE_WITH_DOTS = 21,
  /* music quietly changed, with extra_warnings */
  TINKRA_MESSAGE_SEPARATED_NUMBER = 22,
  TINKRA_MESSAGE_SIGN_DROPPED = 23,
  TINKRA_MESSAGE_LINE_CUT = 24,
  TINKRA_MESSAGE_VOICE_DROPPED = 25,
  TINKRA_MESSAGE_FOLDED_NOTE = 26,
  TINKRA_MESSAGE_BYTE_ORDER_MARK = 27,
  TINKRA_MESSAGE_LOOKS_LIKE_UTF16 = 28,
  TINKRA_MESSAGE_LOOP_NOT_RETURNING = 29,
  /* what surprises musicians, with extra_warnings */
  TINKRA_MESSAGE_JOINED_NOTE = 30,
  TINKRA_MESSAGE_VOICE_ENDS_EARLY = 31,
  TINKRA_MESSAGE_SILENT_VOICE = 32,
  /* not about a command */
  TINKRA_MESSAGE_DATA_TOO_LARGE = 33,
  TINKRA_MESSAGE_BAD_LOOP = 34,
  TINKRA_MESSAGE_OUT_OF_MEMORY = 35,
  TINKRA_MESSAGE_INTERNAL_ERROR = 36
};

/* The count of messages, and message `index` (from 0), or NULL past the
 * end. The record is the handle's, valid until tinkra_close. */
TINKRA_API size_t tinkra_message_count(const tinkra_score* score);
TINKRA_API const tinkra_message* tinkra_message_at(const tinkra_score* score,
                                                   size_t index);

/* One note or rest of the score as it plays. */
typedef struct tinkra_note {
  int32_t voice;   /* 1 to 6 */
  /* The entry of the tone table, 0 to 95: 12 * (octave - 1) + semitone,
   * C = 0 to B = 11 (after accidentals and key shift); -1 for a rest. */
  int32_t note;
  int32_t volume;  /* 0 to 15, as the score set it, muting aside */
  int32_t line;    /* the command's place in the score, from 1 */
  int32_t column;  /* in bytes, from 1 */
  /* The first frame it sounds in, and the frame at which the voice's next
   * command takes over (equal for one shorter than a frame). */
  uint64_t start_frame;
  uint64_t end_frame;
  double start_seconds;  /* start_frame / the sample rate */
  double end_seconds;
  /* The pitch in Hz as this rate plays it, the figure of the program's
   * --events: tick step x rate / (32 x tone period), a little off the
   * chip's own pitch where the rate does not divide its clock; 0 for a
   * rest. */
  double frequency;
  /* The nearest MIDI key (A of octave 4 is 69, C of octave 4 is 60), as
   * the program's --midi writes it; -1 for a rest. Its equal-tempered pitch
   * is 440 x 2^((midi_key - 69) / 12) Hz. */
  int32_t midi_key;
} tinkra_note;

/* The count of note events and event `index` (from 0), or NULL past the
 * end; ordered by start_frame, then by voice. The record is the handle's,
 * valid until tinkra_close. A handle opened with check_only has them too. */
TINKRA_API size_t tinkra_note_count(const tinkra_score* score);
TINKRA_API const tinkra_note* tinkra_note_at(const tinkra_score* score, size_t index);

#ifdef __cplusplus
}
#endif

#endif /* TINKRA_H */
