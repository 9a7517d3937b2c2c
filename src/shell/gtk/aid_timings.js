// The timings of the focus dot and the halo as the overlay style sheet gives them, for the overlay
// window, which draws both for the overlay page (aids.h): its pulses and fades then follow the style
// whatever it says. At build time: node aid_timings.js overlay.css aid_timings.h
// The page tests read the sheet through timings() too and hold it against what the browser applies.
"use strict";

// The animations of the dot's pulse (the window draws them as one) and of the halo's.
const DOT_PULSE = ["wsp-pip", "wsp-pip-glow", "wsp-pip-fade"];
const HALO_PULSE = ["wsp-halo"];
// The rules whose opacity transitions fade the dot and the halo (the halo shows as the box's core does).
const DOT_FADE = ".wsp-pip";
const HALO_FADE = ".wsp-core";

const EASES = {
  ease: [0.25, 0.1, 0.25, 1],
  "ease-in": [0.42, 0, 1, 1],
  "ease-out": [0, 0, 0.58, 1],
  "ease-in-out": [0.42, 0, 0.58, 1],
  linear: [0, 0, 1, 1],
};

// A CSS time ("1.5s", ".18s", "180ms") in seconds, or null.
function seconds(text) {
  const m = /^([0-9]*\.?[0-9]+)(s|ms)$/.exec(text);
  return m ? Number(m[1]) / (m[2] === "ms" ? 1000 : 1) : null;
}

// A CSS timing function as the control points of its cubic Bézier, or null.
function ease(text) {
  if (Object.hasOwn(EASES, text)) return EASES[text];
  const m = /^cubic-bezier\(([^)]*)\)$/.exec(text);
  if (!m) return null;
  const p = m[1].split(",").map((v) => Number(v.trim()));
  return p.length === 4 && p.every(Number.isFinite) ? p : null;
}

// `text` split at `sep` where it is not inside parentheses.
function split(text, sep) {
  const out = [""];
  let depth = 0;
  for (const c of text) {
    if (c === "(") depth++;
    if (c === ")") depth--;
    if (c === sep && depth === 0) out.push("");
    else out[out.length - 1] += c;
  }
  return out.map((s) => s.trim()).filter(Boolean);
}
const words = (text) => split(text.replace(/\s+/g, " "), " ");

// Every rule of the sheet that holds declarations (those inside @media too), comments left out.
function rules(css) {
  const out = [];
  const re = /([^{}]*)\{([^{}]*)\}/g;
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "");
  for (let m; (m = re.exec(text)); ) {
    const decls = split(m[2], ";").map((d) => {
      const at = d.indexOf(":");
      return [d.slice(0, at).trim(), d.slice(at + 1).trim()];
    });
    out.push({ selectors: split(m[1], ","), decls });
  }
  return out;
}

// One timing: a length (s) and a timing function; ease when the value names none.
function timing(parts, what) {
  const time = parts.map(seconds).find((v) => v !== null);
  const named = parts.map(ease).filter(Boolean);
  if (time === undefined || named.length > 1) throw new Error(`overlay.css: cannot read the timing of ${what}`);
  return { seconds: time, ease: named[0] || EASES.ease };
}

function one(found, what) {
  if (!found.length) throw new Error(`overlay.css: no timing for ${what}`);
  const key = (t) => JSON.stringify(t);
  if (found.some((t) => key(t) !== key(found[0]))) throw new Error(`overlay.css: ${what} has more than one timing`);
  return found[0];
}

function pulse(all, names) {
  const found = [];
  for (const r of all) {
    for (const [prop, value] of r.decls) {
      if (prop !== "animation") continue;
      for (const a of split(value, ",")) {
        const parts = words(a);
        if (parts.some((p) => names.includes(p))) found.push(timing(parts, "the animation " + a));
      }
    }
  }
  return one(found, names.join(", "));
}

function fade(all, selector) {
  const found = [];
  for (const r of all) {
    if (!r.selectors.includes(selector)) continue;
    for (const [prop, value] of r.decls) {
      if (prop !== "transition") continue;
      for (const t of split(value, ",")) {
        const parts = words(t);
        if (parts[0] === "opacity" || parts[0] === "all") found.push(timing(parts.slice(1), "the fade of " + selector));
      }
    }
  }
  return one(found, "the fade of " + selector);
}

// The four timings of the sheet `css`; throws when it does not give each one clearly.
function timings(css) {
  const all = rules(css);
  return {
    dotPulse: pulse(all, DOT_PULSE),
    haloPulse: pulse(all, HALO_PULSE),
    dotFade: fade(all, DOT_FADE),
    haloFade: fade(all, HALO_FADE),
  };
}

function header(t) {
  const e = (x) => `{${x.ease.join(", ")}}`;
  const us = (x) => Math.round(x.seconds * 1e6);
  return `// Made by src/shell/gtk/aid_timings.js from pages/overlay.css: do not edit.
#pragma once

#include <cstdint>

namespace wsp::gtk::style {

struct Ease {
  double x1, y1, x2, y2;  // cubic-bezier(x1, y1, x2, y2)
};

// The focus dot's pulse and the halo's, each half of it eased (s).
inline constexpr double kDotPulse = ${t.dotPulse.seconds};
inline constexpr Ease kDotPulseEase${e(t.dotPulse)};
inline constexpr double kHaloPulse = ${t.haloPulse.seconds};
inline constexpr Ease kHaloPulseEase${e(t.haloPulse)};
// Their fades in and out (microseconds).
inline constexpr std::int64_t kDotFadeUs = ${us(t.dotFade)};
inline constexpr Ease kDotFadeEase${e(t.dotFade)};
inline constexpr std::int64_t kHaloFadeUs = ${us(t.haloFade)};
inline constexpr Ease kHaloFadeEase${e(t.haloFade)};

}  // namespace wsp::gtk::style
`;
}

module.exports = { timings, seconds, ease };

if (require.main === module) {
  const fs = require("node:fs");
  const [css, out] = process.argv.slice(2);
  try {
    fs.writeFileSync(out, header(timings(fs.readFileSync(css, "utf8"))));
  } catch (err) {
    console.error(err.message);
    process.exit(1);
  }
}
