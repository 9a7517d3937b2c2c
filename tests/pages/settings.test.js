// The settings page: start-up, switches and the Accessibility help, pack and
// skin cards, sliders, the work-card dialog and its message rule, the
// skin-making request, native messages, and the page's own cursor preview.

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { setup, openSettings, until, withPage, PAGES } = require("./lib/harness");

let env;
before(async () => (env = await setup()));
after(() => env.close());

const UUID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const SKIN = "skin-" + UUID;
const OTHER = "skin-7c9e6679-7425-40de-944b-e07fc1f90ae7";

function snapshot(over = {}) {
  return {
    enabled: true,
    pack: "brand",
    precision: false,
    hide_real: false,
    spotlight: false,
    present_auto: false,
    sel_hi: false,
    autostart: false,
    lerp: 0.55,
    scale: 1,
    preferences: { lerp: 0.55, scale: 1, pack: "brand", enabled: true, hide_real: false, spotlight: false, present_auto: false, sel_hi: false, precision: false },
    skins: [],
    version: "0.9.4",
    shortcuts: { bindings: {}, errors: {}, defaults: {}, mac: true },
    ...over,
  };
}

const withSettings = (opts, fn) => withPage(openSettings(env, opts), fn);

const sent = async (p) => (await p.emitted()).filter((e) => e.name !== "wsp:ui_request").map((e) => [e.name, JSON.parse(e.payload)]);
const state = (p, over) => p.send("wsp:state", snapshot(over));
const text = (p, sel) => p.eval((s) => document.querySelector(s).textContent, sel);
const hidden = (p, sel) => p.eval((s) => document.querySelector(s).hidden, sel);

