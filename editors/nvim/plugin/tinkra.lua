-- Starts tinkra --lsp for every score; require('tinkra').setup{} changes
-- its settings.
if vim.g.loaded_tinkra then return end
vim.g.loaded_tinkra = true
require('tinkra').setup(vim.g.tinkra_settings or {})
