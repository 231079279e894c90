#pragma once
// `tinkra --lsp`: the language server over a pair of descriptors (standard
// input and output). Nothing but the protocol's frames is written to
// `out`; what goes wrong is logged to standard error.

namespace tinkra::lsp {

class RenderFiles;

// Serves until the exit notification or the end of the input; returns the
// process status: 0 after shutdown and exit, 1 otherwise. Renderings asked
// for by name are written through `files`.
int serve(int in, int out, RenderFiles* files);

}  // namespace tinkra::lsp
