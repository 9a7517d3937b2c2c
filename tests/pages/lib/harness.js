// One headless Chromium and one browser page per test file, the page folder
// served on loopback, a paused fake clock and the shell double before any
// page script.

const http = require("node:http");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { chromium } = require("playwright-core");
const { installShellDouble } = require("./shell-double");

// The script interface exactly as the GTK backend injects it.
const BRIDGE = fs.readFileSync(path.resolve(__dirname, "../../../src/shell/gtk/bridge.js"), "utf8");

const PAGES = path.resolve(__dirname, "../../../pages");
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8" };

// The network is closed and nothing is to be fetched: without these flags
// Chromium waits on services it cannot reach.
const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// serve(req, res), when given, may answer a request itself (true) before
// the page folder is looked at.
function startServer(serve) {
  const server = http.createServer((req, res) => {
    if (serve && serve(req, res)) return;
    const rel = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/^\/+/, "");
    const file = path.resolve(PAGES, rel);
    if (!file.startsWith(PAGES + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": TYPES[path.extname(file)] || "application/octet-stream" });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve({ server, url: "http://127.0.0.1:" + server.address().port }));
  });
}

// The shell double reads its settings from the page address's fragment, so
// one browser page serves every test of a file: each test loads its page
// afresh, which is much cheaper than a page of its own.
const SHELL_INIT =
  "(" + installShellDouble.toString() + ")((() => {" +
  "const m = /[#&]wsp=([^&]*)/.exec(location.hash);" +
  "return m ? JSON.parse(decodeURIComponent(m[1])) : { label: 'overlay' };" +
  "})(), " + JSON.stringify(BRIDGE) + ");";

// The host of a standalone work card: "board-data" beside the page answers
// with the test's boardData ({status, body}, or a function of the request
// giving one), and a test's boardInput is put where a host would put it.
function boardHost(env) {
  return (req, res) => {
    const p = env.current;
    const { pathname } = new URL(req.url, "http://x");
    if (pathname === "/board-data") {
      const headers = { authorization: req.headers.authorization, cache: req.headers["cache-control"], pragma: req.headers.pragma };
      const reply = p && typeof p.boardData === "function" ? p.boardData(headers) : p && p.boardData;
      if (p) p.dataRequests.push(headers);
      if (!reply) {
        res.writeHead(404).end();
      } else if (reply.drop) {
        res.destroy();
      } else {
        const body = typeof reply.body === "string" ? reply.body : JSON.stringify(reply.body);
        res.writeHead(reply.status || 200, { "content-type": "application/json" }).end(body);
      }
      return true;
    }
    if (pathname === "/board.html" && p && p.boardInput !== undefined) {
      const data = JSON.stringify(p.boardInput).replace(/</g, "\\u003c");
      const html = fs.readFileSync(path.join(PAGES, "board.html"), "utf8");
      res.writeHead(200, { "content-type": TYPES[".html"] });
      res.end(html.replace("<!-- board-input -->", "<script>var boardInput = " + data + ";</script>"));
      return true;
    }
    return false;
  };
}

async function setup() {
  const env = { browser: null, page: null, current: null, loads: 0 };
  const { server, url } = await startServer(boardHost(env));
  // launch() gives every run a fresh temporary profile of its own.
  const browser = await chromium.launch({
    executablePath: process.env.WSP_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
  });
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  const page = await context.newPage();
  // Installed, the clock would still follow real time; paused, it moves
  // only when a test says so. It stays paused across loads.
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await page.addInitScript(SHELL_INIT);
  Object.assign(env, { url, browser, page });
  page.on("pageerror", (e) => env.current && env.current.errors.push(e.message));
  await page.route("**/skin-view.js", (route) => {
    const body = env.current && env.current.skinView;
    if (body === undefined) return route.continue();
    return route.fulfill({ contentType: "text/javascript", body });
  });
  // The shortcut editor's script, when a test gives one; else not found.
  await page.route("**/shortcuts.js", (route) => {
    const body = env.current && env.current.shortcuts;
    if (body === undefined) return route.fulfill({ status: 404, body: "" });
    return route.fulfill({ contentType: "text/javascript", body });
  });
  // A page a test writes itself, served beside the real ones.
  await page.route("**/fixture.html?*", (route) =>
    route.fulfill({ contentType: "text/html; charset=utf-8", body: (env.current && env.current.fixture) || "" })
  );
  env.close = async () => {
    await browser.close();
    await new Promise((r) => server.close(r));
  };
  return env;
}

// Waits in real time (the page's clock is paused) until fn gives a truthy value.
async function until(fn, what, ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

class PageUnderTest {
  constructor(env, skinView) {
    this.env = env;
    this.page = env.page;
    this.errors = [];
    this.skinView = skinView;
    this.dataRequests = []; // requests of "board-data" while this page is current
    env.current = this;
  }

  eval(fn, arg) {
    return this.page.evaluate(fn, arg);
  }

  // Advance the fake clock; animation frames come every 16 ms.
  ms(n) {
    return this.page.clock.runFor(n);
  }

  frames(n = 1) {
    return this.page.clock.runFor(16 * n);
  }

  // The clock is paused, so nothing of this test runs on until the next
  // test loads its own page over it.
  async close() {
    this.env.current = null;
  }

  // Ends running CSS transitions so computed values are the final ones.
  finishTransitions() {
    return this.eval(() => {
      for (const a of document.getAnimations()) if (a instanceof CSSTransition) a.finish();
    });
  }

  // Computed values of the element (or its ::before or ::after, named at the selector's end).
  style(selector, props) {
    return this.eval(
      ([sel, ps]) => {
        const [, base, pseudo] = sel.match(/^(.*?)(::before|::after)?$/);
        const e = document.querySelector(base);
        if (!e) return null;
        const cs = getComputedStyle(e, pseudo || null);
        return Object.fromEntries(ps.map((p) => [p, cs.getPropertyValue(p)]));
      },
      [selector, props]
    );
  }

  count(selector) {
    return this.eval((s) => document.querySelectorAll(s).length, selector);
  }
}

// A page that talks to the shell double.
class ShellPage extends PageUnderTest {
  // A native event: to all windows, or to one label.
  send(name, payload, target) {
    return this.eval(([n, p, t]) => window.__wsp.send(n, p, t === null ? undefined : t), [name, payload === undefined ? null : payload, target === undefined ? null : target]);
  }

  emitted() {
    return this.eval(() => window.__wsp.log.emitted);
  }

  invoked() {
    return this.eval(() => window.__wsp.log.invoked);
  }

  listened() {
    return this.eval(() => window.__wsp.log.listened);
  }

  answer(i, value) {
    return this.eval(([j, v]) => window.__wsp.answer(j, v), [i, value]);
  }

  fail(i, message) {
    return this.eval(([j, m]) => window.__wsp.fail(j, m), [i, message]);
  }
}

// A mark's bytes as numbers: words high byte first. A place is (v + 1024) * 8 in 19 bits, its low word
// at i and its top three bits as place k of a number that the mark holds elsewhere (`tops`).
const word = (b, i) => b[i] * 256 + b[i + 1];
const place = (low, tops, k) => ((((tops >> (3 * k)) & 7) << 16) + low) / 8 - 1024;
const placeAt = (b, i, tops, k) => place(word(b, i), tops, k);

class Overlay extends ShellPage {
  // The native side's answer to "wsp:overlay_ready", trimmed to what a test needs.
  async start({ pack = "brand", enabled = true } = {}) {
    await this.send("wsp:pack", pack);
    await this.send("wsp:enabled", enabled);
  }

  // Where the drawn cursor box is, from its transform.
  box() {
    return this.eval(() => {
      const m = /translate3d\(([-\d.e]+)px, ([-\d.e]+)px/.exec(document.querySelector(".wsp-cursor").style.transform);
      return m ? { x: Number(m[1]), y: Number(m[2]) } : null;
    });
  }

  // The drawn hotspot: the box position plus the hotspot inside the box
  // (the tip mark is always placed there, shown or not).
  async hotspot() {
    const b = await this.box();
    const t = await this.eval(() => {
      const tip = document.querySelector(".wsp-tip");
      return { x: parseFloat(tip.style.left), y: parseFloat(tip.style.top) };
    });
    return b && { x: b.x + t.x, y: b.y + t.y };
  }

  // The 21 bytes of a mark of eight pixels (`spans` of the aids layer, the first of them coloured `tag`),
  // read as the window reads them, and the mark's place; null for anything that is not such a mark.
  async mark(spans, tag) {
    const m = await this.eval(([sel, t]) => {
      const px = [...document.querySelectorAll(sel)].map((e) => {
        const r = e.getBoundingClientRect();
        const rgb = /^rgb\((\d+), (\d+), (\d+)\)$/.exec(getComputedStyle(e).backgroundColor);
        return rgb && r.width === 1 && r.height === 1 ? { x: r.left, y: r.top, rgb: rgb.slice(1).map(Number) } : null;
      });
      if (px.length !== 8 || px.some((p, i) => !p || p.y !== px[0].y || p.x !== px[0].x + i)) return null;
      if (!Number.isInteger(px[0].x) || !Number.isInteger(px[0].y) || px[0].rgb.join() !== t) return null;
      return { at: [px[0].x, px[0].y], b: px.slice(1).flatMap((p) => p.rgb) };
    }, [spans, tag]);
    if (!m || m.b[20] !== m.b.slice(0, 20).reduce((c, v) => c ^ v, 0xa5)) return null;
    return m;
  }

  // The mark that tells the window where and how to draw the focus dot and the halo. Places in px.
  async aids() {
    const m = await this.mark(".wsp-aids > span:not(.wsp-hole):not(.wsp-carry)", "60,90,165");
    if (!m || (m.b[4] & 8) !== 0) return null;
    const { b } = m;
    const tops = ((b[4] >> 4) << 8) | b[19];
    return {
      at: m.at,
      dot: [placeAt(b, 0, tops, 0), placeAt(b, 2, tops, 1)],
      shows: (b[4] & 1) !== 0,
      halo: (b[4] & 2) !== 0,
      reduced: (b[4] & 4) !== 0,
      focus: b.slice(5, 8),
      centre: [placeAt(b, 8, tops, 2), placeAt(b, 10, tops, 3)],
      side: word(b, 12) / 8,
      haloColour: b.slice(14, 18),
      haloOpacity: b[18],
    };
  }

  // The mark that hands the drawn cursor to the window while it carries it. Places in px.
  async carry() {
    const m = await this.mark(".wsp-aids > .wsp-carry", "165,60,90");
    if (!m || m.b[0] > 1 || m.b[18] > 15) return null;
    const { b } = m;
    const tops = word(b, 18);
    return {
      at: m.at,
      on: b[0] === 1,
      hotspot: [placeAt(b, 1, tops, 0), placeAt(b, 3, tops, 1)],
      pointer: [placeAt(b, 5, tops, 2), placeAt(b, 7, tops, 3)],
      lerp: word(b, 9) / 65535,
      box: { x: word(b, 11) - 1024, y: word(b, 13) - 1024, w: b[15], h: b[16] },
      serial: b[17],
    };
  }

  // The body's classes of the moment, without the one the overlay always has.
  bodyClasses() {
    return this.eval(() => [...document.body.classList].filter((c) => c !== "wsp-aids-by-window").sort());
  }
}

async function load(env, p, address, { reducedMotion = false, viewport = { width: 800, height: 600 } }) {
  await env.page.emulateMedia({ reducedMotion: reducedMotion ? "reduce" : "no-preference" });
  const size = env.page.viewportSize();
  if (size.width !== viewport.width || size.height !== viewport.height) await env.page.setViewportSize(viewport);
  // A query of its own makes every address a new document.
  const sep = address.includes("?") ? "&" : "?";
  const [path, hash = ""] = address.split("#");
  await env.page.goto(env.url + "/" + path + sep + "load=" + ++env.loads + (hash ? "#" + hash : ""));
  return p;
}

// label: the window label (null: none, "throws": unreadable).
// late: the shell is there only once the test calls __wsp.appear().
// carries: the window can carry the drawn cursor, as an overlay of the program can.
// skinView: source served in place of skin-view.js.
function openOverlay(env, { label = "overlay", late = false, carries = false, skinView, ...opts } = {}) {
  const cfg = { label, late, carries };
  const o = new Overlay(env, skinView);
  return load(env, o, "index.html#wsp=" + encodeURIComponent(JSON.stringify(cfg)), opts);
}

// Runs the test on the page being opened, checks that the page threw nothing, and closes it.
async function withPage(opening, fn) {
  const p = await opening;
  try {
    await fn(p);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
}

const withOverlay = (env, opts, fn) => withPage(openOverlay(env, opts), fn);

// The settings page in a window of the settings window's size.
// shortcuts: source served as shortcuts.js (default: none, as if missing).
function openSettings(env, { late = false, shortcuts, viewport = { width: 440, height: 740 }, ...opts } = {}) {
  const p = new ShellPage(env);
  p.shortcuts = shortcuts;
  return load(env, p, "settings.html#wsp=" + encodeURIComponent(JSON.stringify({ label: "settings", late })), { viewport, ...opts });
}

// The preview page gets the shell double too, to show that it never uses it.
function openPreview(env, query, opts = {}) {
  return load(env, new PageUnderTest(env), "pack-preview.html" + query, opts);
}

// A work card loaded on its own, as another host serves it. boardData: the
// reply of "board-data" (see boardHost); boardInput: data placed into the
// page; credential: the address's fragment.
class Board extends PageUnderTest {
  constructor(env, { boardData, boardInput }) {
    super(env);
    this.boardData = boardData;
    this.boardInput = boardInput;
  }

  // Whether the set-up succeeded, once it has ended.
  ready() {
    return this.eval(() => window.WSPBoardReady.then(() => true, () => false));
  }

  text(selector) {
    return this.eval((s) => document.querySelector(s).textContent, selector);
  }
}

function openBoard(env, { credential = "", boardData, boardInput, query = "", ...opts } = {}) {
  const b = new Board(env, { boardData, boardInput });
  return load(env, b, "board.html" + query + (credential ? "#" + credential : ""), opts);
}

function openFixture(env, html, opts = {}) {
  const p = new PageUnderTest(env);
  p.fixture = html;
  return load(env, p, "fixture.html", opts);
}

module.exports = { place, until, openBoard, openFixture, setup, openOverlay, withOverlay, withPage, openPreview, openSettings, startServer, CHROMIUM_ARGS, SHELL_INIT, PAGES };
