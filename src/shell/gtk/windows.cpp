// Windows with a web view each: the settings window (a normal toplevel) and the overlays
// (override-redirect popups with an RGBA visual, click-through, raised again by us).

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

#include "shell/gtk/backend.h"
#include "shell/gtk/overlay_paint.h"
#include "shell/gtk/x11.h"

namespace wsp::gtk {

namespace {

// A page held back at start-up loads this long after an overlay's page has loaded, if no overlay has
// drawn by then (no compositor, the pointer on no display, the overlay off).
constexpr guint kHeldPageWaitMs = 1000;

// GTK centres on the middle one of GDK's monitors (with Xinerama heads: the whole screen, across two
// displays), so a centred window goes to the middle of the main display instead. In logical points.
std::optional<std::pair<int, int>> centre_on_main_display(int width, int height) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  GdkMonitor* first = gdk_display_get_monitor(display, 0);
  int scale = first ? std::max(1, gdk_monitor_get_scale_factor(first)) : 1;
  auto main = list_displays(GDK_DISPLAY_XDISPLAY(display), scale).main;
  if (!main) return std::nullopt;
  int x = main->x / scale + (static_cast<int>(main->width) / scale - width) / 2;
  int y = main->y / scale + (static_cast<int>(main->height) / scale - height) / 2;
  return std::make_pair(std::max(x, main->x / scale), std::max(y, main->y / scale));
}

}  // namespace

void GtkWindows::do_set_event_handler(WindowEventHandler handler) { handler_ = std::move(handler); }

Status GtkWindows::on_window(const std::string& label, const std::function<Status(Win&)>& fn) {
  return b_.loop.status([&]() -> Status {
    Win* w = b_.find(label);
    if (!w) return no_window(label);
    return fn(*w);
  });
}

Status GtkWindows::do_build(const std::string& label, const WindowOptions& options) {
  return b_.loop.status([&] { return create(label, options); });
}

bool GtkWindows::do_exists(const std::string& label) {
  return b_.loop.value<bool>([&] { return b_.find(label) != nullptr; }, false);
}

std::optional<WindowFacts> GtkWindows::do_facts(const std::string& label) {
  return b_.loop.value<std::optional<WindowFacts>>(
      [&]() -> std::optional<WindowFacts> {
        Win* w = b_.find(label);
        if (!w) return std::nullopt;
        return WindowFacts{w->transparent, w->decorations, w->overlay};
      },
      std::nullopt);
}

