#include "lsp/server.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "lsp/completion.h"

namespace tinkra::lsp {

using nlohmann::json;

namespace {

// The project's version, as the build states it everywhere else.
constexpr const char* kServerVersion = "0.2.0";

// The protocol's error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kServerNotInitialized = -32002;
constexpr int kRequestFailed = -32803;

// A request that cannot be answered, with the code and text to answer.
struct Refusal {
  int code;
  std::string text;
};

// A score may hold bytes that are no UTF-8: they go out as U+FFFD.
std::string text_of(const json& message) {
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string reply(const json& id, const json& result) {
  return text_of({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

// A reply whose result `write` adds as JSON text (a large one, written once).
template <typename Write>
std::string reply_text(const json& id, Write write) {
  std::string out = R"({"id":)" + text_of(id) + R"(,"jsonrpc":"2.0","result":)";
  write(out);
  out += '}';
  return out;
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

// The file a file: URI names ("file:///a%20b.mml" is "/a b.mml"); empty for
// any other URI, another host's file or a name no file can have.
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
  return {p.at("line").get<std::int64_t>(), p.at("character").get<std::int64_t>()};
}

// Applies one change of didChange: a range and its new text, or the whole.
void apply_change(Document& doc, json& change, Encoding encoding) {
  std::string& text = change.at("text").get_ref<std::string&>();
  if (!change.contains("range")) {
    doc.change(std::move(text));
    return;
  }
  const TextLines lines(doc.text);
  auto offset = [&](const json& p) {
    const Position at = position_of(p);
    const auto line = static_cast<std::size_t>(std::max<std::int64_t>(at.line, 0));
    if (line >= lines.line_count()) return doc.text.size();
    return lines.offset(line, lines.byte_column_of(line, at.character, encoding));
  };
  const std::size_t start = offset(change["range"].at("start"));
  const std::size_t end = std::max(start, offset(change["range"].at("end")));
  doc.text.replace(start, end - start, text);
  doc.changed();
}

// The params of a message, or an empty object.
json& params_of(json& message) {
  if (!message.contains("params")) message["params"] = json::object();
  return message["params"];
}

}  // namespace

bool Server::handle(std::string_view body, std::int64_t now, std::vector<std::string>& out) {
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    out.push_back(refusal(nullptr, kParseError, "Parse error: the body is no JSON"));
    return false;
  }
  const bool has_id = message.is_object() && message.contains("id") &&
                      (message["id"].is_number_integer() || message["id"].is_string());
  if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
    // A response to a request of ours (none are sent) or no message at all.
    if (message.is_object() && (message.contains("result") || message.contains("error"))) {
      return true;
    }
    out.push_back(refusal(has_id ? message["id"] : json(nullptr), kInvalidRequest,
                          "Invalid request: no method"));
    return true;
  }
  if (message.contains("id")) {
    if (!has_id) {
      out.push_back(refusal(nullptr, kInvalidRequest, "Invalid request: a bad id"));
      return true;
    }
    request(message, now, out);
  } else {
    notification(message, now, out);
  }
  return true;
}

void Server::bad_frame(std::string_view problem, std::vector<std::string>& out) {
  out.push_back(refusal(nullptr, kParseError, "Parse error: " + std::string(problem)));
}

void Server::request(json& message, std::int64_t now, std::vector<std::string>& out) {
  const json& id = message["id"];
  const std::string method = message["method"].get<std::string>();
  const json& params = params_of(message);
  (void)now;
  try {
    if (method == "initialize") {
      out.push_back(reply(id, initialize(params)));
      return;
    }
    if (!initialized_) throw Refusal{kServerNotInitialized, "the server is not initialized"};
    if (shut_down_) throw Refusal{kInvalidRequest, "the server is shut down"};
    if (method == "shutdown") {
      shut_down_ = true;
      out.push_back(reply(id, nullptr));
    } else if (method == "textDocument/hover") {
      out.push_back(reply(id, hover(document(params), position_of(params.at("position")),
                                    encoding_)));
    } else if (method == "textDocument/completion") {
      out.push_back(reply(id, completion(document(params), position_of(params.at("position")),
                                         encoding_)));
    } else if (method == "textDocument/codeAction") {
      const json& range = params.at("range");
      out.push_back(reply(id, code_actions(document(params),
                                           range.at("start").at("line").get<std::int64_t>(),
                                           range.at("end").at("line").get<std::int64_t>(),
                                           encoding_)));
    } else if (method == "textDocument/semanticTokens/full") {
      Document& doc = document(params);
      out.push_back(reply_text(id, [&](std::string& to) { semantic_tokens(doc, encoding_, to); }));
    } else if (method == "textDocument/documentSymbol") {
      Document& doc = document(params);
      out.push_back(reply_text(id, [&](std::string& to) { document_symbols(doc, encoding_, to); }));
    } else if (method == "textDocument/diagnostic") {
      out.push_back(reply(id, {{"kind", "full"},
                               {"items", diagnostics(document(params), encoding_)}}));
    } else if (method == "tinkra/render") {
      out.push_back(reply(id, render(params)));
    } else {
      throw Refusal{kMethodNotFound, "unknown method " + method};
    }
  } catch (const Refusal& r) {
    out.push_back(refusal(id, r.code, r.text));
  } catch (const json::exception& e) {
    out.push_back(refusal(id, kInvalidParams, std::string("Invalid params: ") + e.what()));
  } catch (const std::exception& e) {
    out.push_back(refusal(id, kInternalError, std::string("Internal error: ") + e.what()));
  }
}

void Server::notification(json& message, std::int64_t now, std::vector<std::string>& out) {
  const std::string method = message["method"].get<std::string>();
  json& params = params_of(message);
  try {
    if (method == "exit") {
      finished_ = true;
      return;
    }
    if (!initialized_ || shut_down_) return;
    if (method == "textDocument/didOpen") {
      json& item = params.at("textDocument");
      const std::string uri = item.at("uri").get<std::string>();
      std::string& text = item.at("text").get_ref<std::string&>();
      Document& doc = documents_[uri];
      doc.uri = uri;
      doc.options = options_;
      doc.version = item.value("version", std::int64_t{0});
      doc.change(std::move(text));
      due_[uri] = now;
    } else if (method == "textDocument/didChange") {
      Document& doc = document(params);
      for (json& change : params.at("contentChanges")) apply_change(doc, change, encoding_);
      doc.version = params["textDocument"].value("version", doc.version);
      due_[doc.uri] = now + DEBOUNCE_MS;
    } else if (method == "textDocument/didSave") {
      Document& doc = document(params);
      if (params.contains("text")) doc.change(std::move(params["text"].get_ref<std::string&>()));
      due_[doc.uri] = now;
    } else if (method == "textDocument/didClose") {
      const std::string uri = params.at("textDocument").at("uri").get<std::string>();
      documents_.erase(uri);
      due_.erase(uri);
      out.push_back(text_of({{"jsonrpc", "2.0"},
                             {"method", "textDocument/publishDiagnostics"},
                             {"params", {{"uri", uri}, {"diagnostics", json::array()}}}}));
    }
    // Every other notification ($/cancelRequest, initialized, ...) needs
    // nothing.
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tinkra --lsp: %s: %s\n", method.c_str(), e.what());
  } catch (const Refusal& r) {
    std::fprintf(stderr, "tinkra --lsp: %s: %s\n", method.c_str(), r.text.c_str());
  }
}

json Server::initialize(const json& params) {
  if (initialized_) throw Refusal{kInvalidRequest, "initialize was already received"};
  const json general = params.value("capabilities", json::object()).value("general", json::object());
  encoding_ = Encoding::utf16;
  for (const json& name : general.value("positionEncodings", json::array())) {
    if (name == "utf-8") encoding_ = Encoding::utf8;
  }
  const json settings = params.value("initializationOptions", json::object());
  if (settings.is_object()) {
    const std::uint32_t rate = settings.value("sampleRate", options_.sample_rate);
    if (rate >= 1 && rate <= MAX_SAMPLE_RATE) options_.sample_rate = rate;
    options_.tempo_adjust = settings.value("tempoAdjust", false);
  }
  initialized_ = true;
  json capabilities = {
      {"positionEncoding", encoding_ == Encoding::utf8 ? "utf-8" : "utf-16"},
      // Changes come as ranges and their new text.
      {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
      {"hoverProvider", true},
      {"completionProvider", completion_options()},
      {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}},
      {"semanticTokensProvider", {{"legend", semantic_legend()}, {"full", true}}},
      {"documentSymbolProvider", true},
      {"diagnosticProvider", {{"interFileDependencies", false}, {"workspaceDiagnostics", false}}},
      {"experimental", {{"renderRequest", "tinkra/render"}}},
  };
  return {{"capabilities", capabilities}, {"serverInfo", {{"name", "tinkra"}, {"version", kServerVersion}}}};
}

Document& Server::document(const json& params) {
  const std::string uri = params.contains("textDocument")
                              ? params["textDocument"].at("uri").get<std::string>()
                              : params.at("uri").get<std::string>();
  auto it = documents_.find(uri);
  if (it == documents_.end()) throw Refusal{kInvalidParams, "no open document " + uri};
  return it->second;
}

json Server::render(const json& params) {
  Document& doc = document(params);
  std::uint32_t from = 0;
  if (params.contains("position") && !params["position"].is_null()) {
    from = start_sample_at(doc, position_of(params["position"]), encoding_);
  }
  const Rendering r = lsp::render(doc.text, doc.options, from);
  if (!r.ok) throw Refusal{kRequestFailed, "the score cannot be played: " + r.problem};
  json result = {{"sampleRate", r.rate},
                 {"startSample", r.first_sample},
                 {"startTime", static_cast<double>(r.first_sample) / r.rate},
                 {"samples", r.samples},
                 {"duration", static_cast<double>(r.samples) / r.rate}};
  if (params.contains("output") && !params["output"].is_null()) {
    const std::string path = params["output"].get<std::string>();
    // A relative name would be taken from the server's working directory,
    // which the editor does not know.
    if (!path.starts_with('/')) {
      throw Refusal{kInvalidParams, "the output is no absolute file name: " + path};
    }
    if (files_ == nullptr) throw Refusal{kRequestFailed, "this server writes no files"};
    std::vector<std::string> kept;
    for (const auto& [uri, open_doc] : documents_) {
      if (std::string name = file_name_of(uri); !name.empty()) kept.push_back(std::move(name));
    }
    if (std::string problem = files_->write(path, r.wave, kept); !problem.empty()) {
      throw Refusal{kRequestFailed, problem};
    }
    result["output"] = path;
  } else {
    result["wave"] = base64(r.wave);
  }
  return result;
}

std::int64_t Server::wait(std::int64_t now) const {
  std::int64_t best = -1;
  for (const auto& [uri, when] : due_) {
    const std::int64_t left = std::max<std::int64_t>(when - now, 0);
    if (best < 0 || left < best) best = left;
  }
  return best;
}

void Server::publish_due(std::int64_t now, std::vector<std::string>& out) {
  for (auto it = due_.begin(); it != due_.end();) {
    if (it->second > now) {
      ++it;
      continue;
    }
    auto doc = documents_.find(it->first);
    if (doc != documents_.end()) {
      out.push_back(text_of({{"jsonrpc", "2.0"},
                             {"method", "textDocument/publishDiagnostics"},
                             {"params",
                              {{"uri", it->first},
                               {"version", doc->second.version},
                               {"diagnostics", diagnostics(doc->second, encoding_)}}}}));
    }
    it = due_.erase(it);
  }
}

}  // namespace tinkra::lsp
