// clang-format off
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <gio/gdesktopappinfo.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>
#include <libayatana-appindicator/app-indicator.h>
#include <X11/XKBlib.h>
#undef Status
// clang-format on

#include "shell/gtk/gtk_shell.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "config/app_context.h"
#include "config/grants.h"
#include "config/page_table.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/desktop.h"
#include "shell/gtk/keys.h"
#include "shell/gtk/page_listeners.h"
#include "shell/gtk/single_instance.h"
#include "shell/gtk/x11.h"

namespace wsp {

namespace {

constexpr const char* kScheme = "wisplet-app";
constexpr const char* kOrigin = "wisplet-app://localhost/";
constexpr const char* kDeepLinkEvent = "deep-link://new-url";

bool starts_with(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }

// WSP_SHELL_TRACE=1 writes the page bus traffic to standard error, one line per listen, page emit and
// delivery, so that end-to-end tests see what reached which page.
bool tracing() {
  static const bool on = [] {
    const char* v = std::getenv("WSP_SHELL_TRACE");
    return v && *v && std::string_view(v) != "0";
  }();
  return on;
}

void trace(const std::string& line) {
  if (!tracing()) return;
  std::string l = "wsp-trace: " + line + "\n";
  (void)!::write(2, l.data(), l.size());
}

// A small pool for the asynchronous runtime. Its state is shared with the threads, which are never
// joined: a task may block on the network for a while, and the process ends without waiting for it.
struct TaskPool {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  int threads = 0;
  int idle = 0;
};

void pool_worker(std::shared_ptr<TaskPool> pool) {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> l(pool->m);
      ++pool->idle;
      pool->cv.wait(l, [&] { return !pool->tasks.empty(); });
      --pool->idle;
      work = std::move(pool->tasks.front());
      pool->tasks.pop_front();
    }
    work();
  }
}

struct Win {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  bool popup = false;
  bool overlay = false;
  bool click_through = false;
  unsigned functions = 0;  // GdkWMFunction bits for the frame
  gtk::PageListeners listeners;
  std::string pending;  // delivery calls not yet sent to the page
  GtkShell::Impl* impl = nullptr;

  Win() = default;
  Win(const Win&) = delete;
  Win& operator=(const Win&) = delete;
  ~Win() {
    if (ucm) {
      g_signal_handlers_disconnect_by_data(ucm, this);
      g_object_unref(ucm);
    }
  }
};

struct Tray {
  AppIndicator* indicator = nullptr;
  std::function<void(const std::string&)> on_menu_event;
};

struct Grab {
  HotKey key;
  unsigned keycode = 0;
  unsigned mods = 0;
};

}  // namespace

struct GtkShell::Impl {
  explicit Impl(std::vector<std::string> a) : argv(std::move(a)), main_id(std::this_thread::get_id()) {}

  std::vector<std::string> argv;
  std::thread::id main_id;

  CommandHandler command_handler;
  WindowEventHandler window_event_handler;
  std::function<void(std::vector<std::string>, std::string)> second_instance_handler;
  HotKeyHandler hotkey_handler;

  // Main-thread queue.
  std::mutex qm;
  std::deque<std::function<void()>> queue;
  bool drain_scheduled = false;
  bool loop_gone = false;
  GMainLoop* loop = nullptr;
  std::optional<int> exit_code;
  std::optional<std::string> setup_error;
  std::function<Status()> setup;

  std::shared_ptr<TaskPool> pool = std::make_shared<TaskPool>();

  std::mutex lm;
  std::map<ListenerId, std::pair<std::string, EventHandler>> native_listeners;
  ListenerId next_listener = 1;

  // Main thread only.
  std::optional<AppContext> context;
  std::map<std::string, std::unique_ptr<Win>> windows;
  WebKitSettings* web_settings = nullptr;
  WebKitWebView* first_view = nullptr;
  bool flush_scheduled = false;
  guint raise_source = 0;
  std::vector<Grab> grabs;
  std::map<unsigned, HotKey> held;  // grabbed keys that are down, by key code
  std::map<std::string, Tray> trays;
  gtk::SingleInstance instance;
  std::filesystem::path instance_folder;

  std::mutex tray_ids_m;
  std::set<std::string> tray_ids;

  std::mutex xq_m;
  Display* xq = nullptr;  // our own connection for queries from any thread
  double scale = 1.0;

  bool on_main() const { return std::this_thread::get_id() == main_id; }

  Status post(std::function<void()> work);
  void drain();
  void spawn(std::function<void()> work);
  // Runs `fn` on the main thread and gives back its value; `fallback` when the loop is gone.
  template <class T, class F>
  T on_main_value(F&& fn, T fallback);

  void deliver_pages(const EventTarget& to, const std::string& name, const std::string& payload_json);
  void deliver_native(const std::string& name, const std::string& payload, const std::string& label);
  void schedule_flush();
  void flush();
  void schedule_raise();
  void raise_overlays();

  Status main_status(const std::function<Status()>& fn);
  Status window_op(const std::string& label, const std::function<Status(Win&)>& fn);

  Win* find(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }
  Status build(const std::string& label, const WindowOptions& o);
  void destroy(const std::string& label);
  void apply_input_shape(Win& w);
  void window_event(const std::string& label, WindowEvent::Kind kind);

  void handle_message(Win& w, const std::string& text, Responder r);
  void shell_command(Win& w, const std::string& cmd, const Json& args, const Responder& r);

