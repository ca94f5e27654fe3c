// A scripted measurement of the page online (not part of CI): redis-server with the rules and
// websockify on free loopback ports (web/online_servers.mjs), a board of ENTRIES entries put in
// through the rules, and the page in headless Chromium. Prints one JSON line of figures:
// - reads: a read's round trip, from the page's client sending FCALL_RO twotaps_read to the end
//   of the socket callback that took the whole reply (the reply read, the value parsed, the
//   listener's event posted), in a Stack bot game's page; the reads are those each change of the
//   board's top brings (and the first ones); beside the same reads over a plain WebSocket, in a
//   page of their own and in the game's page;
// - firstBoard: from the page's load (navigation start) to the first board received ("Received
//   values for Leaders."), fresh storage each time, beside the first frame and the connection;
// - frames: with the leaderboard open (closed and opened again each second, as its rows are built
//   when it is shown), then in a Stack bot game, each SECONDS long with a board that does not
//   change and then with its top changing every second: each frame's work
//   (Module.twotapsFrameTimes) and each frame's work plus the socket callbacks run since the
//   frame before (what the page's thread spent between two frames because of the database).
// The DevTools session that drives the page would take a stack trace (through the WebAssembly
// frames) of every console line, which no player's page does: about 40 µs a line, and a board's
// read logs a line for each of its rows, so the reads would be measured at 3 to 4 times their
// cost. The session takes none (--console-stacks on: as DevTools does by default).
//   node web/test/measure_online.mjs --site build-web --native build/src/app/twotaps
//        [--entries 10000] [--seconds 15] [--loads 5] [--burst 100] [--console-stacks off]
//        [--chromium /usr/bin/chromium]
import { randomBytes } from 'node:crypto';
import { connect } from 'node:net';
import { resolve } from 'node:path';
import { launch } from './cdp.mjs';
import { serveSite } from '../serve.mjs';
import { startOnline } from '../online_servers.mjs';
import { tapCanvas } from './support.mjs';

const options = { site: 'build-web', native: 'build/src/app/twotaps', entries: '10000', seconds: '15', loads: '5', burst: '100',
  'console-stacks': 'off', chromium: '/usr/bin/chromium' };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/// One command in the protocol's form.
const command = (...args) => `*${args.length}\r\n` + args.map((a) => `$${Buffer.byteLength(String(a))}\r\n${a}\r\n`).join('');

/// A connection to redis-server as the admin that sends commands and counts the replies (each
/// reply here is one line: the submissions answer integers, the sign-in +OK).
async function adminLink(port, password) {
  const socket = connect(port, '127.0.0.1');
  await new Promise((r, j) => { socket.once('connect', r); socket.once('error', j); });
  let replies = 0, waiters = [];
  socket.on('data', (chunk) => {
    for (const byte of chunk) if (byte === 10) ++replies;
    waiters = waiters.filter((w) => !w());
  });
  const until = (count) => new Promise((r) => { const w = () => (replies >= count ? (r(), true) : false); if (!w()) waiters.push(w); });
  let sent = 0;
  const send = (text, count) => { socket.write(text); sent += count; return until(sent); };
  await send(command('AUTH', 'admin', password), 1);
  return { send, close: () => socket.destroy() };
}

const secret = () => randomBytes(32).toString('hex');
const submit = (device, score, name) => command('FCALL', 'twotaps_submit', '0', device, String(score), name, '02/01/2027');

