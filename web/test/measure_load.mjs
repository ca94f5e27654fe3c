// A scripted measurement of the page (not part of CI): how long a first visit takes to its first
// frame, on the loopback network or throttled as a slow mobile link (the DevTools protocol's
// network emulation), and the frame times of a Colour road bot game.
//   node web/test/measure_load.mjs --site DIR [--plain] [--runs N] [--throttle] [--frames]
// --plain serves the files as they are, uncompressed and uncached (as a plain static server
// does); otherwise the page's own server sends its precompressed files. --throttle is 1.6 Mbit/s
// down and up with 300 ms of latency. Every run is a first visit: the browser's cache and service
// worker are bypassed. Prints one JSON line of figures.
import { createServer } from 'node:http';
import { createReadStream, statSync } from 'node:fs';
import { extname, join, resolve } from 'node:path';
import { launch, serve } from './cdp.mjs';

const options = { site: '', plain: false, runs: '3', throttle: false, frames: false, chromium: '/usr/bin/chromium' };
for (let i = 2; i < process.argv.length; ++i) {
  const name = process.argv[i].replace(/^--/, '');
  if (['plain', 'throttle', 'frames'].includes(name)) options[name] = true;
  else options[name] = process.argv[++i];
}
if (!options.site) {
  console.error('usage: node web/test/measure_load.mjs --site DIR [--plain] [--runs N] [--throttle] [--frames]');
  process.exit(2);
}

/// Every file as it is, uncompressed, never cached.
function servePlain(dir) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    const file = join(dir, path === '/' ? 'index.html' : path);
    let size = -1;
    try { size = statSync(file).isFile() ? statSync(file).size : -1; } catch { /* missing */ }
    if (size < 0) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream', 'Content-Length': size, 'Cache-Control': 'no-store' });
    createReadStream(file).pipe(res);
  });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() })));
}

const median = (list) => { const s = [...list].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const percentile = (list, p) => { const s = [...list].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };

const dir = resolve(options.site);
const site = options.plain ? await servePlain(dir) : await serve(dir);
const browser = await launch(options.chromium, { width: 450, height: 800 });
const figures = { site: options.site, plain: options.plain, throttle: options.throttle, firstFrameMs: [], transferred: [] };
try {
  const page = await browser.newPage();
  await page.setting('Emulation.setFocusEmulationEnabled', { enabled: true });
  await page.setting('Network.enable', {});
  await page.setting('Network.setCacheDisabled', { cacheDisabled: true });
  await page.setting('Network.setBypassServiceWorker', { bypass: true });
  if (options.throttle) {
    // 1.6 Mbit/s = 200,000 bytes a second each way, 300 ms of latency.
    await page.setting('Network.emulateNetworkConditions', { offline: false, latency: 300, downloadThroughput: 200000, uploadThroughput: 200000 });
  }
  for (let run = 0; run < Number(options.runs); ++run) {
    await page.navigate('about:blank');
    await page.send('Storage.clearDataForOrigin', { origin: site.url.replace(/\/$/, ''), storageTypes: 'all' });
    await page.navigate(site.url);
    await page.evaluate(`new Promise((resolve) => (function wait() {
      if (typeof Module === 'object' && Module.twotapsFirstFrameMs !== undefined) resolve(true); else setTimeout(wait, 50); })())`);
    figures.firstFrameMs.push(Math.round(await page.evaluate('Module.twotapsFirstFrameMs')));
    figures.transferred.push(await page.evaluate(`performance.getEntriesByType('resource').concat(performance.getEntriesByType('navigation'))
      .reduce((sum, e) => sum + e.transferSize, 0)`));
  }
  figures.firstFrameMedianMs = median(figures.firstFrameMs);
  if (options.frames) {
    await page.navigate(site.url + '?game=road&seed=3&autoplay=25');
    await page.evaluate(`new Promise((resolve) => (function wait() {
      if (typeof Module === 'object' && Module.twotapsFirstFrameMs !== undefined) resolve(true); else setTimeout(wait, 50); })())`);
    await page.evaluate('Module.twotapsFrameTimes = []; new Promise((r) => setTimeout(r, 30000))');
    const times = await page.evaluate('Module.twotapsFrameTimes');
    Object.assign(figures, { frames: times.length, frameMedianMs: percentile(times, 0.5), frameP90Ms: percentile(times, 0.9),
      frameP99Ms: percentile(times, 0.99), frameMeanMs: times.reduce((s, t) => s + t, 0) / times.length });
  }
} finally {
  await browser.close();
  site.close();
}
console.log(JSON.stringify(figures));
