// The settings page. It decides nothing itself: every user action goes to the
// native side as a "wsp:ui_" event, and switches, the chosen card, sliders,
// version and skins are drawn only from the "wsp:state" snapshots.

(function () {
  "use strict";

  const PACK_IDS = ["brand", "orange", "poop", "gun", "zen", "plain"];
  const SWITCHES = ["master", "sel_hi", "hide_real", "precision", "spotlight", "present_auto", "autostart"];
  const SVG_NS = "http://www.w3.org/2000/svg";
  // Where the skin-making guide lives until a snapshot names the configured site.
  const DEFAULT_WEBSITE = "https://wisplet.app";
  const GUIDE_PATH = "/agent.md";
  const SLIDERS = {
    scale: { label: "sv", event: "wsp:ui_scale", text: (v) => v.toFixed(1) + "×" },
    lerp: { label: "lv", event: "wsp:ui_lerp", text: (v) => v.toFixed(2) },
  };

  const $ = (id) => document.getElementById(id);

  let shell = null;
  let current = null; // the last snapshot
  let catalogKey = ""; // JSON text of the skins list last drawn
  let boardId = null; // pack id of the skin whose work card the dialog shows
  let editor = null;

  const emit = (name, payload) => {
    shell.event.emit(name, payload).catch(() => {});
  };
  const listen = (name, fn) => shell.event.listen(name, (e) => fn(e ? e.payload : undefined));

  function el(tag, cls, parent) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (parent) parent.appendChild(e);
    return e;
  }

  // ---- pack grid ----

  function closePreview(card) {
    const frame = card.querySelector(".pack-preview");
    if (frame) frame.remove();
    card.classList.remove("previewing");
  }

  function openPreview(card, id, name) {
    if (card.querySelector(".pack-preview")) return;
    const frame = el("iframe", "pack-preview");
    frame.title = name + "动效预览";
    frame.tabIndex = -1;
    frame.setAttribute("aria-hidden", "true");
    frame.src = "pack-preview.html?pack=" + encodeURIComponent(id);
    card.appendChild(frame);
    card.classList.add("previewing");
  }

  function closeAllPreviews() {
    for (const card of document.querySelectorAll("#packs .pack")) closePreview(card);
  }

  function buildPackGrid() {
    const grid = $("packs");
    const packs = window.WSP_PACKS || {};
    for (const id of PACK_IDS) {
      const p = packs[id];
      if (!p) continue;
      const card = el("button", "pack", grid);
      card.type = "button";
      card.dataset.id = id;
      card.setAttribute("aria-label", "选择" + p.name + "套装");
      const art = document.createElementNS(SVG_NS, "svg");
      art.setAttribute("class", "pack-art");
      art.setAttribute("viewBox", "0 0 48 48");
      art.setAttribute("aria-hidden", "true");
      // Our own pack data, not outside input.
      art.innerHTML = p.cursor.svg;
      card.appendChild(art);
      el("span", "pack-name", card).textContent = p.name;
      card.addEventListener("pointerenter", () => openPreview(card, id, p.name));
      card.addEventListener("focus", () => openPreview(card, id, p.name));
      card.addEventListener("pointerleave", () => closePreview(card));
      card.addEventListener("blur", () => closePreview(card));
      card.addEventListener("click", () => emit("wsp:ui_pack", id));
    }
    window.addEventListener("blur", closeAllPreviews);
    document.addEventListener("visibilitychange", () => {
      if (document.hidden) closeAllPreviews();
    });
  }

  // ---- custom skins ----

  function addSkinIcon(card, bundle) {
    const layers = bundle && bundle.skin && bundle.skin.cursor && bundle.skin.cursor.layers;
    if (!Array.isArray(layers)) return;
    const images = (bundle && bundle.images) || {};
    const icon = el("span", "skin-icon");
    icon.setAttribute("aria-hidden", "true");
    for (const layer of layers) {
      if (!layer || typeof layer !== "object") continue;
      const img = el("img", null, icon);
      img.alt = "";
      const data = Object.prototype.hasOwnProperty.call(images, layer.asset) ? String(images[layer.asset]) : "";
      img.src = "data:image/png;base64," + data;
      img.dataset.motion = typeof layer.motion === "string" && layer.motion ? layer.motion : "still";
      const duration = Number.isFinite(layer.duration) && layer.duration > 0 ? layer.duration : 1200;
      img.style.setProperty("--duration", duration + "ms");
    }
    card.prepend(icon);
  }

  function drawSkins(skins) {
    const list = Array.isArray(skins) ? skins : [];
    const key = JSON.stringify(list);
    if (key === catalogKey) return;
    catalogKey = key;
    const grid = $("custom-skins");
    grid.replaceChildren();
    for (const entry of list) {
      if (!Array.isArray(entry) || typeof entry[0] !== "string") continue;
      const id = entry[0];
      const name = entry[1] === undefined || entry[1] === null ? "" : String(entry[1]);
      const tile = el("div", "work-tile", grid);
      const card = el("button", "pack", tile);
      card.type = "button";
      card.dataset.id = id;
      el("span", "pack-name", card).textContent = name;
      card.addEventListener("click", () => emit("wsp:ui_pack", id));
      shell.invoke("skin_bundle", { id }).then(
        (bundle) => addSkinIcon(card, bundle),
        () => {} // listed without an icon
      );
      const view = el("button", "view-work", tile);
      view.type = "button";
      view.textContent = "查看作品";
      view.setAttribute("aria-label", "查看作品：" + name);
      view.addEventListener("click", () => openBoard(id));
    }
  }

  // ---- work card dialog ----

  function boardFrame() {
    return $("work-content").querySelector("iframe");
  }

  function openBoard(id) {
    boardId = id;
    const frame = document.createElement("iframe");
    frame.title = "皮肤作品卡";
    frame.src = "board.html?skin=" + encodeURIComponent(id);
    $("work-content").replaceChildren(frame);
    const dialog = $("work-dialog");
    if (!dialog.open) dialog.showModal();
  }

  function forgetBoard() {
    boardId = null;
    $("work-content").replaceChildren();
  }

  function closeBoard() {
    const dialog = $("work-dialog");
    if (dialog.open) dialog.close();
    forgetBoard();
  }

  function onWindowMessage(e) {
    if (boardId === null) return;
    const frame = boardFrame();
    if (!frame || e.source !== frame.contentWindow) return;
    const msg = e.data;
    if (!msg || typeof msg !== "object" || msg.action !== "use-board-skin") return;
    if ("skin-" + msg.id !== boardId) return;
    const id = boardId;
    closeBoard();
    emit("wsp:ui_use_skin", id);
  }

  function wireBoard() {
    const dialog = $("work-dialog");
    $("work-close").addEventListener("click", closeBoard);
    // Escape closes the dialog too.
    dialog.addEventListener("close", forgetBoard);
    window.addEventListener("message", onWindowMessage);
  }

  // ---- the skin-making request ----

  function guideAddress() {
    const site = current && typeof current.website === "string" && current.website ? current.website : DEFAULT_WEBSITE;
    try {
      return new URL(GUIDE_PATH, site).href;
    } catch (err) {
      return new URL(GUIDE_PATH, DEFAULT_WEBSITE).href;
    }
  }

  function copyRequest() {
    const text =
      "请阅读 " +
      guideAddress() +
      "，根据我的创意制作鼠标皮肤。检查并启动 Wisplet，自动连接本机，完成制作、预览和上传，确认应用收到后把作品卡发给我。";
    const info = $("skin-info");
    const fail = (err) => {
      info.textContent = "复制失败：" + (err && err.message ? err.message : String(err));
    };
    try {
      navigator.clipboard.writeText(text).then(() => {
        info.textContent = "提示词已复制，粘贴给 Agent 并描述你的创意。";
      }, fail);
    } catch (err) {
      fail(err);
    }
  }

  // ---- switches and help ----

  function showHelp() {
    const help = $("permission-help");
    help.hidden = false;
    const reduced = window.matchMedia("(prefers-reduced-motion: reduce)").matches;
    help.scrollIntoView({ behavior: reduced ? "auto" : "smooth", block: "nearest" });
  }

  function onSwitch(id) {
    if (!current) return;
    if (id === "sel_hi" && !current.sel_hi) {
      showHelp();
      return;
    }
    if (id === "master") emit("wsp:ui_enabled", "master");
    else emit("wsp:ui_toggle", id);
  }

  function wireSwitches() {
    for (const id of SWITCHES) {
      const sw = $(id);
      sw.setAttribute("role", "switch");
      sw.tabIndex = 0;
      sw.setAttribute("aria-checked", "false");
      const title = id === "master" ? "桌面效果" : sw.closest(".feat").querySelector(".t").textContent;
      sw.setAttribute("aria-label", title);
      sw.addEventListener("click", () => onSwitch(id));
      sw.addEventListener("keydown", (e) => {
        if (e.key !== " " && e.key !== "Enter") return;
        e.preventDefault();
        sw.click();
      });
    }
    $("open-permissions").addEventListener("click", () => emit("wsp:ui_permissions", {}));
    $("enable-selection").addEventListener("click", () => {
      emit("wsp:ui_toggle", "sel_hi");
      $("permission-help").hidden = true;
    });
    $("cancel-permission").addEventListener("click", () => {
      $("permission-help").hidden = true;
    });
  }

  // ---- sliders ----

  function fill(slider) {
    const min = Number(slider.min);
    const max = Number(slider.max);
    const p = ((Number(slider.value) - min) / (max - min)) * 100;
    slider.style.setProperty("--fill", p + "%");
  }

  function wireSliders() {
    for (const [id, s] of Object.entries(SLIDERS)) {
      const slider = $(id);
      fill(slider);
      slider.addEventListener("input", () => {
        const v = Number(slider.value) / 100;
        $(s.label).textContent = s.text(v);
        fill(slider);
        emit(s.event, v);
      });
    }
  }

  // ---- snapshots ----

  function onState(snapshot) {
    if (!snapshot || typeof snapshot !== "object") return;
    current = snapshot;
    drawSkins(snapshot.skins);
    if (editor && typeof editor.update === "function") {
      try {
        editor.update(snapshot.shortcuts);
      } catch (err) {
        // The shortcut panel's failure must not stop the rest of the page.
        console.error(err);
      }
    }
    for (const id of SWITCHES) {
      const on = !!snapshot[id === "master" ? "enabled" : id];
      const sw = $(id);
      sw.classList.toggle("on", on);
      sw.setAttribute("aria-checked", on ? "true" : "false");
    }
    const saved = snapshot.preferences && snapshot.preferences.pack;
    for (const card of document.querySelectorAll(".pack")) {
      if (saved !== undefined && card.dataset.id === saved) {
        card.classList.add("sel");
        card.setAttribute("aria-pressed", "true");
      } else {
        card.classList.remove("sel");
        card.removeAttribute("aria-pressed");
      }
    }
    for (const [id, s] of Object.entries(SLIDERS)) {
      const v = snapshot[id];
      if (typeof v !== "number" || !Number.isFinite(v)) continue;
      const slider = $(id);
      if (document.activeElement !== slider) {
        slider.value = String(Math.round(v * 100));
        fill(slider);
      }
      $(s.label).textContent = s.text(v);
    }
    $("ver").textContent = "Wisplet v" + snapshot.version;
    if (window.WSPSettingsCursor) window.WSPSettingsCursor.setEnabled(snapshot.enabled === false);
  }

  function showOperationError(text) {
    const line = $("operation-message");
    line.textContent = text === undefined || text === null ? "" : String(text);
    line.hidden = line.textContent === "";
  }

  // ---- start-up ----

  function start() {
    const s = window.WSPShell;
    if (!s || !s.event) {
      setTimeout(start, 50);
      return;
    }
    shell = s;
    // The shortcut panel is filled by its own script; the page works without it.
    if (typeof window.WSPShortcuts === "function") {
      try {
        editor = window.WSPShortcuts();
      } catch (err) {
        console.error(err);
      }
    }
    wireBoard();
    $("skin-connect").addEventListener("click", copyRequest);
    listen("wsp:skin_error", (text) => {
      $("skin-info").textContent = "同步失败：" + (text === undefined || text === null ? "" : String(text));
    });
    listen("wsp:skin_updated", (id) => {
      catalogKey = "";
      if (boardId !== null && id === boardId) openBoard(boardId);
    });
    buildPackGrid();
    wireSwitches();
    wireSliders();
    $("quit").addEventListener("click", () => emit("wsp:ui_quit", {}));
    listen("wsp:operation_error", showOperationError);
    listen("wsp:state", onState);
    // The native side answers with a snapshot; every listener is in place.
    emit("wsp:ui_request", {});
  }

  start();
})();
