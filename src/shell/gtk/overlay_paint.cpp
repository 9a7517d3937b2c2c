#include "shell/gtk/overlay_paint.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "shell/gtk/aids.h"
#include "shell/gtk/backend.h"
#include "shell/gtk/carry.h"
#include "shell/gtk/dimming.h"
#include "shell/gtk/frame_changes.h"

namespace wsp::gtk {

namespace {

constexpr const char* kKey = "wsp-overlay-painter";
// The focus dot's and the halo's pulses are slow eases (over a second or two), as smooth at 30 frames a
// second.
constexpr gint64 kPulseFrameUs = 33333;
constexpr gint64 kFrameSlackUs = 4000;  // frame clock jitter, so that every second 60 Hz frame is taken

// How many times a second something was drawn: a cost that falls because frames were dropped is no
// saving, so benchmarks read this beside the CPU. Traced once a second while it counts.
struct Rate {
  const char* what;
  int n = 0;
  gint64 from = 0;
  void count(gint64 now) {
    if (!tracing()) return;
    if (!from) from = now;
    ++n;
    if (now - from < G_USEC_PER_SEC) return;
    trace(std::string(what) + " " + std::to_string(n * G_USEC_PER_SEC / (now - from)) + "/s");
    n = 0;
    from = now;
  }
};

struct Painter {
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;
  cairo_surface_t* shown = nullptr;  // what the window shows now
  cairo_surface_t* next = nullptr;   // where the view draws when its frame cannot be read directly
  int width = 0, height = 0, scale = 1;
  bool whole = true;       // everything is taken at the next pull (new window, new size)
  guint tick = 0;          // a pull is due at the next frame of the window's frame clock
  guint pulse_timer = 0;   // or once the focus dot's or the halo's pulse is due
  std::function<void()> drawn;  // once, at the page's first drawing
  Rate frames{"frames"};   // frames taken from the page
  Rate pulses{"aids"};     // redraws of the focus dot and halo alone
  Rate carries{"carried"}; // frames that moved a carried cursor
  bool frame_due = false;  // the view has a frame to take
  Dimming dimming;         // the spotlight's, as the page's frames mark it (dimming.h)
  Aids aids;               // the focus dot and the halo, likewise (aids.h)
  Carry carry;             // the drawn cursor, while the page hands it over (carry.h)
  std::optional<AidsMark> page_aids;  // the newest aids mark, as the page drew it
  HoleMark page_hole;                 // and the newest hole mark
  std::function<void(const Follow&, int)> carried;
  std::optional<cairo_rectangle_int_t> mark;        // where the newest hole mark lies, not shown
  std::optional<cairo_rectangle_int_t> aids_mark;   // and the newest aids mark
  std::optional<cairo_rectangle_int_t> carry_mark;  // and the newest carry mark
  // Software rendering: the view keeps the page in a backing store of WebKit's and lays every update
  // over what that store holds, so what the page cleared stays there. Each update is taken as it lands
  // and the store emptied where it did, so that the next one lands on nothing.
  bool software = false;
  cairo_surface_t* store = nullptr;  // WebKit's backing store, as last found (referenced)
  cairo_region_t* updated = nullptr; // what updates changed since the last pull, window coordinates
  bool blank = true;  // `shown` holds nothing taken yet
};

void drop_surfaces(Painter& p) {
  for (cairo_surface_t** s : {&p.shown, &p.next, &p.store}) {
    if (*s) cairo_surface_destroy(std::exchange(*s, nullptr));
  }
}

cairo_surface_t* new_frame(int w, int h, int scale) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * scale, h * scale);
  cairo_surface_set_device_scale(s, scale, scale);
  return s;
}

