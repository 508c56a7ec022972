// autoplay.test.js -- ?autoplay=1 in headless Chromium: the built-in bot plays the page as a
// player would, in real time, and the run report the page reads says it won level 1.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

test("?autoplay=1 wins level 1 and the report says so", { timeout: 180000 }, async () => {
  const server = await h.startServer();
  const browser = await h.startBrowser();
  const page = await h.openPage(browser);
  try {
    // Level 1 takes the bot about 36 s of game time; the run ends 50 s in, early in level 2.
    await page.goto(server.url + "?autoplay=1&seconds=50&seed=3");
    const ended = await h.waitFor("the run's end", () => page.eval("brainrun.ended"), 150000, 500);
    assert.equal(ended.exitCode, 0);
    const levels = ended.report.levels;
    assert.ok(levels.length >= 1, "a level was recorded");
    assert.equal(levels[0].level, 1);
    assert.equal(levels[0].outcome, "win", JSON.stringify(levels[0]));
    assert.ok(ended.report.screens.includes("ScreenWin"));
    // The page reads the same report after the end.
    assert.deepEqual((await page.report()).levels, levels);
    assert.deepEqual(page.errors(), []);
  } finally {
    await page.close();
    await browser.stop();
    server.stop();
  }
});
