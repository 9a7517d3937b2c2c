// The overlay style sheet as the renderer's layers see it: places, stacking,
// the spotlight's layer, the animations and the reduced-motion rules.

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { setup, withOverlay: inOverlay, withPage, openPreview, place, PAGES } = require("./lib/harness");
const aidTimings = require("../../src/shell/gtk/aid_timings.js");

let env;
before(async () => (env = await setup()));
after(() => env.close());

const withOverlay = (opts, fn) => inOverlay(env, opts, fn);

const SEL = { x: 100, y: 200, w: 120, h: 24 };

async function ready(o, pack) {
  await o.start({ pack });
  await o.send("wsp:cursor", { x: 400, y: 300 });
  await o.frames(1);
}

describe("layers", () => {
  test("six layers in order, fixed, click-through, hidden from assistive technology", () =>
    withOverlay({}, async (o) => {
      const layers = await o.eval(() =>
        [...document.body.children]
          .filter((e) => e.tagName !== "SCRIPT")
          .map((e) => {
            const cs = getComputedStyle(e);
            return [e.tagName, e.className, cs.position, cs.zIndex, cs.pointerEvents, e.getAttribute("aria-hidden")];
          })
      );
      assert.deepEqual(layers, [
        ["DIV", "wsp-spot", "fixed", "2147483644", "none", "true"],
        ["DIV", "wsp-sel", "fixed", "2147483646", "none", "true"],
        ["DIV", "wsp-extra", "fixed", "2147483645", "none", "true"],
        ["DIV", "wsp-cursor", "fixed", "2147483647", "none", "true"],
        ["SPAN", "wsp-pip", "fixed", "2147483647", "none", "true"],
        ["DIV", "wsp-aids", "fixed", "2147483647", "none", "true"],
      ]);
      const inside = await o.eval(() =>
        [...document.querySelector(".wsp-cursor").querySelectorAll(":scope > *, .wsp-core > *")].map((e) => e.className)
      );
      assert.deepEqual(inside, ["wsp-core", "wsp-halo", "wsp-art", "wsp-tip"]);
      assert.deepEqual(await o.eval(() => [...document.querySelector(".wsp-sel").children].map((e) => e.className)), ["wsp-box", "wsp-rider wsp-bounce", "wsp-rider wsp-bounce", "wsp-rider wsp-bounce", "wsp-corner"]);
    }));

  test("the page: no margin, full size, no overflow, transparent, no pointer, no selection", () =>
    withOverlay({}, async (o) => {
      for (const el of ["html", "body"]) {
        assert.deepEqual(await o.style(el, ["margin-top", "overflow", "background-color", "cursor", "user-select", "width", "height"]), {
          "margin-top": "0px",
          overflow: "hidden",
          "background-color": "rgba(0, 0, 0, 0)",
          cursor: "none",
          "user-select": "none",
          width: "800px",
          height: "600px",
        });
      }
    }));

  // The window draws them from the mark; the page keeps their elements for their classes only.
  test("the focus dot and the halo stay out of the overlay's render tree, shown or not", () =>
    withOverlay({}, async (o) => {
      const drawn = () => o.eval(() => [".wsp-pip", ".wsp-pip-ring", ".wsp-pip-glow", ".wsp-halo"].map((s) => document.querySelector(s).checkVisibility()));
      await ready(o, "brand");
      assert.deepEqual(await drawn(), [false, false, false, false]);
      await o.ms(400);
      assert.equal(await o.count(".wsp-pip.wsp-show"), 1);
      assert.deepEqual(await drawn(), [false, false, false, false]);
      assert.deepEqual(await o.eval(() => document.getAnimations().map((a) => a.animationName).filter((n) => /^wsp-(pip|halo)/.test(n))), []);
    }));

  test("whatever moves is marked for transform changes", () =>
    withOverlay({}, async (o) => {
      await ready(o, "poop");
      for (const sel of [".wsp-cursor", ".wsp-pip", ".wsp-comp"]) {
        assert.equal((await o.style(sel, ["will-change"]))["will-change"], "transform", sel);
      }
    }));

  test("the tip mark is shifted back by 8.4 % of its side", () =>
    withOverlay({}, async (o) => {
      await ready(o, "orange");
      assert.deepEqual(await o.style(".wsp-tip", ["width", "transform"]), { width: "15px", transform: "matrix(1, 0, 0, 1, -1.26, -1.26)" });
    }));
});