bool fit_surfaces(Painter& p, GdkWindow* gw) {
  int w = gdk_window_get_width(gw), h = gdk_window_get_height(gw), s = gdk_window_get_scale_factor(gw);
  if (w <= 0 || h <= 0) return false;
  if (p.shown && w == p.width && h == p.height && s == p.scale) return true;
  drop_surfaces(p);
  p.width = w;
  p.height = h;
  p.scale = s;
  p.shown = new_frame(w, h, s);
  p.whole = true;
  p.blank = true;
  return true;
}

// The view's newest frame; `owner` is referenced while the rows are read.
struct Frame {
  FrameRows rows;
  cairo_surface_t* owner = nullptr;
};

struct Capture {
  cairo_t* cr = nullptr;
  int operations = 0;
  cairo_surface_t* source = nullptr;
  cairo_matrix_t ctm{};
  cairo_matrix_t pattern{};
};

void note_operation(cairo_surface_t*, cairo_surface_t*, void* data) { ++static_cast<Capture*>(data)->operations; }

void note_fill(cairo_surface_t*, cairo_surface_t*, void* data) {
  auto* c = static_cast<Capture*>(data);
  ++c->operations;
  cairo_pattern_t* src = cairo_get_source(c->cr);
  cairo_surface_t* s = nullptr;
  if (cairo_pattern_get_type(src) != CAIRO_PATTERN_TYPE_SURFACE || cairo_pattern_get_surface(src, &s) != CAIRO_STATUS_SUCCESS) {
    return;
  }
  if (c->source) cairo_surface_destroy(c->source);
  c->source = cairo_surface_reference(s);
  cairo_get_matrix(c->cr, &c->ctm);
  cairo_pattern_get_matrix(src, &c->pattern);
}

bool is(const cairo_matrix_t& m, double yy, double y0) {
  return m.xx == 1 && m.yx == 0 && m.xy == 0 && m.x0 == 0 && m.yy == yy && m.y0 == y0;
}

// WebKit draws a frame that it renders in software by filling with the frame's own image. The fill
// is watched instead of done, and the frame read where it lies. Nothing is taken unless the view did
// exactly that one fill, with an image of the window's size placed over it one to one (upright, or
// upside down as a GL read-back is).
std::optional<Frame> capture(Painter& p) {
  // One column of the window: the fill still reaches the surface, and costs nearly nothing there.
  cairo_surface_t* sink = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, p.height * p.scale);
  cairo_surface_set_device_scale(sink, p.scale, p.scale);
  cairo_surface_t* observer = cairo_surface_create_observer(sink, CAIRO_SURFACE_OBSERVER_NORMAL);
  Capture c;
  c.cr = cairo_create(observer);
  cairo_surface_observer_add_fill_callback(observer, note_fill, &c);
  cairo_surface_observer_add_paint_callback(observer, note_fill, &c);
  cairo_surface_observer_add_mask_callback(observer, note_operation, &c);
  cairo_surface_observer_add_stroke_callback(observer, note_operation, &c);
  cairo_surface_observer_add_glyphs_callback(observer, note_operation, &c);
  gtk_widget_draw(p.view, c.cr);  // WebKit takes its newest frame here and asks for the next one
  cairo_destroy(c.cr);
  cairo_surface_destroy(observer);
  cairo_surface_destroy(sink);
  std::optional<Frame> out;
  cairo_surface_t* s = c.source;
  if (c.operations == 1 && s && cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE &&
      cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32 &&
      cairo_image_surface_get_width(s) == p.width * p.scale && cairo_image_surface_get_height(s) == p.height * p.scale &&
      is(c.pattern, 1, 0) && (is(c.ctm, 1, 0) || is(c.ctm, -1, p.height))) {
    cairo_surface_flush(s);
    out = Frame{{cairo_image_surface_get_data(s), static_cast<std::size_t>(cairo_image_surface_get_stride(s)), c.ctm.yy < 0},
                s};
  } else if (s) {
    cairo_surface_destroy(s);
  }
  return out;
}

