#include "shell/gtk/aids.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "shell/gtk/dimming.h"

namespace wsp::gtk {

namespace {

// What the page's style sheet drew, in its own units (px); its timings are read from the sheet itself
// (aid_timings.h).
constexpr double kDotRadius = 4.5;
constexpr double kRingRadius = 6.5, kRingGrowth = 1.153846;  // the ring pulses from 13 px to 15 px
constexpr double kHaloInset = 6;
// A `circle` gradient reaches the box's farthest corner; it fades out at 68 % of that.
constexpr double kHaloReach = 0.68 / 1.4142135623730951;
constexpr double kHaloScaleLow = .78, kHaloScaleHigh = 1.28;
constexpr int kDotReach = 24;  // px from the dot's centre that its widest glow can touch

// The three blurred rings: a box shadow of the dot grown by `spread`, blurred by `blur` (a Gaussian of
// half that deviation), outside the dot only.
struct GlowShape {
  double spread, blur;
};
constexpr GlowShape kGlows[3] = {
    {1, 5},   // the pulse's inner glow
    {2, 10},  // the pulse's outer glow
    {1, 6},   // the still dot's glow
};

double eased(const style::Ease& e, double t) { return cubic_bezier(e.x1, e.y1, e.x2, e.y2, t); }

// A loop of `period` s from `a` to `b` and back, each half eased by `curve`.
struct Loop {
  double period;
  style::Ease curve;
};
constexpr Loop kDotLoop{style::kDotPulse, style::kDotPulseEase}, kHaloLoop{style::kHaloPulse, style::kHaloPulseEase};

double pulse(double t, const Loop& l, double a, double b) {
  const double p = std::fmod(std::max(t, 0.0), l.period) / l.period;
  return p < .5 ? a + (b - a) * eased(l.curve, p * 2) : b + (a - b) * eased(l.curve, (p - .5) * 2);
}

// How much of the device pixel (px, py) a disc of radius r about (c, c) covers, 4 x 4 samples.
double disc_cover(double px, double py, double c, double r) {
  int in = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double dx = px + (i + .5) / 4 - c, dy = py + (j + .5) / 4 - c;
      in += dx * dx + dy * dy <= r * r;
    }
  }
  return in / 16.0;
}

// A blurred ring as an A8 mask, `scale` device pixels to the px, its centre in its middle.
cairo_surface_t* make_glow(const GlowShape& g, double scale) {
  const double sigma = g.blur / 2 * scale, r = (kDotRadius + g.spread) * scale, hole = kDotRadius * scale;
  const int reach = static_cast<int>(std::ceil(3 * sigma));
  const int n = 2 * (static_cast<int>(std::ceil(r)) + reach + 1);
  const double c = n / 2.0;
  std::vector<double> a(static_cast<std::size_t>(n * n)), b(a.size());
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) a[static_cast<std::size_t>(y * n + x)] = disc_cover(x, y, c, r);
  std::vector<double> k(static_cast<std::size_t>(2 * reach + 1));
  double sum = 0;
  for (int i = -reach; i <= reach; ++i) sum += k[static_cast<std::size_t>(i + reach)] = std::exp(-i * i / (2 * sigma * sigma));
  for (double& v : k) v /= sum;
  auto blur = [&](const std::vector<double>& from, std::vector<double>& to, int dx, int dy) {
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        double v = 0;
        for (int i = -reach; i <= reach; ++i) {
          const int sx = x + i * dx, sy = y + i * dy;
          if (sx >= 0 && sx < n && sy >= 0 && sy < n) v += from[static_cast<std::size_t>(sy * n + sx)] * k[static_cast<std::size_t>(i + reach)];
        }
        to[static_cast<std::size_t>(y * n + x)] = v;
      }
    }
  };
  blur(a, b, 1, 0);
  blur(b, a, 0, 1);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, n, n);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // A box shadow is not drawn under its own box.
      const double v = a[static_cast<std::size_t>(y * n + x)] * (1 - disc_cover(x, y, c, hole));
      data[y * stride + x] = static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    }
  }
  cairo_surface_mark_dirty(s);
  cairo_surface_set_device_scale(s, scale, scale);
  return s;
}

void set_rgb(cairo_t* cr, const std::array<std::uint8_t, 3>& c, double alpha) {
  cairo_set_source_rgba(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, alpha);
}

void disc(cairo_t* cr, double x, double y, double r) {
  cairo_new_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  cairo_fill(cr);
}

// The page laid the dot's box out at -4.5 px from its centre, rounded to the device pixel above.
double snapped(double centre, double scale) { return std::floor((centre - kDotRadius) * scale + .5) / scale + kDotRadius; }

