// The overlay page's renderer: binding, following, precision aids, drag,
// follow factor, scale, switching effects and choosing packs.

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { setup, withOverlay: inOverlay, openFixture, withPage, until } = require("./lib/harness");

let env;
before(async () => (env = await setup()));
after(() => env.close());

const withOverlay = (opts, fn) => inOverlay(env, opts, fn);

const FRAME = 16 / 16.7; // one frame of the fake clock, in 60 Hz frames
const STUB_CONVERTER = `window.WispletSkin = { pack(id, bundle) { if (bundle.error) throw new Error(bundle.error); return bundle.pack; } };`;

function skinPack(mark, extra = {}) {
  return {
    name: mark,
    actions: [[]],
    cursor: { size: 48, hotspot: { x: 24, y: 24 }, focus: "#499ccc", svg: `<rect id="${mark}" width="48" height="48"/>` },
    selection: null,
    ...extra,
  };
}

// Whether the focus dot shows, as its class says; the window's mark must say the same.
async function dotShows(o) {
  const n = await o.count(".wsp-pip.wsp-show");
  const m = await o.aids();
  assert.ok(m, "a mark is drawn");
  assert.equal(m.shows, n === 1, "the mark says what the dot's class says");
  return n;
}

const artHas = (o, id) => o.eval((i) => !!document.querySelector(".wsp-art #" + i), id);

describe("binding to the shell", () => {
  test("registers the twelve listeners for its own label, then announces itself once", () =>
    withOverlay({ label: "overlay-2" }, async (o) => {
      const names = [
        "wsp:cursor", "wsp:leave", "wsp:down", "wsp:precision", "wsp:pack", "wsp:skin_updated",
        "wsp:click", "wsp:enabled", "wsp:spotlight", "wsp:selection", "wsp:lerp", "wsp:scale",
      ];
      assert.deepEqual(await o.listened(), names.map((name) => ({ name, target: "overlay-2" })));
      assert.deepEqual(await o.emitted(), [{ name: "wsp:overlay_ready", payload: '"overlay-2"', to: null }]);
    }));

  test("hears its own label and all windows, never another overlay", () =>
    withOverlay({ label: "overlay" }, async (o) => {
      await o.start();
      await o.send("wsp:cursor", { x: 300, y: 200 }, "overlay-1");
      await o.frames(2);
      assert.equal(await o.eval(() => document.querySelector(".wsp-cursor").style.opacity), "");
      assert.equal(await o.box(), null);

      await o.send("wsp:cursor", { x: 310, y: 210 }, "overlay");
      await o.frames(1);
      assert.deepEqual(await o.hotspot(), { x: 310, y: 210 });

      await o.send("wsp:cursor", { x: 320, y: 220 });
      await o.frames(2);
      assert.deepEqual(await o.hotspot(), { x: 320, y: 220 });
    }));

  test("waits for a late shell, trying again every 50 ms", () =>
    withOverlay({ late: true }, async (o) => {
      await o.ms(100);
      assert.deepEqual(await o.listened(), []);
      // The shell appears right after the try at 100 ms; the next is at 150.
      await o.eval(() => window.__wsp.appear());
      await o.ms(49);
      assert.deepEqual(await o.emitted(), []);
      await o.ms(1);
      assert.deepEqual((await o.emitted()).map((e) => e.name), ["wsp:overlay_ready"]);
      assert.equal((await o.listened()).length, 12);
    }));

  for (const [label, why] of [
    [null, "no label"],
    ["throws", "an unreadable label"],
  ]) {
    test(`listens and reports as "overlay" with ${why}`, () =>
      withOverlay({ label }, async (o) => {
        assert.ok((await o.listened()).every((l) => l.target === "overlay"));
        assert.deepEqual(await o.emitted(), [{ name: "wsp:overlay_ready", payload: '"overlay"', to: null }]);
      }));
  }
});

// k is measured as the share of the remaining distance covered in a frame.
async function measureFollow(o, step) {
  await o.send("wsp:cursor", { x: 100, y: 300 });
  await o.frames(2);
  let x = 100;
  const ks = [];
  for (let i = 0; i < 6; i++) {
    const before = (await o.hotspot()).x;
    x += step;
    await o.send("wsp:cursor", { x, y: 300 });
    await o.frames(1);
    const after = (await o.hotspot()).x;
    ks.push((after - before) / (x - before));
  }
  return ks.slice(1); // the first frame after a pause counts as several frames
}

const close = (a, b, msg) => assert.ok(Math.abs(a - b) < 1e-4, `${msg}: ${a} vs ${b}`);

