// The pack preview page: plain, showcase, effects and follow modes.

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { setup, openPreview } = require("./lib/harness");

let env;
before(async () => (env = await setup()));
after(() => env.close());

const FRAME = { width: 200, height: 160 };

async function withPreview(query, opts, fn) {
  const p = await openPreview(env, query, { viewport: FRAME, ...opts });
  try {
    await fn(p);
    // The preview never talks to the native side.
    const shell = await p.eval(() => window.__wsp.log);
    assert.deepEqual(shell, { emitted: [], invoked: [], listened: [] });
    if (!opts.expectError) assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
}

const reaction = (p) => p.eval(() => [...document.querySelector(".wsp-art").classList].find((c) => c.startsWith("is-")) || null);

// The drawn art's centre, from the cursor box's transform and size.
const artCentre = (p) =>
  p.eval(() => {
    const c = document.querySelector(".wsp-cursor");
    const m = /translate3d\(([-\d.e]+)px, ([-\d.e]+)px/.exec(c.style.transform);
    const side = c.getBoundingClientRect().width;
    return { x: Number(m[1]) + side / 2, y: Number(m[2]) + side / 2, side };
  });

describe("plain mode", () => {
  test("brand: a 38 px cursor, its art centred, clicking at 450 ms and then every 1900 ms", () =>
    withPreview("?pack=brand", {}, async (p) => {
      await p.ms(16);
      const c = await artCentre(p);
      assert.equal(c.side, 38);
      assert.ok(Math.abs(c.x - 100) < 1e-3 && Math.abs(c.y - 80) < 1e-3, JSON.stringify(c));
      assert.equal(await p.eval(() => document.querySelector(".wsp-cursor").style.opacity), "1");

      await p.ms(449 - 16);
      assert.equal(await p.count(".wsp-spark"), 0);
      await p.ms(1);
      assert.equal(await p.count(".wsp-spark"), 8);
      // The sparks fly from the art's centre.
      assert.deepEqual(
        await p.eval(() => [...new Set([...document.querySelectorAll(".wsp-spark")].map((e) => e.style.left + " " + e.style.top))]),
        ["100px 80px"]
      );
      await p.ms(1000);
      assert.equal(await p.count(".wsp-spark"), 0);
      await p.ms(899);
      assert.equal(await p.count(".wsp-spark"), 0);
      await p.ms(1);
      assert.equal(await p.count(".wsp-spark"), 8);
    }));

  // Cards side by side click one after another.
  for (const [i, pack] of ["brand", "orange", "poop", "gun", "zen"].entries()) {
    const first = 150 + 160 * i;
    test(`showcase ${pack}: 60 px, first click at ${first} ms, then every 1700 ms`, () =>
      withPreview(`?pack=${pack}&showcase=1`, {}, async (p) => {
        assert.equal((await p.style(".wsp-cursor", ["width"])).width, "60px");
        await p.ms(first - 1);
        assert.equal(await reaction(p), null);
        await p.ms(1);
        assert.notEqual(await reaction(p), null);
        // Clear the mark, then wait for the next click.
        await p.eval(() => document.querySelector(".wsp-art").classList.remove("is-squish", "is-recoil", "is-strike"));
        await p.ms(1699);
        assert.equal(await reaction(p), null);
        await p.ms(1);
        assert.notEqual(await reaction(p), null);
      }));
  }

  test("plain: clicks on schedule but shows nothing", () =>
    withPreview("?pack=plain&showcase=1", {}, async (p) => {
      await p.ms(3000);
      assert.equal(await reaction(p), null);
      assert.equal(await p.count(".wsp-extra > *"), 0);
    }));

  test("under reduced motion it never clicks by itself", () =>
    withPreview("?pack=brand", { reducedMotion: true }, async (p) => {
      await p.ms(6000);
      assert.equal(await reaction(p), null);
      assert.equal(await p.count(".wsp-particle"), 0);
    }));

  for (const pack of ["orange", "poop", "zen"]) {
    test(`${pack}: no tip mark, no selection box, no aids`, () =>
      withPreview(`?pack=${pack}`, {}, async (p) => {
        assert.equal((await p.style(".wsp-tip", ["display"])).display, "none");
        await p.ms(2000);
        assert.equal(await p.count(".wsp-sel.wsp-on, .wsp-pip.wsp-show, body.wsp-aim, body.wsp-precision"), 0);
      }));
  }

  test("poop: the flies circle the art", () =>
    withPreview("?pack=poop", {}, async (p) => {
      await p.ms(16 * 60);
      const flies = await p.eval(() =>
        [...document.querySelectorAll(".wsp-comp")].map((c) => {
          const r = c.getBoundingClientRect();
          return { x: r.left + r.width / 2, y: r.top + r.height / 2, opacity: c.style.opacity };
        })
      );
      assert.equal(flies.length, 3);
      for (const f of flies) {
        assert.equal(f.opacity, "1");
        const d = Math.hypot(f.x - 100, (f.y - 80) / 0.6);
        assert.ok(d > 15 && d < 30, `fly at ${f.x}, ${f.y}`);
      }
    }));

  test("a resized frame re-centres the art", () =>
    withPreview("?pack=gun", {}, async (p) => {
      await p.eval(() => {
        window.__resized = new Promise((r) => addEventListener("resize", () => r(true), { once: true }));
      });
      await p.page.setViewportSize({ width: 300, height: 100 });
      await p.eval(() => window.__resized);
      await p.ms(32);
      const c = await artCentre(p);
      assert.ok(Math.abs(c.x - 150) < 1e-3 && Math.abs(c.y - 50) < 1e-3, JSON.stringify(c));
    }));
});

describe("effects mode", () => {
  for (const query of ["?pack=brand&effects=1", "?pack=brand&effects=1&follow=1", "?pack=brand&effects="]) {
    test(`${query}: the cursor is hidden and only the click function exists`, () =>
      withPreview(query, {}, async (p) => {
        assert.equal((await p.style(".wsp-cursor", ["display"])).display, "none");
        assert.deepEqual(await p.eval(() => [typeof window.WSPClickPreview, typeof window.WSPPreview]), ["function", "undefined"]);
        await p.ms(3000);
        assert.equal(await p.count(".wsp-particle"), 0, "no clicks of its own");
      }));
  }

  for (const { pack, selector, count } of [
    { pack: "brand", selector: ".wsp-spark", count: 8 },
    { pack: "gun", selector: ".wsp-cash", count: 9 },
    { pack: "zen", selector: ".wsp-merit, .wsp-ripple", count: 2 },
    { pack: "plain", selector: ".wsp-particle", count: 0 },
    { pack: "skin-1234", selector: ".wsp-particle", count: 0 },
    { pack: "toString", selector: ".wsp-particle", count: 0 },
  ]) {
    test(`WSPClickPreview("${pack}") plays that pack's click at the point`, () =>
      withPreview("?pack=brand&effects=1", {}, async (p) => {
        await p.eval((id) => window.WSPClickPreview(id, 40, 30), pack);
        assert.equal(await p.count(selector), count);
        if (count) {
          const spots = await p.eval((s) => [...document.querySelectorAll(s)].map((e) => e.style.left), selector);
          assert.ok(spots.every((l) => l === "40px"));
        }
      }));
  }
});

describe("follow mode", () => {
  test("move, click, leave and choose drive the preview cursor", () =>
    withPreview("?pack=brand&follow=1", {}, async (p) => {
      assert.deepEqual(await p.eval(() => [typeof window.WSPPreview, typeof window.WSPClickPreview]), ["object", "undefined"]);
      assert.equal(await p.count(".wsp-tip[style*='display: none']"), 1);
      const hotspot = () =>
        p.eval(() => {
          const c = document.querySelector(".wsp-cursor");
          const m = /translate3d\(([-\d.e]+)px, ([-\d.e]+)px/.exec(c.style.transform);
          const t = document.querySelector(".wsp-tip");
          return { x: Number(m[1]) + parseFloat(t.style.left), y: Number(m[2]) + parseFloat(t.style.top) };
        });

      await p.eval(() => window.WSPPreview.move(50, 40));
      await p.ms(16);
      assert.deepEqual(await hotspot(), { x: 50, y: 40 });
      assert.equal(await p.eval(() => document.querySelector(".wsp-cursor").style.opacity), "1");

      // The pack's own factor: no user setting reaches the preview.
      await p.eval(() => window.WSPPreview.move(150, 40));
      await p.ms(16);
      await p.eval(() => window.WSPPreview.move(170, 40));
      const before = (await hotspot()).x;
      await p.ms(16);
      const k = ((await hotspot()).x - before) / (170 - before);
      assert.ok(Math.abs(k - 0.24) < 1e-3, `k ${k}`);

      await p.eval(() => window.WSPPreview.click());
      assert.equal(await p.count(".wsp-spark"), 8);
      assert.equal(await p.eval(() => document.querySelector(".wsp-spark").style.left), "170px");

      await p.eval(() => window.WSPPreview.choose("poop"));
      assert.equal(await p.count(".wsp-comp"), 3);
      assert.equal(await p.count(".wsp-tip[style*='display: none']"), 1);
      await p.ms(32);
      assert.deepEqual(await p.eval(() => [...document.querySelectorAll(".wsp-comp")].map((c) => c.style.opacity)), ["1", "1", "1"]);

      await p.eval(() => window.WSPPreview.leave());
      assert.equal(await p.eval(() => document.querySelector(".wsp-cursor").style.opacity), "0");
      assert.deepEqual(await p.eval(() => [...document.querySelectorAll(".wsp-comp")].map((c) => c.style.opacity)), ["0", "0", "0"]);
      await p.eval(() => document.querySelector(".wsp-art").classList.remove("is-squish"));
      await p.eval(() => window.WSPPreview.click());
      assert.equal(await reaction(p), null, "no click while hidden");

      // Coming back: no slide in from where it left.
      await p.eval(() => window.WSPPreview.move(20, 20));
      await p.ms(16);
      const back = await hotspot();
      assert.ok(Math.abs(back.x - 20) < 1e-3 && Math.abs(back.y - 20) < 1e-3, JSON.stringify(back));
    }));

  test("choose ignores unknown packs and the current one", () =>
    withPreview("?pack=poop&follow=1", {}, async (p) => {
      await p.eval(() => {
        window.__comps = document.querySelector(".wsp-comp");
        window.WSPPreview.choose("poop");
        window.WSPPreview.choose("nope");
      });
      assert.equal(await p.eval(() => document.querySelector(".wsp-comp") === window.__comps), true);
    }));
});

describe("unknown packs", () => {
  for (const { query, id } of [
    { query: "?pack=nope", id: "nope" },
    { query: "", id: "null" },
    { query: "?pack=skin-0f8fad5b-d9cb-469f-a165-70867728950e", id: "skin-0f8fad5b-d9cb-469f-a165-70867728950e" },
    { query: "?pack=constructor", id: "constructor" },
  ]) {
    test(`"${query}" stops with the error and draws nothing`, () =>
      withPreview(query, { expectError: true }, async (p) => {
        await p.ms(3000);
        assert.deepEqual(p.errors, ["Unknown preview pack: " + id]);
        assert.equal((await p.style(".wsp-cursor", ["opacity"])).opacity, "0");
        assert.equal(await p.eval(() => document.querySelector(".wsp-cursor").style.opacity), "");
        assert.equal(await p.count(".wsp-particle"), 0);
        assert.deepEqual(await p.eval(() => [typeof window.WSPPreview, typeof window.WSPClickPreview]), ["undefined", "undefined"]);
      }));
  }
});
