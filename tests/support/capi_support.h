#pragma once
// A handle of the C library that closes itself, and the bundled examples.

#include <fstream>
#include <sstream>
#include <string>

#include "tinkra.h"

namespace tinkra::testing {

struct Handle {
  Handle(const std::string& text, const tinkra_options* options)
      : opened(tinkra_open(text.data(), text.size(), options, &score)) {}
  ~Handle() { tinkra_close(score); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  tinkra_score* get() const { return score; }
  // The whole WAVE file in memory, or "" when the library gave none.
  std::string wave() const {
    void* data = nullptr;
    size_t size = 0;
    if (tinkra_render_wave(score, &data, &size) != TINKRA_OK) return {};
    std::string bytes(static_cast<const char*>(data), size);
    tinkra_free(data);
    return bytes;
  }

  tinkra_score* score = nullptr;
  tinkra_result opened;
};

// A write callback that appends to the std::string at `user`.
inline int append_to(void* user, const void* data, size_t size) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
  return 0;
}

// A score with a warning and two errors: an unknown command, a volume out
// of range in voice 2 of line 2, an octave out of range in line 3.
inline const std::string kFaulty = "T120 C4 X3 D\nO4 C, V16 E\nO9\n";

inline std::string example(const std::string& name) {
  std::ifstream in(std::string(TINKRA_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace tinkra::testing
