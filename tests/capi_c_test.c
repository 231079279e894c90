/* The library from C, compiled as C11: the header's types, constants and
 * entries as a C program uses them. Prints each failed check and exits
 * with 1 if there was one. */
#include <stdio.h>
#include <string.h>

#include "tinkra.h"

static int failures = 0;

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
  tinkra_close(score);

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
  tinkra_close(score);
  tinkra_close(NULL);

  CHECK(strcmp(tinkra_version(), TINKRA_VERSION_STRING) == 0);
  return failures == 0 ? 0 : 1;
}
