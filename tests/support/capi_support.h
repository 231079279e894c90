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

inline std::string example(const std::string& name) {
  std::ifstream in(std::string(TINKRA_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace tinkra::testing
