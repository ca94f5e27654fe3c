// The browser test of the web build: real headless Chromium over the DevTools protocol.
//   node web/test/browser_test.mjs --site build-web --native build/src/app/twotaps
//        [--chromium /usr/bin/chromium] [--measure FILE]
// Checks: the page loads without console errors; the chooser draws (portrait, many colours, the
// display's pixel density); a tap on the Stack card and taps in the game place blocks; the back
// gesture and Escape return to the chooser; a seeded
// bot game with a fixed frame time traces the same events as the native headless run; the best
// score survives a reload; a bad page option shows a message and runs with the default; a 19.5:9
// phone with a notch is filled to its edges and its safe area reaches the program; the Colour
// road bot plays to its game over; a page going away ends the run (its quit path runs); online
// (web/test/online_checks.mjs) a native device and the page share a rules server's board, record
// and pushes, and with no deployment file the screens say they are this device's. --measure
// writes the start-up and frame-time figures as JSON.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { serve, launch } from './cdp.mjs';
import { decodePng, countColours } from './png.mjs';
import { check, failureCount, tapCanvas, frames, isLog, timed } from './support.mjs';
import { filesServedCompressed, pageIsInstallable, offlinePlayAndSave } from './install_checks.mjs';
import { nameTypedThroughTheKeyboard, pixelCapAndTurnHint, optionErrorsAreBounded } from './phone_checks.mjs';
import { pageAndDevicePlayOnline, noDeploymentSaysThisDevice } from './online_checks.mjs';
import { damagedRecordsAreSetAside, aSecondTabCannotLoseTheFirstsSave, blockedStorageIsSaid } from './storage_checks.mjs';

const options = { site: 'build-web', native: 'build/src/app/twotaps', chromium: '/usr/bin/chromium', measure: '', dump: '' };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

async function chooserDraws(page, base) {
  await page.navigate(base + '?trace=console');
  await page.waitForTrace(isLog('Received a registration token'), { what: 'the chooser start-up' });
  await frames(page, 30);
  const shot = decodePng(await page.screenshot());
  const colours = countColours(shot);
  check(shot.height > shot.width && colours >= 500, 'the chooser draws', `${shot.width}×${shot.height}, ${colours} colours`);
  const size = await page.evaluate('[Module.canvas.width, Module.canvas.clientWidth, devicePixelRatio]');
  check(size[0] === Math.round(size[1] * size[2]), 'the canvas has the display\'s pixel density', `${size[0]} px for ${size[1]} CSS px at ${size[2]}×`);
  const scrolls = await page.evaluate('getComputedStyle(document.body).touchAction + " " + getComputedStyle(document.body).userSelect');
  check(scrolls === 'none none', 'taps neither scroll, zoom nor select', scrolls);
  check(page.errors.length === 0, 'no console error on load', page.errors.join('; '));
}

