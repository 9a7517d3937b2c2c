// The work card: what it shows of a skin, its atlas, its three data sources
// (placed by the host, skin_board in the settings page's dialog, "board-data"
// on a loopback host with polling), its failures, and its play area driving
// the effects renderer.

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { setup, openBoard, openSettings, until, withPage } = require("./lib/harness");
const { bundle, IMAGES, dataUrl } = require("./lib/skins");

let env;
before(async () => (env = await setup()));
after(() => env.close());

const UUID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const OPEN_FAILED = "作品卡暂时无法打开，请检查链接或网络连接。";

const withBoard = (opts, fn) => withPage(openBoard(env, opts), fn);

const card = (skin, over = {}) => ({ bundle: bundle(skin), id: UUID, revision: 3, received: 3, ...over });

const bounce = (event) => ({ event, duration: 400, frames: [{ offset: 0 }, { offset: 0.5, y: -6 }, { offset: 1 }] });

// Every feature of a skin.
const FULL = {
  author: "阿青",
  cursor: {
    size: 40,
    hotspot: [6, 4],
    layers: [
      { asset: "assets/body.png", motion: "float", duration: 1400 },
      { asset: "assets/face.png", actions: [bounce("pointerDown"), bounce("dragStart")] },
    ],
  },
  click: { asset: "assets/star.png" },
  trail: { asset: "assets/glow.png" },
  companion: { asset: "assets/glow.png", count: 2 },
  selection: { color: "#2F8F6B", asset: "assets/star.png" },
};

const shown = (b, sel) => b.eval((s) => getComputedStyle(document.querySelector(s)).display !== "none", sel);
const panels = (b) => b.eval(() => [...document.querySelectorAll("#stills > figure")].map((f) => f.querySelector("figcaption").textContent));

describe("what the card shows", () => {
  test("a skin with every feature, from the host's data: texts, tags, both figures, hit and sample; nothing fetched", () =>
    withBoard({ boardInput: card(FULL), credential: "tok" }, async (b) => {
      assert.equal(await b.ready(), true);
      assert.deepEqual(
        await b.eval(() => ({
          title: document.title,
          name: document.getElementById("name").textContent,
          labelled: document.querySelector("article").getAttribute("aria-labelledby"),
          author: document.getElementById("author").textContent,
          edition: document.getElementById("edition").textContent,
          tags: [...document.querySelectorAll("#features > span")].map((s) => s.textContent),
          hit: document.getElementById("hit").hidden,
          sample: document.getElementById("sample").hidden,
          figures: ["portrait", "actual"].map((id) => {
            const svg = document.querySelector("#" + id + " > svg");
            return [svg.getAttribute("viewBox"), svg.getAttribute("aria-hidden"), svg.querySelectorAll("image").length];
          }),
          actual: document.getElementById("actual").getBoundingClientRect().width,
        })),
        {
          title: "薄荷 · Wisplet",
          name: "薄荷",
          labelled: "name",
          author: "作者 · 阿青",
          edition: "作品版本 3",
          tags: ["多图层", "环绕伴随", "移动轨迹", "点击效果", "划词装饰"],
          hit: false,
          sample: false,
          figures: [["0 0 48 48", "true", 2], ["0 0 48 48", "true", 2]],
          actual: 40,
        }
      );
      // The host's data is used as it is, even with a credential: no request, no polling.
      await b.ms(12000);
      assert.deepEqual(b.dataRequests, []);
    }));

  test("a plain skin: no author line, no tags, no hit, no sample, no panel and no atlas", () =>
    withBoard({ boardInput: card({}) }, async (b) => {
      assert.equal(await b.ready(), true);
      for (const sel of ["#author", "#features", "#hit", "#sample", "#atlas"]) assert.equal(await shown(b, sel), false, sel);
      assert.deepEqual(await panels(b), []);
    }));

  test("a layer action for click alone makes the skin clickable: tag and hit, but no click panel", () =>
    withBoard({ boardInput: card({ cursor: { layers: [{ asset: "assets/body.png", actions: [bounce("click")] }] } }) }, async (b) => {
      assert.equal(await b.ready(), true);
      assert.deepEqual(await b.eval(() => [...document.querySelectorAll("#features > span")].map((s) => s.textContent)), ["点击效果"]);
      assert.equal(await shown(b, "#hit"), true);
      assert.deepEqual(await panels(b), []);
    }));
});

