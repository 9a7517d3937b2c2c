// The built-in packs and the drawings they share. Pure data: the renderer,
// the pack preview and the settings page read it through window.WSP_PACKS.
//
// All packs of one page share one document, so gradient ids are page-global:
// they carry the "wsp-" prefix, and a drawing used beside another either has
// an id of its own or repeats the identical definition under the same id.

const WSP_PACKS = {
  brand: {
    name: "默认",
    cursor: {
      size: 48,
      lerp: 0.24,
      sway: false,
      halo: "rgba(255,140,0,.42)",
      focus: "#ff8a00",
      hotspot: { x: 14.7, y: 14.7 },
      tipMark: false,
      clickFx: { kind: "spark", count: 8, svg: WSP_STAR() },
      // Drawn on a 24 grid and doubled; the tip (7.345, 7.345) is the hotspot.
      svg:
        '<defs><linearGradient id="wsp-brand-cf" x1="0.12" y1="0.08" x2="0.9" y2="1">' +
        '<stop offset="0" stop-color="#FFB44C"/><stop offset="1" stop-color="#FF8A00"/>' +
        "</linearGradient></defs>" +
        '<g transform="scale(2)" stroke="#1E140A" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">' +
        '<path fill="url(#wsp-brand-cf)" d="M7.345 7.345 L21.8 13.1 L15.3 15.3 L13.1 21.8 Z"/>' +
        '<path fill="none" d="M7.345 3.9 V1.7 M4.9 4.9 L3.4 3.4 M3.9 7.345 H1.7 M4.5 10.9 L3 12.4 M10.9 4.5 L12.4 3"/>' +
        "</g>",
    },
    selection: {
      border: "#ef6c00",
      style: "solid",
      bg: "rgba(255,159,28,.10)",
      glow: "rgba(255,159,28,.16)",
      radius: 12,
      riders: { count: 3, size: 22, bounce: true, svg: WSP_STAR() },
      corner: null,
    },
  },

  orange: {
    name: "橘子",
    cursor: {
      size: 48,
      lerp: 0.24,
      sway: true,
      halo: "rgba(255,140,0,.42)",
      focus: "#ef6c00",
      hotspot: { x: 4, y: 4 },
      tipMark: true,
      clickFx: { kind: "squish" },
      svg:
        "<defs>" +
        '<radialGradient id="wsp-o-body" cx="38%" cy="30%" r="72%">' +
        '<stop offset="0%" stop-color="#ffd489"/><stop offset="46%" stop-color="#ff9f1c"/>' +
        '<stop offset="100%" stop-color="#e35a00"/></radialGradient>' +
        '<linearGradient id="wsp-o-leaf" x1="0" y1="0" x2="1" y2="1">' +
        '<stop offset="0" stop-color="#8ad85a"/><stop offset="1" stop-color="#2f9e2f"/></linearGradient>' +
        "</defs>" +
        '<path d="M24 13.5 V7" stroke="#4a7c2f" stroke-width="2" stroke-linecap="round" fill="none"/>' +
        '<circle cx="24" cy="29.5" r="16" fill="url(#wsp-o-body)"/>' +
        '<path d="M24 13 C26.5 7.5 32 5.5 37.5 6.5 C35.5 11.5 29.5 14.5 24 13 Z" fill="url(#wsp-o-leaf)"/>' +
        '<g fill="#d24e00" opacity=".3">' +
        '<circle cx="30" cy="24" r="1"/><circle cx="34" cy="30" r="1"/><circle cx="28.5" cy="35" r="1"/>' +
        '<circle cx="20" cy="38" r="1"/><circle cx="14" cy="31" r="1"/><circle cx="23" cy="30" r="1"/>' +
        "</g>" +
        '<ellipse cx="18.5" cy="23.5" rx="5" ry="3.3" fill="#fff" opacity=".4"/>',
    },
    selection: {
      border: "#ef6c00",
      style: "solid",
      bg: "rgba(255,159,28,.10)",
      glow: "rgba(255,159,28,.16)",
      radius: 12,
      // Painted with the art's gradients, which are in the document whenever
      // these riders are.
      riders: {
        count: 3,
        size: 24,
        bounce: true,
        svg:
          '<circle cx="12" cy="14.5" r="8" fill="url(#wsp-o-body)"/>' +
          '<path d="M12 6.5 C13.3 3.8 16 2.8 18.8 3.3 C17.8 5.8 14.8 7.3 12 6.5 Z" fill="url(#wsp-o-leaf)"/>' +
          '<ellipse cx="9.3" cy="11.8" rx="2.5" ry="1.65" fill="#fff" opacity=".4"/>',
      },
      corner: null,
    },
  },

  poop: {
    name: "恶搞1",
    cursor: {
      size: 48,
      lerp: 0.26,
      sway: false,
      halo: "rgba(120,80,30,.28)",
      focus: "#8a5a2b",
      hotspot: { x: 4, y: 4 },
      tipMark: true,
      clickFx: { kind: "squish" },
      companions: { count: 3, size: 20, radius: 24, speed: 3.4, lerp: 0.14, svg: WSP_FLY() },
      svg: wspPoopArt("wsp-poo"),
    },
    selection: {
      border: "#7a5220",
      style: "solid",
      bg: "rgba(140,100,50,.10)",
      glow: "rgba(120,80,30,.16)",
      radius: 10,
      riders: null,
      corner: {
        size: 46,
        html:
          '<span class="wsp-main">' + WSP_POOP_SMALL() + "</span>" +
          '<span class="wsp-fly f1">' + WSP_FLY() + "</span>" +
          '<span class="wsp-fly f2">' + WSP_FLY() + "</span>",
      },
    },
  },

  gun: {
    name: "恶搞2",
    cursor: {
      size: 48,
      lerp: 0.3,
      sway: false,
      halo: null,
      focus: "#c0392b",
      // The muzzle: the barrel reaches to the right of the pointer.
      hotspot: { x: 9, y: 18.5 },
      tipMark: false,
      clickFx: { kind: "cash", count: 9, svg: WSP_BILL() },
      svg:
        '<defs><linearGradient id="wsp-gun" x1="0" y1="0" x2="0" y2="1">' +
        '<stop offset="0" stop-color="#616a7a"/><stop offset="1" stop-color="#2a2e39"/></linearGradient></defs>' +
        '<path fill="url(#wsp-gun)" stroke="#171a21" stroke-width="1" stroke-linejoin="round" ' +
        'd="M9 15 H41 V22 H36 L39.5 35 H32 L28.5 22 H14.5 V23.6 H12 V22 H9 Z"/>' +
        '<rect x="27" y="21.5" width="3" height="5.5" fill="#171a21"/>' +
        '<circle cx="11.5" cy="18.5" r="1.1" fill="#0c0e12"/>' +
        '<rect x="19" y="17" width="20" height="1.6" fill="#8b93a2" opacity=".5"/>',
    },
    selection: {
      border: "#c0392b",
      style: "solid",
      bg: "rgba(192,57,43,.08)",
      glow: "rgba(192,57,43,.16)",
      radius: 8,
      riders: null,
      corner: {
        size: 48,
        html:
          '<span class="wsp-pulse"><svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48">' +
          '<circle cx="24" cy="24" r="21" fill="#fff" stroke="#c0392b" stroke-width="2.5"/>' +
          '<circle cx="24" cy="24" r="14.5" fill="#fff" stroke="#c0392b" stroke-width="2.5"/>' +
          '<circle cx="24" cy="24" r="8.5" fill="#c0392b"/>' +
          '<text x="24" y="30" text-anchor="middle" font-family="sans-serif" font-weight="bold" font-size="13" fill="#fff">$</text>' +
          "</svg></span>",
      },
    },
  },

  zen: {
    name: "佛系",
    cursor: {
      size: 48,
      lerp: 0.28,
      sway: false,
      halo: "rgba(120,140,120,.22)",
      focus: "#8a6a3a",
      hotspot: { x: 4, y: 4 },
      tipMark: true,
      clickFx: { kind: "merit", text: "功德 +1" },
      // The classes wsp-muyu and wsp-mallet are what the strike animates.
      svg:
        '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48"><defs>' +
        wspMuyuGradient() +
        wspWoodGradient() +
        "</defs>" +
        '<g class="wsp-muyu">' +
        '<ellipse cx="20" cy="32" rx="14" ry="12" fill="url(#wsp-muyu)" stroke="#4a2612" stroke-width="1.6"/>' +
        '<path d="M7.5 33.5 Q13 38.5 19.5 35.5" fill="none" stroke="#39200f" stroke-width="1.6" stroke-linecap="round"/>' +
        '<circle cx="14" cy="26" r="2" fill="#39200f"/>' +
        '<ellipse cx="24" cy="25" rx="5" ry="2.6" fill="#fff" opacity=".18"/>' +
        "</g>" +
        '<g class="wsp-mallet" stroke="#5c3a17" stroke-width="1.2">' +
        '<rect x="29" y="7.2" width="16.5" height="4.6" rx="2.3" transform="rotate(-14 30 9.5)" fill="url(#wsp-wood)"/>' +
        '<ellipse cx="28.5" cy="10" rx="5" ry="4.6" fill="url(#wsp-wood)"/>' +
        "</g></svg>",
    },
    selection: {
      border: "#6e5a3a",
      style: "solid",
      bg: "rgba(120,100,60,.10)",
      glow: "rgba(110,90,58,.16)",
      radius: 12,
      riders: null,
      corner: {
        size: 52,
        html:
          '<span class="wsp-main">' + WSP_MUYU() + "</span>" +
          '<span class="wsp-tap">' + WSP_MALLET() + "</span>",
      },
    },
  },

  plain: {
    name: "素颜",
    cursor: {
      size: 48,
      lerp: 0.5,
      sway: false,
      halo: null,
      // No focus colour: no precision aids at all.
      hotspot: { x: 24, y: 24 },
      tipMark: false,
      clickFx: { kind: "none" },
      // Tip at the canvas centre, so it stays on the pointer at every size.
      svg:
        '<path fill="#fff" stroke="#1E140A" stroke-width="2" stroke-linejoin="round" stroke-linecap="round" ' +
        'd="M24 24 L24 41 L27.7 37.3 L30.3 43.5 L32.6 42.6 L29.9 36.6 L35 36.6 Z"/>',
    },
    selection: null,
  },
};

