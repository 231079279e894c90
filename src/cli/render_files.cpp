#include "cli/render_files.h"

#include <cstring>

#include "cli/outputs.h"
#include "cli/same_file_guard.h"
#include "cli/signals.h"

namespace tinkra {

namespace {

std::string failure_text(const FileFailure& failure) {
  std::string text = failure.what;
  if (failure.error_number != 0) text += std::string(": ") + std::strerror(failure.error_number);
  return text;
}

}  // namespace

std::string RenderFileOutput::write(const std::string& path,
                                    const std::vector<std::uint8_t>& bytes,
                                    const std::vector<std::string>& kept) {
  Output output(OutputKind::sound, path, {"the rendering", path});
  // A name that cannot be looked up is refused by the open below, which says
  // why.
  FileIdentity target;
  if (identify_name(path, target)) {
    FileGuard guard;
    for (const std::string& name : kept) {
      FileIdentity document;
      if (identify_name(name, document)) guard.add_read({"the open document", name}, document);
    }
    if (const Role* clash = guard.add_written(output.role(), target, false)) {
      return path + " is the file of " + clash->text();
    }
  }
  if (!output.open(true)) return failure_text(output.failure());
  // Alone, the output takes its name as its writing finishes.
  if (!output.sink().write(bytes.data(), bytes.size()) || !output.sink().finish()) {
    return failure_text(output.failure());
  }
  // The server goes on: a signal from now on ends it again.
  end_of_run();
  return {};
}

}  // namespace tinkra
