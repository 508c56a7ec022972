// page.test.js -- the game's page in headless Chromium, played by touch as on a phone held
// upright (540x960): it loads without a console error and draws WebGL 2 frames; the protocol's
// touch events get through the consent and start screens, run the runner and steer it; settings
// stored before a reload are there after it. One browser profile for the whole file, in order.
"use strict";

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const h = require("./harness");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const shots = process.env.BRAINRUN_WEB_SHOTS || path.join(h.root, "build/web/test-output");

// Where a player would tap: the middle of the biggest green button on the screen (the consent
// popup's Accept is bigger than its Terms and Privacy buttons; the start screen's Play is its only
// green button), found in a screenshot as a person finds it, so a layout change moves the tap too.
function biggestGreenButton(png) {
  const img = h.decodePng(png);
  const step = 3;
  const w = Math.floor(img.width / step), hgt = Math.floor(img.height / step);
  const green = new Uint8Array(w * hgt);
  for (let y = 0; y < hgt; ++y) {
    for (let x = 0; x < w; ++x) {
      const i = (y * step * img.width + x * step) * img.channels;
      const r = img.pixels[i], g = img.pixels[i + 1], b = img.pixels[i + 2];
      green[y * w + x] = g >= 150 && g - r >= 60 && g - b >= 60 ? 1 : 0;
    }
  }
  let best = null;
  const seen = new Uint8Array(w * hgt);
  for (let start = 0; start < green.length; ++start) {
    if (!green[start] || seen[start]) continue;
    const stack = [start];
    seen[start] = 1;
    let count = 0, x0 = w, x1 = 0, y0 = hgt, y1 = 0;
    while (stack.length) {
      const c = stack.pop();
      const x = c % w, y = (c - x) / w;
      ++count;
      x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y);
      for (const n of [x > 0 ? c - 1 : -1, x < w - 1 ? c + 1 : -1, y > 0 ? c - w : -1, y < hgt - 1 ? c + w : -1]) {
        if (n >= 0 && green[n] && !seen[n]) {
          seen[n] = 1;
          stack.push(n);
        }
      }
    }
    if (!best || count > best.count) best = { count, x: ((x0 + x1) / 2) * step, y: ((y0 + y1) / 2) * step };
  }
  assert.ok(best && best.count * step * step > 3000, "a green button is on the screen");
  return [Math.round(best.x), Math.round(best.y)];
}

