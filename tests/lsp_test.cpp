// The language server's parts in-process: places in UTF-16 and bytes, the
// frames of the base protocol, the debounce of diagnostics, what is
// advertised, checks and renderings on their own threads and cancelled, the
// words of a score and renderings from a place on. The real clients' tests
// are in tests/lsp (make lsp-test).
#include <atomic>
#include <set>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lsp/analysis.h"
#include "lsp/editing.h"
#include "lsp/framing.h"
#include "lsp/positions.h"
#include "lsp/score_words.h"
#include "lsp/serve.h"
#include "lsp/server.h"

namespace tinkra::lsp {
namespace {

using nlohmann::json;

TEST(LspPositions, ByteColumnsBecomeUtf16UnitsAndBack) {
  struct Case {
    const char* line;
    std::size_t byte_column;
    std::int64_t utf16;
  };
  const Case cases[] = {
      {"abc", 2, 2},
      {"\xc3\xa9x", 2, 1},                  // é: two bytes, one unit
      {"\xe2\x82\xac" "x", 3, 1},           // €: three bytes, one unit
      {"\xf0\x9f\x8e\xb5x", 4, 2},          // a note sign: four bytes, two units
      {"\xf0\x9f\x8e\xb5x", 1, 2},          // inside it: the whole sequence
      {"\xff\xfex", 2, 2},                  // bytes of no sequence: one unit each
      {"\xf0\x9f\x8e", 3, 3},               // a sequence cut short
      {"\xed\xa0\x80x", 3, 3},              // an encoded surrogate is no character
      {"ab", 4, 4},                         // past the end: one unit a column
  };
  for (const Case& c : cases) {
    const std::string text = std::string("first line\n") + c.line + "\nlast";
    const TextLines lines(text);
    EXPECT_EQ(lines.character_of(1, c.byte_column, Encoding::utf16), c.utf16)
        << c.line << " at " << c.byte_column;
    // In UTF-8 the character is the byte column itself, with no rounding, even inside a sequence
    // or past the end of the line.
    EXPECT_EQ(lines.character_of(1, c.byte_column, Encoding::utf8),
              static_cast<std::int64_t>(c.byte_column));
  }
  const TextLines lines("\xf0\x9f\x8e\xb5 V16");
  // The way back rounds down and is held to the line: unit 2 is the byte after the four-byte sign,
  // unit 1 falls back to byte 0, and unit 99 stops at the line's 8 bytes (4 + 1 + 3).
  EXPECT_EQ(lines.byte_column_of(0, 2, Encoding::utf16), 4u);
  EXPECT_EQ(lines.byte_column_of(0, 1, Encoding::utf16), 0u);  // inside the pair
  EXPECT_EQ(lines.byte_column_of(0, 99, Encoding::utf16), 8u);
  // A message counts lines and columns from 1, a Position from 0. Column 6 is byte 5, the "V";
  // before it stand the sign's two units and the space's one, hence character 3.
  const Position p = lines.from_message(1, 6, Encoding::utf16);
  EXPECT_EQ(p.line, 0);
  EXPECT_EQ(p.character, 3);
}

TEST(LspFraming, FramesComeWholeHoweverTheBytesArrive) {
  // The second frame has another header line before its Content-Length, which the reader must
  // accept and pass over.
  const std::string two = frame(R"({"a":1})") + "Content-Type: x\r\n" + frame("[2]").substr(0);
  FrameReader reader;
  std::vector<std::string> bodies;
  std::string body;
  for (char c : two) {
    reader.feed(std::string_view(&c, 1));
    // The reader is drained after every byte, so a header or body split at any point must give
    // none and keep its bytes until the frame is whole.
    for (FrameRead got; (got = reader.next(body)) != FrameRead::none;) {
      ASSERT_EQ(got, FrameRead::frame) << body;
      bodies.push_back(body);
    }
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{R"({"a":1})", "[2]"}));
  EXPECT_EQ(reader.pending(), 0u);
}

TEST(LspFraming, ABadHeaderIsOneBadFrameAndTheNextFrameIsRead) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"no number", "Content-Length: ten\r\n\r\n"},
      {"no Content-Length", "Content-Type: text\r\n\r\n"},
      {"a line without a colon", "Content-Length: 2\r\nnonsense\r\n\r\n{}"},
      {"too large", "Content-Length: 999999999\r\n\r\n"},
  };
  for (const Case& c : cases) {
    FrameReader reader;
    reader.feed(c.bytes + frame("{}"));
    std::string body;
    EXPECT_EQ(reader.next(body), FrameRead::bad_frame) << c.what;
    ASSERT_EQ(reader.next(body), FrameRead::frame) << c.what;
    EXPECT_EQ(body, "{}") << c.what;
  }
  // Lines that end with a line feed alone: the frame is read, and the one
  // after it too.
  {
    FrameReader reader;
    reader.feed("Content-Length: 2\n\n{}" + frame("[1]") + "\nContent-Length: 3\nX: y\n\n[2]");
    std::string body;
    for (const char* expected : {"{}", "[1]", "[2]"}) {
      ASSERT_EQ(reader.next(body), FrameRead::frame) << expected;
      EXPECT_EQ(body, expected);
    }
    EXPECT_EQ(reader.pending(), 0u);
  }
  // A body cut short: its rest is dropped up to the next header.
  FrameReader reader;
  reader.feed("Content-Length: 3\r\n\r\n{\"a\":1}" + frame("{}"));
  std::string body;
  EXPECT_EQ(reader.next(body), FrameRead::frame);
  EXPECT_EQ(body, "{\"a");
  EXPECT_EQ(reader.next(body), FrameRead::frame);
  EXPECT_EQ(body, "{}");
}