describe("the spotlight", () => {
  // The window draws the dimming under the page, where the page's mark says.
  test("is one page-sized layer that draws nothing, on or off", () =>
    withOverlay({}, async (o) => {
      const look = () => o.style(".wsp-spot", ["mask-image", "background-color", "background-image", "box-shadow", "width", "height", "opacity"]);
      const nothing = {
        "mask-image": "none",
        "background-color": "rgba(0, 0, 0, 0)",
        "background-image": "none",
        "box-shadow": "none",
        width: "800px",
        height: "600px",
        opacity: "1",
      };
      assert.deepEqual(await look(), nothing);
      await o.start();
      await o.send("wsp:spotlight", true);
      await o.send("wsp:cursor", { x: 300, y: 100 });
      await o.frames(2);
      assert.equal(await o.count(".wsp-spot.on"), 1);
      assert.deepEqual(await look(), nothing);
      const fades = await o.eval(() => document.getAnimations().filter((a) => a.effect && a.effect.target === document.querySelector(".wsp-spot")).length);
      assert.equal(fades, 0, "nothing fades in the page");
    }));

  // The mark of three pixels in the layer, decoded as the window decodes it: null for anything that
  // is not a mark, else where it lies and false for off or the hole's centre.
  const mark = (o) =>
    o.eval(() => {
      const px = [...document.querySelectorAll(".wsp-hole")].map((e) => {
        const r = e.getBoundingClientRect();
        const rgb = /^rgb\((\d+), (\d+), (\d+)\)$/.exec(getComputedStyle(e).backgroundColor);
        return rgb && r.width === 1 && r.height === 1 ? { x: r.left, y: r.top, rgb: rgb.slice(1).map(Number) } : null;
      });
      if (px.length !== 3 || px.some((p) => !p || p.y !== px[0].y || p.x !== px[0].x + px.indexOf(p))) return null;
      if (!Number.isInteger(px[0].x) || !Number.isInteger(px[0].y) || px[0].rgb.join() !== "90,165,60") return null;
      const [xh, xl, yh] = px[1].rgb;
      const [yl, flags, check] = px[2].rgb;
      if (flags > 127 || check !== (0xa5 ^ xh ^ xl ^ yh ^ yl ^ flags)) return null;
      return { at: [px[0].x, px[0].y], on: flags & 1, words: [xh * 256 + xl, yh * 256 + yl], tops: flags >> 1 };
    }).then((m) => m && { at: m.at, hole: m.on ? [place(m.words[0], m.tops, 0), place(m.words[1], m.tops, 1)] : false });
  const hole = async (o) => {
    const m = await mark(o);
    assert.ok(m, "a mark is drawn");
    return m.hole;
  };

  test("its mark says at once when it shows and when it goes", () =>
    withOverlay({}, async (o) => {
      assert.equal(await hole(o), false, "a new page says at once that nothing is dimmed");
      await o.start();
      await o.send("wsp:cursor", { x: 300, y: 100 });
      await o.frames(10);
      await o.send("wsp:spotlight", true);
      assert.deepEqual(await hole(o), [300, 100]);
      await o.send("wsp:spotlight", false);
      assert.equal(await hole(o), false);
      await o.send("wsp:spotlight", true);
      await o.send("wsp:enabled", false);
      assert.equal(await hole(o), false);
    }));

  test("its hole follows the drawn cursor on the display under the pointer only", () =>
    withOverlay({}, async (o) => {
      await o.start();
      await o.send("wsp:spotlight", true);
      assert.equal(await o.count(".wsp-spot.on"), 0, "no pointer on this display yet");
      assert.equal(await hole(o), false);
      await o.send("wsp:cursor", { x: 200, y: 100 });
      await o.frames(1);
      assert.equal(await o.count(".wsp-spot.on"), 1);
      assert.deepEqual(await hole(o), [200, 100]);
      await o.send("wsp:cursor", { x: 300.3, y: 100 });
      await o.frames(1);
      const drawn = await o.hotspot();
      assert.ok(drawn.x > 200 && drawn.x < 300);
      const [x, y] = await hole(o);
      const at = (await mark(o)).at;
      assert.ok(Math.hypot(at[0] + 1.5 - x, at[1] - y) < 78, `the mark at ${at} lies in the hole`);
      assert.ok(at[1] < (await o.box()).y - 6, `the mark at ${at} lies above the cursor box and its halo`);
      assert.ok(Math.abs(x - drawn.x) <= 1 / 16 && y === drawn.y, `the hole at ${x}, ${y}, the cursor drawn at ${drawn.x}, ${drawn.y}`);
      await o.frames(30);
      assert.deepEqual(await hole(o), [300.25, 100], "and comes to rest with it, to an eighth of a pixel");
      await o.send("wsp:leave", null);
      assert.equal(await o.count(".wsp-spot.on"), 0);
      assert.equal(await hole(o), false);
      await o.send("wsp:spotlight", false);
      await o.send("wsp:cursor", { x: 300, y: 100 });
      await o.frames(2);
      assert.equal(await o.count(".wsp-spot.on"), 0);
      assert.equal(await hole(o), false);
    }));

  for (const [width, height, places] of [[7680, 600, [[7500, 300], [7679.5, 599]]], [800, 9000, [[300, 8800]]]]) {
    test(`its mark holds the hole's place whole on a display of ${width} x ${height}`, () =>
      withOverlay({ viewport: { width, height } }, async (o) => {
        await o.start();
        await o.send("wsp:spotlight", true);
        for (const [x, y] of places) {
          await o.send("wsp:cursor", { x, y });
          await o.frames(40);
          assert.deepEqual(await hole(o), [x, y]);
        }
      }));
  }

  test("its mark lies in the hole and off the cursor box, at the edges too and at any size", () =>
    withOverlay({}, async (o) => {
      await o.start();
      await o.send("wsp:spotlight", true);
      for (const [scale, x, y] of [[1, 300, 300], [1, 300, 10], [1, 10, 10], [1, 795, 2], [2.5, 400, 300], [2.5, 400, 20]]) {
        await o.send("wsp:scale", scale);
        await o.send("wsp:cursor", { x, y });
        await o.frames(40);
        const m = await mark(o);
        assert.deepEqual(m && m.hole, [x, y], `${scale} ${x},${y}`);
        const box = await o.eval(() => document.querySelector(".wsp-cursor").getBoundingClientRect().toJSON());
        const [mx, my] = m.at;
        assert.ok(Math.hypot(mx + 1.5 - x, my + 0.5 - y) < 78, `${scale} ${x},${y}: the mark at ${m.at} is in the hole`);
        const inBox = mx + 3 > box.left - 6 && mx < box.right + 6 && my + 1 > box.top - 6 && my < box.bottom + 6;
        assert.ok(!inBox || (x < 80 && y < 80 && scale > 2), `${scale} ${x},${y}: the mark at ${m.at} is on the cursor box`);
      }
    }));

  // The mark's pixels as the page paints them, which is what the window reads.
  const painted = async (o, [x, y]) => {
    const png = await o.page.screenshot({ clip: { x, y, width: 3, height: 1 }, omitBackground: true });
    return o.eval(async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      const c = document.createElement("canvas");
      c.width = 3;
      c.height = 1;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      return [...g.getImageData(0, 0, 3, 1).data];
    }, "data:image/png;base64," + png.toString("base64"));
  };

  test("its mark is painted as it is over whatever else the page draws there", () =>
    withOverlay({}, async (o) => {
      // A pointer under a selected line, whose box lies over the mark; the gun's barrel at the top
      // left corner at the largest size, where the mark lies beside the hotspot.
      for (const [what, pack, scale, x, y] of [
        ["under a selection box", "brand", 1, 160, 280],
        ["over the art", "gun", 2.5, 10, 10],
      ]) {
        await o.start({ pack });
        await o.send("wsp:scale", scale);
        await o.send("wsp:spotlight", true);
        await o.send("wsp:selection", SEL);
        await o.send("wsp:cursor", { x, y });
        await o.frames(40);
        await o.finishTransitions();
        const m = await mark(o);
        assert.deepEqual(m && m.hole, [x, y], what);
        const want = await o.eval(() =>
          [...document.querySelectorAll(".wsp-hole")].flatMap((e) => [...getComputedStyle(e).backgroundColor.match(/\d+/g).map(Number), 255])
        );
        assert.deepEqual(await painted(o, m.at), want, `${what}: the mark at ${m.at} as painted`);
      }
    }));

  test("nothing in the page dims with a huge shadow", () =>
    withOverlay({}, async (o) => {
      for (const pack of ["brand", "orange", "poop", "gun", "zen", "plain"]) {
        await ready(o, pack);
        await o.send("wsp:spotlight", true);
        await o.send("wsp:selection", SEL);
        await o.send("wsp:click", { x: 400, y: 300 });
        const widest = await o.eval(() => {
          let most = 0;
          for (const e of document.querySelectorAll("*")) {
            for (const m of getComputedStyle(e).boxShadow.matchAll(/(-?[\d.]+)px/g)) most = Math.max(most, Math.abs(parseFloat(m[1])));
          }
          return most;
        });
        assert.ok(widest < 50, `${pack}: a shadow of ${widest} px`);
      }
    }));
});

