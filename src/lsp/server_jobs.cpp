// The server's checks and renderings, on threads of their own. A job reads
// a copy of the document's text; its result comes back to the main loop,
// which takes a check only when the text has not changed since it began.
#include <memory>

#include <nlohmann/json.hpp>

#include "lsp/render_options.h"
#include "lsp/replies.h"
#include "lsp/server.h"

namespace tinkra::lsp {

using nlohmann::json;

namespace {

// Looks only in textDocument when there is one, else in params itself. A missing uri, or one that
// is no string, throws a json exception, which retry_waiting catches.
std::string uri_of(const json& params) {
  return params.contains("textDocument") ? params["textDocument"].at("uri").get<std::string>()
                                         : params.at("uri").get<std::string>();
}

}  // namespace

Server::Server(RenderFiles* files) : files_(files) {}
Server::~Server() = default;

void Server::on_job_finished(const std::function<void()>& wake) {
  check_jobs_.on_finished(wake);
  render_jobs_.on_finished(wake);
}

void Server::hold_jobs(bool held) {
  check_jobs_.hold(held);
  render_jobs_.hold(held);
}

// With `wait` the rounds go on until one finishes nothing: a rendering started by a check of this
// round is waited for in the next. Without it there is a single round.
void Server::finish_jobs(std::vector<std::string>& out, bool wait) {
  for (;;) {
    if (wait) {
      check_jobs_.wait_idle();
      render_jobs_.wait_idle();
    }
    // A finished check may start a rendering, a rendering nothing more.
    const std::size_t done = check_jobs_.finish(out) + render_jobs_.finish(out);
    if (!wait || done == 0) return;
  }
}

// False means the message was moved into waiting_, so the caller must neither use nor answer it:
// retry_waiting hands it to request() again once the document's check is in.
bool Server::checked_for(json& message) {
  Document& doc = document(message["params"]);
  if (doc.known) return true;
  start_check(doc);
  waiting_.push_back(std::move(message));
  return false;
}

// Keeps at most one check per uri in checks_, the one for the newest text. If the edits went from
// 4 to 5 during a check, the entry still says 4, so that check is cancelled and a new one takes
// its place.
void Server::start_check(Document& doc) {
  if (auto running = checks_.find(doc.uri); running != checks_.end()) {
    if (running->second.edits == doc.edits) return;
    check_jobs_.cancel(running->second.ticket);  // of a text gone by
  }
  // A known document needs no check; the entry dropped here can only be that of the check just
  // cancelled.
  if (doc.known) {
    checks_.erase(doc.uri);
    return;
  }
  auto made = std::make_shared<Analysis>();
  const std::uint64_t ticket = check_jobs_.start(
      [made, text = doc.text, options = doc.options](const std::atomic<bool>& cancelled) {
        // An exception becomes an analysis that carries its text, so the document still gets a
        // result and the requests waiting for it are tried again.
        try {
          *made = analyse(text, options, &cancelled);
        } catch (const std::exception& e) {
          *made = {};
          made->failure = std::string("the check failed: ") + e.what();
        }
      },
      [this, made, uri = doc.uri, edits = doc.edits](bool cancelled,
                                                     std::vector<std::string>& out) {
        // The cancelled check of edit 4 may come back after that of edit 5 was entered; comparing
        // the edits leaves the newer entry alone.
        auto running = checks_.find(uri);
        if (running != checks_.end() && running->second.edits == edits) checks_.erase(running);
        auto doc = documents_.find(uri);
        if (cancelled || made->cancelled || doc == documents_.end()) return;
        if (doc->second.edits != edits || doc->second.known) return;
        doc->second.know(std::move(*made));
        checked(uri, out);
      });
  checks_[doc.uri] = {ticket, doc.edits};
}

void Server::checked(const std::string& uri, std::vector<std::string>& out) {
  if (to_publish_.erase(uri) > 0) {
    if (auto doc = documents_.find(uri); doc != documents_.end()) publish(doc->second, out);
  }
  retry_waiting(uri, out);
}

// Takes the matching messages out of the queue before it handles the first: request() may put one
// back into waiting_, which would upset a loop still running over it.
void Server::retry_waiting(const std::string& uri, std::vector<std::string>& out) {
  std::vector<json> again;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    std::string of;
    try {
      of = uri_of(it->at("params"));
    } catch (const json::exception&) {
    }
    if (of == uri) {
      again.push_back(std::move(*it));
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  // Each is answered now, or waits again for a newer check.
  for (json& message : again) request(message, 0, out);
}

void Server::publish(Document& doc, std::vector<std::string>& out) {
  out.push_back(text_of({{"jsonrpc", "2.0"},
                         {"method", "textDocument/publishDiagnostics"},
                         {"params",
                          {{"uri", doc.uri},
                           {"version", doc.version},
                           {"diagnostics", diagnostics(doc, encoding_)}}}}));
}

// A request still waiting for a check is removed and refused at once. A rendering is only told to
// stop: its entry in renders_ and its answer are left to the function that runs when the job ends.
// An id found in neither place gets no answer here.
void Server::cancel(const json& id, std::vector<std::string>& out) {
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if ((*it)["id"] == id) {
      waiting_.erase(it);
      out.push_back(refusal(id, kRequestCancelled, "the request was cancelled"));
      return;
    }
  }
  if (auto render = renders_.find(id.dump()); render != renders_.end()) {
    render_jobs_.cancel(render->second);  // its answer says so
  }
}

// Reads the parameters on the main loop and throws a Refusal before the job starts, so a refused
// request leaves no entry in renders_. The job gets copies of the text and options, never the
// Document, which may change meanwhile.
void Server::start_render(const json& id, const json& params) {
  Document& doc = document(params);
  // The format by its name in the table of formats: "wav" unless told.
  const OutputFormat* format = &output_format(FormatId::wav);
  if (params.contains("format") && !params["format"].is_null()) {
    const json& name = params["format"];
    format = name.is_string() ? format_named(name.get<std::string>()) : nullptr;
    if (format == nullptr || !renders(*format)) {
      std::string names;
      for (const std::string& known : rendered_formats()) names += (names.empty() ? "" : ", ") + known;
      throw Refusal{kInvalidParams, "the format is none of " + names + ": " +
                                        (name.is_string() ? name.get<std::string>() : name.dump())};
    }
  }
  std::uint32_t from = 0;
  if (params.contains("position") && !params["position"].is_null()) {
    if (format->takes == Takes::note_events) {
      throw Refusal{kInvalidParams, "the " + std::string(format->file_text) +
                                        " is made of the whole score: give no position"};
    }
    from = start_sample_at(doc, position_of(params["position"]), encoding_);
  }
  // Options of this rendering alone: {"rate": 44100, "tempo-adjust": true}.
  ScoreOptions options = doc.options;
  if (params.contains("options") && !params["options"].is_null()) {
    if (std::string problem = read_render_options(params["options"], options); !problem.empty()) {
      throw Refusal{kInvalidParams, problem};
    }
  }
  std::string path;
  std::vector<std::string> kept;
  if (params.contains("output") && !params["output"].is_null()) {
    path = params["output"].get<std::string>();
    // A relative name would be taken from the server's working directory,
    // which the editor does not know.
    if (!path.starts_with('/')) {
      throw Refusal{kInvalidParams, "the output is no absolute file name: " + path};
    }
    // Refused before anything is rendered. Past this line a path that is not empty means that
    // files_ is not null, which the job relies on.
    if (files_ == nullptr) throw Refusal{kRequestFailed, "this server writes no files"};
    for (const auto& [uri, open_doc] : documents_) {
      if (std::string name = file_name_of(uri); !name.empty()) kept.push_back(std::move(name));
    }
  }
  struct Made {
    Rendering r;
    std::string write_problem;
  };
  auto made = std::make_shared<Made>();
  // The id as JSON text keeps the number 1 and the string "1" apart; cancel() builds the same key.
  const std::string key = id.dump();
  renders_[key] = render_jobs_.start(
      [made, text = doc.text, options, from, path, kept = std::move(kept), files = files_,
       format](const std::atomic<bool>& cancelled) {
        try {
          made->r = render(text, options, from, &cancelled, *format);
          if (made->r.ok && !path.empty()) {
            made->write_problem = files->write(path, made->r.file, kept);
          }
        } catch (const std::exception& e) {
          made->r = {};
          made->r.problem = e.what();
        }
      },
      [this, made, id, key, path, format](bool cancelled, std::vector<std::string>& out) {
        // Removed before the outcome is looked at, so each way out leaves no entry and a late
        // cancel finds nothing.
        renders_.erase(key);
        const Rendering& r = made->r;
        // Asked before success, so that a stopped rendering is not reported as a score that cannot
        // be played.
        if (cancelled || r.cancelled) {
          out.push_back(refusal(id, kRequestCancelled, "the rendering was cancelled"));
          return;
        }
        if (!r.ok) {
          out.push_back(refusal(id, kRequestFailed, "the score cannot be played: " + r.problem));
          return;
        }
        if (!made->write_problem.empty()) {
          out.push_back(refusal(id, kRequestFailed, made->write_problem));
          return;
        }
        // Times are in seconds: a first sample of 22050 at a rate of 44100 gives 0.5, where
        // whole-number division would give 0.
        json result = {{"sampleRate", r.rate},
                       {"startSample", r.first_sample},
                       {"startTime", static_cast<double>(r.first_sample) / r.rate},
                       {"samples", r.samples},
                       {"channels", r.channels},
                       {"duration", static_cast<double>(r.samples) / r.rate}};
        if (format->id != FormatId::wav) result["format"] = format->name;
        if (path.empty()) {
          // The WAVE file under the name it always had.
          result[format->id == FormatId::wav ? "wave" : "data"] = base64(r.file);
        } else {
          result["output"] = path;
        }
        out.push_back(reply(id, result));
      });
}

}  // namespace tinkra::lsp
