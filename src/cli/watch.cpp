#include "cli/watch.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/descriptor.h"
#include "cli/run_messages.h"
#include "cli/signals.h"
#include "report/gnu_format.h"

namespace tinkra {

namespace {

// Saves close together (an editor's write and rename, a second save) make
// one run: the events are read until none came for this long.
constexpr int kQuietMs = 100;

constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO;

// Reads the events waiting on `fd`; true when one of them saved `name`.
bool read_saves(int fd, const std::string& name) {
  alignas(inotify_event) std::array<char, 16 * (sizeof(inotify_event) + NAME_MAX + 1)> buffer;
  bool saved = false;
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got <= 0) return saved;
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* event_name = buffer.data() + at + sizeof event;
      if ((event.mask & kEvents) != 0 && event.len > 0 && name == event_name) saved = true;
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
}

void say_left_as_it_was(const CommandLine& line, Console& console) {
  Message kept(MessageId::output_left);
  std::string text;
  append_gnu(text, kept, names_of(line));
  console.message(text);
}

}  // namespace

int watch_score(const CommandLine& line, Console& console,
                const std::function<int()>& run) {
  const std::string& score = line.input_name;
  const std::size_t slash = score.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : slash == 0 ? "/" : score.substr(0, slash);
  const std::string name = slash == std::string::npos ? score : score.substr(slash + 1);
  Descriptor events(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  // Watched before the first run, so that no save during it is missed.
  if (!events || inotify_add_watch(events.get(), directory.c_str(), kEvents) < 0) {
    Message failed(MessageId::cannot_watch);
    failed.subject = directory;
    failed.system_error = errno;
    std::string text;
    append_gnu(text, failed, names_of(line));
    console.message(text);
    return 1;
  }
  for (;;) {
    // A check writes nothing, so it leaves nothing as it was.
    if (run() != 0 && !line.check) say_left_as_it_was(line, console);
    console.flush();
    bool saved = false;
    while (!saved) {
      if (wait_for_input(events.get(), -1) > 0) saved = read_saves(events.get(), name);
    }
    while (wait_for_input(events.get(), kQuietMs) > 0) read_saves(events.get(), name);
  }
}

}  // namespace tinkra