// Anything else: the view draws into `next` as it would onto the window.
Frame render(Painter& p) {
  if (!p.next) p.next = new_frame(p.width, p.height, p.scale);
  cairo_t* cr = cairo_create(p.next);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  gtk_widget_draw(p.view, cr);
  cairo_destroy(cr);
  cairo_surface_flush(p.next);
  return Frame{{cairo_image_surface_get_data(p.next), static_cast<std::size_t>(cairo_image_surface_get_stride(p.next)), false},
               nullptr};
}

// Software rendering: takes the update WebKit has just laid into its backing store (`region`, or all
// of a store not seen before, which holds nothing but its first update) and empties it there.
void take_update(Painter& p, const cairo_region_t* region) {
  GdkWindow* gw = gtk_widget_get_window(p.window);
  if (!gw || !fit_surfaces(p, gw)) return;
  std::optional<Frame> frame = capture(p);
  if (!frame) return;
  const bool fresh = frame->owner != p.store;
  // Over a blank picture the first update is taken like any other: only what the page drew is copied
  // and redrawn, not the whole window (at start, when the window's first drawing is waited for).
  cairo_region_t* drawn = take_changes(frame->rows, p.shown, p.scale, fresh && !p.blank, fresh ? nullptr : region);
  p.blank = false;
  empty_pixels(frame->owner, p.scale, fresh ? nullptr : region);
  if (fresh) {
    if (p.store) cairo_surface_destroy(p.store);
    p.store = frame->owner;
  } else {
    cairo_surface_destroy(frame->owner);
  }
  cairo_region_union(p.updated, drawn);
  cairo_region_destroy(drawn);
  p.frames.count(g_get_monotonic_time());
}

// The view's newest frame, taken into `shown`: what changed, in window coordinates.
cairo_region_t* take_frame(Painter& p, gint64 now) {
  if (p.software) return std::exchange(p.updated, cairo_region_create());  // taken as the updates came
  std::optional<Frame> frame = capture(p);
  p.frames.count(now);
  if (!frame) frame = render(p);
  cairo_region_t* drawn = take_changes(frame->rows, p.shown, p.scale, p.whole);
  if (frame->owner) cairo_surface_destroy(frame->owner);
  return drawn;
}

void schedule_pull(Painter& p);

// The dot, the halo and the spotlight's hole keep step with a carried cursor: the halo and the hole
// shifted with it, the dot on the pointer place it followed.
void want_marks(Painter& p, gint64 now) {
  const double dx = p.carry.on() ? p.carry.dx() : 0, dy = p.carry.on() ? p.carry.dy() : 0;
  p.dimming.want(p.page_hole.on, p.page_hole.x + dx, p.page_hole.y + dy, now);
  if (!p.page_aids) return;
  AidsMark m = *p.page_aids;
  if (p.carry.on()) {
    m.halo_x += dx;
    m.halo_y += dy;
    m.dot_x = p.carry.follow().px;
    m.dot_y = p.carry.follow().py;
  }
  p.aids.want(m, now);
}

void wake_for_pulse(Painter& p, gint64 in_us) {
  if (p.pulse_timer) g_source_remove(p.pulse_timer);
  const guint ms = static_cast<guint>(std::max<gint64>((in_us + 999) / 1000, 1));
  p.pulse_timer = g_timeout_add(ms, +[](gpointer data) -> gboolean {
    auto* self = static_cast<Painter*>(data);
    self->pulse_timer = 0;
    schedule_pull(*self);
    return G_SOURCE_REMOVE;
  }, &p);
}

