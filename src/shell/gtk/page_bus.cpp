// The event bus between native code and the pages: delivery to the pages' listeners in one script per
// page, the pages' requests through one script message handler with a reply, and the shell's own
// event commands.

#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "base/json_read.h"
#include "config/grants.h"
#include "shell/gtk/backend.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/overlay_paint.h"

namespace wsp::gtk {

bool tracing() {
  static const bool on = [] {
    const char* v = std::getenv("WSP_SHELL_TRACE");
    return v && *v && std::string_view(v) != "0";
  }();
  return on;
}

// One line per listen, page emit and delivery, so that end-to-end tests see what reached which page.
void trace(const std::string& line) {
  if (!tracing()) return;
  std::string l = "wsp-trace: " + line + "\n";
  (void)!::write(2, l.data(), l.size());
}

namespace {

// Everything queued for a page since it was last sent goes in one script, in the order it was sent.
void send_pending(Win& w) {
  // A held window has no view yet; what waits for it stays.
  if (w.pending.empty() || !w.view) return;
  std::string script;
  script.swap(w.pending);
  webkit_web_view_evaluate_javascript(w.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void flush(Backend& b) {
  b.flush_scheduled = false;
  for (auto& [label, w] : b.wins) {
    if (!w->frame_send) send_pending(*w);
  }
}

void schedule_flush(Backend& b) {
  if (b.flush_scheduled) return;
  b.flush_scheduled = true;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        flush(*static_cast<Backend*>(p));
        return G_SOURCE_REMOVE;
      },
      &b, nullptr);
}

// An overlay's page draws at most once a frame while the pointer moves faster than that, and every
// script costs a round trip to the web process and a compile there: what is sent to a shown overlay
// waits for the next frame of its window's clock and goes in one script, at most one frame late.
constexpr std::size_t kFrameBatchBytes = 64 * 1024;

bool sends_at_frames(const Win& w) { return w.popup && w.view && gtk_widget_get_mapped(w.window); }

// The tick also takes what other threads emitted for this frame (MainLoop::post_lazy) and stays for the
// frame after one that sent something, so that while the pointer moves the pointer thread's emits
// never wake the main thread: the next frame takes them.
struct FrameSend {
  Backend* b;
  Win* w;
  bool released = false;
};

void schedule_frame_send(Backend& b, Win& w) {
  if (w.frame_send) return;
  b.loop.hold_frame_drain();
  w.frame_send = gtk_widget_add_tick_callback(
      w.window,
      [](GtkWidget*, GdkFrameClock*, gpointer p) -> gboolean {
        auto* f = static_cast<FrameSend*>(p);
        f->b->loop.drain_lazy();  // only queues deliveries: this window stays
        if (!f->w->pending.empty()) {
          send_pending(*f->w);
          return G_SOURCE_CONTINUE;
        }
        if (!f->b->loop.try_release_frame_drain()) return G_SOURCE_CONTINUE;
        f->released = true;
        f->w->frame_send = 0;
        return G_SOURCE_REMOVE;
      },
      new FrameSend{&b, &w},
      [](gpointer p) {
        // Also when the window is hidden or destroyed: what waited for its frames then goes at once.
        auto* f = static_cast<FrameSend*>(p);
        if (!f->released) f->b->loop.release_frame_drain();
        delete f;
      });
}

// A hidden window's clock may stop: what waits for its next frame goes at once.
void cancel_frame_send(Backend& b, Win& w) {
  if (!w.frame_send) return;
  gtk_widget_remove_tick_callback(w.window, std::exchange(w.frame_send, 0));
  schedule_flush(b);
}

// A reply that may be given later, from any thread; given on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  GRef<JSCContext> ctx;
};

void send_reply(const PendingReply& p, bool ok, const Json& value) {
  Json r = {{"ok", ok}, {"value", value}};
  std::string text = r.dump(-1, ' ', false, Json::error_handler_t::replace);
  auto v = GRef<JSCValue>::adopt(jsc_value_new_string(p.ctx.get(), text.c_str()));
  webkit_script_message_reply_return_value(p.reply, v.get());
  webkit_script_message_reply_unref(p.reply);
}

void shell_command(Backend& b, Win& w, const std::string& cmd, const Json& args, const Responder& r) {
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
    auto value = read_json(*payload);
    if (!value) return bad("payload");
    std::string clean = payload_text(*value);
    if (tracing()) trace("emit " + w.label + " " + *name + " " + clean);
    if (cmd == "plugin:event|emit") {
      deliver_pages(b, EventTarget::any(), *name, clean);
      deliver_native(b, *name, *payload, w.label);
    } else {
      auto target = text_arg("target");
      if (!target) return bad("target");
      deliver_pages(b, EventTarget::to_label(*target), *name, clean);
    }
    r.resolve(nullptr);
    return;
  }
  r.reject("command " + cmd + " is not available in this shell");
}