// Whether a and b draw alike at the same opacities.
bool same_look(const AidsMark& a, const AidsMark& b) {
  return a.dot == b.dot && a.still == b.still && a.dot_x == b.dot_x && a.dot_y == b.dot_y && a.dot_rgb == b.dot_rgb &&
         a.halo_x == b.halo_x && a.halo_y == b.halo_y && a.size == b.size && a.halo_rgba == b.halo_rgba;
}

cairo_rectangle_int_t square(double x, double y, double reach) { return outward(x - reach, y - reach, x + reach, y + reach); }

}  // namespace

MarkBytes aids_mark_bytes(const AidsMark& m) {
  MarkBytes b{};
  int tops = 0;
  put_place(b, 0, m.dot_x, 0, tops);
  put_place(b, 2, m.dot_y, 1, tops);
  put_place(b, 8, m.halo_x, 2, tops);
  put_place(b, 10, m.halo_y, 3, tops);
  b[4] = static_cast<std::uint8_t>((m.dot ? 1 : 0) | (m.halo ? 2 : 0) | (m.still ? 4 : 0) | (tops >> 8) << 4);
  std::copy(m.dot_rgb.begin(), m.dot_rgb.end(), b.begin() + 5);
  put_word(b, 12, static_cast<int>(std::lround(m.size * 8)));
  std::copy(m.halo_rgba.begin(), m.halo_rgba.end(), b.begin() + 14);
  b[18] = static_cast<std::uint8_t>(std::lround(std::clamp(m.halo_opacity, 0.0, 1.0) * 255));
  b[19] = static_cast<std::uint8_t>(tops & 255);
  seal(b);
  return b;
}

std::optional<FoundAids> find_aids_mark(cairo_surface_t* frame, int scale, const cairo_region_t* where) {
  AidsMark m;
  auto place = find_byte_mark(frame, scale, where, kAidsMarkTag, [&](const MarkBytes& b) {
    if ((b[4] & 8) != 0) return false;
    const int tops = (b[4] >> 4) << 8 | b[19];
    m.dot_x = place_at(b, 0, 0, tops);
    m.dot_y = place_at(b, 2, 1, tops);
    m.dot = (b[4] & 1) != 0;
    m.halo = (b[4] & 2) != 0;
    m.still = (b[4] & 4) != 0;
    for (int i = 0; i < 3; ++i) m.dot_rgb[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b[static_cast<std::size_t>(5 + i)]);
    m.halo_x = place_at(b, 8, 2, tops);
    m.halo_y = place_at(b, 10, 3, tops);
    m.size = word_at(b, 12) / 8.0;
    for (int i = 0; i < 4; ++i) m.halo_rgba[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b[static_cast<std::size_t>(14 + i)]);
    m.halo_opacity = b[18] / 255.0;
    return true;
  });
  if (!place) return std::nullopt;
  return FoundAids{m, place->first, place->second};
}

double Aids::Fade::at(std::int64_t now_us) const {
  if (span <= 0 || now_us - start >= span) return to;
  if (now_us <= start) return from;
  return from + (to - from) * eased(curve, static_cast<double>(now_us - start) / static_cast<double>(span));
}

void Aids::Fade::go(double target, std::int64_t full_us, std::int64_t now_us) {
  if (target == to) return;
  from = at(now_us);
  to = target;
  start = now_us;
  span = full_us;
}

Aids::Aids() = default;

Aids::~Aids() {
  for (cairo_surface_t* s : glows_)
    if (s) cairo_surface_destroy(s);
}

void Aids::want(const AidsMark& m, std::int64_t now_us) {
  // The page restarted a pulse whenever it showed what pulses.
  if (m.dot && !want_.dot && dot_fade_.at(now_us) == 0) dot_since_ = now_us;
  if (m.halo && !want_.halo) halo_since_ = now_us;
  dot_fade_.go(m.dot ? 1 : 0, style::kDotFadeUs, now_us);
  // A pack without a halo hid it at once; the body's opacity faded.
  halo_fade_.go(m.halo ? m.halo_opacity : 0, m.halo ? style::kHaloFadeUs : 0, now_us);
  want_ = m;
}

cairo_rectangle_int_t Aids::dot_square(const Drawn& d) const { return square(d.mark.dot_x, d.mark.dot_y, kDotReach); }

cairo_rectangle_int_t Aids::halo_square(const Drawn& d) const {
  return square(d.mark.halo_x, d.mark.halo_y, (d.mark.size / 2 + kHaloInset) * kHaloScaleHigh + 2);
}

