// wsp_shell_probe: the real GTK shell with fixture pages, for the end-to-end tests. It builds overlay
// windows the way the core does, answers its pages' reports on standard output, and takes commands on
// standard input (one per line) to read the pointer, the displays and other programs' windows, to grab
// hot keys and to push events. Mode "click-target" is a plain X window of another program that reports
// clicks; mode "grab-key" is another program holding a key grab; mode "cursor" prints the server's
// current cursor image as XFixes reports it; mode "contract" runs the seam's contract cases on the real
// shell and ends with status 0 when all of them hold; mode "first-drawn" waits for the first pixels drawn
// near a point of the screen; mode "grab" holds a pointer grab as another program's menu does; mode
// "xsettings" plays a desktop's settings daemon.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#undef Status

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "config/app_context.h"
#include "contract/shell_contract.h"
#include "shell/gtk/gtk_shell.h"

namespace wsp {
const PageTable& probe_page_table();
}

namespace {

std::mutex out_m;
std::atomic<std::int64_t> flood_started_us{0};

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void say(const std::string& line) {
  std::lock_guard<std::mutex> l(out_m);
  std::cout << line << std::endl;
}

// The cursor image the server shows now, as XFixes reports it: size and count of visible pixels.
int cursor_image() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  XFixesCursorImage* c = XFixesGetCursorImage(dpy);
  if (!c) return 1;
  int visible = 0;
  for (int i = 0; i < c->width * c->height; ++i) {
    if ((c->pixels[i] >> 24) & 0xff) ++visible;
  }
  std::printf("cursor %dx%d %d\n", c->width, c->height, visible);
  return 0;
}

// Watches the square of side 2 * half around (x, y) on the root window (what the compositor shows) and
// prints "drawn <ms since the epoch>" once at least 16 of its pixels differ from what it held when the
// watch began ("watching" says when that was); "none" after timeout_ms.
int first_drawn(int x, int y, int half, int timeout_ms) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  Window root = DefaultRootWindow(dpy);
  auto grab = [&] {
    return XGetImage(dpy, root, x - half, y - half, static_cast<unsigned>(2 * half), static_cast<unsigned>(2 * half),
                     AllPlanes, ZPixmap);
  };
  XImage* base = grab();
  if (!base) return 1;
  say("watching");
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    XImage* now = grab();
    int differ = 0;
    for (int j = 0; now && j < 2 * half; ++j) {
      for (int i = 0; i < 2 * half; ++i) differ += XGetPixel(now, i, j) != XGetPixel(base, i, j);
    }
    if (now) XDestroyImage(now);
    if (differ >= 16) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
      say("drawn " + std::to_string(ms.count()));
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  say("none");
  return 1;
}

// What a window manager's close button does: WM_DELETE_WINDOW to the window.
int delete_window(unsigned long id) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = id;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, id, False, NoEventMask, &ev);
  XCloseDisplay(dpy);
  return 0;
}

// A window of "another program" that reports where it was clicked. With `extras` it also plays the
// window manager's part for itself: its pid, class and half opacity, and the root's active window.
int click_target(int x, int y, int w, int h, bool extras) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  XSetWindowAttributes a{};
  a.background_pixel = 0x3050a0;
  a.event_mask = ButtonPressMask | ExposureMask | StructureNotifyMask;
  Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
  XStoreName(dpy, win, "click-target");
  if (extras) {
    XClassHint hint{const_cast<char*>("clicktarget"), const_cast<char*>("ClickTarget")};
    XSetClassHint(dpy, win, &hint);
    long pid = static_cast<long>(::getpid());
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    long opacity = 0x80000000L;
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_WINDOW_OPACITY", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&opacity), 1);
    long active = static_cast<long>(win);
    XChangeProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&active), 1);
  }
  XMapRaised(dpy, win);
  XFlush(dpy);
  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == MapNotify) say("target mapped " + std::to_string(win));
    if (ev.type == ButtonPress) {
      say("target press " + std::to_string(ev.xbutton.x_root) + " " + std::to_string(ev.xbutton.y_root));
    }
  }
}

