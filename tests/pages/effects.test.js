// Click effects, the selection box, and the actions and trail of custom skins.

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { setup, withOverlay: inOverlay } = require("./lib/harness");
const { bundle, dataUrl } = require("./lib/skins");

let env;
before(async () => (env = await setup()));
after(() => env.close());

const withOverlay = (opts, fn) => inOverlay(env, opts, fn);

async function ready(o, pack) {
  await o.start({ pack });
  await o.send("wsp:cursor", { x: 400, y: 300 });
  await o.frames(1);
}

const particles = (o, cls) =>
  o.eval(
    (c) =>
      [...document.querySelectorAll(".wsp-extra > .wsp-particle." + c)].map((e) => ({
        left: e.style.left,
        top: e.style.top,
        dx: e.style.getPropertyValue("--dx"),
        dy: e.style.getPropertyValue("--dy"),
        rot: e.style.getPropertyValue("--rot"),
        delay: getComputedStyle(e).animationDelay,
        text: e.textContent,
        children: e.children.length,
        svg: !!e.querySelector("svg[viewBox='0 0 24 24']"),
      })),
    cls
  );

const artClasses = (o) => o.eval(() => [...document.querySelector(".wsp-art").classList].sort());

// Adds plain children to the extras layer; they are no particles, so only
// the 128-children cap sees them.
const fillExtras = (o, n) =>
  o.eval((k) => {
    const extra = document.querySelector(".wsp-extra");
    for (let i = 0; i < k; i++) extra.appendChild(document.createElement("i"));
  }, n);

describe("sparks", () => {
  test("a brand click: eight sparks on the ring, odd ones turned, gone after 720 ms", () =>
    withOverlay({}, async (o) => {
      await ready(o, "brand");
      await o.send("wsp:click", { x: 250, y: 180 });
      const sparks = await particles(o, "wsp-spark");
      assert.equal(sparks.length, 8);
      sparks.forEach((s, i) => {
        const angle = (i / 8) * 2 * Math.PI + (i % 2 ? 0.4 : 0);
        const dist = [26, 38, 50][i % 3];
        assert.equal(s.left, "250px");
        assert.equal(s.top, "180px");
        assert.equal(s.dx, Math.round(Math.cos(angle) * dist) + "px", `spark ${i} dx`);
        assert.equal(s.dy, Math.round(Math.sin(angle) * dist) + "px", `spark ${i} dy`);
        assert.equal(s.delay, ["0s", "0.03s", "0.06s"][i % 3]);
        assert.ok(s.svg, "the star wrapped on a 24 canvas");
      });
      assert.deepEqual(await artClasses(o), ["is-squish", "wsp-art"]);
      await o.ms(719);
      assert.equal(await o.count(".wsp-spark"), 8);
      await o.ms(1);
      assert.equal(await o.count(".wsp-spark"), 0);
    }));

  for (const { existing, expected } of [
    { existing: 0, expected: 8 },
    { existing: 125, expected: 3 },
    { existing: 127, expected: 1 },
    { existing: 128, expected: 0 },
    { existing: 140, expected: 0 },
  ]) {
    test(`with ${existing} children in the extras layer a click adds ${expected} sparks`, () =>
      withOverlay({}, async (o) => {
        await ready(o, "brand");
        await fillExtras(o, existing);
        await o.send("wsp:click", { x: 100, y: 100 });
        const sparks = await particles(o, "wsp-spark");
        assert.equal(sparks.length, expected);
        // A short ring is still a whole ring.
        sparks.forEach((s, i) => {
          const angle = (i / expected) * 2 * Math.PI + (i % 2 ? 0.4 : 0);
          assert.equal(s.dx, Math.round(Math.cos(angle) * [26, 38, 50][i % 3]) + "px");
        });
      }));
  }

  test("sixteen quick clicks fill the layer to 128; the next adds none", () =>
    withOverlay({}, async (o) => {
      await ready(o, "brand");
      for (let i = 0; i < 16; i++) {
        await o.send("wsp:click", { x: 100 + i, y: 100 });
        await o.ms(20);
      }
      assert.equal(await o.count(".wsp-extra > *"), 128);
      await o.send("wsp:click", { x: 300, y: 100 });
      assert.equal(await o.count(".wsp-extra > *"), 128);
    }));

  test("a second quick click restarts the art's reaction from its beginning", () =>
    withOverlay({}, async (o) => {
      await ready(o, "brand");
      await o.send("wsp:click", { x: 100, y: 100 });
      await o.eval(() => (window.__first = document.querySelector(".wsp-art").getAnimations()[0]));
      await o.send("wsp:click", { x: 100, y: 100 });
      const restarted = await o.eval(() => {
        const now = document.querySelector(".wsp-art").getAnimations();
        return { count: now.length, name: now[0].animationName, fresh: now[0] !== window.__first, old: window.__first.playState };
      });
      assert.deepEqual(restarted, { count: 1, name: "wsp-squish", fresh: true, old: "idle" });
    }));

  test("a spark size given by the pack sizes and centres each particle", () =>
    withOverlay({}, async (o) => {
      await o.eval(() => {
        window.WSP_PACKS["test-big"] = {
          cursor: { size: 48, svg: "", clickFx: { kind: "spark", count: 4, size: 30, svg: "<circle r='3'/>" } },
        };
      });
      await ready(o, "test-big");
      await o.send("wsp:click", { x: 100, y: 100 });
      const rects = await o.eval(() =>
        [...document.querySelectorAll(".wsp-spark")].map((e) => {
          const cs = getComputedStyle(e);
          return [cs.width, cs.height, cs.marginLeft, cs.marginTop];
        })
      );
      assert.deepEqual(rects, Array(4).fill(["30px", "30px", "-15px", "-15px"]));
    }));
});

