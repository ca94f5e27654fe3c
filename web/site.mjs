// Makes the page's site folder from the web build (run by scripts/web.sh):
//   node web/site.mjs BUILD_DIR OUT_DIR
// BUILD_DIR is the CMake build folder (site/index.js, site/index.wasm, fonts/, icons/). OUT_DIR
// gets index.html (web/shell.html with the file table and web/loader.js inlined), sw.js (web/sw.js
// with this build's version and files), the web app manifest, the icons, the program, its
// WebAssembly and fonts, each but index.html and sw.js named NAME.HASH.EXT after its content,
// and a .gz and a .br twin of every file that compresses (Debian's gzip -9 and brotli -q 11),
// which web/serve.mjs sends as they are. Files of an earlier build in OUT_DIR are removed.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, writeFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { join, basename, extname, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const [build, out] = process.argv.slice(2);
if (!build || !out) {
  console.error('usage: node web/site.mjs BUILD_DIR OUT_DIR');
  process.exit(2);
}
const webDir = dirname(fileURLToPath(import.meta.url));
const appName = 'twotaps';
const themeColour = '#1b1f3b';

const hash = (bytes) => createHash('sha256').update(bytes).digest('hex').slice(0, 16);
/// Copies `source` (a path, or the bytes themselves) into OUT_DIR as NAME.HASH.EXT; returns its
/// URL and size.
function addHashed(source, name = basename(source)) {
  const bytes = typeof source === 'string' ? readFileSync(source) : source;
  const ext = extname(name);
  const url = `${basename(name, ext)}.${hash(bytes)}${ext}`;
  writeFileSync(join(out, url), bytes);
  return { url, size: bytes.length };
}

// A fresh folder but for the CMake build that web.sh keeps inside it and an operator's deployment
// file (config.json: where the page finds its server), which is no file of the build.
for (const entry of readdirSync(out)) if (entry !== 'cmake' && entry !== 'config.json') rmSync(join(out, entry), { recursive: true, force: true });

// What the loader fetches, by the name the program knows it by.
const files = {
  'index.js': addHashed(join(build, 'site/index.js')),
  'index.wasm': addHashed(join(build, 'site/index.wasm')),
};
// The fonts travel as one file, which compresses better than each alone (the two faces share
// much): the loader cuts it into the files the program reads, at these offsets.
const fonts = ['DejaVuSans.ttf', 'DejaVuSans-Bold.ttf'].map((font) => [`/fonts/${font}`, readFileSync(join(build, 'fonts', font))]);
files['fonts.data'] = addHashed(Buffer.concat(fonts.map(([, bytes]) => bytes)), 'fonts.data');
let offset = 0;
files['fonts.data'].parts = fonts.map(([path, bytes]) => [path, offset, (offset += bytes.length)]);

const icon = (size, maskable = false) => join(build, 'icons', `${size}x${size}`, 'apps', `${appName}${maskable ? '-maskable' : ''}.png`);
const icons = {
  favicon: addHashed(icon(32), 'favicon.png'),
  touch: addHashed(icon(192), 'icon-192.png'),
  192: addHashed(icon(192), 'icon-192.png'),
  512: addHashed(icon(512), 'icon-512.png'),
  maskable: addHashed(icon(512, true), 'icon-512-maskable.png'),
};
// /favicon.ico, which browsers ask for where a page names no icon (a script or manifest opened on
// its own): an ICO file holding the 32 px PNG.
{
  const png = readFileSync(icon(32));
  const ico = Buffer.alloc(22);
  ico.writeUInt16LE(1, 2);  // type: icon
  ico.writeUInt16LE(1, 4);  // one image
  ico.writeUInt8(32, 6);
  ico.writeUInt8(32, 7);
  ico.writeUInt16LE(1, 10);  // colour planes
  ico.writeUInt16LE(32, 12);  // bits a pixel
  ico.writeUInt32LE(png.length, 14);
  ico.writeUInt32LE(22, 18);  // where the image starts
  writeFileSync(join(out, 'favicon.ico'), Buffer.concat([ico, png]));
}

