// Runs inside index.js before the program: checks what the page needs, shows the loading bar,
// mounts the data directory in the browser's persistent storage (IndexedDB) and writes it back
// after every save, unlocks sound on the first tap, and turns the back gesture into Escape.
var Module = typeof Module !== 'undefined' ? Module : {};

(function () {
  var page = {
    bar: document.getElementById('bar'),
    status: document.getElementById('status'),
    messages: document.getElementById('messages'),
  };

  function showMessage(text) {
    var line = document.createElement('div');
    line.textContent = text;
    page.messages.appendChild(line);
    page.messages.hidden = false;
  }
  function fatal(text) {
    document.getElementById('loading').hidden = true;
    var box = document.getElementById('fatal');
    box.textContent = text;
    box.hidden = false;
    throw new Error(text);
  }

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function')
    fatal('This browser cannot run WebAssembly, which twotaps needs. Try a current browser.');
  var probe = document.createElement('canvas');
  if (!(probe.getContext('webgl2') || probe.getContext('webgl')))
    fatal('This browser has no WebGL (or it is switched off), which twotaps needs to draw.');

  Module.canvas = document.getElementById('canvas');
  Module.twotapsShowMessage = showMessage;
  Module.setStatus = function (text) {
    // "Downloading data... (done/total)" while the files come in.
    var m = /\((\d+(?:\.\d+)?)\/(\d+)\)/.exec(text || '');
    if (m) page.bar.value = Number(m[1]) / Number(m[2]);
    if (!text) document.getElementById('loading').hidden = true;
  };
  Module.print = function (text) { console.log(text); };
  Module.printErr = function (text) { console.warn(text); };

  // The data directory: IndexedDB through the IDBFS file system, read before main runs.
  var dataDir = '/data';
  var storage = { ok: false, busy: false, again: false };
  function sync() {
    if (!storage.ok) return;
    if (storage.busy) { storage.again = true; return; }
    storage.busy = true;
    FS.syncfs(false, function (error) {
      storage.busy = false;
      if (error) console.warn('twotaps: saving to browser storage failed: ' + error);
      if (storage.again) { storage.again = false; sync(); }
    });
  }
  Module.twotapsSync = sync;
  // Resolves once every save so far is in IndexedDB (tests reload the page after it).
  Module.twotapsStorageSettled = function () {
    return new Promise(function (resolve) {
      (function poll() { if (storage.busy || storage.again) setTimeout(poll, 20); else resolve(true); })();
    });
  };

  // Start-up and frame figures: the first frame's time since navigation, and (when a test sets
  // Module.twotapsFrameTimes to an array) each frame's length of work in milliseconds.
  var frameStart = 0;
  Module.preMainLoop = function () { frameStart = performance.now(); };
  Module.postMainLoop = function () {
    var now = performance.now();
    if (Module.twotapsFirstFrameMs === undefined) Module.twotapsFirstFrameMs = now;
    if (Module.twotapsFrameTimes) Module.twotapsFrameTimes.push(now - frameStart);
  };
  Module.preRun = Module.preRun || [];
  Module.preRun.push(function () {
    FS.mkdir(dataDir);
    try {
      if (typeof indexedDB === 'undefined' || !indexedDB) throw new Error('no IndexedDB');
      FS.mount(IDBFS, {}, dataDir);
    } catch (e) {
      Module.twotapsStorageProblem = String(e.message || e);
      return;
    }
    addRunDependency('twotaps-data');
    FS.syncfs(true, function (error) {
      if (error) Module.twotapsStorageProblem = String(error.message || error);
      else storage.ok = true;
      removeRunDependency('twotaps-data');
    });
    // Every save ends in a rename of its temporary file (atomic replace): write the folder back
    // to IndexedDB after each one, and after removals.
    ['rename', 'unlink', 'rmdir'].forEach(function (name) {
      var original = FS[name];
      FS[name] = function (path) {
        var result = original.apply(FS, arguments);
        var target = String(arguments[arguments.length - 1]);
        if (target.indexOf(dataDir + '/') === 0 || String(path).indexOf(dataDir + '/') === 0) sync();
        return result;
      };
    });
  });
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') sync();
  });

  // Browsers keep sound off until a gesture: resume the audio context on the first ones.
  function unlockAudio() {
    var sdl = Module.SDL2;
    if (sdl && sdl.audioContext && sdl.audioContext.state !== 'running') sdl.audioContext.resume();
  }
  ['pointerdown', 'touchend', 'keydown'].forEach(function (type) {
    window.addEventListener(type, unlockAudio, true);
  });

  // The back gesture / back button: Escape, and stay on the page.
  history.pushState({ twotaps: true }, '');
  window.addEventListener('popstate', function () {
    history.pushState({ twotaps: true }, '');
    if (Module._twotaps_web_back) Module._twotaps_web_back();
  });
  ['contextmenu', 'selectstart', 'dragstart'].forEach(function (type) {
    window.addEventListener(type, function (e) { e.preventDefault(); });
  });
  window.addEventListener('error', function (e) { fatal('twotaps stopped: ' + e.message); });
})();
