// The online services of the page's local deployment (web.sh serve --online), tests and measurements, on free loopback ports: redis-server
// with the rule library and the ACL loaded (`twotaps server setup`, as an operator does), and
// websockify in front of it (the TokenFile plugin, as docs/failover.md deploys it). Plain Node.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/// A port that was free a moment ago on 127.0.0.1.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => { const { port } = server.address(); server.close(() => resolve(port)); });
  });
}

/// Resolves once something accepts connections on the port (within `ms`).
async function listening(port, ms = 10000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    const ok = await new Promise((r) => {
      const socket = connect(port, '127.0.0.1', () => { socket.destroy(); r(true); });
      socket.once('error', () => r(false));
    });
    if (ok) return;
    await sleep(20);
  }
  throw new Error(`nothing listens on 127.0.0.1:${port}`);
}

const password = () => randomBytes(18).toString('base64url');

/// Starts redis-server (rules and users set up with `native server setup`) and websockify.
/// Resolves to { redisPort, gatewayPort, passwords, deployment (the deployment file's text),
/// restartGateway(), stopGateway(), startGateway(), stop(), native(args, env) }.
export async function startOnline(nativeBinary, { prefix = 'game' } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'twotaps-online-'));
  const passwords = { admin: password(), game: password(), operator: password() };
  writeFileSync(join(dir, 'users.acl'), `user default off\nuser admin on >${passwords.admin} ~* &* +@all\n`, { mode: 0o600 });
  const redisPort = await freePort();
  const redis = spawn('redis-server', ['--bind', '127.0.0.1', '--port', String(redisPort), '--save', '', '--appendonly', 'no',
    '--dir', dir, '--aclfile', join(dir, 'users.acl')], { stdio: 'ignore' });
  const children = new Set([redis]);
  const native = (args, env = {}) => execFileSync(nativeBinary, args, { env: { ...process.env, ...env }, maxBuffer: 1 << 26,
    stdio: ['ignore', 'pipe', 'pipe'], timeout: 120000 }).toString();
  try {
    await listening(redisPort);
    native(['server', 'setup', '--db', `redis://admin@127.0.0.1:${redisPort}/${prefix}`],
      { TWOTAPS_DB_PASSWORD: passwords.admin, TWOTAPS_GAME_PASSWORD: passwords.game, TWOTAPS_OPERATOR_PASSWORD: passwords.operator });
  } catch (error) {
    redis.kill('SIGKILL');
    throw error;
  }
  const tokens = join(dir, 'websockify-tokens');
  writeFileSync(tokens, `twotaps: 127.0.0.1:${redisPort}\n`);
  const gatewayPort = await freePort();
  let gateway = null;
  // websockify forks a process for each connection: the gateway is a process group of its own,
  // stopped whole (its connections too), as a restarted gateway's would be.
  const startGateway = async () => {
    gateway = spawn('websockify', ['--token-plugin', 'TokenFile', '--token-source', tokens, `127.0.0.1:${gatewayPort}`],
      { stdio: 'ignore', detached: true });
    children.add(gateway);
    await listening(gatewayPort);
  };
  const stopGateway = async () => {
    if (!gateway) return;
    const child = gateway;
    gateway = null;
    const exited = new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
    try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
    await exited;
    children.delete(child);
  };
  await startGateway();
  const deployment = JSON.stringify({ gateway: `ws://127.0.0.1:${gatewayPort}/?token=twotaps`, user: 'game',
    password: passwords.game, prefix });
  return {
    dir, redisPort, gatewayPort, passwords, deployment, native, startGateway, stopGateway,
    restartGateway: async () => { await stopGateway(); await startGateway(); },
    /// redis-cli as the admin, for what the checks read back.
    cli: (...args) => execFileSync('redis-cli', ['-p', String(redisPort), '--user', 'admin', '--pass', passwords.admin,
      '--no-auth-warning', ...args]).toString().trim(),
    stop: async () => {
      await stopGateway();
      for (const child of children) child.kill('SIGKILL');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
