// Runs inside index.js before the program: checks what the page needs, writes the files the
// loader fetched (web/loader.js) into the program's file system, keeps the page's own elements
// (the option banner, the notice line, the text box for phones' keyboards), unlocks sound on the
// first tap, and turns the back gesture into Escape. web/storage.js (next) keeps the saves.
var Module = typeof Module !== 'undefined' ? Module : {};

(function () {
  var page = {
    bar: document.getElementById('bar'),
    status: document.getElementById('status'),
    messages: document.getElementById('messages'),
  };

  // Messages about the page's options, in one banner the player can close: the first few lines,
  // then how many more there were (every one is on the console too).
  var shownLines = 6, messageCount = 0;
  var lines = document.getElementById('message-lines');
  page.messages.querySelector('button').addEventListener('click', function () { page.messages.hidden = true; });
  function showMessage(text) {
    ++messageCount;
    if (messageCount <= shownLines) {
      var line = document.createElement('div');
      line.textContent = text;
      lines.appendChild(line);
    } else {
      var more = document.getElementById('message-more') || lines.appendChild(document.createElement('div'));
      more.id = 'message-more';
      more.textContent = 'and ' + (messageCount - shownLines) + ' more';
    }
    page.messages.hidden = false;
  }
  /// A short line over the game that goes by itself (a few seconds).
  var noticeTimer = 0;
  function showNotice(text) {
    var notice = document.getElementById('notice');
    notice.textContent = text;
    notice.hidden = false;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(function () { notice.hidden = true; }, 5000);
  }
  Module.twotapsShowNotice = showNotice;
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
  // The game's WebGL picture is kept from frame to frame, so that a frame draws only where it
  // changed (the program checks that the browser kept it: platform/render/web/back_buffer.cpp).
  var getContext = Module.canvas.getContext;
  Module.canvas.getContext = function (type, attributes) {
    if (/^(experimental-)?webgl/.test(type))
      attributes = Object.assign({}, attributes, { preserveDrawingBuffer: true });
    return getContext.call(this, type, attributes);
  };
  Module.twotapsShowMessage = showMessage;
  // The game's log reaches the standard error, its errors marked "error: "; the runtime's own
  // warnings start with "warning:".
  Module.print = function (text) { console.log(text); };
  Module.printErr = function (text) {
    if (/^error: /.test(text)) console.error(text);
    else if (/^warning:/i.test(text)) console.warn(text);
    else console.log(text);
  };

  // Start-up and frame figures: the first frame's time since navigation, and (when a test sets
  // Module.twotapsFrameTimes to an array) each frame's length of work in milliseconds.
  var frameStart = 0;
  Module.preMainLoop = function () { frameStart = performance.now(); };
  Module.postMainLoop = function () {
    var now = performance.now();
    if (Module.twotapsFirstFrameMs === undefined) {
      Module.twotapsFirstFrameMs = now;
      document.getElementById('loading').hidden = true;
    }
    if (Module.twotapsFrameTimes) Module.twotapsFrameTimes.push(now - frameStart);
  };
  Module.preRun = Module.preRun || [];
  // The deployment file (web/loader.js) is read before main runs.
  Module.preRun.push(function () {
    if (!Module.twotapsDeploymentRead || Module.twotapsDeployment) return;
    addRunDependency('twotaps-deployment');
    Module.twotapsDeploymentRead.then(function () { removeRunDependency('twotaps-deployment'); });
  });
  // The fonts and other files the loader fetched, at their paths, before main runs.
  Module.preRun.push(function () {
    var paths = Object.keys(Module.twotapsFiles || {});
    if (!paths.length) return;
    addRunDependency('twotaps-files');
    Promise.all(paths.map(function (path) {
      return Module.twotapsFiles[path].then(function (bytes) {
        FS.mkdirTree(path.slice(0, path.lastIndexOf('/')));
        FS.writeFile(path, bytes, { canOwn: true });
      });
    })).then(function () { removeRunDependency('twotaps-files'); }, function () { /* the loader says so */ });
  });
  // The text box for phones' on-screen keyboards and input methods (platform/window's
  // page_text_input): while a field of the game has the focus, an invisible input lies over it,
  // focused and holding the field's text selected, so that the keyboard opens and typing
  // replaces the text. Each change (IME composition included) goes to the game as the field's
  // whole text; keys typed there stay there (the game's own key handling does not see them).
  var box = document.createElement('input');
  box.id = 'textbox';
  box.type = 'text';
  box.setAttribute('autocomplete', 'off');
  box.setAttribute('autocorrect', 'off');
  box.setAttribute('spellcheck', 'false');
  box.setAttribute('enterkeyhint', 'done');
  box.setAttribute('aria-label', 'Your name');
  box.hidden = true;
  document.body.appendChild(box);
  var typing = { active: false, composing: false, limit: 0, rect: null };
  /// The start of `text` that fits `limit` UTF-16 units, never half of a surrogate pair.
  function fit(text, limit) {
    if (!limit || text.length <= limit) return text;
    var end = limit;
    if (end > 0 && /[\uD800-\uDBFF]/.test(text.charAt(end - 1))) end--;
    return text.slice(0, end);
  }
  function sendText() {
    if (!typing.active || !Module._twotaps_web_text) return;
    if (!typing.composing) {
      var fitted = fit(box.value, typing.limit);
      if (fitted !== box.value) box.value = fitted;
    }
    Module.ccall('twotaps_web_text', null, ['string'], [fit(box.value, typing.limit * 2)]);
  }
  box.addEventListener('input', sendText);
  box.addEventListener('compositionstart', function () { typing.composing = true; });
  box.addEventListener('compositionend', function () { typing.composing = false; sendText(); });
  ['keydown', 'keyup', 'keypress'].forEach(function (type) {
    box.addEventListener(type, function (e) {
      e.stopPropagation();
      if (type !== 'keydown' || e.isComposing || !typing.active) return;
      if (e.key === 'Enter' || e.key === 'Escape') {
        e.preventDefault();
        sendText();
        Module._twotaps_web_text_key(e.key === 'Enter' ? 1 : 2);
      }
    });
  });
  function place(rect) {
    var canvas = Module.canvas.getBoundingClientRect();
    box.style.left = canvas.left + rect[0] + 'px';
    box.style.top = canvas.top + rect[1] + 'px';
    box.style.width = Math.max(1, rect[2]) + 'px';
    box.style.height = Math.max(1, rect[3]) + 'px';
  }
  Module.twotapsTextInput = {
    show: function (x, y, width, height, text, limit) {
      typing.active = true;
      typing.limit = limit;
      typing.rect = [x, y, width, height];
      box.hidden = false;
      box.value = text;
      place(typing.rect);
      box.focus({ preventScroll: true });
      box.select();
    },
    hide: function () {
      typing.active = false;
      typing.rect = null;
      box.blur();
      box.hidden = true;
    },
    /// The game left out characters its fonts cannot draw: the box keeps what the field has.
    refused: function (kept, dropped) {
      if (!typing.composing) box.value = kept;
      showNotice('This game cannot show ' + dropped + ' on this page, so it was left out of the name.');
    },
  };
  // A tap on the focused field opens the keyboard again once the player closed it (a phone's
  // keyboard opens only from a tap).
  window.addEventListener('touchend', function (e) {
    var t = e.changedTouches && e.changedTouches[0];
    if (!typing.active || !t || document.activeElement === box) return;
    var canvas = Module.canvas.getBoundingClientRect(), r = typing.rect;
    var x = t.clientX - canvas.left, y = t.clientY - canvas.top;
    if (x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3]) box.focus({ preventScroll: true });
  }, true);

  // Browsers keep sound off until a gesture: resume the audio context on the first ones.
  function unlockAudio() {
    var sdl = Module.SDL2;
    if (sdl && sdl.audioContext && sdl.audioContext.state !== 'running') sdl.audioContext.resume();
  }
  ['pointerdown', 'touchend', 'keydown'].forEach(function (type) {
    window.addEventListener(type, unlockAudio, true);
  });

  // The screen's safe area (a notch, the gesture bar, rounded corners) in CSS pixels, measured
  // through a hidden element padded by env(safe-area-inset-*): the program keeps its buttons and
  // labels clear of it (src/platform/window/web/safe_area.cpp reads Module.twotapsSafeArea).
  var safeProbe = document.createElement('div');
  safeProbe.style.cssText = 'position: fixed; left: 0; top: 0; visibility: hidden; pointer-events: none; ' +
    'padding: env(safe-area-inset-top) env(safe-area-inset-right) env(safe-area-inset-bottom) env(safe-area-inset-left)';
  document.documentElement.appendChild(safeProbe);
  function measureSafeArea() {
    var style = getComputedStyle(safeProbe);
    Module.twotapsSafeArea = {
      top: parseFloat(style.paddingTop) || 0, right: parseFloat(style.paddingRight) || 0,
      bottom: parseFloat(style.paddingBottom) || 0, left: parseFloat(style.paddingLeft) || 0,
    };
  }
  measureSafeArea();
  window.addEventListener('resize', measureSafeArea);
  window.addEventListener('orientationchange', measureSafeArea);

  // The back gesture / back button: Escape, and stay on the page.
  history.pushState({ twotaps: true }, '');
  window.addEventListener('popstate', function () {
    history.pushState({ twotaps: true }, '');
    if (Module._twotaps_web_back) Module._twotaps_web_back();
  });
  ['contextmenu', 'selectstart', 'dragstart'].forEach(function (type) {
    window.addEventListener(type, function (e) { if (e.target !== box) e.preventDefault(); });
  });
  window.addEventListener('error', function (e) { fatal('twotaps stopped: ' + e.message); });
})();
