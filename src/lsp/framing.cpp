#include "lsp/framing.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace tinkra::lsp {

namespace {

constexpr std::string_view kLengthName = "content-length";
constexpr std::string_view kLengthField = "Content-Length:";
// A body larger than this is refused: no editor sends a score so large.
constexpr std::size_t kMostBody = std::size_t{64} << 20;
// The room the buffer keeps between frames.
constexpr std::size_t kKeptBuffer = std::size_t{1} << 20;

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// The size the header gives, or false when it gives none or a bad one.
// Its lines end with a carriage return and a line feed, or a line feed
// alone, as some clients send them.
bool body_size(std::string_view header, std::size_t& size, std::string& problem) {
  bool found = false;
  while (!header.empty()) {
    std::size_t end = header.find('\n');
    std::string_view line = header.substr(0, end);
    header.remove_prefix(end == std::string_view::npos ? header.size() : end + 1);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      problem = "a header line without a colon";
      return false;
    }
    if (!same_letters(trimmed(line.substr(0, colon)), kLengthName)) continue;
    std::string_view value = trimmed(line.substr(colon + 1));
    if (value.empty() || value.size() > 9 ||
        !std::all_of(value.begin(), value.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      problem = "Content-Length is not a number";
      return false;
    }
    size = 0;
    for (char c : value) size = size * 10 + static_cast<std::size_t>(c - '0');
    found = true;
  }
  if (!found) problem = "a header without Content-Length";
  return found;
}

// Where the header's empty line ends, and the length of the header before
// it (its last line feed included); npos when it has not come yet.
std::size_t header_end(std::string_view buffer, std::size_t& header_size) {
  for (std::size_t at = 0;;) {
    const std::size_t feed = buffer.find('\n', at);
    if (feed == std::string_view::npos) return std::string_view::npos;
    if (feed == at || (feed == at + 1 && buffer[at] == '\r')) {
      header_size = at;
      return feed + 1;
    }
    at = feed + 1;
  }
}

}  // namespace

void FrameReader::skip_to_header() {
  std::size_t at = buffer_.find(kLengthField, 1);
  if (at == std::string::npos) {
    // Keep a tail that may be the start of the next header.
    at = buffer_.size() > kLengthField.size() ? buffer_.size() - kLengthField.size() : 0;
  }
  buffer_.erase(0, at);
}

FrameRead FrameReader::next(std::string& body) {
  for (;;) {
    // Blank lines between frames are passed over.
    while (buffer_.starts_with("\r\n") || buffer_.starts_with("\n")) {
      buffer_.erase(0, buffer_[0] == '\n' ? 1 : 2);
    }
    // A header starts with a field's name and a colon. Anything else is
    // the rest of a frame that was cut short, already answered: dropped up
    // to the next header.
    std::size_t name = 0;
    while (name < buffer_.size() && (std::isalnum(static_cast<unsigned char>(buffer_[name])) ||
                                     buffer_[name] == '-')) {
      ++name;
    }
    if (name == buffer_.size()) return FrameRead::none;
    if (name > 0 && buffer_[name] == ':') break;
    const std::size_t before = buffer_.size();
    skip_to_header();
    if (buffer_.size() == before || !buffer_.starts_with(kLengthField)) return FrameRead::none;
  }
  std::size_t header = 0;
  const std::size_t start = header_end(buffer_, header);
  if (start == std::string::npos) {
    // A header that will never end: no header is that long.
    if (buffer_.size() > 4096) {
      skip_to_header();
      body = "a header without its end";
      return FrameRead::bad_frame;
    }
    return FrameRead::none;
  }
  std::size_t size = 0;
  std::string problem;
  if (!body_size(std::string_view(buffer_).substr(0, header), size, problem) ||
      size > kMostBody) {
    if (problem.empty()) problem = "Content-Length is too large";
    buffer_.erase(0, start);
    body = problem;
    return FrameRead::bad_frame;
  }
  if (buffer_.size() - start < size) return FrameRead::none;
  body.assign(buffer_, start, size);
  buffer_.erase(0, start + size);
  // A large document's frame leaves no large buffer behind it.
  if (buffer_.capacity() > kKeptBuffer && buffer_.size() < kKeptBuffer / 2) {
    buffer_.shrink_to_fit();
  }
  return FrameRead::frame;
}

std::string frame(std::string_view body) {
  std::string out = frame_header(body.size());
  out += body;
  return out;
}

std::string frame_header(std::size_t body_size) {
  return "Content-Length: " + std::to_string(body_size) + "\r\n\r\n";
}

}  // namespace tinkra::lsp
