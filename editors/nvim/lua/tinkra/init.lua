-- Tinkra in Neovim (0.7 or later): the language server for every buffer of
-- filetype tinkra, and the commands
--   :TinkraPlay            render the whole score and play it
--   :TinkraPlayFromCursor  the same from the note under the cursor on
--   :TinkraCheck           the score's messages in the quickfix list
-- and the server's lenses (a play from the first line of each passage), run
-- with vim.lsp.codelens.run().
local M = {}

local settings = {
  cmd = { 'tinkra', '--lsp' },
  -- The program that plays a WAVE file (sox's play, aplay, ...).
  player = { 'play', '-q' },
  -- Passed to the server: { sampleRate = 22050, tempoAdjust = false }.
  init_options = {},
}

local clients = {}  -- root directory -> client id
local ended = {}    -- root directory -> why its server is no longer running

local function root_of(buf)
  local name = vim.api.nvim_buf_get_name(buf)
  return vim.fn.fnamemodify(name ~= '' and name or vim.fn.getcwd(), ':p:h')
end

local function start(buf)
  local root = root_of(buf)
  local id = clients[root]
  if id == nil or vim.lsp.get_client_by_id(id) == nil then
    ended[root] = nil
    id = vim.lsp.start_client({
      name = 'tinkra',
      cmd = settings.cmd,
      root_dir = root,
      init_options = settings.init_options,
      on_attach = function(_, attached)
        -- The lenses follow the text.
        vim.api.nvim_create_autocmd({ 'BufEnter', 'CursorHold', 'InsertLeave' }, {
          group = vim.api.nvim_create_augroup('tinkra_lenses_' .. attached, { clear = true }),
          buffer = attached,
          callback = function() vim.lsp.codelens.refresh() end,
        })
        if attached == vim.api.nvim_get_current_buf() then vim.lsp.codelens.refresh() end
      end,
      on_exit = function(code, signal)
        ended[root] = signal ~= 0 and ('it was ended by signal ' .. signal)
          or ('it ended with status ' .. code)
      end,
    })
    if id == nil then ended[root] = table.concat(settings.cmd, ' ') .. ' could not be started' end
    clients[root] = id
  end
  if id then
    vim.lsp.buf_attach_client(buf, id)
    -- Completion in insert mode (CTRL-X CTRL-O) asks the server.
    vim.bo[buf].omnifunc = 'v:lua.vim.lsp.omnifunc'
  end
end

-- Why no server serves `buf`.
local function no_server(buf)
  local filetype = vim.bo[buf].filetype
  if filetype ~= 'tinkra' then
    return "the buffer's filetype is '" .. filetype .. "', not tinkra"
      .. ' (scores end in .mml, and filetype detection must be on: :filetype on)'
  end
  local program = settings.cmd[1]
  if vim.fn.executable(program) == 0 then
    return program .. ' is not a program that can be run (the setting cmd)'
  end
  return ended[root_of(buf)] or 'it has not started'
end

-- The buffer's client; nil, and a message that says why, when it has none.
local function client_of(buf)
  for _, client in pairs(vim.lsp.buf_get_clients(buf)) do
    if client.name == 'tinkra' then return client end
  end
  vim.notify('tinkra: no language server runs for this buffer: ' .. no_server(buf),
    vim.log.levels.ERROR)
end

-- Renders the buffer (the current one when not given; from `position` on,
-- if given) to a temporary WAVE file and hands it to the player.
function M.play(position, buf)
  buf = buf or vim.api.nvim_get_current_buf()
  local client = client_of(buf)
  if not client then return end
  local output = vim.fn.tempname() .. '.wav'
  local params = { uri = vim.uri_from_bufnr(buf), output = output, position = position }
  client.request('tinkra/render', params, function(err, result)
    if err then
      vim.notify('tinkra: ' .. err.message, vim.log.levels.ERROR)
      return
    end
    local cmd = vim.deepcopy(settings.player)
    table.insert(cmd, result.output)
    vim.fn.jobstart(cmd, { on_exit = function() os.remove(result.output) end })
  end, buf)
end

function M.play_from_cursor()
  M.play(vim.lsp.util.make_position_params().position)
end

function M.check()
  -- Without a server there are no messages to show, which is not "no
  -- problems".
  if not client_of(vim.api.nvim_get_current_buf()) then return end
  local items = vim.diagnostic.toqflist(vim.diagnostic.get(0))
  vim.fn.setqflist(items)
  if #items > 0 then vim.cmd('copen') else vim.notify('tinkra: no problems') end
end

-- The command of the server's lenses: its arguments are the score's URI and
-- the place to play from.
vim.lsp.commands['tinkra.playFrom'] = function(command, ctx)
  local uri, position = unpack(command.arguments or {})
  M.play(position, uri and vim.uri_to_bufnr(uri) or ctx.bufnr)
end

function M.setup(opts)
  settings = vim.tbl_deep_extend('force', settings, opts or {})
  local group = vim.api.nvim_create_augroup('tinkra', { clear = true })
  vim.api.nvim_create_autocmd('FileType', {
    group = group,
    pattern = 'tinkra',
    callback = function(args) start(args.buf) end,
  })
  vim.api.nvim_create_user_command('TinkraPlay', function() M.play() end, {})
  vim.api.nvim_create_user_command('TinkraPlayFromCursor', M.play_from_cursor, {})
  vim.api.nvim_create_user_command('TinkraCheck', M.check, {})
end

return M