describe("following the pointer", () => {
  test("the first position shows the cursor at the pointer at once", () =>
    withOverlay({}, async (o) => {
      await o.start();
      await o.send("wsp:cursor", { x: 200, y: 150 });
      await o.frames(1);
      assert.deepEqual(await o.hotspot(), { x: 200, y: 150 });
      assert.equal(await o.eval(() => document.querySelector(".wsp-cursor").style.opacity), "1");
    }));

  test("a pointer coming to rest has the drawn hotspot on it within one frame", () =>
    withOverlay({}, async (o) => {
      await o.start();
      await o.send("wsp:cursor", { x: 200, y: 150 });
      await o.frames(3);
      await o.send("wsp:cursor", { x: 300, y: 190 });
      await o.frames(1);
      const moving = await o.hotspot();
      assert.ok(moving.x < 300 && moving.y < 190, "lags while the pointer moved");
      await o.frames(1);
      assert.deepEqual(await o.hotspot(), { x: 300, y: 190 });
    }));

  for (const { step, lerp } of [
    { step: 20, lerp: 0.24 },
    { step: 8, lerp: 0.24 },
    { step: 40, lerp: 0.5 },
  ]) {
    test(`a sweep of ${step} px per frame lags by the follow factor ${lerp}`, () =>
      withOverlay({}, async (o) => {
        await o.start();
        if (lerp !== 0.24) await o.send("wsp:lerp", lerp);
        for (const k of await measureFollow(o, step)) close(k, lerp, "k");
      }));
  }

  test("a slower move lags less, in proportion to its speed", () =>
    withOverlay({}, async (o) => {
      await o.start();
      const expected = 1 - (1 - 0.24) * (4 / FRAME / 8);
      for (const k of await measureFollow(o, 4)) close(k, expected, "k");
    }));

  test("the focus dot sits on the real pointer without lag", () =>
    withOverlay({}, async (o) => {
      await o.start();
      await o.send("wsp:cursor", { x: 100, y: 100 });
      await o.frames(1);
      await o.send("wsp:cursor", { x: 260, y: 140 });
      await o.frames(1);
      assert.deepEqual((await o.aids()).dot, [260, 140]);
      assert.notDeepEqual(await o.hotspot(), { x: 260, y: 140 });
    }));

  for (const { name, setup: steps, pack, expected } of [
    { name: "the pack's own factor before any wsp:lerp", setup: [], pack: "gun", expected: 0.3 },
    { name: "wsp:lerp received before the pack change", setup: [["wsp:lerp", 0.15]], pack: "gun", expected: 0.15 },
    { name: "wsp:lerp received after the pack change", setup: [], after: true, pack: "gun", expected: 0.15 },
  ]) {
    test(`follow factor: ${name}`, () =>
      withOverlay({}, async (o) => {
        await o.start();
        for (const [n, p] of steps) await o.send(n, p);
        await o.send("wsp:pack", pack);
        if (name.includes("after")) await o.send("wsp:lerp", 0.15);
        for (const k of await measureFollow(o, 30)) close(k, expected, "k");
      }));
  }

  test("a settled cursor without companions asks for no frames; companions keep the loop going", () =>
    withOverlay({}, async (o) => {
      await o.eval(() => {
        const raf = window.requestAnimationFrame;
        window.__frames = 0;
        window.requestAnimationFrame = (f) => (window.__frames++, raf(f));
      });
      await o.start();
      await o.send("wsp:cursor", { x: 100, y: 100 });
      await o.frames(3);
      const settled = await o.eval(() => window.__frames);
      await o.frames(20);
      assert.equal(await o.eval(() => window.__frames), settled);

      await o.send("wsp:pack", "poop");
      await o.send("wsp:cursor", { x: 101, y: 100 });
      await o.frames(20);
      assert.ok((await o.eval(() => window.__frames)) >= settled + 19);
    }));

  test("leaving the display hides the cursor; coming back shows it at the new point with no slide", () =>
    withOverlay({}, async (o) => {
      await o.start({ pack: "poop" });
      await o.send("wsp:cursor", { x: 100, y: 100 });
      await o.frames(3);
      await o.send("wsp:leave", null);
      await o.frames(1);
      const hidden = await o.eval(() => ({
        cursor: document.querySelector(".wsp-cursor").style.opacity,
        comps: [...document.querySelectorAll(".wsp-comp")].map((c) => c.style.opacity),
      }));
      assert.deepEqual(hidden, { cursor: "0", comps: ["0", "0", "0"] });

      await o.send("wsp:cursor", { x: 600, y: 400 });
      await o.frames(1);
      assert.deepEqual(await o.hotspot(), { x: 600, y: 400 });
      const comps = await o.eval(() => [...document.querySelectorAll(".wsp-comp")].map((c) => c.style.opacity));
      assert.deepEqual(comps, ["1", "1", "1"]);
    }));
});

describe("precision aids", () => {
  const FOCUS_PACKS = ["brand", "orange", "poop", "gun", "zen"];

  async function idleAt(o, pack) {
    await o.start({ pack });
    await o.send("wsp:cursor", { x: 200, y: 200 });
    await o.frames(1);
  }

  for (const pack of FOCUS_PACKS) {
    test(`${pack}: idle after 350 ms dims the art and shows the focus dot`, () =>
      withOverlay({}, async (o) => {
        await idleAt(o, pack);
        await o.ms(349 - 16);
        assert.deepEqual(await o.bodyClasses(), []);
        assert.equal(await dotShows(o), 0);
        await o.ms(1);
        assert.deepEqual(await o.bodyClasses(), ["wsp-aim"]);
        assert.equal(await dotShows(o), 1);
        await o.finishTransitions();
        assert.equal((await o.style(".wsp-core", ["opacity"])).opacity, "0.3");
        assert.equal((await o.style(".wsp-extra", ["opacity"])).opacity, "0.3");

        await o.send("wsp:cursor", { x: 210, y: 200 });
        assert.deepEqual(await o.bodyClasses(), []);
        assert.equal(await dotShows(o), 0);
      }));
  }

  test("plain: idle neither dims nor shows the focus dot", () =>
    withOverlay({}, async (o) => {
      await idleAt(o, "plain");
      await o.ms(1000);
      assert.deepEqual(await o.bodyClasses(), []);
      assert.equal(await dotShows(o), 0);
    }));

  for (const pack of ["orange", "poop"]) {
    test(`${pack}: precision hides art, halo and extras but keeps the tip mark and the dot`, () =>
      withOverlay({}, async (o) => {
        await idleAt(o, pack);
        await o.send("wsp:precision", true);
        assert.deepEqual(await o.bodyClasses(), ["wsp-precision"]);
        assert.equal(await dotShows(o), 1);
        assert.equal((await o.aids()).haloOpacity, 0, "the window's halo goes with the art");
        await o.finishTransitions();
        assert.equal((await o.style(".wsp-core", ["opacity"])).opacity, "0");
        assert.equal((await o.style(".wsp-extra", ["opacity"])).opacity, "0");
        const tipStyle = await o.style(".wsp-tip", ["opacity", "display"]);
        assert.deepEqual(tipStyle, { opacity: "1", display: "block" });
        // Idle does not turn precision into dimming. Once the body has faded
        // out, what loops in it stands still, the companions included.
        await o.ms(200);
        assert.deepEqual(await o.bodyClasses(), ["wsp-precision"]);
        await o.ms(200);
        assert.deepEqual(await o.bodyClasses(), ["wsp-precision", "wsp-unseen"]);
        const loops = () =>
          o.eval(() =>
            [".wsp-art", ".wsp-comp svg"].map((s) => {
              const e = document.querySelector(s);
              return e && getComputedStyle(e).animationPlayState;
            })
          );
        const comps = () => o.eval(() => [...document.querySelectorAll(".wsp-comp")].map((e) => e.style.transform));
        const withComps = pack === "poop";
        assert.deepEqual(await loops(), ["paused", withComps ? "paused" : null]);
        const still = await comps();
        await o.frames(5);
        assert.deepEqual(await comps(), still);
        // Seen again: running at once, the companions back on their orbits.
        await o.send("wsp:precision", false);
        assert.deepEqual(await o.bodyClasses(), ["wsp-aim"]);
        assert.deepEqual(await loops(), ["running", withComps ? "running" : null]);
        await o.frames(1);
        if (withComps) assert.notDeepEqual(await comps(), still);
      }));
  }

  test("plain: precision changes nothing", () =>
    withOverlay({}, async (o) => {
      await idleAt(o, "plain");
      await o.send("wsp:precision", true);
      assert.deepEqual(await o.bodyClasses(), []);
      assert.equal(await dotShows(o), 0);
      await o.finishTransitions();
      assert.equal((await o.style(".wsp-core", ["opacity"])).opacity, "1");
    }));

  test("only the display under the pointer shows the focus dot", () =>
    withOverlay({}, async (o) => {
      await o.start();
      await o.send("wsp:precision", true);
      assert.equal(await dotShows(o), 0);
      await o.send("wsp:cursor", { x: 10, y: 10 });
      assert.equal(await dotShows(o), 1);
      await o.send("wsp:leave", null);
      assert.equal(await dotShows(o), 0);
    }));
});