describe("start-up", () => {
  test("every listener is in place before the request, the page waits for a late shell, and works without the shortcut editor", () =>
    withSettings({ late: true }, async (p) => {
      await p.ms(200);
      assert.deepEqual(await p.listened(), []);
      await p.eval(() => window.__wsp.appear());
      await p.ms(50);
      assert.deepEqual(
        (await p.listened()).map((l) => [l.name, l.target]),
        [["wsp:skin_error", null], ["wsp:skin_updated", null], ["wsp:operation_error", null], ["wsp:state", null]]
      );
      assert.deepEqual(await p.emitted(), [{ name: "wsp:ui_request", payload: "{}", to: null }]);

      // What a person sees before the first snapshot.
      assert.deepEqual(
        await p.eval(() =>
          [...document.querySelectorAll("#packs .pack")].map((c) => [c.dataset.id, c.getAttribute("aria-label"), c.textContent, c.querySelector("svg").getAttribute("viewBox")])
        ),
        [
          ["brand", "选择默认套装", "默认", "0 0 48 48"],
          ["orange", "选择橘子套装", "橘子", "0 0 48 48"],
          ["poop", "选择恶搞1套装", "恶搞1", "0 0 48 48"],
          ["gun", "选择恶搞2套装", "恶搞2", "0 0 48 48"],
          ["zen", "选择佛系套装", "佛系", "0 0 48 48"],
          ["plain", "选择素颜套装", "素颜", "0 0 48 48"],
        ]
      );
      assert.deepEqual(
        await p.eval(() => [...document.querySelectorAll(".sw, .chk")].map((s) => [s.id, s.getAttribute("role"), s.tabIndex, s.getAttribute("aria-label"), s.getAttribute("aria-checked")])),
        [
          ["master", "switch", 0, "桌面效果", "false"],
          ["sel_hi", "switch", 0, "划词高亮", "false"],
          ["hide_real", "switch", 0, "隐藏真实光标", "false"],
          ["precision", "switch", 0, "精准模式", "false"],
          ["spotlight", "switch", 0, "聚光灯", "false"],
          ["present_auto", "switch", 0, "自动打开聚光灯", "false"],
          ["autostart", "switch", 0, "开机自启", "false"],
        ]
      );
      assert.deepEqual(
        [await text(p, "#sv"), await text(p, "#lv"), await text(p, "#ver"), await text(p, "#skin-info"), await hidden(p, "#permission-help"), await hidden(p, "#operation-message")],
        ["—", "—", "Wisplet", "Agent 上传的作品会自动出现在这里。", true, true]
      );

      // A snapshot without the shortcut editor renders everything else.
      await state(p, { version: "1.2.3" });
      assert.equal(await text(p, "#ver"), "Wisplet v1.2.3");
    }));

  test("the shortcut editor is made before the first request and gets each snapshot's shortcuts", () =>
    withSettings(
      {
        shortcuts:
          "window.__calls = [];" +
          "window.WSPShortcuts = function () { __calls.push(['make', window.WSPShell.event ? 'shell' : 'none']);" +
          "  return { update(s) { __calls.push(['update', s]); } }; };",
      },
      async (p) => {
        await state(p, { shortcuts: { bindings: { cycle: "Alt+Super+KeyC" } } });
        assert.deepEqual(await p.eval(() => window.__calls), [["make", "shell"], ["update", { bindings: { cycle: "Alt+Super+KeyC" } }]]);
      }
    ));
  test("its words are this desktop's: no Apple key symbols, and no macOS facility, in any text or label", () =>
    withSettings({ shortcuts: fs.readFileSync(path.join(PAGES, "shortcuts.js"), "utf8") }, async (p) => {
      const DEFAULTS = { cycle: "Alt+Super+KeyC", toggle_enabled: "Alt+Super+KeyX", precision: "Ctrl+Shift+Digit1" };
      await state(p, { shortcuts: { bindings: DEFAULTS, errors: {}, defaults: DEFAULTS, mac: true } });
      const words = await p.eval(() =>
        [document.body.textContent, ...[...document.querySelectorAll("[aria-label], [title], [placeholder], [alt]")].flatMap((e) =>
          ["aria-label", "title", "placeholder", "alt"].map((a) => e.getAttribute(a) || ""))].join("\n")
      );
      assert.match(words, /切换下一套装 Alt Super C · 暂停 \/ 恢复特效 Alt Super X · 精准模式 Ctrl Shift 1/);
      for (const apple of [/[⌘⌥⌃⇧]/, /macOS/i, /\bMac\b/, /Keynote/, /Command/, /Option/, /菜单栏/, /系统设置/, /系统偏好/])
        assert.doesNotMatch(words, apple);
    }));
});