const manifest = {
  name: appName,
  short_name: appName,
  description: 'Two one-touch games: Stack and Colour road.',
  id: './',
  start_url: './',
  scope: './',
  display: 'standalone',
  orientation: 'portrait',
  background_color: '#000000',
  theme_color: themeColour,
  icons: [
    { src: icons[192].url, sizes: '192x192', type: 'image/png', purpose: 'any' },
    { src: icons[512].url, sizes: '512x512', type: 'image/png', purpose: 'any' },
    { src: icons.maskable.url, sizes: '512x512', type: 'image/png', purpose: 'maskable' },
  ],
};
const manifestBytes = Buffer.from(JSON.stringify(manifest, null, 1) + '\n');
const manifestUrl = `manifest.${hash(manifestBytes)}.webmanifest`;
writeFileSync(join(out, manifestUrl), manifestBytes);

// The deployment file: where the page finds its server (src/app/page_deployment.h). The site's
// own names none ("{}": the in-process database); an operator's, already in OUT_DIR, is kept.
if (!existsSync(join(out, 'config.json'))) writeFileSync(join(out, 'config.json'), '{}\n');

const table = { files, serviceWorker: 'sw.js' };
// JSON inside a script element: "</" would end the element.
const tableText = JSON.stringify(table).replace(/</g, '\\u003c');
const head = [
  `<link rel="manifest" href="${manifestUrl}">`,
  `<link rel="icon" type="image/png" sizes="32x32" href="${icons.favicon.url}">`,
  `<link rel="apple-touch-icon" href="${icons.touch.url}">`,
].join('\n');
const loader = readFileSync(join(webDir, 'loader.js'), 'utf8');
const shell = readFileSync(join(webDir, 'shell.html'), 'utf8');
const html = shell.replace('{{{ HEAD }}}', () => head).replace('{{{ THEME }}}', themeColour)
  .replace('{{{ SCRIPT }}}', () => `<script>var twotapsSite = ${tableText};\n${loader}</script>`);
writeFileSync(join(out, 'index.html'), html);

// The service worker keeps exactly this build: its version is the hash of everything it lists.
const cached = ['./', manifestUrl, ...Object.values(files).map((f) => f.url), ...new Set(Object.values(icons).map((i) => i.url))];
const version = hash(Buffer.from(cached.join('\n') + html));
const worker = readFileSync(join(webDir, 'sw.js'), 'utf8').replace('{{VERSION}}', version)
  .replace('{{FILES}}', JSON.stringify(cached));
writeFileSync(join(out, 'sw.js'), worker);

// Precompressed twins, kept only where they are smaller (PNG is compressed already).
const sizes = [];
for (const name of readdirSync(out)) {
  const path = join(out, name);
  if (name === 'cmake' || name === 'config.json' || !statSync(path).isFile() || /\.(png|ico)$/.test(name)) continue;
  const raw = statSync(path).size;
  const row = { name, raw };
  for (const [suffix, command, args] of [['.gz', 'gzip', ['-9', '-n', '-k', '-f']], ['.br', 'brotli', ['-q', '11', '-k', '-f']]]) {
    execFileSync(command, [...args, path]);
    const size = statSync(path + suffix).size;
    if (size >= raw) rmSync(path + suffix);
    row[suffix.slice(1)] = Math.min(size, raw);
  }
  sizes.push(row);
}
const sum = (key) => sizes.reduce((s, r) => s + r[key], 0);
// The download's figures, beside the build (not a file of the site).
writeFileSync(join(build, 'site-sizes.json'), JSON.stringify({ files: sizes, raw: sum('raw'), gz: sum('gz'), br: sum('br') }, null, 1) + '\n');
console.log(`site: ${sizes.length} files, ${sum('raw')} bytes raw, ${sum('gz')} gzip, ${sum('br')} brotli (icons aside)`);
