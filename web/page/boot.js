// boot.js -- the page's side of the game: the loader's settings (canvas, loading bar, errors),
// the offline cache, audio on the first touch, and window.brainrun for the page and its tests:
//   brainrun.report()   the run report (the run under way, or the one that ended) as an object
//   brainrun.state()    the level under way: game state and the runner's place
//   brainrun.ended      {report, exitCode} once a run with an end (?seconds= or ?frames=) is over
//   brainrun.times      when the first frame was drawn and the level became playable (ms)
//   brainrun.storage    settings writes asked for and copied to the browser's storage
"use strict";

(function () {
  var canvas = document.getElementById("canvas");
  var loading = document.getElementById("loading");
  var message = document.getElementById("message");
  var fill = document.getElementById("fill");

  function showError(text) {
    loading.classList.remove("done");
    message.textContent = text;
    message.classList.add("error");
    document.getElementById("bar").style.display = "none";
  }

  var lastError = "";
  var api = (window.brainrun = {
    ended: null,
    report: function () {
      if (!runtimeReady) return null;
      var text = Module.ccall("brainrun_report", "string", [], []);
      return text ? JSON.parse(text) : null;
    },
    // The level under way: {state, runner: [x, y, z], dead}, or {} outside a level.
    state: function () {
      return runtimeReady ? JSON.parse(Module.ccall("brainrun_state", "string", [], [])) : null;
    },
  });
  var runtimeReady = false;

  window.Module = {
    canvas: canvas,
    // The loader reports the content package's download as "Downloading data... (done/total)".
    setStatus: function (text) {
      var m = /\((\d+(?:\.\d+)?)\/(\d+(?:\.\d+)?)\)/.exec(text || "");
      if (m && Number(m[2]) > 0) fill.style.width = Math.min(100, (100 * Number(m[1])) / Number(m[2])) + "%";
    },
    onRuntimeInitialized: function () {
      runtimeReady = true;
      fill.style.width = "100%";
    },
    onAbort: function (what) {
      showError("The game stopped: " + what);
    },
    onBrainrunEnd: function (report, exitCode) {
      api.ended = { report: report ? JSON.parse(report) : null, exitCode: exitCode };
      if (exitCode !== 0 && !api.times.firstFrame) showError("The game could not start. " + lastError);
      window.dispatchEvent(new CustomEvent("brainrun-end", { detail: api.ended }));
    },
  };
  api.times = Module.brainrunTimes = {};

  // Remember the last error line for the message above (pre.js sends the log to the console).
  var consoleError = console.error.bind(console);
  console.error = function () {
    lastError = Array.prototype.join.call(arguments, " ");
    consoleError.apply(null, arguments);
  };

  // The loading screen stays until the first frame is drawn.
  (function waitForFirstFrame() {
    if (api.times.firstFrame) loading.classList.add("done");
    else if (!api.ended) requestAnimationFrame(waitForFirstFrame);
  })();
  Object.defineProperty(api, "storage", { get: function () { return Module.brainrunStorage; } });

  // Browsers start sound only after a gesture: the game's audio context is resumed on the first
  // touch (or click or key), and the listeners stay until it runs.
  function startAudio() {
    var ctx = Module.SDL2 && Module.SDL2.audioContext;
    if (!ctx) return;
    if (ctx.state === "suspended") ctx.resume();
    if (ctx.state === "running") {
      ["touchend", "pointerup", "keydown"].forEach(function (type) {
        window.removeEventListener(type, startAudio, true);
      });
    }
  }
  ["touchend", "pointerup", "keydown"].forEach(function (type) {
    window.addEventListener(type, startAudio, true);
  });

  // A long press opens no menu, a pinch zooms nothing, a drag scrolls nothing.
  document.addEventListener("contextmenu", function (e) { e.preventDefault(); });
  document.addEventListener("gesturestart", function (e) { e.preventDefault(); });
  document.addEventListener("touchmove", function (e) { e.preventDefault(); }, { passive: false });
  document.addEventListener("dblclick", function (e) { e.preventDefault(); });

  // Offline play after the first visit. Service workers need a secure context (https, or
  // localhost/127.0.0.1); elsewhere the game simply loads from the network each time.
  if ("serviceWorker" in navigator && window.isSecureContext) {
    window.addEventListener("load", function () {
      navigator.serviceWorker.register("sw.js").catch(function (err) {
        console.warn("brainrun: no offline copy (" + err + ")");
      });
    });
  }
})();