void handle_message(Backend& b, Win& w, const std::string& text, Responder r) {
  // Bounded: the JSON library recurses once per level when it parses, copies and writes a value.
  auto read = read_json(text);
  Json msg = read ? std::move(*read) : Json();
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    r.reject("malformed request");
    return;
  }
  std::string cmd = msg["cmd"].get<std::string>();
  Json args = msg.contains("args") ? msg["args"] : Json::object();
  if (starts_with(cmd, "plugin:")) {
    const char* uri = webkit_web_view_get_uri(w.view);
    bool local = uri && starts_with(uri, kOrigin);
    if (!b.context || !command_allowed(b.context->grants, cmd, w.label, local)) {
      r.reject(cmd + " not allowed on window \"" + w.label + "\"");
      return;
    }
    shell_command(b, w, cmd, args, r);
    return;
  }
  CommandRequest req;
  req.name = cmd;
  req.args = std::move(args);
  req.window_label = w.label;
  req.responder = r;
  bool handled = b.command_handler && b.command_handler(req);
  if (!handled) r.reject("command " + cmd + " not found");
}

// An overlay's window may move the drawn cursor itself (carry.h): it follows the pointer its page
// hears, and stops where its page hides the cursor.
void tell_pointer(Win& w, const std::string& payload_json) {
  auto v = read_json(payload_json);
  if (!v || !v->is_object()) return;
  auto x = v->find("x"), y = v->find("y");
  if (x == v->end() || y == v->end() || !x->is_number() || !y->is_number()) return;
  overlay_pointer(w.window, x->get<double>(), y->get<double>());
}

}  // namespace

void deliver_pages(Backend& b, const EventTarget& to, const std::string& name, const std::string& payload_json) {
  bool any = false;
  for (auto& [label, w] : b.wins) {
    auto ids = w->listeners.reached(to, name);
    if (ids.empty()) continue;
    if (w->popup && name == "wsp:cursor") tell_pointer(*w, payload_json);
    if (w->popup && (name == "wsp:leave" || (name == "wsp:enabled" && payload_json == "false"))) {
      overlay_cursor_hides(w->window);
    }
    w->pending += delivery_script(name, payload_json, ids);
    if (sends_at_frames(*w)) {
      // A burst far beyond what a frame shows goes at once: one huge script runs slower than its parts.
      if (w->pending.size() >= kFrameBatchBytes) send_pending(*w);
      schedule_frame_send(b, *w);
    } else {
      any = true;
    }
    if (tracing()) trace("deliver " + label + " " + name + " " + payload_json);
  }
  if (any) schedule_flush(b);
}

void deliver_native(Backend& b, const std::string& name, const std::string& payload, const std::string& label) {
  std::vector<EventHandler> hs;
  {
    std::lock_guard<std::mutex> l(b.listeners_m);
    for (auto& [id, e] : b.native_listeners) {
      if (e.first == name) hs.push_back(e.second);
    }
  }
  PageEvent ev{name, payload, label};
  for (auto& h : hs) h(ev);
}

void attach_page_bus(Backend& b, Win& w) {
  w.ucm = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  std::string script = bridge_script(w.label, w.popup);
  WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w.ucm.get(), us);
  webkit_user_script_unref(us);
  webkit_user_content_manager_register_script_message_handler_with_reply(w.ucm.get(), kMessageHandler, nullptr);
  Win* win = &w;
  Backend* backend = &b;
  gulong id = connect<gboolean(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*)>(
      w.ucm.get(), "script-message-with-reply-received::wsp",
      [backend, win](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply) -> gboolean {
        if (!jsc_value_is_string(value)) {
          webkit_script_message_reply_return_error_message(reply, "requests are JSON text");
          return TRUE;
        }
        std::string text = take_string(jsc_value_to_string(value));
        PendingReply pending{webkit_script_message_reply_ref(reply), GRef<JSCContext>::ref(jsc_value_get_context(value))};
        MainLoop* loop = &backend->loop;
        Responder r([loop, pending](bool ok, Json v) {
          if (loop->on_main()) {
            send_reply(pending, ok, v);
          } else {
            // A reply after the loop has ended has nobody to go to.
            (void)loop->post([pending, ok, v = std::move(v)] { send_reply(pending, ok, v); });
          }
        });
        handle_message(*backend, *win, text, std::move(r));
        return TRUE;
      });
  w.messages = Connection(w.ucm.get(), id);
  if (w.popup) {
    connect<void(GtkWidget*)>(w.window, "unmap", [backend, win](GtkWidget*) { cancel_frame_send(*backend, *win); });
  }
}

}  // namespace wsp::gtk