// What each moving thing runs, normally and under reduced motion.
const ANIMATED = [
  { what: "sway", pack: "orange", sel: ".wsp-art", normal: "wsp-sway", reduced: "none" },
  { what: "squish", pack: "brand", click: true, sel: ".wsp-art", normal: "wsp-squish", reduced: "none" },
  { what: "squish over the sway", pack: "orange", click: true, sel: ".wsp-art", normal: "wsp-sway, wsp-squish", reduced: "none" },
  { what: "recoil", pack: "gun", click: true, sel: ".wsp-art", normal: "wsp-recoil", reduced: "none" },
  { what: "mallet strike", pack: "zen", click: true, sel: ".wsp-art .wsp-mallet", normal: "wsp-strike", reduced: "wsp-strike" },
  { what: "fish hit", pack: "zen", click: true, sel: ".wsp-art .wsp-muyu", normal: "wsp-muyu-hit", reduced: "wsp-muyu-hit" },
  { what: "companion jitter", pack: "poop", sel: ".wsp-comp svg", normal: "wsp-buzz", reduced: "none" },
  { what: "box pulse", pack: "brand", selection: true, sel: ".wsp-box", normal: "wsp-sel-pulse", reduced: "none" },
  { what: "rider bounce", pack: "orange", selection: true, sel: ".wsp-rider", normal: "wsp-bounce", reduced: "none" },
  { what: "first fly", pack: "poop", selection: true, sel: ".wsp-corner .wsp-fly.f1", normal: "wsp-orbit1", reduced: "none" },
  { what: "second fly", pack: "poop", selection: true, sel: ".wsp-corner .wsp-fly.f2", normal: "wsp-orbit2", reduced: "none" },
  { what: "tapping mallet", pack: "zen", selection: true, sel: ".wsp-corner .wsp-tap", normal: "wsp-tap", reduced: "none" },
  { what: "target pulse", pack: "gun", selection: true, sel: ".wsp-corner .wsp-pulse", normal: "wsp-pulse", reduced: "none" },
  { what: "spark", pack: "brand", click: true, sel: ".wsp-spark", normal: "wsp-spark", reduced: "wsp-spark" },
  { what: "banknote", pack: "gun", click: true, sel: ".wsp-cash", normal: "wsp-cash, wsp-cash-fall", reduced: "wsp-cash, wsp-cash-fall" },
  { what: "merit text", pack: "zen", click: true, sel: ".wsp-merit", normal: "wsp-merit", reduced: "wsp-merit" },
  { what: "ripple", pack: "zen", click: true, sel: ".wsp-ripple", normal: "wsp-ripple", reduced: "wsp-ripple" },
  { what: "skin float", pack: "test-skin", sel: ".skin-float", normal: "skin-float", reduced: "none" },
  { what: "skin sway", pack: "test-skin", sel: ".skin-sway", normal: "skin-sway", reduced: "none" },
  { what: "skin pulse", pack: "test-skin", sel: ".skin-pulse", normal: "skin-pulse", reduced: "none" },
];