std::int64_t Aids::step(std::int64_t now_us, std::int64_t pulse_us, cairo_region_t* changed) {
  Drawn d;
  d.mark = want_;
  d.dot_opacity = dot_fade_.at(now_us);
  d.halo_opacity = halo_fade_.at(now_us);
  d.dot_t = static_cast<double>(now_us - dot_since_) / 1e6;
  d.halo_t = static_cast<double>(now_us - halo_since_) / 1e6;
  const bool pulsing = !want_.still && ((d.dot_opacity > 0 && want_.dot) || d.halo_opacity > 0);
  const bool fading = d.dot_opacity != dot_fade_.to || d.halo_opacity != halo_fade_.to;
  const bool moved = !same_look(want_, drawn_.mark);
  const bool faded = d.dot_opacity != drawn_.dot_opacity || d.halo_opacity != drawn_.halo_opacity;
  auto next = [&] { return fading ? 0 : pulsing ? std::max<std::int64_t>(pulsed_ + pulse_us - now_us, 0) : -1; };
  if (!moved && !faded && !(pulsing && now_us - pulsed_ >= pulse_us)) return next();
  if (drawn_.dot_opacity > 0 || d.dot_opacity > 0) {
    const cairo_rectangle_int_t was = dot_square(drawn_), is = dot_square(d);
    cairo_region_union_rectangle(changed, &was);
    cairo_region_union_rectangle(changed, &is);
  }
  if (drawn_.halo_opacity > 0 || d.halo_opacity > 0) {
    const cairo_rectangle_int_t was = halo_square(drawn_), is = halo_square(d);
    cairo_region_union_rectangle(changed, &was);
    cairo_region_union_rectangle(changed, &is);
  }
  if (pulsing) pulsed_ = now_us;
  drawn_ = d;
  return next();
}

void Aids::paint_under(cairo_t* cr) const {
  const Drawn& d = drawn_;
  const AidsMark& m = d.mark;
  if (d.halo_opacity <= 0 || m.size <= 0) return;
  const double s = m.still ? 1 : pulse(d.halo_t, kHaloLoop, kHaloScaleLow, kHaloScaleHigh);
  const double o = m.still ? 1 : pulse(d.halo_t, kHaloLoop, .45, .95);
  const double reach = s * (m.size + 2 * kHaloInset) * kHaloReach;
  const auto& c = m.halo_rgba;
  cairo_save(cr);
  cairo_pattern_t* g = cairo_pattern_create_radial(m.halo_x, m.halo_y, 0, m.halo_x, m.halo_y, reach);
  cairo_pattern_add_color_stop_rgba(g, 0, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0);
  cairo_pattern_add_color_stop_rgba(g, 1, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 0);
  cairo_set_source(cr, g);
  cairo_new_path(cr);
  cairo_arc(cr, m.halo_x, m.halo_y, reach, 0, 2 * M_PI);
  cairo_clip(cr);
  cairo_paint_with_alpha(cr, o * d.halo_opacity);
  cairo_pattern_destroy(g);
  cairo_restore(cr);
}

void Aids::paint_over(cairo_t* cr) const {
  if (drawn_.dot_opacity <= 0) return;
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
  if (sx != glow_scale_) {
    for (int i = 0; i < 3; ++i) {
      if (glows_[i]) cairo_surface_destroy(glows_[i]);
      glows_[i] = make_glow(kGlows[i], sx);
    }
    glow_scale_ = sx;
  }
  const Drawn& d = drawn_;
  const auto& c = d.mark.dot_rgb;
  const double x = snapped(d.mark.dot_x, sx), y = snapped(d.mark.dot_y, sx);
  auto glow = [&](int i, double alpha) {
    const double half = cairo_image_surface_get_width(glows_[i]) / sx / 2;
    set_rgb(cr, c, alpha);
    cairo_mask_surface(cr, glows_[i], x - half, y - half);
  };
  cairo_save(cr);
  cairo_push_group(cr);
  if (d.mark.still || !d.mark.dot) {
    // The dot at rest in reduced motion, and as it fades out: the glow, a white ring, the dot.
    glow(2, 1);
    cairo_new_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_arc(cr, x, y, kRingRadius, 0, 2 * M_PI);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, kDotRadius, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 1, 1, 1, .92);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  } else {
    // The pulse: one glow fading out while the other fades in, the white ring growing and fading.
    glow(0, pulse(d.dot_t, kDotLoop, 1, 0));
    glow(1, pulse(d.dot_t, kDotLoop, 0, 1));
    cairo_set_source_rgba(cr, 1, 1, 1, pulse(d.dot_t, kDotLoop, .92, .72));
    disc(cr, x, y, kRingRadius * pulse(d.dot_t, kDotLoop, 1, kRingGrowth));
  }
  set_rgb(cr, c, 1);
  disc(cr, x, y, kDotRadius);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, d.dot_opacity);
  cairo_restore(cr);
}

}  // namespace wsp::gtk