window.WSP_PACKS = WSP_PACKS;

// Helpers are function declarations, like the builders, so that the table
// above can call them. The two gradients are repeated, identical, by every
// drawing that uses them.
function wspMuyuGradient() {
  return (
    '<radialGradient id="wsp-muyu" cx="40%" cy="34%" r="72%">' +
    '<stop offset="0" stop-color="#b5673a"/><stop offset="1" stop-color="#6e3a1c"/></radialGradient>'
  );
}

function wspWoodGradient() {
  return (
    '<linearGradient id="wsp-wood" x1="0" y1="0" x2="1" y2="1">' +
    '<stop offset="0" stop-color="#d0955a"/><stop offset="1" stop-color="#8a5a2b"/></linearGradient>'
  );
}

function wspPoopArt(gradientId) {
  return (
    '<defs><linearGradient id="' + gradientId + '" x1="0" y1="0" x2="0" y2="1">' +
    '<stop offset="0" stop-color="#9c6a32"/><stop offset="1" stop-color="#5c3a17"/></linearGradient></defs>' +
    '<g fill="url(#' + gradientId + ')">' +
    '<ellipse cx="24" cy="39" rx="16" ry="7"/>' +
    '<ellipse cx="24" cy="31" rx="12.5" ry="6.5"/>' +
    '<ellipse cx="24" cy="23.5" rx="8.5" ry="5.5"/>' +
    '<ellipse cx="24" cy="17.5" rx="4.6" ry="3.8"/>' +
    "</g>" +
    '<circle cx="20" cy="31" r="3.2" fill="#fff"/><circle cx="28" cy="31" r="3.2" fill="#fff"/>' +
    '<circle cx="20.7" cy="31.6" r="1.5" fill="#111"/><circle cx="28.7" cy="31.6" r="1.5" fill="#111"/>' +
    '<path d="M20.5 35.6 Q24 38.4 27.5 35.6" fill="none" stroke="#3a2410" stroke-width="1.5" stroke-linecap="round"/>'
  );
}