  void second_launch(gtk::Handover h);
  Status set_menu(Tray& t, const Menu& menu);
  GdkFilterReturn root_event(XEvent* ev);
};

// ---------------------------------------------------------------------------------------------------------
// Main thread.

Status GtkShell::Impl::post(std::function<void()> work) {
  std::lock_guard<std::mutex> l(qm);
  if (loop_gone) return fail("the main loop has ended");
  queue.push_back(std::move(work));
  if (!drain_scheduled) {
    drain_scheduled = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          static_cast<Impl*>(p)->drain();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  return ok();
}

void GtkShell::Impl::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> l(qm);
    batch.swap(queue);
    drain_scheduled = false;
  }
  for (auto& w : batch) w();
}

void GtkShell::Impl::spawn(std::function<void()> work) {
  std::lock_guard<std::mutex> l(pool->m);
  pool->tasks.push_back(std::move(work));
  if (pool->idle < static_cast<int>(pool->tasks.size()) && pool->threads < 4) {
    ++pool->threads;
    std::thread(pool_worker, pool).detach();
  }
  pool->cv.notify_one();
}

template <class T, class F>
T GtkShell::Impl::on_main_value(F&& fn, T fallback) {
  if (on_main()) return fn();
  auto p = std::make_shared<std::promise<T>>();
  auto fut = p->get_future();
  if (!post([p, fn = std::forward<F>(fn)]() mutable { p->set_value(fn()); })) return fallback;
  try {
    return fut.get();
  } catch (const std::future_error&) {
    return fallback;  // the loop ended before the work ran
  }
}

// ---------------------------------------------------------------------------------------------------------
// Event bus.

void GtkShell::Impl::deliver_pages(const EventTarget& to, const std::string& name, const std::string& payload_json) {
  bool any = false;
  for (auto& [label, w] : windows) {
    auto ids = w->listeners.reached(to, name);
    if (ids.empty()) continue;
    w->pending += gtk::delivery_script(name, payload_json, ids);
    any = true;
    if (tracing()) trace("deliver " + label + " " + name + " " + payload_json);
  }
  if (any) schedule_flush();
}

void GtkShell::Impl::deliver_native(const std::string& name, const std::string& payload, const std::string& label) {
  std::vector<EventHandler> hs;
  {
    std::lock_guard<std::mutex> l(lm);
    for (auto& [id, e] : native_listeners) {
      if (e.first == name) hs.push_back(e.second);
    }
  }
  PageEvent ev{name, payload, label};
  for (auto& h : hs) h(ev);
}