describe("other click effects", () => {
  test("the gun: the art recoils and nine banknotes spray up and left, gone after 1150 ms", () =>
    withOverlay({}, async (o) => {
      await ready(o, "gun");
      await o.send("wsp:click", { x: 400, y: 300 });
      assert.deepEqual(await artClasses(o), ["is-recoil", "wsp-art"]);
      const notes = await particles(o, "wsp-cash");
      assert.equal(notes.length, 9);
      for (const n of notes) {
        const dx = parseFloat(n.dx);
        const dy = parseFloat(n.dy);
        const rot = parseFloat(n.rot);
        assert.equal(n.left, "400px");
        assert.ok(dx <= 0 && dy <= 0, `up and to the left: ${dx}, ${dy}`);
        const d = Math.hypot(dx, dy);
        assert.ok(d >= 54 && d <= 151, `distance ${d}`);
        assert.ok(Number.isInteger(rot) && rot >= -360 && rot <= 360, `spin ${rot}`);
        assert.match(n.rot, /^-?\d+deg$/);
        assert.ok(parseFloat(n.delay) <= 0.08);
        assert.ok(n.svg);
      }
      await o.ms(1149);
      assert.equal(await o.count(".wsp-cash"), 9);
      await o.ms(1);
      assert.equal(await o.count(".wsp-cash"), 0);
    }));

  // The random draws at their extremes pin down the formulas.
  for (const { random, dx, dy, rot, delay } of [
    { random: 0, dx: "-55px", dy: "0px", rot: "-360deg", delay: "0s" },
    { random: 0.5, dx: Math.round(Math.cos(1.25 * Math.PI) * 102.5) + "px", dy: Math.round(Math.sin(1.25 * Math.PI) * 102.5) + "px", rot: "0deg", delay: "0.04s" },
  ]) {
    test(`banknote with every random draw ${random}`, () =>
      withOverlay({}, async (o) => {
        await ready(o, "gun");
        await o.eval((r) => (Math.random = () => r), random);
        await o.send("wsp:click", { x: 10, y: 20 });
        const n = (await particles(o, "wsp-cash"))[0];
        assert.deepEqual(
          { dx: n.dx.replace("-0px", "0px"), dy: n.dy.replace("-0px", "0px"), rot: n.rot.replace("-0deg", "0deg"), delay: n.delay },
          { dx, dy, rot, delay }
        );
      }));
  }

  test("zen: the mallet strikes, the merit text rises 14 px above the press point, a ripple at it", () =>
    withOverlay({}, async (o) => {
      await ready(o, "zen");
      await o.send("wsp:click", { x: 300, y: 200 });
      assert.deepEqual(await artClasses(o), ["is-strike", "wsp-art"]);
      assert.deepEqual(
        (await particles(o, "wsp-merit")).map((m) => [m.left, m.top, m.text]),
        [["300px", "186px", "功德 +1"]]
      );
      assert.deepEqual((await particles(o, "wsp-ripple")).map((m) => [m.left, m.top]), [["300px", "200px"]]);
      await o.ms(949);
      assert.equal(await o.count(".wsp-merit, .wsp-ripple"), 2);
      await o.ms(1);
      assert.equal(await o.count(".wsp-merit, .wsp-ripple"), 0);
    }));

  test("merit text is set as text, never as markup", () =>
    withOverlay({}, async (o) => {
      await o.eval(() => {
        window.WSP_PACKS["test-merit"] = {
          cursor: { size: 48, svg: "", clickFx: { kind: "merit", text: "<img src=x onerror=window.__hit=1>善" } },
        };
      });
      await ready(o, "test-merit");
      await o.send("wsp:click", { x: 50, y: 50 });
      const m = (await particles(o, "wsp-merit"))[0];
      assert.equal(m.text, "<img src=x onerror=window.__hit=1>善");
      assert.equal(m.children, 0);
      assert.equal(await o.eval(() => window.__hit), undefined);
    }));

  for (const { pack, extraCount } of [
    { pack: "gun", extraCount: 9 },
    { pack: "zen", extraCount: 2 },
  ]) {
    test(`${pack}: its particles are not held to the 128-children cap`, () =>
      withOverlay({}, async (o) => {
        await ready(o, pack);
        await fillExtras(o, 128);
        await o.send("wsp:click", { x: 100, y: 100 });
        assert.equal(await o.count(".wsp-extra > .wsp-particle"), extraCount);
      }));
  }

  for (const { pack, cls } of [
    { pack: "orange", cls: ["is-squish", "wsp-art"] },
    { pack: "poop", cls: ["is-squish", "wsp-art"] },
    { pack: "plain", cls: ["wsp-art"] },
    { pack: "test-nofx", cls: ["is-squish", "wsp-art"] },
    { pack: "test-oddfx", cls: ["is-squish", "wsp-art"] },
  ]) {
    test(`${pack}: a click gives ${cls.length > 1 ? "a squash" : "nothing"} and no particles`, () =>
      withOverlay({}, async (o) => {
        await o.eval(() => {
          window.WSP_PACKS["test-nofx"] = { cursor: { size: 48, svg: "" } };
          window.WSP_PACKS["test-oddfx"] = { cursor: { size: 48, svg: "", clickFx: { kind: "confetti" } } };
        });
        await ready(o, pack);
        await o.send("wsp:click", { x: 100, y: 100 });
        assert.deepEqual(await artClasses(o), cls);
        assert.equal(await o.count(".wsp-particle"), 0);
      }));
  }

  // The strike hooks on the fish and the mallet: a rebuilt art must not strike again.
  const strikes = (o) =>
    o.eval(() =>
      document
        .querySelector(".wsp-art")
        .getAnimations({ subtree: true })
        .map((a) => a.animationName)
        .filter((n) => ["wsp-strike", "wsp-muyu-hit", "wsp-squish", "wsp-recoil"].includes(n))
    );

  for (const { name, steps } of [
    { name: "a scale change", steps: [["wsp:scale", 1.2]] },
    { name: "the same pack again", steps: [["wsp:pack", "zen"]] },
    { name: "another pack and back", steps: [["wsp:pack", "brand"], ["wsp:pack", "zen"]] },
  ]) {
    test(`after a zen click, ${name} rebuilds the art without a strike`, () =>
      withOverlay({}, async (o) => {
        await ready(o, "zen");
        await o.send("wsp:click", { x: 100, y: 100 });
        assert.deepEqual((await strikes(o)).sort(), ["wsp-muyu-hit", "wsp-strike"]);
        for (const [n, v] of steps) await o.send(n, v);
        assert.deepEqual(await strikes(o), []);
        assert.deepEqual(await artClasses(o), ["wsp-art"]);
        // The next click strikes as before.
        await o.send("wsp:click", { x: 100, y: 100 });
        assert.deepEqual((await strikes(o)).sort(), ["wsp-muyu-hit", "wsp-strike"]);
      }));
  }

  test("a new pack drops the particles still flying", () =>
    withOverlay({}, async (o) => {
      await ready(o, "brand");
      await o.send("wsp:click", { x: 100, y: 100 });
      await o.send("wsp:pack", "gun");
      assert.equal(await o.count(".wsp-particle"), 0);
    }));

  test("under reduced motion a built-in pack still throws its particles", () =>
    withOverlay({ reducedMotion: true }, async (o) => {
      await ready(o, "brand");
      await o.send("wsp:click", { x: 100, y: 100 });
      assert.equal(await o.count(".wsp-spark"), 8);
    }));
});

