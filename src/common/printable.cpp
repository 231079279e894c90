#include "common/printable.h"

namespace tinkra {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence of two or more bytes that
// starts at text[at], or 0 where none does (overlong forms, surrogates and
// code points past U+10FFFF are not well-formed).
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  unsigned char lead = byte(0);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead < 0xC2 || lead > 0xF4) return 0;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(byte(i))) return 0;
  }
  // U+0080 to U+009F are the C1 controls.
  if (lead == 0xC2 && byte(1) <= 0x9F) return 0;
  return length;
}

void append_octal(std::string& out, unsigned char c) {
  out += '\\';
  out += static_cast<char>('0' + (c >> 6));
  out += static_cast<char>('0' + ((c >> 3) & 7));
  out += static_cast<char>('0' + (c & 7));
}

}  // namespace

void append_printable(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      if (std::size_t length = sequence_length(text, at)) {
        out.append(text.substr(at, length));
        at += length;
      } else {
        append_octal(out, c);
        ++at;
      }
      continue;
    }
    ++at;
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          append_octal(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

void append_name(std::string& out, std::string_view text, NameStyle style) {
  if (style == NameStyle::printable) {
    append_printable(out, text);
  } else {
    out += text;
  }
}

}  // namespace tinkra
