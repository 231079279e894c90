/* Converts a score file into a WAVE file through the Tinkra library, as
 * `tinkra SCORE WAVE` does:
 *
 *   cc render.c $(pkg-config --cflags --libs tinkra) -o render
 *   ./render song.mml song.wav [RATE [band-limited BITS]]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tinkra.h>

static int write_to_file(void* user, const void* data, size_t size) {
  return fwrite(data, 1, size, (FILE*)user) == size ? 0 : 1;
}

/* The whole file in memory, or NULL. */
static char* read_file(const char* name, size_t* size) {
  FILE* f = fopen(name, "rb");
  if (f == NULL) return NULL;
  char* data = NULL;
  size_t used = 0, capacity = 0;
  for (;;) {
    if (used == capacity) {
      capacity = capacity ? capacity * 2 : 65536;
      char* grown = realloc(data, capacity);
      if (grown == NULL) break;
      data = grown;
    }
    size_t n = fread(data + used, 1, capacity - used, f);
    used += n;
    if (n == 0) break;
  }
  int failed = ferror(f) || (used == capacity && capacity > 0 && !feof(f));
  fclose(f);
  if (failed) {
    free(data);
    return NULL;
  }
  *size = used;
  return data;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4 && argc != 6) {
    fprintf(stderr, "usage: render SCORE WAVE [RATE [band-limited BITS]]\n");
    return 2;
  }
  tinkra_options options;
  tinkra_options_init(&options);
  options.score_name = argv[1];
  if (argc >= 4) options.sample_rate = (uint32_t)strtoul(argv[3], NULL, 10);
  if (argc == 6) {
    options.band_limited = strcmp(argv[4], "band-limited") == 0;
    options.bits = (uint32_t)strtoul(argv[5], NULL, 10);
  }

  size_t size = 0;
  char* text = read_file(argv[1], &size);
  if (text == NULL) {
    perror(argv[1]);
    return 1;
  }
  tinkra_score* score = NULL;
  tinkra_result r = tinkra_open(text, size, &options, &score);
  free(text); /* the library keeps what it needs */
  for (size_t i = 0; i < tinkra_message_count(score); ++i) {
    fprintf(stderr, "%s\n", tinkra_message_at(score, i)->text);
  }
  if (r == TINKRA_OK) {
    FILE* out = fopen(argv[2], "wb");
    if (out == NULL) {
      perror(argv[2]);
      tinkra_close(score);
      return 1;
    }
    r = tinkra_write_wave(score, write_to_file, out);
    if (fclose(out) != 0 && r == TINKRA_OK) r = TINKRA_ERROR_WRITE;
  }
  tinkra_close(score);
  if (r != TINKRA_OK) {
    fprintf(stderr, "render: %s\n", tinkra_result_text(r));
    return 1;
  }
  return 0;
}