void GtkShell::Impl::schedule_flush() {
  if (flush_scheduled) return;
  flush_scheduled = true;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        static_cast<Impl*>(p)->flush();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// Everything queued for a page since the last flush goes in one script, in the order it was sent.
void GtkShell::Impl::flush() {
  flush_scheduled = false;
  for (auto& [label, w] : windows) {
    if (w->pending.empty()) continue;
    std::string script;
    script.swap(w->pending);
    webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Requests from pages.

namespace {

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* ctx;
};

void send_reply(const PendingReply& p, bool ok, const Json& value) {
  Json r = {{"ok", ok}, {"value", value}};
  std::string text = r.dump(-1, ' ', false, Json::error_handler_t::replace);
  JSCValue* v = jsc_value_new_string(p.ctx, text.c_str());
  webkit_script_message_reply_return_value(p.reply, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(p.reply);
  g_object_unref(p.ctx);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Win*>(data);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "requests are JSON text");
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  std::string text = raw ? raw : "";
  g_free(raw);
  PendingReply pending{webkit_script_message_reply_ref(reply),
                       JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  GtkShell::Impl* impl = w->impl;
  Responder r([impl, pending](bool ok, Json v) {
    if (impl->on_main()) {
      send_reply(pending, ok, v);
    } else {
      // A reply after the loop has ended has nobody to go to.
      (void)impl->post([pending, ok, v = std::move(v)] { send_reply(pending, ok, v); });
    }
  });
  impl->handle_message(*w, text, std::move(r));
  return TRUE;
}

}  // namespace

void GtkShell::Impl::handle_message(Win& w, const std::string& text, Responder r) {
  Json msg = Json::parse(text, nullptr, false);
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    r.reject("malformed request");
    return;
  }
  std::string cmd = msg["cmd"].get<std::string>();
  Json args = msg.contains("args") ? msg["args"] : Json::object();
  if (starts_with(cmd, "plugin:")) {
    const char* uri = webkit_web_view_get_uri(w.view);
    bool local = uri && starts_with(uri, kOrigin);
    if (!context || !command_allowed(context->grants, cmd, w.label, local)) {
      r.reject(cmd + " not allowed on window \"" + w.label + "\"");
      return;
    }
    shell_command(w, cmd, args, r);
    return;
  }
  CommandRequest req;
  req.name = cmd;
  req.args = std::move(args);
  req.window_label = w.label;
  req.responder = r;
  bool handled = command_handler && command_handler(req);
  if (!handled) r.reject("command " + cmd + " not found");
}

void GtkShell::Impl::shell_command(Win& w, const std::string& cmd, const Json& args, const Responder& r) {
  auto text_arg = [&](const char* key) -> std::optional<std::string> {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
    return args[key].get<std::string>();
  };
  auto bad = [&](const char* key) { r.reject("invalid args `" + std::string(key) + "` for command `" + cmd + "`"); };

  if (cmd == "plugin:event|listen") {
    auto name = text_arg("event");
    if (!name || !valid_event_name(*name)) return bad("event");
    std::optional<std::string> target;
    if (args.contains("target") && !args["target"].is_null()) {
      if (!args["target"].is_string()) return bad("target");
      target = args["target"].get<std::string>();
    }
    if (!args.contains("handler") || !args["handler"].is_number_unsigned()) return bad("handler");
    auto id = args["handler"].get<std::uint64_t>();
    if (tracing()) trace("listen " + w.label + " " + *name + " target=" + (target ? *target : std::string("*")));
    w.listeners.add(id, *name, std::move(target));
    r.resolve(id);
    return;
  }
  if (cmd == "plugin:event|unlisten") {
    if (!args.is_object() || !args.contains("eventId") || !args["eventId"].is_number_unsigned()) return bad("eventId");
    w.listeners.remove(args["eventId"].get<std::uint64_t>());
    r.resolve(nullptr);
    return;
  }
  if (cmd == "plugin:event|emit" || cmd == "plugin:event|emit_to") {
    auto name = text_arg("event");
    if (!name || !valid_event_name(*name)) return bad("event");
    auto payload = text_arg("payload");
    if (!payload) return bad("payload");
    Json value = Json::parse(*payload, nullptr, false);
    if (value.is_discarded()) return bad("payload");
    std::string clean = gtk::payload_text(value);
    if (tracing()) trace("emit " + w.label + " " + *name + " " + clean);
    if (cmd == "plugin:event|emit") {
      deliver_pages(EventTarget::any(), *name, clean);
      deliver_native(*name, *payload, w.label);
    } else {
      auto target = text_arg("target");
      if (!target) return bad("target");
      deliver_pages(EventTarget::to_label(*target), *name, clean);
    }
    r.resolve(nullptr);
    return;
  }
  r.reject("command " + cmd + " is not available in this shell");
}

// ---------------------------------------------------------------------------------------------------------
// Windows.

namespace {

gboolean clear_background(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  // Our message handlers exist in every frame and a message does not tell which frame sent it, so only
  // our own pages may ever run in our views.
  WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri || !starts_with(uri, kOrigin)) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
  // A new document starts with no listeners; ids of the old one must not reach it.
  if (ev == WEBKIT_LOAD_COMMITTED) {
    auto* w = static_cast<Win*>(data);
    w->listeners.clear();
    w->pending.clear();
  }
}

void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  PageResponse page;
  if (impl->context && impl->context->pages) {
    page = serve_page_request(*impl->context->pages, webkit_uri_scheme_request_get_uri(request));
  } else {
    page.status = 500;
    page.content_type = "text/plain";
  }
  GBytes* bytes = g_bytes_new(page.body.data(), page.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.body.size()));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(page.status), nullptr);
  std::string type = page.content_type;
  if (starts_with(type, "text/") || type == "application/json" || type == "image/svg+xml") type += "; charset=utf-8";
  webkit_uri_scheme_response_set_content_type(resp, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Without damage tracking WebKit recomposites a whole overlay for every frame of any animation, which
// costs several times the CPU under software rendering.
void enable_damage_tracking(WebKitSettings* s) {
  bool found = false;
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
    WebKitFeature* f = webkit_feature_list_get(all, i);
    if (std::strcmp(webkit_feature_get_identifier(f), "UseDamagingInformationForCompositing") == 0) {
      webkit_settings_set_feature_enabled(s, f, TRUE);
      found = true;
    }
  }
  webkit_feature_list_unref(all);
  if (!found) std::cerr << "Wisplet: this WebKit has no damage-tracked compositing; animations will cost more\n";
}

}  // namespace

Status GtkShell::Impl::build(const std::string& label, const WindowOptions& o) {
  if (find(label)) return fail("a window labelled " + label + " already exists");
  auto w = std::make_unique<Win>();
  w->label = label;
  w->impl = this;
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
  if (o.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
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
    g_signal_connect(w->window, "draw", G_CALLBACK(clear_background), nullptr);
  }

  w->ucm = webkit_user_content_manager_new();
  std::string script = gtk::bridge_script(label);
  WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->ucm, us);
  webkit_user_script_unref(us);
  webkit_user_content_manager_register_script_message_handler_with_reply(w->ucm, gtk::kMessageHandler, nullptr);
  g_signal_connect(w->ucm, "script-message-with-reply-received::wsp", G_CALLBACK(on_script_message), w.get());

  // Related views share one web process.
  if (first_view) {
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view, "user-content-manager",
                                           w->ucm, "settings", web_settings, nullptr));
  } else {
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                                           "user-content-manager", w->ucm, "settings", web_settings, nullptr));
    first_view = w->view;
    g_object_ref(first_view);  // kept for relating later views even after this one is gone
  }
  if (o.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  }
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w->view));
  gtk_widget_show(GTK_WIDGET(w->view));

  g_signal_connect(w->window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     auto* self = static_cast<Win*>(data);
                     gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(self->functions));
                   }),
                   w.get());
  g_signal_connect(w->window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<Win*>(data);
                     self->impl->window_event(self->label, WindowEvent::Kind::CloseRequested);
                     return TRUE;
                   }),
                   w.get());
  g_signal_connect(w->window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<Win*>(data);
                     self->impl->window_event(self->label, WindowEvent::Kind::Focused);
                     return FALSE;
                   }),
                   w.get());
  g_signal_connect(w->window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<Win*>(data);
                     self->impl->window_event(self->label, WindowEvent::Kind::FocusLost);
                     return FALSE;
                   }),
                   w.get());

  // A hidden window exists on the server from the start (with its role), only unmapped.
  gtk_widget_realize(w->window);
  std::string uri = std::string(kOrigin) + o.page;
  webkit_web_view_load_uri(w->view, uri.c_str());
  Win* raw = w.get();
  windows[label] = std::move(w);
  if (o.visible) gtk_widget_show(raw->window);
  return ok();
}