describe("atlas", () => {
  const layer = (over) => ({ cursor: { layers: [{ asset: "assets/body.png", ...over }] } });
  for (const { skin, titles } of [
    { skin: FULL, titles: ["移动轨迹", "点击效果", "框选效果", "环绕伴随", "静止动作"] },
    { skin: { trail: { asset: "assets/glow.png" } }, titles: ["移动轨迹"] },
    { skin: { click: { asset: "assets/star.png" } }, titles: ["点击效果"] },
    { skin: { selection: { color: "#abcdef" } }, titles: ["框选效果"] },
    { skin: { companion: { asset: "assets/glow.png" } }, titles: ["环绕伴随"] },
    { skin: layer({ motion: "sway" }), titles: ["静止动作"] },
    { skin: layer({ motion: "still", actions: [bounce("idle")] }), titles: ["静止动作"] },
    { skin: layer({ motion: "still", actions: [bounce("moveStart")] }), titles: [] },
  ]) {
    test(`panels ${titles.join(" ") || "none"} for ${JSON.stringify(skin).slice(0, 70)}`, () =>
      withBoard({ boardInput: card(skin) }, async (b) => {
        assert.equal(await b.ready(), true);
        assert.deepEqual(await panels(b), titles);
        assert.equal(await shown(b, "#atlas"), titles.length > 0);
        assert.equal(await b.text("#atlas-title"), "套装图鉴");
        // Each panel an image of its title.
        assert.deepEqual(
          await b.eval(() => [...document.querySelectorAll("#stills svg")].map((s) => [s.getAttribute("viewBox"), s.getAttribute("role"), s.getAttribute("aria-label")])),
          titles.map((t) => ["0 0 240 126", "img", t])
        );
      }));
  }

  // The pictures of one panel: images with their place, side and opacity, and
  // the cursor figures with their transforms, in document order.
  const drawing = (b, title) =>
    b.eval((t) => {
      const svg = document.querySelector(`#stills svg[aria-label="${t}"]`);
      const n = (e, a) => Number(Number(e.getAttribute(a)).toFixed(2));
      const loose = [...svg.children].filter((e) => e.tagName === "image").map((e) => ({ x: n(e, "x"), y: n(e, "y"), side: n(e, "width"), opacity: n(e, "opacity"), href: e.getAttribute("href") }));
      const figures = [...svg.children].filter((e) => e.tagName === "g").map((g) => ({
        at: g.getAttribute("transform"),
        layers: [...g.children].map((m) => [m.getAttribute("transform"), m.firstElementChild.getAttribute("transform"), m.querySelector("image").getAttribute("opacity")]),
      }));
      const other = [...svg.children].filter((e) => !["image", "g"].includes(e.tagName)).map((e) => e.outerHTML);
      return { loose, figures, other };
    }, title);

  test("trail: spacing and size held to their ranges, images along the wave fading in, the figure for moveStart", () =>
    withBoard(
      {
        boardInput: card({
          trail: { asset: "assets/glow.png", spacing: 4, size: 40 },
          cursor: { layers: [{ asset: "assets/body.png", actions: [{ event: "moveStart", duration: 300, frames: [{ offset: 0, x: 5 }, { offset: 0.6, x: 7, opacity: 0.5 }, { offset: 1 }] }] }] },
        }),
      },
      async (b) => {
        assert.equal(await b.ready(), true);
        const d = await drawing(b, "移动轨迹");
        const xs = [];
        for (let x = 24; x < 157; x += 12) xs.push(x);
        assert.deepEqual(
          d.loose,
          xs.map((x) => ({ x, y: Number((58 + 16 * Math.sin(x / 45)).toFixed(2)), side: 24, opacity: Number((0.18 + (0.8 * x) / 157).toFixed(2)), href: dataUrl("assets/glow.png") }))
        );
        // At phase 0.5 the frame at 0.6 is the nearest.
        assert.deepEqual(d.figures, [{ at: "translate(154 28) scale(1.25)", layers: [["translate(7 0)", "translate(24 24) rotate(0) scale(1) translate(-24 -24)", "0.5"]] }]);
      }
    ));

  test("click: six sparks of 18 by default on the ring, a size over 30 held; the figure's hotspot at the centre", () =>
    withBoard({ boardInput: card({ click: { asset: "assets/star.png" } }) }, async (b) => {
      assert.equal(await b.ready(), true);
      const d = await drawing(b, "点击效果");
      assert.equal(d.loose.length, 6);
      d.loose.forEach((img, i) => {
        const a = (i * 2 * Math.PI) / 6 + (i % 2 ? 0.4 : 0);
        const r = 27 + (i % 3) * 9;
        assert.equal(img.side, 18);
        assert.equal(img.x, Number((108 + r * Math.cos(a) - 9).toFixed(2)), `spark ${i}`);
        assert.equal(img.y, Number((60 + r * Math.sin(a) - 9).toFixed(2)), `spark ${i}`);
      });
      // Hotspot (6, 4) of the 48 canvas, drawn at side 48.
      assert.equal(d.figures[0].at, "translate(102 56) scale(1)");
    }));

  test("selection: the box in the skin's colours, three riders on its top edge, the sample words", () =>
    withBoard({ boardInput: card({ selection: { color: "#ABCDEF", asset: "assets/star.png" } }) }, async (b) => {
      assert.equal(await b.ready(), true);
      const d = await drawing(b, "框选效果");
      assert.deepEqual(d.loose.map((i) => [i.x, i.y, i.side]), [1, 2, 3].map((i) => [Number((27 + (186 * i) / 4 - 9).toFixed(2)), 32, 18]));
      assert.deepEqual(d.other, [
        '<rect x="27" y="48" width="186" height="44" rx="10" fill="#ABCDEF18" stroke="#ABCDEF" stroke-width="2"></rect>',
        '<text x="120" y="76" text-anchor="middle" font-size="15" fill="#383a36">选中的文字</text>',
      ]);
    }));

  test("companion: radius and size held, one by default; the figure in its motion pose at phase 0.5", () =>
    withBoard(
      {
        boardInput: card({
          companion: { asset: "assets/glow.png", radius: 90, size: 64 },
          cursor: {
            layers: [
              { asset: "assets/body.png", motion: "sway" },
              { asset: "assets/face.png", motion: "float" },
              { asset: "assets/star.png", motion: "pulse" },
            ],
          },
        }),
      },
      async (b) => {
        assert.equal(await b.ready(), true);
        const d = await drawing(b, "环绕伴随");
        assert.deepEqual(d.loose.map((i) => [i.x, i.y, i.side]), [[120 + 50 - 14, 63 - 14, 28]]);
        assert.deepEqual(d.figures, [
          {
            at: "translate(96 39) scale(1)",
            layers: [
              ["translate(0 0)", "translate(24 24) rotate(6) scale(1) translate(-24 -24)", "1"],
              ["translate(0 -2)", "translate(24 24) rotate(0) scale(1) translate(-24 -24)", "1"],
              ["translate(0 0)", "translate(24 24) rotate(0) scale(0.92) translate(-24 -24)", "1"],
            ],
          },
        ]);
      }
    ));

  test("idle: three poses of the idle action at 0, 0.45 and 1, the middle dot marked", () =>
    withBoard(
      {
        boardInput: card({
          cursor: { layers: [{ asset: "assets/body.png", actions: [{ event: "idle", duration: 900, frames: [{ offset: 0, angle: 1 }, { offset: 0.4, angle: 2 }, { offset: 0.5, angle: 3 }, { offset: 1, angle: 4 }] }] }] },
        }),
      },
      async (b) => {
        assert.equal(await b.ready(), true);
        const d = await drawing(b, "静止动作");
        assert.deepEqual(
          d.figures.map((f) => [f.at, f.layers[0][1]]),
          [
            ["translate(22 35) scale(0.9791666666666666)", "translate(24 24) rotate(1) scale(1) translate(-24 -24)"],
            // 0.4 and 0.5 are equally near 0.45: the first wins.
            ["translate(100 35) scale(0.9791666666666666)", "translate(24 24) rotate(2) scale(1) translate(-24 -24)"],
            ["translate(178 35) scale(0.9791666666666666)", "translate(24 24) rotate(4) scale(1) translate(-24 -24)"],
          ]
        );
        assert.deepEqual(d.other, [
          '<circle cx="46" cy="100" r="2" fill="#a59f90"></circle>',
          '<circle cx="124" cy="100" r="3" fill="#986732"></circle>',
          '<circle cx="202" cy="100" r="2" fill="#a59f90"></circle>',
        ]);
      }
    ));
});