// The place coded in eighths of a pixel, as the mark carries it.
const eighth = (v) => Math.round((v + 1024) * 8) / 8 - 1024;

describe("what the window is told of the focus dot and the halo", () => {
  // brand moving at (400, 300): its 48 px box at (385.3, 285.3), the mark 4 px above it.
  const MOVING = {
    at: [396, 280],
    dot: [400, 300],
    shows: false,
    halo: true,
    reduced: false,
    focus: [255, 138, 0],
    centre: [eighth(409.3), eighth(309.3)],
    side: 48,
    haloColour: [255, 140, 0, 107],
    haloOpacity: 255,
  };
  const at = (x, y) => async (o) => {
    await o.send("wsp:cursor", { x, y });
    await o.frames(2);
  };
  const idle = async (o) => {
    await at(400, 300)(o);
    await o.ms(400);
  };
  for (const { what, pack = "brand", opts = {}, steps, expect } of [
    { what: "moving", steps: at(400, 300), expect: {} },
    { what: "idle", steps: idle, expect: { shows: true, haloOpacity: 77 } },
    {
      what: "dragging",
      steps: async (o) => {
        await at(400, 290)(o);
        await o.send("wsp:down", { down: true });
        await at(400, 300)(o);
      },
      expect: { shows: true, haloOpacity: 77 },
    },
    {
      what: "in precision",
      steps: async (o) => {
        await at(400, 300)(o);
        await o.send("wsp:precision", true);
      },
      expect: { shows: true, haloOpacity: 0 },
    },
    {
      what: "hidden after leaving",
      steps: async (o) => {
        await idle(o);
        await o.send("wsp:leave", null);
      },
      expect: { at: [3, 0], haloOpacity: 0 },
    },
    { what: "before any pointer", steps: async () => {}, expect: { at: [3, 0], dot: [400, 300], centre: [400 - 14.7 + 24, 300 - 14.7 + 24].map(eighth), haloOpacity: 0 } },
    {
      what: "with the effects off",
      steps: async (o) => {
        await idle(o);
        await o.send("wsp:enabled", false);
      },
      expect: { at: [3, 0], haloOpacity: 0 },
    },
    {
      what: "a pack without halo",
      pack: "gun",
      steps: idle,
      expect: { at: [396, 277], shows: true, halo: false, focus: [192, 57, 43], centre: [415, 305.5], haloColour: [0, 0, 0, 0], haloOpacity: 77 },
    },
    // Nothing to draw: the mark stays where it was first written, before any pointer.
    { what: "a pack without aids", pack: "plain", steps: idle, expect: { at: [3, 0], halo: false, centre: [400 - 14.7 + 24, 300 - 14.7 + 24].map(eighth), haloColour: [0, 0, 0, 0] } },
    { what: "another pack's colours", pack: "poop", steps: idle, expect: { at: [396, 291], shows: true, focus: [138, 90, 43], centre: [420, 320], haloColour: [120, 80, 30, 71], haloOpacity: 77 } },
    { what: "under reduced motion", opts: { reducedMotion: true }, steps: idle, expect: { shows: true, reduced: true, haloOpacity: 77 } },
    {
      what: "at twice the size",
      steps: async (o) => {
        await o.send("wsp:scale", 2);
        await at(400, 300)(o);
      },
      expect: { at: [396, 266], centre: [eighth(400 - 29.4 + 48), eighth(300 - 29.4 + 48)], side: 96 },
    },
    // The box's top above the window: the mark goes 4 px under the box.
    { what: "at the top edge", steps: at(400, 10), expect: { at: [396, 47], dot: [400, 10], centre: [eighth(409.3), eighth(19.3)] } },
    { what: "at the left edge", steps: at(2, 300), expect: { at: [0, 280], dot: [2, 300], centre: [eighth(11.3), eighth(309.3)] } },
    { what: "at the bottom right corner", steps: at(799, 599), expect: { at: [792, 579], dot: [799, 599], centre: [eighth(808.3), eighth(608.3)] } },
    // Past 7,168 px, where a place no longer fits in 16 bits.
    { what: "far right on a very wide display", opts: { viewport: { width: 7680, height: 600 } }, steps: at(7500, 300), expect: { at: [7496, 280], dot: [7500, 300], centre: [eighth(7509.3), eighth(309.3)] } },
    { what: "low on a very tall display", opts: { viewport: { width: 800, height: 9000 } }, steps: at(400, 8800), expect: { at: [396, 8780], dot: [400, 8800], centre: [eighth(409.3), eighth(8809.3)] } },
  ]) {
    test(`the mark ${what}`, () =>
      withOverlay(opts, async (o) => {
        await o.start({ pack });
        await steps(o);
        assert.deepEqual(await o.aids(), { ...MOVING, ...expect });
      }));
  }

  test("a skin's colours reach the mark, in any CSS form; a colour the browser cannot read takes the defaults", () =>
    withOverlay({ skinView: STUB_CONVERTER }, async (o) => {
      await o.start();
      const colours = [
        ["#499ccc", "rgba(73, 156, 204, .5)", [73, 156, 204], [73, 156, 204, 128]],
        ["rebeccapurple", "hsl(120 100% 25% / 0.2)", [102, 51, 153], [0, 128, 0, 51]],
        ["no colour", "rgb(300, 0, 0)", [255, 138, 0], [255, 0, 0, 255]],
        [42, "neither", [255, 138, 0], [0, 0, 0, 0]],
      ];
      for (const [i, [focus, halo, rgb, rgba]] of colours.entries()) {
        await o.send("wsp:pack", "skin-" + i);
        await o.answer(i, { pack: skinPack("mark-c", { cursor: { size: 48, hotspot: { x: 24, y: 24 }, focus, halo, svg: "" } }) });
        await until(async () => (await o.aids()).focus.join() === rgb.join() && (await o.aids()).haloColour.join() === rgba.join(), `${focus}, ${halo}`);
        assert.equal((await o.aids()).halo, true, "a halo named is a halo, whatever its colour");
      }
    }));

  // The box's place read back from its transform, which the style sheet gives to about six digits.
  test("each frame's mark holds that frame's pointer and cursor box", () =>
    withOverlay({}, async (o) => {
      await o.start({ pack: "poop" });
      await o.send("wsp:cursor", { x: 100, y: 200 });
      await o.frames(1);
      const near = (a, b, d, what) => assert.ok(Math.abs(a - b) <= d, `${what}: ${a} vs ${b}`);
      for (let i = 1; i <= 12; i++) {
        const x = 100 + 17.3 * i;
        await o.send("wsp:cursor", { x, y: 200 + i });
        await o.frames(1);
        const box = await o.box();
        const m = await o.aids();
        assert.deepEqual(m.dot, [eighth(x), 200 + i], `frame ${i}`);
        near(m.centre[0], box.x + 24, 1 / 16 + 1e-3, `frame ${i}: the halo's centre`);
        near(m.centre[1], box.y + 24, 1 / 16 + 1e-3, `frame ${i}: the halo's centre`);
        near(m.at[0] + 4, box.x + 4, 0.5 + 1e-3, `frame ${i}: the mark`);
        near(m.at[1] + 5, box.y, 0.5 + 1e-3, `frame ${i}: the mark`);
      }
    }));
});