void GtkShell::Impl::window_event(const std::string& label, WindowEvent::Kind kind) {
  WindowEvent ev{label, kind, false};
  if (window_event_handler) window_event_handler(ev);
  if (kind == WindowEvent::Kind::CloseRequested && !ev.prevent_close) {
    // Not from inside the signal that the window's own destruction would end.
    std::string l = label;
    (void)post([this, l] { destroy(l); });
  }
}

void GtkShell::Impl::destroy(const std::string& label) {
  auto it = windows.find(label);
  if (it == windows.end()) return;
  Win& w = *it->second;
  if (first_view == w.view) {
    // Later views are related to a live one, so that they still share its web process.
    g_object_unref(first_view);
    first_view = nullptr;
    for (auto& [other, ow] : windows) {
      if (ow.get() != &w) {
        first_view = WEBKIT_WEB_VIEW(g_object_ref(ow->view));
        break;
      }
    }
  }
  gtk_widget_destroy(w.window);
  windows.erase(it);
}

void GtkShell::Impl::apply_input_shape(Win& w) {
  GdkWindow* gw = gtk_widget_get_window(w.window);
  if (!gw || !gtk_widget_get_mapped(w.window)) return;  // applied after showing; before, it is undone
  if (w.click_through) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gw, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gw, nullptr, 0, 0);
  }
}