// Another program holding an active pointer grab (as an open menu or a drag does) until it is ended.
int grab_pointer() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  XSetWindowAttributes a{};
  a.override_redirect = True;
  Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                             CWOverrideRedirect, &a);
  XMapWindow(dpy, win);
  XSync(dpy, False);
  int r = GrabNotViewable;
  for (int i = 0; i < 100 && r != GrabSuccess; ++i) {
    r = XGrabPointer(dpy, win, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync, None, None,
                     CurrentTime);
    if (r != GrabSuccess) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (r != GrabSuccess) return 1;
  say("grabbed");
  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == ButtonPress) say("grab press " + std::to_string(ev.xbutton.button));
  }
}

// An XSETTINGS manager, as a desktop's settings daemon is: lines "NAME VALUE" on standard input set
// integer settings (Gdk/WindowScalingFactor, Xft/DPI, ...), published at once.
int xsettings_manager() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  Window root = DefaultRootWindow(dpy);
  Window win = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
  Atom selection = XInternAtom(dpy, "_XSETTINGS_S0", False);
  Atom prop = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
  std::map<std::string, std::int32_t> values;
  std::uint32_t serial = 0;
  auto publish = [&] {
    std::string data;
    auto card32 = [&data](std::uint32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); };
    const std::uint16_t one = 1;
    data += *reinterpret_cast<const char*>(&one) == 1 ? '\0' : '\1';  // LSBFirst or MSBFirst
    data.append(3, '\0');
    card32(serial);
    card32(static_cast<std::uint32_t>(values.size()));
    for (const auto& [name, v] : values) {
      data += '\0';  // integer
      data += '\0';
      auto len = static_cast<std::uint16_t>(name.size());
      data.append(reinterpret_cast<const char*>(&len), 2);
      data += name;
      data.append((4 - name.size() % 4) % 4, '\0');
      card32(serial);
      card32(static_cast<std::uint32_t>(v));
    }
    XChangeProperty(dpy, win, prop, prop, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
    ++serial;
    XFlush(dpy);
  };
  publish();
  XSetSelectionOwner(dpy, selection, win, CurrentTime);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = root;
  ev.xclient.message_type = XInternAtom(dpy, "MANAGER", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = static_cast<long>(selection);
  ev.xclient.data.l[2] = static_cast<long>(win);
  XSendEvent(dpy, root, False, StructureNotifyMask, &ev);
  XFlush(dpy);
  say("xsettings up");
  std::string name;
  std::int32_t value = 0;
  while (std::cin >> name >> value) {
    values[name] = value;
    publish();
    say("xsettings " + name + " " + std::to_string(value));
  }
  return 0;
}

std::uint32_t mods_from(const std::string& text) {
  std::uint32_t m = 0;
  std::stringstream ss(text);
  std::string part;
  while (std::getline(ss, part, '+')) {
    if (part == "Shift") m |= wsp::kModShift;
    if (part == "Ctrl") m |= wsp::kModControl;
    if (part == "Alt") m |= wsp::kModAlt;
    if (part == "Super") m |= wsp::kModSuper;
  }
  return m;
}

