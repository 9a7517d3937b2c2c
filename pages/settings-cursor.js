// The settings page's own cursor preview: while the effects are off the
// overlays draw nothing, so the page's pointer wears a built-in pack's art
// (chosen by pointing at its card) and clicks play that pack's click effect
// in a transparent pack-preview frame laid over the page or the open dialog.

(function () {
  "use strict";

  const SIZE = 38; // px of the cursor image
  const CANVAS = 48; // units of a pack's drawing
  const REMOVE_MS = 1250; // an effect frame lives this long after its host's last click
  const SVG_NS = "http://www.w3.org/2000/svg";
  const EFFECTS_PAGE = "pack-preview.html?pack=brand&effects=1";

  const cursors = new Map(); // pack id -> CSS cursor value
  const effectFrames = new Map(); // host element -> { frame, timer }
  let enabled = false;
  let pack = "brand";

  const packs = () => window.WSP_PACKS || {};
  const builtIn = (id) => typeof id === "string" && Object.prototype.hasOwnProperty.call(packs(), id);

  function cursorValue(id) {
    const c = packs()[id].cursor;
    const svg = document.createElementNS(SVG_NS, "svg");
    svg.setAttribute("width", String(SIZE));
    svg.setAttribute("height", String(SIZE));
    svg.setAttribute("viewBox", "0 0 " + CANVAS + " " + CANVAS);
    svg.innerHTML = c.svg;
    const text = new XMLSerializer().serializeToString(svg);
    // Math.round rounds halves up, as the hot spot wants.
    const x = Math.round((c.hotspot.x * SIZE) / CANVAS);
    const y = Math.round((c.hotspot.y * SIZE) / CANVAS);
    return 'url("data:image/svg+xml,' + encodeURIComponent(text) + '") ' + x + " " + y + ", auto";
  }

  function choose(id) {
    if (!cursors.has(id)) cursors.set(id, cursorValue(id));
    pack = id;
    document.body.style.setProperty("--settings-pointer", cursors.get(id));
  }

  function removeFrame(host) {
    const rec = effectFrames.get(host);
    if (!rec) return;
    clearTimeout(rec.timer);
    rec.frame.remove();
    effectFrames.delete(host);
  }

  function removeAll() {
    for (const host of [...effectFrames.keys()]) removeFrame(host);
  }

  function setEnabled(value) {
    enabled = !!value;
    if (enabled && cursors.size === 0) choose("brand");
    if (!enabled) removeAll();
    document.body.classList.toggle("settings-preview", enabled);
  }

  function play(frame, id, x, y) {
    const run = () => {
      if (!frame.isConnected || !enabled) return;
      const fn = frame.contentWindow && frame.contentWindow.WSPClickPreview;
      if (typeof fn !== "function") return;
      const r = frame.getBoundingClientRect();
      fn(id, x - r.left, y - r.top);
    };
    const w = frame.contentWindow;
    if (w && typeof w.WSPClickPreview === "function") run();
    else frame.addEventListener("load", run, { once: true });
  }

  document.addEventListener("pointerover", (e) => {
    if (!enabled || e.pointerType === "touch") return;
    const card = e.target instanceof Element ? e.target.closest(".pack") : null;
    if (!card) return;
    const id = card.dataset.id;
    // Custom-skin cards carry the class too, but have no built-in art.
    if (builtIn(id) && id !== pack) choose(id);
  });

  document.addEventListener("click", (e) => {
    // A keyboard activation has no click count.
    if (!enabled || e.detail === 0) return;
    const target = e.target;
    if (!(target instanceof Node) || !target.isConnected) return;
    const start = target instanceof Element ? target : target.parentElement;
    const dialog = start ? start.closest("dialog") : null;
    // A modal dialog lies above the page, so it gets a frame of its own.
    if (dialog && !dialog.open) return;
    const host = dialog || document.body;
    let rec = effectFrames.get(host);
    if (!rec) {
      const frame = document.createElement("iframe");
      frame.className = "settings-effects";
      frame.tabIndex = -1;
      frame.setAttribute("aria-hidden", "true");
      frame.src = EFFECTS_PAGE;
      host.appendChild(frame);
      rec = { frame, timer: 0 };
      effectFrames.set(host, rec);
    }
    play(rec.frame, pack, e.clientX, e.clientY);
    clearTimeout(rec.timer);
    rec.timer = setTimeout(() => removeFrame(host), REMOVE_MS);
  });

  window.addEventListener("blur", removeAll);
  document.documentElement.addEventListener("pointerleave", removeAll);

  window.WSPSettingsCursor = { setEnabled };
})();