// Runs in the page before its own scripts: counts the Redis protocol's values in each direction
// of each WebSocket, so that every reply is paired with the command it answers (they come in
// order), and times the socket callbacks and the frames.
const instrument = `(() => {
  const figures = window.twotapsOnline = { reads: [], readArrivals: [], readsSentAt: [], callbacks: [], busy: [], firstBoard: null, connected: null };
  const decoder = new TextDecoder();
  // The end of the value that starts at i, or -1 when it has not all arrived.
  function end(b, i) {
    if (i >= b.length) return -1;
    let j = i;
    while (j + 1 < b.length && !(b[j] === 13 && b[j + 1] === 10)) ++j;
    if (j + 1 >= b.length) return -1;
    const type = b[i], n = parseInt(decoder.decode(b.subarray(i + 1, j)), 10);
    let k = j + 2;
    if (type === 36) return n < 0 ? k : (k + n + 2 <= b.length ? k + n + 2 : -1);
    if (type === 42) { for (let e = 0; e < n && k >= 0; ++e) k = end(b, k); return k; }
    return k;
  }
  // Whole values of a stream, as each chunk comes.
  function splitter() {
    let kept = new Uint8Array(0);
    return (chunk) => {
      const b = new Uint8Array(kept.length + chunk.length);
      b.set(kept); b.set(chunk, kept.length);
      const values = [];
      let at = 0;
      for (let e = end(b, 0); e >= 0; e = end(b, at)) { values.push(b.subarray(at, e)); at = e; }
      kept = b.slice(at);
      return values;
    };
  }
  const sent = new WeakMap();
  const state = (socket) => {
    if (!sent.has(socket)) sent.set(socket, { out: splitter(), in: splitter(), waiting: [] });
    return sent.get(socket);
  };
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    const s = state(this), now = performance.now();
    const bytes = data instanceof ArrayBuffer ? new Uint8Array(data) : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    for (const value of s.out(bytes)) s.waiting.push({ at: now, read: decoder.decode(value).includes('twotaps_read') });
    return send.call(this, data);
  };
  let sinceFrame = 0;
  const onmessage = Object.getOwnPropertyDescriptor(WebSocket.prototype, 'onmessage');
  Object.defineProperty(WebSocket.prototype, 'onmessage', {
    get() { return onmessage.get.call(this); },
    set(handler) {
      const socket = this;
      onmessage.set.call(this, function (event) {
        const start = performance.now();
        const result = handler.call(this, event);
        const done = performance.now();
        figures.callbacks.push(done - start);
        sinceFrame += done - start;
        const s = state(socket);
        for (const value of s.in(new Uint8Array(event.data))) {
          const asked = s.waiting.shift();
          if (asked && asked.read && value[0] !== 62 /* a push */) {
            figures.reads.push(done - asked.at);
            figures.readArrivals.push(start - asked.at);
            figures.readsSentAt.push(asked.at);
          }
        }
        return result;
      });
    },
  });
  const log = console.log;
  console.log = function (...args) {
    const text = String(args[0]);
    if (figures.firstBoard === null && text.includes('Received values for Leaders.')) figures.firstBoard = performance.now();
    if (figures.connected === null && text.includes('Connected to the database at ws://')) figures.connected = performance.now();
    return log.apply(this, args);
  };
  // Each frame's work plus the callbacks since the frame before (the program's frames are
  // Module.preMainLoop .. Module.postMainLoop, web/pre.js).
  figures.watchFrames = () => {
    const pre = Module.preMainLoop, post = Module.postMainLoop;
    let start = 0;
    Module.preMainLoop = function () { start = performance.now(); return pre && pre(); };
    Module.postMainLoop = function () {
      const result = post && post();
      figures.busy.push(performance.now() - start + sinceFrame);
      sinceFrame = 0;
      return result;
    };
  };
})();`;

