-- Neovim's own LSP client drives vantrel-dev lsp over its standard input and
-- output on a copy of the small site: every answer below is read as Neovim
-- reads it (its UTF-16 conversion, its workspace edits), not by our code.
-- Environment: VANTREL_DEV (the program), SITE (the copy, edited in place).
local dev = assert(os.getenv('VANTREL_DEV'))
local site = assert(os.getenv('SITE'))
local failures = 0
local function say(text) io.stdout:write(text .. '\n') end
local function check(ok, what, detail)
  if ok then
    say('ok   ' .. what)
  else
    failures = failures + 1
    say('FAIL ' .. what .. (detail and (': ' .. vim.inspect(detail)) or ''))
  end
  return ok
end
local function finish()
  say(failures == 0 and 'all passed' or (failures .. ' failed'))
  os.exit(failures == 0 and 0 or 1)
end
-- Each wait is bounded; a server that never answers fails the case.
local limit = 10000

vim.cmd('cd ' .. site)
vim.cmd('edit ' .. site .. '/index.tree.txt')
local tree = vim.api.nvim_get_current_buf()
local id = vim.lsp.start_client({name = 'vantrel', cmd = {dev, 'lsp'}, root_dir = site})
check(id ~= nil, 'the client starts the server')
vim.lsp.buf_attach_client(tree, id)
local client = vim.lsp.get_client_by_id(id)
check(vim.wait(limit, function() return client.initialized end, 20), 'initialize answered')

local function bufof(name)
  local b = vim.fn.bufadd(site .. '/' .. name)
  vim.fn.bufload(b)
  vim.lsp.buf_attach_client(b, id)
  return b
end
local function request(buf, method, params)
  params.textDocument = {uri = vim.uri_from_bufnr(buf)}
  local answers, err = vim.lsp.buf_request_sync(buf, method, params, limit)
  if not answers then return nil, err end
  local a = answers[id]
  if not a then return nil, 'no answer' end
  return a.result, a.error
end
-- The UTF-16 position of the first byte of word on line (from 0), as Neovim counts it.
local function at(buf, line, word, offset)
  local text = vim.api.nvim_buf_get_lines(buf, line, line + 1, true)[1]
  local byte = assert(text:find(word, 1, true), word) - 1 + (offset or 0)
  local _, units = vim.str_utfindex(text, byte)  -- code points, then UTF-16 units
  return {line = line, character = units}, byte
end
local function short(uri) return (vim.uri_to_fname(uri):gsub('^.*/', '')) end
local function diagnostics(buf, code)
  local found = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    if code == nil or d.code == code then table.insert(found, d) end
  end
  return found
end

