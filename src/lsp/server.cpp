/*
 * Takes the client's messages, keeps the open documents and answers from them. handle() parses a
 * body and passes it to request() or notification(), which append their messages to `out` for the
 * caller to send. Opening, changing or saving a document starts a check and sets a time in due_;
 * the caller sleeps for wait() and then calls publish_due(), which sends the diagnostics or leaves
 * them until the check is done. Requests that need a check may likewise be answered later.
 * initialize must come first, and after shutdown only exit has an effect.
 */
#include "lsp/server.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include <nlohmann/json.hpp>

#include "lsp/completion.h"
#include "lsp/editing.h"
#include "lsp/render_options.h"
#include "lsp/replies.h"

namespace tinkra::lsp {

using nlohmann::json;

namespace {

// The project's version, as the build states it everywhere else.
constexpr const char* kServerVersion = "0.2.0";

// The requests answered from the check of the document.
bool needs_check(const std::string& method) {
  // A method that reads the results of the check belongs in this list, or request() would run it
  // without asking checked_for() first. Completion, folding and formatting are not here, so they
  // do not wait.
  static const std::set<std::string> kMethods = {
      "textDocument/hover",        "textDocument/codeAction",     "textDocument/diagnostic",
      "textDocument/documentSymbol", "textDocument/semanticTokens/full",
      "textDocument/inlayHint",    "textDocument/codeLens",       "tinkra/render"};
  return kMethods.contains(method);
}

// Applies one change of didChange: a range and its new text, or the whole.
void apply_change(Document& doc, json& change, Encoding encoding) {
  // A reference rather than a copy, so that the whole text of a document can be moved out of the
  // message.
  std::string& text = change.at("text").get_ref<std::string&>();
  if (!change.contains("range")) {
    doc.change(std::move(text));
    return;
  }
  // The lines are those of the text before this change. When didChange brings several changes,
  // each builds them anew, since its range counts on the changes before it.
  const TextLines lines(doc.text);
  auto offset = [&](const json& p) {
    const Position at = position_of(p);
    const auto line = static_cast<std::size_t>(std::max<std::int64_t>(at.line, 0));
    // A line behind the last one means the end of the text, so such a range appends. A negative
    // line counts as 0.
    if (line >= lines.line_count()) return doc.text.size();
    return lines.offset(line, lines.byte_column_of(line, at.character, encoding));
  };
  const std::size_t start = offset(change["range"].at("start"));
  // A range whose end lies before its start becomes empty: with start 8 and end 5 the text is
  // inserted at 8 and nothing is removed.
  const std::size_t end = std::max(start, offset(change["range"].at("end")));
  doc.text.replace(start, end - start, text);
  doc.changed();
}

// The params of a message, or an empty object.
json& params_of(json& message) {
  // Methods without params may leave them out. With an empty object in their place, a member that
  // is needed fails in at() and is reported like any other missing one.
  if (!message.contains("params")) message["params"] = json::object();
  return message["params"];
}

}  // namespace

// False only for a body that is no JSON, which tells serve() to look for the next frame's header
// inside it. Every other problem is answered here and counts as handled.
bool Server::handle(std::string_view body, std::int64_t now, std::vector<std::string>& out) {
  // The last argument turns exceptions off, so a parse error comes back as a discarded value.
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    out.push_back(refusal(nullptr, kParseError, "Parse error: the body is no JSON"));
    return false;
  }
  // Only whole numbers and strings are taken as ids. Null or 1.5 counts as a bad id, and the
  // refusal then carries null.
  const bool has_id = message.is_object() && message.contains("id") &&
                      (message["id"].is_number_integer() || message["id"].is_string());
  if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
    // A response to a request of ours (none are sent) or no message at all.
    if (message.is_object() && (message.contains("result") || message.contains("error"))) {
      return true;
    }
    // A JSON array lands here too, so a batch of messages gets a single refusal.
    out.push_back(refusal(has_id ? message["id"] : json(nullptr), kInvalidRequest,
                          "Invalid request: no method"));
    return true;
  }
  // The id alone decides: with one the message is a request and is owed an answer, without one it
  // is a notification and errors are only logged.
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

// For a frame that could not be read at all, so there is no id to answer to.
void Server::bad_frame(std::string_view problem, std::vector<std::string>& out) {
  out.push_back(refusal(nullptr, kParseError, "Parse error: " + std::string(problem)));
}

