// A small Chrome DevTools Protocol client over Chromium's debugging pipe, the page's own server on
// a loopback port, and the browser's start and stop. Plain Node (18 or later), no npm packages.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serveSite } from '../serve.mjs';

/// Serves the site folder `dir` on 127.0.0.1 at a free port with the page's own server
/// (web/serve.mjs); resolves to { url, close }.
export function serve(dir, port = 0) {
  return serveSite(dir, { port });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/// Starts headless Chromium with a fresh profile; resolves to a Browser. The protocol runs over
/// the browser's debugging pipe (file descriptors 3 and 4, messages ending in a NUL byte): no
/// port, no WebSocket client needed.
export async function launch(chromium, { width = 450, height = 800 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'twotaps-chromium-'));
  const args = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-default-browser-check', '--mute-audio', `--window-size=${width},${height}`,
    `--user-data-dir=${profile}`, '--remote-debugging-pipe', 'about:blank'];
  // The sandbox cannot start as root; everyone else keeps it.
  if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
  const child = spawn(chromium, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr = (stderr + d).slice(-4000); });
  const browser = new Browser(child, profile);
  try {
    await Promise.race([browser.send('Browser.getVersion'), sleep(60000).then(() => { throw new Error('no answer'); })]);
  } catch (error) {
    child.kill();
    throw new Error(`Chromium did not start (${error.message}):\n${stderr}`);
  }
  return browser;
}

export class Browser {
  constructor(child, profile) {
    this.child = child; this.profile = profile;
    this.nextId = 1; this.pending = new Map(); this.listeners = [];
    let buffered = Buffer.alloc(0);
    child.stdio[4].on('data', (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      for (let end = buffered.indexOf(0); end >= 0; end = buffered.indexOf(0)) {
        this.onMessage(JSON.parse(buffered.subarray(0, end).toString('utf8')));
        buffered = buffered.subarray(end + 1);
      }
    });
    child.on('exit', () => {
      for (const { reject } of this.pending.values()) reject(new Error('Chromium exited'));
      this.pending.clear();
    });
  }
  onMessage(message) {
    if (message.id && this.pending.has(message.id)) {
      const { resolve, reject } = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (message.error) reject(new Error(JSON.stringify(message.error))); else resolve(message.result);
    } else if (message.method) {
      for (const listener of this.listeners) listener(message);
    }
  }
  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    // No answer in two minutes: the browser is stuck; say which call it was.
    const reply = new Promise((resolve, reject) => {
      const timer = setTimeout(() => { this.pending.delete(id); reject(new Error(`${method}: no answer from Chromium`)); }, 120000);
      this.pending.set(id, { resolve: (v) => { clearTimeout(timer); resolve(v); }, reject: (e) => { clearTimeout(timer); reject(e); } });
    });
    this.child.stdio[3].write(JSON.stringify(message) + '\0');
    return reply;
  }
  /// A page; each navigate() opens it in a fresh tab (same profile, so storage carries over).
  async newPage() {
    const page = new Page(this);
    this.listeners.push((m) => { if (m.sessionId && m.sessionId === page.sessionId) page.onEvent(m); });
    return page;
  }
  async close() {
    const exited = new Promise((r) => { if (this.child.exitCode !== null) r(); else this.child.on('exit', r); });
    this.send('Browser.close').catch(() => {});
    await Promise.race([exited, sleep(10000)]);
    if (this.child.exitCode === null) this.child.kill('SIGKILL');
    rmSync(this.profile, { recursive: true, force: true });
  }
}

export class Page {
  constructor(browser) {
    this.browser = browser; this.sessionId = null; this.targetId = null;
    this.console = []; this.errors = []; this.traces = []; this.waiters = []; this.settings = [];
    /// Console errors that match this are expected (the check that set it looks at them).
    this.expectErrors = null; this.expected = [];
  }
  send(method, params = {}) { return this.browser.send(method, params, this.sessionId); }
  /// A DevTools call that every tab of this page gets (device metrics, touch emulation).
  async setting(method, params) {
    this.settings.push([method, params]);
    if (this.sessionId) await this.send(method, params);
  }
  onEvent(m) {
    // Only the current document's lines: the previous one may still print while it is replaced.
    if (m.method === 'Runtime.executionContextCreated' && m.params.context.auxData && m.params.context.auxData.isDefault) {
      this.context = m.params.context.id;
    }
    if (m.params && m.params.executionContextId !== undefined && m.params.executionContextId !== this.context) return;
    if (m.method === 'Runtime.consoleAPICalled') {
      const text = m.params.args.map((a) => (a.value !== undefined ? String(a.value) : a.description || '')).join(' ');
      this.console.push({ type: m.params.type, text });
      if (m.params.type === 'error' || m.params.type === 'assert') {
        if (this.expectErrors && this.expectErrors.test(text)) this.expected.push(text);
        else this.errors.push('console.error: ' + text);
      }
      if (m.params.type === 'log' && text.startsWith('{')) {
        try { const line = JSON.parse(text); if (line.event) this.traces.push({ text, line }); } catch { /* not a trace */ }
      }
    } else if (m.method === 'Runtime.exceptionThrown') {
      const d = m.params.exceptionDetails;
      this.errors.push('exception: ' + (d.exception && d.exception.description || d.text));
    } else if (m.method === 'Log.entryAdded' && m.params.entry.level === 'error') {
      const text = 'log: ' + m.params.entry.text + ' ' + (m.params.entry.url || '');
      if (this.expectErrors && this.expectErrors.test(text)) this.expected.push(text);
      else this.errors.push(text);
    }
    for (const w of [...this.waiters]) w();
  }
  /// Forgets what the previous page printed.
  reset() { this.console = []; this.errors = []; this.traces = []; this.expected = []; }
  /// Opens `url` in a new tab and closes the previous one: a reload that also closes the tab.
  /// (Navigating one tab away from a page it has played in now and then got no answer.)
  async navigate(url, { background = false } = {}) {
    const previous = this.targetId;
    this.reset();
    this.context = -1;
    // A tab opened in the background leaves the current one in front (a hidden tab gets no
    // animation frames).
    const { targetId } = await this.browser.send('Target.createTarget', { url: 'about:blank', background });
    const { sessionId } = await this.browser.send('Target.attachToTarget', { targetId, flatten: true });
    this.targetId = targetId;
    this.sessionId = sessionId;
    if (previous) {
      await this.browser.send('Target.closeTarget', { targetId: previous }).catch(() => {});
      // Until the old tab is gone it holds what a page holds (the lock of the tab that saves).
      for (let i = 0; i < 100; ++i) {
        const { targetInfos } = await this.browser.send('Target.getTargets');
        if (!targetInfos.some((t) => t.targetId === previous)) break;
        await sleep(20);
      }
    }
    await Promise.all(['Page.enable', 'Runtime.enable', 'Log.enable'].map((m) => this.send(m)));
    for (const [method, params] of this.settings) await this.send(method, params);
    await this.send('Page.navigate', { url });
  }
  /// Brings this page's tab to the front.
  activate() { return this.browser.send('Target.activateTarget', { targetId: this.targetId }); }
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
