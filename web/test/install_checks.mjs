// The browser test's checks of how the page is delivered: its files arrive compressed, the web app
// manifest is valid and the page installable, its icons are the program's own at the manifest's
// sizes, and after one online load the page plays and saves with its server gone.
import { readFileSync } from 'node:fs';
import { get } from 'node:http';
import { join } from 'node:path';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';
import { decodePng } from './png.mjs';
import { check, isLog } from './support.mjs';

/// The site's file table, as index.html carries it for the loader.
function siteTable(siteDir) {
  const html = readFileSync(join(siteDir, 'index.html'), 'utf8');
  return JSON.parse(/var twotapsSite = (\{.*?\});\n/.exec(html)[1]);
}

/// A GET as it comes off the wire (fetch() would decode it): { status, encoding, body }.
function rawGet(url, accept) {
  return new Promise((resolve, reject) => {
    get(url, { headers: { 'Accept-Encoding': accept } }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => resolve({ status: res.statusCode, encoding: res.headers['content-encoding'], body: Buffer.concat(parts) }));
    }).on('error', reject);
  });
}

/// Each file the loader fetches comes as the browser asked: brotli, else gzip, else as it is, the
/// same bytes once decoded; and the page's first load received them compressed.
export async function filesServedCompressed(page, base, siteDir) {
  const table = siteTable(siteDir);
  const urls = ['index.html', ...Object.values(table.files).map((f) => f.url)];
  const wrong = [];
  for (const url of urls) {
    const raw = readFileSync(join(siteDir, url));
    for (const [accept, encoding, decode] of [['gzip, deflate, br', 'br', brotliDecompressSync],
      ['gzip', 'gzip', gunzipSync], ['identity', undefined, (b) => b]]) {
      const { status, encoding: got, body } = await rawGet(base + url, accept);
      if (status !== 200 || got !== encoding || !decode(body).equals(raw)) wrong.push(`${url} (${accept}: ${status} ${got})`);
    }
  }
  // What the browser itself received on the page's first load.
  const entries = await page.evaluate(`performance.getEntriesByType('resource').concat(performance.getEntriesByType('navigation'))
    .map((e) => [e.name.replace(location.origin + '/', ''), e.encodedBodySize, e.decodedBodySize])`);
  const loaded = entries.filter(([name]) => /^(index\.|fonts\.|$)/.test(name.replace(/\?.*/, '')));
  const plain = loaded.filter(([, encoded, decoded]) => !(encoded > 0 && encoded < decoded));
  check(wrong.length === 0 && loaded.length >= 4 && plain.length === 0, 'the page\'s files are served compressed',
    wrong.length ? wrong.join(', ') : `${loaded.length} files, ${loaded.reduce((s, e) => s + e[1], 0)} bytes for ` +
      `${loaded.reduce((s, e) => s + e[2], 0)}${plain.length ? '; not compressed: ' + plain.map((e) => e[0]).join(', ') : ''}`);
}

/// The manifest parses without errors and names the icons, and Chromium finds nothing that stops
/// the page being installed. The icons are PNG files of the sizes the manifest says, the maskable
/// one opaque to its edges.
export async function pageIsInstallable(page, base) {
  await page.evaluate('navigator.serviceWorker.ready.then(() => true)');
  const { errors, data } = await page.send('Page.getAppManifest');
  const manifest = data ? JSON.parse(data) : {};
  const { installabilityErrors } = await page.send('Page.getInstallabilityErrors');
  const purposes = (manifest.icons || []).map((i) => `${i.sizes}/${i.purpose}`).sort().join(' ');
  check(errors.length === 0 && installabilityErrors.length === 0 && manifest.orientation === 'portrait' &&
    purposes === '192x192/any 512x512/any 512x512/maskable' && /^#[0-9a-f]{6}$/i.test(manifest.theme_color),
  'the manifest is valid and the page installable', JSON.stringify({ errors, installabilityErrors, purposes,
    orientation: manifest.orientation, theme: manifest.theme_color }));
  const wrong = [];
  const favicon = await page.evaluate('document.querySelector("link[rel=icon]").href');
  for (const [url, size, opaque] of [...manifest.icons.map((i) => [new URL(i.src, base).href, Number(i.sizes.split('x')[0]), i.purpose === 'maskable']), [favicon, 32, false]]) {
    const response = await fetch(url);
    const picture = response.ok ? decodePng(Buffer.from(await response.arrayBuffer())) : null;
    const alpha = picture && picture.channels === 4 ? Array.from({ length: picture.width * picture.height }, (_, i) => picture.pixels[i * 4 + 3]) : [];
    if (!picture || picture.width !== size || picture.height !== size || (opaque && alpha.some((a) => a !== 255))) wrong.push(url);
  }
  check(wrong.length === 0, 'the icons and the favicon are the program\'s own at their sizes', wrong.join(', '));
}

/// With the page's server stopped and the browser offline, a reload still opens the page (from the
/// service worker's copy), plays a Stack bot game and saves its best score in the browser's
/// storage, where the next load reads it. `site` is stopped and started again on the same port
/// around it.
export async function offlinePlayAndSave(page, base, site) {
  // Fresh saves, the service worker kept; this load lets it take control of the page. (The page
  // before it is closed first: a page going away saves as its run ends.)
  await page.navigate('about:blank');
  await page.send('Storage.clearDataForOrigin', { origin: base.replace(/\/$/, ''), storageTypes: 'indexeddb' });
  await page.navigate(base + '?trace=console');
  await page.waitForTrace(isLog('Received a registration token'), { what: 'the online load' });
  const controlled = await page.evaluate('navigator.serviceWorker.ready.then(() => !!navigator.serviceWorker.controller)');
  await site.stop();
  const offline = { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 };
  await page.setting('Network.enable', {});
  await page.setting('Network.emulateNetworkConditions', offline);
  try {
    await page.navigate(base + '?game=stack&autoplay=1&dt=0.016666668&trace=console&seed=7');
    const over = await page.waitForTrace((l) => l.event === 'stack.gameover', { timeout: 120000, what: 'the offline game over' });
    await page.evaluate('Module.twotapsStorageSettled()');
    // What the next load reads: the Stack best ("PlayerScore") in the stored preferences.
    const stored = await page.evaluate(`new Promise((resolve) => { const open = indexedDB.open('/data', 21);
      open.onsuccess = () => { const g = open.result.transaction(['FILE_DATA']).objectStore('FILE_DATA').get('/data/preferences.json');
        g.onsuccess = () => resolve(g.result ? JSON.parse(new TextDecoder().decode(g.result.contents)).PlayerScore : null); }; })`);
    check(controlled && over.line.score > 0 && stored === over.line.best && over.line.best >= over.line.score && page.errors.length === 0,
      'offline, the page plays a Stack game and saves its best', `controlled ${controlled}, score ${over.line.score}, ` +
        `best ${over.line.best}, stored for the next load ${stored}${page.errors.length ? '; ' + page.errors.join('; ') : ''}`);
  } finally {
    page.settings = page.settings.filter(([method]) => !method.startsWith('Network.'));
    await page.send('Network.emulateNetworkConditions', { ...offline, offline: false }).catch(() => {});
    await site.start();
  }
}
