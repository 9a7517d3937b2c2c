#pragma once
// The one seam between the portable core and the platform. Core code talks to windows, pages, the event
// bus, the tray, hot keys, displays and the pointer only through this interface; src/shell/gtk/ is the
// real backend and src/shell/fake/ the in-memory one for tests.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace wsp {

using Json = nlohmann::json;

struct AppContext;

// Who an event is sent to: every window, or the windows (and page listeners) with one label.
struct EventTarget {
  bool all = true;
  std::string label;
  static EventTarget any() { return {}; }
  static EventTarget to_label(std::string l) { return {false, std::move(l)}; }
  bool operator==(const EventTarget&) const = default;
};

// Letters, digits, "-", "/", ":" and "_"; not empty.
bool valid_event_name(std::string_view name);

// An event as a native listener receives it: the payload is the JSON text the sender produced.
struct PageEvent {
  std::string name;
  std::string payload;
  std::string window_label;  // the sending page's window; empty for the shell's own events
};
using EventHandler = std::function<void(const PageEvent&)>;
using ListenerId = std::uint64_t;

// One-shot answer to a page's command. Copies share the same once-flag; later answers are dropped.
class Responder {
 public:
  using Fn = std::function<void(bool ok, Json value)>;
  Responder() = default;
  explicit Responder(Fn fn);
  void resolve(Json value) const { answer(true, std::move(value)); }
  void reject(Json value) const { answer(false, std::move(value)); }
  bool answered() const;

 private:
  void answer(bool ok, Json value) const;
  struct Shared;
  std::shared_ptr<Shared> s_;
};

struct CommandRequest {
  std::string name;
  Json args = Json::object();
  std::string window_label;
  Responder responder;
};
// Returns true when the request was taken (and will be answered); false leaves it to the shell.
using CommandHandler = std::function<bool(CommandRequest&)>;

// Reading one named argument of a request; the error text names the command and the key.
Result<std::string> arg_string(const CommandRequest& req, const std::string& key);
Result<bool> arg_bool(const CommandRequest& req, const std::string& key);
Result<std::vector<std::pair<std::string, std::string>>> arg_string_map(const CommandRequest& req,
                                                                         const std::string& key);

// A display as the window system reports it, in physical pixels.
struct DisplayInfo {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
  bool operator==(const DisplayInfo&) const = default;
};

struct WindowOptions {
  std::string page;  // page-table path such as "index.html"
  std::string title;
  bool visible = true;
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool always_on_top = false;
  bool focused = true;
  bool centered = false;
  std::optional<std::pair<double, double>> size;  // logical points
};

struct WindowEvent {
  enum class Kind { Focused, FocusLost, CloseRequested };
  std::string label;
  Kind kind = Kind::Focused;
  bool prevent_close = false;  // set by the handler for CloseRequested
};
using WindowEventHandler = std::function<void(WindowEvent&)>;

struct MenuItem {
  enum class Kind { Item, Check, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool checked = false;
  bool enabled = true;
  bool operator==(const MenuItem&) const = default;
};
using Menu = std::vector<MenuItem>;

struct TraySpec {
  std::string id;
  std::vector<std::uint8_t> png;
  Menu menu;
  std::function<void(const std::string& item_id)> on_menu_event;
};

struct DialogSpec {
  std::string title;
  std::string text;
  std::optional<std::string> ok_label;
  std::optional<std::string> cancel_label;
};

// Modifier bits of a hot key.
enum HotKeyMods : std::uint32_t { kModShift = 1, kModControl = 2, kModAlt = 4, kModSuper = 8 };

struct HotKey {
  std::uint32_t mods = 0;
  std::string key;  // W3C UI Events `code` name, e.g. "KeyC"
  std::uint32_t id = 0;
  bool operator==(const HotKey&) const = default;
};
using HotKeyHandler = std::function<void(const HotKey&, bool pressed)>;

struct Point {
  double x = 0;
  double y = 0;
};

// Pointer state as seen from one thread (the real backend keeps one X connection per source).
class PointerSource {
 public:
  virtual ~PointerSource() = default;
  // None when no reading could be made this time.
  virtual std::optional<Point> location() = 0;
  virtual bool left_button_down() = 0;
  // Left-button presses counted by the window system; wraps around.
  virtual std::uint32_t left_press_count() = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // ---- life cycle (called by start-up before run) ----
  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;
  virtual void set_second_instance_handler(
      std::function<void(std::vector<std::string> args, std::string cwd)> handler) = 0;
  virtual void set_hotkey_handler(HotKeyHandler handler) = 0;
  // Creates the windows of the descriptor, starts the event loop and runs `setup` once when it is
  // ready. Returns when the loop ends; a failure is the shell's own or setup's message.
  virtual Status run(const AppContext& context, std::function<Status()> setup) = 0;
  virtual void exit(int code) = 0;
  virtual void restart() = 0;

