// Takes pictures of the overlay page drawing each built-in pack over some
// page content (cursor, a click, a selection box), and of the settings page
// in light and dark, for a person to look at.
// Not a test: run `node screenshots.js [folder]` (default /tmp/wisplet-shots).

const fs = require("node:fs");
const path = require("node:path");
const { chromium } = require("playwright-core");
const { startServer, CHROMIUM_ARGS, SHELL_INIT } = require("./lib/harness");

const OUT = process.argv[2] || "/tmp/wisplet-shots";
const PACKS = ["brand", "orange", "poop", "gun", "zen", "plain"];

// Stands in for whatever lies under the transparent overlay.
const BACKDROP = `
  const b = document.createElement("div");
  b.style.cssText = "position:fixed;inset:0;z-index:0;background:#f4f1ea;font:15px/1.6 sans-serif;color:#333;padding:30px 40px";
  b.innerHTML = "<h3 style='margin:0 0 8px'>Notes</h3>" + "The quick brown fox jumps over the lazy dog. ".repeat(14);
  document.body.prepend(b);`;

async function main() {
  fs.mkdirSync(OUT, { recursive: true });
  const { server, url } = await startServer();
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_ARGS });
  const context = await browser.newContext({ viewport: { width: 420, height: 260 }, deviceScaleFactor: 2 });
  await context.addInitScript(SHELL_INIT);
  const page = await context.newPage();
  const send = (n, p) => page.evaluate(([a, b]) => window.__wsp.send(a, b), [n, p === undefined ? null : p]);
  const wait = (ms) => page.waitForTimeout(ms);

  for (const pack of PACKS) {
    await page.goto(url + "/index.html");
    await page.evaluate(BACKDROP);
    await send("wsp:pack", pack);
    await send("wsp:enabled", true);
    await send("wsp:selection", { x: 150, y: 120, w: 120, h: 22 });
    await send("wsp:cursor", { x: 80, y: 200 });
    await wait(400);
    await page.screenshot({ path: path.join(OUT, `${pack}-rest.png`) });
    // A click right after a move, before the pointer counts as idle.
    await send("wsp:cursor", { x: 82, y: 200 });
    await wait(60);
    await send("wsp:click", { x: 82, y: 200 });
    await wait(170);
    await page.screenshot({ path: path.join(OUT, `${pack}-click.png`) });
    await wait(230);
    await page.screenshot({ path: path.join(OUT, `${pack}-click-late.png`) });
    await send("wsp:cursor", { x: 160, y: 210 });
    await wait(30);
    await page.screenshot({ path: path.join(OUT, `${pack}-moving.png`) });
    await wait(500);
    await send("wsp:precision", true);
    await wait(300);
    await page.screenshot({ path: path.join(OUT, `${pack}-precision.png`) });
    await send("wsp:precision", false);
    await send("wsp:spotlight", true);
    await wait(400);
    await page.screenshot({ path: path.join(OUT, `${pack}-spotlight.png`) });
  }

  // Close-ups of every cursor at 4x, side by side.
  const zoom = await browser.newContext({ viewport: { width: 420, height: 80 }, deviceScaleFactor: 4 });
  await zoom.addInitScript(SHELL_INIT);
  const z = await zoom.newPage();
  await z.goto(url + "/index.html");
  await z.evaluate(() => (document.body.style.background = "#fff"));
  for (const [i, pack] of PACKS.entries()) {
    await z.evaluate(
      ([id, x]) => {
        const s = document.createElement("div");
        s.style.cssText = `position:fixed;left:${x - 30}px;top:10px;width:60px;height:60px`;
        s.innerHTML = `<svg viewBox="0 0 48 48" width="60" height="60">${window.WSP_PACKS[id].cursor.svg}</svg>`;
        document.body.appendChild(s);
        const dot = document.createElement("div");
        const h = window.WSP_PACKS[id].cursor.hotspot;
        dot.style.cssText = `position:fixed;left:${x - 30 + (h.x / 48) * 60 - 1.5}px;top:${10 + (h.y / 48) * 60 - 1.5}px;width:3px;height:3px;background:#0a0;border-radius:50%`;
        document.body.appendChild(dot);
      },
      [pack, 40 + i * 68]
    );
  }
  await z.screenshot({ path: path.join(OUT, "cursors.png") });

  // The settings page as the settings window shows it, with a skin, a message, the help open and the
  // shortcut panel open on a notice, one combination recording.
  for (const scheme of ["light", "dark"]) {
    const ctx = await browser.newContext({ viewport: { width: 440, height: 740 }, colorScheme: scheme });
    await ctx.addInitScript(SHELL_INIT);
    const sp = await ctx.newPage();
    await sp.goto(url + "/settings.html#wsp=" + encodeURIComponent(JSON.stringify({ label: "settings" })));
    await sp.evaluate(() => {
      const skins = [["skin-0f8fad5b-d9cb-469f-a165-70867728950e", "小星星"]];
      window.__wsp.send("wsp:state", {
        enabled: false, precision: true, hide_real: false, spotlight: false, present_auto: false, sel_hi: false,
        autostart: true, lerp: 0.3, scale: 1.8, preferences: { pack: "gun" }, skins, version: "0.9.4",
        shortcuts: {
          bindings: { cycle: "Alt+Super+KeyC", hide_real: "", precision: "Ctrl+Shift+Digit1", sel_hi: "F5", spotlight: "Alt+Super+KeyS", toggle_enabled: "Alt+Super+KeyX" },
          errors: { spotlight: "该组合键无法使用，请换一个" },
          defaults: {},
          mac: true,
        },
      });
      window.__wsp.send("wsp:operation_error", "设置文件无法写入");
    });
    await sp.click("#sel_hi");
    await sp.click("#shortcut-rows .shortcut-row:nth-child(2) .shortcut-key");
    await sp.evaluate(() => window.__wsp.answer(window.__wsp.log.invoked.length - 1, null));
    await sp.hover('#packs [data-id="poop"]');
    await wait(800);
    await sp.screenshot({ path: path.join(OUT, `settings-${scheme}.png`), fullPage: true });
    await ctx.close();
  }

  await boardShots(browser, url);

  await browser.close();
  server.close();
  console.log("screenshots in " + OUT);
}