// A server with an open document, at time 0.
struct Session {
  Server server;
  std::vector<std::string> out;
  // Sends a message and waits for what its checks and renderings answer.
  void send(const json& message, std::int64_t now = 0) {
    server.handle(message.dump(), now, out);
    server.finish_jobs(out, true);
  }
  void publish_due(std::int64_t now) {
    server.publish_due(now, out);
    server.finish_jobs(out, true);
  }
  std::vector<json> take() {
    std::vector<json> messages;
    for (const std::string& s : out) messages.push_back(json::parse(s));
    out.clear();
    return messages;
  }
  Session() {
    send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"capabilities", json::object()}}}});
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params", {{"textDocument", {{"uri", "u"}, {"version", 1}, {"text", "C\n"}}}}}});
    take();
  }
  void change(int version, const std::string& text, std::int64_t now) {
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/didChange"},
          {"params", {{"textDocument", {{"uri", "u"}, {"version", version}}},
                      {"contentChanges", {{{"text", text}}}}}}},
         now);
  }
};

TEST(LspServer, DiagnosticsWaitUntilTheTypingRests) {
  Session s;
  s.publish_due(0);
  ASSERT_EQ(s.take().size(), 1u);  // the opened document's, at once
  EXPECT_EQ(s.server.wait(0), -1);
  s.change(2, "V1", 1000);
  s.change(3, "V16 C\n", 1100);
  EXPECT_EQ(s.server.wait(1100), DEBOUNCE_MS);
  s.publish_due(1100 + DEBOUNCE_MS - 1);
  EXPECT_TRUE(s.take().empty());
  s.publish_due(1100 + DEBOUNCE_MS);
  const std::vector<json> sent = s.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["params"]["version"], 3);
  ASSERT_EQ(sent[0]["params"]["diagnostics"].size(), 1u);
  EXPECT_EQ(sent[0]["params"]["diagnostics"][0]["severity"], 1);
  EXPECT_EQ(s.server.wait(5000), -1);
}

