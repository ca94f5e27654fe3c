// The browser test's checks of the page's saves: records of IndexedDB damaged in a dozen ways are
// set aside and the page starts, plays and saves; a second tab cannot lose the first tab's saves
// and can take over; storage the browser refuses is said on screen.
import { check, isLog } from './support.mjs';

const game = (seed, autoplay) => `?game=stack&seed=${seed}&autoplay=${autoplay}&dt=0.016666668&trace=console`;
const gameOver = (l) => l.event === 'stack.gameover';
const started = isLog('Received a registration token');

/// The damaged records, as JavaScript the page evaluates: [what, key, value]. File names the game
/// uses, so that each one matters.
const damaged = `(() => { const now = new Date(), file = 0o100666, bytes = new TextEncoder().encode('12');
  return [
    ['no contents', '/data/Score2.txt', { timestamp: now, mode: file }],
    ['a FIFO\\'s mode', '/data/Gem.txt', { timestamp: now, mode: 0o010644, contents: bytes }],
    ['a key outside the folder', '/elsewhere/Score2.txt', { timestamp: now, mode: file, contents: bytes }],
    ['a time that is not a Date', '/data/preferences.json', { timestamp: 'yesterday', mode: file, contents: bytes }],
    ['a record that is a number', '/data/SoundSetting.txt', 7],
    ['contents that are text', '/data/device-id', { timestamp: now, mode: file, contents: 'abc' }],
    ['no mode', '/data/push-token', { timestamp: now, contents: bytes }],
    ['a folder where a file goes', '/data/database.json', { timestamp: now, mode: 0o40777 }],
    ['a file in a missing folder', '/data/old/Score2.txt', { timestamp: now, mode: file, contents: bytes }],
    ['no record at all', '/data/empty', null],
    ['a key that is a number', 42, { timestamp: now, mode: file, contents: bytes }],
    ['an invalid Date', '/data/Gem.txt.corrupt', { timestamp: new Date(NaN), mode: file, contents: bytes }],
  ]; })()`;

/// Runs `body(store)` on IDBFS's store of the page's data folder (from the page, same origin).
const withStore = (body) => `new Promise((resolve, reject) => { const open = indexedDB.open('/data', 21);
  open.onupgradeneeded = () => open.result.createObjectStore('FILE_DATA').createIndex('timestamp', 'timestamp', { unique: false });
  open.onsuccess = () => { const db = open.result, tx = db.transaction(['FILE_DATA'], 'readwrite'), store = tx.objectStore('FILE_DATA');
    const result = (${body})(store); tx.oncomplete = () => { db.close(); Promise.resolve(result).then(resolve); }; tx.onerror = () => reject(tx.error); };
  open.onerror = () => reject(open.error); })`;

/// Each damaged record is refused by the page's own check (a good one is kept); all of them in
/// the store at once leave a page that starts, says once on screen that saves were put aside,
/// plays a game and saves it; the next load finds the save and says nothing more.
export async function damagedRecordsAreSetAside(page, base) {
  const origin = base.replace(/\/$/, '');
  // The page before it closed first: a page going away saves as its run ends.
  await page.navigate('about:blank');
  await page.send('Storage.clearDataForOrigin', { origin, storageTypes: 'indexeddb' });
  await page.navigate(base + 'sw.js');
  // The damage is done from a page of the site that is not the game (the game's page writes its
  // whole folder back as it closes, which would mend what it sees), into the store IDBFS makes.
  await page.evaluate(withStore(`(store) => { for (const [, key, value] of ${damaged}) store.put(value, key); }`));

  page.expectErrors = /Browser storage: /;
  await page.navigate(base + game(32, 1));
  await page.waitForTrace(started, { what: 'the start-up on damaged records' });
  const verdicts = await page.evaluate(`${damaged}.map(([what, key, value]) => [what, Module.twotapsRecordProblem(key, value)])
    .concat([['a good record', Module.twotapsRecordProblem('/data/Score2.txt', { timestamp: new Date(), mode: 0o100666, contents: new Uint8Array(2) })]])`);
  const missed = verdicts.filter(([what, why]) => (what === 'a good record') === (why !== ''));
  const over = await page.waitForTrace(gameOver, { timeout: 120000, what: 'the game over on damaged records' });
  await page.evaluate('Module.twotapsStorageSettled()');
  const notes = page.expected.filter((t) => /Browser storage: 12 saved record/.test(t)).length;
  const said = await page.evaluate('document.getElementById("messages").textContent');
  const errors = [...page.errors];
  page.expectErrors = null;

  await page.navigate(base + game(33, 1));
  const next = await page.waitForTrace(gameOver, { timeout: 120000, what: 'the game over after the recovery' });
  const saidAgain = await page.evaluate('document.getElementById("messages").hidden ? "" : document.getElementById("messages").textContent');
  const asideCount = await page.evaluate(`new Promise((resolve) => { const open = indexedDB.open('twotaps-set-aside');
    open.onsuccess = () => { const r = open.result.transaction(['records']).objectStore('records').count(); r.onsuccess = () => resolve(r.result); };
    open.onerror = () => resolve(-1); })`);
  check(missed.length === 0, 'each way of damaging a stored record is refused by the page\'s check',
    missed.length ? missed.map(([w, why]) => `${w}: "${why}"`).join(', ') : `${verdicts.length - 1} damaged, one good kept`);
  check(notes === 1 && /put aside/.test(said) && over.line.score > 0 && next.line.best >= over.line.score &&
    saidAgain === '' && asideCount >= 12 && errors.length === 0 && page.errors.length === 0,
  'a page on 12 damaged records starts, plays and saves, and says so once',
  `logged ${notes}, on screen "${said.slice(0, 90)}", score ${over.line.score}, best on the next load ${next.line.best}, ` +
    `said again "${saidAgain.slice(0, 40)}", set aside ${asideCount}${errors.length ? '; ' + errors.join('; ') : ''}`);
}

