// The work card: one custom skin with its features, its cursor large and at
// actual size, still pictures of its effects, a play area where the effects
// renderer draws it, and whether the skin has reached this computer.
// Embedded in the settings page it asks the program (skin_board through the
// parent's script interface); standalone it fetches "board-data" beside it
// with the credential of its own fragment, and polls until the skin is
// received. A host may also place the data into the page (boardInput).

(function () {
  "use strict";

  const SVG_NS = "http://www.w3.org/2000/svg";
  const POLL_MS = 5000;
  const OPEN_FAILED = "作品卡暂时无法打开，请检查链接或网络连接。";
  const POLL_FAILED = "暂时无法查询接收状态，请刷新作品卡。";
  const PNG = "data:image/png;base64,";

  const $ = (id) => document.getElementById(id);
  const present = (v) => v !== undefined && v !== null;
  const num = (v, d) => (typeof v === "number" && Number.isFinite(v) ? v : d);
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const messageOf = (e) => (e && typeof e.message === "string" ? e.message : String(e));

  const query = new URLSearchParams(window.location.search);
  const embedded = window.parent !== window && window.location.protocol !== "file:" && query.has("skin");
  // Only ever sent in the data request's header.
  const credential = window.location.hash.replace(/^#/, "");

  // A host's data, however the host declared it.
  function hostInput() {
    return typeof boardInput === "undefined" ? undefined : boardInput;
  }

  // ---- the renderer's event source ----

  // One handler per event name. The renderer's ready event switches its
  // effects on; everything else comes from this page's own listeners.
  const handlers = new Map();
  function send(name, payload) {
    const fn = handlers.get(name);
    if (fn) fn({ payload });
  }
  window.WSPBoardEvents = {
    listen(name, fn) {
      handlers.set(String(name), fn);
      return Promise.resolve(handlers.size);
    },
    emit() {
      send("wsp:enabled", true);
      return Promise.resolve();
    },
  };

  // ---- data ----

  async function request() {
    const res = await fetch("board-data", { headers: { Authorization: "Bearer " + credential }, cache: "no-store" });
    if (!res.ok) throw new Error("board-data: " + res.status);
    const data = await res.json();
    if (!data || typeof data !== "object") throw new Error("board-data: not an object");
    return data;
  }

  async function cardData() {
    const input = hostInput();
    if (present(input)) return input;
    if (embedded) {
      let shell;
      try {
        shell = window.parent.WSPShell;
      } catch (err) {
        // A parent of another origin is not the program.
      }
      if (!shell || typeof shell.invoke !== "function") throw new Error(OPEN_FAILED);
      return shell.invoke("skin_board", { id: query.get("skin") });
    }
    try {
      return await request();
    } catch (err) {
      throw new Error(OPEN_FAILED);
    }
  }

  // ---- receipt ----

  const isPreview = (revision) => !present(revision) || revision === 0;
  const hasId = (data) => typeof data.id === "string" && data.id !== "";

  function showReceipt(data, received) {
    const receipt = $("receipt");
    const got = received === data.revision;
    receipt.classList.toggle("ready", !isPreview(data.revision) && got);
    receipt.textContent = isPreview(data.revision)
      ? "正在预览创作中的作品"
      : got
        ? "已添加到 Wisplet · 我的皮肤"
        : "已上传，等待目标电脑接收";
    $("use").hidden = !(hasId(data) && got);
  }

  function wireUse(data) {
    if (!hasId(data)) return;
    const use = $("use");
    use.href = "wisplet://skin/" + encodeURIComponent(data.id);
    if (!embedded) return;
    // The settings page selects the skin itself; the link would leave the frame.
    use.addEventListener("click", (e) => {
      e.preventDefault();
      window.parent.postMessage({ action: "use-board-skin", id: data.id }, "*");
    });
  }

  function poll(data) {
    if (embedded || !credential || present(hostInput()) || data.received === data.revision) return;
    let busy = false;
    const timer = setInterval(async () => {
      // A request slower than the period is not asked again meanwhile.
      if (busy) return;
      busy = true;
      let next;
      try {
        next = await request();
      } catch (err) {
        clearInterval(timer);
        $("receipt").textContent = POLL_FAILED;
        return;
      } finally {
        busy = false;
      }
      if (next.revision !== data.revision) {
        clearInterval(timer);
        window.location.reload();
        return;
      }
      showReceipt(data, next.received);
      if (next.received === data.revision) clearInterval(timer);
    }, POLL_MS);
  }

  // ---- pictures ----

  function svgEl(tag, attrs, parent) {
    const e = document.createElementNS(SVG_NS, tag);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
    if (parent) parent.appendChild(e);
    return e;
  }

  function picture(parent, data, x, y, side, opacity = 1) {
    return svgEl("image", { href: PNG + data, x, y, width: side, height: side, opacity }, parent);
  }

  // The pack's cursor art: its layer pictures, already checked by the converter.
  function cursorArt(holder, pack) {
    holder.innerHTML = '<svg xmlns="' + SVG_NS + '" viewBox="0 0 48 48" aria-hidden="true">' + pack.cursor.svg + "</svg>";
  }

  // The frame of an action nearest to phase p, the first of equally near ones.
  function nearestFrame(action, p) {
    let best = null;
    for (const f of Array.isArray(action.frames) ? action.frames : []) {
      if (!best || Math.abs(num(f.offset, 0) - p) < Math.abs(num(best.offset, 0) - p)) best = f;
    }
    return best || {};
  }

  // The skin's cursor at (x, y) with side s, posed for an event at phase p.
  function figure(parent, skin, images, x, y, s, event, p = 0.5) {
    const g = svgEl("g", { transform: "translate(" + x + " " + y + ") scale(" + s / 48 + ")" }, parent);
    const t = Math.sin(Math.PI * p);
    for (const layer of skin.cursor.layers) {
      const actions = Array.isArray(layer.actions) ? layer.actions : [];
      const action = event ? actions.find((a) => a && a.event === event) : undefined;
      const f = action ? nearestFrame(action, p) : {};
      const motion = layer.motion || "still";
      const angle = num(f.angle, motion === "sway" ? 6 * t : 0);
      const dy = num(f.y, motion === "float" ? -2 * t : 0);
      const scale = num(f.scale, motion === "pulse" ? 1 - 0.08 * t : 1);
      const moved = svgEl("g", { transform: "translate(" + num(f.x, 0) + " " + dy + ")" }, g);
      const turned = svgEl(
        "g",
        { transform: "translate(24 24) rotate(" + angle + ") scale(" + scale + ") translate(-24 -24)" },
        moved
      );
      picture(turned, images[layer.asset], 0, 0, 48, num(f.opacity, 1));
    }
  }

  function panel(title) {
    const fig = document.createElement("figure");
    fig.className = "still";
    const svg = svgEl("svg", { viewBox: "0 0 240 126", role: "img", "aria-label": title }, fig);
    const caption = document.createElement("figcaption");
    caption.textContent = title;
    fig.appendChild(caption);
    $("stills").appendChild(fig);
    return svg;
  }

  function drawAtlas(skin, images, pack) {
    const layers = skin.cursor.layers;
    if (present(skin.trail)) {
      const tr = skin.trail;
      const svg = panel("移动轨迹");
      const gap = clamp(num(tr.spacing, 16), 12, 36);
      const side = clamp(num(tr.size, 12), 7, 24);
      for (let x = 24; x < 157; x += gap) picture(svg, images[tr.asset], x, 58 + 16 * Math.sin(x / 45), side, 0.18 + (0.8 * x) / 157);
      figure(svg, skin, images, 154, 28, 60, "moveStart");
    }
    if (present(skin.click)) {
      const c = skin.click;
      const svg = panel("点击效果");
      const n = num(c.count, 6);
      const side = Math.min(num(c.size, 18), 30);
      for (let i = 0; i < n; i++) {
        const a = (i * 2 * Math.PI) / n + (i % 2 ? 0.4 : 0);
        const r = 27 + (i % 3) * 9;
        picture(svg, images[c.asset], 108 + r * Math.cos(a) - side / 2, 60 + r * Math.sin(a) - side / 2, side);
      }
      const hs = skin.cursor.hotspot;
      figure(svg, skin, images, 108 - hs[0], 60 - hs[1], 48, "click");
    }
    if (present(skin.selection)) {
      const look = pack.selection;
      const svg = panel("框选效果");
      svgEl("rect", { x: 27, y: 48, width: 186, height: 44, rx: 10, fill: look.bg, stroke: look.border, "stroke-width": 2 }, svg);
      const riders = look.riders;
      if (riders) {
        for (let i = 1; i <= riders.count; i++) {
          picture(svg, images[skin.selection.asset], 27 + (186 * i) / (riders.count + 1) - 9, 32, 18);
        }
      }
      const text = svgEl("text", { x: 120, y: 76, "text-anchor": "middle", "font-size": 15, fill: "#383a36" }, svg);
      text.textContent = "选中的文字";
    }
    if (present(skin.companion)) {
      const c = skin.companion;
      const svg = panel("环绕伴随");
      figure(svg, skin, images, 96, 39, 48, null);
      const r = Math.min(num(c.radius, 24), 50);
      const side = Math.min(num(c.size, 16), 28);
      const count = num(c.count, 1);
      for (let i = 0; i < count; i++) {
        const a = (2 * Math.PI * i) / count;
        picture(svg, images[c.asset], 120 + r * Math.cos(a) - side / 2, 63 + 0.6 * r * Math.sin(a) - side / 2, side);
      }
    }
    const idles = (l) => Array.isArray(l.actions) && l.actions.some((a) => a && a.event === "idle");
    if (layers.some((l) => (present(l.motion) && l.motion !== "still") || idles(l))) {
      const svg = panel("静止动作");
      [0, 0.45, 1].forEach((p, i) => {
        figure(svg, skin, images, 22 + 78 * i, 35, 47, "idle", p);
        svgEl("circle", { cx: 46 + 78 * i, cy: 100, r: i === 1 ? 3 : 2, fill: i === 1 ? "#986732" : "#a59f90" }, svg);
      });
    }
    $("atlas").hidden = $("stills").children.length === 0;
  }

  // ---- play area ----

  function decode(data) {
    const img = new Image();
    img.src = PNG + data;
    return img.decode().then(() => img);
  }

  // The skin's layers as the area's own pointer: a still picture at the
  // cursor's size, its hotspot scaled from the 48 canvas.
  async function playPointer(skin, images, pack) {
    const side = pack.cursor.size;
    const pictures = await Promise.all(skin.cursor.layers.map((l) => decode(images[l.asset])));
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = side;
    const g = canvas.getContext("2d");
    for (const img of pictures) g.drawImage(img, 0, 0, side, side);
    const hot = (v) => Math.min(side - 1, Math.round((v * side) / 48));
    const [hx, hy] = skin.cursor.hotspot;
    $("play").style.setProperty("--play-cursor", 'url("' + canvas.toDataURL("image/png") + '") ' + hot(hx) + " " + hot(hy) + ", auto");
  }

  function wirePlay() {
    const play = $("play");
    play.addEventListener("pointermove", (e) => send("wsp:cursor", { x: e.clientX, y: e.clientY }));
    play.addEventListener("pointerdown", () => send("wsp:down", { down: true }));
    window.addEventListener("pointerup", () => send("wsp:down", { down: false }));
    play.addEventListener("click", (e) => {
      // A click from the keyboard has no pointer position: it plays at the button.
      let x = e.clientX;
      let y = e.clientY;
      if (e.detail === 0 && e.target instanceof Element && e.target !== play) {
        const b = e.target.getBoundingClientRect();
        x = b.left + b.width / 2;
        y = b.top + b.height / 2;
      }
      send("wsp:click", { x, y });
    });
    const leave = () => {
      send("wsp:down", { down: false });
      send("wsp:leave");
    };
    play.addEventListener("pointerleave", leave);
    play.addEventListener("pointercancel", leave);
    document.documentElement.addEventListener("pointerleave", leave);
    window.addEventListener("blur", leave);
    window.addEventListener("pagehide", leave);
    document.addEventListener("visibilitychange", () => document.visibilityState === "hidden" && leave());

    $("theme").addEventListener("click", () => play.classList.toggle("dark"));

    const selection = () => {
      const s = window.getSelection();
      let rect = null;
      if (s && s.rangeCount > 0 && !s.isCollapsed && play.contains(s.anchorNode) && play.contains(s.focusNode)) {
        const b = s.getRangeAt(0).getBoundingClientRect();
        rect = { x: b.left, y: b.top, w: b.width, h: b.height };
      }
      send("wsp:selection", rect);
    };
    document.addEventListener("selectionchange", selection);
    // The box is placed in the window: it follows the text when the page scrolls.
    window.addEventListener("scroll", selection, { passive: true });
  }

  // ---- set-up ----

  async function setUp() {
    const data = await cardData();
    const bundle = data.bundle;
    const skin = bundle.skin;
    const images = bundle.images;
    const pack = window.WispletSkin.pack("brand", bundle);
    window.WSP_PACKS = { brand: pack };

    document.title = skin.name + " · Wisplet";
    $("name").textContent = skin.name;
    $("author").textContent = present(skin.author) && skin.author !== "" ? "作者 · " + skin.author : "";
    $("edition").textContent = isPreview(data.revision) ? "创作预览" : "作品版本 " + data.revision;

    cursorArt($("portrait"), pack);
    cursorArt($("actual"), pack);
    $("actual").style.width = pack.cursor.size + "px";
    // Shown only now that there is a size to give; WebKit does not redraw a
    // :has(:empty) rule when the figure is filled.
    $("actual").parentElement.hidden = false;

    const layers = skin.cursor.layers;
    const clickable =
      present(skin.click) || layers.some((l) => Array.isArray(l.actions) && l.actions.some((a) => a && a.event === "click"));
    const tags = [
      ["多图层", layers.length > 1],
      ["环绕伴随", present(skin.companion)],
      ["移动轨迹", present(skin.trail)],
      ["点击效果", clickable],
      ["划词装饰", present(skin.selection)],
    ];
    for (const [text, on] of tags) {
      if (!on) continue;
      const tag = document.createElement("span");
      tag.textContent = text;
      $("features").appendChild(tag);
    }
    $("hit").hidden = !clickable;
    $("sample").hidden = !present(skin.selection);

    drawAtlas(skin, images, pack);
    showReceipt(data, data.received);
    wireUse(data);
    await playPointer(skin, images, pack);
    wirePlay();
    // Last: a card that failed to set up has nothing to poll for.
    poll(data);
  }

  window.WSPBoardReady = setUp().catch((e) => {
    $("name").textContent = "无法打开作品卡";
    const receipt = $("receipt");
    receipt.classList.remove("ready");
    receipt.textContent = messageOf(e);
    $("use").hidden = true;
    throw e;
  });
})();
