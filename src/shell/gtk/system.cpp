// The login item (an XDG autostart entry), the desktop's opener, the links of our own scheme and the
// desktop's accessibility support.

#include "shell/gtk/backend.h"

#include <gio/gdesktopappinfo.h>

#include <cstdlib>
#include <iostream>

#include "shell/environment.h"
#include "shell/gtk/xdg.h"
#include "updater/install.h"

namespace wsp::gtk {

Result<bool> GtkSystem::do_autostart_enabled() {
  auto home = config_home();
  if (!home) return fail(home.error());
  return login_item_enabled(login_item(*home));
}

Status GtkSystem::do_set_autostart(bool enabled) {
  auto home = config_home();
  if (!home) return fail(home.error());
  auto prog = program_path();
  if (!prog) return fail(prog.error());
  // The launcher of an updatable install, so that the login item starts the current version.
  return set_login_item(login_item(*home), updater::launcher_of(*prog), enabled);
}

Status GtkSystem::do_open_url(const std::string& url) {
  // Handed over as one argument, never through a shell.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
  ChildEnvironment env;
  GError* raw = nullptr;
  bool started = g_spawn_async(nullptr, argv, env.envp(), G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &raw);
  GOwned<GError, g_error_free> err(raw);
  if (!started) return fail(err ? err->message : "xdg-open failed", ErrorKind::Unavailable);
  return ok();
}

Result<std::vector<std::string>> GtkSystem::do_current_deep_links() {
  const auto& a = b_.argv;
  return deep_links_in(std::vector<std::string>(a.begin() + (a.empty() ? 0 : 1), a.end()), deep_link_schemes(b_));
}

std::vector<std::string> deep_link_schemes(const Backend& b) {
  std::vector<std::string> out;
  if (!b.context) return out;
  auto it = b.context->plugins.find("deep-link");
  if (it == b.context->plugins.end()) return out;
  const Json& plugin = it->second;
  if (!plugin.is_object() || !plugin.contains("desktop") || !plugin["desktop"].is_object()) return out;
  const Json& desktop = plugin["desktop"];
  if (!desktop.contains("schemes") || !desktop["schemes"].is_array()) return out;
  for (const auto& s : desktop["schemes"]) {
    if (s.is_string()) out.push_back(s.get<std::string>());
  }
  return out;
}

void register_link_handler(const Backend& b) {
  auto schemes = deep_link_schemes(b);
  if (schemes.empty()) return;
  auto warn = [](const std::string& what) { std::cerr << "Wisplet: links will not reach this program: " << what << "\n"; };
  auto data = data_home();
  auto prog = program_path();
  if (!data || !prog) return warn(!data ? data.error().message : prog.error().message);
  std::string name = b.context->package.short_name;
  auto wrote = keep_desktop_file(url_handler_file(*data, name),
                                 url_handler_entry(b.context->product_name, prog->string(), schemes));
  if (!wrote) return warn(wrote.error().message);

  // The default handler lives in the user's mimeapps.list, which GIO keeps.
  std::string id = name + ".desktop";
  auto info = GRef<GDesktopAppInfo>::adopt(g_desktop_app_info_new(id.c_str()));
  if (!info) return warn("the desktop does not see " + id);
  for (const auto& scheme : schemes) {
    auto current = GRef<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
    if (current && g_app_info_get_id(current.get()) && id == g_app_info_get_id(current.get())) continue;
    std::string type = "x-scheme-handler/" + scheme;
    GError* raw = nullptr;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info.get()), type.c_str(), &raw)) {
      GOwned<GError, g_error_free> err(raw);
      warn(err ? err->message : "cannot set the default handler of " + type);
    }
  }
}

// Before WebKit starts its first web process it asks the session bus for the accessibility bus's
// address and waits for the answer; where nothing has asked yet, the bus's launcher is started for that
// answer. Asked first from a pool thread, the launcher starts while the display is set up.
void wake_accessibility_bus(Backend& b) {
  if (const char* given = std::getenv("AT_SPI_BUS_ADDRESS"); given && *given) return;  // WebKit asks nobody then
  b.loop.spawn([] {
    GError* raw = nullptr;
    auto bus = GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GOwned<GError, g_error_free> err(raw);
    if (!bus) return;  // without a session bus WebKit finds no accessibility bus either
    GOwned<GVariant, g_variant_unref> address(
        g_dbus_connection_call_sync(bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  });
}

Status GtkSystem::do_request_accessibility() {
  return b_.loop.status([]() -> Status {
    GError* raw = nullptr;
    auto failed = [&raw](const char* what) {
      GOwned<GError, g_error_free> err(std::exchange(raw, nullptr));
      return fail(err ? err->message : what, ErrorKind::Unavailable);
    };
    // The accessibility bus's own switch, the one toolkits read to decide whether to expose their
    // text; the desktop keeps it. Nothing waits for the answer: the bus may first have to start.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    if (!bus) return failed("no session bus");
    g_dbus_connection_call(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                           g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           [](GObject* source, GAsyncResult* res, gpointer) {
                             // The call held the connection's reference until now.
                             auto conn = GRef<GDBusConnection>::adopt(G_DBUS_CONNECTION(source));
                             GOwned<GVariant, g_variant_unref> reply(
                                 g_dbus_connection_call_finish(conn.get(), res, nullptr));
                           },
                           nullptr);

    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    auto entry = accessibility_settings_entry(current ? current : "");
    if (!entry) return ok();
    auto info = GRef<GDesktopAppInfo>::adopt(g_desktop_app_info_new(entry->c_str()));
    if (!info) return ok();  // that desktop's settings are not installed
    auto ctx = GRef<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(gdk_display_get_default()));
    for (const auto& v : own_variables()) {
      if (v.value) {
        g_app_launch_context_setenv(G_APP_LAUNCH_CONTEXT(ctx.get()), v.name.c_str(), v.value->c_str());
      } else {
        g_app_launch_context_unsetenv(G_APP_LAUNCH_CONTEXT(ctx.get()), v.name.c_str());
      }
    }
    bool launched = g_app_info_launch(G_APP_INFO(info.get()), nullptr, G_APP_LAUNCH_CONTEXT(ctx.get()), &raw);
    return launched ? ok() : failed("the accessibility settings did not start");
  });
}

}  // namespace wsp::gtk
