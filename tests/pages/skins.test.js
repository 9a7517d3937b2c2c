// Custom skins turned into packs (WispletSkin.pack): the result table, the
// order of its tests and its three messages.

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { setup, openFixture, withPage } = require("./lib/harness");
const { png, IMAGES, dataUrl, bundle } = require("./lib/skins");

let env;
before(async () => (env = await setup()));
after(() => env.close());

// The converter alone, as the work card will load it: no packs, no renderer.
const PAGE = `<!doctype html><meta charset="utf-8"><script src="skin-view.js"></script>`;

const withConverter = (fn) => withPage(openFixture(env, PAGE), fn);

// The pack, or the error the conversion threw.
const convert = (p, b, id = "skin-0f8fad5b-d9cb-469f-a165-70867728950e") =>
  p.eval(
    ([i, x]) => {
      try {
        return { pack: window.WispletSkin.pack(i, x) };
      } catch (e) {
        return { error: e.message, type: e.constructor.name };
      }
    },
    [id, b]
  );

const pic = (asset, side, motion = "still", duration = 1200) =>
  `<image width="${side}" height="${side}" class="skin-${motion}" style="animation-duration:${duration}ms" href="${dataUrl(asset)}"/>`;

const FRAMES = [{ offset: 0 }, { offset: 1, y: -3 }];

describe("the pack of a skin", () => {
  test("a skin with every part: each key of the pack from its definition", () =>
    withConverter(async (p) => {
      const down = { event: "pointerDown", duration: 200, frames: FRAMES };
      const b = bundle({
        author: "someone",
        cursor: {
          size: 64,
          hotspot: [8, 12.5],
          layers: [
            { asset: "assets/body.png", motion: "float", duration: 800, actions: [down] },
            { asset: "assets/face.png" },
            { asset: "assets/glow.png", motion: "pulse", duration: 2400, actions: [] },
          ],
        },
        click: { asset: "assets/star.png", count: 9, size: 30 },
        trail: { asset: "assets/glow.png", spacing: 20, size: 10, duration: 400 },
        companion: { asset: "assets/star.png", count: 3, size: 20, radius: 30, period: 2000 },
        selection: { color: "#3a7bd5", asset: "assets/star.png" },
      });
      b.extra = "not read";
      const { pack } = await convert(p, b);
      assert.deepEqual(pack, {
        name: "薄荷",
        actions: [[down], [], []],
        trail: { asset: "assets/glow.png", spacing: 20, size: 10, duration: 400, url: dataUrl("assets/glow.png") },
        cursor: {
          size: 64,
          hotspot: { x: 8, y: 12.5 },
          focus: "#3a7bd5",
          companions: {
            count: 3,
            size: 20,
            radius: 30,
            speed: Math.PI,
            svg: `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">${pic("assets/star.png", 24)}</svg>`,
          },
          svg: pic("assets/body.png", 48, "float", 800) + pic("assets/face.png", 48) + pic("assets/glow.png", 48, "pulse", 2400),
          clickFx: { kind: "spark", size: 30, count: 9, svg: pic("assets/star.png", 24) },
        },
        selection: {
          border: "#3a7bd5",
          bg: "#3a7bd518",
          glow: "#3a7bd533",
          riders: { count: 3, size: 18, bounce: true, svg: pic("assets/star.png", 24) },
        },
      });
    }));

  test("a skin of one bare layer: the renderer's defaults everywhere else", () =>
    withConverter(async (p) => {
      const { pack } = await convert(p, bundle());
      assert.deepEqual(pack, {
        name: "薄荷",
        actions: [[]],
        cursor: { size: 48, hotspot: { x: 6, y: 4 }, focus: "#499ccc", clickFx: { kind: "none" }, svg: pic("assets/body.png", 48) },
        selection: null,
      });
    }));

  const padded = png({ bytes: 90000 }); // 120,000 characters of base64
  const images = { ...IMAGES, "assets/big.png": padded, "assets/bigger.png": padded + "=" };

  // Each row: definition members over the bare layer, and what the pack then holds.
  for (const { name, skin, check, want } of [
    {
      name: "no selection: no selection box, focus #499ccc",
      skin: {},
      check: (k) => [k.selection, k.cursor.focus],
      want: [null, "#499ccc"],
    },
    {
      name: "#ABCDEF is taken as written, fill at 0x18 and band at 0x33",
      skin: { selection: { color: "#ABCDEF" } },
      check: (k) => [k.cursor.focus, k.selection],
      want: ["#ABCDEF", { border: "#ABCDEF", bg: "#ABCDEF18", glow: "#ABCDEF33", riders: null }],
    },
    {
      name: "a companion with period 1000 turns once a second",
      skin: { companion: { asset: "assets/star.png", period: 1000 } },
      check: (k) => k.cursor.companions.speed,
      want: 2 * Math.PI,
    },
    {
      name: "a companion without anything but its asset: 1 of 16 px, radius 24, once per 1.8 s",
      skin: { companion: { asset: "assets/star.png" } },
      check: (k) => [k.cursor.companions.count, k.cursor.companions.size, k.cursor.companions.radius, k.cursor.companions.speed],
      want: [1, 16, 24, (2 * Math.PI * 1000) / 1800],
    },
    {
      name: "layer durations 150 and 10000 are accepted",
      skin: { cursor: { layers: [{ asset: "assets/body.png", motion: "sway", duration: 150 }, { asset: "assets/face.png", duration: 10000 }] } },
      check: (k) => k.cursor.svg,
      want: pic("assets/body.png", 48, "sway", 150) + pic("assets/face.png", 48, "still", 10000),
    },
    {
      name: "an image of exactly 120,000 characters passes",
      skin: { cursor: { layers: [{ asset: "assets/big.png" }] } },
      check: (k) => k.cursor.svg.length > 120000,
      want: true,
    },
    {
      name: "layers without actions still give action lists, so the pack is a custom skin",
      skin: { cursor: { layers: [{ asset: "assets/body.png" }, { asset: "assets/face.png" }] } },
      check: (k) => k.actions,
      want: [[], []],
    },
    {
      name: "click without count or size: 6 sparks of 18 px",
      skin: { click: { asset: "assets/star.png" } },
      check: (k) => [k.cursor.clickFx.kind, k.cursor.clickFx.count, k.cursor.clickFx.size],
      want: ["spark", 6, 18],
    },
    {
      name: "a trail copies only its own members and carries its image as a data URL",
      skin: { trail: { asset: "assets/glow.png" } },
      check: (k) => k.trail,
      want: { asset: "assets/glow.png", url: dataUrl("assets/glow.png") },
    },
    {
      name: "a selection asset without a colour: no box, no riders",
      skin: { selection: { asset: "assets/star.png" } },
      check: (k) => [k.selection, k.cursor.focus],
      want: [null, "#499ccc"],
    },
  ]) {
    test(name, () =>
      withConverter(async (p) => {
        const { pack, error } = await convert(p, bundle(skin, images));
        assert.equal(error, undefined);
        assert.deepEqual(check(pack), want);
      }));
  }
});

