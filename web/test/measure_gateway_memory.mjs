import { spawn, execSync } from 'node:child_process';
import { connect } from 'node:net';
// What one websockify process carries (not part of CI): N WebSocket connections opened to a gateway
// in its default mode, and the resident memory of its process group before and after.
//   node web/test/measure_gateway_memory.mjs [N]
import { freePort } from "../online_servers.mjs";
const port = await freePort(), target = await freePort();
const redis = spawn('redis-server', ['--port', String(target), '--save', '', '--bind', '127.0.0.1'], { stdio: 'ignore' });
const ws = spawn('websockify', [`127.0.0.1:${port}`, `127.0.0.1:${target}`], { stdio: 'ignore', detached: true });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
await sleep(1500);
const rss = () => Number(execSync(`ps -o rss= -g ${ws.pid} | awk '{s+=$1} END {print s}'`).toString());
const procs = () => Number(execSync(`ps -o pid= -g ${ws.pid} | wc -l`).toString());
const base = rss(), baseProcs = procs();
const sockets = [];
const n = Number(process.argv[2] || 20);
for (let i = 0; i < n; ++i) {
  const s = connect(port, '127.0.0.1', () => s.write(`GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: binary\r\n\r\n`));
  s.on('error', () => {});
  sockets.push(s);
}
await sleep(3000);
const after = rss();
console.log(JSON.stringify({ connections: n, processesBefore: baseProcs, processesAfter: procs(), rssBeforeKB: base, rssAfterKB: after, perConnectionKB: Math.round((after - base) / n) }));
for (const s of sockets) s.destroy();
process.kill(-ws.pid, 'SIGKILL'); redis.kill('SIGKILL');
process.exit(0);
