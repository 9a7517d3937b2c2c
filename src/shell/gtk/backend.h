#pragma once
// The GTK backend's state and what each of its files provides (the file named beside each part). Only
// the files of src/shell/gtk/ include this; GTK, WebKit and X11 headers go no further.

// clang-format off
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>
#include <libayatana-appindicator/app-indicator.h>
#include <X11/XKBlib.h>
#undef Status
// clang-format on

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/app_context.h"
#include "shell/gtk/gobject.h"
#include "shell/gtk/main_loop.h"
#include "shell/shell.h"
#include "shell/gtk/page_listeners.h"
#include "shell/gtk/single_instance.h"

namespace wsp::gtk {

inline constexpr const char* kScheme = "wisplet-app";
inline constexpr const char* kOrigin = "wisplet-app://localhost/";
inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

inline bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// WSP_SHELL_TRACE=1 writes the page bus traffic to standard error (page_bus.cpp).
bool tracing();
void trace(const std::string& line);

struct Backend;

// ---- main loop and task pool: MainLoop (main_loop.h) ----------------------------------------------

// ---- one window with its web view (windows.cpp; page_bus.cpp for its listeners) ---------------------

struct Win {
  std::string label;
  GtkWidget* window = nullptr;  // owned by GTK's list of toplevels until destroyed
  WebKitWebView* view = nullptr;  // made with its page, which may wait (see GtkWindows::create)
  GRef<WebKitUserContentManager> ucm;
  Connection messages;   // the page's requests; gone before the window is
  Connection documents;  // a new document clears the listeners
  bool transparent = false;
  bool decorations = true;
  bool popup = false;
  bool overlay = false;
  bool click_through = false;
  bool shown = false;  // shown by the caller; a transparent one is mapped only on a composited screen
  unsigned functions = 0;  // GdkWMFunction bits for the frame
  PageListeners listeners;
  std::string pending;  // delivery calls not yet sent to the page
  guint frame_send = 0;  // the tick of the window's frame clock that sends `pending` (page_bus.cpp)
  std::string page;  // what the view loads, once it is made (see GtkWindows::create)
  gint64 reloaded_at = 0;  // monotonic µs of the last load after its web process died
  Backend* backend = nullptr;
};

// ---- the concepts of the seam ------------------------------------------------------------------------

class GtkWindows : public Windows {  // windows.cpp
 public:
  explicit GtkWindows(Backend& b) : b_(b) {}
  // Raises the overlays again when another window comes up or changes its place (from the root filter).
  void on_root_event(XEvent* ev);

 private:
  void do_set_event_handler(WindowEventHandler handler) override;
  Status do_build(const std::string& label, const WindowOptions& options) override;
  bool do_exists(const std::string& label) override;
  std::optional<WindowFacts> do_facts(const std::string& label) override;
  Status do_set_position(const std::string& label, double x, double y) override;
  Status do_set_size(const std::string& label, double w, double h) override;
  Status do_set_ignore_cursor_events(const std::string& label, bool ignore) override;
  Status do_make_overlay(const std::string& label) override;
  Status do_show(const std::string& label) override;
  Status do_hide(const std::string& label) override;
  Status do_focus(const std::string& label) override;
  Status do_destroy(const std::string& label) override;

  Status on_window(const std::string& label, const std::function<Status(Win&)>& fn);
  Status create(const std::string& label, const WindowOptions& o);
  void window_event(const std::string& label, WindowEvent::Kind kind);
  void remove(const std::string& label);
  void apply_input_shape(Win& w);
  void schedule_raise();
  void raise_overlays();
  void map(Win& w);
  // Makes the window's view and loads its page, unless done before.
  void load(Win& w);
  // Loads the pages held back at start-up, at once or in `ms` (the sooner of two calls wins).
  void release_held_pages();
  void release_held_pages_in(guint ms);
  // Whether the screen is composited now (said once on standard error while it is not).
  bool composited();

  Backend& b_;
  WindowEventHandler handler_;
  guint raise_source_ = 0;
  bool watching_ = false, screen_composited_ = false, said_ = false;
  bool released_ = false;  // pages are no longer held back
  guint release_source_ = 0;
};

class GtkDesktop : public Desktop {  // desktop.cpp
 public:
  // Our own connection for the queries, which any thread may make; on the main thread, after GDK has
  // opened its display.
  void open();

 private:
  std::vector<DisplayInfo> do_displays() override;
  std::optional<DisplayInfo> do_main_display() override;
  std::unique_ptr<PointerSource> do_open_pointer_source() override;
  bool do_walk_on_screen_windows(const WindowVisitor& visit) override;
  std::optional<std::vector<Json>> do_window_by_number(std::uint32_t number) override;
  std::optional<std::string> do_front_app_id() override;
  double refresh_scale();

  std::mutex m_;
  Display* query_ = nullptr;  // guarded by m_
  std::thread::id main_;
  std::shared_ptr<std::atomic<double>> scale_ = std::make_shared<std::atomic<double>>(1.0);  // shared with the pointer sources
};

class GtkTray : public Tray {  // tray.cpp
 public:
  explicit GtkTray(Backend& b) : b_(b) {}

