// The built-in packs and the shared drawings: their data, their markup, and
// where their hotspots fall when drawn.

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { setup, withOverlay: inOverlay } = require("./lib/harness");

let env;
before(async () => (env = await setup()));
after(() => env.close());

const withOverlay = (opts, fn) => inOverlay(env, opts, fn);

const IDS = ["brand", "orange", "poop", "gun", "zen", "plain"];
const BUILDERS = ["WSP_STAR", "WSP_FLY", "WSP_POOP_SMALL", "WSP_BILL", "WSP_MALLET", "WSP_MUYU"];

describe("pack data", () => {
  test("six packs in order with their cursor parameters", () =>
    withOverlay({}, async (o) => {
      const table = await o.eval(() =>
        Object.entries(window.WSP_PACKS).map(([id, p]) => {
          const c = p.cursor;
          const fx = c.clickFx || {};
          const g = c.companions;
          return [
            id, p.name, c.size, c.lerp, !!c.sway, c.halo, c.focus || null, [c.hotspot.x, c.hotspot.y], !!c.tipMark,
            [fx.kind, fx.count || null, fx.text || null, fx.svg ? fx.svg === window.WSP_STAR() ? "star" : fx.svg === window.WSP_BILL() ? "bill" : "?" : null],
            g ? [g.count, g.size, g.radius, g.speed, g.lerp, g.svg === window.WSP_FLY()] : null,
          ];
        })
      );
      assert.deepEqual(table, [
        ["brand", "默认", 48, 0.24, false, "rgba(255,140,0,.42)", "#ff8a00", [14.7, 14.7], false, ["spark", 8, null, "star"], null],
        ["orange", "橘子", 48, 0.24, true, "rgba(255,140,0,.42)", "#ef6c00", [4, 4], true, ["squish", null, null, null], null],
        ["poop", "恶搞1", 48, 0.26, false, "rgba(120,80,30,.28)", "#8a5a2b", [4, 4], true, ["squish", null, null, null], [3, 20, 24, 3.4, 0.14, true]],
        ["gun", "恶搞2", 48, 0.3, false, null, "#c0392b", [9, 18.5], false, ["cash", 9, null, "bill"], null],
        ["zen", "佛系", 48, 0.28, false, "rgba(120,140,120,.22)", "#8a6a3a", [4, 4], true, ["merit", null, "功德 +1", null], null],
        ["plain", "素颜", 48, 0.5, false, null, null, [24, 24], false, ["none", null, null, null], null],
      ]);
    }));

  test("selection looks", () =>
    withOverlay({}, async (o) => {
      const looks = await o.eval(() =>
        Object.entries(window.WSP_PACKS).map(([id, p]) => {
          const s = p.selection;
          if (!s) return [id, null];
          const r = s.riders;
          return [id, s.border, s.style, s.bg, s.glow, s.radius, r ? [r.count, r.size, r.bounce] : null, s.corner ? s.corner.size : null];
        })
      );
      assert.deepEqual(looks, [
        ["brand", "#ef6c00", "solid", "rgba(255,159,28,.10)", "rgba(255,159,28,.16)", 12, [3, 22, true], null],
        ["orange", "#ef6c00", "solid", "rgba(255,159,28,.10)", "rgba(255,159,28,.16)", 12, [3, 24, true], null],
        ["poop", "#7a5220", "solid", "rgba(140,100,50,.10)", "rgba(120,80,30,.16)", 10, null, 46],
        ["gun", "#c0392b", "solid", "rgba(192,57,43,.08)", "rgba(192,57,43,.16)", 8, null, 48],
        ["zen", "#6e5a3a", "solid", "rgba(120,100,60,.10)", "rgba(110,90,58,.16)", 12, null, 52],
        ["plain", null],
      ]);
    }));

  test("corner scenes are made of the animated spans", () =>
    withOverlay({}, async (o) => {
      const scenes = await o.eval(() => {
        const out = {};
        for (const id of ["poop", "gun", "zen"]) {
          const t = document.createElement("template");
          t.innerHTML = window.WSP_PACKS[id].selection.corner.html;
          out[id] = [...t.content.children].map((e) => e.className);
        }
        return out;
      });
      assert.deepEqual(scenes, { poop: ["wsp-main", "wsp-fly f1", "wsp-fly f2"], gun: ["wsp-pulse"], zen: ["wsp-main", "wsp-tap"] });
    }));

  test("the six builders are globals that return a fresh copy of the same drawing", () =>
    withOverlay({}, async (o) => {
      const out = await o.eval((names) => names.map((n) => [n, typeof window[n], window[n]() === window[n](), /^<svg[^>]*viewBox="0 0 (24|48) \1"/.exec(window[n]())?.[1] || "inner"]), BUILDERS);
      assert.deepEqual(out, [
        ["WSP_STAR", "function", true, "inner"],
        ["WSP_FLY", "function", true, "24"],
        ["WSP_POOP_SMALL", "function", true, "48"],
        ["WSP_BILL", "function", true, "inner"],
        ["WSP_MALLET", "function", true, "48"],
        ["WSP_MUYU", "function", true, "48"],
      ]);
    }));
});

