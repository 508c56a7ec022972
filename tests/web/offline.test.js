// offline.test.js -- after the first visit the page plays with no network: its service worker
// serves the whole build from its cache, the address's options included.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

test("after the first visit the game loads and plays offline", { timeout: 120000 }, async () => {
  const server = await h.startServer();
  const browser = await h.startBrowser();
  const page = await h.openPage(browser);
  try {
    await page.goto(server.url);
    await h.waitFor("the first frame", () => page.eval("brainrun.times.firstFrame"), 30000);
    // The worker has cached every file once it is active and in charge of the page.
    await h.waitFor("the offline copy", () => page.eval(
      "navigator.serviceWorker.ready.then(() => !!navigator.serviceWorker.controller)"), 30000);
    const { Network } = page.client;
    await Network.enable();
    await Network.emulateNetworkConditions({ offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    server.stop();  // and the server is gone too
    await page.goto(server.url + "?seed=7");
    await h.waitFor("the first frame offline", () => page.eval("brainrun.times.firstFrame"), 30000);
    await h.waitFor("the first screen offline", async () => ((await page.report()) || { screens: [] }).screens.length > 0, 10000);
    assert.deepEqual(page.errors(), []);
  } finally {
    await page.close();
    await browser.stop();
  }
});