// What initialize advertises is what the server does, and the other way
// round: each provider's request is answered, changes are applied as ranges.
TEST(LspServer, EveryRequestAnsweredIsAdvertised) {
  Server server;
  std::vector<std::string> out;
  server.handle(json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                     {"params", {{"capabilities", json::object()}}}}.dump(), 0, out);
  const json capabilities = json::parse(out.at(0))["result"]["capabilities"];
  EXPECT_EQ(capabilities["textDocumentSync"]["change"], 2);  // incremental
  out.clear();
  auto call = [&](const std::string& method, json params) {
    server.handle(json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", method}, {"params", params}}.dump(),
                  0, out);
    server.finish_jobs(out, true);
    json answer = json::parse(out.back());
    out.clear();
    return answer;
  };
  const json doc = {{"uri", "u"}};
  server.handle(json{{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
                     {"params", {{"textDocument", {{"uri", "u"}, {"version", 1},
                                                   {"text", "C D\nE\n"}}}}}}.dump(), 0, out);
  // Two ranges in one change, each applied to the text the one before left.
  server.handle(json{{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"},
                     {"params", {{"textDocument", {{"uri", "u"}, {"version", 2}}},
                                 {"contentChanges",
                                  {{{"range", {{"start", {{"line", 0}, {"character", 2}}},
                                               {"end", {{"line", 1}, {"character", 0}}}}},
                                    {"text", "V16 "}},
                                   {{"range", {{"start", {{"line", 0}, {"character", 0}}},
                                               {"end", {{"line", 0}, {"character", 1}}}}},
                                    {"text", "G"}}}}}}}.dump(), 0, out);
  const json position = {{"line", 0}, {"character", 0}};
  const json range = {{"start", position}, {"end", position}};
  const std::pair<const char*, json> providers[] = {
      {"hoverProvider", {"textDocument/hover", {{"textDocument", doc}, {"position", position}}}},
      {"codeActionProvider",
       {"textDocument/codeAction",
        {{"textDocument", doc}, {"range", range}, {"context", {{"diagnostics", json::array()}}}}}},
      {"semanticTokensProvider", {"textDocument/semanticTokens/full", {{"textDocument", doc}}}},
      {"documentSymbolProvider", {"textDocument/documentSymbol", {{"textDocument", doc}}}},
      {"diagnosticProvider", {"textDocument/diagnostic", {{"textDocument", doc}}}},
  };
  for (const auto& [provider, request] : providers) {
    EXPECT_TRUE(capabilities.contains(provider)) << provider;
    const json answer = call(request[0], request[1]);
    EXPECT_TRUE(answer.contains("result")) << provider << ": " << answer.dump();
  }
  const json report = call("textDocument/diagnostic", {{"textDocument", doc}})["result"];
  EXPECT_EQ(report["kind"], "full");
  ASSERT_EQ(report["items"].size(), 1u);
  EXPECT_EQ(report["items"][0]["message"],
            "Volume out of range \"V16\" (voice 1; volume is 0 to 15)");
  EXPECT_EQ(report["items"][0]["range"]["start"]["character"], 2);
  EXPECT_EQ(call("textDocument/hover", {{"textDocument", doc}, {"position", position}})
                ["result"]["contents"]["value"].get<std::string>().substr(0, 7),
            "**G**: ");
}

// Every request of the protocol that a provider stands for: the server
// answers it exactly when it advertises the provider, and answers nothing
// it does not advertise.
TEST(LspServer, AdvertisesWhatItAnswersAndNothingElse) {
  Server server;
  std::vector<std::string> out;
  server.handle(json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                     {"params", {{"capabilities", json::object()}}}}.dump(), 0, out);
  const json capabilities = json::parse(out.at(0))["result"]["capabilities"];
  out.clear();
  server.handle(json{{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
                     {"params", {{"textDocument", {{"uri", "u"}, {"version", 1},
                                                   {"text", "C D\n; a\n; b\n"}}}}}}.dump(),
                0, out);
  const json doc = {{"uri", "u"}};
  const json position = {{"line", 0}, {"character", 0}};
  const json range = {{"start", position}, {"end", position}};
  const json at = {{"textDocument", doc}, {"position", position}};
  const json whole = {{"textDocument", doc}};
  const json in_range = {{"textDocument", doc}, {"range", range}};
  struct Request {
    const char* provider;
    const char* method;
    json params;
  };
  const Request requests[] = {
      {"hoverProvider", "textDocument/hover", at},
      {"codeActionProvider", "textDocument/codeAction",
       {{"textDocument", doc}, {"range", range}, {"context", {{"diagnostics", json::array()}}}}},
      {"semanticTokensProvider", "textDocument/semanticTokens/full", whole},
      {"documentSymbolProvider", "textDocument/documentSymbol", whole},
      {"diagnosticProvider", "textDocument/diagnostic", whole},
      {"inlayHintProvider", "textDocument/inlayHint", in_range},
      {"codeLensProvider", "textDocument/codeLens", whole},
      {"foldingRangeProvider", "textDocument/foldingRange", whole},
      {"documentFormattingProvider", "textDocument/formatting",
       {{"textDocument", doc}, {"options", {{"tabSize", 2}, {"insertSpaces", true}}}}},
      {"documentRangeFormattingProvider", "textDocument/rangeFormatting",
       {{"textDocument", doc}, {"range", range}, {"options", json::object()}}},
      {"documentOnTypeFormattingProvider", "textDocument/onTypeFormatting",
       {{"textDocument", doc}, {"position", position}, {"ch", ","}, {"options", json::object()}}},
      {"definitionProvider", "textDocument/definition", at},
      {"declarationProvider", "textDocument/declaration", at},
      {"typeDefinitionProvider", "textDocument/typeDefinition", at},
      {"implementationProvider", "textDocument/implementation", at},
      {"referencesProvider", "textDocument/references", at},
      {"documentHighlightProvider", "textDocument/documentHighlight", at},
      {"documentLinkProvider", "textDocument/documentLink", whole},
      {"colorProvider", "textDocument/documentColor", whole},
      {"renameProvider", "textDocument/rename", at},
      {"selectionRangeProvider", "textDocument/selectionRange", whole},
      {"signatureHelpProvider", "textDocument/signatureHelp", at},
      {"callHierarchyProvider", "textDocument/prepareCallHierarchy", at},
      {"linkedEditingRangeProvider", "textDocument/linkedEditingRange", at},
      {"monikerProvider", "textDocument/moniker", at},
      {"inlineValueProvider", "textDocument/inlineValue", in_range},
      {"workspaceSymbolProvider", "workspace/symbol", {{"query", ""}}},
      {"executeCommandProvider", "workspace/executeCommand", {{"command", PLAY_FROM_COMMAND}}},
      {"completionProvider", "textDocument/completion", at},
  };
  std::set<std::string> known = {"positionEncoding", "textDocumentSync", "experimental"};
  for (const Request& r : requests) {
    known.insert(r.provider);
    server.handle(json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", r.method},
                       {"params", r.params}}.dump(), 0, out);
    server.finish_jobs(out, true);
    ASSERT_FALSE(out.empty()) << r.method;
    const json answer = json::parse(out.back());
    out.clear();
    const bool answered = answer.contains("result");
    EXPECT_TRUE(answered || answer["error"]["code"] == -32601) << r.method << answer.dump();
    EXPECT_EQ(capabilities.contains(r.provider), answered)
        << r.method << (answered ? " is answered but not advertised" : " is advertised but refused");
  }
  for (const auto& [name, value] : capabilities.items()) {
    EXPECT_TRUE(known.contains(name)) << name << ": advertised, and no request here checks it";
  }
  // Changes come as ranges (see EveryRequestAnsweredIsAdvertised), and the
  // render request the editors' play commands use is named.
  EXPECT_EQ(capabilities["textDocumentSync"]["change"], 2);
  EXPECT_EQ(capabilities["experimental"]["renderRequest"], "tinkra/render");
}