describe("embedded in the settings page", () => {
  const SKIN = "skin-" + UUID;

  // The settings page with the card of SKIN open in its dialog; gives the
  // settings page, the card's frame and the index of its skin_board request.
  async function openCard(p) {
    await p.send("wsp:state", { enabled: true, preferences: { pack: "brand" }, skins: [[SKIN, "薄荷"]], shortcuts: {} });
    await p.page.click(".view-work");
    const frame = await until(() => p.page.frames().find((f) => f.url().includes("board.html")), "the card's frame");
    const i = await until(async () => {
      const k = (await p.invoked()).findIndex((c) => c.command === "skin_board");
      return k >= 0 ? k + 1 : 0;
    }, "skin_board");
    return { frame, request: i - 1 };
  }

  const withSettings = (fn) => withPage(openSettings(env, { viewport: { width: 440, height: 740 } }), fn);

  const frameReady = (frame) => frame.evaluate(() => window.WSPBoardReady.then(() => true, () => false));

  test("skin_board through the parent; received: the ready dot, and use posts the message instead of following its link", () =>
    withSettings(async (p) => {
      const { frame, request } = await openCard(p);
      assert.deepEqual((await p.invoked())[request].args, { id: SKIN });
      await p.answer(request, card(FULL, { revision: 2, received: 2 }));
      assert.equal(await frameReady(frame), true);
      assert.deepEqual(
        await frame.evaluate(() => {
          const r = document.getElementById("receipt");
          const use = document.getElementById("use");
          return [r.textContent, r.className, r.getAttribute("role"), use.hidden, use.getAttribute("href"), getComputedStyle(r, "::before").backgroundColor];
        }),
        ["已添加到 Wisplet · 我的皮肤", "receipt ready", "status", false, "wisplet://skin/" + UUID, "rgb(54, 130, 84)"]
      );
      await frame.evaluate(() => addEventListener("click", (e) => (parent.__followed = !e.defaultPrevented)));
      await frame.click("#use");
      // The settings page accepts it: the dialog closes and the skin is used.
      await until(async () => (await p.emitted()).some((e) => e.name === "wsp:ui_use_skin"), "wsp:ui_use_skin");
      assert.deepEqual(
        (await p.emitted()).filter((e) => e.name === "wsp:ui_use_skin").map((e) => JSON.parse(e.payload)),
        [SKIN]
      );
      assert.equal(await p.eval(() => window.__followed), false);
      assert.equal(await p.eval(() => document.getElementById("work-dialog").open), false);
      assert.deepEqual(p.dataRequests, []);
    }));

  test("a failed skin_board shows its message, and the play area stays without effects", () =>
    withSettings(async (p) => {
      const { frame, request } = await openCard(p);
      await p.fail(request, "皮肤不存在");
      assert.equal(await frameReady(frame), false);
      assert.deepEqual(
        await frame.evaluate(() => [document.getElementById("name").textContent, document.getElementById("receipt").textContent, document.querySelectorAll(".wsp-extra").length]),
        ["无法打开作品卡", "皮肤不存在", 0]
      );
    }));
});

