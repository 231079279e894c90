#pragma once
// The language server's protocol, apart from its input and output: each
// frame's body in, the bodies to send out. Diagnostics of a changed document
// are sent once it has rested for a while (the editor sends a change per
// key), on a clock the caller gives in milliseconds.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lsp/features.h"
#include "lsp/positions.h"

namespace tinkra::lsp {

// How long a document rests before its diagnostics are sent.
inline constexpr std::int64_t DEBOUNCE_MS = 200;

// Where a rendering asked for by name is written: the front end's own file
// output, with its guards. The server only says which files are not to be
// written over.
class RenderFiles {
 public:
  virtual ~RenderFiles() = default;
  // Puts `bytes` in place as the file `path` (an absolute name), which must
  // reach none of `kept` (the files of the open documents). Empty when it is
  // done, else what went wrong; the name is then left as it was.
  virtual std::string write(const std::string& path, const std::vector<std::uint8_t>& bytes,
                            const std::vector<std::string>& kept) = 0;
};

class Server {
 public:
  // Without `files`, a rendering is given only in the answer.
  explicit Server(RenderFiles* files = nullptr) : files_(files) {}

  // Handles one frame's body at time `now`; false when it is no JSON.
  bool handle(std::string_view body, std::int64_t now, std::vector<std::string>& out);
  // A frame whose header could not be read.
  void bad_frame(std::string_view problem, std::vector<std::string>& out);
  // Milliseconds from `now` until diagnostics are due; -1 when none are.
  std::int64_t wait(std::int64_t now) const;
  // Sends the diagnostics that are due at `now`.
  void publish_due(std::int64_t now, std::vector<std::string>& out);

  // After the exit notification: the process's status (0 after shutdown).
  bool finished() const { return finished_; }
  int exit_status() const { return shut_down_ ? 0 : 1; }

 private:
  void request(nlohmann::json& message, std::int64_t now, std::vector<std::string>& out);
  void notification(nlohmann::json& message, std::int64_t now, std::vector<std::string>& out);
  nlohmann::json initialize(const nlohmann::json& params);
  nlohmann::json render(const nlohmann::json& params);
  Document& document(const nlohmann::json& params);

  RenderFiles* files_;
  Encoding encoding_ = Encoding::utf16;
  ScoreOptions options_;
  bool initialized_ = false;
  bool shut_down_ = false;
  bool finished_ = false;
  std::map<std::string, Document> documents_;
  std::map<std::string, std::int64_t> due_;  // uri -> when to publish
};

}  // namespace tinkra::lsp