describe("selection box", () => {
  const R = { x: 100, y: 200, w: 50, h: 20 };

  async function boxGeometry(o) {
    return o.eval(() => {
      const r = document.querySelector(".wsp-box").getBoundingClientRect();
      // From the layout values: the bounce animation moves the riders.
      const riders = [...document.querySelectorAll(".wsp-rider")].map((e) => {
        const cs = getComputedStyle(e);
        const px = (v) => parseFloat(cs[v]);
        return { centre: px("left") + px("marginLeft") + px("width") / 2, bottom: px("top") + px("marginTop") + px("height") };
      });
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, riders };
    });
  }

  test("brand: the box spans 93–157 by 193–227 with riders at 109, 125 and 141 on its top edge", () =>
    withOverlay({}, async (o) => {
      await ready(o, "brand");
      await o.send("wsp:selection", R);
      assert.equal(await o.count(".wsp-sel.wsp-on"), 1);
      const g = await boxGeometry(o);
      assert.deepEqual({ left: g.left, right: g.right, top: g.top, bottom: g.bottom }, { left: 93, right: 157, top: 193, bottom: 227 });
      assert.deepEqual(
        g.riders.map((r) => Math.round(r.centre * 100) / 100),
        [109, 125, 141]
      );
      // A tenth of each 22 px star stands below the edge.
      for (const r of g.riders) assert.ok(Math.abs(r.bottom - (193 + 2.2)) < 0.01, `rider bottom ${r.bottom}`);
    }));

  for (const rect of [
    { x: 100, y: 200, w: 3, h: 20 },
    { x: 100, y: 200, w: 50, h: 3 },
    null,
  ]) {
    test(`a shown box goes for ${JSON.stringify(rect)}`, () =>
      withOverlay({}, async (o) => {
        await ready(o, "brand");
        await o.send("wsp:selection", R);
        await o.send("wsp:selection", rect);
        assert.equal(await o.count(".wsp-sel.wsp-on"), 0);
      }));
  }

  test("width and height of exactly 4 are drawn", () =>
    withOverlay({}, async (o) => {
      await ready(o, "brand");
      await o.send("wsp:selection", { x: 10, y: 20, w: 4, h: 4 });
      const g = await boxGeometry(o);
      assert.deepEqual([g.left, g.right, g.top, g.bottom], [3, 21, 13, 31]);
    }));

  test("plain never shows a selection box", () =>
    withOverlay({}, async (o) => {
      await ready(o, "plain");
      await o.send("wsp:selection", R);
      assert.equal(await o.count(".wsp-sel.wsp-on"), 0);
    }));

  for (const { pack, size } of [
    { pack: "poop", size: 46 },
    { pack: "gun", size: 48 },
    { pack: "zen", size: 52 },
  ]) {
    test(`${pack}: the ${size} px corner scene sits over the box's top-left corner`, () =>
      withOverlay({}, async (o) => {
        await ready(o, pack);
        await o.send("wsp:selection", R);
        const c = await o.eval(() => {
          const r = document.querySelector(".wsp-corner").getBoundingClientRect();
          return { left: r.left, top: r.top, width: r.width };
        });
        assert.equal(c.width, size);
        assert.ok(Math.abs(c.left - (93 - 0.52 * size)) < 0.01, `left ${c.left}`);
        assert.ok(Math.abs(c.top - (193 - 0.7 * size)) < 0.01, `top ${c.top}`);
        assert.equal(await o.count(".wsp-rider"), 0);
      }));
  }

  test("the box takes each pack's look", () =>
    withOverlay({}, async (o) => {
      const looks = {};
      for (const pack of ["brand", "orange", "poop", "gun", "zen"]) {
        await ready(o, pack);
        await o.send("wsp:selection", R);
        looks[pack] = await o.style(".wsp-box", ["border-top-color", "border-top-style", "border-top-left-radius", "background-color"]);
      }
      assert.deepEqual(looks, {
        brand: { "border-top-color": "rgb(239, 108, 0)", "border-top-style": "solid", "border-top-left-radius": "12px", "background-color": "rgba(255, 159, 28, 0.1)" },
        orange: { "border-top-color": "rgb(239, 108, 0)", "border-top-style": "solid", "border-top-left-radius": "12px", "background-color": "rgba(255, 159, 28, 0.1)" },
        poop: { "border-top-color": "rgb(122, 82, 32)", "border-top-style": "solid", "border-top-left-radius": "10px", "background-color": "rgba(140, 100, 50, 0.1)" },
        gun: { "border-top-color": "rgb(192, 57, 43)", "border-top-style": "solid", "border-top-left-radius": "8px", "background-color": "rgba(192, 57, 43, 0.08)" },
        zen: { "border-top-color": "rgb(110, 90, 58)", "border-top-style": "solid", "border-top-left-radius": "12px", "background-color": "rgba(120, 100, 60, 0.1)" },
      });
    }));

  test("a look without glow, fill, style or radius takes the defaults", () =>
    withOverlay({}, async (o) => {
      await o.eval(() => {
        window.WSP_PACKS["test-bare"] = { cursor: { size: 48, svg: "" }, selection: { border: "#123456", radius: 0 } };
      });
      await ready(o, "test-bare");
      await o.send("wsp:selection", R);
      const props = await o.style(".wsp-sel", ["--wsp-sel-glow", "--wsp-sel-bg", "--wsp-sel-style", "--wsp-sel-radius"]);
      assert.deepEqual(props, { "--wsp-sel-glow": "transparent", "--wsp-sel-bg": "transparent", "--wsp-sel-style": "solid", "--wsp-sel-radius": "12px" });
      assert.equal(await o.count(".wsp-corner[style*='display: none']"), 1);
    }));

  // Only a selection event shows a box; a pack change never brings one back.
  for (const { name, steps } of [
    { name: "a rectangle received while the pack had no box", steps: [["wsp:pack", "plain"], ["wsp:selection", R], ["wsp:pack", "brand"]] },
    { name: "a box hidden by a pack without one", steps: [["wsp:selection", R], ["wsp:pack", "plain"], ["wsp:pack", "gun"]] },
    { name: "a box hidden by a rectangle too small", steps: [["wsp:selection", R], ["wsp:selection", { ...R, w: 3 }], ["wsp:pack", "gun"]] },
  ]) {
    test(`a pack change draws no box for ${name}`, () =>
      withOverlay({}, async (o) => {
        await ready(o, "brand");
        for (const [n, v] of steps) await o.send(n, v);
        assert.equal(await o.count(".wsp-sel.wsp-on"), 0);
        await o.send("wsp:selection", R);
        assert.equal(await o.count(".wsp-sel.wsp-on"), 1);
      }));
  }

  test("a pack change while a box shows redraws it in the new look, riders in place", () =>
    withOverlay({}, async (o) => {
      await ready(o, "gun");
      await o.send("wsp:selection", R);
      await o.send("wsp:pack", "brand");
      const g = await boxGeometry(o);
      assert.equal(await o.count(".wsp-sel.wsp-on"), 1);
      assert.deepEqual(g.riders.map((r) => Math.round(r.centre)), [109, 125, 141]);
      await o.send("wsp:pack", "plain");
      assert.equal(await o.count(".wsp-sel.wsp-on"), 0);
    }));
});