void GtkShell::Impl::schedule_raise() {
  if (raise_source) return;
  raise_source = g_timeout_add(
      30,
      [](gpointer p) -> gboolean {
        auto* self = static_cast<Impl*>(p);
        self->raise_source = 0;
        self->raise_overlays();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShell::Impl::raise_overlays() {
  for (auto& [label, w] : windows) {
    if (!w->overlay || !gtk_widget_get_mapped(w->window)) continue;
    if (GdkWindow* gw = gtk_widget_get_window(w->window)) gdk_window_raise(gw);
  }
}

// Raises the overlays again when another window comes up or changes its place in the stack, and
// delivers our grabbed hot keys.
GdkFilterReturn GtkShell::Impl::root_event(XEvent* ev) {
  if (ev->type == KeyPress) {
    unsigned state = ev->xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    for (const auto& g : grabs) {
      if (g.keycode == ev->xkey.keycode && g.mods == state) {
        held[g.keycode] = g.key;
        HotKey key = g.key;
        if (hotkey_handler) hotkey_handler(key, true);
        return GDK_FILTER_REMOVE;
      }
    }
    return GDK_FILTER_CONTINUE;
  }
  if (ev->type == KeyRelease) {
    // The modifiers may go up before the key does; the release belongs to the hot key that was pressed.
    auto it = held.find(ev->xkey.keycode);
    if (it == held.end()) return GDK_FILTER_CONTINUE;
    HotKey key = it->second;
    held.erase(it);
    if (hotkey_handler) hotkey_handler(key, false);
    return GDK_FILTER_REMOVE;
  }
  if (ev->type == MapNotify || ev->type == ConfigureNotify) {
    Window which = ev->type == MapNotify ? ev->xmap.window : ev->xconfigure.window;
    // Our own raising moves only overlays; anything else (our settings window included) may cover them.
    bool overlay_moved = false, any_overlay = false;
    for (auto& [label, w] : windows) {
      if (!w->overlay) continue;
      any_overlay = true;
      GdkWindow* gw = gtk_widget_get_realized(w->window) ? gtk_widget_get_window(w->window) : nullptr;
      if (gw && GDK_WINDOW_XID(gw) == which) overlay_moved = true;
    }
    if (any_overlay && !overlay_moved) schedule_raise();
  }
  return GDK_FILTER_CONTINUE;
}

// ---------------------------------------------------------------------------------------------------------
// Second launch.

void GtkShell::Impl::second_launch(gtk::Handover h) {
  auto links = gtk::deep_links_in(h.args);
  if (second_instance_handler) second_instance_handler(h.args, h.cwd);
  if (!links.empty()) deliver_native(kDeepLinkEvent, Json(links).dump(-1, ' ', false, Json::error_handler_t::replace), "");
}

// ---------------------------------------------------------------------------------------------------------
// Tray.

Status GtkShell::Impl::set_menu(Tray& t, const Menu& menu) {
  GtkWidget* m = gtk_menu_new();
  for (const auto& item : menu) {
    GtkWidget* mi = nullptr;
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        mi = gtk_separator_menu_item_new();
        break;
      case MenuItem::Kind::Check:
        mi = gtk_check_menu_item_new_with_label(item.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(mi), item.checked);
        break;
      case MenuItem::Kind::Item:
        mi = gtk_menu_item_new_with_label(item.text.c_str());
        break;
    }
    gtk_widget_set_sensitive(mi, item.enabled);
    if (item.kind != MenuItem::Kind::Separator) {
      struct Ctx {
        Tray* tray;
        std::string id;
      };
      auto* ctx = new Ctx{&t, item.id};
      g_signal_connect_data(
          mi, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
            auto* c = static_cast<Ctx*>(p);
            if (c->tray->on_menu_event) c->tray->on_menu_event(c->id);
          }),
          ctx, [](gpointer p, GClosure*) { delete static_cast<Ctx*>(p); }, GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(m), mi);
  }
  gtk_widget_show_all(m);
  g_object_ref_sink(m);
  app_indicator_set_menu(t.indicator, GTK_MENU(m));
  g_object_unref(m);
  return ok();
}

// ---------------------------------------------------------------------------------------------------------

GtkShell::GtkShell(std::vector<std::string> argv) : impl_(std::make_unique<Impl>(std::move(argv))) {
  // Before any other Xlib call: the pointer thread and the query connection use Xlib off the main thread.
  XInitThreads();
}

// Detached threads (pointer, watchers, tasks) may still reach the shell while the process ends, so its
// state is left in place rather than torn down under them.
GtkShell::~GtkShell() { (void)impl_.release(); }

void GtkShell::set_command_handler(CommandHandler handler) { impl_->command_handler = std::move(handler); }
void GtkShell::set_window_event_handler(WindowEventHandler handler) {
  impl_->window_event_handler = std::move(handler);
}
void GtkShell::set_second_instance_handler(std::function<void(std::vector<std::string>, std::string)> handler) {
  impl_->second_instance_handler = std::move(handler);
}
void GtkShell::set_hotkey_handler(HotKeyHandler handler) { impl_->hotkey_handler = std::move(handler); }

Status GtkShell::run(const AppContext& context, std::function<Status()> setup) {
  Impl& d = *impl_;
  d.context = context;

  // 1. One instance: a second launch hands over before it touches the display.
  if (auto cfg = config_dir()) {
    if (auto dir = gtk::instance_dir(context.identifier, *cfg)) {
      std::error_code ec;
      auto cwd = std::filesystem::current_path(ec);
      gtk::Handover h{std::vector<std::string>(d.argv.begin() + (d.argv.empty() ? 0 : 1), d.argv.end()),
                      ec ? std::string() : cwd.string()};
      auto claimed = gtk::SingleInstance::claim(*dir, h);
      if (!claimed) return fail(claimed.error());
      if (claimed->forwarded()) return ok();
      d.instance = std::move(*claimed);
      d.instance_folder = *dir;
    } else {
      std::cerr << "Wisplet: no single-instance folder: " << dir.error().message << "\n";
    }
  }

  // 2. The display.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* disp = std::getenv("DISPLAY");
    return fail(std::string("cannot open the display ") + (disp ? disp : "(DISPLAY is not set)"));
  }
  gtk::install_error_filter();
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return fail("Wisplet needs an X11 display");
  if (GdkMonitor* m = gdk_display_get_monitor(display, 0)) d.scale = gdk_monitor_get_scale_factor(m);
  d.xq = gtk::open_private_display();
  XkbSetDetectableAutoRepeat(GDK_DISPLAY_XDISPLAY(display), True, nullptr);

  // 3. Pages: our scheme, served from the page table, a secure context.
  WebKitWebContext* wc = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(wc, kScheme, serve_scheme, &d, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(wc);
  webkit_security_manager_register_uri_scheme_as_secure(sm, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kScheme);
  d.web_settings = webkit_settings_new();
  enable_damage_tracking(d.web_settings);

  if (!context.default_icon.pixels.empty()) {
    auto* copy = new std::vector<std::uint8_t>(context.default_icon.pixels);
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(
        copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(context.default_icon.width),
        static_cast<int>(context.default_icon.height), static_cast<int>(context.default_icon.width * 4),
        [](guchar*, gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, copy);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }

  // 4. Root window: restacking (to keep overlays on top) and grabbed keys.
  GdkWindow* root = gdk_get_default_root_window();
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_SUBSTRUCTURE_MASK));
  gdk_window_add_filter(
      root,
      [](GdkXEvent* xev, GdkEvent*, gpointer p) -> GdkFilterReturn {
        return static_cast<Impl*>(p)->root_event(static_cast<XEvent*>(xev));
      },
      &d);

  // 5. Hand-overs from later launches.
  if (d.instance.listen_fd() >= 0) {
    g_unix_fd_add(
        d.instance.listen_fd(), G_IO_IN,
        [](gint, GIOCondition, gpointer p) -> gboolean {
          auto* self = static_cast<Impl*>(p);
          int conn = self->instance.accept_peer();
          if (conn >= 0) {
            // Read off the main thread: a peer that sends slowly must not stall the loop.
            self->spawn([self, conn] {
              if (auto h = gtk::SingleInstance::receive(conn)) {
                (void)self->post([self, h = std::move(*h)]() mutable { self->second_launch(std::move(h)); });
              }
            });
          }
          return G_SOURCE_CONTINUE;
        },
        &d);
  }

  // 6. The descriptor's windows.
  for (const auto& spec : context.windows) {
    WindowOptions o;
    o.page = spec.page;
    o.title = spec.title;
    o.visible = spec.visible;
    o.transparent = spec.transparent;
    o.decorations = spec.decorations;
    o.resizable = spec.resizable;
    o.minimizable = spec.minimizable;
    o.maximizable = spec.maximizable;
    o.closable = spec.closable;
    o.always_on_top = spec.always_on_top;
    o.centered = spec.centered;
    o.size = std::make_pair(spec.width, spec.height);
    if (auto st = d.build(spec.label, o); !st) return st;
  }

  // 7. Setup once the loop runs, then the loop.
  d.loop = g_main_loop_new(nullptr, FALSE);
  d.setup = std::move(setup);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* self = static_cast<Impl*>(p);
        Status st = self->setup ? self->setup() : ok();
        if (!st) {
          self->setup_error = st.error().message;
          g_main_loop_quit(self->loop);
        }
        return G_SOURCE_REMOVE;
      },
      &d, nullptr);
  g_main_loop_run(d.loop);

  {
    std::deque<std::function<void()>> dropped;
    std::lock_guard<std::mutex> l(d.qm);
    d.loop_gone = true;
    dropped.swap(d.queue);  // waiters of run_on_main wake up when their work is dropped here
  }
  if (d.exit_code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(*d.exit_code);
  }
  if (d.setup_error) return fail(*d.setup_error);
  return ok();
}