describe("at rest and between frames", () => {
  // The dot's pulse and the halo are the window's: the page has no loop left and redraws nothing.
  for (const pack of ["brand", "gun"]) {
    test(`${pack} at rest with the focus dot shown: nothing runs, nothing in the page changes`, () =>
      withOverlay({}, async (o) => {
        await o.start({ pack });
        await o.send("wsp:cursor", { x: 200, y: 200 });
        await o.frames(30);
        await o.ms(400);
        await o.finishTransitions();
        assert.equal(await dotShows(o), 1);
        assert.deepEqual(await o.eval(() => document.getAnimations().filter((a) => a.playState === "running").map((a) => a.animationName)), []);
        await o.eval(() => {
          window.__changes = 0;
          window.__frames = 0;
          new MutationObserver((list) => (window.__changes += list.length)).observe(document, { subtree: true, attributes: true, childList: true, characterData: true });
          const raf = window.requestAnimationFrame;
          window.requestAnimationFrame = (f) => (window.__frames++, raf(f));
        });
        await o.frames(120);
        assert.deepEqual(await o.eval(() => ({ changes: window.__changes, frames: window.__frames })), { changes: 0, frames: 0 });
      }));
  }

  // Restyled by every pointer event, the mark would have WebKit send an update per event rather than
  // one a frame.
  test("pointer events between frames leave the mark as the last frame drew it", () =>
    withOverlay({}, async (o) => {
      await o.start({ pack: "brand" });
      await o.send("wsp:cursor", { x: 200, y: 200 });
      await o.frames(2);
      const drawn = await o.aids();
      for (const x of [210, 220, 230]) await o.send("wsp:cursor", { x, y: 200 });
      assert.deepEqual(await o.aids(), drawn);
      await o.frames(1);
      assert.deepEqual((await o.aids()).dot, [230, 200]);
    }));
});

// Once the window has faded the dot out, a mark that kept moving with the cursor would restyle the
// page in every frame for nothing.
test("with neither the dot nor a halo to draw, the mark stays put while the cursor moves", () =>
  withOverlay({}, async (o) => {
    await o.start({ pack: "gun" });
    const move = async (x) => {
      await o.send("wsp:cursor", { x, y: 200 });
      await o.frames(2);
    };
    await move(200);
    await o.ms(400);
    assert.deepEqual((await o.aids()).dot, [200, 200]);
    assert.equal((await o.aids()).shows, true);
    for (const x of [210, 220, 230]) await move(x);
    const fading = await o.aids();
    assert.deepEqual([fading.shows, fading.dot], [false, [230, 200]], "it follows the pointer while the dot fades out");
    for (let x = 240; x < 400; x += 10) await move(x);
    const put = await o.aids();
    assert.equal(put.shows, false);
    assert.ok(put.dot[0] > 230 && put.dot[0] < 390, `it stops following once the fade is over, not at ${put.dot[0]}`);
    for (const x of [500, 600]) await move(x);
    assert.deepEqual(await o.aids(), put);
    await o.ms(400);
    const again = await o.aids();
    assert.deepEqual([again.shows, again.dot, again.at], [true, [600, 200], [596, 177]], "at rest the dot shows at the cursor");
  }));

// The window fades the dot out as the style sheet says; the mark keeps following the pointer as long.
test("the mark follows a dot fading out for as long as the style sheet fades it", () =>
  withOverlay({}, async (o) => {
    await o.start({ pack: "gun" });
    await o.eval(() => document.head.insertAdjacentHTML("beforeend", "<style>.wsp-pip { transition: opacity 1s ease; }</style>"));
    const move = async (x) => {
      await o.send("wsp:cursor", { x, y: 200 });
      await o.frames(2);
    };
    await move(200);
    await o.ms(400);
    assert.equal((await o.aids()).shows, true);
    for (let x = 210; x <= 400; x += 10) await move(x);
    const m = await o.aids();
    assert.deepEqual([m.shows, m.dot], [false, [400, 200]], "two thirds of a second into the fade");
  }));