const sorted = (list) => [...list].sort((a, b) => a - b);
const at = (s, p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
const round = (x) => Math.round(x * 1000) / 1000;
function summary(list) {
  const s = sorted(list);
  if (!s.length) return { count: 0 };
  return { count: s.length, median: round(at(s, 0.5)), p99: round(at(s, 0.99)), max: round(s[s.length - 1]),
    over16_7: s.filter((x) => x > 16.7).length };
}

const online = await startOnline(resolve(options.native));
const site = await serveSite(resolve(options.site), { port: 0, deployment: online.deployment });
const admin = await adminLink(online.redisPort, online.passwords.admin);
const browser = await launch(options.chromium, { width: 450, height: 800 });
const figures = { entries: Number(options.entries), seconds: Number(options.seconds), consoleStacks: options['console-stacks'] };
try {
  // The board: ENTRIES devices' entries, through the rules as the games put them, in batches.
  const devices = [];
  for (let i = 0; i < figures.entries; i += 1000) {
    let batch = '';
    const n = Math.min(1000, figures.entries - i);
    for (let k = 0; k < n; ++k) {
      const device = secret();
      devices.push(device);
      batch += submit(device, Math.floor(Math.random() * 100000), `P${i + k}`);
    }
    await admin.send(batch, n);
  }
  let top = 100000;
  // A new best at the top of the board: its view (the best fifty) changes and is hinted.
  const change = () => admin.send(submit(devices[Math.floor(Math.random() * devices.length)], ++top, `T${top % 1000}`), 1);

  // Reads one after another over a plain WebSocket (no game code), each until its whole reply has
  // come: of the board (the best fifty) and of the record.
  const transportReads = `(async () => {
    const socket = new WebSocket(${JSON.stringify(JSON.parse(online.deployment).gateway)}, 'binary');
    socket.binaryType = 'arraybuffer';
    await new Promise((r, j) => { socket.onopen = r; socket.onerror = j; });
    let got = [];
    let wake = null;
    socket.onmessage = (e) => { got.push(...new Uint8Array(e.data)); if (wake) wake(); };
    const encoder = new TextEncoder();
    const cmd = (...args) => encoder.encode('*' + args.length + '\\r\\n' + args.map((a) => '$' + encoder.encode(a).length + '\\r\\n' + a + '\\r\\n').join(''));
    // Whole when a line reply has its CRLF, a bulk string all its bytes.
    const whole = () => { const eol = got.indexOf(10); if (eol < 0) return false; if (got[0] !== 36) return true;
      const n = Number(new TextDecoder().decode(new Uint8Array(got.slice(1, eol - 1)))); return n < 0 || got.length >= eol + 1 + n + 2; };
    const ask = async (...args) => { got = []; const t = performance.now(); socket.send(cmd(...args));
      while (!whole()) await new Promise((r) => { wake = r; }); return performance.now() - t; };
    await ask('AUTH', 'game', ${JSON.stringify(online.passwords.game)});
    const board = [], record = [];
    for (let i = 0; i < 200; ++i) { board.push(await ask('FCALL_RO', 'twotaps_read', '0', 'Leaders')); record.push(await ask('FCALL_RO', 'twotaps_read', '0', 'score')); }
    return { board, record };
  })()`;

  const page = await browser.newPage();
  await page.setting('Emulation.setFocusEmulationEnabled', { enabled: true });
  await page.setting('Emulation.setDeviceMetricsOverride', { width: 405, height: 720, deviceScaleFactor: 2, mobile: true });
  await page.setting('Page.addScriptToEvaluateOnNewDocument', { source: instrument });
  if (options['console-stacks'] === 'off') await page.setting('Runtime.setMaxCallStackSizeToCapture', { size: 0 });
  const figuresOfPage = () => page.evaluate('window.twotapsOnline');
  const waitFor = (expression, ms = 60000) => page.evaluate(`new Promise((resolve, reject) => { const t = Date.now();
    (function wait() { if (${expression}) resolve(true); else if (Date.now() - t > ${ms}) reject(new Error('timed out: ${expression.replace(/'/g, '')}')); else setTimeout(wait, 10); })(); })`);

  // From the page's load to its first board, fresh storage each time (a first visit's device).
  const loads = [];
  for (let i = 0; i < Number(options.loads); ++i) {
    await page.navigate('about:blank');
    await page.send('Storage.clearDataForOrigin', { origin: site.url.replace(/\/$/, ''), storageTypes: 'all' });
    await page.navigate(site.url + '?game=stack');
    await waitFor('window.twotapsOnline.firstBoard !== null && Module.twotapsFirstFrameMs !== undefined');
    const f = await figuresOfPage();
    loads.push({ firstFrame: await page.evaluate('Module.twotapsFirstFrameMs'), connected: f.connected, firstBoard: f.firstBoard });
  }
  figures.firstBoardMs = summary(loads.map((l) => l.firstBoard));
  figures.connectedMs = summary(loads.map((l) => l.connected));
  figures.firstFrameMs = summary(loads.map((l) => l.firstFrame));

  // The leaderboard's rows are built when it is shown: it is closed and opened again each second,
  // half a second after each change (without changes too, so that the two differ by the changes).
  const trophy = () => tapCanvas(page, 478, 158);  // the Stack home panel's trophy button
  const reopen = async () => {
    for (const type of ['keyDown', 'keyUp'])
      await page.send('Input.dispatchKeyEvent', { type, key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
    await sleep(100);
    await trophy();
  };
  const phase = async (changes, reopening = false) => {
    await page.evaluate('window.twotapsOnline.busy = []; window.twotapsOnline.callbacks = []; Module.twotapsFrameTimes = []; 1');
    for (let s = 0; s < figures.seconds; ++s) {
      if (changes) await change();
      await sleep(500);
      if (reopening) await reopen();
      await sleep(reopening ? 400 : 500);
    }
    const f = await figuresOfPage();
    return { work: summary(await page.evaluate('Module.twotapsFrameTimes')), withCallbacks: summary(f.busy), callbacks: summary(f.callbacks) };
  };
  await sleep(1000);
  await trophy();
  await page.evaluate('window.twotapsOnline.watchFrames(), 1');
  await sleep(1000);
  figures.leaderboardOpen = { still: await phase(false, true), changing: await phase(true, true) };
  // The rows on screen are the last change's board: its first row's score is the last one.
  figures.leaderboardOpen.topRowShows = await page.evaluate("(Module.ccall('twotaps_web_label', null, ['string'], ['leaderboard.row.score']), Module.twotapsLabel)");
  figures.leaderboardOpen.topRowExpected = top.toLocaleString('de-DE');  // the rows' thousands separator is a dot
  await page.navigate(site.url + '?game=stack&autoplay');
  await waitFor('window.twotapsOnline.firstBoard !== null');
  await page.evaluate('window.twotapsOnline.watchFrames(), 1');
  await sleep(1000);
  figures.botGame = { still: await phase(false), changing: await phase(true) };
  // Reads in a row: a change every 50 ms.
  for (let i = 0; i < Number(options.burst); ++i) {
    await change();
    await sleep(50);
  }
  await sleep(500);
  const reads = await figuresOfPage();
  figures.readMs = summary(reads.reads);
  // Of which: until the callback that took the reply began (the gateway, the server, the page's
  // thread busy with something else), then the callback (the reply read and parsed, the event).
  figures.readArrivalMs = summary(reads.readArrivals);
  figures.readTakingMs = summary(reads.reads.map((r, i) => r - reads.readArrivals[i]));
  // The slow ones: when each was sent (ms after the page's load) and how long it took.
  figures.readsOver16_7 = reads.reads.map((r, i) => [round(reads.readsSentAt[i]), round(r)]).filter(([, r]) => r > 16.7);
  const later = reads.reads.filter((r, i) => reads.readsSentAt[i] > 5000);
  figures.readAfterStartMs = summary(later);
  if (page.errors.length) figures.pageErrors = page.errors;
  // The same plain WebSocket reads beside the game's client, in the bot game's page.
  const inGame = await page.evaluate(transportReads);
  // The transport alone, for comparison: a plain WebSocket in a blank page, the same reads one
  // after another (the whole reply received), of the board (the best fifty) and of the record.
  await page.navigate(site.url + 'config.json');
  await waitFor("document.readyState === 'complete'");
  figures.transportOnlyMs = await page.evaluate(transportReads);
  figures.transportOnlyMs = { board: summary(figures.transportOnlyMs.board), record: summary(figures.transportOnlyMs.record) };
  figures.transportInBotGameMs = { board: summary(inGame.board), record: summary(inGame.record) };
} finally {
  admin.close();
  await browser.close();
  site.close();
  await online.stop();
}
console.log(JSON.stringify(figures));
