// harness.js -- what the browser tests share: the site served on 127.0.0.1, Debian's Chromium
// in headless mode with a fresh profile, and a page driven through the DevTools protocol.
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const CDP = require("chrome-remote-interface");

const root = path.resolve(__dirname, "../..");
const site = process.env.BRAINRUN_WEB_SITE || path.join(root, "build/web/site");
const chromium = process.env.BRAINRUN_CHROMIUM || "/usr/bin/chromium";

// Resolves once `read()` gives something truthy; rejects after `ms` with `what` in the message.
async function waitFor(what, read, ms, every = 50) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await read();
    if (last) return last;
    await new Promise((r) => setTimeout(r, every));
  }
  throw new Error(`timed out after ${ms} ms waiting for ${what}` + (last !== undefined ? ` (last: ${JSON.stringify(last)})` : ""));
}

// Runs `command`, resolves with the process once `pattern` appears in its output.
function startProcess(command, args, pattern, ms) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`${command} did not start within ${ms} ms:\n${output}`));
    }, ms);
    const onData = (chunk) => {
      output += chunk;
      const m = pattern.exec(output);
      if (m) {
        clearTimeout(timer);
        child.stdout.off("data", onData);
        child.stderr.off("data", onData);
        // Keep draining, so a chatty process never blocks on a full pipe.
        child.stdout.resume();
        child.stderr.resume();
        resolve({ child, match: m });
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`${command} exited (${code}) before it was ready:\n${output}`));
    });
  });
}

// The site as a deployment serves it: with a config.json that sets the ad network's key (a key
// made up for the test, of the form the game checks).
async function startServer() {
  if (!fs.existsSync(path.join(site, "brainrun.wasm"))) {
    throw new Error(`no web build in ${site}: scripts/build-web.sh makes it`);
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "brainrun-site-"));
  const config = path.join(dir, "config.json");
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const key = Array.from(require("node:crypto").randomBytes(86), (b) => alphabet[b % alphabet.length]).join("");
  fs.writeFileSync(config, JSON.stringify({ adsSdkKey: key }));
  const { child, match } = await startProcess(
    "python3", [path.join(root, "web/serve.py"), "--dir", site, "--port", "0", "--config", config],
    /serving (http:\/\/\S+)/, 10000);
  child.removeAllListeners("exit");
  return {
    url: match[1],
    stop() {
      child.kill();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// A headless Chromium with a profile of its own: nothing is shared between test files.
async function startBrowser({ width = 540, height = 960 } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "brainrun-chromium-"));
  const args = [
    "--headless=new",
    "--use-angle=swiftshader",
    "--enable-unsafe-swiftshader",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    "--disable-quic",
    "--no-default-browser-check",
    // A page in a background tab or a hidden window is slowed down; these tests time it.
    "--disable-background-timer-throttling",
    "--disable-renderer-backgrounding",
    "--disable-backgrounding-occluded-windows",
    `--user-data-dir=${profile}`,
    `--window-size=${width},${height}`,
    "--remote-debugging-port=0",
    "about:blank",
  ];
  if (typeof process.getuid === "function" && process.getuid() === 0) args.unshift("--no-sandbox");
  const { child, match } = await startProcess(chromium, args, /DevTools listening on ws:\/\/127\.0\.0\.1:(\d+)\//, 30000);
  child.removeAllListeners("exit");
  const port = Number(match[1]);
  return {
    port,
    async stop() {
      const gone = new Promise((r) => child.once("exit", r));
      child.kill();
      await Promise.race([gone, new Promise((r) => setTimeout(r, 5000))]);
      // Its helper processes may still be writing into the profile for a moment.
      for (let i = 0; ; ++i) {
        try {
          fs.rmSync(profile, { recursive: true, force: true });
          break;
        } catch (e) {
          if (i >= 20) throw e;
          await new Promise((r) => setTimeout(r, 250));
        }
      }
    },
  };
}

// A page (the browser's first tab) with its console and errors recorded.
async function openPage(browser, { width = 540, height = 960, touch = false } = {}) {
  const targets = await CDP.List({ port: browser.port });
  const tab = targets.find((t) => t.type === "page");
  const client = await CDP({ port: browser.port, target: tab });
  const { Page, Runtime, Emulation } = client;
  const log = [];
  Runtime.consoleAPICalled(({ type, args }) => {
    log.push({ type, text: args.map((a) => (a.value !== undefined ? String(a.value) : a.description || "")).join(" ") });
  });
  Runtime.exceptionThrown(({ exceptionDetails }) => {
    const e = exceptionDetails;
    log.push({ type: "exception", text: (e.exception && e.exception.description) || e.text });
  });
  client.Log.entryAdded(({ entry }) => {
    log.push({ type: entry.level === "error" ? "error" : "log-" + entry.level, text: `${entry.source}: ${entry.text} ${entry.url || ""}` });
  });
  await Promise.all([Page.enable(), Runtime.enable(), client.Log.enable()]);
  await Emulation.setDeviceMetricsOverride({ width, height, deviceScaleFactor: 1, mobile: touch });
  if (touch) await Emulation.setTouchEmulationEnabled({ enabled: true, maxTouchPoints: 5 });

  const page = {
    client,
    log,
    errors: () => log.filter((l) => l.type === "error" || l.type === "exception" || l.type === "assert"),
    async goto(url) {
      const loaded = Page.loadEventFired();
      await Page.navigate({ url });
      await loaded;
    },
    async reload() {
      const loaded = Page.loadEventFired();
      await Page.reload({ ignoreCache: false });
      await loaded;
    },
    // Evaluates an expression in the page; promises are awaited; the value comes back as JSON.
    async eval(expression) {
      const r = await Runtime.evaluate({ expression, returnByValue: true, awaitPromise: true });
      if (r.exceptionDetails) {
        throw new Error(`page: ${expression}: ${(r.exceptionDetails.exception || {}).description || r.exceptionDetails.text}`);
      }
      return r.result.value;
    },
    report() {
      return this.eval("window.brainrun && brainrun.report()");
    },
    async screenshot(file) {
      const { data } = await Page.captureScreenshot({ format: "png" });
      const png = Buffer.from(data, "base64");
      if (file) {
        fs.mkdirSync(path.dirname(file), { recursive: true });
        fs.writeFileSync(file, png);
      }
      return png;
    },
    close: () => client.close(),
  };
  return page;
}

// Decodes a PNG as Chromium writes its screenshots (8-bit RGB or RGBA, not interlaced) into
// {width, height, channels, pixels}.
function decodePng(png) {
  const zlib = require("node:zlib");
  if (png.readUInt32BE(0) !== 0x89504e47) throw new Error("not a PNG");
  let offset = 8;
  let width = 0, height = 0, channels = 0;
  const idat = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.toString("latin1", offset + 4, offset + 8);
    const data = png.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      const depth = data[8], colour = data[9], interlace = data[12];
      if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0) throw new Error("unsupported PNG layout");
      channels = colour === 6 ? 4 : 3;
    } else if (type === "IDAT") {
      idat.push(data);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = v & 0xff;
    }
  }
  return { width, height, channels, pixels };
}

module.exports = { root, site, waitFor, startServer, startBrowser, openPage, decodePng };