Status GtkWindows::do_set_position(const std::string& label, double x, double y) {
  return on_window(label, [&](Win& w) {
    gtk_window_move(GTK_WINDOW(w.window), static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    return ok();
  });
}

Status GtkWindows::do_set_size(const std::string& label, double width, double height) {
  return on_window(label, [&](Win& w) {
    int iw = std::max(1, static_cast<int>(std::lround(width)));
    int ih = std::max(1, static_cast<int>(std::lround(height)));
    gtk_window_set_default_size(GTK_WINDOW(w.window), iw, ih);
    gtk_window_resize(GTK_WINDOW(w.window), iw, ih);
    return ok();
  });
}

Status GtkWindows::do_set_ignore_cursor_events(const std::string& label, bool ignore) {
  return on_window(label, [&](Win& w) {
    w.click_through = ignore;
    apply_input_shape(w);
    return ok();
  });
}

Status GtkWindows::do_make_overlay(const std::string& label) {
  return on_window(label, [&](Win& w) {
    w.overlay = true;
    gtk_window_set_accept_focus(GTK_WINDOW(w.window), FALSE);
    if (gtk_widget_get_mapped(w.window)) raise_overlays();
    return ok();
  });
}

Status GtkWindows::do_show(const std::string& label) {
  return on_window(label, [&](Win& w) {
    w.shown = true;
    load(w);
    map(w);
    return ok();
  });
}

Status GtkWindows::do_hide(const std::string& label) {
  return on_window(label, [&](Win& w) {
    w.shown = false;
    gtk_widget_hide(w.window);
    return ok();
  });
}

// Without a compositing manager what a transparent window leaves clear is black, so a shown one stays
// unmapped until the screen is composited; it would cover everything below it.
void GtkWindows::map(Win& w) {
  if (w.transparent && !composited()) return;
  gtk_widget_show_all(w.window);
  apply_input_shape(w);
  if (w.overlay) raise_overlays();
}

bool GtkWindows::composited() {
  GdkScreen* screen = gdk_screen_get_default();
  if (!watching_) {
    watching_ = true;
    screen_composited_ = gdk_screen_is_composited(screen);
    connect<void(GdkScreen*)>(screen, "composited-changed", [this](GdkScreen* s) {
      screen_composited_ = gdk_screen_is_composited(s);
      if (!screen_composited_) said_ = false;
      for (auto& [label, w] : b_.wins) {
        if (!w->transparent || !w->shown) continue;
        if (screen_composited_) map(*w);
        else gtk_widget_hide(w->window);
      }
      (void)composited();
    });
  }
  if (!screen_composited_ && !said_) {
    bool any = std::any_of(b_.wins.begin(), b_.wins.end(), [](const auto& e) { return e.second->transparent && e.second->shown; });
    if (any) {
      said_ = true;
      std::cerr << "Wisplet: the screen is not composited (no compositing manager runs), so the overlays stay "
                   "hidden until one starts\n";
    }
  }
  return screen_composited_;
}

Status GtkWindows::do_focus(const std::string& label) {
  return on_window(label, [&](Win& w) {
    load(w);
    gtk_window_present(GTK_WINDOW(w.window));
    return ok();
  });
}

Status GtkWindows::do_destroy(const std::string& label) {
  return on_window(label, [&](Win&) {
    remove(label);
    return ok();
  });
}

Status GtkWindows::create(const std::string& label, const WindowOptions& o) {
  auto w = std::make_unique<Win>();
  w->label = label;
  w->backend = &b_;
  w->transparent = o.transparent;
  w->decorations = o.decorations;
  // Overlays (transparent and undecorated) are override-redirect popups: under a reparenting window
  // manager a managed window loses its click-through to the frame.
  w->popup = o.transparent && !o.decorations;

  GtkWindow* win = GTK_WINDOW(gtk_window_new(w->popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL));
  w->window = GTK_WIDGET(win);
  gtk_window_set_role(win, label.c_str());
  gtk_window_set_title(win, o.title.c_str());
  gtk_window_set_decorated(win, o.decorations);
  gtk_window_set_resizable(win, o.resizable);
  gtk_window_set_focus_on_map(win, o.focused);
  if (o.always_on_top) gtk_window_set_keep_above(win, TRUE);
  if (o.size) gtk_window_set_default_size(win, static_cast<int>(o.size->first), static_cast<int>(o.size->second));
  if (o.centered) {
    auto at = o.size ? centre_on_main_display(static_cast<int>(o.size->first), static_cast<int>(o.size->second))
                     : std::nullopt;
    if (at) gtk_window_move(win, at->first, at->second);
    else gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  }
  unsigned fn = GDK_FUNC_MOVE;
  if (o.resizable) fn |= GDK_FUNC_RESIZE;
  if (o.minimizable) fn |= GDK_FUNC_MINIMIZE;
  if (o.maximizable) fn |= GDK_FUNC_MAXIMIZE;
  if (o.closable) fn |= GDK_FUNC_CLOSE;
  w->functions = fn;
  if (o.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window))) {
      gtk_widget_set_visual(w->window, rgba);
    }
    gtk_widget_set_app_paintable(w->window, TRUE);
    // An overlay draws through paint_by_difference (below); other transparent windows clear first.
    if (!w->popup) connect<gboolean(GtkWidget*, cairo_t*)>(w->window, "draw", [](GtkWidget*, cairo_t* cr) -> gboolean {
      cairo_save(cr);
      cairo_set_source_rgba(cr, 0, 0, 0, 0);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(cr);
      cairo_restore(cr);
      return FALSE;
    });
  }

  Win* self = w.get();
  connect<void(GtkWidget*)>(w->window, "realize", [self](GtkWidget* widget) {
    gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(self->functions));
  });
  connect<gboolean(GtkWidget*, GdkEvent*)>(w->window, "delete-event", [this, self](GtkWidget*, GdkEvent*) -> gboolean {
    window_event(self->label, WindowEvent::Kind::CloseRequested);
    return TRUE;
  });
  connect<gboolean(GtkWidget*, GdkEvent*)>(w->window, "focus-in-event", [this, self](GtkWidget*, GdkEvent*) -> gboolean {
    window_event(self->label, WindowEvent::Kind::Focused);
    return FALSE;
  });
  connect<gboolean(GtkWidget*, GdkEvent*)>(w->window, "focus-out-event",
                                          [this, self](GtkWidget*, GdkEvent*) -> gboolean {
                                            window_event(self->label, WindowEvent::Kind::FocusLost);
                                            return FALSE;
                                          });

  // A hidden window exists on the server from the start (with its role), only unmapped. One held back
  // is realized once setup has run: its GTK work then follows the overlay's load, which starts the web
  // process, instead of delaying it.
  if (o.visible || o.transparent || released_) {
    gtk_widget_realize(w->window);
  } else {
    struct Later {
      GtkWindows* windows;
      std::string label;
    };
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer p) -> gboolean {
          auto* later = static_cast<Later*>(p);
          if (Win* held = later->windows->b_.find(later->label)) gtk_widget_realize(held->window);
          return G_SOURCE_REMOVE;
        },
        new Later{this, label}, [](gpointer p) { delete static_cast<Later*>(p); });
  }
  // The first cursor waits for the overlay's page alone, so a window built hidden (the settings window
  // of a login-item start) gets its view and page once an overlay has drawn, or when it is shown.
  w->page = o.page;
  b_.wins[label] = std::move(w);
  if (o.visible || o.transparent || released_) load(*self);
  if (o.visible) {
    self->shown = true;
    if (!self->transparent || composited()) gtk_widget_show(self->window);
  }
  return ok();
}

