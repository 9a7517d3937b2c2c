// The shell's life cycle: the start-up of the backend in its order, the loop, exit and restart; and
// the calls that go straight to the backend's parts.

#include "shell/gtk/gtk_shell.h"

// First: the platform headers, with X11's Status macro gone.
#include "shell/gtk/backend.h"

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/os_error.h"
#include "shell/environment.h"
#include "shell/gtk/x11.h"
#include "shell/gtk/xdg.h"
#include "updater/http_updater.h"
#include "updater/install.h"

namespace wsp {

using gtk::Backend;

GtkShell::GtkShell(std::vector<std::string> argv) : b_(std::make_unique<Backend>(std::move(argv))) {
  // Before any other Xlib call: the pointer thread and the query connection use Xlib off the main thread.
  XInitThreads();
  // Software GL (llvmpipe) splits every frame over one thread per core; for the small regions a
  // composited page redraws, waking them costs more than the drawing (an overlay's brand pack at rest,
  // when overlays were composited: 32 -> 18 % of a core with two). Before Mesa is loaded here or in
  // WebKit's processes, which inherit it; a value the user set stays. Programs started for the user get
  // the environment as the user had it (shell/environment.h).
  set_own_variable("LP_NUM_THREADS", "2", false);
  // No GL in this process on the way to the first cursor. On X11 gtk_init probes GLX for the visuals GL
  // would like (GDK's GL serves GL widgets: we have none), and as its context is made WebKit probes
  // GDK's GL and its own EGL, for composited views: overlays paint in software, and the settings page
  // is painted the same way without them. Each probe loads the GL stack (Mesa and LLVM on software
  // GL); without them it loads once, later, while the web process starts (which loads its own either
  // way). What the user set for GDK's GL stays, and with it WebKit's own probes.
  if (!std::getenv("GDK_GL")) {
    set_own_variable("GDK_GL", "disable", true);
    set_own_variable("WEBKIT_DISABLE_DMABUF_RENDERER", "1", false);
  }
}

// Detached threads (pointer, watchers, tasks) may still reach the shell while the process ends, so its
// state is left in place rather than torn down under them.
GtkShell::~GtkShell() { (void)b_.release(); }

Windows& GtkShell::do_windows() { return b_->windows; }
Desktop& GtkShell::do_desktop() { return b_->desktop; }
Tray& GtkShell::do_tray() { return b_->tray; }
HotKeys& GtkShell::do_hotkeys() { return b_->hotkeys; }
System& GtkShell::do_system() { return b_->system; }

void GtkShell::do_set_command_handler(CommandHandler handler) { b_->command_handler = std::move(handler); }
void GtkShell::do_set_second_instance_handler(std::function<void(std::vector<std::string>, std::string)> handler) {
  b_->second_instance_handler = std::move(handler);
}
void GtkShell::do_set_termination_handler(std::function<void()> handler) { b_->termination_handler = std::move(handler); }

Status GtkShell::do_run(const AppContext& context, std::function<Status()> setup) {
  Backend& b = *b_;
  b.context = context;

  // 1. One instance: a second launch hands over before it touches the display.
  auto forwarded = gtk::claim_instance(b);
  if (!forwarded) return fail(forwarded.error());
  if (*forwarded) return ok();
  // Asked to end: the program's own way out, which puts back what it changed on the desktop.
  for (int sig : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        sig,
        [](gpointer p) -> gboolean {
          auto* self = static_cast<Backend*>(p);
          if (self->termination_handler) {
            self->termination_handler();
          } else {
            self->exit_code = 0;
            self->loop.quit();
          }
          return G_SOURCE_CONTINUE;
        },
        &b);
  }
  gtk::wake_accessibility_bus(b);

