/*
 * Runs the server as one poll loop over the client's input and a pipe that finished jobs write to.
 * Bytes read go to the FrameReader, whole frames to the Server, and its answers gather in `bodies`
 * until send() writes them. Only this loop writes frames, so the job threads never mix their
 * output into one; they just wake it. It ends on the exit notification, at the end of the input or
 * on a failed read, write or poll.
 */
#include "lsp/serve.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "lsp/framing.h"
#include "lsp/server.h"

namespace tinkra::lsp {

namespace {

// The steady clock does not jump when the system's time is set, so the due times stay right.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One write may take only a part of the bytes, so it goes on with the rest.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// After a failed write nothing more is sent, but the list is emptied either way, ready for the
// next round.
bool send(int fd, std::vector<std::string>& bodies) {
  bool ok = true;
  for (const std::string& body : bodies) {
    ok = ok && write_all(fd, frame_header(body.size())) && write_all(fd, body);
  }
  bodies.clear();
  return ok;
}

// A pipe that the threads of checks and renderings write a byte to when one
// has finished, which wakes the loop's poll.
struct WakePipe {
  int fds[2] = {-1, -1};
  WakePipe() {
    // Without O_NONBLOCK, drain() would hang on the empty pipe and a job's thread on a full one.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fds[0] = fds[1] = -1;
  }
  ~WakePipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  void wake() const {
    const char byte = 1;
    // A full pipe wakes the loop all the same.
    while (::write(fds[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  void drain() const {
    char bytes[256];
    while (::read(fds[0], bytes, sizeof bytes) > 0) {
    }
  }
};

}  // namespace

int serve(int in, int out, RenderFiles* files) {
  WakePipe pipe;
  if (pipe.fds[0] < 0) {
    std::perror("tinkra --lsp: pipe");
    return 1;
  }
  // Before the server, so that it outlives the server's threads.
  Server server(files);
  server.on_job_finished([&pipe] { pipe.wake(); });
  FrameReader reader;
  std::vector<std::string> bodies;
  char block[1 << 16];
  for (;;) {
    const std::int64_t wait = server.wait(now_ms());
    pollfd fds[2] = {{in, POLLIN, 0}, {pipe.fds[0], POLLIN, 0}};
    // A wait of -1, when nothing is due, blocks until a descriptor is ready. The cap keeps the
    // value within an int; waking early only costs a turn of the loop.
    const int ready = ::poll(fds, 2, wait > 1000000 ? 1000000 : static_cast<int>(wait));
    if (ready < 0 && errno != EINTR) {
      std::perror("tinkra --lsp: poll");
      return 1;
    }
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
      // Drain first: a job that ends after this leaves a new byte and wakes the loop again. The
      // other way round its byte could be swallowed and its result left lying.
      pipe.drain();
      server.finish_jobs(bodies);
      if (!send(out, bodies)) return 1;
    }
    // A closed input may report POLLHUP without POLLIN; read() must see it, or poll would return
    // at once for ever.
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = ::read(in, block, sizeof block);
      if (n < 0 && errno != EINTR && errno != EAGAIN) {
        std::perror("tinkra --lsp: read");
        return 1;
      }
      if (n == 0) {
        // The editor went away without the exit notification.
        if (reader.pending() > 0) std::fprintf(stderr, "tinkra --lsp: input ended inside a frame\n");
        return server.exit_status() == 0 && server.finished() ? 0 : 1;
      }
      if (n > 0) reader.feed(std::string_view(block, static_cast<std::size_t>(n)));
      std::string body;
      // A block may hold several frames, or only a piece of one.
      for (FrameRead got; (got = reader.next(body)) != FrameRead::none;) {
        if (got == FrameRead::bad_frame) {
          std::fprintf(stderr, "tinkra --lsp: a bad frame: %s\n", body.c_str());
          server.bad_frame(body, bodies);
        } else if (!server.handle(body, now_ms(), bodies)) {
          std::fprintf(stderr, "tinkra --lsp: a frame whose body is no JSON\n");
          // A Content-Length too large swallows the start of the next frame:
          // read on from its header.
          if (const std::size_t next = body.find("Content-Length:"); next != std::string::npos) {
            reader.put_back(std::string_view(body).substr(next));
          }
        }
        if (!send(out, bodies)) return 1;
        if (server.finished()) return server.exit_status();
      }
    }
    // After the input, so that a change just read has moved its document's due time before it is
    // looked at.
    server.publish_due(now_ms(), bodies);
    if (!send(out, bodies)) return 1;
  }
}

}  // namespace tinkra::lsp