void GtkWindows::load(Win& w) {
  if (w.view) return;
  attach_page_bus(b_, w);
  // Related views share one web process.
  WebKitSettings* settings = w.popup ? b_.overlay_settings.get() : b_.web_settings.get();
  if (b_.first_view) {
    w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", b_.first_view.get(),
                                          "user-content-manager", w.ucm.get(), "settings", settings,
                                          nullptr));
  } else {
    w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                                          "user-content-manager", w.ucm.get(), "settings", settings,
                                          nullptr));
    b_.first_view = GRef<WebKitWebView>::ref(w.view);  // kept for relating later views even after this one is gone
  }
  if (w.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w.view, &clear);
    // Held pages wait for an overlay's first drawing, but not for long once its page is there.
    connect<void(WebKitWebView*, WebKitLoadEvent)>(w.view, "load-changed", [this](WebKitWebView*, WebKitLoadEvent ev) {
      if (ev == WEBKIT_LOAD_FINISHED) release_held_pages_in(kHeldPageWaitMs);
    });
  }
  attach_navigation_policy(w);
  // A web process that dies (a crash, the kernel's memory killer) leaves every view of it blank and deaf,
  // an overlay still showing its last frame above everything: load the page again. A page that takes
  // its process down at once is not reloaded in a loop.
  Win* win = &w;
  connect<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
      w.view, "web-process-terminated", [win](WebKitWebView* view, WebKitWebProcessTerminationReason why) {
        if (why == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
        gint64 now = g_get_monotonic_time();
        if (win->reloaded_at != 0 && now - win->reloaded_at < 5 * G_USEC_PER_SEC) return;
        win->reloaded_at = now;
        std::string uri = std::string(kOrigin) + win->page;
        webkit_web_view_load_uri(view, uri.c_str());
      });
  // WebKit's own menu is a browser's (Back, Forward, Stop, Reload, Save Image As…), nothing our pages offer.
  connect<gboolean(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*)>(
      w.view, "context-menu",
      [](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*) -> gboolean { return TRUE; });
  // Before the view joins the realized window, which realizes it. Held pages load once the frame is out.
  if (w.popup) {
    // The page hears where the window shows a cursor it carries, to take it back from there.
    paint_by_difference(
        w.window, GTK_WIDGET(w.view), [this] { release_held_pages_in(0); },
        [this, label = w.label](const Follow& f, int serial) {
          Json at = {{"x", f.x}, {"y", f.y}, {"px", f.px}, {"py", f.py}, {"serial", serial}};
          deliver_pages(b_, EventTarget::to_label(label), "wsp:carried", at.dump());
        });
  }
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  gtk_widget_show(GTK_WIDGET(w.view));
  std::string uri = std::string(kOrigin) + w.page;
  webkit_web_view_load_uri(w.view, uri.c_str());
}