  // 2. The display.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* disp = std::getenv("DISPLAY");
    return fail(std::string("cannot open the display ") + (disp ? disp : "(DISPLAY is not set)"),
                ErrorKind::Unavailable);
  }
  gtk::install_error_filter();
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return fail("Wisplet needs an X11 display", ErrorKind::Unavailable);
  b.desktop.open();
  XkbSetDetectableAutoRepeat(GDK_DISPLAY_XDISPLAY(display), True, nullptr);

  // 3. Pages: our scheme, served from the page table, a secure context.
  gtk::register_scheme(b);
  if (!context.default_icon.pixels.empty()) {
    auto* copy = new std::vector<std::uint8_t>(context.default_icon.pixels);
    auto icon = gtk::GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
        copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(context.default_icon.width),
        static_cast<int>(context.default_icon.height), static_cast<int>(context.default_icon.width * 4),
        [](guchar*, gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, copy));
    gtk_window_set_default_icon(icon.get());
  }

  // 4. Root window: restacking (to keep overlays on top) and grabbed keys.
  GdkWindow* root = gdk_get_default_root_window();
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_SUBSTRUCTURE_MASK));
  gdk_window_add_filter(
      root,
      [](GdkXEvent* xev, GdkEvent*, gpointer p) -> GdkFilterReturn {
        auto& self = *static_cast<Backend*>(p);
        auto* ev = static_cast<XEvent*>(xev);
        if (self.hotkeys.on_root_event(ev)) return GDK_FILTER_REMOVE;
        self.windows.on_root_event(ev);
        return GDK_FILTER_CONTINUE;
      },
      &b);

  // 5. Hand-overs from later launches.
  gtk::listen_for_handovers(b);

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
    if (auto st = windows().build(spec.label, o); !st) return st;
  }

  // 7. Setup once the loop runs, then the loop.
  b.setup = std::move(setup);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* self = static_cast<Backend*>(p);
        Status st = self->setup ? self->setup() : ok();
        if (!st) {
          self->setup_error = st.error().message;
          self->loop.quit();
        } else if (!self->exit_code) {
          // Links of our schemes opened anywhere on the desktop start us, and so reach this instance;
          // only a program that has come up takes them over.
          gtk::register_link_handler(*self);
        }
        return G_SOURCE_REMOVE;
      },
      &b, nullptr);
  b.loop.run();

  if (b.exit_code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(*b.exit_code);
  }
  if (b.setup_error) return fail(*b.setup_error);
  return ok();
}

void GtkShell::do_exit(int code) {
  Backend* b = b_.get();
  auto quit = [b, code] {
    b->exit_code = code;
    b->loop.quit();
  };
  if (b->loop.on_main()) {
    quit();
  } else if (!b->loop.post(quit)) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
  }
}

Status GtkShell::do_restart() {
  Backend* b = b_.get();
  return b->loop.status([b]() -> Status {
    auto running = gtk::program_path();
    if (!running) return fail(running.error());
    // An install's launcher starts what `current` names, the new version after an update.
    std::filesystem::path prog = updater::launcher_of(*running);
    std::vector<char*> args;
    for (auto& a : b->argv) args.push_back(a.data());
    args.push_back(nullptr);
    // The environment this program was started with, so that the new one sets its own again.
    ChildEnvironment env;
    std::fflush(stdout);
    std::fflush(stderr);
    ::execve(prog.c_str(), args.data(), env.envp());
    return fail(os_error_text(errno));
  });
}

Result<std::unique_ptr<Updater>> GtkShell::do_updater() {
  if (!b_->context) return fail("the shell is not running", ErrorKind::Unavailable);
  auto settings = b_->context->plugins.find("updater");
  if (settings == b_->context->plugins.end()) return fail("the descriptor has no updater settings", ErrorKind::NotFound);
  auto running = gtk::program_path();
  if (!running) return fail(running.error());
  auto u = updater::HttpUpdater::from_settings(settings->second, b_->context->version, *running);
  if (!u) return fail(u.error());
  return std::unique_ptr<Updater>(std::move(*u));
}

bool GtkShell::do_is_main_thread() const { return b_->loop.on_main(); }

Status GtkShell::do_post(std::function<void()> work) { return b_->loop.post(std::move(work)); }

Status GtkShell::do_run_on_main(std::function<void()> work) {
  bool ran = b_->loop.value<bool>(
      [work = std::move(work)]() mutable {
        work();
        return true;
      },
      false);
  if (!ran) return fail("the main loop has ended", ErrorKind::Unavailable);
  return ok();
}

void GtkShell::do_spawn_task(std::function<void()> work) { b_->loop.spawn(std::move(work)); }

Status GtkShell::do_emit(const EventTarget& target, const std::string& name, const Json& payload) {
  std::string text = gtk::payload_text(payload);
  Backend* b = b_.get();
  if (b->loop.on_main()) {
    gtk::deliver_pages(*b, target, name, text);
    return ok();
  }
  return b->loop.post_lazy([b, target, name, text = std::move(text)] { gtk::deliver_pages(*b, target, name, text); });
}

ListenerId GtkShell::do_listen(const std::string& name, EventHandler handler) {
  std::lock_guard<std::mutex> l(b_->listeners_m);
  ListenerId id = b_->next_listener++;
  b_->native_listeners[id] = {name, std::move(handler)};
  return id;
}

void GtkShell::do_unlisten(ListenerId id) {
  std::lock_guard<std::mutex> l(b_->listeners_m);
  b_->native_listeners.erase(id);
}

Result<std::filesystem::path> GtkShell::do_config_dir() {
  auto home = gtk::config_home();
  if (!home) return home;
  std::string id = b_->context ? b_->context->identifier : std::string("com.wisplet.desktop");
  return *home / id;
}

Result<std::filesystem::path> GtkShell::do_resource_dir() {
  auto p = gtk::program_path();
  if (!p) return p;
  return p->parent_path();
}

}  // namespace wsp