describe("switches", () => {
  test("a click before the first snapshot sends nothing", () =>
    withSettings({}, async (p) => {
      for (const id of ["master", "sel_hi", "hide_real", "precision", "spotlight", "present_auto", "autostart"]) await p.page.click("#" + id);
      assert.deepEqual(await sent(p), []);
      assert.equal(await hidden(p, "#permission-help"), true);
    }));

  for (const { id, how, on, expect } of [
    { id: "master", how: "click", expect: ["wsp:ui_enabled", "master"] },
    { id: "master", how: "Space", expect: ["wsp:ui_enabled", "master"] },
    { id: "precision", how: "click", expect: ["wsp:ui_toggle", "precision"] },
    { id: "hide_real", how: "click", expect: ["wsp:ui_toggle", "hide_real"] },
    { id: "spotlight", how: "Enter", expect: ["wsp:ui_toggle", "spotlight"] },
    { id: "present_auto", how: "click", expect: ["wsp:ui_toggle", "present_auto"] },
    { id: "autostart", how: "click", expect: ["wsp:ui_toggle", "autostart"] },
    { id: "sel_hi", how: "click", on: true, expect: ["wsp:ui_toggle", "sel_hi"] },
  ]) {
    test(`${id} (${how}${on ? ", on" : ""}) sends ${expect.join(" ")} and changes nothing itself`, () =>
      withSettings({}, async (p) => {
        await state(p, { sel_hi: !!on });
        const before = await p.eval((i) => document.getElementById(i).className, id);
        if (how === "click") await p.page.click("#" + id);
        else {
          await p.page.focus("#" + id);
          await p.page.keyboard.press(how);
        }
        assert.deepEqual(await sent(p), [expect]);
        assert.equal(await p.eval((i) => document.getElementById(i).className, id), before);
        assert.equal(await hidden(p, "#permission-help"), true);
      }));
  }

  test("sel_hi off goes through the Accessibility help", () =>
    withSettings({}, async (p) => {
      await state(p);
      await p.page.click("#sel_hi");
      assert.equal(await hidden(p, "#permission-help"), false);
      assert.deepEqual(await sent(p), []);

      await p.page.click("#open-permissions");
      assert.equal(await hidden(p, "#permission-help"), false);
      await p.page.click("#cancel-permission");
      assert.equal(await hidden(p, "#permission-help"), true);
      assert.deepEqual(await sent(p), [["wsp:ui_permissions", {}]]);

      await p.page.click("#sel_hi");
      await p.page.click("#enable-selection");
      assert.equal(await hidden(p, "#permission-help"), true);
      assert.deepEqual(await sent(p), [["wsp:ui_permissions", {}], ["wsp:ui_toggle", "sel_hi"]]);
    }));

  test("each switch shows its key of the snapshot", () =>
    withSettings({}, async (p) => {
      const read = () => p.eval(() => [...document.querySelectorAll(".sw, .chk")].map((s) => [s.id, s.classList.contains("on"), s.getAttribute("aria-checked")]));
      await state(p, { enabled: false, sel_hi: true, precision: true, autostart: true, preferences: { pack: "brand", precision: false } });
      assert.deepEqual(await read(), [
        ["master", false, "false"],
        ["sel_hi", true, "true"],
        ["hide_real", false, "false"],
        ["precision", true, "true"],
        ["spotlight", false, "false"],
        ["present_auto", false, "false"],
        ["autostart", true, "true"],
      ]);
      await state(p, { spotlight: true });
      assert.deepEqual((await read()).filter(([, on]) => on).map(([id]) => id), ["master", "spotlight"]);
    }));
});

