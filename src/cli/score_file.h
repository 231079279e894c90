#pragma once
// The score file on disk.

#include <string>
#include <sys/types.h>

#include "common/byte_io.h"

namespace tinkra {

class ScoreFile : public ByteSource {
 public:
  ScoreFile() = default;
  ~ScoreFile() override;
  ScoreFile(const ScoreFile&) = delete;
  ScoreFile& operator=(const ScoreFile&) = delete;

  bool open(const std::string& name);
  ssize_t read(char* buffer, std::size_t size) override;
  bool rewind() override;
  // Whether `name` is this very file (same device and inode).
  bool is_same_file(const std::string& name) const;

 private:
  int fd_ = -1;
};

}  // namespace tinkra