// Custom skins from real bundles, converted by the shipped skin-view script.
function skin({ actions = [], trail, selection, companion, click = { asset: "assets/star.png" } } = {}) {
  const layers = ["assets/body.png", "assets/face.png"].map((asset, i) => (actions[i] ? { asset, actions: actions[i] } : { asset }));
  const def = { cursor: { hotspot: [24, 24], layers }, click };
  if (trail) def.trail = { asset: "assets/glow.png", ...trail };
  if (selection) def.selection = selection;
  if (companion) def.companion = { asset: "assets/star.png", ...companion };
  return bundle(def);
}

const ACTIONS = [
  [
    { event: "click", duration: 300, frames: [{ offset: 0 }, { offset: 1, x: 4, y: -2, angle: 10, scale: 1.2, opacity: 0.5 }] },
    { event: "click", duration: 999, frames: [{ offset: 0 }, { offset: 1 }] },
    { event: "selectionLeave", duration: 200, frames: [{ offset: 0 }, { offset: 1, y: 3 }] },
    { event: "pointerDown", duration: 220, frames: [{ offset: 0 }, { offset: 0.5, scale: 0.8 }, { offset: 1 }] },
  ],
  [
    { event: "idle", duration: 500, frames: [{ offset: 0 }, { offset: 1, scale: 0.9 }] },
    { event: "pointerUp", duration: 180, frames: [{ offset: 0 }, { offset: 1, y: -4 }] },
  ],
];