describe("dragging", () => {
  for (const { dx, dy, drag } of [
    { dx: 6, dy: 0, drag: false },
    { dx: 6.1, dy: 0, drag: true },
    { dx: 0, dy: -6, drag: false },
    { dx: 0, dy: -6.1, drag: true },
    { dx: 5, dy: 5, drag: true },
  ]) {
    test(`pressed and moved (${dx}, ${dy}) is ${drag ? "" : "not "}a drag`, () =>
      withOverlay({}, async (o) => {
        await o.start();
        await o.send("wsp:cursor", { x: 100, y: 100 });
        await o.send("wsp:down", { down: true });
        await o.send("wsp:cursor", { x: 100 + dx, y: 100 + dy });
        assert.deepEqual(await o.bodyClasses(), drag ? ["wsp-aim"] : []);
        assert.equal(await dotShows(o), drag ? 1 : 0);
      }));
  }

  test("the release ends the drag; a missing payload counts as a release", () =>
    withOverlay({}, async (o) => {
      await o.start();
      await o.send("wsp:cursor", { x: 100, y: 100 });
      await o.send("wsp:down", { down: true });
      await o.send("wsp:cursor", { x: 120, y: 100 });
      assert.deepEqual(await o.bodyClasses(), ["wsp-aim"]);
      await o.send("wsp:down", null);
      assert.deepEqual(await o.bodyClasses(), []);
      // Without a press point, moving far is no drag.
      await o.send("wsp:cursor", { x: 200, y: 100 });
      assert.deepEqual(await o.bodyClasses(), []);
    }));

  test("the press point is the last position this page received", () =>
    withOverlay({}, async (o) => {
      await o.start();
      await o.send("wsp:cursor", { x: 100, y: 100 });
      await o.send("wsp:down", { down: true });
      await o.send("wsp:leave", null);
      await o.send("wsp:cursor", { x: 104, y: 100 });
      assert.deepEqual(await o.bodyClasses(), []);
      await o.send("wsp:cursor", { x: 107, y: 100 });
      assert.deepEqual(await o.bodyClasses(), ["wsp-aim"]);
    }));
});

describe("cursor scale", () => {
  for (const { pack, scale, side, hot } of [
    { pack: "brand", scale: 2, side: 96, hot: 29.4 },
    { pack: "brand", scale: 0.5, side: 24, hot: 7.35 },
    { pack: "plain", scale: 2.5, side: 120, hot: 60 },
    { pack: "gun", scale: 1.3, side: 62, hot: (9 / 48) * 62 },
  ]) {
    test(`${pack} at scale ${scale}: a ${side} px box with the hotspot still on the pointer`, () =>
      withOverlay({}, async (o) => {
        await o.start({ pack });
        await o.send("wsp:cursor", { x: 300, y: 200 });
        await o.frames(1);
        await o.send("wsp:scale", scale);
        await o.frames(1);
        const cs = await o.style(".wsp-cursor", ["width", "height", "--wsp-size"]);
        assert.deepEqual(cs, { width: side + "px", height: side + "px", "--wsp-size": side + "px" });
        const box = await o.box();
        assert.ok(Math.abs(box.x - (300 - hot)) < 1e-3, `box x ${box.x}`);
        const h = await o.hotspot();
        assert.ok(Math.abs(h.x - 300) < 1e-3 && Math.abs(h.y - 200) < 1e-3, JSON.stringify(h));
      }));
  }

  test("the tip mark grows with the scale and stays on the pointer", () =>
    withOverlay({}, async (o) => {
      await o.start({ pack: "orange" });
      await o.send("wsp:scale", 2);
      await o.send("wsp:cursor", { x: 300, y: 200 });
      await o.frames(1);
      assert.equal((await o.style(".wsp-tip", ["width"])).width, "30px");
      const tipPoint = await o.eval(() => {
        const path = document.querySelector(".wsp-tip path");
        const p = path.getPointAtLength(0).matrixTransform(path.getScreenCTM());
        return { x: p.x, y: p.y };
      });
      assert.ok(Math.abs(tipPoint.x - 300) < 0.05 && Math.abs(tipPoint.y - 200) < 0.05, JSON.stringify(tipPoint));
    }));
});

// A hand-edited settings file can send anything; the page keeps to the
// ranges the settings page offers.
describe("values out of range", () => {
  for (const { sent, k } of [
    { sent: 2.5, k: 1 },
    { sent: 1.2, k: 1 },
    { sent: 0, k: 0.15 },
    { sent: -0.5, k: 0.15 },
    { sent: 0.149, k: 0.15 },
    { sent: 0.15, k: 0.15 },
    { sent: 0.55, k: 0.55 },
  ]) {
    test(`a follow factor of ${sent} follows with ${k}`, () =>
      withOverlay({}, async (o) => {
        await o.start();
        await o.send("wsp:lerp", sent);
        for (const f of await measureFollow(o, 30)) close(f, k, "k");
      }));
  }

  for (const { sent, side } of [
    { sent: 0, side: 24 },
    { sent: -1, side: 24 },
    { sent: 0.3, side: 24 },
    { sent: 2.6, side: 120 },
    { sent: 40, side: 120 },
    { sent: 1.5, side: 72 },
  ]) {
    test(`a size of ${sent} draws brand ${side} px wide with the hotspot on the pointer`, () =>
      withOverlay({}, async (o) => {
        await o.start();
        await o.send("wsp:cursor", { x: 300, y: 200 });
        await o.send("wsp:scale", sent);
        await o.frames(1);
        assert.equal((await o.style(".wsp-cursor", ["width"])).width, side + "px");
        const h = await o.hotspot();
        assert.ok(Math.abs(h.x - 300) < 1e-3 && Math.abs(h.y - 200) < 1e-3, JSON.stringify(h));
      }));
  }
});