void GtkShell::exit(int code) {
  Impl* d = impl_.get();
  auto quit = [d, code] {
    d->exit_code = code;
    if (d->loop) g_main_loop_quit(d->loop);
  };
  if (d->on_main()) {
    quit();
  } else if (!d->post(quit)) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
  }
}

void GtkShell::restart() {
  Impl* d = impl_.get();
  auto again = [d] {
    auto prog = gtk::program_path();
    if (!prog) {
      std::cerr << "Wisplet: cannot restart: " << prog.error().message << "\n";
      return;
    }
    std::vector<char*> args;
    for (auto& a : d->argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(prog->c_str(), args.data());
    std::cerr << "Wisplet: cannot restart: " << std::strerror(errno) << "\n";
  };
  if (d->on_main()) {
    again();
  } else {
    (void)d->post(again);
  }
}

bool GtkShell::is_main_thread() const { return impl_->on_main(); }

Status GtkShell::post(std::function<void()> work) { return impl_->post(std::move(work)); }

Status GtkShell::run_on_main(std::function<void()> work) {
  bool ran = impl_->on_main_value<bool>(
      [work = std::move(work)]() mutable {
        work();
        return true;
      },
      false);
  return ran ? ok() : fail("the main loop has ended");
}

void GtkShell::spawn_task(std::function<void()> work) { impl_->spawn(std::move(work)); }

Status GtkShell::emit(const EventTarget& target, const std::string& name, const Json& payload) {
  if (!valid_event_name(name)) return fail("invalid event name: " + name);
  std::string text = gtk::payload_text(payload);
  Impl* d = impl_.get();
  if (d->on_main()) {
    d->deliver_pages(target, name, text);
    return ok();
  }
  return d->post([d, target, name, text = std::move(text)] { d->deliver_pages(target, name, text); });
}

ListenerId GtkShell::listen(const std::string& name, EventHandler handler) {
  std::lock_guard<std::mutex> l(impl_->lm);
  ListenerId id = impl_->next_listener++;
  impl_->native_listeners[id] = {name, std::move(handler)};
  return id;
}

void GtkShell::unlisten(ListenerId id) {
  std::lock_guard<std::mutex> l(impl_->lm);
  impl_->native_listeners.erase(id);
}

Status GtkShell::Impl::main_status(const std::function<Status()>& fn) {
  return on_main_value<Status>([&] { return fn(); }, fail("the main loop has ended"));
}

Status GtkShell::Impl::window_op(const std::string& label, const std::function<Status(Win&)>& fn) {
  return main_status([&]() -> Status {
    Win* w = find(label);
    if (!w) return fail("no window labelled " + label);
    return fn(*w);
  });
}

Status GtkShell::build_window(const std::string& label, const WindowOptions& options) {
  return impl_->main_status([&] { return impl_->build(label, options); });
}

bool GtkShell::has_window(const std::string& label) {
  return impl_->on_main_value<bool>([&] { return impl_->find(label) != nullptr; }, false);
}

Status GtkShell::set_window_position(const std::string& label, double x, double y) {
  return impl_->window_op(label, [&](Win& w) -> Status {
    gtk_window_move(GTK_WINDOW(w.window), static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    return ok();
  });
}

Status GtkShell::set_window_size(const std::string& label, double width, double height) {
  return impl_->window_op(label, [&](Win& w) -> Status {
    int iw = std::max(1, static_cast<int>(std::lround(width)));
    int ih = std::max(1, static_cast<int>(std::lround(height)));
    gtk_window_set_default_size(GTK_WINDOW(w.window), iw, ih);
    gtk_window_resize(GTK_WINDOW(w.window), iw, ih);
    return ok();
  });
}

Status GtkShell::set_ignore_cursor_events(const std::string& label, bool ignore) {
  return impl_->window_op(label, [&](Win& w) -> Status {
    w.click_through = ignore;
    impl_->apply_input_shape(w);
    return ok();
  });
}

Status GtkShell::make_overlay(const std::string& label) {
  return impl_->window_op(label, [&](Win& w) -> Status {
    if (!w.popup) return fail("window " + label + " was not built as an overlay (transparent, undecorated)");
    w.overlay = true;
    gtk_window_set_accept_focus(GTK_WINDOW(w.window), FALSE);
    if (gtk_widget_get_mapped(w.window)) impl_->raise_overlays();
    return ok();
  });
}

Status GtkShell::show_window(const std::string& label) {
  return impl_->window_op(label, [&](Win& w) -> Status {
    gtk_widget_show_all(w.window);
    impl_->apply_input_shape(w);
    if (w.overlay) impl_->raise_overlays();
    return ok();
  });
}

Status GtkShell::hide_window(const std::string& label) {
  return impl_->window_op(label, [&](Win& w) -> Status {
    gtk_widget_hide(w.window);
    return ok();
  });
}

Status GtkShell::focus_window(const std::string& label) {
  return impl_->window_op(label, [&](Win& w) -> Status {
    if (w.overlay) return fail("overlays take no focus");
    gtk_window_present(GTK_WINDOW(w.window));
    return ok();
  });
}

Status GtkShell::destroy_window(const std::string& label) {
  return impl_->main_status([&]() -> Status {
    if (!impl_->find(label)) return fail("no window labelled " + label);
    impl_->destroy(label);
    return ok();
  });
}

std::vector<DisplayInfo> GtkShell::displays() {
  std::lock_guard<std::mutex> l(impl_->xq_m);
  if (!impl_->xq) return {};
  return gtk::list_displays(impl_->xq, impl_->scale).displays;
}

std::optional<DisplayInfo> GtkShell::main_display() {
  std::lock_guard<std::mutex> l(impl_->xq_m);
  if (!impl_->xq) return std::nullopt;
  return gtk::list_displays(impl_->xq, impl_->scale).main;
}

std::unique_ptr<PointerSource> GtkShell::open_pointer_source() { return gtk::make_pointer_source(impl_->scale); }

std::optional<std::vector<Json>> GtkShell::on_screen_windows() {
  std::lock_guard<std::mutex> l(impl_->xq_m);
  return gtk::stacking_windows(impl_->xq, impl_->scale);
}

std::optional<std::vector<Json>> GtkShell::window_by_number(std::uint32_t number) {
  std::lock_guard<std::mutex> l(impl_->xq_m);
  return gtk::window_by_id(impl_->xq, number, impl_->scale);
}

std::optional<std::string> GtkShell::front_app_id() {
  std::lock_guard<std::mutex> l(impl_->xq_m);
  return gtk::active_window_class(impl_->xq);
}

Result<std::filesystem::path> GtkShell::config_dir() {
  auto home = gtk::config_home();
  if (!home) return home;
  std::string id = impl_->context ? impl_->context->identifier : std::string("com.wisplet.desktop");
  return *home / id;
}

Result<std::filesystem::path> GtkShell::resource_dir() {
  auto p = gtk::program_path();
  if (!p) return p;
  return p->parent_path();
}

Status GtkShell::create_tray(TraySpec spec) {
  return impl_->main_status([&]() -> Status {
    Impl& d = *impl_;
    if (d.trays.count(spec.id)) return fail("a tray icon " + spec.id + " already exists");
    // The indicator takes its icon by name from a folder, so the embedded image goes to our private one.
    std::filesystem::path folder = d.instance_folder.empty() ? std::filesystem::temp_directory_path() : d.instance_folder;
    std::string icon = "wisplet-tray-" + spec.id;
    {
      std::ofstream out(folder / (icon + ".png"), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(spec.png.data()), static_cast<std::streamsize>(spec.png.size()));
      if (!out) return fail("cannot write the tray icon into " + folder.string());
    }
    std::string indicator_id = (d.context ? d.context->identifier : std::string("wisplet")) + "." + spec.id;
    Tray t;
    t.indicator = app_indicator_new_with_path(indicator_id.c_str(), icon.c_str(),
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
    if (!t.indicator) return fail("cannot create the tray icon");
    app_indicator_set_status(t.indicator, APP_INDICATOR_STATUS_ACTIVE);
    t.on_menu_event = std::move(spec.on_menu_event);
    Tray& placed = d.trays[spec.id] = std::move(t);
    if (auto st = d.set_menu(placed, spec.menu); !st) return st;
    std::lock_guard<std::mutex> l(d.tray_ids_m);
    d.tray_ids.insert(spec.id);
    return ok();
  });
}

bool GtkShell::has_tray(const std::string& id) {
  std::lock_guard<std::mutex> l(impl_->tray_ids_m);
  return impl_->tray_ids.count(id) > 0;
}

Status GtkShell::set_tray_menu(const std::string& id, const Menu& menu) {
  return impl_->main_status([&]() -> Status {
    auto it = impl_->trays.find(id);
    if (it == impl_->trays.end()) return fail("no tray " + id);
    return impl_->set_menu(it->second, menu);
  });
}

Result<bool> GtkShell::autostart_enabled() {
  auto home = gtk::config_home();
  if (!home) return fail(home.error());
  return gtk::autostart_present(gtk::autostart_file(*home));
}

Status GtkShell::set_autostart(bool enabled) {
  auto home = gtk::config_home();
  if (!home) return fail(home.error());
  auto file = gtk::autostart_file(*home);
  if (!enabled) return gtk::remove_autostart(file);
  auto prog = gtk::program_path();
  if (!prog) return fail(prog.error());
  return gtk::write_autostart(file, *prog);
}

void GtkShell::message_dialog(const DialogSpec& spec, std::function<void(bool ok)> on_answer) {
  auto open = [spec, on_answer = std::move(on_answer)] {
    GtkWidget* dlg = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                            spec.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dlg), spec.title.c_str());
    gtk_window_set_role(GTK_WINDOW(dlg), "dialog");
    if (spec.cancel_label) gtk_dialog_add_button(GTK_DIALOG(dlg), spec.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dlg), spec.ok_label ? spec.ok_label->c_str() : "OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
    auto* fn = new std::function<void(bool)>(on_answer);
    g_signal_connect_data(
        dlg, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer p) {
          auto* f = static_cast<std::function<void(bool)>*>(p);
          auto answer = std::move(*f);
          *f = nullptr;
          gtk_widget_destroy(GTK_WIDGET(dialog));
          if (answer) answer(response == GTK_RESPONSE_OK);
        }),
        fn, [](gpointer p, GClosure*) { delete static_cast<std::function<void(bool)>*>(p); }, GConnectFlags(0));
    gtk_widget_show_all(dlg);
  };
  if (impl_->on_main()) {
    open();
  } else {
    (void)impl_->post(std::move(open));
  }
}

