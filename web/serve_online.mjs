// The page with its online services, all on 127.0.0.1, for trying it (scripts/web.sh serve
// --online): redis-server with the rule library and the ACL loaded (`twotaps server setup`),
// websockify in front of it, and the page's server with a deployment file that names them.
// Prints the page's address; Ctrl-C stops everything.
//   node web/serve_online.mjs SITE_DIR NATIVE_TWOTAPS [PORT]
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { serveSite } from './serve.mjs';
import { startOnline } from './online_servers.mjs';

const [dir, native, portText = '8080'] = process.argv.slice(2);
if (!dir || !native || !/^\d+$/.test(portText)) {
  console.error('usage: node web/serve_online.mjs SITE_DIR NATIVE_TWOTAPS [PORT]');
  process.exit(2);
}
const online = await startOnline(native).catch((e) => {
  console.error(`the online services did not start: ${e.message}`);
  process.exit(1);
});
const stop = () => online.stop().then(() => process.exit(0));
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, stop);
const site = await serveSite(dir, { port: Number(portText), deployment: online.deployment }).catch(async (e) => {
  console.error(`cannot serve on 127.0.0.1:${portText}: ${e.message}`);
  await online.stop();
  process.exit(1);
});
// The operator's password, for `twotaps push`, where only this user can read it.
writeFileSync(join(online.dir, 'operator-password'), online.passwords.operator + '\n', { mode: 0o600 });
console.log(`twotaps online: ${site.url}
  redis-server 127.0.0.1:${online.redisPort} (rules loaded), websockify ws://127.0.0.1:${online.gatewayPort}/?token=twotaps
  a push: TWOTAPS_DB_PASSWORD=$(cat ${join(online.dir, 'operator-password')}) twotaps push --db redis://operator@127.0.0.1:${online.redisPort}/game note=hello
  Ctrl-C stops them all`);