function WSP_STAR() {
  return (
    '<path d="M12 1.5 Q13.6 10.4 22.5 12 Q13.6 13.6 12 22.5 Q10.4 13.6 1.5 12 Q10.4 10.4 12 1.5 Z" ' +
    'fill="#FFB44C" stroke="#FF8A00" stroke-width="1" stroke-linejoin="round"/>' +
    '<circle cx="12" cy="12" r="2.1" fill="#fff" opacity=".85"/>'
  );
}

function WSP_FLY() {
  return (
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">' +
    '<g fill="#c3d6e6" opacity=".85">' +
    '<ellipse cx="7" cy="9" rx="5" ry="3" transform="rotate(-24 7 9)"/>' +
    '<ellipse cx="17" cy="9" rx="5" ry="3" transform="rotate(24 17 9)"/>' +
    "</g>" +
    '<ellipse cx="12" cy="13.5" rx="4" ry="5.5" fill="#23262b"/>' +
    '<circle cx="12" cy="7.6" r="2.7" fill="#33373d"/>' +
    '<circle cx="10.9" cy="7" r=".9" fill="#e6402e"/><circle cx="13.1" cy="7" r=".9" fill="#e6402e"/>' +
    "</svg>"
  );
}

function WSP_POOP_SMALL() {
  return '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48">' + wspPoopArt("wsp-poo2") + "</svg>";
}

