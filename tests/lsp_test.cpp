// The language server's parts in-process: places in UTF-16 and bytes, the
// frames of the base protocol, the debounce of diagnostics, the words of a
// score and renderings from a place on. The real clients' tests are in
// tests/lsp (make lsp-test).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lsp/analysis.h"
#include "lsp/framing.h"
#include "lsp/positions.h"
#include "lsp/score_words.h"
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
    EXPECT_EQ(lines.character_of(1, c.byte_column, Encoding::utf8),
              static_cast<std::int64_t>(c.byte_column));
  }
  const TextLines lines("\xf0\x9f\x8e\xb5 V16");
  EXPECT_EQ(lines.byte_column_of(0, 2, Encoding::utf16), 4u);
  EXPECT_EQ(lines.byte_column_of(0, 1, Encoding::utf16), 0u);  // inside the pair
  EXPECT_EQ(lines.byte_column_of(0, 99, Encoding::utf16), 8u);
  const Position p = lines.from_message(1, 6, Encoding::utf16);
  EXPECT_EQ(p.line, 0);
  EXPECT_EQ(p.character, 3);
}

TEST(LspFraming, FramesComeWholeHoweverTheBytesArrive) {
  const std::string two = frame(R"({"a":1})") + "Content-Type: x\r\n" + frame("[2]").substr(0);
  FrameReader reader;
  std::vector<std::string> bodies;
  std::string body;
  for (char c : two) {
    reader.feed(std::string_view(&c, 1));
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
  void send(const json& message, std::int64_t now = 0) {
    server.handle(message.dump(), now, out);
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
  s.server.publish_due(0, s.out);
  ASSERT_EQ(s.take().size(), 1u);  // the opened document's, at once
  EXPECT_EQ(s.server.wait(0), -1);
  s.change(2, "V1", 1000);
  s.change(3, "V16 C\n", 1100);
  EXPECT_EQ(s.server.wait(1100), DEBOUNCE_MS);
  s.server.publish_due(1100 + DEBOUNCE_MS - 1, s.out);
  EXPECT_TRUE(s.take().empty());
  s.server.publish_due(1100 + DEBOUNCE_MS, s.out);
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
  EXPECT_TRUE(std::equal(tail.wave.begin() + 44, tail.wave.end(), whole.wave.begin() + 44 + 1000));
  EXPECT_EQ(whole.samples, analyse(score, {}).samples);
  const Rendering broken = render("C V16 C\n", {}, 0);
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.problem, "1:3: Volume out of range \"V16\" (voice 1; volume is 0 to 15)");
}

}  // namespace
}  // namespace tinkra::lsp
