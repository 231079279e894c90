#pragma once
// The language server's renderings, written as the program writes its sound
// file (outputs.h): a private temporary file beside the file the name
// finally reaches, symbolic links followed as the system follows them, then
// the rename. A name that reaches an open document, a device or a FIFO is
// refused.

#include "lsp/server.h"

namespace tinkra {

class RenderFileOutput final : public lsp::RenderFiles {
 public:
  std::string write(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    const std::vector<std::string>& kept) override;
};

}  // namespace tinkra