function WSP_BILL() {
  return (
    '<rect x="2" y="6" width="20" height="12" rx="2" fill="#ffd6e8" stroke="#e888b4" stroke-width="1"/>' +
    '<circle cx="12" cy="12" r="3.4" fill="none" stroke="#e888b4" stroke-width=".8"/>' +
    '<text x="12" y="15.4" text-anchor="middle" font-family="sans-serif" font-weight="bold" font-size="6.5" fill="#c9548a">¥</text>'
  );
}

function WSP_MALLET() {
  return (
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48"><defs>' +
    wspWoodGradient() +
    "</defs>" +
    '<g stroke="#5c3a17" stroke-width="1.2">' +
    '<rect x="21.5" y="19" width="6" height="24" rx="3" transform="rotate(-32 24 31)" fill="url(#wsp-wood)"/>' +
    '<ellipse cx="16.5" cy="15.5" rx="9.5" ry="8.5" fill="url(#wsp-wood)"/>' +
    "</g>" +
    '<ellipse cx="13.5" cy="12" rx="3.6" ry="2.2" fill="#fff" opacity=".25"/>' +
    "</svg>"
  );
}

function WSP_MUYU() {
  return (
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48"><defs>' +
    wspMuyuGradient() +
    "</defs>" +
    '<ellipse cx="24" cy="31" rx="20" ry="14.5" fill="url(#wsp-muyu)" stroke="#4a2612" stroke-width="1.6"/>' +
    '<path d="M6 32.5 Q14 39.5 23 35" fill="none" stroke="#39200f" stroke-width="1.8" stroke-linecap="round"/>' +
    '<circle cx="15" cy="24.5" r="2.4" fill="#39200f"/>' +
    '<ellipse cx="30" cy="22.5" rx="7" ry="3.2" fill="#fff" opacity=".18"/>' +
    "</svg>"
  );
}