describe("effects on and off", () => {
  for (const pack of ["brand", "poop"]) {
    test(`${pack}: switching effects off clears the cursor, extras and the selection box`, () =>
      withOverlay({}, async (o) => {
        await o.start({ pack });
        await o.send("wsp:cursor", { x: 300, y: 200 });
        await o.frames(2);
        await o.send("wsp:click", { x: 300, y: 200 });
        await o.send("wsp:selection", { x: 100, y: 100, w: 80, h: 20 });
        await o.send("wsp:spotlight", true);
        assert.ok((await o.count(".wsp-extra > *")) > 0);
        assert.equal(await o.count(".wsp-sel.wsp-on"), 1);

        await o.send("wsp:enabled", false);
        assert.equal(await o.count(".wsp-extra > *"), 0);
        assert.equal(await o.count(".wsp-sel.wsp-on"), 0);
        assert.equal(await o.count(".wsp-spot.on"), 0);
        assert.equal(await o.eval(() => document.querySelector(".wsp-cursor").style.opacity), "0");

        // Positions still arrive but draw nothing; clicks and boxes are ignored.
        await o.send("wsp:cursor", { x: 320, y: 200 });
        await o.send("wsp:click", { x: 320, y: 200 });
        await o.send("wsp:selection", { x: 100, y: 100, w: 80, h: 20 });
        assert.equal(await o.eval(() => document.querySelector(".wsp-cursor").style.opacity), "0");
        assert.equal(await o.count(".wsp-extra > *"), 0);
        assert.equal(await o.count(".wsp-sel.wsp-on"), 0);
      }));
  }

  test("switching on again: the cursor returns with the next move, companions with the next pack", () =>
    withOverlay({}, async (o) => {
      await o.start({ pack: "poop" });
      await o.send("wsp:cursor", { x: 300, y: 200 });
      await o.send("wsp:enabled", false);
      await o.send("wsp:enabled", true);
      assert.equal(await o.eval(() => document.querySelector(".wsp-cursor").style.opacity), "0");
      await o.send("wsp:cursor", { x: 340, y: 220 });
      await o.frames(1);
      assert.equal(await o.eval(() => document.querySelector(".wsp-cursor").style.opacity), "1");
      assert.deepEqual(await o.hotspot(), { x: 340, y: 220 });
      assert.equal(await o.count(".wsp-comp"), 0);
      await o.send("wsp:pack", "poop");
      await o.frames(1);
      assert.equal(await o.count(".wsp-comp"), 3);
    }));

  test("companions of a pack applied before any position stay invisible", () =>
    withOverlay({}, async (o) => {
      await o.start({ pack: "poop" });
      await o.frames(5);
      const opacities = await o.eval(() => [...document.querySelectorAll(".wsp-comp")].map((c) => c.style.opacity));
      assert.deepEqual(opacities, ["0", "0", "0"]);
    }));
});

describe("choosing packs", () => {
  test("a built-in pack applies at once; unknown ids change nothing", () =>
    withOverlay({}, async (o) => {
      await o.start({ pack: "gun" });
      assert.ok(await artHas(o, "wsp-gun"));
      for (const id of ["nope", "toString", "__proto__", ""]) {
        await o.send("wsp:pack", id);
        assert.ok(await artHas(o, "wsp-gun"), id);
      }
      assert.deepEqual(await o.invoked(), []);
    }));

  test("a skin is fetched with skin_bundle and converted", () =>
    withOverlay({ skinView: STUB_CONVERTER }, async (o) => {
      await o.start();
      await o.send("wsp:pack", "skin-aaaa");
      assert.deepEqual(await o.invoked(), [{ command: "skin_bundle", args: { id: "skin-aaaa" } }]);
      assert.ok(await artHas(o, "wsp-brand-cf"), "the current pack stays while the bundle is on its way");
      await o.answer(0, { pack: skinPack("mark-a") });
      assert.ok(await artHas(o, "mark-a"));
      assert.equal(await o.eval(() => !!window.WSP_PACKS["skin-aaaa"]), true);
    }));

  // Each way the bundle reply can fall against the later "brand" request.
  for (const { name, script } of [
    {
      name: "reply after both requests",
      script: () => {
        window.__wsp.send("wsp:pack", "skin-aaaa");
        window.__wsp.send("wsp:pack", "brand");
        window.__wsp.answer(0, { pack: window.__skin });
      },
    },
    {
      name: "reply between the requests, handled after",
      script: () => {
        window.__wsp.send("wsp:pack", "skin-aaaa");
        window.__wsp.answer(0, { pack: window.__skin });
        window.__wsp.send("wsp:pack", "brand");
      },
    },
    {
      name: "reply handled before brand is asked for",
      script: async () => {
        window.__wsp.send("wsp:pack", "skin-aaaa");
        window.__wsp.answer(0, { pack: window.__skin });
        await new Promise((r) => queueMicrotask(r));
        await Promise.resolve();
        window.__wsp.send("wsp:pack", "brand");
      },
    },
  ]) {
    test(`a skin followed at once by brand keeps brand: ${name}`, () =>
      withOverlay({ skinView: STUB_CONVERTER }, async (o) => {
        await o.start({ pack: "gun" });
        await o.eval((p) => (window.__skin = p), skinPack("mark-a"));
        await o.eval(script);
        await o.frames(1);
        assert.ok(await artHas(o, "wsp-brand-cf"));
        assert.equal(await o.eval(() => document.querySelector(".wsp-art #mark-a")), null);
      }));
  }

  for (const order of [[0, 1], [1, 0]]) {
    test(`two skins in a row: the later one wins when replies come ${order.join(",")}`, () =>
      withOverlay({ skinView: STUB_CONVERTER }, async (o) => {
        await o.start();
        await o.send("wsp:pack", "skin-aaaa");
        await o.send("wsp:pack", "skin-bbbb");
        const packs = [skinPack("mark-a"), skinPack("mark-b")];
        for (const i of order) await o.answer(i, { pack: packs[i] });
        assert.ok(await artHas(o, "mark-b"));
      }));
  }

  test("a failed fetch keeps the current pack; wsp:skin_updated for it tries again", () =>
    withOverlay({ skinView: STUB_CONVERTER }, async (o) => {
      await o.start({ pack: "zen" });
      await o.send("wsp:pack", "skin-aaaa");
      await o.fail(0, "皮肤不存在");
      assert.ok(await artHas(o, "wsp-muyu"));

      await o.send("wsp:skin_updated", "skin-bbbb");
      assert.equal((await o.invoked()).length, 1, "another skin's update changes nothing");

      await o.send("wsp:skin_updated", "skin-aaaa");
      assert.equal((await o.invoked()).length, 2);
      await o.answer(1, { pack: skinPack("mark-a2") });
      assert.ok(await artHas(o, "mark-a2"));
    }));

  test("a conversion that throws keeps the current pack", () =>
    withOverlay({ skinView: STUB_CONVERTER }, async (o) => {
      await o.start({ pack: "zen" });
      await o.send("wsp:pack", "skin-aaaa");
      await o.answer(0, { error: "皮肤图片无效" });
      assert.ok(await artHas(o, "wsp-muyu"));
    }));

  test("without a skin converter a skin leaves the current pack drawn", () =>
    withOverlay({ skinView: "" }, async (o) => {
      await o.start({ pack: "orange" });
      await o.send("wsp:pack", "skin-aaaa");
      await o.answer(0, { pack: skinPack("mark-a") });
      assert.ok(await artHas(o, "wsp-o-body"));
      // The renderer still works afterwards.
      await o.send("wsp:pack", "gun");
      assert.ok(await artHas(o, "wsp-gun"));
    }));

  test("the shipped skin-view script loads without errors and the overlay still draws", () =>
    withOverlay({}, async (o) => {
      await o.start({ pack: "brand" });
      await o.send("wsp:cursor", { x: 50, y: 60 });
      await o.frames(1);
      assert.deepEqual(await o.hotspot(), { x: 50, y: 60 });
    }));
});

