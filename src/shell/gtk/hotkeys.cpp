// Hot keys as key grabs on the root window, with the Lock and Num Lock variants of each.

#include "shell/gtk/backend.h"
#include "shell/gtk/keys.h"

namespace wsp::gtk {

void GtkHotKeys::do_set_handler(HotKeyHandler handler) { handler_ = std::move(handler); }

bool GtkHotKeys::do_registered(const HotKey& key) {
  return b_.loop.value<bool>(
      [&] {
        for (const auto& g : grabs_) {
          if (g.key.mods == key.mods && g.key.key == key.key) return true;
        }
        return false;
      },
      false);
}

Status GtkHotKeys::do_register(const HotKey& key) {
  return b_.loop.status([&]() -> Status {
    auto keycode = keycode_for_code(key.key);
    if (!keycode) return fail("unknown key " + key.key, ErrorKind::Refused);
    GdkDisplay* display = gdk_display_get_default();
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    int lowest = 0, highest = 0;
    XDisplayKeycodes(x, &lowest, &highest);
    if (static_cast<int>(*keycode) < lowest || static_cast<int>(*keycode) > highest) {
      return fail("no key for " + key.key, ErrorKind::Unavailable);
    }
    auto code = static_cast<KeyCode>(*keycode);
    unsigned mods = x_modifiers(key.mods);
    Window root = DefaultRootWindow(x);
    gdk_x11_display_error_trap_push(display);
    for (unsigned extra : kIgnoredLockMasks) XGrabKey(x, code, mods | extra, root, False, GrabModeAsync, GrabModeAsync);
    XSync(x, False);
    // BadAccess: another client grabs one of the variants already. Only our own grabs are undone.
    if (gdk_x11_display_error_trap_pop(display) != 0) {
      gdk_x11_display_error_trap_push(display);
      for (unsigned extra : kIgnoredLockMasks) XUngrabKey(x, code, mods | extra, root);
      gdk_x11_display_error_trap_pop_ignored(display);
      return fail("the key combination is taken by another program", ErrorKind::Refused);
    }
    grabs_.push_back(Grab{key, code, mods});
    return ok();
  });
}

Status GtkHotKeys::do_unregister(const HotKey& key) {
  return b_.loop.status([&]() -> Status {
    for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
      if (it->key.mods != key.mods || it->key.key != key.key) continue;
      GdkDisplay* display = gdk_display_get_default();
      Display* x = GDK_DISPLAY_XDISPLAY(display);
      gdk_x11_display_error_trap_push(display);
      for (unsigned extra : kIgnoredLockMasks) XUngrabKey(x, it->keycode, it->mods | extra, DefaultRootWindow(x));
      gdk_x11_display_error_trap_pop_ignored(display);
      held_.erase(it->keycode);  // its release, if it is down, no longer comes to us
      grabs_.erase(it);
      return ok();
    }
    return fail("hot key not registered", ErrorKind::NotFound);
  });
}

bool GtkHotKeys::on_root_event(XEvent* ev) {
  if (ev->type == KeyPress) {
    unsigned state = ev->xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    for (const auto& g : grabs_) {
      if (g.keycode == ev->xkey.keycode && g.mods == state) {
        // A key held down repeats its press (detectable auto-repeat sends no releases in between): the
        // hot key fires once, on the first.
        if (held_.count(g.keycode)) return true;
        held_[g.keycode] = g.key;
        HotKey key = g.key;
        if (handler_) handler_(key, true);
        return true;
      }
    }
    return false;
  }
  if (ev->type == KeyRelease) {
    // The modifiers may go up before the key does; the release belongs to the hot key that was pressed.
    auto it = held_.find(ev->xkey.keycode);
    if (it == held_.end()) return false;
    HotKey key = it->second;
    held_.erase(it);
    if (handler_) handler_(key, false);
    return true;
  }
  return false;
}

}  // namespace wsp::gtk