describe("pack and skin cards", () => {
  const marked = (p) => p.eval(() => [...document.querySelectorAll(".pack")].filter((c) => c.classList.contains("sel")).map((c) => [c.dataset.id, c.getAttribute("aria-pressed")]));

  test("a click sends the pack; only the saved pack of a snapshot marks a card, a skin's card included", () =>
    withSettings({}, async (p) => {
      await state(p, { skins: [[SKIN, "星星"]] });
      assert.deepEqual(await marked(p), [["brand", "true"]]);
      await p.page.click('#packs .pack[data-id="gun"]');
      await p.page.click(`#custom-skins .pack[data-id="${SKIN}"]`);
      assert.deepEqual(await sent(p), [["wsp:ui_pack", "gun"], ["wsp:ui_pack", SKIN]]);
      assert.deepEqual(await marked(p), [["brand", "true"]]);

      // The running pack is not the saved one: the saved one is marked.
      await state(p, { pack: "zen", preferences: { pack: "gun" }, skins: [[SKIN, "星星"]] });
      assert.deepEqual(await marked(p), [["gun", "true"]]);
      assert.equal(await p.eval(() => document.querySelector('[data-id="brand"]').hasAttribute("aria-pressed")), false);
      await state(p, { preferences: { pack: SKIN }, skins: [[SKIN, "星星"]] });
      assert.deepEqual(await marked(p), [[SKIN, "true"]]);
    }));

  test("a card shows its preview while pointed at or focused", () =>
    withSettings({}, async (p) => {
      const preview = () =>
        p.eval(() => {
          const card = document.querySelector('#packs [data-id="poop"]');
          const f = card.querySelector("iframe");
          return [card.classList.contains("previewing"), f && [f.className, f.getAttribute("src"), f.title, f.tabIndex, f.getAttribute("aria-hidden")]];
        });
      await p.page.hover('#packs [data-id="poop"]');
      assert.deepEqual(await preview(), [true, ["pack-preview", "pack-preview.html?pack=poop", "恶搞1动效预览", -1, "true"]]);
      assert.equal(await p.count(".pack-preview"), 1);
      await p.page.mouse.move(5, 700);
      assert.deepEqual(await preview(), [false, null]);

      await p.page.focus('#packs [data-id="poop"]');
      assert.equal((await preview())[0], true);
      await p.page.focus('#packs [data-id="zen"]');
      assert.deepEqual(await preview(), [false, null]);
      await p.eval(() => window.dispatchEvent(new Event("blur")));
      assert.equal(await p.count(".pack-preview"), 0);
    }));

  test("skin tiles: names as text, icons from skin_bundle, no fetch for an unchanged list, rebuilt after wsp:skin_updated", () =>
    withSettings({}, async (p) => {
      const evil = '<img src=x onerror="window.__pwned=1">';
      const skins = [[SKIN, evil], [OTHER, "云"]];
      await state(p, { skins });
      assert.deepEqual(await p.invoked(), [
        { command: "skin_bundle", args: { id: SKIN } },
        { command: "skin_bundle", args: { id: OTHER } },
      ]);
      const bundle = {
        skin: { cursor: { layers: [{ asset: "a.png", motion: "float", duration: 900 }, { asset: "b.png" }] } },
        images: { "a.png": "QUFB", "b.png": "QkJC" },
      };
      await p.answer(0, bundle);
      await p.fail(1, "皮肤不存在");
      const tiles = () =>
        p.eval(() =>
          [...document.querySelectorAll("#custom-skins .work-tile")].map((t) => {
            const card = t.querySelector(".pack");
            const view = t.querySelector(".view-work");
            const icon = card.firstElementChild.classList.contains("skin-icon") ? card.firstElementChild : null;
            return {
              id: card.dataset.id,
              name: card.textContent,
              view: [view.textContent, view.getAttribute("aria-label")],
              icon: icon && [...icon.children].map((i) => [i.alt, i.getAttribute("src"), i.dataset.motion, i.style.getPropertyValue("--duration")]),
            };
          })
        );
      assert.deepEqual(await tiles(), [
        {
          id: SKIN,
          name: evil,
          view: ["查看作品", "查看作品：" + evil],
          icon: [
            ["", "data:image/png;base64,QUFB", "float", "900ms"],
            ["", "data:image/png;base64,QkJC", "still", "1200ms"],
          ],
        },
        { id: OTHER, name: "云", view: ["查看作品", "查看作品：云"], icon: null },
      ]);
      assert.equal(await p.eval(() => document.querySelectorAll("#custom-skins img:not(.skin-icon img)").length + (window.__pwned || 0)), 0);

      await state(p, { skins, enabled: false });
      assert.equal((await p.invoked()).length, 2);
      await p.send("wsp:skin_updated", OTHER);
      assert.equal((await p.invoked()).length, 2);
      await state(p, { skins });
      assert.equal((await p.invoked()).length, 4);
      await state(p, { skins: [] });
      assert.equal(await p.count("#custom-skins > *"), 0);
    }));
});

