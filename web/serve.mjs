// The page's web server: serves a built site folder (scripts/web.sh writes build-web/) on a
// loopback address, each file precompressed by the build sent as it is when the browser accepts
// it (Content-Encoding br or gzip), files whose names carry their content's hash cached for a year,
// the rest revalidated on every load, and the deployment file (config.json: where the page finds
// its server) never cached, so that an operator's change is seen at the next load.
//   node web/serve.mjs DIR [PORT] [--deployment FILE]   (default port 8080; 0 picks a free one;
//                                   FILE is served as /config.json in place of DIR's own)
// Plain Node (18 or later), no npm packages. The browser test uses serveSite() too.
import { createServer } from 'node:http';
import { createReadStream, readFileSync, statSync } from 'node:fs';
import { extname, join, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', '.json': 'application/json', '.webmanifest': 'application/manifest+json',
  '.png': 'image/png', '.ico': 'image/x-icon', '.ttf': 'font/ttf', '.otf': 'font/otf', '.txt': 'text/plain; charset=utf-8',
};
/// NAME.0123456789abcdef.EXT: the build named the file after its content, so it never changes.
const hashed = /\.[0-9a-f]{16}\.[a-z0-9]+$/;

function fileAt(dir, path) {
  try {
    const s = statSync(path);
    return s.isFile() && (path === dir || path.startsWith(dir + sep)) ? s : null;
  } catch {
    return null;
  }
}

/// The file a request path names inside `dir`, or null (outside it, not a file, a bad path).
function resolvePath(dir, urlPath) {
  let path;
  try {
    path = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  if (path.includes('\0') || path.includes('\\')) return null;
  if (path.endsWith('/')) path += 'index.html';
  const file = resolve(dir, '.' + path);
  return file.startsWith(dir + sep) ? file : null;
}

/// The precompressed twin to send for `file`, given the request's Accept-Encoding.
function encodingFor(dir, file, accept) {
  const accepted = new Set(String(accept || '').split(',').map((e) => e.trim().split(';')[0].toLowerCase()));
  for (const [encoding, suffix] of [['br', '.br'], ['gzip', '.gz']]) {
    if (!accepted.has(encoding)) continue;
    const stat = fileAt(dir, file + suffix);
    if (stat) return { encoding, path: file + suffix, stat };
  }
  return null;
}

function handle(dir, req, res, site) {
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    res.writeHead(405, { Allow: 'GET, HEAD' });
    res.end();
    return;
  }
  const url = new URL(req.url, 'http://localhost');
  if (url.pathname === '/config.json' && site.deployment !== undefined) {
    const body = site.deployment === null ? null : Buffer.from(site.deployment);
    res.writeHead(body ? 200 : 404, { 'Content-Type': body ? types['.json'] : 'text/plain; charset=utf-8',
      'Cache-Control': 'no-store', 'X-Content-Type-Options': 'nosniff' });
    res.end(req.method === 'HEAD' ? undefined : body || 'not found\n');
    return;
  }
  const file = resolvePath(dir, url.pathname);
  const stat = file && fileAt(dir, file);
  // The twins themselves are not pages of the site.
  if (!stat || /\.(br|gz)$/.test(file)) {
    res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
    res.end(req.method === 'HEAD' ? undefined : 'not found\n');
    return;
  }
  const type = types[extname(file)] || 'application/octet-stream';
  const twin = type.startsWith('image/png') ? null : encodingFor(dir, file, req.headers['accept-encoding']);
  const headers = {
    'Content-Type': type,
    'Content-Length': String((twin ? twin.stat : stat).size),
    'Cache-Control': hashed.test(file) ? 'public, max-age=31536000, immutable'
      : file.endsWith(sep + 'config.json') ? 'no-store' : 'no-cache',
    'Vary': 'Accept-Encoding',
    'X-Content-Type-Options': 'nosniff',
  };
  if (twin) headers['Content-Encoding'] = twin.encoding;
  res.writeHead(200, headers);
  if (req.method === 'HEAD') {
    res.end();
    return;
  }
  const stream = createReadStream(twin ? twin.path : file);
  stream.on('error', () => res.destroy());
  stream.pipe(res);
}

/// Serves `dir` on `host`:`port` (0: a free port); resolves to { url, server, close, deployment }.
/// `deployment` (text, or null for none; settable on the result) is served as /config.json in
/// place of the folder's own file; undefined serves the folder's.
export function serveSite(dir, { port = 0, host = '127.0.0.1', deployment = undefined } = {}) {
  const root = resolve(dir);
  const site = { deployment };
  const server = createServer((req, res) => handle(root, req, res, site));
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, host, () => {
      const close = () => new Promise((r) => { server.close(() => r()); server.closeAllConnections(); });
      done(Object.assign(site, { url: `http://${host}:${server.address().port}/`, server, close }));
    });
  });
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) {
  const args = process.argv.slice(2);
  let deployment;
  const at = args.indexOf('--deployment');
  if (at >= 0) {
    try {
      deployment = readFileSync(args[at + 1] || '', 'utf8');
    } catch (e) {
      console.error(`cannot read the deployment file: ${e.message}`);
      process.exit(2);
    }
    args.splice(at, 2);
  }
  const [dir, portText = '8080'] = args;
  if (!dir || !/^\d+$/.test(portText) || Number(portText) > 65535) {
    console.error('usage: node web/serve.mjs DIR [PORT] [--deployment FILE]');
    process.exit(2);
  }
  try {
    statSync(join(dir, 'index.html'));
  } catch {
    console.error(`${dir}/index.html is missing: run bash scripts/web.sh`);
    process.exit(1);
  }
  const site = await serveSite(dir, { port: Number(portText), deployment }).catch((e) => {
    console.error(`cannot serve on 127.0.0.1:${portText}: ${e.message}`);
    process.exit(1);
  });
  console.log(`twotaps: ${site.url}`);
  for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => site.close().then(() => process.exit(0)));
}
