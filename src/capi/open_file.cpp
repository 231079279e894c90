// Opening a score from its file: the bytes read with stdio, then the same
// reading as tinkra_open.

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "capi/score_handle.h"
#include "tinkra.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The whole file into `text`; false, with errno as the failing call left
// it, when it cannot be opened or read (a folder, say).
bool read_whole_file(const char* path, std::string& text) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return false;
  char block[65536];
  for (;;) {
    const std::size_t n = std::fread(block, 1, sizeof block, file.get());
    text.append(block, n);
    if (n < sizeof block) break;
  }
  if (std::ferror(file.get())) {
    if (errno == 0) errno = EIO;
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

tinkra_result tinkra_open_file(const char* path, const tinkra_options* options,
                               tinkra_score** out) {
  if (out == nullptr) return TINKRA_ERROR_ARGUMENT;
  *out = nullptr;
  if (path == nullptr) return TINKRA_ERROR_ARGUMENT;
  try {
    auto score = std::make_unique<tinkra_score>();
    tinkra_result r = tinkra::capi::read_options(options, score->options, score->score_name);
    if (r != TINKRA_OK) return r;
    // Without a name of its own, the score is called by its path in the
    // messages, as the program calls it.
    if (options == nullptr || options->score_name == nullptr) score->score_name = path;
    std::string text;
    if (!read_whole_file(path, text)) return TINKRA_ERROR_FILE;
    r = tinkra::capi::open_score(*score, text.data(), text.size());
    if (r == TINKRA_OK || r == TINKRA_ERROR_SCORE) *out = score.release();
    return r;
  } catch (const std::bad_alloc&) {
    return TINKRA_ERROR_NO_MEMORY;
  } catch (...) {
    return TINKRA_ERROR_INTERNAL;
  }
}

}  // extern "C"
