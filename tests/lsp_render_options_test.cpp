// The options of the language server's checks and renderings: the editors'
// settings and a render request's own, read and refused through the table
// of options.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/render_options.h"
#include "lsp/server.h"

namespace tinkra::lsp {
namespace {

using nlohmann::json;

TEST(LspRenderOptions, ValuesAreReadAndRefusedAsTheCommandLineDoes) {
  struct Case {
    json given;
    std::string problem;
    std::uint32_t rate;
    bool tempo_adjust;
  };
  const std::vector<Case> cases = {
      {{{"rate", 44100}}, "", 44100, false},
      {{{"rate", "8000"}}, "", 8000, false},
      {{{"rate", 48000.0}}, "", 48000, false},  // a client with doubles only
      {{{"rate", 65535}, {"tempo-adjust", true}}, "", 65535, true},
      {{{"rate", 0}}, "bad value rate=0: the rate is a whole number of Hz from 1 to 65535", 22050,
       false},
      {{{"rate", 2.5}}, "bad value rate=2.5: the rate is a whole number of Hz from 1 to 65535", 22050,
       false},
      {{{"rate", 65536}},
       "bad value rate=65536: the rate is a whole number of Hz from 1 to 65535", 22050, false},
      {{{"tempo-adjust", 1}}, "tempo-adjust is true or false", 22050, false},
      {{{"bits", 16}}, "the server renders with rate, tempo-adjust and pan, not bits", 22050, false},
      {{{"sampleRate", 8000}}, "the server renders with rate, tempo-adjust and pan, not sampleRate",
       22050, false},
      {json::array({1}), "the options are an object of names and values", 22050, false},
  };
  for (const Case& c : cases) {
    ScoreOptions options;
    EXPECT_EQ(read_render_options(c.given, options), c.problem) << c.given.dump();
    EXPECT_EQ(options.sample_rate, c.rate) << c.given.dump();
    EXPECT_EQ(options.tempo_adjust, c.tempo_adjust) << c.given.dump();
  }
}

// A server whose client gave `settings`, with one document open.
struct Session {
  Server server;
  std::vector<std::string> out;
  explicit Session(const json& settings) {
    send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
          {"params", {{"capabilities", json::object()}, {"initializationOptions", settings}}}});
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params", {{"textDocument", {{"uri", "u"}, {"version", 1}, {"text", "C\n"}}}}}});
    out.clear();
  }
  // Renders run on threads of their own: each answer is waited for.
  void send(const json& message) {
    server.handle(message.dump(), 0, out);
    server.finish_jobs(out, true);
  }
  // The answer to a render request with `options`.
  json render(const json& options) {
    json params = {{"uri", "u"}};
    if (!options.is_null()) params["options"] = options;
    out.clear();
    send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tinkra/render"}, {"params", params}});
    for (const std::string& s : out) {
      json message = json::parse(s);
      if (message.value("id", 0) == 2) return message;
    }
    return {};
  }
};

TEST(LspRenderOptions, SettingsAndARequestsOwnOptionsChooseTheRate) {
  Session eight(json{{"sampleRate", 8000}, {"tempoAdjust", true}});
  EXPECT_EQ(eight.render(nullptr)["result"]["sampleRate"], 8000);
  EXPECT_EQ(eight.render(json{{"rate", 44100}})["result"]["sampleRate"], 44100);
  // The request's options are its own: the next one has the settings' rate.
  EXPECT_EQ(eight.render(nullptr)["result"]["sampleRate"], 8000);
  const json refused = eight.render(json{{"rate", 70000}});
  EXPECT_FALSE(refused.contains("result"));
  EXPECT_EQ(refused["error"]["message"],
            "bad value rate=70000: the rate is a whole number of Hz from 1 to 65535");
  // A setting out of range leaves the default.
  Session wide(json{{"sampleRate", 70000}});
  EXPECT_EQ(wide.render(nullptr)["result"]["sampleRate"], 22050);
}

// pan, as a list or the command line's text, makes a band-limited file of
// two channels; without it the file is the exact rendering's mono one.
TEST(LspRenderOptions, PanRendersTwoChannels) {
  Session session(json::object());
  const json mono = session.render(nullptr)["result"];
  EXPECT_EQ(mono["channels"], 1);
  for (const json& pan : {json::array({-100, 100}), json("-50,50,0")}) {
    const json stereo = session.render(json{{"pan", pan}})["result"];
    EXPECT_EQ(stereo["channels"], 2) << pan.dump();
    // The file (in base64) holds a header and frames of two 16-bit samples.
    const std::string wave = stereo["wave"].get<std::string>();
    const std::size_t pad = std::count(wave.end() - 2, wave.end(), '=');
    EXPECT_EQ(wave.size() / 4 * 3 - pad, 44 + 4 * stereo["samples"].get<std::size_t>())
        << pan.dump();
  }
  for (const json& pan : {json::array({101}), json::array({0.5}), json("left"), json(-300)}) {
    const json refused = session.render(json{{"pan", pan}});
    EXPECT_FALSE(refused.contains("result")) << pan.dump();
    EXPECT_EQ(refused["error"]["message"].get<std::string>().rfind("bad value pan=", 0), 0u)
        << pan.dump();
  }
  ScoreOptions options;
  EXPECT_EQ(read_render_options(json{{"pan", json::array({-20, 30})}}, options), "");
  EXPECT_TRUE(options.stereo);
  EXPECT_EQ(options.pan, (std::array<std::int8_t, 6>{-20, 30, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace tinkra::lsp