-- Diagnostics of an unsaved edit: a typo after names with two-byte and
-- four-byte characters, so a column in bytes or in code points lands wrong.
local line = 3
local original = vim.api.nvim_buf_get_lines(tree, line, line + 1, true)[1]
vim.api.nvim_buf_set_lines(tree, line, line + 1, true, {(original:gsub('"btn_news"', '"btn_nwes"'))})
local _, typo = at(tree, line, 'btn_nwes')
local got = vim.wait(limit, function() return #diagnostics(tree, 'unknownname') > 0 end, 20)
check(got, 'a typo in an unsaved buffer gets a diagnostic')
if got then
  local d = diagnostics(tree, 'unknownname')[1]
  check(d.lnum == line and d.col == typo, 'at its line and column', {d.lnum, d.col, line, typo})
  check(d.message:find('btn_news', 1, true) ~= nil, 'with the hint of the name meant', d.message)
  check(d.severity == vim.diagnostic.severity.WARN, 'as a warning, as check reports it')
end
check(vim.fn.getbufvar(tree, '&modified') == 1, 'the buffer is still unsaved')
vim.api.nvim_buf_set_lines(tree, line, line + 1, true, {original})
check(vim.wait(limit, function() return #diagnostics(tree) == 0 end, 20),
      'the diagnostic is cleared when the typo is fixed', diagnostics(tree))

-- A mistake in the elements file that both pages read: the finding names
-- both pages, and points at their build lines.
local elems = bufof('site.elems.txt')
local count = vim.api.nvim_buf_line_count(elems)
vim.api.nvim_buf_set_lines(elems, count, count, true, {'bad, div, []'})
got = vim.wait(limit, function() return #diagnostics(elems, 'badline') > 0 end, 20)
check(got, 'a bad line in a shared file gets a diagnostic')
if got then
  local d = diagnostics(elems, 'badline')[1]
  check(d.lnum == count and d.col == 5 and d.severity == vim.diagnostic.severity.ERROR,
        'at its line and column, as an error', {d.lnum, d.col, d.severity})
  check(d.message:find('(in pages public/index.html and public/other.html)', 1, true) ~= nil,
        'naming both pages', d.message)
  local related = {}
  for _, r in ipairs(((d.user_data or {}).lsp or {}).relatedInformation or {}) do
    table.insert(related, short(r.location.uri) .. ':' .. r.location.range.start.line)
  end
  check(vim.deep_equal(related, {'build.vant.txt:1', 'build.vant.txt:2'}),
        'with the build line of each page', related)
end
vim.api.nvim_buf_set_lines(elems, count, count + 1, true, {})
check(vim.wait(limit, function() return #diagnostics(elems) == 0 end, 20),
      'cleared when the line is gone', diagnostics(elems))

-- Go to definition: each case a place and the file and line it leads to.
local htmx = bufof('index.htmx.txt')
local alpine = bufof('index.alpine.txt')
local build = bufof('build.vant.txt')
local definitions = {
  {'a child in a tree list', tree, 3, 'btn_news', 0, 'site.elems.txt', 7},
  {'a child with a fragment and an element line', tree, 3, 'news_box', 0, 'site.elems.txt', 6},
  {'a child named in UTF-8', tree, 3, 'größe', 2, 'site.elems.txt', 4},
  {'a binding name', htmx, 0, 'btn_news', 0, 'site.elems.txt', 7},
  {'an HTMX target', htmx, 0, '#news', 1, 'site.elems.txt', 8},
  {'an Alpine binding', alpine, 0, 'news', 0, 'site.elems.txt', 8},
  {'a magic insert', elems, 10, '!=!news', 4, 'site.elems.txt', 8},
  {'an include', elems, 9, '@parts', 3, 'foot.html', 0},
  {'a build line\'s tree file', build, 1, 'index.tree', 2, 'index.tree.txt', 0},
  {'a build line\'s elements file', build, 2, 'site.elems', 2, 'site.elems.txt', 0},
}
for _, c in ipairs(definitions) do
  local what, buf, l, word, offset, file, target = unpack(c)
  local result, err = request(buf, 'textDocument/definition', {position = at(buf, l, word, offset)})
  local first = result and result[1]
  check(first and short(first.uri) == file and first.range.start.line == target,
        'definition of ' .. what, first or err)
end

-- References: every place that names news, over every file of the site.
local refs = request(tree, 'textDocument/references',
                     {position = at(tree, 4, '"news"', 1), context = {includeDeclaration = true}})
local places = {}
for _, r in ipairs(refs or {}) do table.insert(places, short(r.uri) .. ':' .. r.range.start.line) end
table.sort(places)
check(vim.deep_equal(places, {'index.alpine.txt:0', 'index.htmx.txt:0', 'index.tree.txt:4',
                              'site.elems.txt:10', 'site.elems.txt:11', 'site.elems.txt:8'}),
      'references of news', places)

-- A file changed on disk, not open in the editor: its new lines are found.
local other = site .. '/other.tree.txt'
local saved = io.open(other):read('a')
local f = io.open(other, 'w')
f:write(saved .. 'spare, ["footnote"]\n')
f:close()
refs = request(tree, 'textDocument/references',
               {position = at(tree, 4, 'footnote'), context = {includeDeclaration = false}})
places = {}
for _, r in ipairs(refs or {}) do table.insert(places, short(r.uri) .. ':' .. r.range.start.line) end
table.sort(places)
check(vim.deep_equal(places, {'index.tree.txt:4', 'other.tree.txt:4'}),
      'references found in a file changed on disk', places)
f = io.open(other, 'w')
f:write(saved)
f:close()

-- Hover: an element's start tag as rendered, with its injected attributes.
local hover = request(elems, 'textDocument/hover', {position = at(elems, 7, 'btn_news')})
local text = hover and hover.contents and hover.contents.value or ''
check(text:find('<button id="btn_news"', 1, true) and text:find('hx-get="feed.html"', 1, true) and
      text:find('type="button"', 1, true), 'hover on an element', text)
hover = request(tree, 'textDocument/hover', {position = at(tree, 4, 'news_box')})
text = hover and hover.contents and hover.contents.value or ''
check(text:find('<section id="news_box"', 1, true) and text:find('x-data=', 1, true),
      'hover on a fragment', text)
hover = request(elems, 'textDocument/hover', {position = at(elems, 9, 'parts/foot', 1)})
text = hover and hover.contents and hover.contents.value or ''
check(text:find('The footer.', 1, true), 'hover on an include', text)

-- Completion: each case a place and a label the list must hold.
local function labels(result)
  local out = {}
  for _, i in ipairs(result and (result.items or result) or {}) do out[i.label] = true end
  return out
end
vim.api.nvim_buf_set_lines(htmx, 1, 1, true, {'news_box, "cl", "hx-", "x", "#n", "", []'})
vim.api.nvim_buf_set_lines(alpine, 1, 1, true, {'news_box, [n'})
local completions = {
  {'a name in a tree list', tree, 4, '"footnote"', 1, 'btn_news'},
  {'a fragment name in a tree list', tree, 4, '"footnote"', 1, 'news_box'},
  {'an HTMX trigger', htmx, 1, '"cl"', 3, 'click'},
  {'an HTMX request attribute', htmx, 1, '"hx-"', 4, 'hx-post'},
  {'an id for an HTMX target', htmx, 1, '"#n"', 3, '#news'},
  {'a term kind in an attribute list', alpine, 1, '[n', 2, 'nv'},
}
for _, c in ipairs(completions) do
  local what, buf, l, word, offset, label = unpack(c)
  local result = request(buf, 'textDocument/completion', {position = at(buf, l, word, offset)})
  check(labels(result)[label], 'completion of ' .. what, vim.tbl_keys(labels(result)))
end
vim.api.nvim_buf_set_lines(htmx, 1, 2, true, {})
vim.api.nvim_buf_set_lines(alpine, 1, 2, true, {})

-- Symbols and folding.
local symbols = request(elems, 'textDocument/documentSymbol', {})
check(symbols and #symbols == 11 and symbols[1].name == 'title_home', 'document symbols',
      symbols and #symbols)
local folds = request(tree, 'textDocument/foldingRange', {})
check(folds and #folds >= 1 and folds[1].startLine == 0 and folds[1].endLine == 4,
      'folding of a tree file', folds)

-- Rename: refused where the new name is taken; else every file changes.
local _, err = request(tree, 'textDocument/rename', {position = at(tree, 4, '"news"', 1), newName = 'main'})
check(err ~= nil and err.message:find('main', 1, true), 'a rename onto a taken name is refused', err)
_, err = request(tree, 'textDocument/rename', {position = at(tree, 4, '"news"', 1), newName = 'a b'})
check(err ~= nil, 'a rename to a name with a blank is refused', err)
-- A fragment without an element line takes its tag from its name.
vim.api.nvim_buf_set_lines(tree, 5, 5, true, {'div_spare, ["footnote"]'})
_, err = request(tree, 'textDocument/rename', {position = at(tree, 5, 'div_spare'), newName = 'span_spare'})
check(err ~= nil and err.message:find('tag', 1, true), 'a rename that would change a tag is refused', err)
local same = request(tree, 'textDocument/rename', {position = at(tree, 5, 'div_spare'), newName = 'div_other'})
check(same and same.changes and #vim.tbl_keys(same.changes) == 1, 'a rename that keeps the tag is made', same)
vim.api.nvim_buf_set_lines(tree, 5, 6, true, {})
local edit = request(tree, 'textDocument/rename', {position = at(tree, 4, '"news"', 1), newName = 'headlines'})
local files = {}
for uri, _ in pairs(edit and edit.changes or {}) do table.insert(files, short(uri)) end
table.sort(files)
check(vim.deep_equal(files, {'index.alpine.txt', 'index.htmx.txt', 'index.tree.txt', 'site.elems.txt'}),
      'a rename changes every file that names it', files)
if edit then
  vim.lsp.util.apply_workspace_edit(edit, client.offset_encoding or 'utf-16')
  vim.cmd('silent wall')
end
finish()
