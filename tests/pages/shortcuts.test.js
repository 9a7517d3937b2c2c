// The shortcut editor in the settings page: rows and display, recording and
// its key rules, the duplicate check, saving, clearing and resetting, ending
// a recording from outside, and the notices of a snapshot.

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { setup, openSettings, PAGES } = require("./lib/harness");

const SOURCE = fs.readFileSync(path.join(PAGES, "shortcuts.js"), "utf8");

let env;
before(async () => (env = await setup()));
after(() => env.close());

const IDS = ["cycle", "toggle_enabled", "precision", "hide_real", "spotlight", "sel_hi"];
const DEFAULTS = {
  cycle: "Alt+Super+KeyC",
  hide_real: "Alt+Super+KeyH",
  precision: "Alt+Super+KeyF",
  sel_hi: "Alt+Super+KeyD",
  spotlight: "Alt+Super+KeyS",
  toggle_enabled: "Alt+Super+KeyX",
};

function snapshot(shortcuts = {}) {
  return {
    enabled: true,
    preferences: { pack: "brand" },
    skins: [],
    version: "0.9.4",
    shortcuts: { bindings: { ...DEFAULTS }, errors: {}, defaults: { ...DEFAULTS }, mac: true, ...shortcuts },
  };
}

async function withEditor(fn, { open = true } = {}) {
  const p = await openSettings(env, { shortcuts: SOURCE });
  try {
    if (open) await p.eval(() => (document.getElementById("shortcut-panel").open = true));
    await fn(p);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
}

const state = (p, shortcuts) => p.send("wsp:state", snapshot(shortcuts));
const keyButton = (id) => `#shortcut-rows .shortcut-row:nth-child(${IDS.indexOf(id) + 1}) .shortcut-key`;
const clearButton = (id) => `#shortcut-rows .shortcut-row:nth-child(${IDS.indexOf(id) + 1}) .shortcut-clear`;
const message = (p) => p.eval(() => document.getElementById("shortcut-message").textContent);
const keys = (p) => p.eval(() => [...document.querySelectorAll(".shortcut-key")].map((b) => b.textContent));
const commands = async (p) => (await p.invoked()).filter((c) => c.command.startsWith("shortcut_"));
// Lets the page run what answered calls and toggled elements queued; the
// page's timers are on the paused clock, so a message stands in for one.
const settle = (p) =>
  p.eval(
    () =>
      new Promise((r) => {
        const c = new MessageChannel();
        c.port1.onmessage = () => r();
        c.port2.postMessage(0);
      })
  );

// Clicks the action's key button and answers the start of recording.
async function record(p, id) {
  await p.page.click(keyButton(id));
  const n = (await p.invoked()).length;
  await p.answer(n - 1, null);
  await settle(p);
}

describe("rows and display", () => {
  test("before the first snapshot every key button reads 加载中 and nothing can be pressed", () =>
    withEditor(async (p) => {
      assert.deepEqual(
        await p.eval(() =>
          [...document.querySelectorAll(".shortcut-row")].map((r) => [
            r.querySelector("span").textContent,
            r.querySelector(".shortcut-key").textContent,
            r.querySelector(".shortcut-key").disabled,
            r.querySelector(".shortcut-key").getAttribute("aria-label"),
            r.querySelector(".shortcut-clear").textContent,
            r.querySelector(".shortcut-clear").disabled,
            r.querySelector(".shortcut-clear").getAttribute("aria-label"),
          ])
        ),
        [
          ["切换下一套装", "加载中", true, "修改切换下一套装快捷键", "清除", true, "清除切换下一套装快捷键"],
          ["暂停 / 恢复特效", "加载中", true, "修改暂停 / 恢复特效快捷键", "清除", true, "清除暂停 / 恢复特效快捷键"],
          ["精准模式", "加载中", true, "修改精准模式快捷键", "清除", true, "清除精准模式快捷键"],
          ["隐藏真实光标", "加载中", true, "修改隐藏真实光标快捷键", "清除", true, "清除隐藏真实光标快捷键"],
          ["演示模式", "加载中", true, "修改演示模式快捷键", "清除", true, "清除演示模式快捷键"],
          ["划词高亮", "加载中", true, "修改划词高亮快捷键", "清除", true, "清除划词高亮快捷键"],
        ]
      );
      assert.equal(await p.eval(() => document.getElementById("shortcut-summary").textContent), "快捷键可在上方自定义");
    }));

  test("each binding by its key names, unbound ones as 未设置 with their clear button off, and the summary", () =>
    withEditor(async (p) => {
      await state(p, { bindings: { ...DEFAULTS, precision: "Ctrl+Shift+Digit1", hide_real: "", spotlight: "F5", sel_hi: "Shift+Super+KeyK" } });
      assert.deepEqual(await keys(p), ["Alt Super C", "Alt Super X", "Ctrl Shift 1", "未设置", "F5", "Shift Super K"]);
      assert.deepEqual(await p.eval(() => [...document.querySelectorAll(".shortcut-clear")].map((b) => b.disabled)), [false, false, false, true, false, false]);
      assert.equal(
        await p.eval(() => document.getElementById("shortcut-summary").textContent),
        "快捷键：切换下一套装 Alt Super C · 暂停 / 恢复特效 Alt Super X · 精准模式 Ctrl Shift 1 · 演示模式 F5 · 划词高亮 Shift Super K"
      );
      await state(p, { bindings: Object.fromEntries(IDS.map((id) => [id, ""])) });
      assert.equal(await p.eval(() => document.getElementById("shortcut-summary").textContent), "快捷键：");
      await p.eval(() => window.__wsp.send("wsp:state", { version: "1" })); // no shortcuts: ignored
      assert.deepEqual(await keys(p), Array(6).fill("未设置"));
    }));
});

describe("look", () => {
  test("rows, key buttons, the recording one and disabled ones", () =>
    withEditor(async (p) => {
      await state(p);
      await record(p, "cycle");
      await p.finishTransitions();
      assert.deepEqual(await p.style(".shortcut-row", ["display", "gap", "padding-top", "border-bottom-width"]), {
        display: "flex",
        gap: "6px",
        "padding-top": "9px",
        "border-bottom-width": "1px",
      });
      assert.deepEqual(await p.style(".shortcut-key.recording", ["min-width", "border-top-left-radius", "padding-top", "border-top-color", "color", "background-color"]), {
        "min-width": "125px",
        "border-top-left-radius": "7px",
        "padding-top": "7px",
        "border-top-color": "rgb(255, 140, 0)",
        color: "rgb(255, 140, 0)",
        "background-color": "rgb(255, 246, 233)",
      });
      assert.deepEqual(await p.style(".shortcut-key:not(.recording)", ["color", "background-color"]), { color: "rgb(34, 34, 34)", "background-color": "rgb(255, 255, 255)" });
      assert.deepEqual(await p.style("#shortcut-reset", ["opacity", "cursor", "color"]), { opacity: "0.45", cursor: "default", color: "rgb(138, 138, 138)" });
      assert.deepEqual(await p.style("#shortcut-message", ["font-size", "min-height", "margin-top"]), { "font-size": "12px", "min-height": "18px", "margin-top": "8px" });
      // The summary breaks lines between actions only.
      assert.deepEqual(
        await p.eval(() => [...document.querySelectorAll("#shortcut-summary .shortcut-summary-item")].map((s) => getComputedStyle(s).whiteSpace)),
        Array(6).fill("nowrap")
      );
    }));
});

describe("recording", () => {
  test("a key button frees the shortcuts first, then records with the focus on it", () =>
    withEditor(async (p) => {
      await state(p);
      await p.page.click(keyButton("spotlight"));
      assert.deepEqual(await commands(p), [{ command: "shortcut_record", args: { recording: true } }]);
      // Starting: every button is off until the native side has answered.
      assert.deepEqual(await p.eval(() => [...document.querySelectorAll("#shortcut-panel button")].filter((b) => !b.disabled).length), 0);
      await p.answer(0, null);
      await settle(p);
      assert.equal(await p.eval((s) => document.querySelector(s).textContent, keyButton("spotlight")), "请按下组合键…");
      assert.deepEqual(await p.eval(() => [...document.querySelectorAll(".shortcut-key.recording")].length), 1);
      assert.equal(await p.eval((s) => document.activeElement === document.querySelector(s), keyButton("spotlight")), true);
      assert.equal(await message(p), "按下新的快捷键；Esc 取消");
      assert.deepEqual(
        await p.eval(() => [document.getElementById("shortcut-reset").disabled, ...[...document.querySelectorAll(".shortcut-clear")].map((b) => b.disabled)]),
        [true, true, true, true, true, true, true]
      );
    }));

  test("a refused start shows the native text and records nothing", () =>
    withEditor(async (p) => {
      await state(p);
      await p.page.click(keyButton("cycle"));
      await p.fail(0, "暂时无法释放快捷键，请重试");
      await settle(p);
      assert.equal(await message(p), "暂时无法释放快捷键，请重试");
      assert.deepEqual(await keys(p), ["Alt Super C", "Alt Super X", "Alt Super F", "Alt Super H", "Alt Super S", "Alt Super D"]);
      await p.page.keyboard.press("F7");
      assert.equal((await commands(p)).length, 1);
    }));

  test("the key rule: what is refused keeps recording, what is taken names its action", () =>
    withEditor(async (p) => {
      await state(p);
      await record(p, "spotlight");
      const refusal = "请按修饰键 + 普通按键，或单独 F1–F24";
      for (const combo of ["Shift+KeyA", "KeyA", "Control+Numpad1", "Alt+Shift+Numpad1", "Control+Minus", "Meta+Insert", "Shift+Tab"]) {
        await p.eval(() => (document.getElementById("shortcut-message").textContent = ""));
        await p.page.keyboard.press(combo);
        assert.equal(await message(p), refusal, combo);
      }
      // Modifiers by themselves wait for the key.
      await p.eval(() => (document.getElementById("shortcut-message").textContent = "-"));
      await p.page.keyboard.press("Shift");
      await p.page.keyboard.press("Meta");
      assert.equal(await message(p), "-");
      // Cycle's combination in another order, and precision's.
      await p.page.keyboard.press("Meta+Alt+KeyC");
      assert.equal(await message(p), "已用于「切换下一套装」，请换一个组合键");
      await p.page.keyboard.press("Alt+Meta+KeyF");
      assert.equal(await message(p), "已用于「精准模式」，请换一个组合键");
      // Its own combination is no duplicate.
      await p.page.keyboard.press("Alt+Meta+KeyS");
      assert.deepEqual((await commands(p)).slice(1), [{ command: "shortcut_save", args: { bindings: { ...DEFAULTS } } }]);
    }));

  test("Super, Shift and K saves Shift+Super+KeyK, shown as Shift Super K, then leaves recording", () =>
    withEditor(async (p) => {
      await state(p);
      await record(p, "precision");
      await p.page.keyboard.down("Meta");
      await p.page.keyboard.down("Shift");
      await p.page.keyboard.press("KeyK");
      await p.page.keyboard.up("Shift");
      await p.page.keyboard.up("Meta");
      const next = { ...DEFAULTS, precision: "Shift+Super+KeyK" };
      assert.deepEqual((await commands(p)).slice(1), [{ command: "shortcut_save", args: { bindings: next } }]);
      assert.equal(await p.eval(() => document.querySelectorAll("#shortcut-panel button:not(:disabled)").length), 0);
      await p.answer(1, null);
      await settle(p);
      assert.deepEqual((await commands(p)).slice(2), [{ command: "shortcut_record", args: { recording: false } }]);
      await p.answer(2, null);
      await settle(p);
      assert.equal(await message(p), "已保存，立即生效");
      assert.deepEqual(await keys(p), ["Alt Super C", "Alt Super X", "Shift Super K", "Alt Super H", "Alt Super S", "Alt Super D"]);
      assert.equal(await p.eval(() => document.querySelectorAll(".shortcut-key.recording").length), 0);
    }));

  test("WebKitGTK's Super keys: OSLeft by itself waits, and held it counts as Super without the flag", () =>
    withEditor(async (p) => {
      await state(p);
      await record(p, "spotlight");
      const key = (type, code, init = {}) =>
        p.eval(([t, c, i]) => document.dispatchEvent(new KeyboardEvent(t, { code: c, bubbles: true, cancelable: true, ...i })), [type, code, init]);
      await p.eval(() => (document.getElementById("shortcut-message").textContent = "-"));
      await key("keydown", "OSLeft", { key: "Super" });
      assert.equal(await message(p), "-");
      await key("keydown", "AltLeft", { key: "Alt", altKey: true });
      await key("keydown", "KeyC", { key: "c", altKey: true });
      assert.equal(await message(p), "已用于「切换下一套装」，请换一个组合键");
      // Once released it no longer counts: KeyJ with Shift alone is refused.
      await key("keyup", "OSLeft", { key: "Super" });
      await key("keydown", "KeyJ", { key: "J", shiftKey: true });
      assert.equal(await message(p), "请按修饰键 + 普通按键，或单独 F1–F24");
      await key("keydown", "OSRight", { key: "Super" });
      await key("keydown", "KeyJ", { key: "j" });
      assert.deepEqual((await commands(p)).slice(1), [{ command: "shortcut_save", args: { bindings: { ...DEFAULTS, spotlight: "Super+KeyJ" } } }]);
    }));

  test("F7 alone is taken as it is", () =>
    withEditor(async (p) => {
      await state(p);
      await record(p, "sel_hi");
      await p.page.keyboard.press("F7");
      assert.deepEqual((await commands(p))[1], { command: "shortcut_save", args: { bindings: { ...DEFAULTS, sel_hi: "F7" } } });
    }));

  test("a save the native side refuses shows its text and the old set stays", () =>
    withEditor(async (p) => {
      await state(p);
      await record(p, "hide_real");
      await p.page.keyboard.press("Control+Alt+Digit7");
      assert.deepEqual((await commands(p))[1].args.bindings.hide_real, "Ctrl+Alt+Digit7");
      await p.fail(1, "该组合键无法使用，请换一个");
      await settle(p);
      await p.answer(2, null);
      await settle(p);
      assert.equal(await message(p), "该组合键无法使用，请换一个");
      assert.deepEqual(await keys(p), ["Alt Super C", "Alt Super X", "Alt Super F", "Alt Super H", "Alt Super S", "Alt Super D"]);
      assert.deepEqual((await commands(p))[2], { command: "shortcut_record", args: { recording: false } });
    }));

  test("keys go nowhere else while recording, repeats are ignored, and other rows can take the recording over", () =>
    withEditor(async (p) => {
      await state(p);
      await p.eval(() => {
        window.__seen = [];
        document.addEventListener("keydown", (e) => __seen.push(e.code), true);
        window.addEventListener("keydown", (e) => __seen.push(e.code));
      });
      await p.page.keyboard.press("KeyQ");
      assert.deepEqual(await p.eval(() => __seen), ["KeyQ", "KeyQ"]);
      await record(p, "cycle");
      await p.page.keyboard.press("Shift+KeyA");
      await p.eval(() =>
        document.dispatchEvent(new KeyboardEvent("keydown", { code: "F8", repeat: true, bubbles: true, cancelable: true }))
      );
      assert.deepEqual(await p.eval(() => __seen), ["KeyQ", "KeyQ"]);
      assert.equal((await commands(p)).length, 1);
      // Another row: the native side is recording already and answers at once.
      await record(p, "toggle_enabled");
      assert.deepEqual(await keys(p), ["Alt Super C", "请按下组合键…", "Alt Super F", "Alt Super H", "Alt Super S", "Alt Super D"]);
    }));
});

describe("ending a recording", () => {
  for (const how of ["Escape", "Control+Shift+Escape"]) {
    test(`${how} cancels`, () =>
      withEditor(async (p) => {
        await state(p);
        await record(p, "cycle");
        await p.page.keyboard.press(how);
        assert.deepEqual((await commands(p)).slice(1), [{ command: "shortcut_record", args: { recording: false } }]);
        await p.answer(1, null);
        await settle(p);
        assert.equal(await message(p), "已取消录入");
        assert.deepEqual(await keys(p), ["Alt Super C", "Alt Super X", "Alt Super F", "Alt Super H", "Alt Super S", "Alt Super D"]);
      }));
  }

  test("leaving the window while recording cancels with 已取消录入; a failing cancel shows its text", () =>
    withEditor(async (p) => {
      await state(p);
      await record(p, "spotlight");
      await p.eval(() => window.dispatchEvent(new Event("blur")));
      await p.answer(1, null);
      await settle(p);
      assert.equal(await message(p), "已取消录入");
      await record(p, "spotlight");
      await p.eval(() => window.dispatchEvent(new Event("blur")));
      await p.fail(3, "暂时无法释放快捷键，请重试");
      await settle(p);
      assert.equal(await message(p), "暂时无法释放快捷键，请重试");
    }));

  test("leaving the window before the start is answered cancels it, and the late answer cancels again", () =>
    withEditor(async (p) => {
      await state(p);
      await p.page.click(keyButton("spotlight"));
      await p.eval(() => window.dispatchEvent(new Event("blur")));
      await p.answer(1, null); // the cancel
      await p.answer(0, null); // the start, too late
      await settle(p);
      await p.answer(2, null);
      await settle(p);
      assert.deepEqual((await commands(p)).map((c) => c.args.recording), [true, false, false]);
      assert.equal(await message(p), "已取消录入");
      assert.equal(await p.eval(() => document.querySelectorAll(".shortcut-key.recording").length), 0);
    }));

  test("a start answered after the page lost the focus cancels", () =>
    withEditor(async (p) => {
      await state(p);
      await p.page.click(keyButton("spotlight"));
      await p.eval(() => (document.hasFocus = () => false));
      await p.answer(0, null);
      await settle(p);
      assert.deepEqual((await commands(p)).map((c) => c.args.recording), [true, false]);
    }));

  test("collapsing the panel cancels; leaving the window during a save does not", () =>
    withEditor(async (p) => {
      await state(p);
      await record(p, "cycle");
      await p.page.click("#shortcut-panel summary");
      await settle(p);
      assert.deepEqual((await commands(p)).slice(1), [{ command: "shortcut_record", args: { recording: false } }]);
      await p.answer(1, null);
      await p.page.click("#shortcut-panel summary");
      await record(p, "cycle");
      await p.page.keyboard.press("F9");
      await p.eval(() => window.dispatchEvent(new Event("blur")));
      assert.deepEqual((await commands(p)).slice(3).map((c) => c.command), ["shortcut_save"]);
    }));
});

describe("clear, reset and notices", () => {
  test("clear saves the action unbound; reset saves the defaults", () =>
    withEditor(async (p) => {
      await state(p, { bindings: { ...DEFAULTS, cycle: "F2" } });
      await p.page.click(clearButton("toggle_enabled"));
      assert.deepEqual(await commands(p), [{ command: "shortcut_save", args: { bindings: { ...DEFAULTS, cycle: "F2", toggle_enabled: "" } } }]);
      await p.answer(0, null);
      await settle(p);
      await p.answer(1, null);
      await settle(p);
      assert.deepEqual(await keys(p), ["F2", "未设置", "Alt Super F", "Alt Super H", "Alt Super S", "Alt Super D"]);
      await p.page.click("#shortcut-reset");
      assert.deepEqual((await commands(p))[2], { command: "shortcut_save", args: { bindings: DEFAULTS } });
    }));

  test("notices open the panel joined by ；, but not while recording", () =>
    withEditor(
      async (p) => {
        const errors = { config: "保存的快捷键配置无效，已使用默认配置", precision: "该组合键无法使用，请换一个" };
        await state(p, { errors });
        assert.equal(await p.eval(() => document.getElementById("shortcut-panel").open), true);
        assert.equal(await message(p), "保存的快捷键配置无效，已使用默认配置；该组合键无法使用，请换一个");
        // The refused action's combination is shown as not in force.
        assert.deepEqual(
          await p.eval(() => [...document.querySelectorAll(".shortcut-key")].map((b) => [b.classList.contains("failed"), b.title])),
          [[false, ""], [false, ""], [true, "该组合键无法使用，请换一个"], [false, ""], [false, ""], [false, ""]]
        );
        await record(p, "cycle");
        await state(p, { errors });
        assert.equal(await message(p), "按下新的快捷键；Esc 取消");
        await state(p, { errors: {} });
        assert.equal(await message(p), "按下新的快捷键；Esc 取消");
      },
      { open: false }
    ));
});
