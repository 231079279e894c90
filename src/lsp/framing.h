#pragma once
// The base protocol's frames: a header of "Name: value" lines, of which
// Content-Length gives the size of the body, an empty line, then the body.
// Bytes come in as they arrive; complete frames come out one at a time. A
// frame that cannot be read whole is given as a bad frame, and reading finds
// its way back to the next header.

#include <cstddef>
#include <string>
#include <string_view>

namespace tinkra::lsp {

enum class FrameRead {
  none,       // no complete frame yet
  frame,      // `body` holds one frame's body
  bad_frame,  // `body` says what was wrong; the reading goes on after it
};

class FrameReader {
 public:
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // Puts bytes back in front of what is held: the part of a bad frame's
  // body where the next frame begins.
  void put_back(std::string_view bytes) { buffer_.insert(0, bytes); }
  FrameRead next(std::string& body);
  // Bytes held that make no whole frame yet.
  std::size_t pending() const { return buffer_.size(); }

 private:
  // Drops what stands before the next "Content-Length:" (none: all but a
  // tail that may be its beginning).
  void skip_to_header();

  std::string buffer_;
};

// A body with its header, ready to write.
std::string frame(std::string_view body);
// The header alone, for a body written after it.
std::string frame_header(std::size_t body_size);

}  // namespace tinkra::lsp
