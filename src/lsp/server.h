#pragma once
// The language server's protocol, apart from its input and output: each
// frame's body in, the bodies to send out. Diagnostics of a changed document
// are sent once it has rested for a while (the editor sends a change per
// key), on a clock the caller gives in milliseconds. Checks and renderings
// run on threads of their own: a request that needs a check waits for it,
// and the answers come when the caller asks for the finished jobs.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lsp/features.h"
#include "lsp/jobs.h"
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
  explicit Server(RenderFiles* files = nullptr);
  ~Server();

  // Handles one frame's body at time `now`; false when it is no JSON.
  bool handle(std::string_view body, std::int64_t now, std::vector<std::string>& out);
  // A frame whose header could not be read.
  void bad_frame(std::string_view problem, std::vector<std::string>& out);
  // Milliseconds from `now` until diagnostics are due; -1 when none are.
  std::int64_t wait(std::int64_t now) const;
  // Sends the diagnostics that are due at `now` (or, where the check is
  // still under way, once it is done).
  void publish_due(std::int64_t now, std::vector<std::string>& out);

  // `wake` is called on another thread whenever a check or a rendering has
  // finished; the caller then calls finish_jobs. Set before the first frame.
  void on_job_finished(const std::function<void()>& wake);
  // Sends what the finished checks and renderings have to say. With `wait`,
  // first waits for every job, until none is left (for tests).
  void finish_jobs(std::vector<std::string>& out, bool wait = false);
  // While held, no check or rendering starts (for tests of what waits).
  void hold_jobs(bool held);

  // After the exit notification: the process's status (0 after shutdown).
  bool finished() const { return finished_; }
  int exit_status() const { return shut_down_ ? 0 : 1; }

 private:
  void request(nlohmann::json& message, std::int64_t now, std::vector<std::string>& out);
  void notification(nlohmann::json& message, std::int64_t now, std::vector<std::string>& out);
  nlohmann::json initialize(const nlohmann::json& params);
  Document& document(const nlohmann::json& params);
  // Off the main loop (server_jobs.cpp).
  bool checked_for(nlohmann::json& message);
  void start_check(Document& doc);
  void checked(const std::string& uri, std::vector<std::string>& out);
  void retry_waiting(const std::string& uri, std::vector<std::string>& out);
  void publish(Document& doc, std::vector<std::string>& out);
  void start_render(const nlohmann::json& id, const nlohmann::json& params);
  void cancel(const nlohmann::json& id, std::vector<std::string>& out);

  RenderFiles* files_;
  Encoding encoding_ = Encoding::utf16;
  ScoreOptions options_;
  // The client asks for diagnostics itself (textDocument/diagnostic): none
  // are pushed, or it would show each twice.
  bool pull_diagnostics_ = false;
  bool initialized_ = false;
  bool shut_down_ = false;
  bool finished_ = false;
  std::map<std::string, Document> documents_;
  std::map<std::string, std::int64_t> due_;  // uri -> when to publish
  struct Check {
    std::uint64_t ticket;
    std::uint64_t edits;  // of the text it reads
  };
  std::map<std::string, Check> checks_;  // uri -> the check under way
  std::vector<nlohmann::json> waiting_;  // requests that wait for a check
  std::set<std::string> to_publish_;     // uris to publish once checked
  std::map<std::string, std::uint64_t> renders_;  // request id (JSON) -> ticket
  // Last, so that their threads end before the documents go.
  Jobs check_jobs_;
  Jobs render_jobs_;
};

}  // namespace tinkra::lsp