describe("sliders", () => {
  test("every input sends its value; a focused slider keeps it while its label follows the snapshot", () =>
    withSettings({}, async (p) => {
      const read = (id, label) => p.eval(([i, l]) => [document.getElementById(i).value, document.getElementById(l).textContent, document.getElementById(i).style.getPropertyValue("--fill")], [id, label]);
      await state(p, { scale: 1, lerp: 0.55 });
      assert.deepEqual(await read("scale", "sv"), ["100", "1.0×", "25%"]);
      assert.deepEqual(await read("lerp", "lv"), ["55", "0.55", "47.05882352941176%"]);

      await p.page.focus("#scale");
      for (let i = 0; i < 3; i++) await p.page.keyboard.press("ArrowRight");
      await p.page.focus("#lerp");
      await p.page.keyboard.press("ArrowLeft");
      await p.page.keyboard.press("End");
      assert.deepEqual(await sent(p), [["wsp:ui_scale", 1.1], ["wsp:ui_scale", 1.2], ["wsp:ui_scale", 1.3], ["wsp:ui_lerp", 0.5], ["wsp:ui_lerp", 1]]);
      assert.deepEqual(await read("scale", "sv"), ["130", "1.3×", "40%"]);
      assert.deepEqual(await read("lerp", "lv"), ["100", "1.00", "100%"]);

      // The snapshot that arrives meanwhile carries older values.
      await state(p, { scale: 1.2, lerp: 0.5 });
      assert.deepEqual(await read("lerp", "lv"), ["100", "0.50", "100%"]);
      assert.deepEqual(await read("scale", "sv"), ["120", "1.2×", "35%"]);
      await p.page.focus("#master");
      await state(p, { scale: 2.5, lerp: 0.15 });
      assert.deepEqual(await read("lerp", "lv"), ["15", "0.15", "0%"]);
      assert.deepEqual(await read("scale", "sv"), ["250", "2.5×", "100%"]);
    }));
});

describe("work card dialog", () => {
  // Opens the card of SKIN and gives back the board frame.
  async function openBoard(p) {
    await state(p, { skins: [[SKIN, "星星"]] });
    await p.page.click(".view-work");
    await p.eval(() => {
      window.__openAtEmit = [];
      // The script interface is frozen, as in the program: the emit is seen where it arrives.
      window.__wsp.observe((command, args) => {
        if (command === "plugin:event|emit") {
          window.__openAtEmit.push([args.event, document.getElementById("work-dialog").open]);
        }
      });
      const other = document.createElement("iframe");
      other.name = "other";
      document.body.appendChild(other);
    });
    return until(() => p.page.frames().find((f) => f.url().includes("board.html")), "the board frame");
  }

  const post = (frame, msg) => frame.evaluate((m) => parent.postMessage(m, "*"), msg);
  // Messages arrive in order: once the page's own marker is seen, every earlier one was handled.
  const settle = async (p) => {
    await p.eval(() => {
      window.__marker = false;
      addEventListener("message", (e) => e.data === "marker" && (window.__marker = true), { once: true });
      postMessage("marker", "*");
    });
    await until(() => p.eval(() => window.__marker), "the marker");
  };

  test("opening shows the card of the skin in a modal dialog", () =>
    withSettings({}, async (p) => {
      await openBoard(p);
      assert.deepEqual(
        await p.eval(() => {
          const d = document.getElementById("work-dialog");
          const f = d.querySelector("#work-content iframe");
          return [d.open, d.matches(":modal"), f.title, f.getAttribute("src"), document.querySelectorAll("#work-content > *").length];
        }),
        [true, true, "皮肤作品卡", "board.html?skin=" + encodeURIComponent(SKIN), 1]
      );
      // A new revision of the skin shown reloads the card; another skin does not.
      const frameId = () => p.eval(() => (document.querySelector("#work-content iframe").__mark ||= Math.random()));
      const first = await frameId();
      await p.send("wsp:skin_updated", OTHER);
      assert.equal(await frameId(), first);
      await p.send("wsp:skin_updated", SKIN);
      assert.notEqual(await frameId(), first);
      assert.equal(await p.eval(() => document.getElementById("work-dialog").open), true);

      await p.page.click("#work-close");
      assert.deepEqual(await p.eval(() => [document.getElementById("work-dialog").open, document.querySelectorAll("#work-content > *").length]), [false, 0]);
    }));

  const good = { action: "use-board-skin", id: UUID };
  for (const { why, from, msg } of [
    { why: "from the page itself", from: "top", msg: good },
    { why: "from another frame", from: "other", msg: good },
    { why: "with another action", from: "board", msg: { action: "use-skin", id: UUID } },
    { why: "for another skin", from: "board", msg: { action: "use-board-skin", id: OTHER.slice(5) } },
    { why: "with the pack id instead of the bare id", from: "board", msg: { action: "use-board-skin", id: SKIN } },
    { why: "that is not an object", from: "board", msg: "use-board-skin" },
  ]) {
    test(`a message ${why} is ignored`, () =>
      withSettings({}, async (p) => {
        const board = await openBoard(p);
        const frame = from === "board" ? board : from === "other" ? p.page.frame({ name: "other" }) : p.page.mainFrame();
        await frame.evaluate((m) => (parent === window ? window : parent).postMessage(m, "*"), msg);
        await settle(p);
        assert.deepEqual(await sent(p), []);
        assert.equal(await p.eval(() => document.getElementById("work-dialog").open), true);
      }));
  }

  test("the accepted message closes the dialog before wsp:ui_use_skin goes out", () =>
    withSettings({}, async (p) => {
      const board = await openBoard(p);
      await post(board, good);
      await until(async () => (await sent(p)).length, "the event");
      assert.deepEqual(await sent(p), [["wsp:ui_use_skin", SKIN]]);
      assert.deepEqual(await p.eval(() => window.__openAtEmit), [["wsp:ui_use_skin", false]]);
      assert.equal(await p.count("#work-content > *"), 0);
    }));

  test("closing with Escape forgets the skin", () =>
    withSettings({}, async (p) => {
      await openBoard(p);
      await p.page.keyboard.press("Escape");
      await until(() => p.eval(() => document.querySelectorAll("#work-content > *").length === 0), "the holder emptied");
      assert.equal(await p.eval(() => document.getElementById("work-dialog").open), false);
    }));
});

