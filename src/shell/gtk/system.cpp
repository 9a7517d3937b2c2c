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
  return b.context ? deep_link_schemes(*b.context) : std::vector<std::string>();
}

void register_link_handler(const Backend& b) {
  auto schemes = deep_link_schemes(b);
  if (schemes.empty()) return;
  auto warn = [](const std::string& what) { std::cerr << "Wisplet: links will not reach this program: " << what << "\n"; };
  auto data = data_home();
  auto prog = program_path();
  if (!data || !prog) return warn(!data ? data.error().message : prog.error().message);
  std::string name = b.context->package.short_name;
  // The launcher of an updatable install: the versioned program stays behind after an update.
  auto wrote = keep_desktop_file(url_handler_file(*data, name),
                                 url_handler_entry(*b.context, updater::launcher_of(*prog).string()));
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

namespace {

constexpr const char* kA11yBus = "org.a11y.Bus";
constexpr const char* kA11yBusPath = "/org/a11y/bus";
// Bounded: the switch is read and set while the effects' state is held.
constexpr gint kA11yCallMs = 2000;

Result<GRef<GDBusConnection>> session_bus() {
  GError* raw = nullptr;
  auto bus = GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GOwned<GError, g_error_free> err(raw);
  if (!bus) return fail(err ? err->message : "no session bus", ErrorKind::Unavailable);
  return bus;
}

// A call on the accessibility bus's launcher, which a method call starts where it is not running yet.
Result<GOwned<GVariant, g_variant_unref>> a11y_call(const char* iface, const char* method, GVariant* args,
                                                   const GVariantType* reply_type) {
  auto bus = session_bus();
  if (!bus) {
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return fail(bus.error());
  }
  GError* raw = nullptr;
  GOwned<GVariant, g_variant_unref> reply(g_dbus_connection_call_sync(
      bus->get(), kA11yBus, kA11yBusPath, iface, method, args, reply_type, G_DBUS_CALL_FLAGS_NONE, kA11yCallMs,
      nullptr, &raw));
  GOwned<GError, g_error_free> err(raw);
  if (!reply) return fail(err ? err->message : "the accessibility bus did not answer", ErrorKind::Unavailable);
  return reply;
}

Status set_toolkit_accessibility(bool on) {
  // The accessibility bus's own switch, the one toolkits read to decide whether to expose their text;
  // the bus's launcher keeps it in the user's desktop settings.
  auto reply = a11y_call("org.freedesktop.DBus.Properties", "Set",
                         g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(on)), nullptr);
  return reply ? ok() : fail(reply.error());
}

}  // namespace

// Before WebKit starts its first web process it asks the session bus for the accessibility bus's
// address and waits for the answer; where nothing has asked yet, the bus's launcher is started for that
// answer. Asked first from a pool thread, the launcher starts while the display is set up.
void wake_accessibility_bus(Backend& b) {
  if (const char* given = std::getenv("AT_SPI_BUS_ADDRESS"); given && *given) return;  // WebKit asks nobody then
  b.loop.spawn([] {
    // Without a session bus WebKit finds no accessibility bus either.
    (void)a11y_call(kA11yBus, "GetAddress", nullptr, G_VARIANT_TYPE("(s)"));
  });
}

Result<bool> GtkSystem::do_accessibility_enabled() {
  auto reply = a11y_call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"),
                         G_VARIANT_TYPE("(v)"));
  if (!reply) return fail(reply.error());
  GVariant* inner = nullptr;
  g_variant_get(reply->get(), "(v)", &inner);
  GOwned<GVariant, g_variant_unref> value(inner);
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) {
    return fail("the accessibility bus's IsEnabled is not a boolean", ErrorKind::InvalidData);
  }
  return g_variant_get_boolean(value.get()) != FALSE;
}

Status GtkSystem::do_set_accessibility_enabled(bool on) { return set_toolkit_accessibility(on); }

Status GtkSystem::do_request_accessibility() {
  return b_.loop.status([]() -> Status {
    // Answered before the loop goes on, so that a highlighting switch after it finds the support on. A
    // bus that cannot be reached still leaves the desktop's own settings to open.
    (void)set_toolkit_accessibility(true);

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
    GError* raw = nullptr;
    bool launched = g_app_info_launch(G_APP_INFO(info.get()), nullptr, G_APP_LAUNCH_CONTEXT(ctx.get()), &raw);
    GOwned<GError, g_error_free> err(raw);
    return launched ? ok() : fail(err ? err->message : "the accessibility settings did not start", ErrorKind::Unavailable);
  });
}

}  // namespace wsp::gtk