async function withSkin(o, b) {
  await o.start();
  await o.send("wsp:pack", "skin-1111");
  assert.deepEqual(await o.invoked(), [{ command: "skin_bundle", args: { id: "skin-1111" } }]);
  await o.answer(0, b);
}

// The skin-action animations now on the art's layer images.
const layerAnimations = (o) =>
  o.eval(() =>
    [...document.querySelectorAll(".wsp-art image")].map((img) =>
      img.getAnimations().filter((a) => !(a instanceof CSSAnimation)).map((a) => {
        const t = a.effect.getTiming();
        return { duration: t.duration, easing: t.easing, iterations: t.iterations, fill: t.fill, frames: a.effect.getKeyframes().map((k) => [k.offset, k.opacity, k.transform]) };
      })
    )
  );

// Ends the script-made animations of the matching elements at once (the
// page's animation timeline runs in real time, not on the test clock).
const finishAll = (o, selector) =>
  o.eval((sel) => {
    for (const e of document.querySelectorAll(sel)) for (const a of e.getAnimations()) if (!(a instanceof CSSAnimation)) a.finish();
  }, selector);

// Each layer image: its motion as the style sheet runs it, and its picture.
const layerImages = (o) =>
  o.eval(() =>
    Promise.all(
      [...document.querySelectorAll(".wsp-art > svg > image")].map(async (img) => {
        const cs = getComputedStyle(img);
        const probe = new Image();
        probe.src = img.getAttribute("href");
        await probe.decode();
        return { motion: cs.animationName, duration: cs.animationDuration, href: img.getAttribute("href"), width: probe.naturalWidth };
      })
    )
  );

