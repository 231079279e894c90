// How soon the language server sends the diagnostics of a 10,000-line score
// after the typing rests: the server's own loop (lsp::serve) on a thread,
// fed over pipes as an editor feeds it. Each round types keystrokes into
// the middle of the score, one every 50 ms, and measures the time from the
// end of the last keystroke's debounce to the diagnostics of its version.
//   tinkra_lsp_latency [ROUNDS] [LINES] [warnings]
// Prints the median and the largest delay of the rounds in milliseconds.
// The score's lines play clean; with `warnings` each has seven, so that
// the most diagnostics a document gets are sent each time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "lsp/framing.h"
#include "lsp/serve.h"
#include "lsp/server.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

void send(int fd, const json& message) {
  const std::string bytes = tinkra::lsp::frame(message.dump());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      std::perror("write");
      std::exit(1);
    }
    done += static_cast<std::size_t>(n);
  }
}

// Reads the server's frames until `want` holds for one, or `ms` pass.
template <typename Want>
bool wait_for(int fd, tinkra::lsp::FrameReader& reader, Want want, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  std::string body;
  char block[1 << 16];
  for (;;) {
    while (reader.next(body) == tinkra::lsp::FrameRead::frame) {
      if (want(json::parse(body))) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n <= 0) return false;
    reader.feed(std::string_view(block, static_cast<std::size_t>(n)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int lines = argc > 2 ? std::atoi(argv[2]) : 10000;
  constexpr int kKeystrokes = 10;
  constexpr int kTypingMs = 50;
  const bool warnings = argc > 3 && std::string(argv[3]) == "warnings";
  // Six voices of two seconds each.
  const char* line = warnings
                         ? "T150 L8 O4 C D E F G A B > C, O3 L4 C G E G, V10 L16 C E G > C < G E C E,"
                           " O2 C2, R8 E8 R8 G8, L8 C C G G A A G4\n"
                         : "T120 L8 O4 C D E F G A B > C, O3 L4 C G E G,"
                           " V10 L16 C E G > C < G E C E C E G > C < G E C E, O2 C2 G2,"
                           " R8 E8 R8 G8 R8 E8 R8 G8, L8 C D G A E F G4\n";
  std::string score;
  for (int i = 0; i < lines; ++i) {
    score += i % 50 == 0 ? "; passage " + std::to_string(i / 50) + "\n" : line;
  }
  int to_server[2];
  int from_server[2];
  if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) {
    std::perror("pipe");
    return 1;
  }
  std::thread server([&] { tinkra::lsp::serve(to_server[0], from_server[1], nullptr); });
  tinkra::lsp::FrameReader reader;
  send(to_server[1], {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                      {"params", {{"capabilities", json::object()}}}});
  const std::string uri = "file:///bench.mml";
  send(to_server[1], {{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
                      {"params", {{"textDocument", {{"uri", uri}, {"version", 1}, {"text", score}}}}}});
  auto published = [&](int version) {
    return [&uri, version](const json& m) {
      return m.value("method", "") == "textDocument/publishDiagnostics" &&
             m["params"]["uri"] == uri && m["params"].value("version", -1) == version;
    };
  };
  if (!wait_for(from_server[0], reader, published(1), 60000)) {
    std::fprintf(stderr, "no diagnostics of the opened score\n");
    return 1;
  }
  std::vector<double> delays;
  int version = 1;
  for (int round = 0; round < rounds; ++round) {
    Clock::time_point last;
    for (int k = 0; k < kKeystrokes; ++k) {
      // A note typed at the start of the middle line, or taken out again.
      const bool add = (round * kKeystrokes + k) % 2 == 0;
      const json start = {{"line", lines / 2}, {"character", 0}};
      const json end = {{"line", lines / 2}, {"character", add ? 0 : 1}};
      send(to_server[1], {{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"},
                          {"params", {{"textDocument", {{"uri", uri}, {"version", ++version}}},
                                      {"contentChanges", {{{"range", {{"start", start}, {"end", end}}},
                                                           {"text", add ? "C" : ""}}}}}}});
      last = Clock::now();
      if (k + 1 < kKeystrokes) std::this_thread::sleep_for(std::chrono::milliseconds(kTypingMs));
    }
    if (!wait_for(from_server[0], reader, published(version), 60000)) {
      std::fprintf(stderr, "no diagnostics of version %d\n", version);
      return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - last).count() -
                      static_cast<double>(tinkra::lsp::DEBOUNCE_MS);
    delays.push_back(ms);
  }
  send(to_server[1], {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
  send(to_server[1], {{"jsonrpc", "2.0"}, {"method", "exit"}});
  server.join();
  std::sort(delays.begin(), delays.end());
  std::printf("diagnostics of a %d-line score%s after the debounce: median %.1f ms, largest %.1f ms "
              "(%d rounds of %d keystrokes %d ms apart)\n",
              lines, warnings ? " of 7 warnings a line" : "", delays[delays.size() / 2],
              delays.back(), rounds, kKeystrokes, kTypingMs);
  return 0;
}