const SKIN_ART = ["float", "sway", "pulse", "still"]
  .map((m) => `<image width="48" height="48" class="skin-${m}" style="animation-duration:700ms" href="data:image/png;base64,iVBORw0KGgo="/>`)
  .join("");

async function animationOf(o, c) {
  await o.eval((svg) => {
    window.WSP_PACKS["test-skin"] = { cursor: { size: 48, svg } };
  }, SKIN_ART);
  await ready(o, c.pack);
  if (c.click) await o.send("wsp:click", { x: 400, y: 300 });
  if (c.selection) await o.send("wsp:selection", SEL);
  return o.style(c.sel, ["animation-name"]);
}

describe("animations", () => {
  for (const reduced of [false, true]) {
    test(`everything that moves ${reduced ? "under reduced motion" : "normally"}`, () =>
      withOverlay({ reducedMotion: reduced }, async (o) => {
        for (const c of ANIMATED) {
          const s = await animationOf(o, c);
          assert.ok(s, `${c.what}: ${c.sel} is there`);
          assert.equal(s["animation-name"], reduced ? c.reduced : c.normal, c.what);
        }
      }));
  }

  test("what loops by itself stands still while nothing is shown on the display", () =>
    withOverlay({}, async (o) => {
      const states = () =>
        o.eval(() =>
          [".wsp-art", ".wsp-comp svg"].map((s) => {
            const e = document.querySelector(s);
            return e && getComputedStyle(e).animationPlayState;
          })
        );
      await o.start({ pack: "poop" });
      assert.deepEqual(await states(), ["paused", "paused"]);
      await o.send("wsp:cursor", { x: 100, y: 100 });
      assert.deepEqual(await states(), ["running", "running"]);
      await o.send("wsp:leave", null);
      assert.deepEqual(await states(), ["paused", "paused"]);
      await o.send("wsp:cursor", { x: 100, y: 100 });
      await o.send("wsp:enabled", false);
      await o.send("wsp:pack", "orange");
      assert.deepEqual((await states()).slice(0, 1), ["paused"]);
    }));

  // The overlay window draws the dot and the halo with the timings that aid_timings.js reads from the
  // sheet when the program is built: they must be the ones the browser applies to them.
  test("the focus dot's and the halo's pulses and fades, as the window is built to draw them", () =>
    withOverlay({}, async (o) => {
      await ready(o, "brand");
      const applied = await o.eval(() => {
        const pip = document.querySelector(".wsp-pip");
        pip.classList.add("wsp-show");
        const loop = (e, pseudo) => {
          const cs = getComputedStyle(e, pseudo);
          return { name: cs.animationName, time: cs.animationDuration, ease: cs.animationTimingFunction };
        };
        const fade = (e) => {
          const cs = getComputedStyle(e);
          const i = cs.transitionProperty.split(", ").indexOf("opacity");
          return { time: cs.transitionDuration.split(", ")[i], ease: cs.transitionTimingFunction.split(/, (?![^(]*\))/)[i] };
        };
        return {
          dot: [loop(pip, "::before"), loop(pip.querySelector(".wsp-pip-glow")), loop(pip.querySelector(".wsp-pip-ring"))],
          halo: loop(document.querySelector(".wsp-halo")),
          dotFade: fade(pip),
          haloFade: fade(document.querySelector(".wsp-core")),
        };
      });
      const as = ({ time, ease }) => ({ seconds: aidTimings.seconds(time), ease: aidTimings.ease(ease) });
      const built = aidTimings.timings(fs.readFileSync(path.join(PAGES, "overlay.css"), "utf8"));
      assert.deepEqual(applied.dot.map((a) => a.name), ["wsp-pip-fade", "wsp-pip-glow", "wsp-pip"]);
      for (const a of applied.dot) assert.deepEqual(as(a), built.dotPulse, a.name);
      assert.equal(applied.halo.name, "wsp-halo");
      assert.deepEqual(as(applied.halo), built.haloPulse);
      assert.deepEqual(as(applied.dotFade), built.dotFade);
      assert.deepEqual(as(applied.haloFade), built.haloFade);
    }));

  test("durations, easing and the kept last frame of the particles", () =>
    withOverlay({}, async (o) => {
      const timing = ["animation-duration", "animation-timing-function", "animation-iteration-count", "animation-fill-mode"];
      await ready(o, "brand");
      await o.send("wsp:click", { x: 10, y: 10 });
      assert.deepEqual(await o.style(".wsp-spark", timing), {
        "animation-duration": "0.62s",
        "animation-timing-function": "ease-out",
        "animation-iteration-count": "1",
        "animation-fill-mode": "forwards",
      });
      await o.send("wsp:selection", SEL);
      assert.deepEqual(
        await o.eval(() => [...document.querySelectorAll(".wsp-rider")].map((r) => getComputedStyle(r).animationDelay)),
        ["0s", "0.13s", "0.26s"]
      );
      await ready(o, "gun");
      await o.send("wsp:click", { x: 10, y: 10 });
      assert.equal((await o.style(".wsp-cash", ["animation-duration"]))["animation-duration"], "1s, 1s");
      await o.eval((svg) => (window.WSP_PACKS["test-skin"] = { cursor: { size: 48, svg } }), SKIN_ART);
      await ready(o, "test-skin");
      assert.deepEqual(await o.style(".skin-sway", ["animation-duration", "animation-direction", "transform-origin"]), {
        "animation-duration": "0.7s",
        "animation-direction": "alternate",
        "transform-origin": "24px 24px",
      });
      assert.equal((await o.style(".skin-still", ["animation-name"]))["animation-name"], "none");
    }));

  // The pack preview still draws the halo and the dot itself, from the sheet's loops.
  const PREVIEW_DRAWN = [
    { what: "halo", sel: ".wsp-halo", normal: "wsp-halo", reduced: "none" },
    { what: "focus dot's ring", sel: ".wsp-pip.wsp-show .wsp-pip-ring", normal: "wsp-pip", reduced: "none" },
    { what: "focus dot's first glow", sel: ".wsp-pip.wsp-show::before", normal: "wsp-pip-fade", reduced: "none" },
    { what: "focus dot's second glow", sel: ".wsp-pip.wsp-show .wsp-pip-glow", normal: "wsp-pip-glow", reduced: "none" },
  ];
  for (const reduced of [false, true]) {
    test(`the pack preview draws the halo and the focus dot itself ${reduced ? "under reduced motion" : "normally"}`, () =>
      withPage(openPreview(env, "?pack=brand", { reducedMotion: reduced }), async (p) => {
        assert.equal(await p.count("body.wsp-aids-by-window, .wsp-aids"), 0);
        await p.eval(() => document.querySelector(".wsp-pip").classList.add("wsp-show"));
        for (const c of PREVIEW_DRAWN) {
          assert.equal((await p.style(c.sel, ["animation-name"]))["animation-name"], reduced ? c.reduced : c.normal, c.what);
        }
        if (reduced) return;
        assert.deepEqual(await p.eval(() => [".wsp-pip-ring", ".wsp-halo"].map((s) => document.querySelector(s).checkVisibility())), [true, true]);
        assert.deepEqual(await p.style(".wsp-halo", ["animation-duration", "animation-timing-function", "animation-iteration-count", "animation-fill-mode"]), {
          "animation-duration": "1.8s",
          "animation-timing-function": "ease-in-out",
          "animation-iteration-count": "infinite",
          "animation-fill-mode": "none",
        });
      }));
  }

  test("the mallet and the fish turn about pivots in view-box units", () =>
    withOverlay({}, async (o) => {
      await ready(o, "zen");
      assert.deepEqual(await o.style(".wsp-art .wsp-mallet", ["transform-box", "transform-origin"]), {
        "transform-box": "view-box",
        "transform-origin": "45.2px 6.3px",
      });
      assert.deepEqual(await o.style(".wsp-art .wsp-muyu", ["transform-box", "transform-origin"]), {
        "transform-box": "view-box",
        "transform-origin": "20px 44px",
      });
      assert.equal((await o.style(".wsp-art", ["transform-origin"]))["transform-origin"], "24px 29.76px");
    }));

  test("every key-frame set the sheet names exists", () =>
    withOverlay({}, async (o) => {
      const names = await o.eval(() =>
        [...document.styleSheets].flatMap((s) => [...s.cssRules]).filter((r) => r instanceof CSSKeyframesRule).map((r) => r.name).sort()
      );
      assert.deepEqual(names, [
        "skin-float", "skin-pulse", "skin-sway", "wsp-bounce", "wsp-buzz", "wsp-cash", "wsp-cash-fall", "wsp-halo", "wsp-merit",
        "wsp-muyu-hit", "wsp-orbit1", "wsp-orbit2", "wsp-pip", "wsp-pip-fade", "wsp-pip-glow", "wsp-pulse", "wsp-recoil", "wsp-ripple",
        "wsp-sel-pulse", "wsp-spark", "wsp-squish", "wsp-strike", "wsp-sway", "wsp-tap",
      ]);
    }));

  // Drawn at 10 % steps of its second, a note's centre: --dx -60, --dy -100.
  test("a banknote rises up and out, then falls to 130 px below where it flies to", () =>
    withOverlay({}, async (o) => {
      await ready(o, "gun");
      await o.send("wsp:click", { x: 300, y: 300 });
      const path = await o.eval(() => {
        const note = document.querySelector(".wsp-cash");
        note.style.setProperty("--dx", "-60px");
        note.style.setProperty("--dy", "-100px");
        note.style.animationDelay = "0s";
        const anims = note.getAnimations();
        anims.forEach((a) => a.pause());
        const out = [];
        for (let t = 0; t <= 1000; t += 100) {
          anims.forEach((a) => (a.currentTime = Math.min(t, 999.9)));
          const r = note.getBoundingClientRect();
          out.push([r.left + r.width / 2 - 300, r.top + r.height / 2 - 300]);
        }
        return { names: anims.map((a) => a.animationName), out };
      });
      assert.deepEqual(path.names, ["wsp-cash", "wsp-cash-fall"]);
      const ys = path.out.map(([, y]) => y);
      const top = Math.min(...ys);
      assert.ok(top < -40, `rises: highest ${top}`);
      assert.ok(ys.indexOf(top) > 0 && ys.indexOf(top) < 10, "then falls");
      const [endX, endY] = path.out[10];
      assert.ok(Math.abs(endX - -60) < 0.5 && Math.abs(endY - 30) < 0.5, `ends at ${endX}, ${endY}`);
    }));
});