// Inside the arrow outline on the 128 canvas (its tip at 16, 12).
function arrow(x, y) {
  const pts = [[16, 12], [16, 104], [40, 80], [58, 118], [76, 110], [58, 74], [92, 74]];
  let inside = false;
  for (let i = 0, j = pts.length - 1; i < pts.length; j = i++) {
    const [xi, yi] = pts[i];
    const [xj, yj] = pts[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// The work card of a skin with every feature, standalone and received, at
// the three widths of its layout, then played with in the narrowest.
async function boardShots(browser, url) {
  const { png } = require("./lib/skins");
  const eyes = (x, y) => Math.hypot(x - 36, y - 62) < 6 || Math.hypot(x - 50, y - 66) < 6;
  const images = {
    "assets/body.png": png({ rgba: [255, 172, 71, 255], shape: arrow }),
    "assets/eyes.png": png({ rgba: [41, 39, 32, 255], shape: eyes }),
    "assets/star.png": png({ rgba: [255, 200, 40, 255] }),
    "assets/leaf.png": png({ rgba: [60, 170, 110, 220] }),
  };
  const bounce = { event: "click", duration: 420, frames: [{ offset: 0 }, { offset: 0.5, y: -6, scale: 1.1 }, { offset: 1 }] };
  const nod = { event: "idle", duration: 900, frames: [{ offset: 0 }, { offset: 0.45, angle: -8 }, { offset: 1 }] };
  const data = {
    id: "0f8fad5b-d9cb-469f-a165-70867728950e",
    revision: 3,
    received: 3,
    bundle: {
      skin: {
        formatVersion: 1,
        name: "薄荷小箭头",
        author: "阿青",
        cursor: {
          size: 48,
          hotspot: [6, 4.5],
          layers: [
            { asset: "assets/body.png", motion: "float", duration: 1400, actions: [bounce] },
            { asset: "assets/eyes.png", actions: [nod] },
          ],
        },
        click: { asset: "assets/star.png", count: 8 },
        trail: { asset: "assets/leaf.png", spacing: 18, size: 10 },
        companion: { asset: "assets/leaf.png", count: 2, size: 14, radius: 30, period: 2400 },
        selection: { color: "#2f8f6b", asset: "assets/star.png" },
      },
      images,
    },
  };
  for (const width of [960, 620, 430]) {
    const ctx = await browser.newContext({ viewport: { width, height: 800 } });
    const page = await ctx.newPage();
    await page.route("**/board-data", (route) => route.fulfill({ contentType: "application/json", body: JSON.stringify(data) }));
    await page.goto(url + "/board.html#shot");
    await page.evaluate(() => window.WSPBoardReady);
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(OUT, `board-${width}.png`), fullPage: true });
    if (width === 430) {
      // Played with: the pointer in the play area, the sample selected, a click.
      await page.locator("#play").scrollIntoViewIfNeeded();
      const hit = await page.locator("#hit").boundingBox();
      await page.mouse.move(hit.x - 20, hit.y + 40);
      await page.mouse.move(hit.x + 60, hit.y + 10, { steps: 12 });
      await page.mouse.click(hit.x + 40, hit.y + 12);
      await page.evaluate(() => {
        const r = document.createRange();
        r.selectNodeContents(document.getElementById("sample").firstChild);
        getSelection().removeAllRanges();
        getSelection().addRange(r);
      });
      await page.waitForTimeout(120);
      await page.screenshot({ path: path.join(OUT, "board-430-play.png") });
      await page.click("#theme");
      await page.waitForTimeout(300);
      await page.screenshot({ path: path.join(OUT, "board-430-dark.png") });
    }
    await ctx.close();
  }

  // In the settings window's dialog, answered by skin_board.
  const ctx = await browser.newContext({ viewport: { width: 440, height: 740 } });
  await ctx.addInitScript(SHELL_INIT);
  const sp = await ctx.newPage();
  await sp.goto(url + "/settings.html#wsp=" + encodeURIComponent(JSON.stringify({ label: "settings" })));
  await sp.evaluate((id) => {
    window.__wsp.send("wsp:state", { enabled: true, preferences: { pack: "brand" }, skins: [["skin-" + id, "薄荷小箭头"]], shortcuts: {} });
  }, data.id);
  await sp.click(".view-work");
  await sp.waitForFunction(() => window.__wsp.log.invoked.some((c) => c.command === "skin_board"));
  await sp.evaluate((d) => window.__wsp.answer(window.__wsp.log.invoked.findIndex((c) => c.command === "skin_board"), d), data);
  await sp.waitForTimeout(500);
  await sp.screenshot({ path: path.join(OUT, "board-dialog.png") });
  await ctx.close();

  // Standalone, still on its way, and a card that cannot open.
  for (const [name, reply] of [
    ["waiting", { status: 200, body: JSON.stringify({ ...data, received: 2 }) }],
    ["failed", { status: 403, body: "{}" }],
  ]) {
    const c = await browser.newContext({ viewport: { width: 430, height: 800 } });
    const page = await c.newPage();
    await page.route("**/board-data", (route) => route.fulfill({ contentType: "application/json", ...reply }));
    await page.goto(url + "/board.html#shot");
    await page.evaluate(() => window.WSPBoardReady.catch(() => {}));
    await page.waitForTimeout(200);
    await page.screenshot({ path: path.join(OUT, `board-${name}.png`) });
    await c.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
