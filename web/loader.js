// The page's loader, written into index.html by web/site.mjs after the table of the site's files
// (twotapsSite: each file's URL, named after its content, and its size). It fetches the program,
// its WebAssembly and the fonts at once, counts every byte of them on the loading bar, compiles
// the WebAssembly while it arrives, and registers the service worker that keeps the page
// playable offline. web/pre.js takes over once index.js runs.
var Module = { twotapsSite: twotapsSite };
(function () {
  var site = twotapsSite;
  var bar = document.getElementById('bar');
  var status = document.getElementById('status');
  var names = Object.keys(site.files);
  var total = 0, received = {};
  names.forEach(function (name) { total += site.files[name].size; received[name] = 0; });
  var megabytes = function (bytes) { return (bytes / 1e6).toFixed(1); };

  function fail(what, reason) {
    document.getElementById('loading').hidden = true;
    var box = document.getElementById('fatal');
    box.textContent = 'twotaps could not be downloaded (' + what + ': ' + reason + '). Check the connection and reload the page.';
    box.hidden = false;
  }
  function progress() {
    var sum = 0;
    names.forEach(function (name) { sum += received[name]; });
    bar.value = total ? sum / total : 1;
    status.textContent = sum < total ? 'Downloading the game: ' + megabytes(sum) + ' of ' + megabytes(total) + ' MB'
      : 'Starting the game';
  }
  Module.twotapsStatus = function (text) { status.textContent = text; };

  /// The file's body as a stream that counts what arrives (decompressed bytes, as the sizes are).
  function counted(name) {
    return fetch(site.files[name].url).then(function (response) {
      if (!response.ok) throw new Error('HTTP ' + response.status);
      var reader = response.body.getReader();
      return new ReadableStream({
        pull: function (controller) {
          return reader.read().then(function (part) {
            if (part.done) {
              received[name] = site.files[name].size;
              progress();
              controller.close();
              return;
            }
            received[name] = Math.min(site.files[name].size, received[name] + part.value.length);
            progress();
            controller.enqueue(part.value);
          });
        },
      });
    });
  }
  function failed(name) { return function (e) { fail(name, e.message || String(e)); throw e; }; }

  Module.locateFile = function (path) { return site.files[path] ? site.files[path].url : path; };
  // The WebAssembly compiles while it downloads; index.js instantiates it with its imports.
  var compiled = counted('index.wasm').then(function (body) {
    var response = new Response(body, { headers: { 'Content-Type': 'application/wasm' } });
    if (WebAssembly.compileStreaming) return WebAssembly.compileStreaming(response);
    return response.arrayBuffer().then(function (bytes) { return WebAssembly.compile(bytes); });
  }).catch(failed('index.wasm'));
  Module.instantiateWasm = function (imports, receive) {
    // The canvas has at most Module.twotapsPixelRatioCap device pixels per CSS pixel (the page
    // option pixel-ratio, 2 by default): the device pixel ratio SDL asks for is capped there.
    var env = imports.a || imports.env || {};
    Object.keys(env).forEach(function (key) {
      if (env[key] !== window._emscripten_get_device_pixel_ratio) return;
      env[key] = function () { return Math.min(window.devicePixelRatio || 1, Module.twotapsPixelRatioCap || 2); };
    });
    compiled.then(function (module) {
      return WebAssembly.instantiate(module, imports).then(function (instance) { receive(instance, module); });
    }).catch(function (e) { fail('index.wasm', e.message || String(e)); });
    return {};
  };
  // Files the program reads, by their path in its file system (a bundle's parts are cut out of
  // it at their offsets): web/pre.js writes them there.
  Module.twotapsFiles = {};
  names.forEach(function (name) {
    var parts = site.files[name].parts;
    if (!parts) return;
    var bytes = counted(name).then(function (body) {
      return new Response(body).arrayBuffer();
    }).catch(failed(name));
    parts.forEach(function (part) {
      Module.twotapsFiles[part[0]] = bytes.then(function (all) { return new Uint8Array(all, part[1], part[2] - part[1]); });
    });
  });
  // The deployment file beside the page (where its server is: src/app/page_deployment.h), read
  // afresh on every load so that an operator's change is seen at once; none: the game plays on
  // this device only. web/pre.js holds the start until it is in.
  Module.twotapsDeploymentRead = fetch('config.json', { cache: 'no-store', credentials: 'same-origin' }).then(function (response) {
    if (!response.ok) return { status: response.status, text: '' };
    return response.text().then(function (text) { return { status: response.status, text: text.slice(0, 65536) }; });
  }).catch(function () { return { status: 0, text: '' }; }).then(function (found) { Module.twotapsDeployment = found; });
  var script = document.createElement('script');
  script.src = site.files['index.js'].url;
  script.onload = function () { received['index.js'] = site.files['index.js'].size; progress(); };
  script.onerror = function () { fail('index.js', 'not loaded'); };
  document.body.appendChild(script);
  progress();

  // Offline play and installing: the service worker keeps this build's files (web/sw.js).
  if ('serviceWorker' in navigator && (location.protocol === 'https:' || location.hostname === 'localhost' ||
      location.hostname === '127.0.0.1')) {
    window.addEventListener('load', function () {
      navigator.serviceWorker.register(site.serviceWorker).catch(function (e) {
        console.warn('twotaps: offline play is not available (' + (e.message || e) + ')');
      });
    });
  }
})();