// All pack markup, each drawing wrapped as the renderer wraps it.
function allMarkup() {
  const drawings = [];
  const wrap = (m, side) => (m.startsWith("<svg") ? m : `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${side} ${side}">${m}</svg>`);
  for (const [id, p] of Object.entries(window.WSP_PACKS)) {
    const c = p.cursor;
    drawings.push([id + " art", `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48">${c.svg}</svg>`]);
    if (c.clickFx && c.clickFx.svg) drawings.push([id + " particle", wrap(c.clickFx.svg, 24)]);
    if (c.companions) drawings.push([id + " companion", c.companions.svg]);
    const s = p.selection;
    if (s && s.riders) drawings.push([id + " rider", wrap(s.riders.svg, 24)]);
    if (s && s.corner) drawings.push([id + " corner", `<div xmlns="http://www.w3.org/1999/xhtml">${s.corner.html}</div>`]);
  }
  for (const n of ["WSP_STAR", "WSP_FLY", "WSP_POOP_SMALL", "WSP_BILL", "WSP_MALLET", "WSP_MUYU"]) drawings.push([n, wrap(window[n](), 24)]);
  return drawings;
}

describe("markup", () => {
  test("every drawing is well-formed", () =>
    withOverlay({}, async (o) => {
      const bad = await o.eval(
        (src) =>
          new Function("return (" + src + ")()")()
            .filter(([, m]) => {
              const doc = new DOMParser().parseFromString(m, "application/xml");
              return doc.getElementsByTagName("parsererror").length > 0;
            })
            .map(([n]) => n),
        allMarkup.toString()
      );
      assert.deepEqual(bad, []);
    }));

  test("ids carry the prefix, and a repeated id is the identical definition", () =>
    withOverlay({}, async (o) => {
      const r = await o.eval((src) => {
        const byId = {};
        for (const [name, m] of new Function("return (" + src + ")()")()) {
          const doc = new DOMParser().parseFromString(m, "application/xml");
          for (const e of doc.querySelectorAll("[id]")) (byId[e.id] ||= new Set()).add(e.outerHTML);
        }
        return { ids: Object.keys(byId).sort(), differing: Object.keys(byId).filter((k) => byId[k].size > 1) };
      }, allMarkup.toString());
      assert.deepEqual(r.ids, ["wsp-brand-cf", "wsp-gun", "wsp-muyu", "wsp-o-body", "wsp-o-leaf", "wsp-poo", "wsp-poo2", "wsp-wood"]);
      assert.deepEqual(r.differing, []);
    }));

  for (const pack of IDS) {
    test(`${pack}: every paint reference resolves in the drawn page`, () =>
      withOverlay({}, async (o) => {
        await o.start({ pack });
        await o.send("wsp:cursor", { x: 300, y: 300 });
        await o.send("wsp:selection", { x: 100, y: 100, w: 80, h: 20 });
        await o.send("wsp:click", { x: 300, y: 300 });
        const r = await o.eval(() => {
          const refs = new Set();
          for (const e of document.querySelectorAll("[fill^='url('], [stroke^='url(']")) {
            for (const a of ["fill", "stroke"]) {
              const m = /^url\(#([^)]+)\)$/.exec(e.getAttribute(a) || "");
              if (m) refs.add(m[1]);
            }
          }
          return [...refs].map((id) => [id, !!document.getElementById(id)]);
        });
        assert.ok(r.every(([, found]) => found), JSON.stringify(r));
        if (pack === "orange") {
          // The riders define no gradients of their own; they use the art's.
          const riderDefs = await o.eval(() => document.querySelectorAll(".wsp-rider [id]").length);
          assert.equal(riderDefs, 0);
          assert.ok(r.some(([id]) => id === "wsp-o-body"));
        }
      }));
  }
});

// Under reduced motion, so that the orange's sway does not turn its art.
describe("hotspots on the pointer", () => {
  // The art's own point for the hotspot, through the drawn transforms.
  const screenPoint = (o, selector, x, y) =>
    o.eval(
      ([sel, px, py]) => {
        const e = document.querySelector(sel);
        const p = new DOMPoint(px, py).matrixTransform(e.getScreenCTM());
        return { x: p.x, y: p.y };
      },
      [selector, x, y]
    );

  const near = (p, q, within = 0.01) => assert.ok(Math.abs(p.x - q.x) < within && Math.abs(p.y - q.y) < within, `${JSON.stringify(p)} vs ${JSON.stringify(q)}`);

  for (const scale of [0.5, 1, 1.7, 2.5]) {
    test(`scale ${scale}: each pack's hotspot point of its art lands on the pointer`, () =>
      withOverlay({ reducedMotion: true }, async (o) => {
        await o.send("wsp:enabled", true);
        await o.send("wsp:scale", scale);
        for (const pack of IDS) {
          await o.send("wsp:pack", pack);
          await o.send("wsp:cursor", { x: 333, y: 222 });
          await o.frames(2);
          const h = await o.eval((id) => window.WSP_PACKS[id].cursor.hotspot, pack);
          near(await screenPoint(o, ".wsp-art > svg", h.x, h.y), { x: 333, y: 222 });
        }
      }));
  }

  test("the drawn tips: brand's arrow at (7.345, 7.345) of its grid, plain's at the canvas centre", () =>
    withOverlay({ reducedMotion: true }, async (o) => {
      await o.send("wsp:enabled", true);
      for (const [pack, scale] of [["brand", 1], ["brand", 2.2], ["plain", 0.5], ["plain", 2.5]]) {
        await o.send("wsp:scale", scale);
        await o.send("wsp:pack", pack);
        await o.send("wsp:cursor", { x: 120, y: 90 });
        await o.frames(2);
        const tip = await o.eval(() => {
          const path = document.querySelector(".wsp-art path");
          const p = path.getPointAtLength(0).matrixTransform(path.getScreenCTM());
          return { x: p.x, y: p.y };
        });
        // Brand's tip, 2 × 7.345, lies 0.01 units short of the hotspot 14.7.
        near(tip, { x: 120, y: 90 }, 0.05);
      }
    }));

  test("the gun's barrel reaches to the right of the pointer", () =>
    withOverlay({}, async (o) => {
      await o.start({ pack: "gun" });
      await o.send("wsp:cursor", { x: 200, y: 200 });
      await o.frames(1);
      const box = await o.eval(() => document.querySelector(".wsp-art path").getBoundingClientRect().toJSON());
      assert.ok(box.left >= 199 && box.left <= 200 && box.right > 230, JSON.stringify(box));
    }));
});