// The asphalt's blue-grey and how much of the picture is street.
function streetShare(png) {
  const img = h.decodePng(png);
  let street = 0;
  const colours = new Set();
  for (let i = 0; i < img.pixels.length; i += img.channels) {
    const r = img.pixels[i], g = img.pixels[i + 1], b = img.pixels[i + 2];
    colours.add(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    if (Math.max(r, g, b) - Math.min(r, g, b) <= 24 && r >= 60 && r <= 150) ++street;
  }
  return { width: img.width, height: img.height, street: street / (img.width * img.height), colours: colours.size };
}

describe("the page on a phone-sized screen", { timeout: 180000 }, () => {
  let server, browser, page;

  before(async () => {
    server = await h.startServer();
    browser = await h.startBrowser();
    page = await h.openPage(browser, { touch: true });
  });
  after(async () => {
    if (page) await page.close();
    if (browser) await browser.stop();
    if (server) server.stop();
  });

  const touch = (type, x, y) =>
    page.client.Input.dispatchTouchEvent({ type, touchPoints: type === "touchEnd" ? [] : [{ x, y, id: 1 }] });
  const tap = async ([x, y]) => {
    await touch("touchStart", x, y);
    await sleep(150);
    await touch("touchEnd");
  };
  const screens = async () => ((await page.report()) || { screens: [] }).screens;
  const state = () => page.eval("brainrun.state()");
  const waitScreen = (name, ms = 10000) =>
    h.waitFor(`the ${name} screen`, async () => (await screens()).includes(name), ms);

  test("loads without a console error and draws WebGL 2 frames", async () => {
    await page.goto(server.url);
    await h.waitFor("the first frame", () => page.eval("brainrun.times.firstFrame"), 30000);
    const gl = await page.eval(
      "(() => { const c = document.getElementById('canvas').getContext('webgl2'); return c && c.getParameter(c.VERSION); })()");
    assert.match(gl || "", /WebGL 2\.0/);
    const frames = (await page.report()).frames;
    await sleep(1000);
    assert.ok((await page.report()).frames > frames, "frames go on being drawn");
    // A fresh profile asks for consent first.
    assert.deepEqual(await screens(), ["GDPRPopup"]);
    assert.deepEqual(page.errors(), []);
  });

  test("touch gets through the consent and start screens, then runs and steers the runner", async () => {
    await tap(biggestGreenButton(await page.screenshot()));
    await waitScreen("StartGameUI");
    await sleep(500);  // the start screen's show effect
    await tap(biggestGreenButton(await page.screenshot()));
    await waitScreen("ScreenGame");
    const start = await state();
    assert.equal(start.state, "Pause");

    // The finger that starts the level stays down: the runner runs down the street (+X) and,
    // the finger not having moved, straight on; then it steers by where the finger is dragged
    // from the point it came down on.
    const before = await state();
    await touch("touchStart", 270, 700);
    await h.waitFor("play", async () => (await state()).state === "Play", 5000);
    // Frames come slowly on a software renderer under load, so each effect gets a few seconds.
    const ran = await h.waitFor("the runner to run", async () => {
      const s = await state();
      return s.runner[0] > before.runner[0] + 3 && s;
    }, 8000);
    assert.ok(Math.abs(ran.runner[2] - before.runner[2]) < 0.3,
      `a finger held still runs the runner straight: it went from z ${before.runner[2]} to ${ran.runner[2]}`);

    // Dragging up and to the right turns it to the right (-Z), up and to the left turns it back.
    await touch("touchMove", 350, 580);
    const right = await h.waitFor("the runner to turn right", async () => {
      const s = await state();
      return s.runner[2] < ran.runner[2] - 0.5 && s;
    }, 5000);
    await touch("touchMove", 190, 580);
    let turning = right;
    const left = await h.waitFor("the runner to turn left", async () => {
      const s = await state();
      // Heading back towards +Z: the lateral place rises again from its lowest point.
      if (s.runner[2] < turning.runner[2]) turning = s;
      return s.runner[2] > turning.runner[2] + 0.5 && s;
    }, 6000);
    assert.ok(left.runner[0] > ran.runner[0], "still running down the street");

    // Level 1 as a player sees it, in the street's colours.
    const png = await page.screenshot(path.join(shots, "level1.png"));
    await touch("touchEnd");
    const seen = streetShare(png);
    assert.equal(seen.width, 540);
    assert.equal(seen.height, 960);
    assert.ok(seen.street > 0.1, `the street covers ${(seen.street * 100).toFixed(1)}% of the screen`);
    assert.ok(seen.colours > 500, `${seen.colours} colours: a drawn scene, not a flat fill`);
    assert.equal(left.dead, false);
    assert.deepEqual(page.errors(), []);
  });

  test("stored settings survive a reload", async () => {
    // The consent given above is stored; a chosen level is stored too. Both are copied to the
    // browser's storage before the reload.
    await page.goto(server.url + "?level=3");
    await h.waitFor("the first frame", () => page.eval("brainrun.times.firstFrame"), 30000);
    await h.waitFor("the settings copied to the browser's storage",
      () => page.eval("brainrun.storage.requested > 0 && brainrun.storage.saved === brainrun.storage.requested"), 10000);
    await page.goto(server.url);
    await h.waitFor("the first frame after the reload", () => page.eval("brainrun.times.firstFrame"), 30000);
    await h.waitFor("the first screen", async () => (await screens()).length > 0, 10000);
    const report = await page.report();
    // Stored level 3 is scene 4 (scene n + 1 for level n), and consent is not asked again.
    assert.deepEqual(report.scenes_loaded.slice(0, 2), [0, 4]);
    assert.notEqual(report.screens[0], "GDPRPopup");
    assert.deepEqual(page.errors(), []);
  });
});