void command_loop(wsp::Shell& shell) {
  std::unique_ptr<wsp::PointerSource> pointer;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::stringstream ss(line);
    std::string cmd;
    ss >> cmd;
    if (cmd == "pointer") {
      if (!pointer) pointer = shell.desktop().open_pointer_source();
      if (!pointer) {
        say("pointer none");
        continue;
      }
      auto n = pointer->left_press_count();
      auto r = pointer->read();
      say("pointer " + (r ? std::to_string(static_cast<int>(r->at.x)) + " " + std::to_string(static_cast<int>(r->at.y))
                          : std::string("- -")) +
          " " + (r && r->left_down ? "down" : "up") + " " + std::to_string(n));
    } else if (cmd == "displays") {
      wsp::Json list = wsp::Json::array();
      for (const auto& d : shell.desktop().displays()) list.push_back({d.x, d.y, d.width, d.height, d.scale});
      auto m = shell.desktop().main_display();
      say("displays " + list.dump() + " main " + (m ? wsp::Json{m->x, m->y, m->width, m->height}.dump() : "none"));
    } else if (cmd == "windows") {
      auto w = shell.desktop().on_screen_windows();
      say("windows " + (w ? wsp::Json(*w).dump() : std::string("none")));
    } else if (cmd == "window") {
      std::uint32_t n = 0;
      ss >> n;
      auto w = shell.desktop().window_by_number(n);
      say("window " + (w ? wsp::Json(*w).dump() : std::string("none")));
    } else if (cmd == "front") {
      auto f = shell.desktop().front_app_id();
      say("front " + (f ? *f : std::string("none")));
    } else if (cmd == "hotkey" || cmd == "unhotkey") {
      std::string mods, key;
      ss >> mods >> key;
      wsp::HotKey hk{mods_from(mods), key, 1};
      auto st = cmd == "hotkey" ? shell.hotkeys().register_key(hk) : shell.hotkeys().unregister_key(hk);
      say(cmd + " " + (st ? std::string("ok") : "failed " + st.error().message));
    } else if (cmd == "cursor") {
      double x = 0, y = 0;
      ss >> x >> y;
      (void)shell.emit(wsp::EventTarget::to_label("overlay"), "probe:cursor", {{"x", x}, {"y", y}});
    } else if (cmd == "flood") {
      int n = 0;
      ss >> n;
      auto t0 = std::chrono::steady_clock::now();
      flood_started_us = now_us();
      for (int i = 0; i < n; ++i) {
        (void)shell.emit(wsp::EventTarget::to_label("overlay"), "probe:flood", {{"n", i + 1}, {"last", i + 1 == n}});
      }
      auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
      say("flooded " + std::to_string(n) + " in " + std::to_string(us) + " us");
    } else if (cmd == "hide" || cmd == "show" || cmd == "focus" || cmd == "destroy") {
      std::string label;
      ss >> label;
      auto st = cmd == "hide"    ? shell.windows().hide(label)
                : cmd == "show"  ? shell.windows().show(label)
                : cmd == "focus" ? shell.windows().focus(label)
                                 : shell.windows().destroy(label);
      say(cmd + " " + (st ? "ok" : st.error().message));
    } else if (cmd == "follow") {
      // What the pointer thread will do: poll every 8 ms and send the overlay each new position.
      std::thread([&shell] {
        auto src = shell.desktop().open_pointer_source();
        if (!src) return;
        std::optional<wsp::Point> last;
        for (;;) {
          (void)src->left_press_count();
          auto r = src->read();
          if (r && (!last || r->at.x != last->x || r->at.y != last->y)) {
            (void)shell.emit(wsp::EventTarget::to_label("overlay"), "probe:cursor", {{"x", r->at.x}, {"y", r->at.y}});
            last = r->at;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
      }).detach();
      say("following");
    } else if (cmd == "open") {
      std::string url;
      std::getline(ss >> std::ws, url);
      auto st = shell.system().open_url(url);
      say("open " + (st ? std::string("ok") : st.error().message));
    } else if (cmd == "accessibility") {
      auto st = shell.system().request_accessibility();
      say("accessibility " + (st ? std::string("ok") : st.error().message));
    } else if (cmd == "dialog") {
      wsp::DialogSpec d{"探针", "继续吗？", std::string("好"), std::string("取消")};
      shell.system().message_dialog(d, [](bool ok) { say(std::string("dialog ") + (ok ? "ok" : "cancel")); });
    } else if (cmd == "tray") {
      wsp::Menu menu = {{wsp::MenuItem::Kind::Item, "a", "第一项", false, true},
                        {wsp::MenuItem::Kind::Separator, "", "", false, true},
                        {wsp::MenuItem::Kind::Check, "b", "第二项", true, true},
                        {wsp::MenuItem::Kind::Check, "c", "第三项", false, true}};
      auto st = shell.tray().set_menu("main", menu);  // from this thread: carried to the main thread
      say("tray menu " + (st ? std::string("ok") : st.error().message) + " " + (shell.tray().exists("main") ? "present" : "absent"));
    } else if (cmd == "restart") {
      auto st = shell.restart();
      say("restart " + (st ? std::string("ok") : st.error().message));
    } else if (cmd == "quit") {
      shell.exit(0);
    }
  }
  shell.exit(0);
}

// The same table of cases as the unit tests run on the fake, here on the real shell with its loop up.
int run_contract(const std::vector<std::string>& argv) {
  auto shell = std::make_unique<wsp::GtkShell>(argv);
  wsp::Shell& s = *shell;
  auto pages = std::shared_ptr<const wsp::PageTable>(&wsp::probe_page_table(), [](const wsp::PageTable*) {});
  wsp::AppContext ctx = wsp::build_app_context(pages);
  ctx.identifier = "com.wisplet.contract";
  ctx.windows.clear();
  wsp::Status st = s.run(ctx, [&s]() -> wsp::Status {
    int failed = 0;
    for (const auto& c : wsp::contract::cases()) {
      wsp::contract::Checks checks;
      c.run(s, checks);
      if (checks.failures().empty()) {
        say(std::string("ok ") + c.name);
        continue;
      }
      ++failed;
      for (const auto& f : checks.failures()) say(std::string("FAIL ") + c.name + ": " + f);
    }
    say("contract: " + std::to_string(wsp::contract::cases().size() - failed) + " passed, " + std::to_string(failed) +
        " failed");
    s.exit(failed ? 1 : 0);
    return wsp::ok();
  });
  if (!st) std::cerr << "probe: " << st.error().message << "\n";
  return 1;
}

}  // namespace

