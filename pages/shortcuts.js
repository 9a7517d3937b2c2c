// The shortcut panel of the settings page: a row per action with a key
// button that records a new combination and a clear button, the reset
// button, the message line and the footer's summary. It records in the page
// and checks what it can the way the native side does, then saves the whole
// set with shortcut_save. While it records, shortcut_record has the native
// side release every global shortcut, so a combination in use reaches the
// page instead of firing.

(function () {
  "use strict";

  // The order of the rows, of the duplicate check and of the summary.
  const ACTIONS = [
    ["cycle", "切换下一套装"],
    ["toggle_enabled", "暂停 / 恢复特效"],
    ["precision", "精准模式"],
    ["hide_real", "隐藏真实光标"],
    ["spotlight", "演示模式"],
    ["sel_hi", "划词高亮"],
  ];
  const FUNCTION_KEY = /^F([1-9]|1[0-9]|2[0-4])$/;
  // Keys that need Control, Alt or Super held: Shift alone would take them from typing.
  const ORDINARY_KEY = /^(Key[A-Z]|Digit[0-9]|Space|Enter|Tab|Backspace|Delete|Home|End|PageUp|PageDown|ArrowUp|ArrowDown|ArrowLeft|ArrowRight)$/;
  // WebKitGTK still names the Super keys OSLeft and OSRight, the older names of MetaLeft and MetaRight.
  const MODIFIER_KEY = /^(Control|Alt|Shift|Meta|OS)/;
  const SUPER_KEY = /^(Meta|OS)(Left|Right)$/;

  // The modifiers by the names the desktop gives them: "Alt+Super+KeyC" shows as "Alt Super C".
  function format(text) {
    if (!text) return "未设置";
    return String(text).replace(/Key/g, "").replace(/Digit/g, "").split("+").join(" ");
  }

  // A row's button, disabled until the bindings have arrived.
  function rowButton(className, text, ariaLabel, onClick) {
    const b = document.createElement("button");
    b.type = "button";
    b.className = className;
    b.textContent = text;
    b.disabled = true;
    b.setAttribute("aria-label", ariaLabel);
    b.addEventListener("click", onClick);
    return b;
  }

  // The same modifiers and key in any order.
  const sameCombination = (a, b) => a.split("+").sort().join("+") === b.split("+").sort().join("+");

  const errorText = (err) => (typeof err === "string" ? err : err && err.message ? err.message : String(err));

  window.WSPShortcuts = function () {
    const $ = (id) => document.getElementById(id);
    const panel = $("shortcut-panel");
    const holder = $("shortcut-rows");
    const messageLine = $("shortcut-message");
    const reset = $("shortcut-reset");
    const summary = $("shortcut-summary");

    let state = null; // the last shortcuts object of a snapshot
    let recording = null; // the id of the action being recorded
    let busy = false;
    let saving = false;
    let generation = 0; // a pending start of recording counts only while this stays its token
    const rows = {};
    // WebKitGTK sets no flag of its key events for a held Super key, so the editor follows the Super
    // keys' own presses and releases.
    const superDown = new Set();

    const invoke = (command, args) => window.WSPShell.invoke(command, args);
    const say = (text) => {
      messageLine.textContent = text;
    };
    const bindings = () => (state && state.bindings && typeof state.bindings === "object" ? state.bindings : {});

    function render() {
      if (!state) return;
      const current = bindings();
      const notices = state.errors && typeof state.errors === "object" ? state.errors : {};
      const parts = [];
      for (const [id, label] of ACTIONS) {
        const row = rows[id];
        const text = current[id] || "";
        row.key.textContent = recording === id ? "请按下组合键…" : format(text);
        row.key.classList.toggle("recording", recording === id);
        // Bound but not in force: the system refused it.
        const failed = recording !== id && typeof notices[id] === "string";
        row.key.classList.toggle("failed", failed);
        if (failed) row.key.title = notices[id];
        else row.key.removeAttribute("title");
        row.key.disabled = busy;
        row.clear.disabled = busy || recording !== null || !text;
        if (text) parts.push(label + " " + format(text));
      }
      reset.disabled = busy || recording !== null;
      // One piece per action, so that a line never breaks inside one.
      summary.replaceChildren("快捷键：");
      parts.forEach((part, i) => {
        if (i > 0) summary.append(" · ");
        const piece = document.createElement("span");
        piece.className = "shortcut-summary-item";
        piece.textContent = part;
        summary.append(piece);
      });
    }

    async function cancel() {
      generation += 1;
      recording = null;
      let text = "已取消录入";
      try {
        await invoke("shortcut_record", { recording: false });
      } catch (err) {
        text = errorText(err);
      }
      say(text);
      busy = false;
      render();
    }

    async function startRecording(id) {
      if (busy) return;
      const token = ++generation;
      busy = true;
      render();
      let failure = null;
      try {
        await invoke("shortcut_record", { recording: true });
      } catch (err) {
        failure = err;
      }
      // A cancel came meanwhile, or the user left the window before the keys were freed.
      if (generation !== token || !document.hasFocus()) {
        await cancel();
        return;
      }
      if (failure === null) {
        recording = id;
        say("按下新的快捷键；Esc 取消");
      } else {
        say(errorText(failure));
      }
      busy = false;
      render();
      rows[id].key.focus();
    }

    async function save(next) {
      saving = true;
      busy = true;
      render();
      try {
        await invoke("shortcut_save", { bindings: next });
        state = Object.assign({}, state, { bindings: next });
        say("已保存，立即生效");
      } catch (err) {
        say(errorText(err));
      }
      recording = null;
      try {
        await invoke("shortcut_record", { recording: false });
      } catch (err) {
        say(errorText(err));
      }
      saving = false;
      busy = false;
      render();
    }

    function onKeyDown(e) {
      if (SUPER_KEY.test(e.code)) superDown.add(e.code);
      if (recording === null || busy) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.repeat || e.isComposing) return;
      const code = e.code;
      if (code === "Escape") {
        cancel();
        return;
      }
      if (MODIFIER_KEY.test(code)) return; // wait for the main key
      const command = e.metaKey || superDown.size > 0;
      const held = e.ctrlKey || e.altKey || command;
      if (!FUNCTION_KEY.test(code) && !(ORDINARY_KEY.test(code) && held)) {
        say("请按修饰键 + 普通按键，或单独 F1–F24");
        return;
      }
      const parts = [];
      if (e.ctrlKey) parts.push("Ctrl");
      if (e.altKey) parts.push("Alt");
      if (e.shiftKey) parts.push("Shift");
      if (command) parts.push("Super");
      parts.push(code);
      const combo = parts.join("+");
      const current = bindings();
      const taken = ACTIONS.find(([id]) => id !== recording && current[id] && sameCombination(String(current[id]), combo));
      if (taken) {
        say("已用于「" + taken[1] + "」，请换一个组合键");
        return;
      }
      save(Object.assign({}, current, { [recording]: combo }));
    }

    for (const [id, label] of ACTIONS) {
      const row = document.createElement("div");
      row.className = "shortcut-row";
      const name = document.createElement("span");
      name.className = "shortcut-label";
      name.textContent = label;
      const key = rowButton("shortcut-key", "加载中", "修改" + label + "快捷键", () => startRecording(id));
      const clear = rowButton("shortcut-clear", "清除", "清除" + label + "快捷键", () => {
        if (busy) return;
        save(Object.assign({}, bindings(), { [id]: "" }));
      });
      row.append(name, key, clear);
      holder.appendChild(row);
      rows[id] = { key, clear };
    }

    reset.addEventListener("click", () => {
      if (busy || recording !== null || !state) return;
      save(Object.assign({}, state.defaults || {}));
    });
    document.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("keyup", (e) => superDown.delete(e.code), true);
    window.addEventListener("blur", () => {
      superDown.clear();
      if ((recording !== null || busy) && !saving) cancel();
    });
    panel.addEventListener("toggle", () => {
      if (!panel.open && recording !== null && !saving) cancel();
    });

    return {
      update(shortcuts) {
        if (!shortcuts) return;
        state = shortcuts;
        render();
        const notices = shortcuts.errors && typeof shortcuts.errors === "object" ? Object.values(shortcuts.errors) : [];
        if (notices.length && recording === null) {
          say(notices.join("；"));
          panel.open = true;
        }
      },
    };
  };
})();
