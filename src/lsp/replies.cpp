/*
 * Builds the JSON text of outgoing messages, encodes bytes as base64 and decodes URIs and places.
 * reply() and refusal() wrap their arguments in a JSON-RPC 2.0 envelope and hand it to text_of(),
 * which does the writing.
 */
#include "lsp/replies.h"

#include <cctype>

namespace tinkra::lsp {

using nlohmann::json;

std::string text_of(const json& message) {
  // With its default error handler dump() would throw on a byte that is no UTF-8. The -1 keeps the
  // text on one line.
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string reply(const json& id, const json& result) {
  return text_of({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

std::string refusal(const json& id, int code, std::string_view text) {
  return text_of({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", text}}}});
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Missing bytes count as zero and their digits become '='. The single byte 0x4D gives n =
    // 0x4D0000, digits 19 and 16, hence "TQ==".
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) |
                            (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                            (i + 2 < bytes.size() ? std::uint32_t{bytes[i + 2]} : 0);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

std::string file_name_of(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  std::string scheme(uri.substr(0, kScheme.size()));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != kScheme) return {};
  uri.remove_prefix(kScheme.size());
  const std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return {};
  uri.remove_prefix(slash);
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string name;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    char c = uri[i];
    if (c == '?' || c == '#') break;
    // A '%' without two hex digits behind it stays as it is; "%20" becomes 2 * 16 + 0 = 32, a
    // blank.
    if (c == '%' && i + 2 < uri.size() && digit(uri[i + 1]) >= 0 && digit(uri[i + 2]) >= 0) {
      c = static_cast<char>(digit(uri[i + 1]) * 16 + digit(uri[i + 2]));
      i += 2;
    }
    if (c == '\0') return {};
    name += c;
  }
  return name;
}

Position position_of(const json& p) {
  // at() throws on a missing member, which Server::request() answers with kInvalidParams. Negative
  // numbers pass through.
  return {p.at("line").get<std::int64_t>(), p.at("character").get<std::int64_t>()};
}

}  // namespace tinkra::lsp