// Another program that holds the grab of one key (by its X key code) with Alt and Super, as a desktop's
// own shortcut would, until it is killed.
int grab_key(int keycode) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  XGrabKey(dpy, keycode, Mod1Mask | Mod4Mask, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  say("grabbed " + std::to_string(keycode));
  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == KeyPress) say("grab press " + std::to_string(ev.xkey.keycode));
  }
}

// A system tray of the XEmbed kind, as a panel holds it: the owner of the screen's tray selection, until
// it is killed.
int tray_manager() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
  XSetSelectionOwner(dpy, XInternAtom(dpy, selection.c_str(), False), w, CurrentTime);
  XSync(dpy, False);
  say("tray manager");
  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);
  }
}

int main(int argc, char** argv) {
  std::vector<std::string> all(argv, argv + argc);
  if (argc >= 2 && all[1] == "cursor") return cursor_image();
  if (argc >= 6 && all[1] == "first-drawn") {
    return first_drawn(std::stoi(all[2]), std::stoi(all[3]), std::stoi(all[4]), std::stoi(all[5]));
  }
  if (argc >= 2 && all[1] == "grab") return grab_pointer();
  if (argc >= 2 && all[1] == "xsettings") return xsettings_manager();
  if (argc >= 2 && all[1] == "contract") return run_contract(all);
  if (argc >= 3 && all[1] == "grab-key") return grab_key(std::stoi(all[2]));
  if (argc >= 2 && all[1] == "tray-manager") return tray_manager();
  if (argc >= 3 && all[1] == "delete-window") return delete_window(std::stoul(all[2], nullptr, 0));
  if (argc >= 2 && all[1] == "click-target") {
    int x = argc > 5 ? std::stoi(all[2]) : 0, y = argc > 5 ? std::stoi(all[3]) : 0;
    int w = argc > 5 ? std::stoi(all[4]) : 400, h = argc > 5 ? std::stoi(all[5]) : 300;
    return click_target(x, y, w, h, argc > 6 && all[6] == "extras");
  }
  int roundtrips = 0;
  for (std::size_t i = 1; i + 1 < all.size(); ++i) {
    if (all[i] == "--roundtrips") roundtrips = std::stoi(all[i + 1]);
  }

  auto shell = std::make_unique<wsp::GtkShell>(all);
  wsp::Shell& s = *shell;
  auto pages = std::shared_ptr<const wsp::PageTable>(&wsp::probe_page_table(), [](const wsp::PageTable*) {});
  wsp::AppContext ctx = wsp::build_app_context(pages);
  ctx.identifier = "com.wisplet.probe";  // its own single instance, beside a running wisplet
  ctx.windows.clear();

  s.hotkeys().set_handler([](const wsp::HotKey& k, bool pressed) {
    say("hotkey " + k.key + " " + (pressed ? "pressed" : "released"));
  });
  s.set_command_handler([&s, roundtrips](wsp::CommandRequest& req) {
    if (req.name == "probe_report" && req.args.value("what", std::string()) == "flood") {
      say("flood received in " + std::to_string(now_us() - flood_started_us.load()) + " us");
    }
    if (req.name == "probe_report") {
      say("report " + req.window_label + " " + req.args.value("what", std::string()) + " " +
          req.args.value("value", wsp::Json()).dump());
      req.responder.resolve(nullptr);
      return true;
    }
    if (req.name == "probe_echo") {
      // Answered later, from a worker thread.
      auto r = req.responder;
      wsp::Json v = req.args.value("v", wsp::Json());
      s.spawn_task([r, v] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        r.resolve(v);
      });
      return true;
    }
    if (req.name == "probe_echo_now") {
      req.responder.resolve(req.args.value("v", wsp::Json()));
      return true;
    }
    if (req.name == "probe_roundtrips") {
      req.responder.resolve(roundtrips);
      return true;
    }
    if (req.name == "probe_fail") {
      req.responder.reject("nope");
      return true;
    }
    if (req.name == "probe_leak") {
      say("LEAK from " + req.window_label);
      req.responder.resolve(nullptr);
      return true;
    }
    return false;
  });
  // Like the settings window's handler: a close request hides the window instead.
  s.windows().set_event_handler([&s](wsp::WindowEvent& ev) {
    const char* kind = ev.kind == wsp::WindowEvent::Kind::Focused    ? "focused"
                       : ev.kind == wsp::WindowEvent::Kind::FocusLost ? "focus-lost"
                                                                      : "close";
    say(std::string("window-event ") + ev.label + " " + kind);
    if (ev.kind == wsp::WindowEvent::Kind::CloseRequested && ev.label == "stranger") {
      ev.prevent_close = true;
      (void)s.windows().hide(ev.label);
    }
  });
  s.set_second_instance_handler([](std::vector<std::string> args, std::string cwd) {
    say("second " + wsp::Json(args).dump() + " " + cwd);
  });
  s.listen("deep-link://new-url", [](const wsp::PageEvent& ev) { say("deep-link " + ev.payload); });
  s.listen("probe:ready", [&s](const wsp::PageEvent& ev) {
    say("ready " + ev.window_label + " " + ev.payload);
    std::string label = ev.window_label;
    // From a worker thread: the shell carries the events to the main thread in sending order.
    std::thread([&s, label] {
      for (int i = 0; i < 2000; ++i) (void)s.emit(wsp::EventTarget::to_label(label), "probe:ping", {{"n", i}});
      (void)s.emit(wsp::EventTarget::to_label("overlay-9"), "probe:ping", {{"n", -1}});
      (void)s.emit(wsp::EventTarget::to_label("overlay-9"), "probe:foreign", nullptr);
      (void)s.emit(wsp::EventTarget::to_label("overlay-9"), "probe:any", nullptr);
      (void)s.emit(wsp::EventTarget::to_label(label), "probe:done", nullptr);
    }).detach();
  });

  s.listen("probe:frame_ready", [&s](const wsp::PageEvent& ev) {
    (void)s.emit(wsp::EventTarget::to_label(ev.window_label), "probe:frame", "hello frame");
  });

  wsp::Status st = s.run(ctx, [&s]() -> wsp::Status {
    // The descriptor names the link schemes, so links are known once the shell runs.
    if (auto links = s.system().current_deep_links()) say("links " + wsp::Json(*links).dump());
    auto displays = s.desktop().displays();
    for (std::size_t k = 0; k < displays.size(); ++k) {
      const auto& d = displays[k];
      std::string label = k == 0 ? "overlay" : "overlay-" + std::to_string(k);
      wsp::WindowOptions o;
      o.page = "index.html";
      o.visible = false;
      o.transparent = true;
      o.decorations = false;
      o.shadow = false;
      o.resizable = o.minimizable = o.maximizable = o.closable = false;
      o.always_on_top = true;
      o.focused = false;
      if (auto b = s.windows().build(label, o); !b) return b;
      (void)s.windows().set_position(label, d.x / d.scale, d.y / d.scale);
      (void)s.windows().set_size(label, d.width / d.scale, d.height / d.scale);
      (void)s.windows().set_ignore_cursor_events(label, true);
      if (auto m = s.windows().make_overlay(label); !m) return m;
      (void)s.windows().show(label);
    }
    wsp::WindowOptions o;
    o.page = "stranger.html";
    o.title = "stranger";
    o.size = std::make_pair(320.0, 200.0);
    if (auto b = s.windows().build("stranger", o); !b) return b;
    wsp::TraySpec tray{"main", wsp::tray_icon_png(), {{wsp::MenuItem::Kind::Item, "quit", "退出", false, true}},
                       [](const std::string& id) { say("tray " + id); }};
    auto t = s.tray().create(std::move(tray));
    say("tray " + (t ? std::string("created") : t.error().message));
    std::thread([&s] { command_loop(s); }).detach();
    say("setup done");
    return wsp::ok();
  });
  if (!st) {
    std::cerr << "probe: " << st.error().message << "\n";
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(1);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}
