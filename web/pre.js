// pre.js -- runs inside the game's loader before the game starts (linked with --pre-js).
//
// - The settings store's folder, /persistent, is IndexedDB through Emscripten's IDBFS: read back
//   before main() runs, and copied out after every committed write (the store calls
//   Module.brainrunSyncStorage). Copies never overlap: a write during a copy asks for one more.
//   Module.brainrunStorage counts writes asked for and written, for the page and its tests.
// - The log: the engine's lines ("[time] [level] text") go to the console at their own level.
// - Module.brainrunTimes: when the first frame was drawn and when the level became playable.
// - config.json: the deployment's settings, read before main() runs.

Module["brainrunTimes"] = Module["brainrunTimes"] || {};

(function () {
  var plain = function (text) {
    return String(text).replace(/\x1b\[[0-9;]*m/g, "");
  };
  var route = function (text) {
    var line = plain(text);
    if (/^\[[^\]]*\] \[error\]/.test(line) || /^brainrun: /.test(line)) console.error(line);
    else if (/^\[[^\]]*\] \[warning\]/.test(line) || /^warning:/i.test(line)) console.warn(line);
    else console.log(line);
  };
  if (!Module["print"]) Module["print"] = route;
  if (!Module["printErr"]) Module["printErr"] = route;
})();

(function () {
  var storage = (Module["brainrunStorage"] = { requested: 0, saved: 0, failed: 0, ready: false });
  var busy = false;
  var again = false;

  function copyOut() {
    if (busy) {
      again = true;
      return;
    }
    busy = true;
    var upTo = storage.requested;
    FS.syncfs(false, function (err) {
      busy = false;
      if (err) {
        storage.failed++;
        console.warn("brainrun: the settings could not be copied to the browser's storage (" + err + ")");
      } else {
        storage.saved = upTo;
      }
      if (again) {
        again = false;
        copyOut();
      }
    });
  }

  Module["brainrunSyncStorage"] = function () {
    storage.requested++;
    copyOut();
  };

  Module["preRun"] = Module["preRun"] || [];
  if (typeof Module["preRun"] === "function") Module["preRun"] = [Module["preRun"]];
  Module["preRun"].push(function () {
    // The deployment's settings (config.json beside the page): the ad network's key reaches the
    // game as the environment variable the desktop game also reads.
    addRunDependency("brainrun-config");
    fetch("config.json")
      .then(function (r) { return r.ok ? r.json() : {}; })
      .catch(function () { return {}; })
      .then(function (config) {
        if (config && typeof config.adsSdkKey === "string" && config.adsSdkKey) ENV["BRAINRUN_ADS_SDK_KEY"] = config.adsSdkKey;
        removeRunDependency("brainrun-config");
      });

    FS.mkdir("/persistent");
    FS.mount(IDBFS, {}, "/persistent");
    addRunDependency("brainrun-storage");
    FS.syncfs(true, function (err) {
      if (err) {
        // Private browsing may refuse IndexedDB: the game still plays, its settings last one visit.
        console.warn("brainrun: the browser's storage cannot be read (" + err + "); settings will not be kept");
      }
      storage.ready = true;
      removeRunDependency("brainrun-storage");
    });
  });
})();