  // ---- main thread and tasks ----
  virtual bool is_main_thread() const = 0;
  // FIFO; fails only when the loop is gone.
  virtual Status post(std::function<void()> work) = 0;
  // Runs on the main thread and waits; runs at once when called there.
  virtual Status run_on_main(std::function<void()> work) = 0;
  virtual void spawn_task(std::function<void()> work) = 0;
  // Runs `work` on a detached thread of its own (the workers that live as long as the process); fails
  // when no thread can be started. Backends normally keep this default; the fake only records the work.
  virtual Status start_thread(std::function<void()> work);

  // ---- events ----
  // Never waits for the main thread: workers send while holding locks that the main thread may want.
  virtual Status emit(const EventTarget& target, const std::string& name, const Json& payload) = 0;
  // Events from any window's page, and the shell's own (deep links).
  virtual ListenerId listen(const std::string& name, EventHandler handler) = 0;
  virtual void unlisten(ListenerId id) = 0;

  // ---- windows ----
  virtual Status build_window(const std::string& label, const WindowOptions& options) = 0;
  virtual bool has_window(const std::string& label) = 0;
  virtual Status set_window_position(const std::string& label, double x, double y) = 0;
  virtual Status set_window_size(const std::string& label, double w, double h) = 0;
  virtual Status set_ignore_cursor_events(const std::string& label, bool ignore) = 0;
  // Above every other window, on every workspace, every click passing through.
  virtual Status make_overlay(const std::string& label) = 0;
  virtual Status show_window(const std::string& label) = 0;
  virtual Status hide_window(const std::string& label) = 0;
  virtual Status focus_window(const std::string& label) = 0;
  virtual Status destroy_window(const std::string& label) = 0;

  // ---- displays, pointer, other applications' windows ----
  virtual std::vector<DisplayInfo> displays() = 0;
  virtual std::optional<DisplayInfo> main_display() = 0;
  // None when no source can be made; then no pointer events can be had.
  virtual std::unique_ptr<PointerSource> open_pointer_source() = 0;
  // Neither of the two lists waits for the main thread: the pointer thread asks while holding the press record.
  // On-screen windows front to back, one object per window with the keys "owner_pid", "layer",
  // "alpha", "bounds" {"X","Y","Width","Height"} and "number", any of which may be absent.
  virtual std::optional<std::vector<Json>> on_screen_windows() = 0;
  virtual std::optional<std::vector<Json>> window_by_number(std::uint32_t number) = 0;
  virtual std::optional<std::string> front_app_id() = 0;

  // ---- folders ----
  virtual Result<std::filesystem::path> config_dir() = 0;
  virtual Result<std::filesystem::path> resource_dir() = 0;

  // ---- tray ----
  virtual Status create_tray(TraySpec spec) = 0;
  virtual bool has_tray(const std::string& id) = 0;
  virtual Status set_tray_menu(const std::string& id, const Menu& menu) = 0;

  // ---- plug-ins ----
  virtual Result<bool> autostart_enabled() = 0;
  virtual Status set_autostart(bool enabled) = 0;
  virtual void message_dialog(const DialogSpec& spec, std::function<void(bool ok)> on_answer) = 0;
  virtual Status register_hotkey(const HotKey& key) = 0;
  virtual Status unregister_hotkey(const HotKey& key) = 0;
  virtual Result<std::vector<std::string>> current_deep_links() = 0;
  virtual Status open_url(const std::string& url) = 0;
  // What granting accessibility access is here: switches the desktop's accessibility support on, so
  // that other programs expose their text to the selection locator, and opens the desktop's
  // accessibility settings where it has them.
  virtual Status request_accessibility() = 0;
};

}  // namespace wsp
