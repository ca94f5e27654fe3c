// What the browser test's checks share: the verdict lines, taps on the canvas, waiting for frames.
let failures = 0;
/// Prints one check's verdict ("ok" or "FAIL", what, and the detail); failures are counted.
export function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail ? ' — ' + detail : ''}`);
  if (!ok) failures++;
}
export const failureCount = () => failures;

const canvasW = 540, canvasH = 960;
/// CSS pixel position of a point of the 540 × 960 canvas, through the page's letterboxing.
export async function toPage(page, x, y) {
  const r = await page.evaluate('(() => { const r = Module.canvas.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()');
  const scale = Math.min(r[2] / canvasW, r[3] / canvasH);
  return [r[0] + (r[2] - canvasW * scale) / 2 + x * scale, r[1] + (r[3] - canvasH * scale) / 2 + y * scale];
}
export async function tapCanvas(page, x, y, touch = false) {
  const [px, py] = await toPage(page, x, y);
  await page.tap(px, py, touch);
}
/// Waits for `n` animation frames of the page.
export const frames = (page, n) => page.evaluate(`new Promise((r) => { let k = ${n}; const f = () => (--k <= 0 ? r(true) : requestAnimationFrame(f)); requestAnimationFrame(f); })`);
export const isLog = (text) => (l) => l.event === 'log' && l.text.includes(text);
