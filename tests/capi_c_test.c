/* The library from C, compiled as C11: the header's types, constants and
 * entries as a C program uses them. Prints each failed check and exits
 * with 1 if there was one. */
#include <stdio.h>
#include <string.h>

#include "tinkra.h"

static int failures = 0;

/* A write callback that appends to a buffer of its own. */
typedef struct {
  unsigned char bytes[65536];
  size_t size;
} collected;

static int collect(void* user, const void* data, size_t size) {
  collected* c = (collected*)user;
  if (size > sizeof c->bytes - c->size) return 1;
  memcpy(c->bytes + c->size, data, size);
  c->size += size;
  return 0;
}

#define CHECK(condition)                                         \
  do {                                                           \
    if (!(condition)) {                                          \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                \
    }                                                            \
  } while (0)

int main(void) {
  tinkra_options options;
  tinkra_options_init(&options);
  CHECK(options.struct_size == sizeof options);
  CHECK(options.sample_rate == 22050);
  CHECK(options.band_limited == 0 && options.bits == 0 && options.muted_voices == 0);
  CHECK(options.rendering == TINKRA_RENDERING_EXACT);

  static const char text[] = "T120 O4 L8 C E G >C, O3 C2\n";
  tinkra_score* score = NULL;
  options.sample_rate = 8000;
  CHECK(tinkra_open(text, strlen(text), &options, &score) == TINKRA_OK);
  CHECK(score != NULL);
  CHECK(tinkra_sample_rate(score) == 8000);
  CHECK(tinkra_bits(score) == 8);

  /* The sound pulled in blocks of 100 equals the data of the file in
   * memory. */
  void* wave = NULL;
  size_t wave_size = 0;
  CHECK(tinkra_render_wave(score, &wave, &wave_size) == TINKRA_OK);
  CHECK(wave_size == 44 + tinkra_frame_count(score));
  unsigned char block[100];
  size_t got = 0, total = 0;
  int same = 1;
  while (tinkra_read_samples(score, block, sizeof block, &got) == TINKRA_OK && got > 0) {
    same = same && memcmp(block, (const unsigned char*)wave + 44 + total, got) == 0;
    total += got;
  }
  CHECK(same);
  CHECK(total == tinkra_frame_count(score));
  CHECK(memcmp(wave, "RIFF", 4) == 0);
  tinkra_free(wave);

  /* The first notes of the two voices start together, voice 1 first. */
  CHECK(tinkra_note_count(score) == 5);
  const tinkra_note* first = tinkra_note_at(score, 0);
  const tinkra_note* second = tinkra_note_at(score, 1);
  CHECK(first != NULL && first->voice == 1 && first->note == 36 && first->start_frame == 0);
  CHECK(second != NULL && second->voice == 2 && second->note == 24 && second->column == 25);
  CHECK(tinkra_note_at(score, 5) == NULL);

  /* The stems of both voices, pulled beside the mix, are the data of the
   * files that tinkra_write_stems writes. */
  CHECK(tinkra_sounding_voices(score) == (TINKRA_VOICE(1) | TINKRA_VOICE(2)));
  CHECK(tinkra_set_stems(score, tinkra_sounding_voices(score)) == TINKRA_OK);
  CHECK(tinkra_stem_count(score) == 2);
  static collected files[3];
  void* users[3] = {&files[0], &files[1], &files[2]};
  CHECK(tinkra_write_stems(score, collect, users) == TINKRA_OK);
  CHECK(tinkra_rewind(score) == TINKRA_OK);
  unsigned char mix[64], low[64], high[64];
  void* buffers[3] = {mix, low, high};
  same = 1;
  total = 0;
  while (tinkra_read_each(score, TINKRA_SAMPLES_FILE, buffers, sizeof mix, &got) == TINKRA_OK &&
         got > 0) {
    same = same && memcmp(mix, files[0].bytes + 44 + total, got) == 0 &&
           memcmp(low, files[1].bytes + 44 + total, got) == 0 &&
           memcmp(high, files[2].bytes + 44 + total, got) == 0;
    total += got;
  }
  CHECK(same);
  CHECK(total == tinkra_frame_count(score));
  CHECK(files[1].size == files[0].size && files[2].size == files[0].size);

  /* The MIDI file and the note events, to memory and to a callback. */
  void* midi = NULL;
  size_t midi_size = 0;
  CHECK(tinkra_render(score, TINKRA_FORMAT_MIDI, &midi, &midi_size) == TINKRA_OK);
  CHECK(midi_size > 14 && memcmp(midi, "MThd", 4) == 0);
  tinkra_free(midi);
  static collected events;
  CHECK(tinkra_write(score, TINKRA_FORMAT_EVENTS, collect, &events) == TINKRA_OK);
  CHECK(events.size > 0 && memcmp(events.bytes, "{\"voice\":1,", 11) == 0);
  CHECK(events.bytes[events.size - 1] == '\n');

  /* The formats by the library's list: the three values first, each
   * found by its name too, and each one's file made by its value alone. A
   * name the library does not write (it has no libsndfile) is refused. */
  const char* const leading[] = {"wav", "midi", "events"};
  CHECK(tinkra_format_count() >= 3);
  CHECK(tinkra_format_at(tinkra_format_count()) == NULL);
  for (size_t i = 0; i < tinkra_format_count(); ++i) {
    const tinkra_format_info* info = tinkra_format_at(i);
    CHECK(info != NULL && info->name[0] != '\0' && info->file_ending[0] == '.');
    CHECK(strchr(info->media_type, '/') != NULL);
    if (i < 3) {
      CHECK(strcmp(info->name, leading[i]) == 0 && info->format == (tinkra_format)i);
      CHECK(info->of_notes == (i > 0));
    }
    tinkra_format named = TINKRA_FORMAT_RESERVED;
    CHECK(tinkra_format_named(info->name, &named) == TINKRA_OK && named == info->format);
    void* file = NULL;
    size_t file_size = 0;
    CHECK(tinkra_render(score, info->format, &file, &file_size) == TINKRA_OK);
    CHECK(file_size > 0);
    if (info->format == TINKRA_FORMAT_EVENTS) {
      CHECK(file_size == events.size && memcmp(file, events.bytes, file_size) == 0);
    }
    tinkra_free(file);
  }
  tinkra_format none = TINKRA_FORMAT_MIDI;
  CHECK(tinkra_format_named("flac", &none) == TINKRA_ERROR_FORMAT && none == TINKRA_FORMAT_MIDI);
  CHECK(tinkra_format_named("WAV", &none) == TINKRA_ERROR_FORMAT);
  CHECK(tinkra_format_named(NULL, &none) == TINKRA_ERROR_ARGUMENT);
  tinkra_close(score);

  /* The rendering by its value: the band-limited one's 16 bits. */
  options.rendering = TINKRA_RENDERING_BAND_LIMITED;
  CHECK(tinkra_open(text, strlen(text), &options, &score) == TINKRA_OK);
  CHECK(tinkra_bits(score) == 16);
  tinkra_close(score);
  options.rendering = TINKRA_RENDERING_EXACT;

  /* A bad option: a code and its text, and no handle. */
  options.muted_voices = TINKRA_VOICE(7);
  score = NULL;
  tinkra_result r = tinkra_open(text, strlen(text), &options, &score);
  CHECK(r == TINKRA_ERROR_MUTE);
  CHECK(score == NULL);
  CHECK(strstr(tinkra_result_text(r), "voices 1 to 6") != NULL);

  /* A score error: the handle holds the message. */
  tinkra_options_init(&options);
  static const char faulty[] = "C D\nV20\n";
  CHECK(tinkra_open(faulty, strlen(faulty), &options, &score) == TINKRA_ERROR_SCORE);
  CHECK(tinkra_message_count(score) == 1);
  const tinkra_message* m = tinkra_message_at(score, 0);
  CHECK(m != NULL && m->line == 2 && m->column == 1 && m->voice == 1 && m->kind == TINKRA_ERROR);
  CHECK(m != NULL && strncmp(m->text, "score:2:1: error: ", 18) == 0);
  CHECK(m != NULL && m->id == TINKRA_MESSAGE_VOLUME_OUT_OF_RANGE);
  CHECK(m != NULL && strcmp(m->name, "volume_out_of_range") == 0);
  CHECK(m != NULL && m->length == 3);
  tinkra_close(score);

  /* Loop points: the loop's frames are the `smpl` chunk's, its end the
   * sound's; without loop points there is no loop. */
  static const char looped[] = "C D\nE F G\n";
  uint64_t loop_first = 1, end = 1;
  CHECK(tinkra_open(looped, strlen(looped), &options, &score) == TINKRA_OK);
  CHECK(tinkra_loop_frames(score, &loop_first, &end) == TINKRA_OK && loop_first == 0 && end == 0);
  CHECK(tinkra_loop_frames(score, NULL, &end) == TINKRA_ERROR_ARGUMENT);
  tinkra_close(score);
  options.loop_points = 1;
  options.loop_from = 2;
  CHECK(tinkra_open(looped, strlen(looped), &options, &score) == TINKRA_OK);
  CHECK(tinkra_loop_frames(score, &loop_first, &end) == TINKRA_OK);
  CHECK(end == tinkra_frame_count(score) && loop_first > 0 && loop_first < end);
  void* file = NULL;
  size_t file_size = 0;
  CHECK(tinkra_render_wave(score, &file, &file_size) == TINKRA_OK && file_size > 68);
  if (file != NULL) {
    const unsigned char* chunk = (const unsigned char*)file + file_size - 68;
    uint32_t words[2];
    for (int k = 0; k < 2; ++k) {
      const unsigned char* w = chunk + 52 + 4 * k;
      words[k] = w[0] | (uint32_t)w[1] << 8 | (uint32_t)w[2] << 16 | (uint32_t)w[3] << 24;
    }
    CHECK(memcmp(chunk, "smpl", 4) == 0);
    CHECK(words[0] == loop_first && words[1] == end - 1);
  }
  tinkra_free(file);
  tinkra_close(score);
  tinkra_options_init(&options);
  CHECK(tinkra_open(faulty, strlen(faulty), &options, &score) == TINKRA_ERROR_SCORE);
  CHECK(tinkra_loop_frames(score, &loop_first, &end) == TINKRA_ERROR_NO_SOUND);
  tinkra_close(score);
  tinkra_close(NULL);

  /* Two channels: voice 1 at the left, voice 2 at the right. The frames
   * come interleaved, left first; the WAVE file says two channels and holds
   * the same samples; a stem stays mono. */
  static const char duet[] = "V12L16CDEG,V9O3C4\n"; /* 11025 frames */
  tinkra_options_init(&options);
  CHECK(options.stereo == 0 && options.pan[0] == 0 && options.pan[5] == 0);
  options.rendering = TINKRA_RENDERING_BAND_LIMITED;
  options.pan[0] = -100;
  options.pan[1] = 100;
  CHECK(tinkra_open(duet, strlen(duet), &options, &score) == TINKRA_OK);
  CHECK(tinkra_channels(score) == 2);
  static int16_t pair[2 * 4096];
  size_t pair_frames = 0;
  CHECK(tinkra_read_int16(score, pair, 4096, &pair_frames) == TINKRA_OK && pair_frames > 0);
  tinkra_close(score);
  options.pan[1] = 0;
  options.pan[0] = 0;
  options.muted_voices = TINKRA_VOICE(2);
  CHECK(tinkra_open(duet, strlen(duet), &options, &score) == TINKRA_OK);
  CHECK(tinkra_channels(score) == 1);
  static int16_t alone[4096];
  size_t alone_frames = 0;
  CHECK(tinkra_read_int16(score, alone, 4096, &alone_frames) == TINKRA_OK);
  CHECK(alone_frames == pair_frames);
  size_t left_differs = 0, right_of_first = 0, right_sounds = 0;
  for (size_t n = 0; n < alone_frames; ++n) {
    left_differs += pair[2 * n] != alone[n];
    right_sounds += pair[2 * n + 1] != 0;
  }
  CHECK(left_differs == 0);
  CHECK(right_sounds > 0);
  tinkra_close(score);
  options.muted_voices = TINKRA_VOICE(2);
  options.pan[0] = -100;
  CHECK(tinkra_open(duet, strlen(duet), &options, &score) == TINKRA_OK);
  CHECK(tinkra_read_int16(score, pair, 4096, &pair_frames) == TINKRA_OK);
  for (size_t n = 0; n < pair_frames; ++n) right_of_first += pair[2 * n + 1] != 0;
  CHECK(right_of_first == 0); /* a voice at -100 is silent on the right */
  void* stereo_file = NULL;
  size_t stereo_size = 0;
  CHECK(tinkra_render_wave(score, &stereo_file, &stereo_size) == TINKRA_OK);
  CHECK(stereo_size == 44 + 4 * tinkra_frame_count(score));
  if (stereo_file != NULL) {
    const unsigned char* h = (const unsigned char*)stereo_file;
    CHECK(h[22] == 2 && h[32] == 4);
  }
  tinkra_free(stereo_file);
  static collected stereo_files[2];
  void* stereo_users[] = {&stereo_files[0], &stereo_files[1]};
  CHECK(tinkra_set_stems(score, TINKRA_VOICE(1)) == TINKRA_OK);
  CHECK(tinkra_write_stems(score, collect, stereo_users) == TINKRA_OK);
  CHECK(stereo_files[1].size == 44 + 2 * tinkra_frame_count(score));
  CHECK(stereo_files[1].bytes[22] == 1);
  tinkra_close(score);
  /* A place out of range, and two channels of the exact rendering. */
  options.pan[3] = 101;
  char detail[200];
  CHECK(tinkra_check_options(&options, detail, sizeof detail) == TINKRA_ERROR_OPTION);
  CHECK(strstr(detail, "pan[3]=101") != NULL);
  options.pan[3] = 0;
  options.rendering = TINKRA_RENDERING_EXACT;
  CHECK(tinkra_check_options(&options, detail, sizeof detail) == TINKRA_ERROR_OPTION);
  options.stereo = 2;
  CHECK(tinkra_check_options(&options, detail, sizeof detail) == TINKRA_ERROR_FLAG);

  CHECK(strcmp(tinkra_version(), TINKRA_VERSION_STRING) == 0);
  return failures == 0 ? 0 : 1;
}