// Takes the view's newest frame and redraws on the window what differs from what it shows, the
// spotlight's dimming, the focus dot and the halo included. Keeps ticking while a frame waits or
// anything fades.
gboolean pull_frame(GtkWidget*, GdkFrameClock* clock, gpointer data) {
  auto* p = static_cast<Painter*>(data);
  const gint64 now = gdk_frame_clock_get_frame_time(clock);
  GdkWindow* gw = gtk_widget_get_window(p->window);
  if (!gw || !gtk_widget_get_mapped(p->window) || !fit_surfaces(*p, gw)) {
    p->tick = 0;
    return G_SOURCE_REMOVE;
  }
  bool more = false;
  cairo_region_t* changed = cairo_region_create();
  if (p->frame_due) {
    p->frame_due = false;
    const bool whole = p->whole;
    cairo_region_t* drawn = take_frame(*p, now);
    p->whole = false;
    // In software the page may have drawn before the window was mapped; it shows at the mapping.
    if (p->software && whole && !p->blank && p->drawn) std::exchange(p->drawn, nullptr)();
    if (!cairo_region_is_empty(drawn)) {
      if (!whole && p->drawn) std::exchange(p->drawn, nullptr)();
      if (std::optional<FoundMark> found = find_hole_mark(p->shown, p->scale, drawn)) {
        p->page_hole = found->mark;
        if (p->mark) cairo_region_union_rectangle(changed, &*p->mark);
        p->mark = cairo_rectangle_int_t{found->x, found->y, kHoleMarkWidth, 1};
      }
      if (std::optional<FoundCarry> found = find_carry_mark(p->shown, p->scale, drawn)) {
        p->carry.want(found->mark, now, p->scale, changed);
        if (p->carry_mark) cairo_region_union_rectangle(changed, &*p->carry_mark);
        p->carry_mark = cairo_rectangle_int_t{found->x, found->y, kCarryMarkWidth, 1};
      }
      if (std::optional<FoundAids> found = find_aids_mark(p->shown, p->scale, drawn)) {
        p->page_aids = found->mark;
        if (p->aids_mark) cairo_region_union_rectangle(changed, &*p->aids_mark);
        p->aids_mark = cairo_rectangle_int_t{found->x, found->y, kAidsMarkWidth, 1};
      }
      p->carry.page_drew(drawn, changed);
    }
    cairo_region_union(changed, drawn);
    cairo_region_destroy(drawn);
  }
  if (p->carry.step(now, changed)) {
    p->carries.count(now);
    if (p->carried) p->carried(p->carry.follow(), p->carry.serial());
  }
  want_marks(*p, now);
  more = !p->carry.settled() || more;
  more = p->dimming.step(now, p->width, p->height, changed) || more;
  const bool frame_changed = !cairo_region_is_empty(changed);
  const gint64 pulse = p->aids.step(now, kPulseFrameUs - kFrameSlackUs, changed);
  if (!frame_changed && !cairo_region_is_empty(changed)) p->pulses.count(now);
  if (!cairo_region_is_empty(changed)) gdk_window_invalidate_region(gw, changed, FALSE);
  cairo_region_destroy(changed);
  if (more || pulse == 0) return G_SOURCE_CONTINUE;
  p->tick = 0;
  // A pulse alone: the frame clock rests until it is due.
  if (pulse > 0) wake_for_pulse(*p, pulse);
  return G_SOURCE_REMOVE;
}

// At the frame clock's pace, as GTK would have drawn the view: WebKit renders its next frame once
// this one is taken, so pulling at once would let it render as fast as it can.
void schedule_pull(Painter& p) {
  if (!p.tick) p.tick = gtk_widget_add_tick_callback(p.window, pull_frame, &p, nullptr);
}

// The view asks for the whole of itself to be redrawn for every frame it renders: that becomes a
// pull of the frame, and only the part of it that changed reaches the window. The emptied region
// goes no further up, so anything else the window must redraw (an exposure) is redrawn from what it
// shows.
void on_view_invalidate(GdkWindow* gw, cairo_region_t* region) {
  auto* p = static_cast<Painter*>(g_object_get_data(G_OBJECT(gw), kKey));
  if (!p) return;
  if (p->software) take_update(*p, region);
  cairo_region_subtract(region, region);
  p->frame_due = true;
  schedule_pull(*p);
}