describe("standalone", () => {
  // A reply of "board-data" per request, in turn; the last one repeats.
  const replies = (...list) => {
    let i = 0;
    return () => list[Math.min(i++, list.length - 1)];
  };
  const ok = (over) => ({ body: card({}, over) });
  // Runs step, which makes the card ask for "board-data" once, and waits
  // until the card has the answer in hand.
  async function answered(b, step) {
    const done = b.page.waitForEvent("requestfinished", (r) => r.url().endsWith("/board-data"));
    await step();
    await done;
    // The reply's body is read in tasks of the page's own, which the paused clock does not hold.
    await b.eval(async () => {
      for (let i = 0; i < 5; i++) {
        await new Promise((r) => {
          const c = new MessageChannel();
          c.port1.onmessage = r;
          c.port2.postMessage(0);
        });
      }
    });
  }
  const receipt = (b) => b.eval(() => {
    const r = document.getElementById("receipt");
    return [r.textContent, r.classList.contains("ready"), document.getElementById("use").hidden];
  });

  test("not yet received: waits, polls every 5 s with the credential past every cache, then shows it received and stops", () =>
    withBoard({ credential: "tok-1", boardData: replies(ok({ received: 2 }), ok({ received: 2 }), ok({ received: 3 })) }, async (b) => {
      assert.equal(await b.ready(), true);
      assert.deepEqual(await receipt(b), ["已上传，等待目标电脑接收", false, true]);
      assert.deepEqual(b.dataRequests, [{ authorization: "Bearer tok-1", cache: "no-cache", pragma: "no-cache" }]);
      assert.equal(await b.eval(() => document.documentElement.outerHTML.includes("tok-1")), false);

      await b.ms(4999);
      assert.equal(b.dataRequests.length, 1);
      await answered(b, () => b.ms(1));
      assert.equal(b.dataRequests.length, 2);
      assert.deepEqual(await receipt(b), ["已上传，等待目标电脑接收", false, true]);
      await answered(b, () => b.ms(5000));
      assert.deepEqual(await receipt(b), ["已添加到 Wisplet · 我的皮肤", true, false]);
      assert.equal(b.dataRequests.length, 3);
      await b.ms(20000);
      assert.equal(b.dataRequests.length, 3);
    }));

  test("a reply with a new revision reloads the card", () =>
    withBoard({ credential: "tok", boardData: replies(ok({ received: 2 }), ok({ revision: 4, received: 4 })) }, async (b) => {
      assert.equal(await b.ready(), true);
      await b.eval(() => (window.__before = true));
      await b.ms(5000);
      await until(() => b.eval(() => !window.__before && !!window.WSPBoardReady).catch(() => false), "the reload");
      assert.equal(await b.ready(), true);
      assert.equal(await b.text("#edition"), "作品版本 4");
      assert.deepEqual(await receipt(b), ["已添加到 Wisplet · 我的皮肤", true, false]);
    }));

  for (const { why, data, credential, preview } of [
    { why: "revision 0 and received 0", data: { revision: 0, received: 0 }, credential: "tok", preview: true },
    { why: "no revision", data: { revision: undefined, received: undefined }, credential: "tok", preview: true },
    { why: "not received, without a credential", data: { received: 1 }, credential: "", preview: false },
  ]) {
    test(`${why}: never polls`, () =>
      withBoard({ credential, boardData: { body: card({}, data) } }, async (b) => {
        assert.equal(await b.ready(), true);
        if (preview) {
          assert.equal(await b.text("#edition"), "创作预览");
          assert.deepEqual((await receipt(b)).slice(0, 2), ["正在预览创作中的作品", false]);
        }
        await b.ms(15000);
        await new Promise((r) => setTimeout(r, 100));
        assert.equal(b.dataRequests.length, 1);
      }));
  }

  test("a failed poll stops polling with its own text", () =>
    withBoard({ credential: "tok", boardData: replies(ok({ received: 2 }), { status: 503, body: "{}" }) }, async (b) => {
      assert.equal(await b.ready(), true);
      await answered(b, () => b.ms(5000));
      assert.equal((await receipt(b))[0], "暂时无法查询接收状态，请刷新作品卡。");
      await b.ms(15000);
      assert.equal(b.dataRequests.length, 2);
    }));

  for (const { why, reply, message } of [
    { why: "a reply that is not a success", reply: { status: 401, body: card({}) }, message: OPEN_FAILED },
    { why: "no reply at all", reply: { drop: true }, message: OPEN_FAILED },
    { why: "a body that is not JSON", reply: { body: "<html>" }, message: OPEN_FAILED },
    { why: "a skin that does not convert", reply: { body: card({ selection: { color: "#abcdeg" } }) }, message: "选区颜色无效" },
    { why: "data without a bundle", reply: { body: { id: UUID, revision: 1 } }, message: /./ },
  ]) {
    test(`${why}: the card cannot open, and the renderer never starts`, () =>
      withBoard({ credential: "tok", boardData: reply }, async (b) => {
        assert.equal(await b.ready(), false);
        assert.equal(await b.text("#name"), "无法打开作品卡");
        const shownMessage = await b.text("#receipt");
        if (message instanceof RegExp) assert.match(shownMessage, message);
        else assert.equal(shownMessage, message);
        assert.equal(await b.count(".wsp-extra"), 0);
        // No size to give of a skin not shown.
        assert.equal(await shown(b, ".actual-row"), false);
      }));
  }
});