async function tapsPlaceBlocks(page, base) {
  await page.navigate(base + '?trace=console');
  await page.waitForTrace(isLog('Received a registration token'), { what: 'the chooser start-up' });
  await frames(page, 10);
  await tapCanvas(page, 270, 414);  // the Stack card
  await page.waitForTrace((l) => l.event === 'panel' && /home/i.test(l.name) && l.shown, { what: 'the Stack home panel' }).catch(() => {});
  await frames(page, 30);
  await tapCanvas(page, 270, 672);  // Play
  let from = (await page.waitForTrace((l) => l.event === 'stack.spawn', { what: 'the first block' })).index + 1;
  let placed = 0;
  for (let i = 0; i < 4; ++i) {
    await frames(page, 20 + 7 * i);
    await tapCanvas(page, 270, 380, i % 2 === 1);  // mouse and touch in turn
    const r = await page.waitForTrace((l) => l.event === 'stack.place' || l.event === 'stack.miss', { from, what: 'a placed block' });
    from = r.index + 1;
    if (r.line.event === 'stack.miss') break;
    placed++;
  }
  check(placed >= 1, 'taps on the Stack card and in the game place blocks', `${placed} stack.place lines`);
  // The back gesture, then Escape: each leaves the game for the chooser, where the Stack card
  // opens the game again (its home panel shows once more).
  const homeShown = (l) => l.event === 'panel' && l.name === 'stack.home.panel' && l.shown;
  let back = 0;
  for (const leave of ['history.back()', 'escape']) {
    if (leave === 'escape') {
      for (const type of ['keyDown', 'keyUp'])
        await page.send('Input.dispatchKeyEvent', { type, key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
    } else {
      await page.evaluate(leave);
    }
    await frames(page, 30);
    const mark = page.traces.length;
    await tapCanvas(page, 270, 414);
    if (await page.waitForTrace(homeShown, { from: mark, timeout: 20000, what: 'the Stack home panel' }).catch(() => null)) back++;
    await frames(page, 10);
  }
  check(back === 2, 'the back gesture and Escape return to the chooser', `${back} of 2`);
  check(page.errors.length === 0, 'no console error while playing', page.errors.join('; '));
}

function nativeTrace(frameCount) {
  const dir = mkdtempSync(join(tmpdir(), 'twotaps-web-native-'));
  try {
    const out = execFileSync(resolve(options.native), ['--headless', '--game', 'stack', '--seed', '5', '--autoplay=30',
      '--dt', '0.016666668', '--frames', String(frameCount), '--data-dir', dir, '--trace', '-'],
    { maxBuffer: 1 << 28, stdio: ['ignore', 'pipe', 'ignore'] });
    return { lines: out.toString().split('\n').filter(Boolean), dir };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/// The browser's and the native run's lines, with each one's data directory written as DATA.
function comparable(text, dataDir) { return text.split(dataDir).join('DATA'); }

async function seededTraceMatches(page, base) {
  // Fresh storage, as the native run's fresh data directory.
  await page.navigate('about:blank');
  await page.send('Storage.clearDataForOrigin', { origin: base.replace(/\/$/, ''), storageTypes: 'all' });
  await page.navigate(base + '?game=stack&seed=5&autoplay=30&dt=0.016666668&trace=console');
  const over = await page.waitForTrace((l) => l.event === 'stack.gameover', { timeout: 240000, what: 'the bot game\'s game over' });
  const lastFrame = over.line.frame;
  await frames(page, 5);  // the rest of the game over's frame
  // The expected differences, all in the first frame: a window logs which renderer it draws with
  // (headless runs draw nothing), and SDL's page window starts without the focus and gets it
  // ("Window: in the background ..." then "Window: back in front ..."), which headless runs have
  // no window to report.
  const windowOnly = (l) => l.event === 'log' && l.frame === 0 && /^(Renderer|Window): /.test(l.text);
  const browser = page.traces.filter((t) => t.line.frame <= lastFrame && !windowOnly(t.line))
    .map((t) => comparable(t.text, '/data'));
  const native = nativeTrace(lastFrame + 1);
  const expected = native.lines.filter((t) => JSON.parse(t).frame <= lastFrame).map((t) => comparable(t, native.dir));
  if (options.dump) {
    writeFileSync(options.dump + '.browser.jsonl', browser.join('\n') + '\n');
    writeFileSync(options.dump + '.native.jsonl', expected.join('\n') + '\n');
  }
  let first = -1;
  for (let i = 0; i < Math.max(browser.length, expected.length); ++i) if (browser[i] !== expected[i]) { first = i; break; }
  check(first < 0, 'a seeded bot game traces the same events as the native headless run',
    first < 0 ? `${browser.length} lines up to frame ${lastFrame}, score ${over.line.score}`
      : `line ${first}:\n  browser: ${browser[first]}\n  native:  ${expected[first]}`);
  // The score is saved: let the storage settle before a reload reads it.
  await page.evaluate('Module.twotapsStorageSettled()');
  return over.line.score;
}

async function bestScoreSurvivesReload(page, base, score) {
  await page.navigate(base + '?game=stack&seed=6&autoplay=1&dt=0.016666668&trace=console');
  const over = await page.waitForTrace((l) => l.event === 'stack.gameover', { timeout: 120000, what: 'the second game\'s game over' });
  check(over.line.best >= score && score > 1, 'the best score survives a reload', `best ${over.line.best} after a game of ${score}`);
}

async function badOptionFallsBack(page, base) {
  // The options' messages are the game's error lines, on the console as errors.
  page.expectErrors = /Page option/;
  await page.navigate(base + '?game=chess&seed=-3&trace=console');
  await page.waitForTrace(isLog('Received a registration token'), { what: 'the start-up with bad options' });
  const shown = await page.evaluate('document.getElementById("messages").textContent');
  check(/game/.test(shown) && /seed/.test(shown) && !page.traces.some((t) => t.line.event === 'stack.spawn'),
    'bad page options show a message and run with the defaults', shown.replace(/\s+/g, ' ').slice(0, 160));
  page.expectErrors = null;
}

// A 19.5:9 phone (390 × 844 CSS pixels) with a notch's and a gesture bar's insets: the picture
// fills the page to its edges, and the page hands the browser's safe area to the program.
async function fillsATallPhone(page, base) {
  await page.setting('Emulation.setDeviceMetricsOverride', { width: 390, height: 844, deviceScaleFactor: 2, mobile: true });
  const insets = { top: 47, right: 0, bottom: 34, left: 0 };
  let insetsEmulated = true;
  try {
    await page.send('Emulation.setSafeAreaInsetsOverride', { insets });
    await page.setting('Emulation.setSafeAreaInsetsOverride', { insets });
  } catch {
    insetsEmulated = false;  // an older Chromium cannot pretend to have a notch
  }
  await page.navigate(base + '?game=stack&trace=console');
  await page.waitForTrace(isLog('Received a registration token'), { what: 'the Stack start-up' });
  await frames(page, 30);
  const shot = decodePng(await page.screenshot());
  let bars = 0;
  for (let i = 0; i < shot.width * shot.height; i++) {
    const p = i * shot.channels;
    if (shot.pixels[p] === 13 && shot.pixels[p + 1] === 14 && shot.pixels[p + 2] === 22) bars++;
  }
  check(bars === 0 && shot.height > 2 * shot.width, 'a 19.5:9 phone is filled to its edges',
    `${shot.width}×${shot.height}, ${bars} pixels of the bars' colour`);
  if (insetsEmulated) {
    const area = await page.evaluate('JSON.stringify(Module.twotapsSafeArea)');
    check(area === JSON.stringify(insets), 'the page hands the safe area to the program', area);
  }
  page.settings = page.settings.filter(([method]) => method !== 'Emulation.setSafeAreaInsetsOverride');
}

async function roadPlaysToGameOver(page, base) {
  await page.navigate(base + '?game=road&seed=3&autoplay=25&trace=console');
  await page.waitForTrace((l) => l.event === 'road.build', { what: 'the Colour road start-up' });
  await page.evaluate('Module.twotapsFrameTimes = []');
  const over = await page.waitForTrace((l) => l.event === 'road.gameover', { timeout: 240000, what: 'the Colour road game over' });
  const walls = page.traces.filter((t) => t.line.event === 'road.wall').length;
  check(walls >= 20, 'the Colour road bot plays to its game over', `score ${over.line.score}, ${walls} walls`);
  check(page.errors.length === 0, 'no console error in the Colour road game', page.errors.join('; '));
  return page.evaluate('Module.twotapsFrameTimes');
}

// The page that goes away for good (not into the back-forward cache) ends its run as a closed
// window does: the app's quit runs (the scene unloaded, the services stopped) and says so.
async function leavingThePageEndsTheRun(page) {
  await page.evaluate("dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false })), 1");
  const end = await page.waitForTrace(isLog("The page's run has ended"), { what: 'the end of the run' });
  check(end.line.text.includes('status 0') && page.errors.length === 0, 'leaving the page ends the run', end.line.text);
}

const percentile = (list, p) => { const s = [...list].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };

// The whole test has 12 minutes (it takes about 3): past that something is stuck.
const watchdog = setTimeout(() => { console.log('FAIL the browser test did not end within 12 minutes'); process.exit(1); }, 720000);
let site = await serve(resolve(options.site));
const siteUrl = site.url;
// The page's server, stopped and started again on the same address for the offline check.
const server = {
  stop: () => site.close(),
  start: async () => { site = await serve(resolve(options.site), Number(new URL(siteUrl).port)); },
};
const browser = await launch(options.chromium, { width: 450, height: 800 });
try {
  const page = await browser.newPage();
  // A player's page is the focused one; a headless tab is not unless told (the game mutes and
  // pauses in the background).
  await page.setting('Emulation.setFocusEmulationEnabled', { enabled: true });
  await page.setting('Emulation.setDeviceMetricsOverride', { width: 405, height: 720, deviceScaleFactor: 2, mobile: true });
  await page.setting('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
  await timed('chooserDraws', () => chooserDraws(page, site.url));
  const firstFrame = await page.evaluate('Module.twotapsFirstFrameMs');
  await timed('filesServedCompressed', () => filesServedCompressed(page, site.url, resolve(options.site)));
  await timed('tapsPlaceBlocks', () => tapsPlaceBlocks(page, site.url));
  await timed('nameTypedThroughTheKeyboard', () => nameTypedThroughTheKeyboard(page, site.url));
  const score = await timed('seededTraceMatches', () => seededTraceMatches(page, site.url));
  await timed('bestScoreSurvivesReload', () => bestScoreSurvivesReload(page, site.url, score));
  await timed('pageIsInstallable', () => pageIsInstallable(page, site.url));
  await timed('offlinePlayAndSave', () => offlinePlayAndSave(page, site.url, server));
  await timed('pageAndDevicePlayOnline', () => pageAndDevicePlayOnline(browser, page, site, options.native));
  await timed('noDeploymentSaysThisDevice', () => noDeploymentSaysThisDevice(page, site));
  await timed('badOptionFallsBack', () => badOptionFallsBack(page, site.url));
  await timed('optionErrorsAreBounded', () => optionErrorsAreBounded(page, site.url));
  await timed('damagedRecordsAreSetAside', () => damagedRecordsAreSetAside(page, site.url));
  await timed('aSecondTabCannotLoseTheFirstsSave', () => aSecondTabCannotLoseTheFirstsSave(browser, page, site.url));
  await timed('blockedStorageIsSaid', () => blockedStorageIsSaid(page, site.url));
  await timed('pixelCapAndTurnHint', () => pixelCapAndTurnHint(page, site.url));
  await timed('fillsATallPhone', () => fillsATallPhone(page, site.url));
  // The desktop window's size, so that the frame times compare with the native window's.
  page.settings = page.settings.filter(([method]) => method === 'Emulation.setFocusEmulationEnabled');
  await page.setting('Emulation.setDeviceMetricsOverride', { width: 540, height: 960, deviceScaleFactor: 1, mobile: false });
  const times = await timed('roadPlaysToGameOver', () => roadPlaysToGameOver(page, site.url));
  await timed('leavingThePageEndsTheRun', () => leavingThePageEndsTheRun(page));
  if (options.measure) {
    // Navigation to the first frame drawn: the first load above (nothing cached) and five more.
    const starts = [firstFrame];
    for (let i = 0; i < 5; ++i) {
      await page.navigate(site.url + '?trace=console');
      await page.waitForTrace(isLog('Received a registration token'), { what: 'the chooser start-up' });
      starts.push(await page.evaluate('Module.twotapsFirstFrameMs'));
    }
    const figures = { firstFrameMs: starts, firstFrameMedianMs: percentile(starts, 0.5), frames: times.length,
      medianMs: percentile(times, 0.5), p99Ms: percentile(times, 0.99) };
    writeFileSync(options.measure, JSON.stringify(figures, null, 1) + '\n');
    console.log('measured', JSON.stringify(figures));
  }
} catch (error) {
  check(false, 'the browser test ran to its end', error.stack || String(error));
} finally {
  await browser.close();
  site.close();
}
clearTimeout(watchdog);
const failures = failureCount();
console.log(failures ? `${failures} browser check(s) failed` : 'all browser checks passed');
process.exit(failures ? 1 : 0);