 private:
  struct Icon {
    AppIndicator* indicator = nullptr;
    std::function<void(const std::string&)> on_menu_event;
  };
  Status do_create(TraySpec spec) override;
  bool do_exists(const std::string& id) override;
  Status do_set_menu(const std::string& id, const Menu& menu) override;
  Status fill_menu(Icon& icon, const Menu& menu);

  Backend& b_;
  std::filesystem::path tray_folder_;                   // where the icons' images go; main thread only
  std::map<std::string, std::unique_ptr<Icon>> icons_;  // main thread only
  std::mutex ids_m_;
  std::set<std::string> ids_;  // what exists() answers from any thread
};

class GtkHotKeys : public HotKeys {  // hotkeys.cpp
 public:
  explicit GtkHotKeys(Backend& b) : b_(b) {}
  // Presses and releases of our grabs (from the root filter); true when the event was one.
  bool on_root_event(XEvent* ev);

 private:
  struct Grab {
    HotKey key;
    unsigned keycode = 0;
    unsigned mods = 0;
  };
  void do_set_handler(HotKeyHandler handler) override;
  bool do_registered(const HotKey& key) override;
  Status do_register(const HotKey& key) override;
  Status do_unregister(const HotKey& key) override;

  Backend& b_;
  HotKeyHandler handler_;
  std::vector<Grab> grabs_;         // main thread only
  std::map<unsigned, HotKey> held_;  // grabbed keys that are down, by key code
};

class GtkSystem : public System {  // system.cpp; dialogs in dialogs.cpp
 public:
  explicit GtkSystem(Backend& b) : b_(b) {}

 private:
  Result<bool> do_autostart_enabled() override;
  Status do_set_autostart(bool enabled) override;
  void do_message_dialog(const DialogSpec& spec, std::function<void(bool ok)> on_answer) override;
  Status do_open_url(const std::string& url) override;
  Result<std::vector<std::string>> do_current_deep_links() override;
  Status do_request_accessibility() override;
  Result<bool> do_accessibility_enabled() override;
  Status do_set_accessibility_enabled(bool on) override;

  Backend& b_;
};

// ---- everything together (gtk_shell.cpp) -------------------------------------------------------------

struct Backend {
  explicit Backend(std::vector<std::string> a)
      : argv(std::move(a)), windows(*this), tray(*this), hotkeys(*this), system(*this) {}

  std::vector<std::string> argv;  // program name first
  MainLoop loop;
  std::optional<AppContext> context;

  CommandHandler command_handler;
  std::function<void(std::vector<std::string>, std::string)> second_instance_handler;
  std::function<void()> termination_handler;

  // Native listeners of the page bus (page_bus.cpp).
  std::mutex listeners_m;
  std::map<ListenerId, std::pair<std::string, EventHandler>> native_listeners;
  ListenerId next_listener = 1;
  bool flush_scheduled = false;

  // The windows by label and what every view shares; main thread only (windows.cpp, scheme.cpp).
  std::map<std::string, std::unique_ptr<Win>> wins;
  GRef<WebKitSettings> web_settings;
  GRef<WebKitSettings> overlay_settings;  // overlays' views: rendered in software, without compositing
  GRef<WebKitWebView> first_view;  // later views are related to it and share its web process

  // The single instance (instance.cpp).
  SingleInstance instance;
  std::unique_ptr<HandoverReader> handovers;  // after `instance`: goes before its socket is closed
  std::filesystem::path instance_folder;

  GtkWindows windows;
  GtkDesktop desktop;
  GtkTray tray;
  GtkHotKeys hotkeys;
  GtkSystem system;

  std::optional<int> exit_code;
  std::optional<std::string> setup_error;
  std::function<Status()> setup;

  Win* find(const std::string& label) {
    auto it = wins.find(label);
    return it == wins.end() ? nullptr : it->second.get();
  }
};

// ---- the page bus (page_bus.cpp) ---------------------------------------------------------------------

// Queues `name` for every page listener that `to` reaches; sent in one script per page, in order.
void deliver_pages(Backend& b, const EventTarget& to, const std::string& name, const std::string& payload_json);
void deliver_native(Backend& b, const std::string& name, const std::string& payload, const std::string& label);
// The script interface injected into every frame of the window's pages, and its requests handled.
void attach_page_bus(Backend& b, Win& w);

// ---- our URL scheme and what may load in our views (scheme.cpp) --------------------------------------

// The scheme served from the page table, a secure context, and the views' shared settings.
void register_scheme(Backend& b);
// Only our own pages may ever run in our views.
void attach_navigation_policy(Win& w);

// ---- the single instance (instance.cpp) ---------------------------------------------------------------

// Becomes the running instance, or hands the arguments to the running one; true after a hand-over.
Result<bool> claim_instance(Backend& b);
// Later launches' hand-overs, read off the main thread and delivered on it.
void listen_for_handovers(Backend& b);

// ---- links of the descriptor's schemes (system.cpp) ---------------------------------------------------

// The schemes the descriptor gives the deep-link plug-in.
std::vector<std::string> deep_link_schemes(const Backend& b);
// Keeps the program's desktop entry for those schemes in the user's applications folder and makes it
// the default handler of their links. Best effort: a failure is one line on standard error.
void register_link_handler(const Backend& b);

// ---- the accessibility bus (system.cpp) ---------------------------------------------------------------

// Has the accessibility bus started, where it is not running yet, without waiting for it.
void wake_accessibility_bus(Backend& b);

}  // namespace wsp::gtk