describe("custom skins", () => {
  test("a skin is drawn: its layer images with their motions, at its size and hotspot, its companions", () =>
    withOverlay({}, async (o) => {
      const b = bundle({
        cursor: {
          size: 64,
          hotspot: [8, 12],
          layers: [
            { asset: "assets/body.png" },
            { asset: "assets/face.png", motion: "float", duration: 800 },
            { asset: "assets/glow.png", motion: "sway", duration: 2400 },
            { asset: "assets/star.png", motion: "pulse" },
          ],
        },
        companion: { asset: "assets/star.png", count: 2 },
      });
      await withSkin(o, b);
      await o.send("wsp:cursor", { x: 200, y: 150 });
      await o.frames(1);
      assert.deepEqual(await layerImages(o), [
        { motion: "none", duration: "1.2s", href: dataUrl("assets/body.png"), width: 128 },
        { motion: "skin-float", duration: "0.8s", href: dataUrl("assets/face.png"), width: 128 },
        { motion: "skin-sway", duration: "2.4s", href: dataUrl("assets/glow.png"), width: 128 },
        { motion: "skin-pulse", duration: "1.2s", href: dataUrl("assets/star.png"), width: 128 },
      ]);
      assert.equal((await o.style(".wsp-cursor", ["width"])).width, "64px");
      // Hotspot (8, 12) of the 48 canvas, at 64 px: (10.67, 16) inside the box.
      const h = await o.hotspot();
      assert.ok(Math.abs(h.x - 200) < 1e-3 && Math.abs(h.y - 150) < 1e-3, JSON.stringify(h));
      assert.equal(await o.count(".wsp-extra > .wsp-comp > svg > image"), 2);
      // A custom skin always has the precision aids, in its own colour.
      await o.ms(350);
      assert.equal(await o.count(".wsp-pip.wsp-show"), 1);
      const m = await o.aids();
      assert.deepEqual([m.shows, m.focus], [true, [73, 156, 204]]);
    }));

  test("a click plays the layer's first click action once, from its frames", () =>
    withOverlay({}, async (o) => {
      await withSkin(o, skin({ actions: ACTIONS }));
      await o.send("wsp:cursor", { x: 100, y: 100 });
      await o.send("wsp:click", { x: 100, y: 100 });
      assert.deepEqual(await layerAnimations(o), [
        [
          {
            duration: 300,
            easing: "ease-in-out",
            iterations: 1,
            fill: "auto",
            frames: [
              [0, "1", "translate(0px, 0px) rotate(0deg) scale(1)"],
              [1, "0.5", "translate(4px, -2px) rotate(10deg) scale(1.2)"],
            ],
          },
        ],
        [],
      ]);
      // The click default: six sparks of 18 px.
      assert.equal(await o.count(".wsp-spark"), 6);
      assert.equal((await o.style(".wsp-spark", ["width"])).width, "18px");
    }));

  test("a press plays the pointerDown action, the release the pointerUp one; with effects off neither", () =>
    withOverlay({}, async (o) => {
      await withSkin(o, skin({ actions: ACTIONS }));
      await o.send("wsp:cursor", { x: 100, y: 100 });
      await o.send("wsp:down", { down: true });
      const pressed = await layerAnimations(o);
      assert.deepEqual(pressed.map((l) => l.map((a) => a.duration)), [[220], []]);
      assert.deepEqual(pressed[0][0].frames.map((f) => f[2]), [
        "translate(0px, 0px) rotate(0deg) scale(1)",
        "translate(0px, 0px) rotate(0deg) scale(0.8)",
        "translate(0px, 0px) rotate(0deg) scale(1)",
      ]);
      await o.send("wsp:down", { down: false });
      assert.deepEqual((await layerAnimations(o)).map((l) => l.map((a) => a.duration)), [[220], [180]]);
      // Played once, with no fill: once ended, the layers show their own motion again.
      await finishAll(o, ".wsp-art image");
      assert.deepEqual(await layerAnimations(o), [[], []]);

      await o.send("wsp:enabled", false);
      await o.send("wsp:down", { down: true });
      await o.send("wsp:down", { down: false });
      assert.deepEqual(await layerAnimations(o), [[], []]);
    }));

  test("a second click replaces the running action; idle plays the other layer's", () =>
    withOverlay({}, async (o) => {
      await withSkin(o, skin({ actions: ACTIONS }));
      await o.send("wsp:cursor", { x: 100, y: 100 });
      await o.send("wsp:click", { x: 100, y: 100 });
      await o.eval(() => (window.__first = document.querySelector(".wsp-art image").getAnimations()[0]));
      await o.send("wsp:click", { x: 100, y: 100 });
      assert.equal(await o.eval(() => window.__first.playState), "idle");
      assert.equal((await layerAnimations(o))[0].length, 1);
      await o.ms(350);
      assert.deepEqual((await layerAnimations(o))[1].map((a) => a.duration), [500]);
    }));

  test("a box that goes away plays selectionLeave; the box takes the skin's colour", () =>
    withOverlay({}, async (o) => {
      await withSkin(o, skin({ actions: ACTIONS, selection: { color: "#3A7BD5" } }));
      await o.send("wsp:cursor", { x: 100, y: 100 });
      await o.send("wsp:selection", { x: 100, y: 200, w: 50, h: 20 });
      assert.deepEqual((await layerAnimations(o))[0], []);
      assert.deepEqual(await o.style(".wsp-box", ["border-top-color", "background-color"]), {
        "border-top-color": "rgb(58, 123, 213)",
        "background-color": "rgba(58, 123, 213, 0.094)",
      });
      await o.send("wsp:selection", { x: 100, y: 200, w: 3, h: 20 });
      assert.deepEqual((await layerAnimations(o))[0].map((a) => a.duration), [200]);
      assert.equal(await o.count(".wsp-sel.wsp-on"), 0);
    }));

  // One test of a rectangle decides both whether the box is visible (the
  // skin's selectionEnter and selectionLeave) and whether it is drawn.
  const SEL_ACTIONS = [
    [
      { event: "selectionEnter", duration: 210, frames: [{ offset: 0 }, { offset: 1, y: -2 }] },
      { event: "selectionLeave", duration: 230, frames: [{ offset: 0 }, { offset: 1, y: 2 }] },
    ],
  ];
  const GOOD = { x: 100, y: 200, w: 50, h: 20 };
  for (const bad of [
    { x: "100", y: 200, w: 50, h: 20 },
    { x: 100, y: 200, w: "50", h: 20 },
    { x: 100, y: 200, w: 50, h: null },
    { x: 100, w: 50, h: 20 },
    { x: 100, y: 200, w: true, h: 20 },
    [100, 200, 50, 20],
    "100,200,50,20",
  ]) {
    test(`a rectangle ${JSON.stringify(bad)} is no selection: neither shown nor entered`, () =>
      withOverlay({}, async (o) => {
        await withSkin(o, skin({ actions: SEL_ACTIONS, selection: { color: "#3a7bd5" } }));
        await o.send("wsp:cursor", { x: 10, y: 10 });
        const played = async () => (await layerAnimations(o))[0].map((a) => a.duration);

        await o.send("wsp:selection", bad);
        assert.equal(await o.count(".wsp-sel.wsp-on"), 0);
        assert.deepEqual(await played(), []);

        await o.send("wsp:selection", GOOD);
        assert.equal(await o.count(".wsp-sel.wsp-on"), 1);
        assert.deepEqual(await played(), [210]);
        await finishAll(o, ".wsp-art image");

        await o.send("wsp:selection", bad);
        assert.equal(await o.count(".wsp-sel.wsp-on"), 0);
        assert.deepEqual(await played(), [230]);
      }));
  }

  test("under reduced motion: no actions, no trail, no click effect and no layer motion", () =>
    withOverlay({ reducedMotion: true }, async (o) => {
      const b = skin({ actions: ACTIONS, trail: { spacing: 10 } });
      b.skin.cursor.layers[1].motion = "float";
      await withSkin(o, b);
      for (let i = 0; i < 5; i++) {
        await o.send("wsp:cursor", { x: 100 + 30 * i, y: 100 });
        await o.ms(20);
      }
      await o.send("wsp:down", { down: true });
      await o.send("wsp:click", { x: 100, y: 100 });
      await o.send("wsp:down", { down: false });
      assert.deepEqual(await layerAnimations(o), [[], []]);
      assert.equal(await o.count(".wsp-extra > *"), 0);
      assert.deepEqual(await artClasses(o), ["wsp-art"]);
      assert.deepEqual((await layerImages(o)).map((l) => l.motion), ["none", "none"]);
    }));

  test("the trail: one image per spacing and 16 ms, centred on the point; the first point only starts it", () =>
    withOverlay({}, async (o) => {
      await withSkin(o, skin({ trail: { spacing: 20, size: 10, duration: 400 } }));
      const moves = [
        [100, 100, 20], // starts the trail
        [130, 100, 20], // image
        [140, 100, 20], // 10 px: too close
        [160, 100, 5], // image (30 px from the last point)
        [190, 100, 20], // only 5 ms later: none
        [220, 100, 20], // image
      ];
      for (const [x, y, wait] of moves) {
        await o.send("wsp:cursor", { x, y });
        await o.ms(wait);
      }
      const trail = await o.eval(() =>
        [...document.querySelectorAll(".wsp-extra > img.skin-trail")].map((i) => {
          const r = i.getBoundingClientRect();
          const a = i.getAnimations()[0];
          return { cx: r.left + r.width / 2, cy: r.top + r.height / 2, w: r.width, src: i.src, natural: i.naturalWidth, duration: a.effect.getTiming().duration };
        })
      );
      assert.deepEqual(
        trail.map((t) => [t.cx, t.cy, t.w, t.duration]),
        [
          [130, 100, 10, 400],
          [160, 100, 10, 400],
          [220, 100, 10, 400],
        ]
      );
      assert.ok(trail.every((t) => t.src === dataUrl("assets/glow.png")));
      // Each removes itself when its fade ends.
      await finishAll(o, ".skin-trail");
      // The finish events come with the next real frame.
      await o.page.waitForFunction(() => document.querySelectorAll(".skin-trail").length === 0, null, { polling: 20, timeout: 5000 });
    }));

  test("the trail's defaults: 16 px apart, 12 px wide, a 600 ms fade", () =>
    withOverlay({}, async (o) => {
      await withSkin(o, skin({ trail: {} }));
      for (const x of [100, 115, 116, 132]) {
        await o.send("wsp:cursor", { x, y: 100 });
        await o.ms(20);
      }
      assert.deepEqual(
        await o.eval(() =>
          [...document.querySelectorAll(".skin-trail")].map((i) => {
            const a = i.getAnimations()[0];
            return [i.getBoundingClientRect().left, i.getBoundingClientRect().width, a.effect.getTiming().duration, a.effect.getKeyframes().map((k) => k.opacity)];
          })
        ),
        [
          [110, 12, 600, ["0.8", "0"]],
          [126, 12, 600, ["0.8", "0"]],
        ]
      );
    }));

  test("trail images stop at 128 children in the extras layer", () =>
    withOverlay({}, async (o) => {
      await withSkin(o, skin({ trail: {} }));
      await o.send("wsp:cursor", { x: 10, y: 10 });
      await fillExtras(o, 127);
      for (const x of [40, 70, 100]) {
        await o.ms(20);
        await o.send("wsp:cursor", { x, y: 10 });
      }
      assert.equal(await o.count(".wsp-extra > *"), 128);
      assert.equal(await o.count(".skin-trail"), 1);
    }));

  test("leaving the display drops a skin's actions and trail; a built-in pack keeps its particles", () =>
    withOverlay({}, async (o) => {
      await withSkin(o, skin({ actions: ACTIONS, trail: { spacing: 5 } }));
      await o.send("wsp:cursor", { x: 10, y: 10 });
      await o.ms(20);
      await o.send("wsp:cursor", { x: 40, y: 10 });
      await o.send("wsp:click", { x: 40, y: 10 });
      assert.ok((await o.count(".wsp-extra > *")) > 0);
      await o.send("wsp:leave", null);
      assert.equal(await o.count(".wsp-extra > *"), 0);
      assert.deepEqual(await layerAnimations(o), [[], []]);

      await o.send("wsp:pack", "brand");
      await o.send("wsp:cursor", { x: 40, y: 10 });
      await o.send("wsp:click", { x: 40, y: 10 });
      await o.send("wsp:leave", null);
      assert.equal(await o.count(".wsp-spark"), 8);
    }));

  test("a skin's companions circle its centre on an ellipse 0.6 as high as wide", () =>
    withOverlay({}, async (o) => {
      await withSkin(o, skin({ companion: { count: 2, size: 16, radius: 30, period: 2000 } }));
      await o.send("wsp:cursor", { x: 300, y: 300 });
      await o.frames(400);
      const spots = await o.eval(() =>
        [...document.querySelectorAll(".wsp-comp")].map((c) => {
          const r = c.getBoundingClientRect();
          return { x: r.left + r.width / 2 - 300, y: r.top + r.height / 2 - 300, w: r.width };
        })
      );
      assert.equal(spots.length, 2);
      for (const s of spots) {
        assert.equal(s.w, 16);
        // On the ellipse, give or take the easing lag.
        const onEllipse = Math.hypot(s.x / 30, s.y / 18);
        assert.ok(onEllipse > 0.8 && onEllipse < 1.05, `(${s.x}, ${s.y})`);
      }
      // Opposite phases: opposite sides of the centre.
      assert.ok(Math.sign(spots[0].x) !== Math.sign(spots[1].x) || Math.sign(spots[0].y) !== Math.sign(spots[1].y));
    }));

  test("a skin the conversion refuses leaves the current pack drawn", () =>
    withOverlay({}, async (o) => {
      await o.start({ pack: "zen" });
      await o.send("wsp:pack", "skin-1111");
      await o.answer(0, bundle({ selection: { color: "blue" } }));
      assert.equal(await o.count(".wsp-art .wsp-muyu"), 1);
      assert.equal(await o.eval(() => window.WSP_PACKS["skin-1111"]), undefined);
    }));
});
