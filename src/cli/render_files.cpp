#include "cli/render_files.h"

#include <cstring>

#include "cli/file_identity.h"
#include "cli/output_file.h"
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
  // A name that cannot be looked up is refused by the open below, which says
  // why.
  FileIdentity target;
  if (identify_name(path, target)) {
    for (const std::string& name : kept) {
      FileIdentity document;
      if (identify_name(name, document) && document == target) {
        return path + " is the file of the open document " + name;
      }
    }
  }
  OutputFile file;
  if (!file.open(path, true)) return failure_text(file.failure());
  if (!file.write(bytes.data(), bytes.size()) || !file.commit()) {
    return failure_text(file.failure());
  }
  // The server goes on: a signal from now on ends it again.
  end_of_run();
  return {};
}

}  // namespace tinkra