// A stand-in for the work card: its own event source, its pack table, the
// actual-size figure, and a set-up promise the test settles.
const BOARD = `<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="overlay.css"></head><body>
<div id="actual"><svg viewBox="0 0 48 48"><image width="48" height="48" href="data:image/png;base64,iVBORw0KGgo="/></svg></div>
<script>
  window.__board = { listened: [], handlers: {} };
  window.WSPBoardEvents = {
    listen(name, handler) { __board.listened.push(name); __board.handlers[name] = handler; },
    emit() { __board.handlers["wsp:enabled"]({ payload: true }); },
  };
  window.__send = (name, payload) => __board.handlers[name]({ payload });
  window.WSP_PACKS = { brand: {
    actions: [[{ event: "click", duration: 250, frames: [{ offset: 0 }, { offset: 1, y: -3 }] }]],
    cursor: { size: 48, hotspot: { x: 24, y: 24 }, focus: "#499ccc", clickFx: { kind: "none" },
      svg: '<image width="48" height="48" class="skin-still" href="data:image/png;base64,iVBORw0KGgo="/>' },
    selection: null,
  } };
  window.WSPBoardReady = new Promise((resolve, reject) => (window.__settle = { resolve, reject }));
</script>
<script src="renderer.js"></script></body></html>`;

describe("work card hooks", () => {
  const withBoard = (fn) => withPage(openFixture(env, BOARD), fn);

  test("the renderer waits for the card's set-up, then binds to the card's event source", () =>
    withBoard(async (p) => {
      assert.equal(await p.count(".wsp-cursor"), 0);
      await p.eval(() => window.__settle.resolve());
      assert.equal(await p.count(".wsp-cursor"), 1);
      assert.equal(await p.eval(() => window.__board.listened.length), 12);
      assert.deepEqual(await p.eval(() => window.__wsp.log), { emitted: [], invoked: [], listened: [] }, "the shell is not used");
      // The ready event switched the effects on: a click plays on the actual-size figure.
      await p.eval(() => {
        window.__send("wsp:cursor", { x: 100, y: 100 });
        window.__send("wsp:click", { x: 100, y: 100 });
      });
      const played = await p.eval(() => ({
        actual: document.querySelector("#actual image").getAnimations().length,
        art: document.querySelector(".wsp-art image").getAnimations().length,
      }));
      assert.deepEqual(played, { actual: 1, art: 0 });
    }));

  test("a set-up that fails leaves the renderer unstarted", () =>
    withBoard(async (p) => {
      await p.eval(() => window.__settle.reject(new Error("no card")));
      await p.ms(500);
      assert.equal(await p.count(".wsp-cursor"), 0);
      assert.equal(await p.eval(() => window.__board.listened.length), 0);
    }));
});