// A client that asks for diagnostics itself gets them only when it asks: a
// push as well would show each of them twice.
TEST(LspServer, AClientThatPullsDiagnosticsGetsNoPush) {
  Server server;
  std::vector<std::string> out;
  server.handle(json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                     {"params", {{"capabilities",
                                  {{"textDocument", {{"diagnostic", json::object()}}}}}}}}.dump(),
                0, out);
  EXPECT_TRUE(json::parse(out.at(0))["result"]["capabilities"].contains("diagnosticProvider"));
  out.clear();
  server.handle(json{{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
                     {"params", {{"textDocument", {{"uri", "u"}, {"version", 1},
                                                   {"text", "V16 C\n"}}}}}}.dump(), 0, out);
  server.publish_due(DEBOUNCE_MS, out);
  server.finish_jobs(out, true);
  EXPECT_TRUE(out.empty()) << out.front();
  server.handle(json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "textDocument/diagnostic"},
                     {"params", {{"textDocument", {{"uri", "u"}}}}}}.dump(), 0, out);
  server.finish_jobs(out, true);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(json::parse(out[0])["result"]["items"].size(), 1u);
}

// Checks and renderings run off the main loop: a request that needs the
// check waits for it, and $/cancelRequest answers it with RequestCancelled,
// whether it waits for the check or for its rendering. The answers of the
// others still come.
TEST(LspServer, CancelledRequestsAreAnsweredAsCancelled) {
  Session s;
  s.server.hold_jobs(true);
  s.change(2, "T200 C D E\n", 0);
  s.server.handle(json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "textDocument/hover"},
                       {"params", {{"textDocument", {{"uri", "u"}}},
                                   {"position", {{"line", 0}, {"character", 5}}}}}}.dump(),
                  0, s.out);
  s.server.handle(json{{"jsonrpc", "2.0"}, {"id", "r"}, {"method", "textDocument/documentSymbol"},
                       {"params", {{"textDocument", {{"uri", "u"}}}}}}.dump(), 0, s.out);
  EXPECT_TRUE(s.out.empty()) << "answered before the check";
  s.server.handle(json{{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"},
                       {"params", {{"id", 7}}}}.dump(), 0, s.out);
  std::vector<json> sent = s.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["id"], 7);
  EXPECT_EQ(sent[0]["error"]["code"], -32800);
  s.server.hold_jobs(false);
  s.server.finish_jobs(s.out, true);
  sent = s.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["id"], "r");
  EXPECT_EQ(sent[0]["result"][0]["name"], "line 1: T200 C D E");
  // A rendering: held before it starts, cancelled, answered as cancelled.
  s.server.hold_jobs(true);
  s.server.handle(json{{"jsonrpc", "2.0"}, {"id", 8}, {"method", "tinkra/render"},
                       {"params", {{"uri", "u"}}}}.dump(), 0, s.out);
  s.server.handle(json{{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"},
                       {"params", {{"id", 8}}}}.dump(), 0, s.out);
  s.server.hold_jobs(false);
  s.server.finish_jobs(s.out, true);
  sent = s.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["id"], 8);
  EXPECT_EQ(sent[0]["error"]["code"], -32800);
  // One not cancelled is answered; a cancel of an answered request is let be.
  s.send({{"jsonrpc", "2.0"}, {"id", 9}, {"method", "tinkra/render"}, {"params", {{"uri", "u"}}}});
  s.send({{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", 9}}}});
  sent = s.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["result"]["samples"], render("T200 C D E\n", {}, 0).samples);
}

// A rendering or a check that is told to stop stops part way.
TEST(LspServer, AStopFlagEndsAnAnalysisAndARendering) {
  std::string long_score;
  for (int i = 0; i < 200; ++i) long_score += "T32 L1 C D E F G A B, C D E F G A B\n";
  const std::atomic<bool> stop{true};
  const Rendering r = render(long_score, {}, 0, &stop);
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.file.empty());
  const Analysis a = analyse(long_score, {}, &stop);
  EXPECT_TRUE(a.cancelled);
  EXPECT_LT(a.notes.size(), analyse(long_score, {}).notes.size());
}

