// Completion in the language server: what is offered where, from the
// language's table. The real clients' tests are in tests/lsp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/completion.h"
#include "lsp/server.h"

namespace tinkra::lsp {
namespace {

using nlohmann::json;

// Calls the completion code directly, with no server: the text becomes a fresh document, and line
// and character count from 0, the character in UTF-16 units.
json complete(const std::string& text, std::int64_t line, std::int64_t character) {
  Document doc;
  doc.change(text);
  return completion(doc, {line, character}, Encoding::utf16);
}

// Keeps the order of the items, which the tests rely on when they look at the first and last
// label.
std::vector<std::string> labels(const json& list) {
  std::vector<std::string> out;
  for (const json& item : list["items"]) out.push_back(item["label"]);
  return out;
}

// The pointer leads into the list passed in, so that list must outlive its use; a temporary lasts
// only to the end of the full expression. Null means no item has the label.
const json* item(const json& list, const std::string& label) {
  for (const json& i : list["items"]) {
    if (i["label"] == label) return &i;
  }
  return nullptr;
}

TEST(LspCompletion, WhereACommandBeginsEveryCommandWithItsRangeAndHelp) {
  // Every command that does something, in the table's order: notes first.
  std::vector<std::string> offered;
  // The expected labels come from the table itself, so a new command row of these four kinds must
  // be offered too. Rows of other kinds must not appear, since the whole lists are compared.
  for (const ScoreCommand& row : SCORE_COMMANDS) {
    if (row.kind == CommandKind::note || row.kind == CommandKind::rest ||
        row.kind == CommandKind::setting || row.kind == CommandKind::relative) {
      for (char c : row.characters) offered.emplace_back(1, c);
    }
  }
  // Fixed points apart from the table: a reordered table would change both compared lists alike,
  // but not C at the front and the rest right after seven labels.
  ASSERT_EQ(offered.front(), "C");
  ASSERT_EQ(offered.at(7), "R");
  // Each cursor stands at the end of its text: nothing yet, after a blank, after a comma, and
  // straight after a dot.
  for (const auto& [text, character] :
       {std::pair<std::string, std::int64_t>{"", 0}, {"C4 ", 3}, {"C4 , ", 5}, {"O4C4.", 5}}) {
    const json list = complete(text, 0, character);
    EXPECT_EQ(labels(list), offered) << text;
  }
  const json list = complete("", 0, 0);
  EXPECT_EQ((*item(list, "T"))["detail"],
            "tempo in quarter notes per minute, for this voice only (1 to 255; alone 120)");
  EXPECT_EQ((*item(list, "V"))["detail"], "volume (0 to 15; alone 8)");
  EXPECT_EQ((*item(list, ">"))["detail"], "octaves up by n (alone 1; octave 1 to 8)");
  // Only a part is looked for, as the help holds more text; get turns the value into a string
  // first, because find on a json value looks up keys.
  EXPECT_NE((*item(list, "K"))["documentation"]["value"].get<std::string>().find(
                "Accepts -100 to 100; alone: 0"),
            std::string::npos);
  // Inserted at the cursor, replacing nothing.
  EXPECT_EQ((*item(list, "C"))["textEdit"]["range"]["start"], (json{{"line", 0}, {"character", 0}}));
}

TEST(LspCompletion, AfterTTheTemposAndWhatTheyMean) {
  // T alone, and T with a digit typed: the values replace the digits.
  for (const std::int64_t at : {1, 2}) {
    // With the cursor at 2 the range 1 to 2 covers the typed digit, so choosing 120 gives T120,
    // not T1120. At 1 the range is empty.
    const json list = complete("T1", 0, at);
    const std::vector<std::string> got = labels(list);
    ASSERT_FALSE(got.empty());
    // 60 leads even after a typed 1, so the list isn't narrowed to what the digits begin.
    EXPECT_EQ(got.front(), "60");
    EXPECT_EQ(got.back(), "255");
    const json& t120 = *item(list, "120");
    EXPECT_EQ(t120["detail"],
              "moderate: 120 quarter notes a minute, a quarter note lasts 0.500 s (also T alone)");
    EXPECT_EQ(t120["textEdit"]["range"]["start"]["character"], 1);
    EXPECT_EQ(t120["textEdit"]["range"]["end"]["character"], at);
    EXPECT_EQ(t120["textEdit"]["newText"], "120");
  }
  // 60 seconds / 60 quarter notes is 1 s each, and a whole note is four of them.
  EXPECT_EQ((*item(complete("T", 0, 1), "60"))["documentation"]["value"],
            "**T60**: a quarter note lasts 1.000 s, a whole note 4.000 s, for this voice only."
            "\n\nT takes 1 to 255.");
}

TEST(LspCompletion, LengthsAfterNotesAndValuesAfterSettings) {
  const json note = complete("O5 c#", 0, 5);  // lower case, with a sharp
  EXPECT_EQ(labels(note).front(), "1");
  // A quarter note at T120 lasts 0.5 s, so an eighth lasts 0.25 s; the 12 below is a twelfth of
  // the 2 s whole note, 0.167 s.
  EXPECT_EQ((*item(note, "8"))["detail"], "a note, eighth: 0.250 s at T120");
  EXPECT_EQ((*item(complete("R", 0, 1), "12"))["detail"],
            "a rest, eighth-note triplet: 0.167 s at T120");
  const json octave = complete("O", 0, 1);
  // One label for each octave from 1 to 8; the volumes below count 0 too, so 0 to 15 makes 16.
  EXPECT_EQ(labels(octave).size(), 8u);
  EXPECT_EQ((*item(octave, "4"))["detail"], "C4 261.4 Hz to B4 492.8 Hz (also O alone)");
  EXPECT_EQ(labels(complete("V", 0, 1)).size(), 16u);
  EXPECT_EQ((*item(complete("K", 0, 1), "-12"))["detail"], "an octave down");
  // In a comment nothing; on a later voice of the line as on the first.
  EXPECT_TRUE(complete("C ; T", 0, 5)["items"].empty());
  EXPECT_EQ(labels(complete("C,T", 0, 3)).front(), "60");
}

TEST(LspCompletion, TheServerAdvertisesAndAnswersIt) {
  Server server;
  std::vector<std::string> out;
  auto send = [&](const json& m) { server.handle(m.dump(), 0, out); };
  send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
        {"params", {{"capabilities", json::object()}}}});
  EXPECT_TRUE(json::parse(out.at(0))["result"]["capabilities"].contains("completionProvider"));
  // A notification, so it has no id. It must come before the completion request, which names the
  // text only by its uri.
  send({{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
        {"params", {{"textDocument", {{"uri", "u"}, {"version", 1}, {"text", "T\n"}}}}}});
  // Drops the earlier output, so that index 0 below is the first message sent for the completion
  // request.
  out.clear();
  send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "textDocument/completion"},
        {"params", {{"textDocument", {{"uri", "u"}}}, {"position", {{"line", 0}, {"character", 1}}}}}});
  const json answer = json::parse(out.at(0));
  // Stops here and prints the reply if it is an error, before the result is indexed.
  ASSERT_TRUE(answer.contains("result")) << answer.dump();
  EXPECT_EQ(answer["result"]["items"][0]["label"], "60");
}

}  // namespace
}  // namespace tinkra::lsp
