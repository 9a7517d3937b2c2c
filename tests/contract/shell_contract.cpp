#include "contract/shell_contract.h"

#include "config/app_context.h"

namespace wsp::contract {

namespace {

WindowOptions plain_window() {
  WindowOptions o;
  o.page = "index.html";
  o.visible = false;
  o.size = std::make_pair(200.0, 100.0);
  return o;
}

WindowOptions overlay_window() {
  WindowOptions o = plain_window();
  o.transparent = true;
  o.decorations = false;
  o.focused = false;
  return o;
}

void a_label_in_use_is_refused(Shell& shell, Checks& c) {
  Windows& w = shell.windows();
  c.expect(w.build("c-twice", plain_window()).has_value(), "first build");
  c.refused(w.build("c-twice", plain_window()), ErrorKind::Refused, "a window labelled c-twice already exists",
            "second build");
  c.expect(w.exists("c-twice"), "the first window is still there");
  c.expect(w.destroy("c-twice").has_value(), "destroy");
  c.expect(!w.exists("c-twice"), "gone after destroy");
  c.expect(w.build("c-twice", plain_window()).has_value(), "the label is free again");
  (void)w.destroy("c-twice");
}

void only_a_transparent_undecorated_window_becomes_an_overlay(Shell& shell, Checks& c) {
  Windows& w = shell.windows();
  WindowOptions opaque = overlay_window();
  opaque.transparent = false;
  WindowOptions framed = overlay_window();
  framed.decorations = true;
  c.expect(w.build("c-opaque", opaque).has_value(), "build opaque");
  c.expect(w.build("c-framed", framed).has_value(), "build framed");
  c.expect(w.build("c-overlay", overlay_window()).has_value(), "build overlay");
  c.refused(w.make_overlay("c-opaque"), ErrorKind::Refused,
            "window c-opaque was not built as an overlay (transparent, undecorated)", "opaque");
  c.refused(w.make_overlay("c-framed"), ErrorKind::Refused,
            "window c-framed was not built as an overlay (transparent, undecorated)", "framed");
  c.expect(w.make_overlay("c-overlay").has_value(), "overlay");
  for (const char* l : {"c-opaque", "c-framed", "c-overlay"}) (void)w.destroy(l);
}

void an_overlay_takes_no_focus(Shell& shell, Checks& c) {
  Windows& w = shell.windows();
  c.expect(w.build("c-focus-overlay", overlay_window()).has_value(), "build overlay");
  c.expect(w.make_overlay("c-focus-overlay").has_value(), "make overlay");
  c.refused(w.focus("c-focus-overlay"), ErrorKind::Refused, "overlays take no focus", "focus on the overlay");
  c.expect(w.build("c-focus-plain", plain_window()).has_value(), "build plain");
  c.expect(w.focus("c-focus-plain").has_value(), "focus on a plain window");
  (void)w.destroy("c-focus-overlay");
  (void)w.destroy("c-focus-plain");
}

void a_label_without_window_is_not_found(Shell& shell, Checks& c) {
  Windows& w = shell.windows();
  const std::string none = "c-none";
  const std::string message = "no window labelled c-none";
  c.expect(!w.exists(none), "exists");
  c.refused(w.set_position(none, 1, 2), ErrorKind::NotFound, message, "set_position");
  c.refused(w.set_size(none, 3, 4), ErrorKind::NotFound, message, "set_size");
  c.refused(w.set_ignore_cursor_events(none, true), ErrorKind::NotFound, message, "set_ignore_cursor_events");
  c.refused(w.make_overlay(none), ErrorKind::NotFound, message, "make_overlay");
  c.refused(w.show(none), ErrorKind::NotFound, message, "show");
  c.refused(w.hide(none), ErrorKind::NotFound, message, "hide");
  c.refused(w.focus(none), ErrorKind::NotFound, message, "focus");
  c.refused(w.destroy(none), ErrorKind::NotFound, message, "destroy");
}

void event_names_keep_to_their_alphabet(Shell& shell, Checks& c) {
  c.expect(shell.emit(EventTarget::any(), "wsp:contract_ok-1/x", nullptr).has_value(), "a good name");
  for (const char* bad : {"", "wsp:two words", "wsp:点", "wsp:a.b"}) {
    c.refused(shell.emit(EventTarget::to_label("c-none"), bad, nullptr), ErrorKind::InvalidData,
              std::string("invalid event name: ") + bad, std::string("name \"") + bad + "\"");
  }
}

void a_url_that_reads_as_an_option_is_refused(Shell& shell, Checks& c) {
  c.refused(shell.system().open_url(""), ErrorKind::Refused, "not a URL: ", "empty");
  c.refused(shell.system().open_url("--help"), ErrorKind::Refused, "not a URL: --help", "an option");
}

void tray_ids_are_unique(Shell& shell, Checks& c) {
  Tray& t = shell.tray();
  TraySpec spec{"c-tray", tray_icon_png(), {{MenuItem::Kind::Item, "a", "A"}}, {}};
  c.expect(t.create(spec).has_value(), "create");
  c.expect(t.exists("c-tray"), "exists");
  c.refused(t.create(spec), ErrorKind::Refused, "a tray icon c-tray already exists", "create again");
  c.expect(t.set_menu("c-tray", {{MenuItem::Kind::Check, "b", "B", true}}).has_value(), "set_menu");
  c.refused(t.set_menu("c-no-tray", {}), ErrorKind::NotFound, "no tray c-no-tray", "set_menu of no tray");
}

void hot_keys_are_registered_once(Shell& shell, Checks& c) {
  HotKeys& k = shell.hotkeys();
  HotKey key{kModAlt | kModSuper | kModShift, "KeyJ", 7};
  c.expect(k.register_key(key).has_value(), "register");
  c.refused(k.register_key(HotKey{key.mods, key.key, 8}), ErrorKind::Refused, "hot key already registered",
            "the same combination again, whatever its number");
  c.refused(k.register_key(HotKey{kModAlt, "KeyJJ", 9}), ErrorKind::Refused, "unknown key KeyJJ", "unknown key");
  c.expect(k.unregister_key(key).has_value(), "unregister");
  c.refused(k.unregister_key(key), ErrorKind::NotFound, "hot key not registered", "unregister again");
}

void the_main_thread_runs_at_once_on_itself(Shell& shell, Checks& c) {
  c.expect(shell.is_main_thread(), "cases run on the main thread");
  bool ran = false;
  c.expect(shell.run_on_main([&] { ran = true; }).has_value(), "run_on_main");
  c.expect(ran, "run_on_main on the main thread runs at once");
  c.expect(shell.post([] {}).has_value(), "post while the loop runs");
}

const std::vector<Case> kCases = {
    {"a label in use is refused", a_label_in_use_is_refused},
    {"only a transparent undecorated window becomes an overlay", only_a_transparent_undecorated_window_becomes_an_overlay},
    {"an overlay takes no focus", an_overlay_takes_no_focus},
    {"a label without window is not found", a_label_without_window_is_not_found},
    {"event names keep to their alphabet", event_names_keep_to_their_alphabet},
    {"a URL that reads as an option is refused", a_url_that_reads_as_an_option_is_refused},
    {"tray ids are unique", tray_ids_are_unique},
    {"hot keys are registered once", hot_keys_are_registered_once},
    {"the main thread runs at once on itself", the_main_thread_runs_at_once_on_itself},
};

}  // namespace

void Checks::expect(bool ok, const std::string& what) {
  if (!ok) failures_.push_back(what);
}

void Checks::refused(const Status& st, ErrorKind kind, const std::string& message, const std::string& what) {
  if (st) {
    failures_.push_back(what + ": succeeded");
  } else if (st.error() != Error{kind, message}) {
    failures_.push_back(what + ": " + error_kind_name(st.error().kind) + " \"" + st.error().message + "\", not " +
                        error_kind_name(kind) + " \"" + message + "\"");
  }
}

const std::vector<Case>& cases() { return kCases; }

}  // namespace wsp::contract