describe("the skin-making request and native messages", () => {
  // Stands in for the system clipboard: resolves, or rejects with the given message.
  const stubClipboard = (p, failure) =>
    p.eval((f) => {
      window.__copied = [];
      Object.defineProperty(navigator.clipboard, "writeText", {
        configurable: true,
        value: (t) => (window.__copied.push(t), f ? Promise.reject(new DOMException(f, "NotAllowedError")) : Promise.resolve()),
      });
    }, failure || null);
  const request = (site) =>
    "请阅读 " + site + "/agent.md，根据我的创意制作鼠标皮肤。检查并启动 Wisplet，自动连接本机，完成制作、预览和上传，确认应用收到后把作品卡发给我。";

  for (const { why, website, failure, copied, info } of [
    { why: "before any snapshot: the default site", copied: request("https://wisplet.app"), info: "提示词已复制，粘贴给 Agent 并描述你的创意。" },
    { why: "the site of the snapshot", website: "http://127.0.0.1:8123/docs/", copied: request("http://127.0.0.1:8123"), info: "提示词已复制，粘贴给 Agent 并描述你的创意。" },
    { why: "a refused copy", failure: "Write permission denied.", copied: request("https://wisplet.app"), info: "复制失败：Write permission denied." },
  ]) {
    test(`skin-connect copies the request: ${why}`, () =>
      withSettings({}, async (p) => {
        if (website) await state(p, { website });
        await stubClipboard(p, failure);
        await p.page.click("#skin-connect");
        await until(() => p.eval((t) => document.getElementById("skin-info").textContent !== t, "Agent 上传的作品会自动出现在这里。"), "the note");
        assert.deepEqual(await p.eval(() => window.__copied), [copied]);
        assert.equal(await text(p, "#skin-info"), info);
      }));
  }

  test("operation and sync errors are shown as text; quit is sent", () =>
    withSettings({}, async (p) => {
      await p.send("wsp:operation_error", "<b>保存失败</b>");
      assert.deepEqual(await p.eval(() => {
        const e = document.getElementById("operation-message");
        return [e.textContent, e.children.length, e.hidden, e.getAttribute("role"), e.getAttribute("aria-live")];
      }), ["<b>保存失败</b>", 0, false, "status", "polite"]);
      await p.send("wsp:operation_error", "灵敏度超出允许范围");
      assert.equal(await text(p, "#operation-message"), "灵敏度超出允许范围");
      await p.send("wsp:skin_error", "<i>HTTP 500</i>");
      assert.deepEqual(await p.eval(() => [document.getElementById("skin-info").textContent, document.getElementById("skin-info").children.length]), ["同步失败：<i>HTTP 500</i>", 0]);
      await p.page.click("#quit");
      assert.deepEqual(await sent(p), [["wsp:ui_quit", {}]]);
    }));

  test("a sync error of several skins shows each skin's error on a line of its own", () =>
    withSettings({}, async (p) => {
      await p.send("wsp:skin_error", "aaaa 作品过大\nbbbb 皮肤版本已变化或内容校验失败");
      assert.deepEqual(await p.eval(() => document.getElementById("skin-info").innerText.split("\n")), [
        "同步失败：aaaa 作品过大",
        "bbbb 皮肤版本已变化或内容校验失败",
      ]);
    }));
});