describe("fallbacks and text", () => {
  test("a box and a dot without custom properties take the sheet's fallbacks", () =>
    withOverlay({}, async (o) => {
      const s = await o.eval(() => {
        const host = document.createElement("div");
        host.className = "wsp-sel wsp-on";
        host.innerHTML = '<div class="wsp-box"></div><span class="wsp-rider"></span><div class="wsp-corner"></div>';
        const pip = document.createElement("span");
        pip.className = "wsp-pip";
        document.body.append(host, pip);
        const cs = (e) => getComputedStyle(e);
        const box = cs(host.querySelector(".wsp-box"));
        return {
          border: box.borderTopColor,
          style: box.borderTopStyle,
          bg: box.backgroundColor,
          radius: box.borderTopLeftRadius,
          rider: cs(host.querySelector(".wsp-rider")).width,
          riderLift: cs(host.querySelector(".wsp-rider")).marginTop,
          corner: cs(host.querySelector(".wsp-corner")).width,
          pip: cs(pip).backgroundColor,
          pipSize: cs(pip).width,
        };
      });
      assert.deepEqual(s, {
        border: "rgb(239, 108, 0)",
        style: "solid",
        bg: "rgba(255, 159, 28, 0.1)",
        radius: "12px",
        rider: "24px",
        riderLift: "-21.6px",
        corner: "48px",
        pip: "rgb(255, 138, 0)",
        pipSize: "9px",
      });
    }));

  test("the merit text: bold 15 px, golden, on one line", () =>
    withOverlay({}, async (o) => {
      await ready(o, "zen");
      await o.send("wsp:click", { x: 100, y: 100 });
      assert.deepEqual(await o.style(".wsp-merit", ["font-weight", "font-size", "line-height", "color", "white-space"]), {
        "font-weight": "700",
        "font-size": "15px",
        "line-height": "15px",
        color: "rgb(201, 154, 58)",
        "white-space": "nowrap",
      });
    }));

  test("each pack's focus and halo colours reach the window's mark", () =>
    withOverlay({}, async (o) => {
      const colours = {};
      for (const pack of ["brand", "orange", "poop", "gun", "zen", "plain"]) {
        await o.send("wsp:pack", pack);
        const m = await o.aids();
        colours[pack] = [m.focus, m.halo && m.haloColour];
      }
      assert.deepEqual(colours, {
        brand: [[255, 138, 0], [255, 140, 0, 107]],
        orange: [[239, 108, 0], [255, 140, 0, 107]],
        poop: [[138, 90, 43], [120, 80, 30, 71]],
        gun: [[192, 57, 43], false],
        zen: [[138, 106, 58], [120, 140, 120, 56]],
        plain: [[255, 138, 0], false],
      });
    }));
});
