// Tray icons as indicators (libayatana-appindicator) with a GtkMenu each.

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "base/atomic_save.h"
#include "base/os_error.h"
#include "shell/gtk/backend.h"

namespace wsp::gtk {

namespace {

// Whether anything here shows tray icons: a StatusNotifier host known to the watcher on the session bus,
// or an XEmbed system tray on the screen (the indicator falls back to one).
bool tray_host_present() {
  auto bus = GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (bus) {
    GOwned<GVariant, g_variant_unref> reply(g_dbus_connection_call_sync(
        bus.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr));
    if (reply) {
      GOwned<GVariant, g_variant_unref> value(g_variant_get_child_value(reply.get(), 0));
      GOwned<GVariant, g_variant_unref> registered(g_variant_get_variant(value.get()));
      if (g_variant_is_of_type(registered.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(registered.get())) {
        return true;
      }
    }
  }
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
  return XGetSelectionOwner(dpy, XInternAtom(dpy, selection.c_str(), False)) != None;
}

}  // namespace

Status GtkTray::do_create(TraySpec spec) {
  return b_.loop.status([&]() -> Status {
    // The indicator takes its icon by name from a folder, so the embedded image goes to a private one:
    // the single-instance folder, else one made for us alone (a fixed name in the shared temporary folder
    // could be a link someone else planted).
    if (tray_folder_.empty()) {
      if (!b_.instance_folder.empty()) {
        tray_folder_ = b_.instance_folder;
      } else {
        std::string tmpl = (std::filesystem::temp_directory_path() / "wisplet-tray-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return fail("cannot make a folder for the tray icon: " + os_error_text(errno), ErrorKind::Io);
        tray_folder_ = tmpl;
      }
    }
    const std::filesystem::path& folder = tray_folder_;
    std::string icon_name = "wisplet-tray-" + spec.id;
    if (auto st = write_bytes_atomic(folder / (icon_name + ".png"), std::string(spec.png.begin(), spec.png.end())); !st) {
      return fail("cannot write the tray icon into " + folder.string() + ": " + st.error().message, ErrorKind::Io);
    }
    std::string indicator_id = (b_.context ? b_.context->identifier : std::string("wisplet")) + "." + spec.id;
    auto icon = std::make_unique<Icon>();
    icon->indicator = app_indicator_new_with_path(indicator_id.c_str(), icon_name.c_str(),
                                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
    if (!icon->indicator) return fail("cannot create the tray icon");
    app_indicator_set_status(icon->indicator, APP_INDICATOR_STATUS_ACTIVE);
    static bool host_checked = false;  // said once, for the first icon
    if (!std::exchange(host_checked, true) && !tray_host_present()) {
      std::cerr << "Wisplet: nothing on this desktop shows tray icons, so the tray menu is not there; "
                   "start Wisplet again to open its settings\n";
    }
    icon->on_menu_event = std::move(spec.on_menu_event);
    Icon& placed = *(icons_[spec.id] = std::move(icon));
    if (auto st = fill_menu(placed, spec.menu); !st) return st;
    std::lock_guard<std::mutex> l(ids_m_);
    ids_.insert(spec.id);
    return ok();
  });
}

bool GtkTray::do_exists(const std::string& id) {
  std::lock_guard<std::mutex> l(ids_m_);
  return ids_.count(id) > 0;
}

Status GtkTray::do_set_menu(const std::string& id, const Menu& menu) {
  return b_.loop.status([&]() -> Status {
    auto it = icons_.find(id);
    if (it == icons_.end()) return no_tray(id);
    return fill_menu(*it->second, menu);
  });
}

Status GtkTray::fill_menu(Icon& icon, const Menu& menu) {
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
      Icon* owner = &icon;
      bool check = item.kind == MenuItem::Kind::Check;
      connect<void(GtkMenuItem*)>(mi, "activate", [owner, id = item.id, check, checked = item.checked](GtkMenuItem* self) {
        // GTK flips a check item before telling us. The mark shows the menu as it was set until the next
        // set_menu: a handler that fails (a save that could not be written) changes nothing, so neither may
        // the mark. Setting it back activates the item once more, which is not a choice of the user's.
        static bool restoring = false;
        if (restoring) return;
        if (check && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(self)) != checked) {
          restoring = true;
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(self), checked);
          restoring = false;
        }
        if (owner->on_menu_event) owner->on_menu_event(id);
      });
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(m), mi);
  }
  gtk_widget_show_all(m);
  auto held = GRef<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(m)));
  app_indicator_set_menu(icon.indicator, GTK_MENU(held.get()));
  return ok();
}

}  // namespace wsp::gtk