void Server::request(json& message, std::int64_t now, std::vector<std::string>& out) {
  const json& id = message["id"];
  const std::string method = message["method"].get<std::string>();
  // This may add "params" to the message while `id` refers into it. The reference holds, because
  // json keeps its members in a std::map, where inserting moves nothing.
  const json& params = params_of(message);
  (void)now;
  try {
    if (method == "initialize") {
      out.push_back(reply(id, initialize(params)));
      return;
    }
    // These two checks stand before the method's name is looked at, so even an unknown method, or
    // a second shutdown, gets the refusal for the server's state.
    if (!initialized_) throw Refusal{kServerNotInitialized, "the server is not initialized"};
    if (shut_down_) throw Refusal{kInvalidRequest, "the server is shut down"};
    // What answers from the check waits for it when it is under way.
    if (needs_check(method) && !checked_for(message)) return;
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
      // The text is written straight into the reply. If the writing throws, the half-built string
      // is dropped before push_back(), and the client gets only the refusal.
      out.push_back(reply_text(id, [&](std::string& to) { semantic_tokens(doc, encoding_, to); }));
    } else if (method == "textDocument/documentSymbol") {
      Document& doc = document(params);
      out.push_back(reply_text(id, [&](std::string& to) { document_symbols(doc, encoding_, to); }));
    } else if (method == "textDocument/diagnostic") {
      // Sent as "full", the list replaces what the client had; no result id is given that a later
      // request could build on.
      out.push_back(reply(id, {{"kind", "full"},
                               {"items", diagnostics(document(params), encoding_)}}));
    } else if (method == "textDocument/inlayHint") {
      const json& range = params.at("range");
      out.push_back(reply(id, inlay_hints(document(params),
                                          range.at("start").at("line").get<std::int64_t>(),
                                          range.at("end").at("line").get<std::int64_t>(),
                                          encoding_)));
    } else if (method == "textDocument/codeLens") {
      out.push_back(reply(id, code_lenses(document(params), encoding_)));
    } else if (method == "textDocument/foldingRange") {
      out.push_back(reply(id, folding_ranges(document(params))));
    } else if (method == "textDocument/formatting") {
      out.push_back(reply(id, formatting_edits(document(params), encoding_)));
    } else if (method == "tinkra/render") {
      start_render(id, params);  // answered when it is done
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
      // Set before the state is checked, so that exit works even without initialize. serve() looks
      // at it after each frame.
      finished_ = true;
      return;
    }
    if (!initialized_ || shut_down_) return;
    if (method == "textDocument/didOpen") {
      json& item = params.at("textDocument");
      const std::string uri = item.at("uri").get<std::string>();
      std::string& text = item.at("text").get_ref<std::string&>();
      // Opening a URI that is already open reuses its entry and replaces the text, the options and
      // the version.
      Document& doc = documents_[uri];
      doc.uri = uri;
      doc.options = options_;
      doc.version = item.value("version", std::int64_t{0});
      doc.change(std::move(text));
      start_check(doc);
      // Due at once: the publish_due() at the end of the same turn of serve()'s loop picks it up.
      due_[uri] = now;
    } else if (method == "textDocument/didChange") {
      Document& doc = document(params);
      for (json& change : params.at("contentChanges")) apply_change(doc, change, encoding_);
      // A change without a version keeps the last one known.
      doc.version = params["textDocument"].value("version", doc.version);
      // The check starts at once (and the one of the text before stops), so
      // that it is done when the typing has rested.
      start_check(doc);
      // Each change moves the time on, so diagnostics go out only when DEBOUNCE_MS have passed
      // without another.
      due_[doc.uri] = now + DEBOUNCE_MS;
    } else if (method == "textDocument/didSave") {
      Document& doc = document(params);
      // The capabilities ask for saves without the text, but a client that sends it anyway has its
      // text taken over.
      if (params.contains("text")) doc.change(std::move(params["text"].get_ref<std::string&>()));
      start_check(doc);
      due_[doc.uri] = now;
    } else if (method == "textDocument/didClose") {
      const std::string uri = params.at("textDocument").at("uri").get<std::string>();
      // The document must be gone before retry_waiting() below, which relies on that to refuse the
      // requests still waiting for it. Its due time, its pending publication and its running check
      // go with it, so nothing is sent later for a closed file.
      documents_.erase(uri);
      due_.erase(uri);
      to_publish_.erase(uri);
      if (auto check = checks_.find(uri); check != checks_.end()) {
        check_jobs_.cancel(check->second.ticket);
        checks_.erase(check);
      }
      retry_waiting(uri, out);  // now refused: no such document
      // An empty list takes the file's old diagnostics off the client's screen.
      out.push_back(text_of({{"jsonrpc", "2.0"},
                             {"method", "textDocument/publishDiagnostics"},
                             {"params", {{"uri", uri}, {"diagnostics", json::array()}}}}));
    } else if (method == "$/cancelRequest") {
      cancel(params.at("id"), out);
    }
    // Every other notification (initialized, ...) needs nothing.
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tinkra --lsp: %s: %s\n", method.c_str(), e.what());
  } catch (const Refusal& r) {
    std::fprintf(stderr, "tinkra --lsp: %s: %s\n", method.c_str(), r.text.c_str());
  }
}