void add_rectangles(cairo_t* cr, const cairo_region_t* r, double dx, double dy) {
  for (int i = 0; i < cairo_region_num_rectangles(r); ++i) {
    cairo_rectangle_int_t b;
    cairo_region_get_rectangle(r, i, &b);
    cairo_rectangle(cr, b.x + dx, b.y + dy, b.width, b.height);
  }
}

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* p = static_cast<Painter*>(data);
  if (!p->shown) return FALSE;
  cairo_save(cr);
  p->dimming.paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  p->aids.paint_under(cr);
  // The page's frame over them, all but the marks, and a carried cursor where it was drawn.
  cairo_region_t* marks = cairo_region_create();
  for (const auto& m : {p->mark, p->aids_mark, p->carry_mark})
    if (m) cairo_region_union_rectangle(marks, &*m);
  cairo_region_t* hidden = cairo_region_copy(marks);
  if (p->carry.on()) cairo_region_union_rectangle(hidden, &p->carry.box());
  cairo_save(cr);
  if (!cairo_region_is_empty(hidden)) {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 0, 0, p->width, p->height);
    add_rectangles(cr, hidden, 0, 0);
    cairo_clip(cr);
  }
  cairo_set_source_surface(cr, p->shown, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  if (p->carry.on()) {
    cairo_region_t* cursor = cairo_region_create_rectangle(&p->carry.box());
    cairo_region_subtract(cursor, marks);
    const double dx = p->carry.dx(), dy = p->carry.dy();
    cairo_save(cr);
    cairo_new_path(cr);
    add_rectangles(cr, cursor, dx, dy);
    cairo_clip(cr);
    cairo_set_source_surface(cr, p->shown, dx, dy);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_region_destroy(cursor);
  }
  cairo_region_destroy(hidden);
  cairo_region_destroy(marks);
  p->aids.paint_over(cr);
  cairo_restore(cr);
  return TRUE;  // the view has already drawn into `shown`
}

}  // namespace

void paint_by_difference(GtkWidget* window, GtkWidget* view, std::function<void()> drawn,
                         std::function<void(const Follow&, int)> carried) {
  auto* p = new Painter;
  p->window = window;
  p->view = view;
  p->drawn = std::move(drawn);
  p->carried = std::move(carried);
  g_object_set_data(G_OBJECT(window), kKey, p);
  p->software = webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view))) ==
                WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  p->updated = cairo_region_create();
  g_signal_connect(view, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                     GdkWindow* gw = gtk_widget_get_window(w);
                     g_object_set_data(G_OBJECT(gw), kKey, data);
                     gdk_window_set_invalidate_handler(gw, on_view_invalidate);
                   }),
                   p);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<Painter*>(data);
                     self->whole = true;
                     self->frame_due = true;
                     schedule_pull(*self);
                     return FALSE;
                   }),
                   p);
  g_signal_connect(window, "draw", G_CALLBACK(on_draw), p);
  const GdkRGBA clear_mark{0, 0, 0, kRedrawnClearAlpha};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear_mark);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<Painter*>(data);
                     g_object_set_data(G_OBJECT(self->window), kKey, nullptr);
                     if (self->tick) gtk_widget_remove_tick_callback(self->window, self->tick);
                     if (self->pulse_timer) g_source_remove(self->pulse_timer);
                     drop_surfaces(*self);
                     cairo_region_destroy(self->updated);
                     delete self;
                   }),
                   p);
}

void overlay_pointer(GtkWidget* window, double x, double y) {
  auto* p = static_cast<Painter*>(g_object_get_data(G_OBJECT(window), kKey));
  if (p && p->carry.pointer(x, y)) schedule_pull(*p);
}

void overlay_cursor_hides(GtkWidget* window) {
  if (auto* p = static_cast<Painter*>(g_object_get_data(G_OBJECT(window), kKey))) p->carry.hold();
}

}  // namespace wsp::gtk