describe("the window carrying the cursor", () => {
  const withCarrier = (fn) => withOverlay({ carries: true }, fn);

  // The pointer at rest at (200, 200), then moved to (260, 230): the frame that follows it hands over.
  async function handOver(o, pack = "brand") {
    await o.start({ pack });
    await o.send("wsp:cursor", { x: 200, y: 200 });
    await o.frames(2);
    await o.send("wsp:cursor", { x: 260, y: 230 });
    await o.frames(1);
    return o.carry();
  }

  test("a moving cursor is handed over on whole pixels where it was drawn, and the page then leaves it there", () =>
    withCarrier(async (o) => {
      const m = await handOver(o);
      const h = await o.hotspot();
      const box = await o.box();
      assert.equal(m.on, true);
      assert.ok(h.x > 200 && h.x < 260 && h.y > 200 && h.y < 230, "handed over while it lags");
      assert.ok(Number.isInteger(h.x) && Number.isInteger(h.y), `on whole pixels: ${h.x}, ${h.y}`);
      assert.deepEqual(m.hotspot, [h.x, h.y]);
      assert.deepEqual(m.pointer, [260, 230]);
      close(m.lerp, 0.24, "the follow factor");
      // The cursor box, 48 px, and 16 px around it; the mark inside that, above the box.
      const [left, top] = [Math.floor(box.x) - 16, Math.floor(box.y) - 16];
      assert.deepEqual(m.box, { x: left, y: top, w: Math.ceil(box.x + 48) + 16 - left, h: Math.ceil(box.y + 48) + 16 - top });
      assert.ok(m.at[1] >= m.box.y && m.at[1] < box.y - 4, `the mark at ${m.at}`);
      assert.deepEqual((await o.listened()).at(-1), { name: "wsp:carried", target: "overlay" });

      await o.send("wsp:cursor", { x: 300, y: 260 });
      await o.frames(3);
      assert.deepEqual(await o.hotspot(), h, "the page draws nothing while carried");
      assert.deepEqual(await o.carry(), m);
    }));

  test("far right on a very wide display the mark carries its places whole", () =>
    withOverlay({ carries: true, viewport: { width: 7680, height: 600 } }, async (o) => {
      await o.start();
      await o.send("wsp:cursor", { x: 7400, y: 200 });
      await o.frames(2);
      await o.send("wsp:cursor", { x: 7460, y: 230 });
      await o.frames(1);
      const m = await o.carry();
      const h = await o.hotspot();
      assert.equal(m.on, true);
      assert.ok(h.x > 7400 && h.x < 7460, `handed over while it lags, at ${h.x}`);
      assert.deepEqual(m.hotspot, [h.x, h.y]);
      assert.deepEqual(m.pointer, [7460, 230]);
      assert.equal(m.box.x, Math.floor((await o.box()).x) - 16);
    }));

  for (const { what, opts = {}, pack = "brand", before = async () => {}, from = [200, 200], at = [260, 230] } of [
    { what: "a window that cannot carry it", opts: { carries: false } },
    { what: "a selection box showing", before: (o) => o.send("wsp:selection", { x: 400, y: 400, w: 80, h: 20 }) },
    { what: "companions", pack: "poop" },
    { what: "a swaying art", pack: "orange" },
    { what: "precision", before: (o) => o.send("wsp:precision", true) },
    { what: "the box over the window's edge", from: [20, 230], at: [40, 240] },
  ]) {
    test(`no handover with ${what}: the page keeps following`, () =>
      withOverlay({ carries: true, ...opts }, async (o) => {
        await o.start({ pack });
        await before(o);
        await o.send("wsp:cursor", { x: from[0], y: from[1] });
        await o.frames(2);
        await o.send("wsp:cursor", { x: at[0], y: at[1] });
        await o.frames(1);
        const m = await o.carry();
        assert.ok(m === null || !m.on, "not carried");
        await o.frames(30);
        assert.deepEqual(await o.hotspot(), { x: at[0], y: at[1] });
      }));
  }

  test("with the spotlight on it is handed over too, the hole's mark left where the page drew it", () =>
    withCarrier(async (o) => {
      await o.start();
      await o.send("wsp:spotlight", true);
      await o.send("wsp:cursor", { x: 200, y: 200 });
      await o.frames(2);
      const hole = await o.eval(() => [...document.querySelectorAll(".wsp-hole")].map((e) => e.style.cssText));
      await o.send("wsp:cursor", { x: 260, y: 230 });
      await o.frames(1);
      assert.equal((await o.carry()).on, true);
      await o.send("wsp:cursor", { x: 300, y: 260 });
      await o.frames(3);
      const now = await o.eval(() => [...document.querySelectorAll(".wsp-hole")].map((e) => e.style.cssText));
      assert.notDeepEqual(now, hole, "the handover frame marks the hole where it drew the cursor");
      await o.frames(3);
      assert.deepEqual(await o.eval(() => [...document.querySelectorAll(".wsp-hole")].map((e) => e.style.cssText)), now);
    }));

  test("the page takes it back where the window last said it shows it, and follows on from there", () =>
    withCarrier(async (o) => {
      const m = await handOver(o);
      await o.send("wsp:cursor", { x: 400, y: 300 });
      await o.send("wsp:carried", { x: 350, y: 280, px: 390, py: 300, serial: m.serial });
      // From an earlier handover: not this one's place.
      await o.send("wsp:carried", { x: 10, y: 10, px: 10, py: 10, serial: (m.serial + 255) % 256 });
      await o.send("wsp:selection", { x: 500, y: 500, w: 80, h: 20 });
      await o.frames(1);
      assert.equal((await o.carry()).on, false);
      // The pointer moved 10 px since the window's frame: a full lag of .24.
      const h = await o.hotspot();
      close(h.x, 350 + 50 * 0.24, "x");
      close(h.y, 280 + 20 * 0.24, "y");
    }));

  for (const { what, send, pack } of [
    { what: "the pointer rests", send: (o) => o.ms(400) },
    { what: "a click plays its effect", pack: "gun", send: (o) => o.send("wsp:click", { x: 320, y: 300 }) },
    { what: "a selection box shows", send: (o) => o.send("wsp:selection", { x: 400, y: 400, w: 80, h: 20 }) },
    { what: "the spotlight goes on", send: (o) => o.send("wsp:spotlight", true) },
    { what: "another pack is chosen", send: (o) => o.send("wsp:pack", "gun") },
    { what: "the follow factor changes", send: (o) => o.send("wsp:lerp", 0.5) },
    { what: "the pointer leaves the display", send: (o) => o.send("wsp:leave") },
    { what: "the effects go off", send: (o) => o.send("wsp:enabled", false) },
  ]) {
    test(`the page takes it back when ${what}`, () =>
      withCarrier(async (o) => {
        const m = await handOver(o, pack);
        await o.send("wsp:cursor", { x: 320, y: 300 });
        await o.send("wsp:carried", { x: 320, y: 300, px: 320, py: 300, serial: m.serial });
        await send(o);
        await o.frames(1);
        const after = await o.carry();
        assert.ok(!after.on || after.serial !== m.serial, "taken back");
        // Also a cursor that fades out does so where the window showed it.
        assert.deepEqual(await o.hotspot(), { x: 320, y: 300 }, "where the window showed it");
      }));
  }

  // Sparks fly 50 px and are 18 px wide. `right`: how far right of the carried box the click is.
  for (const { what, pack, right, carried } of [
    { what: "a plain pack's click, which plays nothing,", pack: "plain", right: -40, carried: true },
    { what: "sparks that cannot reach the box", pack: "brand", right: 70, carried: true },
    { what: "sparks that can reach it", pack: "brand", right: 60, carried: false },
  ]) {
    test(`${what} ${carried ? "leave it carried" : "take it back"}`, () =>
      withCarrier(async (o) => {
        const m = await handOver(o, pack);
        await o.send("wsp:click", { x: m.box.x + m.box.w + right, y: m.box.y + 40 });
        await o.frames(1);
        assert.equal((await o.carry()).on, carried);
      }));
  }
});
