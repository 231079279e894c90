#pragma once
// The score: a file, or standard input.

#include <cstddef>
#include <string>
#include <sys/types.h>

#include "common/byte_io.h"

namespace tinkra {

// A score that cannot be read twice from its source (a pipe, a terminal, a
// FIFO) but must be, because its WAVE goes to a pipe, is held in memory up
// to this size.
inline constexpr std::size_t SCORE_MEMORY_LIMIT = std::size_t{64} << 20;
inline constexpr const char* SCORE_MEMORY_LIMIT_TEXT = "64 MiB";

class ScoreFile : public ByteSource {
 public:
  ScoreFile() = default;
  ~ScoreFile() override;
  ScoreFile(const ScoreFile&) = delete;
  ScoreFile& operator=(const ScoreFile&) = delete;

  bool open(const std::string& name);
  // Reads standard input from where it stands; it stays open afterwards.
  void use_standard_input();
  ssize_t read(char* buffer, std::size_t size) override;
  bool rewind() override;
  int last_error() const override { return error_; }
  int descriptor() const { return fd_; }
  // Whether `name` is this very file (same device and inode).
  bool is_same_file(const std::string& name) const;

  // Whether rewind() can work: a file that seeks, or a score held in memory.
  bool rereadable() const;

  enum class Hold { held, too_large, failed };
  // Makes sure the score can be read a second time: a source that cannot
  // seek is read into memory, up to SCORE_MEMORY_LIMIT bytes.
  Hold make_rereadable();
  // How much of the score has been read, 0 to 1; -1 when its size is
  // unknown.
  double fraction_read() const;

 private:
  int fd_ = -1;
  bool owned_ = true;
  int error_ = 0;
  // Where the score begins in its file: standard input may come already
  // read up to some point, and a second reading starts there again.
  off_t start_ = 0;
  off_t size_ = -1;    // of the score in a regular file, from start_
  off_t offset_ = 0;   // bytes read so far
  bool held_ = false;  // served from `memory_`
  std::string memory_;
  std::size_t memory_pos_ = 0;
};

}  // namespace tinkra
