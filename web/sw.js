// The page's service worker: keeps one build's files for offline play. web/site.mjs writes the
// build's version (a hash of all its files) and the list of its files into the copy it serves,
// so a new deployment is a new worker with a cache of its own. The files' names carry their
// content's hash and index.html names the exact program, WebAssembly and fonts it goes with, so a
// page never mixes the files of two builds: an open page keeps the worker (and the cache) it
// started with until every tab of it is closed; the old cache goes when the new worker takes over.
var version = '{{VERSION}}';
var files = {{FILES}};
var cacheName = 'twotaps-' + version;

self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(cacheName).then(function (cache) { return cache.addAll(files); }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (name) {
      return name.indexOf('twotaps-') === 0 && name !== cacheName && name !== deploymentCache;
    }).map(function (name) { return caches.delete(name); }));
  }).then(function () { return self.clients.claim(); }));
});

/// The page itself: from the network when it answers within a few seconds (so a new deployment
/// is seen at once), else this build's copy; at once from the copy when the browser knows it is
/// offline.
function page(request) {
  var fromCache = function () {
    return caches.open(cacheName).then(function (cache) { return cache.match('./'); });
  };
  if (self.navigator && self.navigator.onLine === false) {
    return fromCache().then(function (cached) { return cached || fetch(request); });
  }
  var timeout = new Promise(function (resolve) { setTimeout(resolve, 4000); });
  var network = fetch(request).then(function (response) { return response.ok ? response : undefined; },
    function () { return undefined; });
  return Promise.race([network, timeout]).then(function (response) {
    return response || fromCache().then(function (cached) { return cached || network; });
  });
}

/// The deployment file (where the page's server is): always from the network, so that an
/// operator's change is seen at once; the last copy received only when the network fails, so that
/// a page started offline still knows its server (and keeps its submissions for it).
var deploymentCache = 'twotaps-deployment';
function deployment(request) {
  return fetch(request).then(function (response) {
    var copy = response.clone();
    caches.open(deploymentCache).then(function (cache) {
      return response.ok ? cache.put(request.url, copy) : response.status === 404 ? cache.delete(request.url) : null;
    });
    return response;
  }, function (error) {
    return caches.open(deploymentCache).then(function (cache) { return cache.match(request.url); })
      .then(function (cached) { if (cached) return cached; throw error; });
  });
}

self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  if (new URL(request.url).pathname.endsWith('/config.json')) {
    event.respondWith(deployment(request));
    return;
  }
  if (request.mode === 'navigate') {
    event.respondWith(page(request).then(function (response) {
      return response || Response.error();
    }));
    return;
  }
  // Everything else: this build's copy, or the network (a newer page's files).
  event.respondWith(caches.open(cacheName).then(function (cache) {
    return cache.match(request, { ignoreSearch: true }).then(function (cached) { return cached || fetch(request); });
  }));
});
