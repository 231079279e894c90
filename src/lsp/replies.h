#pragma once
// The pieces of the server's messages: the protocol's error codes, replies
// and refusals as JSON text, and the params it reads (places, file names).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/positions.h"

namespace tinkra::lsp {

// The protocol's error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kServerNotInitialized = -32002;
inline constexpr int kRequestFailed = -32803;
inline constexpr int kRequestCancelled = -32800;

// A request that cannot be answered, with the code and text to answer.
struct Refusal {
  int code;
  std::string text;
};

// A message as JSON text. A score may hold bytes that are no UTF-8: they go
// out as U+FFFD.
std::string text_of(const nlohmann::json& message);
std::string reply(const nlohmann::json& id, const nlohmann::json& result);
// A reply whose result `write` adds as JSON text (a large one, written once).
template <typename Write>
std::string reply_text(const nlohmann::json& id, Write write) {
  std::string out = R"({"id":)" + text_of(id) + R"(,"jsonrpc":"2.0","result":)";
  write(out);
  out += '}';
  return out;
}
std::string refusal(const nlohmann::json& id, int code, std::string_view text);

std::string base64(const std::vector<std::uint8_t>& bytes);

// The file a file: URI names ("file:///a%20b.mml" is "/a b.mml"); empty for
// any other URI, another host's file or a name no file can have.
std::string file_name_of(std::string_view uri);

Position position_of(const nlohmann::json& p);

}  // namespace tinkra::lsp