describe("cursor preview", () => {
  const pointer = (p) => p.eval(() => document.body.style.getPropertyValue("--settings-pointer"));
  const effects = (p) => p.eval(() => [...document.querySelectorAll(".settings-effects")].map((f) => (f.parentElement.tagName + " " + f.getAttribute("src"))));

  test("on exactly while the effects are off; the brand art first, then the card pointed at, which stays", () =>
    withSettings({}, async (p) => {
      await state(p, { enabled: true, preferences: { pack: "gun" } });
      assert.equal(await p.eval(() => document.body.classList.contains("settings-preview")), false);
      assert.equal((await p.style("body", ["cursor"])).cursor, "auto");

      await state(p, { enabled: false, preferences: { pack: "gun" } });
      assert.equal(await p.eval(() => document.body.classList.contains("settings-preview")), true);
      const brand = await pointer(p);
      assert.match(brand, /^url\("data:image\/svg\+xml,%3Csvg[^"]*"\) 12 12, auto$/);
      const svg = decodeURIComponent(/,([^"]*)"/.exec(brand)[1]);
      assert.match(svg, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" width="38" height="38" viewBox="0 0 48 48">/);
      assert.ok(svg.includes("wsp-brand-cf"));
      // Everything in the page wears it, the slider too; text fields keep the text cursor.
      await p.eval(() => document.body.append(Object.assign(document.createElement("input"), { id: "t1" }), Object.assign(document.createElement("textarea"), { id: "t2" })));
      for (const sel of ["body", "#packs .pack", "#scale", "#master"]) assert.equal((await p.style(sel, ["cursor"])).cursor, brand, sel);
      for (const sel of ["#t1", "#t2"]) assert.equal((await p.style(sel, ["cursor"])).cursor, "text", sel);

      for (const [id, hotspot] of [["gun", "7 15"], ["plain", "19 19"], ["orange", "3 3"]]) {
        await p.page.hover(`#packs [data-id="${id}"]`);
        assert.ok((await pointer(p)).endsWith(`") ${hotspot}, auto`), id);
      }
      await p.page.mouse.move(200, 700);
      assert.ok((await pointer(p)).endsWith('") 3 3, auto'), "orange stays after leaving its card");
      // A skin's card has no built-in art.
      await state(p, { enabled: false, skins: [[SKIN, "星星"]] });
      await p.page.hover(`#custom-skins [data-id="${SKIN}"]`);
      assert.ok((await pointer(p)).endsWith('") 3 3, auto'));

      await state(p, { enabled: true });
      assert.equal(await p.eval(() => document.body.classList.contains("settings-preview")), false);
      assert.equal((await p.style("body", ["cursor"])).cursor, "auto");
    }));

  test("clicks play the chosen pack's effect at the point; clicks 1 s apart keep one frame, gone 1.25 s after the last", () =>
    withSettings({}, async (p) => {
      await state(p, { enabled: false });
      await p.page.hover('#packs [data-id="gun"]');
      await p.page.mouse.click(100, 300);
      assert.deepEqual(await effects(p), ["BODY pack-preview.html?pack=brand&effects=1"]);
      const cash = () =>
        p.eval(() => {
          const d = document.querySelector(".settings-effects").contentDocument;
          return d ? [...d.querySelectorAll(".wsp-cash")].map((e) => e.style.left + " " + e.style.top) : [];
        });
      const spots = await until(async () => {
        const c = await cash();
        return c.length && c;
      }, "the effect");
      assert.equal(spots.length, 9);
      assert.deepEqual([...new Set(spots)], ["100px 300px"]);

      await p.eval(() => (document.querySelector(".settings-effects").__first = true));
      await p.ms(1000);
      await p.page.mouse.click(50, 400);
      await p.ms(1000);
      await p.page.mouse.click(60, 420);
      assert.deepEqual(await p.eval(() => [...document.querySelectorAll(".settings-effects")].map((f) => f.__first)), [true]);
      await p.ms(1249);
      assert.equal(await p.count(".settings-effects"), 1);
      await p.ms(1);
      assert.equal(await p.count(".settings-effects"), 0);
    }));

  test("a click in the open dialog plays in a frame inside the dialog", () =>
    withSettings({}, async (p) => {
      await state(p, { enabled: false, skins: [[SKIN, "星星"]] });
      await p.page.click(".view-work");
      assert.deepEqual(await effects(p), ["BODY pack-preview.html?pack=brand&effects=1"]);
      // The dialog's own padding, beside its close button.
      const box = await p.page.locator("#work-dialog").boundingBox();
      await p.page.mouse.click(box.x + box.width - 6, box.y + 6);
      assert.deepEqual((await effects(p)).sort(), ["BODY pack-preview.html?pack=brand&effects=1", "DIALOG pack-preview.html?pack=brand&effects=1"]);
      // Laid over the whole window.
      assert.deepEqual(
        await p.eval(() => {
          const r = document.querySelector("dialog .settings-effects").getBoundingClientRect();
          return [r.left, r.top, r.width, r.height];
        }),
        [0, 0, 440, 740]
      );
    }));

  for (const { why, act } of [
    { why: "keyboard activation plays nothing", act: async (p) => (await p.page.focus('#packs [data-id="zen"]'), p.page.keyboard.press("Enter")) },
    { why: "a click while the effects are on plays nothing", act: async (p) => (await state(p, { enabled: true }), p.page.mouse.click(100, 300)) },
  ]) {
    test(why, () =>
      withSettings({}, async (p) => {
        await state(p, { enabled: false });
        await act(p);
        assert.deepEqual(await effects(p), []);
      }));
  }

  for (const { why, act } of [
    { why: "the window loses focus", act: (p) => p.eval(() => window.dispatchEvent(new Event("blur"))) },
    { why: "the pointer leaves the document", act: (p) => p.eval(() => document.documentElement.dispatchEvent(new PointerEvent("pointerleave"))) },
    { why: "a snapshot has the effects on", act: (p) => state(p, { enabled: true }) },
  ]) {
    test(`every effect frame goes when ${why}`, () =>
      withSettings({}, async (p) => {
        await state(p, { enabled: false, skins: [[SKIN, "星星"]] });
        await p.page.mouse.click(100, 300);
        await p.page.click(".view-work");
        const box = await p.page.locator("#work-dialog").boundingBox();
        await p.page.mouse.click(box.x + box.width - 6, box.y + 6);
        assert.equal(await p.count(".settings-effects"), 2);
        await act(p);
        assert.equal(await p.count(".settings-effects"), 0);
      }));
  }
});