describe("play area", () => {
  // Tall enough to hold the whole card: the pointer reaches only what is in view.
  const viewport = { width: 800, height: 1400 };
  // Records what the play area sends, in place of the renderer's handlers.
  const record = (b) =>
    b.eval(() => {
      window.__sent = [];
      for (const name of ["wsp:cursor", "wsp:down", "wsp:click", "wsp:leave", "wsp:selection", "wsp:enabled"]) {
        window.WSPBoardEvents.listen(name, (e) => window.__sent.push([name, e.payload === undefined ? null : e.payload]));
      }
    });
  // What was sent since the last look; selections aside unless asked for
  // (a press changes the selection too).
  const taken = (b, selections = false) =>
    b.eval((all) => window.__sent.splice(0).filter(([n]) => all || n !== "wsp:selection"), selections);
  const centre = async (b, sel) => {
    const r = await b.page.locator(sel).boundingBox();
    return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };
  };

  test("the pointer: the skin's layers as a picture of its size, the hotspot scaled and held inside", () =>
    withBoard({ boardInput: card({ cursor: { size: 32, hotspot: [48, 13], layers: [{ asset: "assets/body.png" }, { asset: "assets/face.png", motion: "sway" }] } }), viewport },
      async (b) => {
        assert.equal(await b.ready(), true);
        const pointer = await b.eval(async () => {
          const value = document.getElementById("play").style.getPropertyValue("--play-cursor");
          const m = /^url\("(data:image\/png;base64,[^"]+)"\) (\d+) (\d+), auto$/.exec(value);
          const img = new Image();
          img.src = m[1];
          await img.decode();
          const c = document.createElement("canvas");
          c.width = c.height = img.width;
          const g = c.getContext("2d");
          g.drawImage(img, 0, 0);
          return {
            side: img.width,
            hot: [Number(m[2]), Number(m[3])],
            centre: [...g.getImageData(16, 16, 1, 1).data],
            corner: [...g.getImageData(0, 0, 1, 1).data][3],
            uses: ["#play", "#hit", "#theme"].map((s) => getComputedStyle(document.querySelector(s)).cursor.startsWith('url("data:image/png')),
          };
        });
        // The face layer lies over the body layer; outside the discs it is clear.
        assert.deepEqual(pointer, { side: 32, hot: [31, 9], centre: [30, 20, 10, 255], corner: 0, uses: [true, true, true] });
      }
    ));

  test("moves, presses, clicks and leaving send the renderer's events in viewport coordinates; emit switches the effects on", () =>
    withBoard({ boardInput: card({ click: { asset: "assets/star.png" }, selection: { color: "#abcdef" } }), viewport }, async (b) => {
      assert.equal(await b.ready(), true);
      await record(b);
      await b.eval(() => window.WSPBoardEvents.emit("wsp:overlay_ready", "whatever"));
      assert.deepEqual(await taken(b), [["wsp:enabled", true]]);

      const hit = await centre(b, "#hit");
      await b.page.mouse.move(hit.x, hit.y);
      await b.page.mouse.down();
      await b.page.mouse.up();
      assert.deepEqual(await taken(b), [
        ["wsp:cursor", hit],
        ["wsp:down", { down: true }],
        ["wsp:down", { down: false }],
        ["wsp:click", hit],
      ]);
      // A click from the keyboard plays at its button.
      await b.page.focus("#hit");
      await b.page.keyboard.press("Enter");
      assert.deepEqual((await taken(b)).filter(([n]) => n === "wsp:click").map(([, p]) => [Math.round(p.x), Math.round(p.y)]), [[hit.x, hit.y]]);

      // Pressed in the area, released outside it: leaving releases first.
      await b.page.mouse.move(hit.x, hit.y + 2);
      await b.page.mouse.down();
      const name = await centre(b, "#name");
      await b.page.mouse.move(name.x, name.y);
      await b.page.mouse.up();
      assert.deepEqual(await taken(b), [
        ["wsp:cursor", { x: hit.x, y: hit.y + 2 }],
        ["wsp:down", { down: true }],
        ["wsp:down", { down: false }],
        ["wsp:leave", null],
        ["wsp:down", { down: false }],
      ]);

      await b.eval(() => window.dispatchEvent(new Event("blur")));
      assert.deepEqual(await taken(b), [["wsp:down", { down: false }], ["wsp:leave", null]]);
    }));

  test("a selection inside the area sends its rectangle, again when the page scrolls; one reaching outside it, or none, sends null", () =>
    withBoard({ boardInput: card({ selection: { color: "#abcdef" } }), viewport: { width: 800, height: 400 } }, async (b) => {
      assert.equal(await b.ready(), true);
      await record(b);
      const select = (from, to) =>
        b.eval(([f, t]) => {
          const r = document.createRange();
          r.setStart(document.querySelector(f).firstChild, 0);
          r.setEnd(document.querySelector(t).firstChild, 4);
          getSelection().removeAllRanges();
          getSelection().addRange(r);
          const box = r.getBoundingClientRect();
          return { x: box.left, y: box.top, w: box.width, h: box.height };
        }, [from, to]);
      const rect = await select("#sample", "#sample");
      await until(async () => (await b.eval(() => window.__sent.length)) > 0, "the selection event");
      assert.deepEqual((await taken(b, true)).at(-1), ["wsp:selection", rect]);
      // The box is placed in the window, so scrolling places it again.
      await b.eval(() => scrollTo(0, 60));
      await until(async () => (await b.eval(() => window.__sent.length)) > 0, "the selection after scrolling");
      assert.deepEqual((await taken(b, true)).at(-1), ["wsp:selection", { ...rect, y: rect.y - 60 }]);
      await select("#name", "#sample");
      await until(async () => (await b.eval(() => window.__sent.length)) > 0, "the selection event");
      assert.deepEqual((await taken(b, true)).at(-1), ["wsp:selection", null]);
      await b.eval(() => getSelection().removeAllRanges());
      await until(async () => (await b.eval(() => window.__sent.length)) > 0, "the selection event");
      assert.deepEqual((await taken(b, true)).at(-1), ["wsp:selection", null]);
    }));

  test("the renderer plays the skin at the area's pointer: companions, trail, sparks, actions on the actual figure, the box; leaving ends it", () =>
    withBoard({ boardInput: card(FULL), viewport }, async (b) => {
      assert.equal(await b.ready(), true);
      // Its own cursor and focus dot are not displayed, nor the marks meant for an overlay window (all
      // in the marks layer).
      assert.deepEqual(
        await Promise.all([".wsp-cursor", ".wsp-pip", ".wsp-aids"].map((s) => shown(b, s))),
        [false, false, false],
      );
      const hit = await centre(b, "#hit");
      const actualAnimations = () => b.eval(() => document.querySelectorAll("#actual image")[1].getAnimations().length);

      await b.page.mouse.move(hit.x - 60, hit.y);
      for (let i = 1; i <= 4; i++) {
        await b.page.mouse.move(hit.x - 60 + 20 * i, hit.y);
        await b.ms(20);
      }
      assert.ok((await b.count(".wsp-extra > .skin-trail")) >= 3, "trail images");
      assert.deepEqual(await b.eval(() => [...document.querySelectorAll(".wsp-comp")].map((c) => c.style.opacity)), ["1", "1"]);

      await b.page.mouse.down();
      assert.equal(await actualAnimations(), 1, "pointerDown plays on the actual-size figure");
      await b.page.mouse.up();
      const sparks = await b.eval(() => [...document.querySelectorAll(".wsp-spark")].map((s) => [s.style.left, s.style.top]));
      assert.deepEqual(sparks, Array(6).fill([hit.x + 20 + "px", hit.y + "px"]));

      // A button pressed when the pointer left counts as released: moving on after coming back is no drag.
      await b.ms(2000);
      await b.page.mouse.down();
      await b.page.mouse.move(hit.x, 5);
      assert.equal(await b.count(".wsp-extra > .skin-trail, .wsp-extra > .wsp-particle"), 0);
      assert.deepEqual(await b.eval(() => [...document.querySelectorAll(".wsp-comp")].map((c) => c.style.opacity)), ["0", "0"]);
      await b.page.mouse.move(hit.x, hit.y);
      await b.ms(500);
      const before = await actualAnimations();
      await b.page.mouse.move(hit.x + 30, hit.y);
      await b.ms(20);
      assert.equal(await actualAnimations(), before, "no dragStart");
      await b.page.mouse.up();

      await b.eval(() => {
        const r = document.createRange();
        r.selectNodeContents(document.getElementById("sample").firstChild);
        getSelection().removeAllRanges();
        getSelection().addRange(r);
      });
      await until(() => b.eval(() => document.querySelector(".wsp-sel").classList.contains("wsp-on")), "the selection box");
      assert.equal(await b.count(".wsp-rider"), 3);
    }));

  test("the theme button switches the dark look", () =>
    withBoard({ boardInput: card({}), viewport }, async (b) => {
      assert.equal(await b.ready(), true);
      const look = () => b.style("#play", ["background-color", "color"]);
      assert.deepEqual(await look(), { "background-color": "rgb(250, 250, 246)", color: "rgb(41, 39, 32)" });
      await b.page.click("#theme");
      assert.deepEqual(await look(), { "background-color": "rgb(38, 49, 58)", color: "rgb(244, 244, 239)" });
      assert.equal(await b.eval(() => document.getElementById("play").className), "play dark");
      await b.page.click("#theme");
      assert.equal(await b.eval(() => document.getElementById("play").className), "play");
    }));
});