Status GtkShell::register_hotkey(const HotKey& key) {
  return impl_->main_status([&]() -> Status {
    for (const auto& g : impl_->grabs) {
      if (g.key.mods == key.mods && g.key.key == key.key) return fail("hot key already registered");
    }
    auto sym = gtk::keysym_for_code(key.key);
    if (!sym) return fail("unknown key " + key.key);
    GdkDisplay* display = gdk_display_get_default();
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    KeyCode code = XKeysymToKeycode(x, *sym);
    if (code == 0) return fail("no key for " + key.key);
    unsigned mods = gtk::x_modifiers(key.mods);
    Window root = DefaultRootWindow(x);
    gdk_x11_display_error_trap_push(display);
    for (unsigned extra : gtk::kIgnoredLockMasks) XGrabKey(x, code, mods | extra, root, False, GrabModeAsync, GrabModeAsync);
    XSync(x, False);
    if (gdk_x11_display_error_trap_pop(display) != 0) {
      gdk_x11_display_error_trap_push(display);
      for (unsigned extra : gtk::kIgnoredLockMasks) XUngrabKey(x, code, mods | extra, root);
      gdk_x11_display_error_trap_pop_ignored(display);
      return fail("the key combination is taken by another program");
    }
    impl_->grabs.push_back(Grab{key, code, mods});
    return ok();
  });
}

