// The page online: redis-server with the rules and websockify on free loopback ports, a native
// headless device and the page playing against them, push messages and remote configuration from
// the operator, the page following a restarted gateway, also while its tab is hidden. One set of
// servers for all of it.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startOnline } from '../online_servers.mjs';
import { check, frames, isLog, tapCanvas } from './support.mjs';

const entryOf = (name) => new RegExp(`^Leaders entry : ${name} - (\\d+)$`);

/// A native headless device's run on the rules server; its trace lines.
function deviceRun(online, native, dataDir, args) {
  const out = online.native([...args, '--headless', '--data-dir', dataDir, '--trace', '-',
    '--db', `redis://game@127.0.0.1:${online.redisPort}/game`], { TWOTAPS_DB_PASSWORD: online.passwords.game });
  return out.split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

/// The device and the page each play a bot game: each shows the other's entry, and the page's best
/// and name reach the shared record. Then pushes, a restarted gateway, and a hidden period.
export async function pageAndDevicePlayOnline(browser, page, site, native) {
  const online = await startOnline(resolve(native));
  const deviceDir = mkdtempSync(join(tmpdir(), 'twotaps-web-device-'));
  try {
    writeFileSync(join(deviceDir, 'preferences.json'), JSON.stringify({ PlayerName: 'Desk' }));
    const first = deviceRun(online, native, deviceDir, ['--game', 'stack', '--seed', '2', '--autoplay=1', '--frames', '1500']);
    const deviceScore = first.find((l) => l.event === 'stack.gameover')?.score;

    site.deployment = online.deployment;
    await page.navigate('about:blank');
    await page.send('Storage.clearDataForOrigin', { origin: site.url.replace(/\/$/, ''), storageTypes: 'all' });
    await page.navigate(site.url + '?game=stack&seed=5&autoplay=5&trace=console');
    await page.waitForTrace(isLog('Connected to the database at ws://'), { what: 'the page\'s connection' });
    const seen = await page.waitForTrace((l) => l.event === 'log' && entryOf('Desk').test(l.text), { what: 'the device\'s entry on the page' });
    check(Number(entryOf('Desk').exec(seen.line.text)[1]) === deviceScore, 'the page shows the native device\'s entry',
      seen.line.text);
    const over = await page.waitForTrace((l) => l.event === 'stack.gameover', { timeout: 240000, what: 'the page\'s game over' });
    await page.waitForTrace(isLog('Transaction complete.'), { from: over.index, what: 'the page\'s submission' });
    const onlineCaption = await labelSays(page, 'stack.score.online.caption', 'World best');
    const record = [online.cli('FCALL_RO', 'twotaps_read', '0', 'score'), online.cli('FCALL_RO', 'twotaps_read', '0', 'name')];
    check(record[0] === String(over.line.score) && record[1] === '"Anonymous"' && over.line.score > deviceScore,
      'the page\'s best score and name reach the shared record', `record ${record.join(' ')}, the device's ${deviceScore}`);
    check(onlineCaption === 'World best', 'online, the best of all players is called so', JSON.stringify(onlineCaption));
    // A headless run does not wait for the network: its frames go by in microseconds, and on a
    // busy machine the board can come after the last of them. A longer run then, not a later one.
    let pageEntry;
    for (const frameCount of ['2000', '20000', '100000']) {
      const again = deviceRun(online, native, deviceDir, ['--game', 'stack', '--frames', frameCount]);
      pageEntry = again.find((l) => l.event === 'log' && entryOf('Anonymous').test(l.text));
      if (again.some((l) => l.event === 'log' && l.text.includes('Received values for Leaders'))) break;
    }
    check(pageEntry && Number(entryOf('Anonymous').exec(pageEntry.text)[1]) === over.line.score,
      'the native device shows the page\'s entry', pageEntry ? pageEntry.text : 'no entry of the page');

    // A push on the page's own device channel (its registration token, in its data directory).
    const token = await page.evaluate("FS.readFile('/data/push-token', { encoding: 'utf8' }).trim()");
    const push = (text) => online.native(['push', '--db', `redis://operator@127.0.0.1:${online.redisPort}/game`, '--to', token,
      '--from', 'ops', `note=${text}`], { TWOTAPS_DB_PASSWORD: online.passwords.operator });
    const pushed = async (text, what) => {
      const mark = page.traces.length;
      push(text);
      return page.waitForTrace(isLog(`note: ${text}`), { from: mark, timeout: 20000, what }).then(() => true, () => false);
    };
    check(await pushed('hello', 'the push message'), 'a push sent with twotaps push reaches the open page', `token ${token.length} characters`);
    // After a reconnection the push channel is subscribed again a moment later (what is published
    // before that is lost, as pub/sub is): a few pushes, one a second, until one arrives.
    const pushedEventually = async (text) => {
      for (let i = 0; i < 8; ++i) {
        const mark = page.traces.length;
        push(`${text}-${i}`);
        if (await page.waitForTrace(isLog(`note: ${text}-`), { from: mark, timeout: 1000 }).then(() => true, () => false)) return true;
      }
      return false;
    };

    // The gateway restarted: the page reconnects and carries on (a push reaches it again).
    let mark = page.traces.length;
    // The browser logs each refused WebSocket while the gateway is down; the game says it once.
    page.expectErrors = /The database connection to .* was lost|Cannot reach the database|WebSocket connection to 'ws:\/\/127\.0\.0\.1/;
    await online.restartGateway();
    const back = await page.waitForTrace(isLog('Reconnected to the database at ws://'), { from: mark, timeout: 20000, what: 'the reconnection' })
      .then(() => true, () => false);
    check(back && await pushedEventually('again'), 'the page reconnects after the gateway is restarted');

    // Hidden: another tab in front (no animation frames), the gateway restarted meanwhile. The
    // page reconnects from the socket's callbacks and its timer, and a push sent while it is hidden
    // is logged once it is in front again.
    // (The test's focus emulation would keep the tab visible.)
    await page.send('Emulation.setFocusEmulationEnabled', { enabled: false });
    const front = await browser.send('Target.createTarget', { url: 'about:blank' });
    await browser.send('Target.activateTarget', { targetId: front.targetId });
    const hidden = await page.evaluate(`new Promise((r) => { const t = Date.now(); (function wait() {
      if (document.visibilityState === 'hidden' || Date.now() - t > 3000) r(document.visibilityState); else setTimeout(wait, 20); })(); })`);
    mark = page.traces.length;
    await online.restartGateway();
    const whileHidden = await page.waitForTrace(isLog('Reconnected to the database at ws://'), { from: mark, timeout: 20000, what: 'the hidden reconnection' })
      .then(() => true, () => false);
    mark = page.traces.length;
    for (let i = 0; i < 3; ++i) {
      push(`hidden-${i}`);
      await new Promise((r) => setTimeout(r, 700));
    }
    await browser.send('Target.closeTarget', { targetId: front.targetId });
    await page.activate();
    await page.send('Emulation.setFocusEmulationEnabled', { enabled: true });
    await frames(page, 5);
    const later = await page.waitForTrace(isLog('note: hidden-'), { from: mark, timeout: 20000, what: 'the push sent while hidden' })
      .then(() => true, () => false);
    check(hidden === 'hidden' && whileHidden && later, 'a hidden page reconnects and takes the push sent meanwhile',
      `${hidden}, reconnected ${whileHidden}, push ${later}`);
    page.expectErrors = null;

    // Remote configuration: the operator's value, fetched and shown by the about panel's
    // developer controls (the chooser's, with the page option developer).
    online.cli('SET', 'game:remote_config', JSON.stringify({ number_of_gem: 77, config_test_string: 'from the server' }));
    await page.navigate(site.url + '?developer&trace=console');
    await page.waitForTrace(isLog('Connected to the database at ws://'), { what: 'the chooser\'s connection' });
    await press(page, 'about.open');
    await frames(page, 20);
    await press(page, 'about.fetch');
    const fetched = await page.waitForTrace((l) => l.event === 'remote_config' && l.status === 'success', { timeout: 20000, what: 'the fetch' })
      .then((r) => r.line.keys, () => 0);
    await frames(page, 5);
    await press(page, 'about.display');
    const gems = await labelSays(page, 'about.numberServer', '77');
    check(fetched === 2 && gems === '77', 'the operator\'s remote configuration reaches the page', `${fetched} keys, gems ${gems}`);
    check(page.errors.length === 0, 'no unexpected console error online', page.errors.join('; '));
  } finally {
    site.deployment = undefined;
    page.expectErrors = null;
    rmSync(deviceDir, { recursive: true, force: true });
    await online.stop();
  }
}

/// A press of the current scene's button `name` on the page, then a frame for it to be taken.
const press = async (page, name) => {
  await page.evaluate(`Module.ccall('twotaps_web_press', null, ['string'], [${JSON.stringify(name)}]), 1`);
  await frames(page, 2);
};

/// What the current scene's label `name` says on the page (null: no such label).
const label = (page, name) => page.evaluate(`(Module.ccall('twotaps_web_label', null, ['string'], [${JSON.stringify(name)}]), Module.twotapsLabel)`);

/// Polls a label until it says `text` (or `frameCount` frames went by); what it said last.
async function labelSays(page, name, text, frameCount = 120) {
  let said = null;
  for (let i = 0; i < frameCount / 10 && said !== text; ++i) {
    await frames(page, 10);
    said = await label(page, name);
  }
  return said;
}

/// With no deployment file the page plays on the in-process database, and its screens say the
/// board and the best are this device's: the leaderboard's title, and the world-best line's
/// caption after a game.
export async function noDeploymentSaysThisDevice(page, site) {
  const saved = site.deployment;
  site.deployment = null;
  // The browser's own line for the file it did not find; the game says nothing of it.
  page.expectErrors = /Failed to load resource: .* 404 .*\/config\.json$/;
  try {
    await page.navigate(site.url + '?game=stack&trace=console');
    await page.waitForTrace((l) => l.event === 'panel' && l.name === 'stack.home.panel' && l.shown, { what: 'the Stack home panel' });
    await frames(page, 10);
    await tapCanvas(page, 478, 158);  // the trophy button
    await page.waitForTrace((l) => l.event === 'panel' && l.name === 'leaderboard.panel' && l.shown, { timeout: 20000, what: 'the leaderboard' })
      .catch(() => {});
    const title = await labelSays(page, 'leaderboard.title', 'On this device');
    await page.navigate(site.url + '?game=stack&seed=6&autoplay=1&trace=console');
    await page.waitForTrace((l) => l.event === 'stack.gameover', { what: 'the game over' });
    const caption = await labelSays(page, 'stack.score.online.caption', 'Best on this device');
    check(title === 'On this device' && caption === 'Best on this device', 'with no deployment file the leaderboard and the best say they are this device\'s',
      `title ${JSON.stringify(title)}, caption ${JSON.stringify(caption)}`);
    check(page.errors.length === 0, 'no console error without a deployment file', page.errors.join('; '));
  } finally {
    site.deployment = saved;
    page.expectErrors = null;
  }
}