describe("page and layout", () => {
  test("the page scrolls with the normal pointer and selectable text; hidden means not displayed; focus rings", () =>
    withBoard({ boardInput: card({}, { received: 2 }), viewport: { width: 800, height: 400 } }, async (b) => {
      assert.equal(await b.ready(), true);
      assert.deepEqual(await b.style("body", ["overflow", "cursor", "user-select", "background-color"]), {
        overflow: "visible",
        cursor: "auto",
        "user-select": "text",
        "background-color": "rgba(0, 0, 0, 0)",
      });
      assert.equal((await b.style("html", ["background-color"]))["background-color"], "rgb(245, 244, 239)");
      assert.ok(await b.eval(() => document.documentElement.scrollHeight > innerHeight), "taller than the window");
      await b.eval(() => scrollTo(0, 200));
      assert.equal(await b.eval(() => scrollY), 200);
      // A rule that displays the button does not show it while hidden.
      await b.eval(() => (document.getElementById("use").style.display = "inline-flex"));
      assert.equal(await shown(b, "#use"), false);
      await b.page.focus("#theme");
      await b.page.keyboard.press("Shift+Tab");
      await b.page.keyboard.press("Tab");
      assert.deepEqual(await b.style("#theme", ["outline-style", "outline-width", "outline-color", "outline-offset"]), {
        "outline-style": "solid",
        "outline-width": "3px",
        "outline-color": "rgb(206, 129, 42)",
        "outline-offset": "3px",
      });
    }));

  for (const { width, columns, plate, hero, identity, foot } of [
    { width: 960, columns: 2, plate: "270px", hero: 176, identity: "block", foot: "row" },
    { width: 620, columns: 1, plate: "175px", hero: 120, identity: "grid", foot: "row" },
    { width: 430, columns: 1, plate: "175px", hero: 120, identity: "block", foot: "column" },
  ]) {
    test(`${width} px wide: ${columns} showcase column(s), the plate ${plate} high at least, the figure ${hero} px`, () =>
      withBoard({ boardInput: card(FULL), viewport: { width, height: 800 } }, async (b) => {
        assert.equal(await b.ready(), true);
        assert.deepEqual(
          await b.eval(() => {
            const cs = (s) => getComputedStyle(document.querySelector(s));
            const box = (s) => document.querySelector(s).getBoundingClientRect();
            const actual = box("#actual");
            const name = box("#name");
            return {
              columns: cs(".showcase").gridTemplateColumns.split(" ").length,
              plate: cs(".plate").minHeight,
              hero: Math.round(box("#portrait").width),
              identity: cs(".identity").display,
              foot: cs(".foot").flexDirection,
              // Beside the name up to 620 px, below it at 430 px.
              actualBeside: actual.left >= name.right - 1 || actual.top >= name.bottom,
              main: Math.round(box("main").width),
            };
          }),
          { columns, plate, hero, identity, foot, actualBeside: true, main: Math.min(width, 960) }
        );
      }));
  }
});