// Typing while a check is under way: the check of the older text is not
// taken, and the diagnostics sent are those of the newest.
TEST(LspServer, AStaleCheckIsNeverTaken) {
  Session s;
  s.server.hold_jobs(true);
  s.change(2, "V16 C\n", 0);
  s.change(3, "V15 C\n", 10);
  s.server.hold_jobs(false);
  s.publish_due(10 + DEBOUNCE_MS);
  const std::vector<json> sent = s.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["params"]["version"], 3);
  EXPECT_TRUE(sent[0]["params"]["diagnostics"].empty()) << sent[0].dump();
}

// The server's own loop over a pair of pipes, as `tinkra --lsp` runs it:
// the answers of requests that wait for a check come when its thread wakes
// the loop, and the diagnostics once the typing has rested.
TEST(LspServer, TheLoopAnswersWhatTheThreadsFinish) {
  int to_server[2];
  int from_server[2];
  ASSERT_EQ(::pipe(to_server), 0);
  ASSERT_EQ(::pipe(from_server), 0);
  int status = -1;
  std::thread loop([&] { status = serve(to_server[0], from_server[1], nullptr); });
  auto send = [&](const json& message) {
    const std::string bytes = frame(message.dump());
    ASSERT_EQ(::write(to_server[1], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  };
  FrameReader reader;
  auto next = [&] {
    std::string body;
    char block[4096];
    while (reader.next(body) != FrameRead::frame) {
      const ssize_t n = ::read(from_server[0], block, sizeof block);
      if (n <= 0) return json();
      reader.feed(std::string_view(block, static_cast<std::size_t>(n)));
    }
    return json::parse(body);
  };
  send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", json::object()}});
  EXPECT_TRUE(next()["result"]["capabilities"]["inlayHintProvider"]);
  send({{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
        {"params", {{"textDocument", {{"uri", "u"}, {"version", 1}, {"text", "C D\n"}}}}}});
  send({{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"},
        {"params", {{"textDocument", {{"uri", "u"}, {"version", 2}}},
                    {"contentChanges", {{{"text", "T200 C D, E\nV16 C\n"}}}}}}});
  const json start = {{"line", 0}, {"character", 0}};
  const json end = {{"line", 1}, {"character", 0}};
  send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "textDocument/inlayHint"},
        {"params", {{"textDocument", {{"uri", "u"}}}, {"range", {{"start", start}, {"end", end}}}}}});
  // The hints of the changed text, and its diagnostics (the opened text's
  // may come before them, when the change comes late enough).
  json hints;
  json diagnostics;
  while (hints.is_null() || diagnostics.is_null()) {
    const json m = next();
    ASSERT_FALSE(m.is_null()) << "the server ended";
    if (m.value("id", 0) == 2) hints = m;
    if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["version"] == 2) {
      diagnostics = m;
    }
  }
  EXPECT_EQ(hints["result"][0]["label"], "0:00.0");
  EXPECT_EQ(hints["result"].size(), 3u);  // two lines, and voice 2 ending early
  EXPECT_EQ(diagnostics["params"]["diagnostics"].size(), 2u);  // V16, and the early end
  send({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "shutdown"}});
  EXPECT_TRUE(next()["result"].is_null());
  send({{"jsonrpc", "2.0"}, {"method", "exit"}});
  loop.join();
  EXPECT_EQ(status, 0);
  for (int fd : {to_server[0], to_server[1], from_server[0], from_server[1]}) ::close(fd);
}

