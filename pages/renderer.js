// Effects renderer: draws the current pack at the pointer position that the
// native side sends to this overlay window. The same script runs in the pack
// preview page (no event bus, settings from the query) and in the work card
// (a local event source instead of the shell's).

function renderWisplet() {
  "use strict";

  const IDLE_MS = 350; // ms without a move before the pointer counts as idle
  const DRAG_TH = 6; // px moved while pressed before it is a drag
  const EXTRA_MAX = 128; // most extras-layer children before sparks and trail images are skipped
  const FRAME_MS = 16.7; // one 60 Hz frame
  const FULL_LAG_SPEED = 8; // px per frame from which the lag is full
  const SNAP = 0.3; // px at which the drawn cursor snaps onto the pointer
  const SEL_PAD = 7; // px the selection box extends beyond the text
  const SEL_MIN = 4; // smallest selection width and height drawn
  const TRAIL_GAP_MS = 16; // shortest time between two trail images
  const MARK_RISE = 72; // px from the drawn hotspot to the spotlight's mark, inside the hole's clear 78
  const UNSEEN_MS = 250; // ms for the body to fade out for precision, after which its loops stand still
  const SVG_NS = "http://www.w3.org/2000/svg";
  const REDUCED = "(prefers-reduced-motion: reduce)";
  const AIDS_TAG = "rgb(60, 90, 165)";
  const AIDS_GAP = 4; // px between the cursor box and the aids' mark
  const FOCUS_DEFAULT = [255, 138, 0];
  const CARRY_TAG = "rgb(165, 60, 90)";
  const CARRY_PAD = 16; // px around the cursor box that its shadows and outline can reach
  const SPARK_FLIGHT = 50; // px from the click that the farthest spark flies

  const packs = window.WSP_PACKS || (window.WSP_PACKS = {});
  const previewMode = document.documentElement.hasAttribute("data-pack-preview");

  const state = { enabled: false, pack: "brand", scale: 1, lerpOverride: undefined };
  let lerp = 0.24;
  let tx = window.innerWidth / 2;
  let ty = window.innerHeight / 2;
  let cx = tx;
  let cy = ty;
  let hotX = 24;
  let hotY = 24;
  let bodyDX = 0;
  let bodyDY = 0;
  let ltx = tx;
  let lty = ty;
  let lts = 0;
  let shown = false;
  let looping = false;
  let gotFirst = false;
  let comps = [];
  let riders = [];
  let spotlight = false;
  let idle = false;
  let pressed = false;
  let dragging = false;
  let precision = false;
  let pressPt = null;
  let trailPoint = null;
  let lastTrailTime = 0;
  let activeSelection = false;
  const skinAnimations = new Map();
  let requested = "brand";
  let generation = 0;
  let idleTimer = 0;
  let unseenTimer = 0;
  let unseen = false;
  // The rectangle of the box now drawn; a pack applied while it shows
  // re-places its riders and corner on it.
  let selRect = null;
  // The cursor box's side, and the pack's focus and halo colours as bytes, for the aids' mark.
  let boxSide = 48;
  let focusRgb = FOCUS_DEFAULT;
  let haloRgba = [0, 0, 0, 0];
  let hasHalo = false;

  // The window moves the cursor while it carries it (see carry()).
  let carries = false;
  let carried = false;
  let carriedAt = null; // where the window last said it shows the hotspot
  let carrySerial = 0;
  let carryMarks = null;

  let built = false;
  let spot, marks, sel, box, corner, extra, cursor, core, halo, art, tip, pip, aids, aidMarks, probe;

  const own = (id) => typeof id === "string" && Object.prototype.hasOwnProperty.call(packs, id);
  const currentPack = () => (own(state.pack) ? packs[state.pack] : null);
  const isSkin = (p) => !!p && p.actions !== undefined && p.actions !== null;
  const reducedQuery = window.matchMedia(REDUCED);
  const reducedMotion = () => reducedQuery.matches;
  const finite = (v) => typeof v === "number" && Number.isFinite(v);
  const numOr = (v, d) => (finite(v) ? v : d);
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  // A selection rectangle worth a box: four numbers, at least 4 by 4.
  const boxable = (r) =>
    !!r && finite(r.x) && finite(r.y) && finite(r.w) && finite(r.h) && r.w >= SEL_MIN && r.h >= SEL_MIN;
  // A place in the marks that tell the overlay window what to draw: (v + 1024) * 8 in 19 bits, which
  // holds every place an X screen can have (up to 32,767 px) and what is drawn past the left and top
  // edges. Its low 16 bits are a word of the mark; its top three bits go with those of the mark's
  // other places into a number of their own, place k's in bits 3k to 3k + 2.
  const PLACES = 2 ** 19;
  const place = (v) => clamp(Math.round((v + 1024) * 8), 0, PLACES - 1);
  const placeTop = (p, k) => (p >> 16) << (3 * k);
  // A word of a mark, high byte first.
  const putWord = (b, i, v) => {
    b[i] = (v >> 8) & 255;
    b[i + 1] = v & 255;
  };

  // Pack markup is pack data: it goes in as markup, wrapped in an SVG
  // element of the SVG namespace.
  function wrap(inner, side) {
    return '<svg xmlns="' + SVG_NS + '" viewBox="0 0 ' + side + " " + side + '">' + (inner || "") + "</svg>";
  }

  function el(tag, cls, parent) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (parent) parent.appendChild(e);
    return e;
  }

  function build() {
    if (built) return;
    built = true;
    const body = document.body;
    spot = el("div", "wsp-spot", body);
    sel = el("div", "wsp-sel", body);
    box = el("div", "wsp-box", sel);
    corner = el("div", "wsp-corner", sel);
    corner.style.display = "none";
    extra = el("div", "wsp-extra", body);
    cursor = el("div", "wsp-cursor", body);
    core = el("div", "wsp-core", cursor);
    halo = el("span", "wsp-halo", core);
    art = el("div", "wsp-art", core);
    tip = el("div", "wsp-tip", cursor);
    // The plain arrow's outline moved to a 24 canvas, its tip at (2, 2).
    tip.innerHTML = wrap(
      '<path fill="#fff" stroke="#1E140A" stroke-width="2" stroke-linejoin="round" stroke-linecap="round" ' +
        'd="M2 2 L2 19 L5.7 15.3 L8.3 21.5 L10.6 20.6 L7.9 14.6 L13 14.6 Z"/>',
      24
    );
    tip.style.display = "none";
    pip = el("span", "wsp-pip", body);
    el("span", "wsp-pip-glow", pip);
    el("span", "wsp-pip-ring", pip);
    const layers = [spot, sel, extra, cursor, pip];
    if (!previewMode) {
      // The overlay window draws the focus dot and the halo, as the mark says; the page draws neither.
      body.classList.add("wsp-aids-by-window");
      aids = el("div", "wsp-aids", body);
      aidMarks = [];
      for (let i = 0; i < 8; i++) aidMarks.push(el("span", "", aids));
      aidMarks[0].style.backgroundColor = AIDS_TAG;
      probe = el("i", "", aids);
      probe.style.display = "none";
      // Above everything the page draws: under a selection box, a particle or the art the window
      // would read another colour there and leave the hole where it was.
      marks = [0, 1, 2].map(() => el("span", "wsp-hole", aids));
      marks[0].style.backgroundColor = "rgb(90, 165, 60)";
      markSpot();
      layers.push(aids);
      reducedQuery.addEventListener("change", () => markAids());
      window.addEventListener("resize", () => {
        takeBack();
        markAids();
      });
      markAids();
    }
    body.classList.add("wsp-away");
    for (const layer of layers) {
      layer.id = layer.className;
      layer.setAttribute("aria-hidden", "true");
    }
  }

  function applyPack(p) {
    takeBack();
    const c = p.cursor || {};
    const s = previewMode ? null : p.selection || null;
    const size = Math.round(numOr(c.size, 48) * state.scale);
    cursor.style.setProperty("--wsp-size", size + "px");
    boxSide = size;

    const h = c.hotspot || { x: 24, y: 24 };
    hotX = (h.x / 48) * size;
    hotY = (h.y / 48) * size;
    bodyDX = ((24 - h.x) / 48) * size;
    bodyDY = ((24 - h.y) / 48) * size;

    tip.style.display = c.tipMark === true ? "" : "none";
    tip.style.left = hotX + "px";
    tip.style.top = hotY + "px";
    cursor.style.setProperty("--wsp-tip", Math.round(15 * state.scale) + "px");

    cursor.style.setProperty("--wsp-halo", c.halo || "transparent");
    halo.style.display = c.halo ? "" : "none";
    // A click reaction left on the art would play again on the new art.
    art.classList.remove("is-squish", "is-recoil", "is-strike");
    art.innerHTML = wrap(c.svg, 48);
    pip.style.setProperty("--wsp-pip", c.focus || "#ff8a00");
    hasHalo = !!c.halo;
    if (probe) {
      const focus = colourBytes(c.focus);
      focusRgb = focus ? focus.slice(0, 3) : FOCUS_DEFAULT;
      haloRgba = colourBytes(c.halo) || [0, 0, 0, 0];
    }
    cursor.classList.toggle("wsp-sway", c.sway === true);
    updateAids();

    lerp = state.lerpOverride !== undefined ? state.lerpOverride : c.lerp || 0.24;
    buildCompanions(c.companions);
    resetSkinMotion();
    skinEvent("activate");

    if (s) {
      sel.style.setProperty("--wsp-sel-border", s.border);
      sel.style.setProperty("--wsp-sel-style", s.style || "solid");
      sel.style.setProperty("--wsp-sel-bg", s.bg || "transparent");
      sel.style.setProperty("--wsp-sel-glow", s.glow || "transparent");
      sel.style.setProperty("--wsp-sel-radius", (s.radius || 12) + "px");
      buildRiders(s.riders);
      buildCorner(s.corner);
      // Freshly built riders have no place yet.
      if (selRect) updateSelection(selRect);
    } else {
      buildRiders(null);
      buildCorner(null);
      sel.classList.remove("wsp-on");
      selRect = null;
    }
  }

  function placeComp(comp) {
    comp.el.style.transform = "translate3d(" + comp.x + "px, " + comp.y + "px, 0) translate(-50%, -50%)";
  }

  function buildCompanions(g) {
    for (const comp of comps) comp.el.remove();
    comps = [];
    if (!g) return;
    extra.style.setProperty("--wsp-comp", (g.size || 20) + "px");
    for (let i = 0; i < g.count; i++) {
      const e = el("span", "wsp-comp", extra);
      e.innerHTML = g.svg;
      const comp = { el: e, x: cx + bodyDX, y: cy + bodyDY, phase: (i / g.count) * 2 * Math.PI, g };
      // Placed at the art and kept invisible until a frame has moved it, so
      // it never shows at the page's corner while the cursor is hidden.
      placeComp(comp);
      e.style.opacity = "0";
      comps.push(comp);
    }
  }

  function buildRiders(r) {
    for (const e of riders) e.remove();
    riders = [];
    if (!r) return;
    sel.style.setProperty("--wsp-rider", (r.size || 24) + "px");
    for (let i = 0; i < r.count; i++) {
      const e = el("span", "wsp-rider" + (r.bounce === true ? " wsp-bounce" : ""));
      e.innerHTML = wrap(r.svg, 24);
      e.style.animationDelay = (i * 0.13).toFixed(2) + "s";
      sel.insertBefore(e, corner);
      riders.push(e);
    }
  }

  function buildCorner(k) {
    if (!k) {
      corner.style.display = "none";
      corner.innerHTML = "";
      return;
    }
    sel.style.setProperty("--wsp-corner", (k.size || 48) + "px");
    corner.innerHTML = k.html || "";
    corner.style.display = "";
  }

  // What loops by itself in the cursor box and the companions is paused
  // while nothing is shown: hidden, it would still be composited every frame.
  function setShown(v) {
    shown = v;
    document.body.classList.toggle("wsp-away", !v);
    markAids();
  }

  // The overlay window draws the spotlight's dimming under the page. A mark
  // of three pixels in each frame tells it whether the spotlight shows on
  // this display and where its hole is, the drawn hotspot, so that the hole
  // keeps step with the cursor drawn in the same frame: a tag, rgb(90, 165,
  // 60); red, green, blue the high and low byte of x and the high byte of y;
  // the low byte of y, the flags, and 0xa5 xor the five others. x and y are
  // the places of the hole's centre (place above): their low words, and their
  // tops in the flags times 2, beside 1 for on. While on, the mark sits in the
  // hole above the cursor box (left or right of it at the top edge), where it
  // takes no pixels of the cursor, and near it, so that a frame changes in one
  // place only; off, at the top left corner, the hole's place 0, 0.
  let marked = null;

  function markSpot() {
    if (!marks) return;
    const on = spot.classList.contains("on");
    const x = on ? place(cx) : 0;
    const y = on ? place(cy) : 0;
    let left = 0;
    let top = 0;
    if (on) {
      const px = Math.round(cx);
      const py = Math.round(cy);
      const up = Math.max(MARK_RISE, Math.ceil(hotY) + 14);
      const side = Math.max(MARK_RISE, Math.ceil(hotX) + 14);
      if (py - up >= 0) [left, top] = [px - 1, py - up];
      else if (px - side - 3 >= 0) [left, top] = [px - side - 3, py];
      else [left, top] = [px + MARK_RISE, py];
      left = clamp(left, 0, window.innerWidth - 3);
      top = clamp(top, 0, window.innerHeight - 1);
    }
    // Called after every event: unchanged, it costs a comparison, not a string.
    const key = (x * PLACES + y) * 2 + (on ? 1 : 0);
    if (marked && marked[0] === key && marked[1] === left && marked[2] === top) return;
    marked = [key, left, top];
    const b = [(x >> 8) & 255, x & 255, (y >> 8) & 255, y & 255, (on ? 1 : 0) | ((placeTop(x, 0) | placeTop(y, 1)) << 1)];
    const check = b.reduce((c, v) => c ^ v, 0xa5);
    marks[1].style.backgroundColor = "rgb(" + b[0] + ", " + b[1] + ", " + b[2] + ")";
    marks[2].style.backgroundColor = "rgb(" + b[3] + ", " + b[4] + ", " + check + ")";
    for (let i = 0; i < 3; i++) {
      marks[i].style.left = left + i + "px";
      marks[i].style.top = top + "px";
    }
  }

  // A colour of the pack as bytes: red, green, blue, alpha * 255. The browser reads the CSS colour.
  function colourBytes(text) {
    if (typeof text !== "string" || !text) return null;
    probe.style.color = "";
    probe.style.color = text;
    if (!probe.style.color) return null;
    const m = /^rgba?\(([\d.]+), ([\d.]+), ([\d.]+)(?:, ([\d.]+))?\)$/.exec(getComputedStyle(probe).color);
    if (!m) return null;
    const rgb = m.slice(1, 4).map((v) => clamp(Math.round(Number(v)), 0, 255));
    return [...rgb, m[4] === undefined ? 255 : clamp(Math.round(Number(m[4]) * 255), 0, 255)];
  }

  // The overlay window draws the focus dot over the page's frame and the halo under it, as a mark of
  // eight pixels in each frame says, so that both keep step with the cursor drawn in that frame: a
  // tag, then 21 bytes in the red, green and blue of the seven others. The dot's place; flags (1 the
  // dot shows, 2 the pack has a halo, 4 reduced motion); the dot's colour; the halo's centre, the
  // centre of the cursor box; the box's side; the halo's colour with its alpha; the halo's opacity as
  // the box's core shows it; the low byte of the places' tops; a check byte, 0xa5 xor the twenty
  // others. Places are coded as `place` says, their tops (the dot's x and y, then the halo's) in that
  // byte and the flags' bits 4-7; the side is in eighths of a pixel. While the cursor shows the mark
  // lies just above the box (under it at the top edge), so that a frame changes in one place; else
  // at the top left corner, beside the spotlight's mark. While neither the dot nor the halo shows or
  // fades, the mark keeps its places: a cursor moving without them then changes nothing in the page
  // but the cursor.
  // The window fades the dot out where the mark says, over the style sheet's fade of the dot (the
  // window is built with it); the mark follows the pointer that long and a margin more.
  const AIDS_FADE_MARGIN_MS = 120;
  const dotFadeMs = () => Math.max(0, ...getComputedStyle(pip).transitionDuration.split(",").map((t) => parseFloat(t) || 0)) * 1000;
  const aidsBytes = new Array(21).fill(-1); // as the mark holds them
  const aidsNext = new Array(21);
  let aidsLeft = -1;
  let aidsTop = -1;
  let aidsDot = false;
  let aidsLiveUntil = 0;
  const AIDS_PLACES = [0, 2, 8, 10]; // where the dot's and the halo's places lie
  const aidsPlaces = [0, 0, 0, 0]; // as the mark holds them
  // A mark's check byte: 0xa5 xor the twenty bytes before it.
  const seal = (b) => {
    let check = 0xa5;
    for (let i = 0; i < 20; i++) check ^= b[i];
    b[20] = check;
  };
  const word = (i, v) => putWord(aidsNext, i, v);
  // Where the frame loop last put the dot: a pointer event alone must not restyle the mark, or WebKit
  // would send an update for every event instead of one a frame.
  let dotX = tx;
  let dotY = ty;

  function markAids() {
    if (!aidMarks) return;
    const body = document.body.classList;
    const dot = pip.classList.contains("wsp-show");
    const now = performance.now();
    if (aidsDot && !dot) aidsLiveUntil = now + dotFadeMs() + AIDS_FADE_MARGIN_MS;
    aidsDot = dot;
    const still = !dot && !hasHalo && now >= aidsLiveUntil && aidsLeft >= 0;
    const b = aidsNext;
    let left = aidsLeft;
    let top = aidsTop;
    if (!still) {
      const boxX = cx - hotX;
      const boxY = cy - hotY;
      aidsPlaces[0] = place(dotX);
      aidsPlaces[1] = place(dotY);
      aidsPlaces[2] = place(boxX + boxSide / 2);
      aidsPlaces[3] = place(boxY + boxSide / 2);
      left = 3;
      top = 0;
      if (shown) {
        left = clamp(Math.round(cx) - 4, 0, window.innerWidth - 8);
        top = Math.round(boxY) - AIDS_GAP - 1;
        if (top < 0) top = Math.round(boxY + boxSide) + AIDS_GAP;
      }
    }
    left = clamp(left, 0, Math.max(window.innerWidth - 8, 0));
    top = clamp(top, 0, Math.max(window.innerHeight - 1, 0));
    let tops = 0;
    for (let k = 0; k < 4; k++) {
      word(AIDS_PLACES[k], aidsPlaces[k] & 0xffff);
      tops |= placeTop(aidsPlaces[k], k);
    }
    b[4] = (dot ? 1 : 0) | (hasHalo ? 2 : 0) | (reducedMotion() ? 4 : 0) | ((tops >> 8) << 4);
    [b[5], b[6], b[7]] = focusRgb;
    word(12, clamp(Math.round(boxSide * 8), 0, 65535));
    [b[14], b[15], b[16], b[17]] = haloRgba;
    // .3, the aiming core's opacity, is 76.5 of 255.
    b[18] = !shown || body.contains("wsp-precision") ? 0 : body.contains("wsp-aim") ? 77 : 255;
    b[19] = tops & 255;
    seal(b);
    const moved = left !== aidsLeft || top !== aidsTop;
    for (let i = 1; i < 8; i++) {
      const j = (i - 1) * 3;
      if (b[j] === aidsBytes[j] && b[j + 1] === aidsBytes[j + 1] && b[j + 2] === aidsBytes[j + 2]) continue;
      aidMarks[i].style.backgroundColor = "rgb(" + b[j] + ", " + b[j + 1] + ", " + b[j + 2] + ")";
    }
    for (let i = 0; i < 21; i++) aidsBytes[i] = b[i];
    if (!moved) return;
    aidsLeft = left;
    aidsTop = top;
    for (let i = 0; i < 8; i++) {
      aidMarks[i].style.left = left + i + "px";
      aidMarks[i].style.top = top + "px";
    }
  }

  function startLoop() {
    if (looping || carried) return;
    looping = true;
    window.requestAnimationFrame(loop);
  }

  function placeCursor() {
    cursor.style.transform = "translate3d(" + (cx - hotX) + "px, " + (cy - hotY) + "px, 0)";
  }

  function loop(ts) {
    if (!shown) {
      looping = false;
      return;
    }
    const dt = lts !== 0 ? Math.min((ts - lts) / FRAME_MS, 4) : 1;
    lts = ts;
    const v = Math.hypot(tx - ltx, ty - lty) / (dt || 1);
    ltx = tx;
    lty = ty;
    const k = 1 - (1 - lerp) * Math.min(1, v / FULL_LAG_SPEED);
    cx += (tx - cx) * k;
    cy += (ty - cy) * k;
    const settled = Math.abs(tx - cx) < SNAP && Math.abs(ty - cy) < SNAP;
    if (settled) {
      cx = tx;
      cy = ty;
    }
    // Handed over on a whole device pixel: the window shifts it by whole ones, so that it looks as it
    // does at rest, where it stands on the pointer's pixel.
    const dpr = window.devicePixelRatio || 1;
    const [sx, sy] = [Math.round(cx * dpr) / dpr, Math.round(cy * dpr) / dpr];
    const handing = !settled && canCarry(sx, sy);
    if (handing) [cx, cy] = [sx, sy];
    placeCursor();
    // In the overlay the window draws the dot where the mark says; the page's own dot is not shown.
    if (!aidMarks) pip.style.transform = "translate3d(" + tx + "px, " + ty + "px, 0)";
    dotX = tx;
    dotY = ty;
    markAids();
    if (spotlight) {
      markSpot();
      if (!settled && !handing) {
        window.requestAnimationFrame(loop);
        return;
      }
    }
    if (comps.length && !unseen) {
      const t = performance.now() / 1000;
      for (const comp of comps) {
        const g = comp.g;
        const a = t * g.speed + comp.phase;
        const f = g.lerp || 0.14;
        comp.x += (cx + bodyDX + Math.cos(a) * g.radius - comp.x) * f;
        comp.y += (cy + bodyDY + Math.sin(a) * g.radius * 0.6 - comp.y) * f;
        placeComp(comp);
        comp.el.style.opacity = "1";
      }
      window.requestAnimationFrame(loop);
      return;
    }
    if (settled) {
      looping = false;
    } else if (handing) {
      carry();
      looping = false;
    } else {
      window.requestAnimationFrame(loop);
    }
  }

  // ---- the window carries the cursor ----

  // Every frame that moves the cursor costs a page update in both processes. While nothing else is
  // drawn near it, an overlay window can move it instead (WSPShell.carriesCursor): the page leaves
  // the cursor where this frame drew it, and the window shows that box shifted to where this loop
  // would draw it, with the same follow. A mark of eight pixels says so in the frame: a tag, rgb(165,
  // 60, 90), then 21 bytes in the red, green and blue of the seven others: 1 while carried; the
  // hotspot drawn and the pointer place this frame followed, x and y each the low word of a place,
  // high byte first; the follow factor * 65535; the box's left and top plus 1024 px and its width
  // and height, whole pixels; the handover's serial; the places' tops, a word; 0xa5 xor the twenty
  // others. The window tells where it shows the hotspot ("wsp:carried"), and the page takes the
  // cursor back from there before anything else is drawn near it, and when the pointer rests. The
  // spotlight's hole and the halo the window moves along with it.
  const carryBox = (hx = cx, hy = cy) => {
    const x = hx - hotX;
    const y = hy - hotY;
    const left = Math.floor(x) - CARRY_PAD;
    const top = Math.floor(y) - CARRY_PAD;
    return { left, top, w: Math.ceil(x + boxSide) + CARRY_PAD - left, h: Math.ceil(y + boxSide) + CARRY_PAD - top };
  };

  // Whether the cursor can be handed over with its hotspot at (hx, hy).
  function canCarry(hx, hy) {
    if (!carryMarks || !state.enabled || !shown || precision || unseen) return false;
    const p = currentPack();
    if (!p || isSkin(p) || p.trail || comps.length || cursor.classList.contains("wsp-sway")) return false;
    // Whatever else lies in the box would move with the cursor.
    if (extra.children.length || sel.classList.contains("wsp-on")) return false;
    if (art.getAnimations({ subtree: true }).length) return false;
    const b = carryBox(hx, hy);
    return b.left >= 0 && b.top >= 0 && b.left + b.w <= window.innerWidth && b.top + b.h <= window.innerHeight && b.w < 256 && b.h < 256;
  }

  function carry() {
    carried = true;
    carriedAt = null;
    carrySerial = (carrySerial + 1) & 255;
    markCarry();
  }

  function takeBack() {
    if (!carried) return;
    carried = false;
    const at = carriedAt;
    carriedAt = null;
    if (at) {
      cx = at.x;
      cy = at.y;
      ltx = at.px;
      lty = at.py;
      lts = 0;
      // Where it shows, also for a cursor that now fades out and has no frames to follow in.
      placeCursor();
    }
    markCarry();
    if (shown) startLoop();
  }

  // Whether (x, y) lies within `reach` px of the box the window carries.
  function nearCarried(x, y, reach) {
    if (!carried) return false;
    const b = carryBox();
    return Math.hypot(Math.max(b.left - x, 0, x - b.left - b.w), Math.max(b.top - y, 0, y - b.top - b.h)) < reach;
  }

  function onCarried(at) {
    if (!carried || !at || at.serial !== carrySerial || ![at.x, at.y, at.px, at.py].every(finite)) return;
    carriedAt = at;
  }

  function markCarry() {
    if (!carryMarks) return;
    const b = new Array(21).fill(0);
    // Off, in the top left corner: left where the cursor was, it would take pixels of the cursor
    // passing there later.
    let left = 11;
    let top = 0;
    if (carried) {
      const box = carryBox();
      b[0] = 1;
      let tops = 0;
      [cx, cy, ltx, lty].forEach((v, k) => {
        const p = place(v);
        putWord(b, 1 + 2 * k, p & 0xffff);
        tops |= placeTop(p, k);
      });
      putWord(b, 9, Math.round(lerp * 65535));
      putWord(b, 11, box.left + 1024);
      putWord(b, 13, box.top + 1024);
      b[15] = box.w;
      b[16] = box.h;
      b[17] = carrySerial;
      putWord(b, 18, tops);
      // Above the box, beside the aids' mark, clear of the art and inside the carried box.
      left = clamp(Math.round(cx) - 4, 0, window.innerWidth - 8);
      top = Math.round(cy - hotY) - AIDS_GAP - 2;
    }
    seal(b);
    for (let i = 1; i < 8; i++) {
      const j = (i - 1) * 3;
      carryMarks[i].style.backgroundColor = "rgb(" + b[j] + ", " + b[j + 1] + ", " + b[j + 2] + ")";
    }
    for (let i = 0; i < 8; i++) {
      carryMarks[i].style.left = left + i + "px";
      carryMarks[i].style.top = top + "px";
    }
  }

  function updateAids() {
    const p = currentPack();
    const on = state.enabled && !!p && !!(p.cursor && p.cursor.focus);
    const body = document.body.classList;
    body.toggle("wsp-aim", on && !precision && (idle || dragging));
    body.toggle("wsp-precision", on && precision);
    setUnseen(on && precision);
    pip.classList.toggle("wsp-show", on && shown && (idle || dragging || precision));
    markAids();
  }

  // Once the body has faded out for precision, what loops in it (the halo, the
  // sway, the companions and their jitter) stands still: running unseen, it
  // would still have every frame redrawn. Seen again, the companions are put
  // back on their orbits.
  function setUnseen(v) {
    if (!v) {
      clearTimeout(unseenTimer);
      unseenTimer = 0;
      if (unseen) {
        unseen = false;
        document.body.classList.remove("wsp-unseen");
        const t = performance.now() / 1000;
        for (const comp of comps) {
          const a = t * comp.g.speed + comp.phase;
          comp.x = cx + bodyDX + Math.cos(a) * comp.g.radius;
          comp.y = cy + bodyDY + Math.sin(a) * comp.g.radius * 0.6;
          placeComp(comp);
        }
        if (shown) startLoop();
      }
      return;
    }
    if (unseen || unseenTimer) return;
    unseenTimer = setTimeout(() => {
      unseenTimer = 0;
      unseen = true;
      document.body.classList.add("wsp-unseen");
    }, UNSEEN_MS);
  }

  function cancelIdle() {
    clearTimeout(idleTimer);
    idleTimer = 0;
  }

  // One timer for a run of moves, not one per move: when it fires early it waits out the rest.
  let lastMove = 0;
  function scheduleIdle() {
    lastMove = performance.now();
    if (idleTimer) return;
    const wait = (ms) => {
      idleTimer = setTimeout(() => {
        const left = lastMove + IDLE_MS - performance.now();
        if (left > 0) return wait(left);
        idleTimer = 0;
        idle = true;
        takeBack();
        updateAids();
        skinEvent("idle");
      }, ms);
    };
    wait(IDLE_MS);
  }

  // ---- pointer and switches ----

  function onCursor(pt) {
    if (!pt || !finite(pt.x) || !finite(pt.y)) return;
    const x = pt.x;
    const y = pt.y;
    tx = x;
    ty = y;
    if (!state.enabled) return;
    if (!gotFirst) {
      // Jump to the pointer instead of sliding in from another display.
      gotFirst = true;
      cx = ltx = tx;
      cy = lty = ty;
      for (const comp of comps) {
        comp.x = tx + bodyDX;
        comp.y = ty + bodyDY;
      }
    }
    if (!shown) {
      skinEvent("moveStart");
      setShown(true);
      cursor.style.opacity = "1";
      if (spotlight) spot.classList.add("on");
      updateAids();
    }
    if (idle) {
      idle = false;
      updateAids();
      skinEvent("moveStart");
    }
    drawTrail(x, y);
    scheduleIdle();
    if (pressed && !dragging && pressPt && Math.hypot(x - pressPt.x, y - pressPt.y) > DRAG_TH) {
      dragging = true;
      updateAids();
      skinEvent("dragStart");
    }
    startLoop();
  }

  function onLeave() {
    setShown(false);
    takeBack();
    gotFirst = false;
    if (isSkin(currentPack())) resetSkinMotion();
    cursor.style.opacity = "0";
    for (const comp of comps) comp.el.style.opacity = "0";
    spot.classList.remove("on");
    idle = false;
    dragging = false;
    cancelIdle();
    updateAids();
  }

  function onDown(payload) {
    const down = !!payload && payload.down === true;
    if (state.enabled) {
      skinEvent(down ? "pointerDown" : "pointerUp");
      if (!down && dragging) skinEvent("dragEnd");
    }
    if (down) {
      pressed = true;
      pressPt = { x: tx, y: ty };
    } else {
      pressed = false;
      if (dragging) {
        dragging = false;
        updateAids();
      }
      pressPt = null;
    }
  }

  function onPrecision(v) {
    precision = v === true;
    if (precision) takeBack();
    updateAids();
    if (state.enabled && shown) startLoop();
  }

  function onEnabled(v) {
    state.enabled = v === true;
    if (!state.enabled) {
      takeBack();
      resetSkinMotion();
      cursor.style.opacity = "0";
      setShown(false);
      gotFirst = false;
      for (const comp of comps) comp.el.style.opacity = "0";
      idle = pressed = dragging = false;
      cancelIdle();
      spotlight = false;
      spot.classList.remove("on");
      // Companions go too; they return with the next pack applied.
      extra.replaceChildren();
      comps = [];
      updateSelection(null);
    }
    updateAids();
  }

  function onSpotlight(v) {
    spotlight = v === true;
    takeBack();
    spot.classList.toggle("on", spotlight && shown);
    if (spotlight && shown) startLoop();
  }

  // The ranges of the settings page; a hand-edited settings file may hold
  // anything.
  function onLerp(v) {
    if (!finite(v)) return;
    takeBack();
    state.lerpOverride = lerp = clamp(v, 0.15, 1);
    if (shown) startLoop();
  }

  function onScale(v) {
    if (!finite(v)) return;
    state.scale = clamp(v, 0.5, 2.5);
    const p = currentPack();
    if (p) applyPack(p);
    if (state.enabled && shown) startLoop();
  }

  function onSkinUpdated(id) {
    if (id === requested) choose(id).catch(() => {});
  }

  // The newest request wins, whatever order skin bundles arrive in. A skin
  // that cannot be fetched or converted leaves the current pack drawn.
  async function choose(id) {
    requested = id;
    const serial = generation + 1;
    generation = serial;
    if (typeof id === "string" && id.startsWith("skin-")) {
      const shell = window.WSPShell;
      if (!shell || typeof shell.invoke !== "function") throw new Error("no command interface");
      const bundle = await shell.invoke("skin_bundle", { id });
      if (generation !== serial) return;
      const converter = window.WispletSkin;
      if (!converter || typeof converter.pack !== "function") throw new Error("no skin converter");
      packs[id] = converter.pack(id, bundle);
    }
    if (!own(id)) return;
    state.pack = id;
    applyPack(packs[id]);
    if (state.enabled && shown) startLoop();
  }

  // ---- click effects ----

  function onClick(x, y) {
    if (!state.enabled) return;
    const p = currentPack();
    if (!p) return;
    skinEvent("click");
    if (isSkin(p) && reducedMotion()) return;
    const fx = (p.cursor && p.cursor.clickFx) || { kind: "squish" };
    // What a click draws around the pointer must not fall in the box the window carries: sparks fly a
    // short way, and the squish they come with stays in the art, which goes along; other effects
    // reach farther or swing the art beyond its box.
    if (fx.kind === "spark" ? nearCarried(x, y, SPARK_FLIGHT + numOr(fx.size, 18)) : fx.kind !== "none") takeBack();
    switch (fx.kind) {
      case "none":
        return;
      case "cash":
        playArt("is-recoil");
        spawnCash(x, y, fx);
        return;
      case "merit":
        playArt("is-strike");
        spawnMerit(x, y, fx);
        return;
      case "spark":
        playArt("is-squish");
        spawnSpark(x, y, fx);
        return;
      default:
        playArt("is-squish");
    }
  }

  function playArt(cls) {
    art.classList.remove("is-squish", "is-recoil", "is-strike");
    // A forced layout lets the same reaction start again on a quick second click.
    void art.offsetWidth;
    art.classList.add(cls);
  }

  function particle(cls, x, y, ms) {
    const e = el("span", "wsp-particle " + cls);
    e.style.left = x + "px";
    e.style.top = y + "px";
    extra.appendChild(e);
    setTimeout(() => e.remove(), ms);
    return e;
  }

  function spawnSpark(x, y, fx) {
    const n = Math.min(fx.count || 8, EXTRA_MAX - extra.children.length);
    for (let i = 0; i < n; i++) {
      const e = particle("wsp-spark", x, y, 720);
      e.innerHTML = wrap(fx.svg, 24);
      const angle = (i / n) * 2 * Math.PI + (i % 2 ? 0.4 : 0);
      const dist = 26 + (i % 3) * 12;
      e.style.setProperty("--dx", Math.round(Math.cos(angle) * dist) + "px");
      e.style.setProperty("--dy", Math.round(Math.sin(angle) * dist) + "px");
      e.style.animationDelay = ((i % 3) * 0.03).toFixed(2) + "s";
      if (finite(fx.size)) {
        e.style.width = e.style.height = fx.size + "px";
        e.style.margin = -fx.size / 2 + "px";
      }
    }
  }

  // Banknotes spray up and to the left, out of the gun's muzzle.
  function spawnCash(x, y, fx) {
    const n = fx.count || 8;
    for (let i = 0; i < n; i++) {
      const e = particle("wsp-cash", x, y, 1150);
      e.innerHTML = wrap(fx.svg, 24);
      const angle = Math.PI + (Math.random() * Math.PI) / 2;
      const dist = 55 + Math.random() * 95;
      e.style.setProperty("--dx", Math.round(Math.cos(angle) * dist) + "px");
      e.style.setProperty("--dy", Math.round(Math.sin(angle) * dist) + "px");
      e.style.setProperty("--rot", Math.round(Math.random() * 720 - 360) + "deg");
      e.style.animationDelay = (Math.random() * 0.08).toFixed(2) + "s";
    }
  }

  function spawnMerit(x, y, fx) {
    const text = particle("wsp-merit", x, y - 14, 950);
    text.textContent = typeof fx.text === "string" && fx.text ? fx.text : "功德 +1";
    particle("wsp-ripple", x, y, 950);
  }

  // ---- custom-skin actions and trail ----

  function skinEvent(name) {
    const p = currentPack();
    if (!isSkin(p) || !Array.isArray(p.actions) || reducedMotion()) return;
    const root = window.WSPBoardEvents ? document.getElementById("actual") : art;
    const images = root ? root.querySelectorAll("image") : [];
    p.actions.forEach((list, i) => {
      if (!Array.isArray(list)) return;
      const action = list.find((a) => a && a.event === name);
      const image = images[i];
      if (!action || !image) return;
      const running = skinAnimations.get(i);
      if (running) running.cancel();
      const frames = (action.frames || []).map((f) => ({
        offset: f.offset,
        opacity: numOr(f.opacity, 1),
        transform:
          "translate(" + numOr(f.x, 0) + "px," + numOr(f.y, 0) + "px) rotate(" + numOr(f.angle, 0) +
          "deg) scale(" + numOr(f.scale, 1) + ")",
      }));
      try {
        skinAnimations.set(i, image.animate(frames, { duration: action.duration, easing: "ease-in-out", iterations: 1 }));
      } catch (err) {
        // A malformed action leaves its layer still; the other layers play.
        skinAnimations.delete(i);
      }
    });
  }

  function resetSkinMotion() {
    trailPoint = null;
    activeSelection = false;
    for (const a of skinAnimations.values()) a.cancel();
    skinAnimations.clear();
    for (const e of extra.querySelectorAll(".wsp-particle, .skin-trail")) e.remove();
  }

  function drawTrail(x, y) {
    const p = currentPack();
    const trail = p && p.trail;
    if (!trail || reducedMotion()) return;
    if (!trailPoint) {
      trailPoint = { x, y };
      return;
    }
    const now = performance.now();
    if (now - lastTrailTime < TRAIL_GAP_MS) return;
    if (Math.hypot(x - trailPoint.x, y - trailPoint.y) < numOr(trail.spacing, 16)) return;
    trailPoint = { x, y };
    lastTrailTime = now;
    if (extra.children.length >= EXTRA_MAX) return;
    const side = numOr(trail.size, 12);
    const img = el("img", "skin-trail");
    img.alt = "";
    img.src = String(trail.url || "");
    const st = img.style;
    st.position = "fixed";
    st.pointerEvents = "none";
    st.width = st.height = side + "px";
    st.left = x - side / 2 + "px";
    st.top = y - side / 2 + "px";
    extra.appendChild(img);
    const fade = img.animate([{ opacity: 0.8 }, { opacity: 0 }], { duration: numOr(trail.duration, 600), fill: "forwards" });
    fade.onfinish = () => img.remove();
  }

  // ---- selection box ----

  function onSelection(r) {
    if (!state.enabled) r = null;
    const visible = boxable(r);
    if (visible !== activeSelection) {
      skinEvent(visible ? "selectionEnter" : "selectionLeave");
      activeSelection = visible;
    }
    updateSelection(r);
  }

  function updateSelection(r) {
    const p = currentPack();
    if (previewMode || !p || !p.selection || !boxable(r)) {
      selRect = null;
      sel.classList.remove("wsp-on");
      return;
    }
    takeBack();
    selRect = { x: r.x, y: r.y, w: r.w, h: r.h };
    const left = r.x - SEL_PAD;
    const top = r.y - SEL_PAD;
    const width = r.w + 2 * SEL_PAD;
    box.style.left = left + "px";
    box.style.top = top + "px";
    box.style.width = width + "px";
    box.style.height = r.h + 2 * SEL_PAD + "px";
    const n = riders.length;
    riders.forEach((e, k) => {
      e.style.left = left + (width * (k + 1)) / (n + 1) + "px";
      e.style.top = top + "px";
    });
    if (corner.style.display !== "none") {
      corner.style.left = left + "px";
      corner.style.top = top + "px";
    }
    sel.classList.add("wsp-on");
  }

  // ---- binding ----

  function bind() {
    const shell = window.WSPShell;
    const source = window.WSPBoardEvents || (shell && shell.event);
    if (!source) {
      setTimeout(bind, 50);
      return;
    }
    let label = "overlay";
    try {
      if (shell && typeof shell.label === "string" && shell.label) label = shell.label;
    } catch (err) {
      // An unreadable label: listen and report as the main overlay.
    }
    carries = !!shell && shell.carriesCursor === true && !!aids;
    if (carries) {
      carryMarks = [];
      for (let i = 0; i < 8; i++) carryMarks.push(el("span", "wsp-carry", aids));
      carryMarks[0].style.backgroundColor = CARRY_TAG;
      markCarry();
    }
    const handlers = [
      ["wsp:cursor", onCursor],
      ["wsp:leave", onLeave],
      ["wsp:down", onDown],
      ["wsp:precision", onPrecision],
      ["wsp:pack", (id) => choose(id).catch(() => {})],
      ["wsp:skin_updated", onSkinUpdated],
      ["wsp:click", (pt) => pt && finite(pt.x) && finite(pt.y) && onClick(pt.x, pt.y)],
      ["wsp:enabled", onEnabled],
      ["wsp:spotlight", onSpotlight],
      ["wsp:selection", onSelection],
      ["wsp:lerp", onLerp],
      ["wsp:scale", onScale],
    ];
    if (carries) handlers.push(["wsp:carried", onCarried]);
    // With the own label as target: events for this overlay and for all
    // windows, never the positions meant for another display's overlay.
    for (const [name, fn] of handlers) {
      source.listen(
        name,
        (e) => {
          fn(e ? e.payload : undefined);
          markSpot();
          markAids();
        },
        { target: label },
      );
    }
    source.emit("wsp:overlay_ready", label);
  }

  // ---- pack preview ----

  function runPreview() {
    const query = new URLSearchParams(window.location.search);
    const id = query.get("pack");
    if (!own(id)) throw new Error("Unknown preview pack: " + id);
    const showcase = query.get("showcase") === "1";
    state.pack = id;
    state.enabled = true;
    state.scale = showcase ? 1.25 : 0.8;
    applyPack(packs[id]);
    tip.style.display = "none";

    if (query.has("effects")) {
      cursor.style.display = "none";
      window.WSPClickPreview = (pid, x, y) => {
        if (!own(pid)) return;
        state.pack = pid;
        onClick(x, y);
      };
      return;
    }

    if (query.get("follow") === "1") {
      window.WSPPreview = {
        move(x, y) {
          tx = x;
          ty = y;
          if (!shown) {
            cx = ltx = x;
            cy = lty = y;
          }
          setShown(true);
          cursor.style.opacity = "1";
          startLoop();
        },
        click() {
          if (shown) onClick(tx, ty);
        },
        leave() {
          setShown(false);
          cursor.style.opacity = "0";
          for (const comp of comps) comp.el.style.opacity = "0";
        },
        choose(next) {
          if (!own(next) || next === state.pack) return;
          state.pack = next;
          applyPack(packs[next]);
          tip.style.display = "none";
          if (shown) startLoop();
        },
      };
      return;
    }

    // The art's centre, not its hotspot, sits in the middle of the frame.
    const centre = () => {
      tx = window.innerWidth / 2 - bodyDX;
      ty = window.innerHeight / 2 - bodyDY;
      cx = ltx = tx;
      cy = lty = ty;
      for (const comp of comps) {
        comp.x = tx + bodyDX;
        comp.y = ty + bodyDY;
      }
      setShown(true);
      gotFirst = true;
      cursor.style.opacity = "1";
      startLoop();
    };
    centre();
    window.addEventListener("resize", centre);
    if (reducedMotion()) return;
    // Cards side by side click one after another.
    const order = ["brand", "orange", "poop", "gun", "zen"];
    const delay = showcase ? 150 + 160 * order.indexOf(id) : 450;
    const period = showcase ? 1700 : 1900;
    const click = () => onClick(tx + bodyDX, ty + bodyDY);
    setTimeout(() => {
      click();
      setInterval(click, period);
    }, Math.max(0, delay));
  }

  // ---- start ----

  build();
  if (own("brand")) applyPack(packs.brand);
  if (previewMode) {
    runPreview();
    return;
  }
  bind();
}

if (window.WSPBoardReady && typeof window.WSPBoardReady.then === "function") {
  window.WSPBoardReady.then(renderWisplet, () => {});
} else {
  renderWisplet();
}
