// measure.js -- the web build's figures: download size (raw and gzip), time to the first frame
// and to a playable level in headless Chromium, and the headless bot's simulation cost per frame
// in the browser against the native release build on the same run.
//   node bench/web/measure.js [--level 30] [--seconds 60] [--seed 3] [--loads 3]
// Needs scripts/build-web.sh and a release build (cmake --preset release && cmake --build
// --preset release --target brainrun). Prints one JSON object.
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const zlib = require("node:zlib");
const { execFileSync } = require("node:child_process");
const h = require("../../tests/web/harness");

const opts = { level: 30, seconds: 60, seed: 3, loads: 3 };
for (let i = 2; i < process.argv.length; i += 2) opts[process.argv[i].replace(/^--/, "")] = Number(process.argv[i + 1]);

function sizes() {
  const out = {};
  let raw = 0, gz = 0;
  for (const f of ["brainrun.wasm", "brainrun.data", "brainrun.js"]) {
    const bytes = fs.readFileSync(path.join(h.site, f));
    const packed = zlib.gzipSync(bytes, { level: 9 }).length;
    out[f] = { raw_mb: bytes.length / 1e6, gzip_mb: packed / 1e6 };
    raw += bytes.length;
    gz += packed;
  }
  out.total = { raw_mb: raw / 1e6, gzip_mb: gz / 1e6 };
  return out;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const result = { sizes: sizes() };
  const server = await h.startServer();
  try {
    // Each load in a fresh browser: nothing cached, as on a first visit.
    const first = [], playable = [];
    for (let i = 0; i < opts.loads; ++i) {
      const browser = await h.startBrowser();
      const page = await h.openPage(browser);
      await page.goto(server.url);
      const t = await h.waitFor("a playable level", async () => {
        const times = await page.eval("brainrun.times");
        return times && times.playable && times;
      }, 30000);
      first.push(t.firstFrame);
      playable.push(t.playable);
      await page.close();
      await browser.stop();
    }
    result.first_frame_ms = { median: median(first), all: first };
    result.playable_ms = { median: median(playable), all: playable };

    // The same headless run of the bot, native and in the browser.
    const data = fs.mkdtempSync(path.join(os.tmpdir(), "brainrun-bench-"));
    const report = path.join(data, "native.json");
    execFileSync(path.join(h.root, "build/release/src/brainrun"), [
      "--headless", "--autoplay", "--level", String(opts.level), "--seed", String(opts.seed),
      "--seconds", String(opts.seconds), "--data-dir", path.join(data, "store"), "--report", report]);
    const native = JSON.parse(fs.readFileSync(report, "utf8"));
    fs.rmSync(data, { recursive: true, force: true });

    const browser = await h.startBrowser();
    const page = await h.openPage(browser);
    await page.goto(`${server.url}?headless=1&autoplay=1&level=${opts.level}&seed=${opts.seed}&seconds=${opts.seconds}`);
    const ended = await h.waitFor("the headless run's end", () => page.eval("brainrun.ended"), 600000, 500);
    await page.close();
    await browser.stop();
    const web = ended.report;
    const levels = (r) => r.levels.map((l) => `${l.level}:${l.outcome}:${l.conversions} conversions`).join(" ");
    result.headless = {
      level: opts.level, seconds: opts.seconds, seed: opts.seed,
      native: { frames: native.frames, sim_ms_per_frame: native.sim_ms_per_frame, levels: levels(native) },
      browser: { frames: web.frames, sim_ms_per_frame: web.sim_ms_per_frame, levels: levels(web) },
      ratio: web.sim_ms_per_frame / native.sim_ms_per_frame,
    };
  } finally {
    server.stop();
  }
  console.log(JSON.stringify(result, null, 2));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