const layer = (l) => ({ cursor: { layers: [{ asset: "assets/body.png", ...l }] } });

describe("a skin the conversion refuses", () => {
  const images = { ...IMAGES, "assets/bigger.png": png({ bytes: 90000 }) + "=", "assets/gif.png": "R0lGODlhAQABAAAAACw=" };
  images["assets/number.png"] = 12;

  for (const { name, skin, message } of [
    { name: "#abcdeg", skin: { selection: { color: "#abcdeg" } }, message: "选区颜色无效" },
    { name: "a three-digit colour", skin: { selection: { color: "#abc" } }, message: "选区颜色无效" },
    { name: "a colour with a line break after it", skin: { selection: { color: "#abcdef\n" } }, message: "选区颜色无效" },
    { name: "a colour that is not text", skin: { selection: { color: 0xabcdef } }, message: "选区颜色无效" },
    { name: "layer duration 149", skin: layer({ duration: 149 }), message: "皮肤动画无效" },
    { name: "layer duration 10001", skin: layer({ duration: 10001 }), message: "皮肤动画无效" },
    { name: "layer duration 1200.5", skin: layer({ duration: 1200.5 }), message: "皮肤动画无效" },
    { name: "layer duration as text", skin: layer({ duration: "1200" }), message: "皮肤动画无效" },
    { name: "an unknown motion", skin: layer({ motion: "spin" }), message: "皮肤动画无效" },
    { name: "a motion that would break out of its attribute", skin: layer({ motion: 'still" onload="alert(1)' }), message: "皮肤动画无效" },
    { name: "an image of 120,001 characters", skin: layer({ asset: "assets/bigger.png" }), message: "皮肤图片无效" },
    { name: "a layer image that is missing", skin: layer({ asset: "assets/none.png" }), message: "皮肤图片无效" },
    { name: "a layer image that is not text", skin: layer({ asset: "assets/number.png" }), message: "皮肤图片无效" },
    { name: "a layer image that is no PNG", skin: layer({ asset: "assets/gif.png" }), message: "皮肤图片无效" },
    { name: "an asset named like an object's own member", skin: layer({ asset: "constructor" }), message: "皮肤图片无效" },
    { name: "a companion image that is missing", skin: { companion: { asset: "assets/none.png" } }, message: "皮肤图片无效" },
    { name: "a click image that is missing", skin: { click: { asset: "assets/none.png" } }, message: "皮肤图片无效" },
    { name: "a rider image that is missing", skin: { selection: { color: "#abcdef", asset: "assets/none.png" } }, message: "皮肤图片无效" },
  ]) {
    test(`${name}: "${message}"`, () =>
      withConverter(async (p) => {
        assert.deepEqual(await convert(p, bundle(skin, images)), { error: message, type: "Error" });
      }));
  }

  test("image text that would break out of its attribute is refused", () =>
    withConverter(async (p) => {
      const evil = IMAGES["assets/body.png"] + '"/><script>window.__hit=1</script>';
      const result = await convert(p, bundle({}, { "assets/body.png": evil }));
      assert.deepEqual(result, { error: "皮肤图片无效", type: "Error" });
    }));

  // Where two faults meet, the earlier test decides the message.
  for (const { name, skin, message } of [
    { name: "a bad colour before a bad companion image", skin: { selection: { color: "red" }, companion: { asset: "assets/none.png" } }, message: "选区颜色无效" },
    { name: "a bad companion image before a bad layer motion", skin: { companion: { asset: "assets/none.png" }, ...layer({ motion: "spin" }) }, message: "皮肤图片无效" },
    { name: "a bad layer motion before a bad click image", skin: { click: { asset: "assets/none.png" }, ...layer({ motion: "spin" }) }, message: "皮肤动画无效" },
    { name: "a bad layer motion before a bad rider image", skin: { selection: { color: "#abcdef", asset: "assets/none.png" }, ...layer({ motion: "spin" }) }, message: "皮肤动画无效" },
    { name: "a layer's image before its motion", skin: layer({ asset: "assets/none.png", motion: "spin" }), message: "皮肤图片无效" },
    {
      name: "layers in their order",
      skin: { cursor: { layers: [{ asset: "assets/body.png", duration: 1 }, { asset: "assets/none.png" }] } },
      message: "皮肤动画无效",
    },
  ]) {
    test(`${name}: "${message}"`, () =>
      withConverter(async (p) => {
        assert.deepEqual(await convert(p, bundle(skin, images)), { error: message, type: "Error" });
      }));
  }

  test("a trail's image is not tested: it is only ever an image source", () =>
    withConverter(async (p) => {
      const { pack } = await convert(p, bundle({ trail: { asset: "assets/gif.png" } }, images));
      assert.equal(pack.trail.url, "data:image/png;base64,R0lGODlhAQABAAAAACw=");
    }));

  // Missing parts the conversion reads fail with the platform's own error,
  // before any of the three messages.
  for (const { name, b } of [
    { name: "no cursor", b: { skin: { name: "x", selection: { color: "bad" } }, images: IMAGES } },
    { name: "no hotspot", b: { skin: { name: "x", cursor: { layers: [] }, selection: { color: "bad" } }, images: IMAGES } },
    { name: "layers not a list", b: { skin: { name: "x", cursor: { hotspot: [0, 0], layers: {} } }, images: IMAGES } },
    { name: "no skin", b: { images: IMAGES } },
    { name: "no bundle", b: null },
  ]) {
    test(`${name}: the platform's own error`, () =>
      withConverter(async (p) => {
        const { type, error } = await convert(p, b);
        assert.equal(type, "TypeError", error);
      }));
  }
});