Status GtkShell::unregister_hotkey(const HotKey& key) {
  return impl_->main_status([&]() -> Status {
    for (auto it = impl_->grabs.begin(); it != impl_->grabs.end(); ++it) {
      if (it->key.mods != key.mods || it->key.key != key.key) continue;
      GdkDisplay* display = gdk_display_get_default();
      Display* x = GDK_DISPLAY_XDISPLAY(display);
      gdk_x11_display_error_trap_push(display);
      for (unsigned extra : gtk::kIgnoredLockMasks) XUngrabKey(x, it->keycode, it->mods | extra, DefaultRootWindow(x));
      gdk_x11_display_error_trap_pop_ignored(display);
      impl_->grabs.erase(it);
      return ok();
    }
    return fail("hot key not registered");
  });
}

Result<std::vector<std::string>> GtkShell::current_deep_links() {
  const auto& a = impl_->argv;
  return gtk::deep_links_in(std::vector<std::string>(a.begin() + (a.empty() ? 0 : 1), a.end()));
}

Status GtkShell::open_url(const std::string& url) {
  // Handed over as one argument, never through a shell; a leading "-" would read as an option.
  if (url.empty() || url[0] == '-') return fail("not a URL: " + url);
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
  GError* err = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err)) {
    std::string msg = err ? err->message : "xdg-open failed";
    if (err) g_error_free(err);
    return fail(msg);
  }
  return ok();
}

Status GtkShell::request_accessibility() {
  return impl_->main_status([]() -> Status {
    GError* err = nullptr;
    auto failed = [&err](const char* what) {
      std::string msg = err ? err->message : what;
      g_clear_error(&err);
      return fail(msg);
    };
    // The accessibility bus's own switch, the one toolkits read to decide whether to expose their
    // text; the desktop keeps it. Nothing waits for the answer: the bus may first have to start.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) return failed("no session bus");
    g_dbus_connection_call(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                           g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           [](GObject* source, GAsyncResult* res, gpointer) {
                             if (GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr)) {
                               g_variant_unref(v);
                             }
                             g_object_unref(source);
                           },
                           nullptr);

    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    auto entry = gtk::accessibility_settings_entry(current ? current : "");
    if (!entry) return ok();
    GDesktopAppInfo* info = g_desktop_app_info_new(entry->c_str());
    if (!info) return ok();  // that desktop's settings are not installed
    GdkAppLaunchContext* ctx = gdk_display_get_app_launch_context(gdk_display_get_default());
    bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, G_APP_LAUNCH_CONTEXT(ctx), &err);
    g_object_unref(ctx);
    g_object_unref(info);
    return launched ? ok() : failed("the accessibility settings did not start");
  });
}

}  // namespace wsp
