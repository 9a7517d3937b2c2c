// Converts a custom skin bundle ({skin, images}) into a pack the renderer
// draws like a built-in one (window.WispletSkin.pack). The native side has
// validated the bundle already; the checks here guard the markup built from
// it, since that markup goes into the page.

(function () {
  "use strict";

  const SVG_NS = "http://www.w3.org/2000/svg";
  const IMAGE_MAX = 120000; // characters of one image's base64 text
  const PNG_B64 = /^iVBORw0KGgo[A-Za-z0-9+/=]+$/; // base64 that starts with the PNG signature
  const COLOR = /^#[0-9A-Fa-f]{6}$/;
  const MOTIONS = ["still", "float", "sway", "pulse"];
  const FOCUS = "#499ccc"; // focus colour of a skin without a selection colour

  const has = (o, k) => o !== null && typeof o === "object" && Object.prototype.hasOwnProperty.call(o, k);
  const or = (v, d) => (v === undefined ? d : v);

  // One SVG image element of an asset's PNG, with a layer motion.
  function picture(images, asset, side, motion = "still", duration = 1200) {
    const data = has(images, asset) ? images[asset] : undefined;
    if (typeof data !== "string" || data.length > IMAGE_MAX || !PNG_B64.test(data)) throw new Error("皮肤图片无效");
    if (!MOTIONS.includes(motion) || !Number.isInteger(duration) || duration < 150 || duration > 10000) {
      throw new Error("皮肤动画无效");
    }
    return (
      '<image width="' + side + '" height="' + side + '" class="skin-' + motion + '" style="animation-duration:' +
      duration + 'ms" href="data:image/png;base64,' + data + '"/>'
    );
  }

  function pack(id, bundle) {
    const skin = bundle.skin;
    const images = bundle.images;
    const c = skin.cursor;

    const hotspot = { x: c.hotspot[0], y: c.hotspot[1] };

    const sel = skin.selection;
    const color = has(sel, "color") ? sel.color : undefined;
    if (color !== undefined && (typeof color !== "string" || !COLOR.test(color))) throw new Error("选区颜色无效");

    let companions;
    if (skin.companion !== undefined) {
      const g = skin.companion;
      companions = {
        count: or(g.count, 1),
        size: or(g.size, 16),
        radius: or(g.radius, 24),
        // One full turn per period (ms), in radians per second.
        speed: (2 * Math.PI * 1000) / or(g.period, 1800),
        svg: '<svg xmlns="' + SVG_NS + '" viewBox="0 0 24 24">' + picture(images, g.asset, 24) + "</svg>",
      };
    }

    const layers = c.layers.map((l) => picture(images, l.asset, 48, or(l.motion, "still"), or(l.duration, 1200)));

    const click = skin.click;
    const clickFx =
      click !== undefined
        ? { kind: "spark", size: or(click.size, 18), count: or(click.count, 6), svg: picture(images, click.asset, 24) }
        : { kind: "none" };

    const riderSvg = has(sel, "asset") ? picture(images, sel.asset, 24) : undefined;

    const cursor = { size: or(c.size, 48), hotspot, focus: color || FOCUS, clickFx, svg: layers.join("") };
    if (companions) cursor.companions = companions;

    const result = {
      name: skin.name,
      actions: c.layers.map((l) => (Array.isArray(l.actions) ? l.actions : [])),
      cursor,
      selection: color
        ? {
            border: color,
            bg: color + "18",
            glow: color + "33",
            riders: riderSvg ? { count: 3, size: 18, bounce: true, svg: riderSvg } : null,
          }
        : null,
    };
    if (skin.trail !== undefined) {
      const t = skin.trail;
      const trail = {};
      for (const k of ["asset", "spacing", "size", "duration"]) if (has(t, k)) trail[k] = t[k];
      // Only ever an image source, never markup.
      trail.url = "data:image/png;base64," + (has(images, t.asset) ? images[t.asset] : "");
      result.trail = trail;
    }
    return result;
  }

  window.WispletSkin = { pack };
})();