// A score with thousands of messages: the first ones are sent, and a last
// diagnostic says how many more there are, of which kind, from where. An
// error past the kept ones still makes the closing entry an error and is
// still the reason a rendering is refused.
TEST(LspServer, DiagnosticsAreCappedWithAClosingCount) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t sent;
    std::string closing;  // the last diagnostic's text; empty: no closing one
    int severity;
    int line, character;  // where it stands: the first message not shown
  };
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "X\n";  // one warning a line
  const Case cases[] = {
      {"a few", "C X X\n", 2, "", 0, 0, 0},
      {"just the most", std::string(MOST_DIAGNOSTICS, 'X'), MOST_DIAGNOSTICS, "", 0, 0, 0},
      {"one more than the most", std::string(MOST_DIAGNOSTICS + 1, 'X'), MOST_DIAGNOSTICS + 1,
       "and 1 more (0 errors, 1 warning): the first 500 are shown", 2, 0, 500},
      {"thousands", many, MOST_DIAGNOSTICS + 1,
       "and 2500 more (0 errors, 2500 warnings): the first 500 are shown", 2, 500, 0},
      {"an error behind them", many + "V16 C\n", MOST_DIAGNOSTICS + 1,
       "and 2501 more (1 error, 2500 warnings): the first 500 are shown", 1, 500, 0},
  };
  for (const Case& c : cases) {
    Document doc;
    doc.change(c.text);
    const json sent = diagnostics(doc, Encoding::utf16);
    ASSERT_EQ(sent.size(), c.sent) << c.what;
    if (c.closing.empty()) continue;
    EXPECT_EQ(sent.back()["message"], c.closing) << c.what;
    EXPECT_EQ(sent.back()["severity"], c.severity) << c.what;
    EXPECT_EQ(sent.back()["range"]["start"], (json{{"line", c.line}, {"character", c.character}}))
        << c.what;
  }
  const Rendering r = render(many + "V16 C\n", {}, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.problem, "3001:1: Volume out of range \"V16\" (voice 1; volume is 0 to 15)");
}

