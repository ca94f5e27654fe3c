// A small Chrome DevTools Protocol client over Node's WebSocket (node --experimental-websocket),
// a loopback file server for the page, and the browser's start and stop.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname, normalize } from 'node:path';

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream' };

/// Serves `dir` on 127.0.0.1 at a free port; resolves to { url, close }.
export function serve(dir) {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    const file = join(dir, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dir) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(path === '/favicon.ico' ? 204 : 404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-store' });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () =>
    resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() })));
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/// Starts headless Chromium with a fresh profile; resolves to a Browser.
export async function launch(chromium, { width = 450, height = 800 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'twotaps-chromium-'));
  const args = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-default-browser-check', '--mute-audio', '--autoplay-policy=no-user-gesture-required',
    `--window-size=${width},${height}`, `--user-data-dir=${profile}`, '--remote-debugging-port=0',
    'about:blank'];
  // The sandbox cannot start as root; everyone else keeps it.
  if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
  const child = spawn(chromium, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const portFile = join(profile, 'DevToolsActivePort');
  for (let i = 0; i < 600 && !existsSync(portFile); ++i) await sleep(100);
  if (!existsSync(portFile)) throw new Error('Chromium did not start:\n' + stderr.slice(-2000));
  await sleep(100);
  const [port, path] = readFileSync(portFile, 'utf8').trim().split('\n');
  const socket = new WebSocket(`ws://127.0.0.1:${port}${path}`);
  await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = reject; });
  return new Browser(socket, child, profile);
}

export class Browser {
  constructor(socket, child, profile) {
    this.socket = socket; this.child = child; this.profile = profile;
    this.nextId = 1; this.pending = new Map(); this.listeners = [];
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.id && this.pending.has(message.id)) {
        const { resolve, reject } = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (message.error) reject(new Error(JSON.stringify(message.error))); else resolve(message.result);
      } else if (message.method) {
        for (const listener of this.listeners) listener(message);
      }
    };
  }
  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.socket.send(JSON.stringify(message));
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }
  /// A new tab, attached; resolves to a Page.
  async newPage() {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, sessionId);
    this.listeners.push((m) => { if (m.sessionId === sessionId) page.onEvent(m); });
    await Promise.all(['Page.enable', 'Runtime.enable', 'Log.enable'].map((m) => page.send(m)));
    return page;
  }
  async close() {
    try { await this.send('Browser.close'); } catch { /* already gone */ }
    await new Promise((r) => { if (this.child.exitCode !== null) r(); else this.child.on('exit', r); });
    rmSync(this.profile, { recursive: true, force: true });
  }
}

export class Page {
  constructor(browser, sessionId) {
    this.browser = browser; this.sessionId = sessionId;
    this.console = []; this.errors = []; this.traces = []; this.waiters = [];
  }
  send(method, params = {}) { return this.browser.send(method, params, this.sessionId); }
  onEvent(m) {
    // Only the current document's lines: the previous one may still print while it is replaced.
    if (m.method === 'Runtime.executionContextCreated' && m.params.context.auxData && m.params.context.auxData.isDefault) {
      this.context = m.params.context.id;
    }
    if (m.params && m.params.executionContextId !== undefined && m.params.executionContextId !== this.context) return;
    if (m.method === 'Runtime.consoleAPICalled') {
      const text = m.params.args.map((a) => (a.value !== undefined ? String(a.value) : a.description || '')).join(' ');
      this.console.push({ type: m.params.type, text });
      if (m.params.type === 'error' || m.params.type === 'assert') this.errors.push('console.error: ' + text);
      if (m.params.type === 'log' && text.startsWith('{')) {
        try { const line = JSON.parse(text); if (line.event) this.traces.push({ text, line }); } catch { /* not a trace */ }
      }
    } else if (m.method === 'Runtime.exceptionThrown') {
      const d = m.params.exceptionDetails;
      this.errors.push('exception: ' + (d.exception && d.exception.description || d.text));
    } else if (m.method === 'Log.entryAdded' && m.params.entry.level === 'error') {
      this.errors.push('log: ' + m.params.entry.text + ' ' + (m.params.entry.url || ''));
    }
    for (const w of [...this.waiters]) w();
  }
  /// Forgets what the previous page printed.
  reset() { this.console = []; this.errors = []; this.traces = []; }
  async navigate(url) {
    this.reset();
    this.context = -1;
    await this.send('Page.navigate', { url });
  }
  /// Resolves to the first trace line (from `from` on) that `test` accepts.
  waitForTrace(test, { timeout = 120000, from = 0, what = 'a trace line' } = {}) {
    return new Promise((resolve, reject) => {
      const check = () => {
        for (let i = from; i < this.traces.length; ++i) {
          if (test(this.traces[i].line)) { done(); resolve({ index: i, ...this.traces[i] }); return; }
        }
        if (this.errors.length) { done(); reject(new Error('page error while waiting for ' + what + ': ' + this.errors.join('; '))); }
      };
      const timer = setTimeout(() => { done(); reject(new Error(`timed out waiting for ${what}`)); }, timeout);
      const done = () => { clearTimeout(timer); this.waiters = this.waiters.filter((w) => w !== check); };
      this.waiters.push(check);
      check();
    });
  }
  async evaluate(expression) {
    const r = await this.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) throw new Error('evaluate failed: ' + JSON.stringify(r.exceptionDetails));
    return r.result.value;
  }
  /// A press and release at (x, y) in CSS pixels, as a mouse click or as a touch.
  async tap(x, y, touch = false) {
    if (touch) {
      await this.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
      await this.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      return;
    }
    await this.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y });
    await this.send('Input.dispatchMouseEvent', { type: 'mousePressed', x, y, button: 'left', clickCount: 1 });
    await this.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x, y, button: 'left', clickCount: 1 });
  }
  async screenshot() {
    const { data } = await this.send('Page.captureScreenshot', { format: 'png' });
    return Buffer.from(data, 'base64');
  }
}
