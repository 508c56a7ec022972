// sw.js -- the offline copy of the game. Installing this worker caches every file of the build;
// afterwards the game loads from that cache, with or without a network. The build id below
// changes with every build (the build writes it from the files' checksums), so a new build
// installs a new cache and the old one is deleted once the new one is in charge.
"use strict";

const BUILD = "@BUILD_ID@";
const CACHE = "brainrun-" + BUILD;
const FILES = [
  "./",
  "index.html",
  "boot.js",
  "brainrun.js",
  "brainrun.wasm",
  "brainrun.data",
  "manifest.webmanifest",
  "config.json",
  "icons/icon-192.png",
  "icons/icon-512.png",
];

self.addEventListener("install", (event) => {
  event.waitUntil(
    caches.open(CACHE)
      .then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: "reload" }))))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches.keys()
      .then((keys) => Promise.all(keys.filter((k) => k.startsWith("brainrun-") && k !== CACHE).map((k) => caches.delete(k))))
      .then(() => self.clients.claim()),
  );
});

// The game's files come from the cache; the page's address may carry options (?autoplay=1), which
// do not make it another file. Anything not cached goes to the network as usual.
self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET") return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  event.respondWith(
    caches.open(CACHE).then((cache) =>
      cache.match(request, { ignoreSearch: true }).then((hit) => hit || fetch(request)),
    ),
  );
});
