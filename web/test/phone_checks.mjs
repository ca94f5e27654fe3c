// The browser test's checks of the page as a phone uses it (touch, the on-screen keyboard, input
// methods): a name typed through the page's text box reaches the name popup and the saved
// preferences.
import { check, frames, isLog, tapCanvas } from './support.mjs';

const panel = (name, shown) => (l) => l.event === 'panel' && l.name === name && l.shown === shown;
const box = (what) => `(() => { const b = document.getElementById('textbox'); return ${what}; })()`;

/// The saved preferences, once every save is in the browser's storage.
async function savedPreferences(page) {
  await page.evaluate('Module.twotapsStorageSettled()');
  return JSON.parse(await page.evaluate('new TextDecoder().decode(FS.readFile("/data/preferences.json"))'));
}

/// A tap on the name field focuses the page's text box with the name selected; text comes in as a
/// phone's keyboard and an input method send it (Input.insertText, IME composition), Backspace
/// takes one character back, a character the page cannot draw is refused with a line on screen,
/// the 12-unit limit holds, and Enter saves: the name is in the preferences, also after a reload.
export async function nameTypedThroughTheKeyboard(page, base) {
  await page.navigate(base + '?game=stack&trace=console');
  await page.waitForTrace(isLog('Received a registration token'), { what: 'the Stack start-up' });
  await frames(page, 20);
  await tapCanvas(page, 62, 62, true);  // the name button
  await page.waitForTrace(panel('name.panel', true), { what: 'the name popup' });
  await frames(page, 40);
  await tapCanvas(page, 270, 445, true);  // the name field
  await page.evaluate(`new Promise((resolve) => { const b = document.getElementById('textbox');
    (function wait() { if (document.activeElement === b) resolve(true); else requestAnimationFrame(wait); })(); })`);
  const selected = await page.evaluate(box('[b.value, b.selectionStart, b.selectionEnd]'));
  // Typing replaces the selected default name; an input method composes "ë" in two steps.
  await page.send('Input.insertText', { text: 'Zo' });
  await page.send('Input.imeSetComposition', { text: 'e', selectionStart: 1, selectionEnd: 1 });
  await page.send('Input.imeSetComposition', { text: 'ë', selectionStart: 1, selectionEnd: 1 });
  await page.send('Input.insertText', { text: 'ë' });
  await page.send('Input.insertText', { text: 'x名' });
  const refused = await page.evaluate('document.getElementById("notice").textContent');
  for (const type of ['rawKeyDown', 'keyUp'])
    await page.send('Input.dispatchKeyEvent', { type, key: 'Backspace', code: 'Backspace', windowsVirtualKeyCode: 8 });
  await page.send('Input.insertText', { text: '!abcdefghijklmnop' });
  const typed = await page.evaluate(box('b.value'));
  await frames(page, 2);
  await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' });
  await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
  await page.waitForTrace(panel('name.panel', false), { what: 'the name popup closing' });
  const saved = (await savedPreferences(page)).PlayerName;
  await page.navigate(base + '?game=stack&trace=console');
  await page.waitForTrace(isLog('Received a registration token'), { what: 'the Stack start-up after the name' });
  const reloaded = (await savedPreferences(page)).PlayerName;
  const expected = 'Zoë!abcdefgh';
  check(selected[0] === 'Anonymous' && selected[1] === 0 && selected[2] === 9 && typed === expected &&
    saved === expected && reloaded === expected && /名/.test(refused) && page.errors.length === 0,
  'a name typed through the on-screen keyboard path reaches the popup and the saved preferences',
  `selected ${JSON.stringify(selected)}, typed ${JSON.stringify(typed)}, saved ${JSON.stringify(saved)}, ` +
    `after a reload ${JSON.stringify(reloaded)}, refused: ${JSON.stringify(refused)}${page.errors.length ? '; ' + page.errors.join('; ') : ''}`);
}

/// On a 3× phone the canvas has 2 device pixels a CSS pixel unless `pixel-ratio` asks for more;
/// held sideways, a touch device shows the hint to turn it upright.
export async function pixelCapAndTurnHint(page, base) {
  const saved = page.settings;
  const metrics = (width, height) => ['Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 3, mobile: true }];
  const ratio = '[Module.canvas.width / Module.canvas.clientWidth, devicePixelRatio]';
  const turn = 'getComputedStyle(document.getElementById("turn")).display';
  try {
    page.settings = [...saved.filter(([m]) => m !== 'Emulation.setDeviceMetricsOverride'), metrics(390, 844)];
    const seen = {};
    for (const [key, query] of [['default', ''], ['asked', '&pixel-ratio=3']]) {
      await page.navigate(base + '?trace=console' + query);
      await page.waitForTrace(isLog('Received a registration token'), { what: 'the chooser at 3×' });
      await frames(page, 5);
      seen[key] = await page.evaluate(ratio);
      seen[key + 'Turn'] = await page.evaluate(turn);
    }
    page.settings = [...saved.filter(([m]) => m !== 'Emulation.setDeviceMetricsOverride'), metrics(844, 390)];
    await page.navigate(base + '?trace=console');
    await page.waitForTrace(isLog('Received a registration token'), { what: 'the chooser held sideways' });
    seen.sideways = await page.evaluate(turn);
    check(Math.abs(seen.default[0] - 2) < 0.02 && Math.abs(seen.asked[0] - 3) < 0.02 && seen.default[1] === 3,
      'a 3× phone\'s canvas is capped at 2× unless pixel-ratio asks for more', JSON.stringify({ default: seen.default, asked: seen.asked }));
    check(seen.defaultTurn === 'none' && seen.sideways !== 'none', 'held sideways, a phone is told to turn upright',
      `portrait ${seen.defaultTurn}, landscape ${seen.sideways}`);
  } finally {
    page.settings = saved;
  }
}

/// Many bad options, a NUL, an encoded line break and a 1 MB value: each refused alone (the game
/// named after them still starts), the banner bounded to a third of the screen, the long value
/// never on the page, and the banner closes with its button.
export async function optionErrorsAreBounded(page, base) {
  page.expectErrors = /Page option|page options/;
  const extra = Array.from({ length: 30 }, (_, i) => `bad${i}=1`).join('&');
  await page.navigate(`${base}?seed=${'9'.repeat(1 << 20)}&dt=%00&x%0Ay=1&game=road&autoplay=1&trace=console&${extra}`);
  await page.waitForTrace((l) => l.event === 'road.build', { what: 'the Colour road start-up with bad options' });
  const banner = await page.evaluate(`(() => { const m = document.getElementById('messages'); const r = m.getBoundingClientRect();
    return { hidden: m.hidden, height: r.height, top: r.top, screen: innerHeight, text: m.textContent,
      button: (() => { const b = m.querySelector('button').getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2]; })() }; })()`);
  await page.tap(banner.button[0], banner.button[1]);
  const closed = await page.evaluate('document.getElementById("messages").hidden');
  page.expectErrors = null;
  check(!banner.hidden && banner.height <= banner.screen / 3 + 1 && banner.top >= 0 && banner.text.length < 3000 &&
    /1048576 bytes long/.test(banner.text) && /control character/.test(banner.text) && /and \d+ more/.test(banner.text) &&
    !banner.text.includes('9999999999') && closed && page.errors.length === 0,
  'bad options are refused one by one in a bounded banner that closes', `height ${Math.round(banner.height)} of ${banner.screen}, ` +
    `${banner.text.length} characters, closed ${closed}: ${banner.text.slice(0, 160)}${page.errors.length ? '; ' + page.errors.join('; ') : ''}`);
}