void GtkWindows::release_held_pages_in(guint ms) {
  if (released_) return;
  if (release_source_) {
    if (ms > 0) return;  // the earlier wait stands
    g_source_remove(std::exchange(release_source_, 0));
  }
  release_source_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT_IDLE, ms,
      [](gpointer p) -> gboolean {
        auto* windows = static_cast<GtkWindows*>(p);
        windows->release_source_ = 0;
        windows->release_held_pages();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkWindows::release_held_pages() {
  if (released_) return;
  released_ = true;
  if (release_source_) g_source_remove(std::exchange(release_source_, 0));
  for (auto& [label, w] : b_.wins) load(*w);
}

void GtkWindows::window_event(const std::string& label, WindowEvent::Kind kind) {
  WindowEvent ev{label, kind, false};
  if (handler_) handler_(ev);
  if (kind == WindowEvent::Kind::CloseRequested && !ev.prevent_close) {
    // Not from inside the signal that the window's own destruction would end.
    (void)b_.loop.post([this, label] { remove(label); });
  }
}

void GtkWindows::remove(const std::string& label) {
  auto it = b_.wins.find(label);
  if (it == b_.wins.end()) return;
  Win& w = *it->second;
  if (w.view && b_.first_view.get() == w.view) {
    // Later views are related to a live one, so that they still share its web process.
    b_.first_view.reset();
    for (auto& [other, ow] : b_.wins) {
      if (ow.get() != &w && ow->view) {
        b_.first_view = GRef<WebKitWebView>::ref(ow->view);
        break;
      }
    }
  }
  gtk_widget_destroy(w.window);
  b_.wins.erase(it);
}

void GtkWindows::apply_input_shape(Win& w) {
  GdkWindow* gw = gtk_widget_get_window(w.window);
  if (!gw || !gtk_widget_get_mapped(w.window)) return;  // applied after showing; before, it is undone
  if (w.click_through) {
    GOwned<cairo_region_t, cairo_region_destroy> empty(cairo_region_create());
    gdk_window_input_shape_combine_region(gw, empty.get(), 0, 0);
  } else {
    gdk_window_input_shape_combine_region(gw, nullptr, 0, 0);
  }
}

void GtkWindows::schedule_raise() {
  if (raise_source_) return;
  raise_source_ = g_timeout_add(
      30,
      [](gpointer p) -> gboolean {
        auto* self = static_cast<GtkWindows*>(p);
        self->raise_source_ = 0;
        self->raise_overlays();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkWindows::raise_overlays() {
  for (auto& [label, w] : b_.wins) {
    if (!w->overlay || !gtk_widget_get_mapped(w->window)) continue;
    if (GdkWindow* gw = gtk_widget_get_window(w->window)) gdk_window_raise(gw);
  }
}

void GtkWindows::on_root_event(XEvent* ev) {
  if (ev->type != MapNotify && ev->type != ConfigureNotify) return;
  Window which = ev->type == MapNotify ? ev->xmap.window : ev->xconfigure.window;
  // Our own raising moves only overlays; anything else (our settings window included) may cover them.
  bool overlay_moved = false, any_overlay = false;
  for (auto& [label, w] : b_.wins) {
    if (!w->overlay) continue;
    any_overlay = true;
    GdkWindow* gw = gtk_widget_get_realized(w->window) ? gtk_widget_get_window(w->window) : nullptr;
    if (gw && GDK_WINDOW_XID(gw) == which) overlay_moved = true;
  }
  if (any_overlay && !overlay_moved) schedule_raise();
}

}  // namespace wsp::gtk
