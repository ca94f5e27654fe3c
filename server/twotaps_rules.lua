#!lua name=twotaps

-- The rules of a twotaps server: every write a game makes, checked and made here, atomically.
-- `twotaps server setup` loads this library with {{PREFIX}} (the games' key prefix) and {{SECRET}} (a
-- random part that only this library and the server's admins know) filled in. The game's user
-- may call the functions below but no command on the keys under the secret prefix itself.
--
-- State, under P = {{PREFIX}} and S = P:rules:{{SECRET}}:
--   S:board    sorted set, public device id -> best score
--   S:entries  hash, public device id -> the entry as JSON ({"score","name","date","deviceID"})
--   S:Leaders  the top 50 entries as a JSON list, in the same element format (a bounded view)
--   S:record   hash: score, name, holder (the public id of the device that holds the record)
-- A device's public id is sha1(its secret), computed here: knowing another device's public id
-- gives no right to its entry. Notices ("hints") on P:Leaders, P:score and P:name carry no data;
-- listeners read the value back through twotaps_read.

local P = '{{PREFIX}}'
local S = P .. ':rules:{{SECRET}}'
local BOARD, ENTRIES, VIEW, RECORD = S .. ':board', S .. ':entries', S .. ':Leaders', S .. ':record'
local VIEW_ROWS = 50
local MAX_SCORE = 2147483647

local function refuse(why) return redis.error_reply('REFUSED ' .. why) end

local function deviceOf(secret)
  if type(secret) ~= 'string' or #secret ~= 64 or secret:find('[^0-9a-f]') then return nil end
  return redis.sha1hex(secret)
end

local function scoreOf(text)
  if type(text) ~= 'string' or #text == 0 or #text > 10 or text:find('[^0-9]') then return nil end
  if #text > 1 and text:sub(1, 1) == '0' then return nil end
  local n = tonumber(text)
  if n > MAX_SCORE then return nil end
  return n
end

-- Valid UTF-8 (no overlong forms, surrogates or code points past U+10FFFF), no control
-- characters (C0, DEL, C1, U+2028, U+2029), 1 to 12 UTF-16 units.
local function nameOk(name)
  if type(name) ~= 'string' or #name == 0 or #name > 48 then return false end
  local i, units = 1, 0
  while i <= #name do
    local c = name:byte(i)
    local cp, len
    if c < 0x80 then cp, len = c, 1
    elseif c >= 0xC2 and c <= 0xDF then cp, len = c % 0x20, 2
    elseif c >= 0xE0 and c <= 0xEF then cp, len = c % 0x10, 3
    elseif c >= 0xF0 and c <= 0xF4 then cp, len = c % 0x08, 4
    else return false end
    for k = 1, len - 1 do
      local b = name:byte(i + k)
      if not b or b < 0x80 or b > 0xBF then return false end
      cp = cp * 64 + (b % 64)
    end
    if (len == 3 and cp < 0x800) or (len == 4 and (cp < 0x10000 or cp > 0x10FFFF)) then return false end
    if cp >= 0xD800 and cp <= 0xDFFF then return false end
    if cp < 0x20 or (cp >= 0x7F and cp <= 0x9F) or cp == 0x2028 or cp == 0x2029 then return false end
    units = units + (cp >= 0x10000 and 2 or 1)
    i = i + len
  end
  return units >= 1 and units <= 12
end

local function dateOk(date)
  if type(date) ~= 'string' or not date:match('^%d%d/%d%d/%d%d%d%d$') then return false end
  local d, m = tonumber(date:sub(1, 2)), tonumber(date:sub(4, 5))
  return d >= 1 and d <= 31 and m >= 1 and m <= 12
end

local function entryText(score, name, date, device)
  return '{"score":' .. score .. ',"name":' .. cjson.encode(name) .. ',"date":' .. cjson.encode(date) ..
    ',"deviceID":' .. cjson.encode(device) .. '}'
end

-- A checked submission's entry: its date (digits and slashes) and id (hex) need no escapes.
local function checkedEntryText(score, name, date, device)
  return '{"score":' .. score .. ',"name":' .. cjson.encode(name) .. ',"date":"' .. date .. '","deviceID":"' ..
    device .. '"}'
end

local function rebuildView()
  local ids = redis.call('ZREVRANGE', BOARD, 0, VIEW_ROWS - 1)
  if #ids == 0 then
    redis.call('SET', VIEW, '[]')
  else
    local texts = redis.call('HMGET', ENTRIES, unpack(ids))
    redis.call('SET', VIEW, '[' .. table.concat(texts, ',') .. ']')
  end
  redis.call('PUBLISH', P .. ':Leaders', '')
end

-- twotaps_submit(secret, score, name, date): the device's entry, replaced only by a higher
-- score. Returns 1 when written, 0 when the board already holds as much for the device.
local function submit(keys, args)
  local device = deviceOf(args[1])
  if not device then return refuse('the device secret is not 64 hex digits') end
  local score = scoreOf(args[2])
  if not score then return refuse('the score is not a decimal integer from 0 to 2147483647') end
  if not nameOk(args[3]) then return refuse('the name is not 1 to 12 characters of valid text') end
  if not dateOk(args[4]) then return refuse('the date is not dd/MM/yyyy') end
  local old = redis.call('ZSCORE', BOARD, device)
  if old and tonumber(old) >= score then return 0 end
  local oldRank = redis.call('ZREVRANK', BOARD, device)
  redis.call('ZADD', BOARD, score, device)
  redis.call('HSET', ENTRIES, device, checkedEntryText(score, args[3], args[4], device))
  local rank = redis.call('ZREVRANK', BOARD, device)
  if rank < VIEW_ROWS or (oldRank and oldRank < VIEW_ROWS) then rebuildView() end
  return 1
end

-- twotaps_record(secret, score, name): the shared best score and its holder's name. With a
-- score: raised only (the name goes with it). With an empty score: renames the record, only for
-- the device that holds it. Returns 1 when written.
local function record(keys, args)
  local device = deviceOf(args[1])
  if not device then return refuse('the device secret is not 64 hex digits') end
  local name = args[3]
  if name ~= '' and not nameOk(name) then return refuse('the name is not 1 to 12 characters of valid text') end
  local stored = redis.call('HMGET', RECORD, 'score', 'holder')
  local best = tonumber(stored[1] or '-1')
  if args[2] == '' then
    if name == '' or stored[2] ~= device then return 0 end
    redis.call('HSET', RECORD, 'name', name)
    redis.call('PUBLISH', P .. ':name', '')
    return 1
  end
  local score = scoreOf(args[2])
  if not score then return refuse('the score is not a decimal integer from 0 to 2147483647') end
  if score <= best then return 0 end
  redis.call('HSET', RECORD, 'score', score, 'holder', device)
  if name ~= '' then redis.call('HSET', RECORD, 'name', name) else redis.call('HDEL', RECORD, 'name') end
  redis.call('PUBLISH', P .. ':score', '')
  redis.call('PUBLISH', P .. ':name', '')
  return 1
end

-- twotaps_read(root): the stored text of a node a game reads: the views kept here (Leaders,
-- score, name) or a public key P:root (remote configuration, ad identifiers). Nil when absent.
local PUBLIC = { remote_config = true, AndroidAppID = true, BannerAndroid = true, InterAndroid = true,
                 RewardAndroid = true }
local function read(keys, args)
  local root = args[1]
  if root == 'Leaders' then return redis.call('GET', VIEW) end
  if root == 'score' then return redis.call('HGET', RECORD, 'score') end
  if root == 'name' then
    local name = redis.call('HGET', RECORD, 'name')
    if not name then return false end
    return cjson.encode(name)
  end
  if PUBLIC[root] then return redis.call('GET', P .. ':' .. root) end
  return refuse('no node "' .. tostring(root) .. '" is readable')
end

-- twotaps_own(secret): this device's rank (1 is the best) and entry, or nil.
local function own(keys, args)
  local device = deviceOf(args[1])
  if not device then return refuse('the device secret is not 64 hex digits') end
  local rank = redis.call('ZREVRANK', BOARD, device)
  if not rank then return false end
  return { rank + 1, redis.call('HGET', ENTRIES, device) }
end

-- twotaps_top(n): the best n entries (at most 50), as a JSON list.
local function top(keys, args)
  local n = tonumber(args[1] or '')
  if not n or n < 1 or n > VIEW_ROWS then return refuse('n is from 1 to 50') end
  local ids = redis.call('ZREVRANGE', BOARD, 0, n - 1)
  if #ids == 0 then return '[]' end
  return '[' .. table.concat(redis.call('HMGET', ENTRIES, unpack(ids)), ',') .. ']'
end

-- twotaps_version(): the library's version (a game checks that the rules are there).
local function version() return 1 end

-- twotaps_migrate(): moves a one-document leaderboard (P:Leaders, a JSON list) into the board,
-- keeping for each device its highest readable entry, and the record (P:score, P:name) when none
-- is kept here yet; the old keys are left as they were. Admins only. Returns how many entries
-- were moved.
local function migrate(keys, args)
  local oldScore = redis.call('GET', P .. ':score')
  if oldScore and not redis.call('HGET', RECORD, 'score') then
    local ok, score = pcall(cjson.decode, oldScore)
    if ok and type(score) == 'number' and score >= 0 and score <= MAX_SCORE then
      redis.call('HSET', RECORD, 'score', string.format('%d', score), 'holder', '')
      local nameText = redis.call('GET', P .. ':name')
      local okName, name = pcall(cjson.decode, nameText or 'null')
      if okName and type(name) == 'string' then redis.call('HSET', RECORD, 'name', name) end
    end
  end
  local text = redis.call('GET', P .. ':Leaders')
  if not text then return 0 end
  local ok, list = pcall(cjson.decode, text)
  if not ok or type(list) ~= 'table' then return refuse('P:Leaders is not a JSON list') end
  local moved = 0
  for _, e in pairs(list) do
    if type(e) == 'table' then
      local score = tonumber(e.score)
      local device = e.deviceID ~= nil and tostring(e.deviceID) or nil
      local name = type(e.name) == 'string' and e.name or ''
      local date = type(e.date) == 'string' and e.date or ''
      if score and score >= 0 and score <= MAX_SCORE and score == math.floor(score) and device and #device > 0
          and #device <= 128 then
        local old = redis.call('ZSCORE', BOARD, device)
        if not old or tonumber(old) < score then
          redis.call('ZADD', BOARD, score, device)
          redis.call('HSET', ENTRIES, device, entryText(string.format('%d', score), name, date, device))
          moved = moved + 1
        end
      end
    end
  end
  rebuildView()
  return moved
end

redis.register_function('twotaps_submit', submit)
redis.register_function('twotaps_record', record)
redis.register_function{function_name = 'twotaps_read', callback = read, flags = {'no-writes'}}
redis.register_function{function_name = 'twotaps_own', callback = own, flags = {'no-writes'}}
redis.register_function{function_name = 'twotaps_top', callback = top, flags = {'no-writes'}}
redis.register_function{function_name = 'twotaps_version', callback = version, flags = {'no-writes'}}
redis.register_function('twotaps_migrate', migrate)
