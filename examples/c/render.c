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

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4 && argc != 6) {
    fprintf(stderr, "usage: render SCORE WAVE [RATE [band-limited BITS]]\n");
    return 2;
  }
  tinkra_options options;
  tinkra_options_init(&options);
  if (argc >= 4) options.sample_rate = (uint32_t)strtoul(argv[3], NULL, 10);
  if (argc == 6) {
    options.band_limited = strcmp(argv[4], "band-limited") == 0;
    options.bits = (uint32_t)strtoul(argv[5], NULL, 10);
  }

  tinkra_score* score = NULL;
  tinkra_result r = tinkra_open_file(argv[1], &options, &score);
  if (r == TINKRA_ERROR_FILE) {
    perror(argv[1]);
    return 1;
  }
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
