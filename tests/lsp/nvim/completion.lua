-- A headless Neovim with the plugin of editors/nvim: opens TINKRA_SCORE,
-- asks for completion behind the T of its first line and at the start of
-- its second, as CTRL-X CTRL-O does, and writes what it got to TINKRA_OUT.
vim.opt.runtimepath:prepend(os.getenv('TINKRA_PLUGIN'))
vim.opt.swapfile = false
vim.g.tinkra_settings = { cmd = { os.getenv('TINKRA_BINARY'), '--lsp' } }
vim.cmd('filetype on')

local result = {}
vim.api.nvim_create_autocmd('VimEnter', {
  nested = true,
  callback = function()
    local ok, problem = pcall(function()
      vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('TINKRA_SCORE')))
      local buf = vim.api.nvim_get_current_buf()
      result.omnifunc = vim.bo[buf].omnifunc
      vim.wait(10000, function() return #vim.lsp.buf_get_clients(buf) > 0 end, 20)
      -- The place as insert mode has it, behind the line's last character,
      -- where normal mode cannot put the cursor.
      local function labels(line, character)
        local params = {
          textDocument = vim.lsp.util.make_text_document_params(buf),
          position = { line = line, character = character },
        }
        local replies = vim.lsp.buf_request_sync(buf, 'textDocument/completion', params, 10000)
        local got = {}
        for _, reply in pairs(replies or {}) do
          for _, item in ipairs((reply.result or {}).items or {}) do
            table.insert(got, { label = item.label, detail = item.detail })
          end
        end
        return got
      end
      result.tempo = labels(0, 1)
      result.start = labels(1, 0)
    end)
    if not ok then result.problem = tostring(problem) end
    vim.fn.writefile({ vim.fn.json_encode(result) }, os.getenv('TINKRA_OUT'))
    vim.cmd('qall!')
  end,
})