json Server::initialize(const json& params) {
  if (initialized_) throw Refusal{kInvalidRequest, "initialize was already received"};
  const json general = params.value("capabilities", json::object()).value("general", json::object());
  // UTF-16 is the protocol's default. UTF-8 is used whenever the client lists it, in whatever
  // place, as the text is held in bytes and columns then need no conversion.
  encoding_ = Encoding::utf16;
  for (const json& name : general.value("positionEncodings", json::array())) {
    if (name == "utf-8") encoding_ = Encoding::utf8;
  }
  const json client = params.value("capabilities", json::object());
  // A client that can ask for diagnostics does so itself, and publish_due() then sends it none.
  pull_diagnostics_ = client.is_object() &&
                      client.value("textDocument", json::object()).contains("diagnostic");
  const json settings = params.value("initializationOptions", json::object());
  if (settings.is_object()) {
    // The editors' settings, each as the option of the table it names; one
    // that is refused leaves the default.
    for (const auto& [setting, option] : {std::pair{"sampleRate", "rate"},
                                          std::pair{"tempoAdjust", "tempo-adjust"}}) {
      // contains() has to come first: on a const object, operator[] with a missing key is
      // undefined. The values land in options_, which didOpen copies into each document.
      if (settings.contains(setting)) (void)read_render_option(option, settings[setting], options_);
    }
  }
  // Set only after the params are read. If one of them has the wrong type and throws, the client
  // can send initialize again.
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
      {"inlayHintProvider", true},
      {"codeLensProvider", {{"resolveProvider", false}}},
      {"foldingRangeProvider", true},
      {"documentFormattingProvider", true},
      {"experimental",
       {{"renderRequest", "tinkra/render"}, {"renderFormats", rendered_formats()}}},
  };
  return {{"capabilities", capabilities}, {"serverInfo", {{"name", "tinkra"}, {"version", kServerVersion}}}};
}

Document& Server::document(const json& params) {
  // Most requests name the document in "textDocument"; the URI may also stand directly in the
  // params. The reference points into documents_ and ends with didClose.
  const std::string uri = params.contains("textDocument")
                              ? params["textDocument"].at("uri").get<std::string>()
                              : params.at("uri").get<std::string>();
  auto it = documents_.find(uri);
  // In a request this becomes the answer; in a notification it is logged and the message has no
  // effect.
  if (it == documents_.end()) throw Refusal{kInvalidParams, "no open document " + uri};
  return it->second;
}

// Milliseconds until the earliest due time, 0 if one has passed, or -1 if there is none. With
// times 1300 and 1500 and now at 1000 it is 300.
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
    // A document that has been closed, or a client that asks for itself, just loses its entry.
    if (doc != documents_.end() && !pull_diagnostics_) {
      if (doc->second.known) {
        publish(doc->second, out);
      } else {
        // No result yet: the URI is noted for publication once the check is done. The due time can
        // go all the same, or wait() would return 0 and the loop would spin until then.
        to_publish_.insert(it->first);
        start_check(doc->second);
      }
    }
    // erase() returns the next entry; `it` itself is no longer valid after it.
    it = due_.erase(it);
  }
}

}  // namespace tinkra::lsp
