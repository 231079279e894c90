-- A headless Neovim with the plugin of editors/nvim: opens TINKRA_SCORE,
-- waits (at most ten seconds each) for the diagnostics, a hover, a
-- rendering from the cursor and one from a lens, inlay hints, folds and
-- formatting, and writes what it got to TINKRA_OUT as JSON.
local plugin = os.getenv('TINKRA_PLUGIN')
local out = os.getenv('TINKRA_OUT')
vim.opt.runtimepath:prepend(plugin)
vim.opt.swapfile = false
vim.g.tinkra_settings = {
  cmd = { os.getenv('TINKRA_BINARY'), '--lsp' },
  -- The "player" copies the file where the test finds it.
  player = { 'cp', '-t', os.getenv('TINKRA_PLAYED') },
}
vim.cmd('filetype on')

local result = { raw = {} }
local publish = vim.lsp.handlers['textDocument/publishDiagnostics']
vim.lsp.handlers['textDocument/publishDiagnostics'] = function(err, params, ctx, config)
  for _, d in ipairs(params.diagnostics) do table.insert(result.raw, d) end
  return publish(err, params, ctx, config)
end

local function finish()
  vim.fn.writefile({ vim.fn.json_encode(result) }, out)
  vim.cmd('qall!')
end

vim.api.nvim_create_autocmd('VimEnter', {
  nested = true,
  callback = function()
    local ok, problem = pcall(function()
      vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('TINKRA_SCORE')))
      local buf = vim.api.nvim_get_current_buf()
      result.filetype = vim.bo[buf].filetype
      result.got_diagnostics = vim.wait(10000, function()
        return #vim.diagnostic.get(buf) > 0
      end, 20)
      result.diagnostics = {}
      for _, d in ipairs(vim.diagnostic.get(buf)) do
        table.insert(result.diagnostics,
          { lnum = d.lnum, col = d.col, severity = d.severity, message = d.message })
      end
      -- The error mended as a user would type it: the diagnostics go.
      local line = vim.api.nvim_buf_get_lines(buf, 1, 2, false)[1]
      vim.api.nvim_buf_set_lines(buf, 1, 2, false, { (line:gsub('V16', 'V15')) })
      result.mended = vim.wait(10000, function()
        return #vim.diagnostic.get(buf, { severity = vim.diagnostic.severity.ERROR }) == 0
      end, 20)
      -- The cursor on the last note of line 2.
      vim.api.nvim_win_set_cursor(0, { 2, #line - 1 })
      local replies = vim.lsp.buf_request_sync(buf, 'textDocument/hover',
        vim.lsp.util.make_position_params(), 10000)
      for _, reply in pairs(replies or {}) do
        if reply.result then result.hover = reply.result.contents.value end
      end
      -- Play from the first line's second note.
      vim.api.nvim_win_set_cursor(0, { 1, 3 })
      vim.cmd('TinkraPlayFromCursor')
      result.played = vim.wait(10000, function()
        return vim.fn.glob(os.getenv('TINKRA_PLAYED') .. '/*.wav') ~= ''
      end, 20)
      -- The lens above the first line, and a play from it.
      vim.lsp.codelens.refresh()
      vim.wait(10000, function() return #vim.lsp.codelens.get(buf) > 0 end, 20)
      result.lenses = {}
      for _, lens in ipairs(vim.lsp.codelens.get(buf)) do
        table.insert(result.lenses, { line = lens.range.start.line, title = lens.command.title })
      end
      vim.api.nvim_win_set_cursor(0, { 1, 0 })
      vim.lsp.codelens.run()
      result.played_from_lens = vim.wait(10000, function()
        return #vim.fn.glob(os.getenv('TINKRA_PLAYED') .. '/*.wav', false, true) == 2
      end, 20)
      -- The hints and folds as Neovim's client receives them.
      local function ask(method, params)
        params.textDocument = { uri = vim.uri_from_bufnr(buf) }
        for _, reply in pairs(vim.lsp.buf_request_sync(buf, method, params, 10000) or {}) do
          if reply.result then return reply.result end
        end
      end
      vim.api.nvim_buf_set_lines(buf, 0, -1, false,
        { '; two voices', '; a third', 'T150 C8 D8,E4', 'C2,E2' })
      result.hints = ask('textDocument/inlayHint',
        { range = { start = { line = 0, character = 0 }, ['end'] = { line = 3, character = 0 } } })
      result.folds = ask('textDocument/foldingRange', {})
      -- Formatting lines the voices up.
      vim.lsp.buf.formatting_sync(nil, 10000)
      result.formatted = vim.api.nvim_buf_get_lines(buf, 0, -1, false)
      -- :TinkraCheck where no server runs says so, and why: a buffer of
      -- another filetype, a program that is not there, a server that ended.
      local said = {}
      vim.notify = function(message)
        if message:find('^tinkra: ') then table.insert(said, message) end
      end
      vim.cmd('enew')
      vim.cmd('TinkraCheck')
      local scores = os.getenv('TINKRA_OTHER_SCORES')
      require('tinkra').setup({ cmd = { scores .. '/no-such-program', '--lsp' } })
      vim.cmd('edit ' .. vim.fn.fnameescape(scores .. '/a/song.mml'))
      vim.cmd('TinkraCheck')
      require('tinkra').setup({ cmd = { 'false' } })
      vim.cmd('edit ' .. vim.fn.fnameescape(scores .. '/b/song.mml'))
      -- `false` ends at once, but its end reaches the plugin a moment later:
      -- ask until the answer is that it ended, keeping that answer only.
      vim.wait(10000, function()
        local count = #said
        vim.cmd('TinkraCheck')
        local ended = said[#said] ~= nil and said[#said]:find('ended') ~= nil
        if not ended then
          while #said > count do table.remove(said) end
        end
        return ended
      end, 50)
      result.check = said
    end)
    if not ok then result.problem = tostring(problem) end
    finish()
  end,
})
