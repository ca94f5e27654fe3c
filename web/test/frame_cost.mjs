// What a frame of the page costs the whole browser, beside a page that only draws one full-screen
// quad (the floor: what any page that fills the canvas each frame pays): for each viewport size,
// the frame intervals (requestAnimationFrame) and the CPU time of every Chromium process (the
// browser, its GPU process with software WebGL, the renderer; in all and by process) over SECONDS
// of a Stack bot game, with the page's own work a frame, then the same for the floor page, in one
// run of one browser per size.
//   node web/test/frame_cost.mjs [--site build-web] [--chromium /usr/bin/chromium] [--seconds 8]
//        [--sizes 540x960,1080x2340] [--out FILE]
// Prints one line per page and size; --out writes the figures as JSON.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { launch, serve } from './cdp.mjs';

const options = { site: 'build-web', chromium: '/usr/bin/chromium', seconds: '8', sizes: '540x960,1080x2340', out: '' };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ticksPerSecond = 100; // USER_HZ on Linux

// utime + stime, in clock ticks, of `root` and every process below it, in all and by the kind of
// process (Chromium's --type: "browser" for the root, "gpu-process", "renderer", ...).
function treeTicks(root) {
  const parents = new Map(), ticks = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(name), Number(fields[1]));
      ticks.set(Number(name), Number(fields[11]) + Number(fields[12]));
    } catch { /* gone meanwhile */ }
  }
  const kinds = { total: 0 };
  for (const [pid, t] of ticks) {
    for (let p = pid; p > 1; p = parents.get(p) ?? 0) {
      if (p !== root) continue;
      let kind = 'browser';
      try {
        const type = /--type=([\w-]+)/.exec(readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
        if (type) kind = type[1];
      } catch { /* gone meanwhile */ }
      kinds.total += t;
      kinds[kind] = (kinds[kind] ?? 0) + t;
      break;
    }
  }
  return kinds;
}

// A page that draws one full-screen quad with WebGL every animation frame, at the display's density.
const floorPage = 'data:text/html,' + encodeURIComponent(`<!doctype html><html><body style="margin:0;overflow:hidden">
<canvas id="c" style="width:100vw;height:100vh;display:block"></canvas><script>
const c = document.getElementById('c');
c.width = innerWidth * devicePixelRatio; c.height = innerHeight * devicePixelRatio;
const gl = c.getContext('webgl');
const shader = (type, text) => { const s = gl.createShader(type); gl.shaderSource(s, text); gl.compileShader(s); return s; };
const program = gl.createProgram();
gl.attachShader(program, shader(gl.VERTEX_SHADER, 'attribute vec2 p; varying vec2 uv; void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0, 1); }'));
gl.attachShader(program, shader(gl.FRAGMENT_SHADER, 'precision mediump float; varying vec2 uv; uniform float t; void main() { gl_FragColor = vec4(uv, fract(t), 1); }'));
gl.linkProgram(program); gl.useProgram(program);
gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
gl.enableVertexAttribArray(0); gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
const t = gl.getUniformLocation(program, 't');
const frame = (now) => { gl.viewport(0, 0, c.width, c.height); gl.uniform1f(t, now / 1000); gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4); requestAnimationFrame(frame); };
requestAnimationFrame(frame);
</script></body></html>`);

// Frame intervals over `seconds` (from the page's own requestAnimationFrame), the browser's CPU in
// all and by kind of process, and on the game's page its own work a frame (the program's frames,
// Module.twotapsFrameTimes: web/pre.js).
async function measure(browser, page, seconds) {
  await page.evaluate('if (window.Module) Module.twotapsFrameTimes = []; 1');
  const before = treeTicks(browser.child.pid);
  const intervals = await page.evaluate(`new Promise((done) => {
    const times = [];
    const end = performance.now() + ${seconds * 1000};
    const tick = (now) => { times.push(now); if (now < end) requestAnimationFrame(tick); else done(times.slice(1).map((t, i) => t - times[i])); };
    requestAnimationFrame(tick);
  })`);
  const after = treeTicks(browser.child.pid);
  const perFrame = (kind) => ((after[kind] ?? 0) - (before[kind] ?? 0)) * 1000 / ticksPerSecond / Math.max(1, intervals.length);
  const work = (await page.evaluate('window.Module && Module.twotapsFrameTimes ? JSON.stringify(Module.twotapsFrameTimes) : "[]"'));
  const own = JSON.parse(work).sort((a, b) => a - b);
  const sorted = [...intervals].sort((a, b) => a - b);
  const total = intervals.reduce((a, b) => a + b, 0);
  const at = (list, p) => list[Math.min(list.length - 1, Math.floor(list.length * p))];
  return {
    frames: intervals.length,
    fps: (intervals.length * 1000) / total,
    intervalMedianMs: at(sorted, 0.5),
    intervalP99Ms: at(sorted, 0.99),
    cpuMsPerFrame: perFrame('total'),
    cpuMsPerFrameByProcess: Object.fromEntries(Object.keys(after).filter((k) => k !== 'total').map((k) => [k, perFrame(k)])),
    pageWorkMedianMs: own.length ? at(own, 0.5) : null,
    pageWorkP99Ms: own.length ? at(own, 0.99) : null,
  };
}

const site = await serve(resolve(options.site));
const results = [];
try {
  for (const size of options.sizes.split(',')) {
    const [width, height] = size.split('x').map(Number);
    const browser = await launch(options.chromium, { width, height });
    try {
      const page = await browser.newPage();
      await page.navigate(`${site.url}?game=stack&autoplay&seed=5`);
      await sleep(4000); // loaded, and the bot's game under way
      const game = await measure(browser, page, Number(options.seconds));
      await page.navigate(floorPage);
      await sleep(2000);
      const floor = await measure(browser, page, Number(options.seconds));
      for (const [name, r] of [['game', game], ['floor', floor]]) {
        results.push({ size, page: name, ...r });
        const kinds = Object.entries(r.cpuMsPerFrameByProcess).map(([k, v]) => `${k} ${v.toFixed(2)}`).join(', ');
        const own = r.pageWorkMedianMs === null ? '' :
          `; the page's own work ${r.pageWorkMedianMs.toFixed(2)} ms median, ${r.pageWorkP99Ms.toFixed(2)} ms p99`;
        console.log(`${size} ${name.padEnd(5)} ${r.fps.toFixed(1)} fps, interval median ${r.intervalMedianMs.toFixed(1)} ms ` +
          `p99 ${r.intervalP99Ms.toFixed(1)} ms, CPU of all browser processes ${r.cpuMsPerFrame.toFixed(2)} ms a frame ` +
          `(${kinds})${own}`);
      }
      console.log(`${size} game ÷ floor: ${(game.cpuMsPerFrame / floor.cpuMsPerFrame).toFixed(2)}× CPU a frame`);
    } finally {
      await browser.close();
    }
  }
} finally {
  site.close();
}
if (options.out) writeFileSync(options.out, JSON.stringify(results, null, 1) + '\n');