/// A second tab of the site plays without saving and says so; whatever it does, the first tab's
/// save stays in the store; its "Play here" makes the first tab stop saving and takes the saves
/// over, reading the first tab's best.
export async function aSecondTabCannotLoseTheFirstsSave(browser, page, base) {
  const origin = base.replace(/\/$/, '');
  const t0 = Date.now(), marks = [];
  const mark = (what) => marks.push(`${what} ${((Date.now() - t0) / 1000).toFixed(1)}`);
  await page.navigate('about:blank');
  await page.send('Storage.clearDataForOrigin', { origin, storageTypes: 'indexeddb' });
  await page.navigate(base + game(41, 2));
  await page.waitForTrace(started, { what: 'the first tab' });
  const second = await browser.newPage();
  second.settings = [...page.settings];
  try {
    // The second tab loads, in the background, while the first still plays: what it read is
    // older than the first tab's save. (A tab in the background gets no frames: it waits.)
    await second.navigate(base + game(42, 1), { background: true });
    const role = 'new Promise((r) => (function wait() { if (typeof Module === "object" && Module.twotapsSaves) r(Module.twotapsSaves); else setTimeout(wait, 20); })())';
    const roles = [await page.evaluate('Module.twotapsSaves'), await second.evaluate(role)];
    const line = await second.evaluate('document.getElementById("tabs").hidden ? "" : document.getElementById("tabs").textContent');
    mark('loaded');
    const first = await page.waitForTrace(gameOver, { timeout: 120000, what: 'the first tab\'s game over' });
    mark('first over');
    await page.evaluate('Module.twotapsStorageSettled()');
    // The Stack game's best is "PlayerScore" in preferences.json.
    const stored = withStore(`(store) => new Promise((r) => { const g = store.get('/data/preferences.json');
      g.onsuccess = () => r(g.result ? [String(JSON.parse(new TextDecoder().decode(g.result.contents)).PlayerScore), g.result.timestamp.getTime()] : null); })`);
    const before = await page.evaluate(stored);
    // The second tab in front plays its game to its end and saves (every save ends in a
    // write-back), after the first tab's save.
    await second.activate();
    await second.waitForTrace(gameOver, { timeout: 120000, what: 'the second tab\'s game over' });
    await second.evaluate('Module.twotapsSync(); Module.twotapsStorageSettled()');
    const after = await page.evaluate(stored);
    mark('second over');
    // Taking over: the first tab stops saving, the second reloads as the one that saves.
    const button = await second.evaluate('(() => { const r = document.querySelector("#tabs button").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()');
    await second.tap(button[0], button[1]);
    await second.evaluate('1').catch(() => {});
    const taken = await (async () => {
      for (let i = 0; i < 200; ++i) {
        const state = await second.evaluate('typeof Module === "object" && Module.twotapsSaves === "this tab" && Module.calledRun ? String(JSON.parse(new TextDecoder().decode(FS.readFile("/data/preferences.json"))).PlayerScore) : ""').catch(() => '');
        if (state) return state;
        await new Promise((r) => setTimeout(r, 50));
      }
      return '';
    })();
    mark('taken');
    const firstNow = [await page.evaluate('Module.twotapsSaves'), await page.evaluate('document.getElementById("tabs").textContent')];
    check(roles[0] === 'this tab' && roles[1] === 'another tab' && /not saved/.test(line) && first.line.score > 0 &&
      before && before[0] === String(first.line.best) && after && after[0] === before[0] && after[1] === before[1],
    'a second tab cannot lose the first tab\'s save', `roles ${roles.join(' / ')}, line "${line.slice(0, 60)}", stored ` +
      `${JSON.stringify(before)} after the first tab's game of ${first.line.score}, ${JSON.stringify(after)} after the second tab's`);
    check(taken === String(first.line.best) && firstNow[0] === 'another tab' && /no longer saves/.test(firstNow[1]),
      'the second tab takes the saves over with the first tab\'s best', `read "${taken}", first tab ${firstNow.join(': ')} (${marks.join(', ')} s)`);
    check(page.errors.length === 0 && second.errors.length === 0, 'no console error with two tabs', [...page.errors, ...second.errors].join('; '));
  } finally {
    if (second.targetId) await browser.send('Target.closeTarget', { targetId: second.targetId }).catch(() => {});
  }
}

/// A browser that refuses storage: the page says so once on screen, in the player's words, and plays.
export async function blockedStorageIsSaid(page, base) {
  const hide = ['Page.addScriptToEvaluateOnNewDocument', { source: 'Object.defineProperty(window, "indexedDB", { get: () => undefined });' }];
  page.settings.push(hide);
  page.expectErrors = /Browser storage is unavailable/;
  try {
    await page.navigate(base + game(51, 1));
    await page.waitForTrace(gameOver, { timeout: 120000, what: 'the game over without storage' });
    const said = await page.evaluate('document.getElementById("messages").textContent');
    check(/not keeping saves/.test(said) && said.split('not keeping saves').length === 2 && page.expected.length === 1 &&
      page.errors.length === 0, 'storage the browser refuses is said once on screen', said.slice(0, 140));
  } finally {
    page.settings = page.settings.filter((s) => s !== hide);
    page.expectErrors = null;
  }
}
