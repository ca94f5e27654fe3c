// What the browser test's checks share: the verdict lines, taps on the canvas, waiting for frames.
let failures = 0;
/// Prints one check's verdict ("ok" or "FAIL", what, and the detail); failures are counted.
export function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail ? ' — ' + detail : ''}`);
  if (!ok) failures++;
}
export const failureCount = () => failures;

/// CSS pixel position of a point of the canvas, which fills the page: 540 units wide on a page
/// taller than 9:16, 960 high on a wider one (the test's page is 9:16: 540 × 960).
export async function toPage(page, x, y) {
  const r = await page.evaluate('(() => { const r = Module.canvas.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()');
  const scale = r[2] * 960 <= r[3] * 540 ? r[2] / 540 : r[3] / 960;
  return [r[0] + x * scale, r[1] + y * scale];
}
export async function tapCanvas(page, x, y, touch = false) {
  const [px, py] = await toPage(page, x, y);
  await page.tap(px, py, touch);
}
/// Waits for `n` animation frames of the page.
export const frames = (page, n) => page.evaluate(`new Promise((r) => { let k = ${n}; const f = () => (--k <= 0 ? r(true) : requestAnimationFrame(f)); requestAnimationFrame(f); })`);
export const isLog = (text) => (l) => l.event === 'log' && l.text.includes(text);

/// Runs one check (an async function) and prints how long it took, for the CI budget.
export async function timed(name, body) {
  const start = Date.now();
  try {
    return await body();
  } finally {
    console.log(`     (${name}: ${((Date.now() - start) / 1000).toFixed(1)} s)`);
  }
}
