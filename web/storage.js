// Runs inside index.js before the program, after web/pre.js: the data directory (/data) in the
// browser's IndexedDB, through Emscripten's IDBFS, read before main runs and written back after
// every save.
// - One tab saves: the first tab of the site holds the Web Lock "twotaps-saves" for as long as it
//   is open; a second tab plays without saving (its saves would overwrite the first tab's), says
//   so on screen, and offers to take over ("Play here": the first tab finishes its saves, stops
//   saving and lets the lock go; the second reloads and reads the saves afresh).
// - Stored records the page cannot read as files of the data folder (no contents, a FIFO's mode,
//   a time that is not a date, a key outside the folder, a value that is not a record ...) are
//   set aside into the database "twotaps-set-aside" before IDBFS reads the folder, as the desktop
//   sets a damaged file aside as NAME.corrupt: the page starts, and those files start afresh.
//   Should IDBFS still fail, every record is set aside. Said once on screen.
// - Storage that the browser refuses (private browsing) is said once on screen.
(function () {
  var dataDir = '/data';
  var lockName = 'twotaps-saves';
  var storage = { ok: false, readOnly: false, busy: false, again: false, release: null };
  /// Lines for the program to log once it runs (app/web/main.cpp).
  Module.twotapsStorageNotes = [];
  /// Who saves: "this tab", "another tab" (this one plays without saving) or "every tab" (a
  /// browser without Web Locks).
  Module.twotapsSaves = '';

  function sync() {
    if (!storage.ok || storage.readOnly) return;
    if (storage.busy) { storage.again = true; return; }
    storage.busy = true;
    FS.syncfs(false, function (error) {
      storage.busy = false;
      if (error) console.warn('twotaps: saving to browser storage failed: ' + error);
      if (storage.again) { storage.again = false; sync(); }
    });
  }
  Module.twotapsSync = sync;
  /// Resolves once every save so far is in IndexedDB.
  function settled() {
    return new Promise(function (resolve) {
      (function poll() { if (storage.busy || storage.again) setTimeout(poll, 20); else resolve(true); })();
    });
  }
  Module.twotapsStorageSettled = settled;

  /// Why a stored record cannot be a file of the data folder, or '' when it can. The folder holds
  /// files only (the game makes no folders in it).
  function recordProblem(key, value) {
    if (typeof key !== 'string') return 'its key is not a path';
    if (key.indexOf(dataDir + '/') !== 0) return 'it is not in the data folder';
    var name = key.slice(dataDir.length + 1);
    if (!name || name === '.' || name === '..' || /[\/\0]/.test(name)) return 'it is not a file of the data folder';
    if (value === null || typeof value !== 'object') return 'it is not a record';
    if (!(value.timestamp instanceof Date) || !isFinite(value.timestamp.getTime())) return 'its time is not a date';
    if (typeof value.mode !== 'number') return 'it has no mode';
    if (!FS.isFile(value.mode)) return FS.isDir(value.mode) ? 'it is a folder' : 'it is not a regular file';
    // MEMFS keeps a file's bytes in a Uint8Array or an Int8Array (a slice of the heap).
    if (!ArrayBuffer.isView(value.contents) || value.contents instanceof DataView) return 'it has no contents';
    return '';
  }
  Module.twotapsRecordProblem = recordProblem;

  /// Opens a database; done(db, error) once (a connection that comes after a failure is closed).
  function openDatabase(name, version, upgrade, done) {
    var request, answered = false;
    var answer = function (db, error) {
      if (answered) { if (db) db.close(); return; }
      answered = true;
      done(db, error);
    };
    try {
      request = indexedDB.open(name, version);
    } catch (e) {
      answer(null, e);
      return;
    }
    request.onupgradeneeded = function () { upgrade(request.result, request.transaction); };
    request.onsuccess = function () { answer(request.result, null); };
    request.onerror = function (e) { e.preventDefault(); answer(null, request.error); };
    request.onblocked = function () { answer(null, new Error('blocked by another tab')); };
  }

  /// Moves the records `keep` refuses from IDBFS's store into "twotaps-set-aside"; calls
  /// done(list of [key, reason]) once they are out of the way (an empty list when the stores
  /// could not be opened: IDBFS then says what is wrong).
  function setAside(keep, done) {
    // The same schema IDBFS makes, so that its own open finds nothing to upgrade.
    openDatabase(dataDir, IDBFS.DB_VERSION, function (db, transaction) {
      var store = db.objectStoreNames.contains(IDBFS.DB_STORE_NAME) ? transaction.objectStore(IDBFS.DB_STORE_NAME)
        : db.createObjectStore(IDBFS.DB_STORE_NAME);
      if (!store.indexNames.contains('timestamp')) store.createIndex('timestamp', 'timestamp', { unique: false });
    }, function (files, error) {
      if (!files) { done([]); return; }
      var bad = [];
      var read = files.transaction([IDBFS.DB_STORE_NAME], 'readonly').objectStore(IDBFS.DB_STORE_NAME).openCursor();
      read.onerror = function (e) { e.preventDefault(); files.close(); done([]); };
      read.onsuccess = function () {
        var cursor = read.result;
        if (cursor) {
          var why = keep(cursor.key, cursor.value);
          if (why) bad.push({ key: cursor.key, value: cursor.value, why: why });
          cursor.continue();
          return;
        }
        if (!bad.length) { files.close(); done([]); return; }
        openDatabase('twotaps-set-aside', 1, function (db) {
          db.createObjectStore('records', { autoIncrement: true });
        }, function (aside) {
          var kept = aside ? aside.transaction(['records'], 'readwrite') : null;
          var when = new Date();
          if (kept) {
            bad.forEach(function (b) {
              try {
                kept.objectStore('records').add({ key: b.key, reason: b.why, record: b.value, setAside: when });
              } catch (e) { /* a record that cannot be copied is only removed */ }
            });
          }
          var remove = function () {
            if (aside) aside.close();
            var write = files.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
            bad.forEach(function (b) { write.objectStore(IDBFS.DB_STORE_NAME).delete(b.key); });
            write.oncomplete = function () { files.close(); done(bad.map(function (b) { return [String(b.key), b.why]; })); };
            write.onerror = write.onabort = function () { files.close(); done([]); };
          };
          if (kept) { kept.oncomplete = remove; kept.onerror = kept.onabort = remove; } else remove();
        });
      };
    });
  }

  // IDBFS took a failed read of its store for an empty success (its error handler passes the
  // `this` of an arrow function), and the page then stopped with a TypeError; and it kept using a
  // connection the browser had closed. Both mended here, once the library is defined (preRun).
  function mendIdbfs() {
    IDBFS.getRemoteSet = function (mount, callback) {
      var entries = {};
      IDBFS.getDB(mount.mountpoint, function (err, db) {
        if (err) return callback(err);
        try {
          var transaction = db.transaction([IDBFS.DB_STORE_NAME], 'readonly');
          transaction.onerror = function (e) {
            e.preventDefault();
            callback(transaction.error || new Error('the saved files could not be read'));
          };
          transaction.objectStore(IDBFS.DB_STORE_NAME).index('timestamp').openKeyCursor().onsuccess = function (event) {
            var cursor = event.target.result;
            if (!cursor) return callback(null, { type: 'remote', db: db, entries: entries });
            entries[cursor.primaryKey] = { timestamp: cursor.key };
            cursor.continue();
          };
        } catch (e) {
          return callback(e);
        }
      });
    };
    var getDB = IDBFS.getDB;
    IDBFS.getDB = function (name, callback) {
      getDB(name, function (err, db) {
        if (db && !db.twotapsWatched) {
          db.twotapsWatched = true;
          var forget = function () { if (IDBFS.dbs[name] === db) delete IDBFS.dbs[name]; };
          db.onclose = forget;
          db.onversionchange = function () { db.close(); forget(); };
        }
        callback(err, db);
      });
    };
  }

  function sayOnScreen(text) { if (Module.twotapsShowMessage) Module.twotapsShowMessage(text); }
  function noteSetAside(list) {
    if (!list.length) return;
    Module.twotapsStorageNotes.push('Browser storage: ' + list.length + ' saved record(s) could not be read and were set ' +
      'aside in "twotaps-set-aside" (' + list.map(function (e) { return JSON.stringify(e[0]).slice(0, 60) + ': ' + e[1]; })
      .join('; ').slice(0, 400) + '); they start afresh');
    sayOnScreen('Some of the game\'s saved data in this browser could not be read. It was put aside, and that part ' +
      'starts afresh.');
  }
  function blocked(reason) {
    Module.twotapsStorageProblem = reason;
    sayOnScreen('This browser is not keeping saves for this page (private browsing, or storage is blocked): your ' +
      'scores last until you close it.');
  }

  // The line a tab that does not save shows, and its button.
  function tabLine(text, offer) {
    var line = document.getElementById('tabs');
    line.querySelector('span').textContent = text;
    line.querySelector('button').hidden = !offer;
    line.hidden = false;
  }
  var channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel(lockName) : null;
  if (channel) {
    channel.onmessage = function (e) {
      if (e.data !== 'hand over' || !storage.release) return;
      settled().then(function () {
        storage.readOnly = true;
        tabLine('twotaps is playing in another tab now: this tab no longer saves.', false);
        var release = storage.release;
        storage.release = null;
        Module.twotapsSaves = 'another tab';
        release();
      });
    };
  }
  document.querySelector('#tabs button').addEventListener('click', function () {
    if (!channel) return;
    channel.postMessage('hand over');
    navigator.locks.request(lockName, function () {
      location.reload();
      return new Promise(function () {});
    });
  });

  /// Takes the lock for this tab, or finds another tab holding it; then calls next() once. A tab
  /// that was just closed (a reload, a tab closed as another opens) may hold it a moment longer:
  /// the lock is waited for up to 2 s before this tab plays without saving.
  function claimSaves(next) {
    var called = false;
    var go = function () { if (!called) { called = true; next(); } };
    if (!navigator.locks || typeof navigator.locks.request !== 'function' || typeof AbortController !== 'function') {
      Module.twotapsSaves = 'every tab';
      go();
      return;
    }
    var waited = new AbortController();
    var timer = setTimeout(function () { waited.abort(); }, 2000);
    navigator.locks.request(lockName, { signal: waited.signal }, function () {
      clearTimeout(timer);
      Module.twotapsSaves = 'this tab';
      go();
      return new Promise(function (release) { storage.release = release; });
    }).catch(function (e) {
      if (called) return;
      if (e && e.name === 'AbortError') {
        storage.readOnly = true;
        Module.twotapsSaves = 'another tab';
        tabLine('twotaps is open in another tab, which keeps the saves: scores here are not saved.', !!channel);
      } else {
        Module.twotapsSaves = 'every tab';
      }
      go();
    });
  }

  Module.preRun = Module.preRun || [];
  Module.preRun.push(function () {
    if (Module.twotapsStatus) Module.twotapsStatus('Reading your saved games');
    FS.mkdir(dataDir);
    try {
      if (typeof indexedDB === 'undefined' || !indexedDB) throw new Error('no IndexedDB');
      mendIdbfs();
      FS.mount(IDBFS, {}, dataDir);
    } catch (e) {
      blocked(String(e.message || e));
      return;
    }
    addRunDependency('twotaps-data');
    var ready = function () { storage.ok = true; removeRunDependency('twotaps-data'); };
    claimSaves(function () {
      setAside(recordProblem, function (aside) {
        var read = function (again) {
          FS.syncfs(true, function (error) {
            if (!error) { noteSetAside(aside); ready(); return; }
            // Once more (another tab may have been writing), then, should it still fail on
            // something no check foresaw: every record set aside and a fresh start, storage on.
            if (again) { read(false); return; }
            setAside(function () { return 'the folder could not be read (' + String(error.message || error) + ')'; },
              function (all) {
                if (!all.length) {
                  blocked(String(error.message || error));
                  removeRunDependency('twotaps-data');
                  return;
                }
                FS.readdir(dataDir).forEach(function (name) {
                  if (name !== '.' && name !== '..') try { FS.unlink(dataDir + '/' + name); } catch (e) { /* a folder */ }
                });
                noteSetAside(aside.concat(all));
                ready();
              });
          });
        };
        read(true);
      });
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
})();