TEST(LspServer, ShutdownThenExitEndsWithStatusZero) {
  Session s;
  s.send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
  s.send({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "textDocument/documentSymbol"}});
  const std::vector<json> sent = s.take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0]["result"].is_null());
  // After shutdown any further request is answered with InvalidRequest (-32600), but the server is
  // not finished until exit arrives. The status is 0 because shutdown came before exit.
  EXPECT_EQ(sent[1]["error"]["code"], -32600);
  EXPECT_FALSE(s.server.finished());
  s.send({{"jsonrpc", "2.0"}, {"method", "exit"}});
  EXPECT_TRUE(s.server.finished());
  EXPECT_EQ(s.server.exit_status(), 0);
}

TEST(LspWords, VoicesCommentsAndCarriageReturnsAsTheReaderSeesThem) {
  const std::vector<Word> words = score_words("T1\r20 C,,D ; x\n,,,,,,E\n");
  std::vector<std::tuple<WordKind, char, std::size_t, std::size_t, int>> got;
  for (const Word& w : words) got.emplace_back(w.kind, w.letter, w.start, w.end, w.voice);
  using K = WordKind;
  const decltype(got) expected = {
      {K::setting, 'T', 0, 5, 0},  // the return is no part of the text
      {K::separator, ' ', 5, 6, 0}, {K::note, 'C', 6, 7, 0},
      {K::voice_end, ',', 7, 8, 0}, {K::voice_end, ',', 8, 9, 1},
      {K::note, 'D', 9, 10, 2}, {K::separator, ' ', 10, 11, 2},
      {K::comment, ';', 11, 14, 2},
      {K::voice_end, ',', 0, 1, 0}, {K::voice_end, ',', 1, 2, 1},
      {K::voice_end, ',', 2, 3, 2}, {K::voice_end, ',', 3, 4, 3},
      {K::voice_end, ',', 4, 5, 4}, {K::voice_end, ',', 5, 6, 5},
      {K::comment, 'E', 6, 7, 5},  // behind a sixth voice: never read
  };
  EXPECT_EQ(got, expected);
}

TEST(LspRender, FromASampleOnIsTheTailOfTheWhole) {
  const char* score = "T200 L8 C D E F , O3 G2\n";
  const Rendering whole = render(score, {}, 0);
  const Rendering tail = render(score, {}, 1000);
  ASSERT_TRUE(whole.ok && tail.ok);
  EXPECT_EQ(tail.first_sample, 1000u);
  EXPECT_EQ(tail.samples + 1000, whole.samples);
  EXPECT_TRUE(std::equal(tail.file.begin() + 44, tail.file.end(), whole.file.begin() + 44 + 1000));
  EXPECT_EQ(whole.samples, analyse(score, {}).samples);
  const Rendering broken = render("C V16 C\n", {}, 0);
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.problem, "1:3: Volume out of range \"V16\" (voice 1; volume is 0 to 15)");
}

}  // namespace
}  // namespace tinkra::lsp
