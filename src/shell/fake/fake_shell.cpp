#include "shell/fake/fake_shell.h"

#include <future>
#include <ostream>

#include "config/app_context.h"

namespace wsp {

std::ostream& operator<<(std::ostream& os, const RecordedEvent& e) {
  return os << "{" << e.name << " -> " << e.target << ": " << e.payload << "}";
}

namespace {

class FakePointer : public PointerSource {
 public:
  explicit FakePointer(FakeShell& s) : s_(s) {}
  std::optional<Point> location() override {
    std::lock_guard<std::mutex> l(s_.pointer_mutex);
    return s_.pointer;
  }
  bool left_button_down() override {
    std::lock_guard<std::mutex> l(s_.pointer_mutex);
    return s_.button_down;
  }
  std::uint32_t left_press_count() override {
    std::lock_guard<std::mutex> l(s_.pointer_mutex);
    return s_.press_count;
  }

 private:
  FakeShell& s_;
};

}  // namespace

FakeShell::FakeShell() : main_id_(std::this_thread::get_id()) {}

void FakeShell::set_pointer(double x, double y) {
  std::lock_guard<std::mutex> l(pointer_mutex);
  pointer = Point{x, y};
}
void FakeShell::set_button(bool down) {
  std::lock_guard<std::mutex> l(pointer_mutex);
  if (down && !button_down) ++press_count;
  button_down = down;
}
void FakeShell::add_presses(std::uint32_t n) {
  std::lock_guard<std::mutex> l(pointer_mutex);
  press_count += n;
}

void FakeShell::fire_event(const std::string& from_label, const std::string& name,
                           const std::string& payload_json) {
  std::vector<EventHandler> handlers;
  {
    std::lock_guard<std::mutex> l(listeners_mutex_);
    for (auto& [id, entry] : listeners_) {
      if (entry.first == name) handlers.push_back(entry.second);
    }
  }
  PageEvent ev{name, payload_json, from_label};
  for (auto& h : handlers) h(ev);
}

CommandAnswer FakeShell::invoke(const std::string& from_label, const std::string& name, Json args) {
  auto answer = std::make_shared<CommandAnswer>();
  CommandRequest req;
  req.name = name;
  req.args = std::move(args);
  req.window_label = from_label;
  req.responder = Responder([answer](bool ok, Json value) {
    answer->answered = true;
    answer->ok = ok;
    answer->value = std::move(value);
  });
  bool handled = command_handler_ && command_handler_(req);
  if (!handled) req.responder.reject("command " + name + " not found");
  return *answer;
}

void FakeShell::drain() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> l(queue_mutex_);
      if (main_queue_.empty()) return;
      work = std::move(main_queue_.front());
      main_queue_.pop_front();
    }
    work();
  }
}

void FakeShell::run_tasks() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> l(queue_mutex_);
      if (tasks_.empty()) return;
      work = std::move(tasks_.front());
      tasks_.pop_front();
    }
    work();
    drain();
  }
}

void FakeShell::deliver_hotkey(const HotKey& key, bool pressed) {
  if (hotkey_handler_) hotkey_handler_(key, pressed);
}
void FakeShell::deliver_window_event(WindowEvent& ev) {
  if (window_event_handler_) window_event_handler_(ev);
}
void FakeShell::second_launch(std::vector<std::string> args, std::string cwd) {
  if (second_instance_handler_) second_instance_handler_(std::move(args), std::move(cwd));
}
void FakeShell::click_tray_item(const std::string& id) {
  std::function<void(const std::string&)> fn;
  {
    std::lock_guard<std::mutex> l(tray_mutex_);
    auto it = trays_.find("main");
    if (it != trays_.end()) fn = it->second.on_menu_event;
  }
  if (fn) fn(id);
}

std::vector<RecordedEvent> FakeShell::events() {
  std::lock_guard<std::mutex> l(events_mutex_);
  return events_;
}
std::vector<RecordedEvent> FakeShell::take_events() {
  std::lock_guard<std::mutex> l(events_mutex_);
  auto out = std::move(events_);
  events_.clear();
  return out;
}
std::vector<RecordedEvent> FakeShell::events_named(const std::string& name) {
  std::lock_guard<std::mutex> l(events_mutex_);
  std::vector<RecordedEvent> out;
  for (auto& e : events_) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}
void FakeShell::clear_events() {
  std::lock_guard<std::mutex> l(events_mutex_);
  events_.clear();
}

std::optional<Menu> FakeShell::tray_menu(const std::string& id) {
  std::lock_guard<std::mutex> l(tray_mutex_);
  auto it = trays_.find(id);
  if (it == trays_.end()) return std::nullopt;
  return it->second.menu;
}

void FakeShell::set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
void FakeShell::set_window_event_handler(WindowEventHandler handler) {
  window_event_handler_ = std::move(handler);
}
void FakeShell::set_second_instance_handler(std::function<void(std::vector<std::string>, std::string)> handler) {
  second_instance_handler_ = std::move(handler);
}
void FakeShell::set_hotkey_handler(HotKeyHandler handler) { hotkey_handler_ = std::move(handler); }

Status FakeShell::run(const AppContext& context, std::function<Status()> setup) {
  for (const auto& w : context.windows) {
    WindowOptions o;
    o.page = w.page;
    o.title = w.title;
    o.visible = w.visible;
    o.resizable = w.resizable;
    o.maximizable = w.maximizable;
    o.minimizable = w.minimizable;
    o.closable = w.closable;
    o.centered = w.centered;
    o.size = std::make_pair(w.width, w.height);
    if (auto s = build_window(w.label, o); !s) return s;
  }
  return setup();
}

void FakeShell::exit(int code) { exit_code = code; }
void FakeShell::restart() { ++restarts; }
bool FakeShell::is_main_thread() const { return std::this_thread::get_id() == main_id_; }

Status FakeShell::post(std::function<void()> work) {
  std::lock_guard<std::mutex> l(queue_mutex_);
  main_queue_.push_back(std::move(work));
  queue_cv_.notify_all();
  return ok();
}

Status FakeShell::run_on_main(std::function<void()> work) {
  if (is_main_thread()) {
    work();
    return ok();
  }
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  (void)post([work = std::move(work), done] {
    work();
    done->set_value();
  });
  fut.wait();
  return ok();
}

void FakeShell::spawn_task(std::function<void()> work) {
  std::lock_guard<std::mutex> l(queue_mutex_);
  tasks_.push_back(std::move(work));
}

Status FakeShell::start_thread(std::function<void()> work) {
  if (thread_start_fails) return fail("thread refused by the fake");
  std::lock_guard<std::mutex> l(queue_mutex_);
  started_threads_.push_back(std::move(work));
  return ok();
}

std::vector<std::function<void()>> FakeShell::take_started_threads() {
  std::lock_guard<std::mutex> l(queue_mutex_);
  return std::exchange(started_threads_, {});
}

std::size_t FakeShell::started_thread_count() {
  std::lock_guard<std::mutex> l(queue_mutex_);
  return started_threads_.size();
}

Status FakeShell::emit(const EventTarget& target, const std::string& name, const Json& payload) {
  if (!valid_event_name(name)) return fail("invalid event name: " + name);
  std::lock_guard<std::mutex> l(events_mutex_);
  events_.push_back({name, target.all ? "*" : target.label, payload.dump()});
  return ok();
}

ListenerId FakeShell::listen(const std::string& name, EventHandler handler) {
  std::lock_guard<std::mutex> l(listeners_mutex_);
  ListenerId id = next_listener_++;
  listeners_[id] = {name, std::move(handler)};
  return id;
}

void FakeShell::unlisten(ListenerId id) {
  std::lock_guard<std::mutex> l(listeners_mutex_);
  listeners_.erase(id);
}

Status FakeShell::build_window(const std::string& label, const WindowOptions& options) {
  std::lock_guard<std::mutex> l(windows_mutex_);
  window_ops.push_back("build " + label);
  if (failing_builds.count(label)) return fail("window " + label + " refused by the fake");
  FakeWindow w;
  w.options = options;
  w.visible = options.visible;
  w.size = options.size;
  windows[label] = w;
  return ok();
}

bool FakeShell::has_window(const std::string& label) {
  std::lock_guard<std::mutex> l(windows_mutex_);
  window_ops.push_back("find " + label);
  return windows.count(label) > 0;
}

#define WITH_WINDOW(label, op, body)                                  \
  std::lock_guard<std::mutex> l(windows_mutex_);                      \
  window_ops.push_back(std::string(op) + " " + (label));              \
  auto it = windows.find(label);                                      \
  if (it == windows.end()) return fail("no window " + label); \
  FakeWindow& w = it->second;                                         \
  body;                                                               \
  return ok();

Status FakeShell::set_window_position(const std::string& label, double x, double y) {
  WITH_WINDOW(label, "position", w.position = std::make_pair(x, y))
}
Status FakeShell::set_window_size(const std::string& label, double w_, double h_) {
  WITH_WINDOW(label, "size", w.size = std::make_pair(w_, h_))
}
Status FakeShell::set_ignore_cursor_events(const std::string& label, bool ignore) {
  WITH_WINDOW(label, "ignore-cursor", w.ignores_cursor = ignore)
}
Status FakeShell::make_overlay(const std::string& label) { WITH_WINDOW(label, "overlay", w.overlay = true) }
Status FakeShell::show_window(const std::string& label) { WITH_WINDOW(label, "show", w.visible = true) }
Status FakeShell::hide_window(const std::string& label) {
  WITH_WINDOW(label, "hide", w.visible = false; w.focused = false)
}
Status FakeShell::focus_window(const std::string& label) { WITH_WINDOW(label, "focus", w.focused = true) }
Status FakeShell::destroy_window(const std::string& label) {
  WITH_WINDOW(label, "destroy", (void)w; windows.erase(it))
}
#undef WITH_WINDOW

std::vector<DisplayInfo> FakeShell::displays() { return display_list; }
std::optional<DisplayInfo> FakeShell::main_display() { return main_display_info; }

std::unique_ptr<PointerSource> FakeShell::open_pointer_source() {
  if (pointer_source_fails) return nullptr;
  return std::make_unique<FakePointer>(*this);
}

std::optional<std::vector<Json>> FakeShell::on_screen_windows() {
  std::lock_guard<std::mutex> l(pointer_mutex);
  return window_list;
}

std::optional<std::vector<Json>> FakeShell::window_by_number(std::uint32_t number) {
  std::lock_guard<std::mutex> l(pointer_mutex);
  if (!window_list) return std::nullopt;
  // Like the window server asked for one window: that window while it is listed, else nothing.
  std::vector<Json> out;
  for (auto& w : *window_list) {
    if (w.contains("number") && w["number"].is_number() && w["number"] == number) out.push_back(w);
  }
  return out;
}

std::optional<std::string> FakeShell::front_app_id() { return front_app; }

Result<std::filesystem::path> FakeShell::config_dir() {
  if (config_error) return fail(*config_error);
  return config_path;
}

Result<std::filesystem::path> FakeShell::resource_dir() {
  if (!resource_path) return fail("no resource directory");
  return *resource_path;
}

Status FakeShell::create_tray(TraySpec spec) {
  if (tray_fails) return fail("tray refused by the fake");
  std::lock_guard<std::mutex> l(tray_mutex_);
  trays_[spec.id] = std::move(spec);
  return ok();
}

bool FakeShell::has_tray(const std::string& id) {
  std::lock_guard<std::mutex> l(tray_mutex_);
  return trays_.count(id) > 0;
}

Status FakeShell::set_tray_menu(const std::string& id, const Menu& menu) {
  std::lock_guard<std::mutex> l(tray_mutex_);
  auto it = trays_.find(id);
  if (it == trays_.end()) return fail("no tray " + id);
  it->second.menu = menu;
  ++tray_menu_sets;
  return ok();
}

Result<bool> FakeShell::autostart_enabled() {
  if (autostart_query_fails) return fail("login item unreadable in the fake");
  return autostart_now;
}

Status FakeShell::set_autostart(bool enabled) {
  if (autostart_set_fails) return fail("login item refused by the fake");
  autostart_now = enabled;
  return ok();
}

void FakeShell::message_dialog(const DialogSpec& spec, std::function<void(bool ok)> on_answer) {
  dialogs.emplace_back(spec, std::move(on_answer));
}

Status FakeShell::register_hotkey(const HotKey& key) {
  if (refused_hotkeys.count(key.key)) return fail("hot key refused by the fake");
  registered_hotkeys.push_back(key);
  return ok();
}

Status FakeShell::unregister_hotkey(const HotKey& key) {
  if (stuck_hotkeys.count(key.key)) return fail("hot key stuck in the fake");
  for (auto it = registered_hotkeys.begin(); it != registered_hotkeys.end(); ++it) {
    if (*it == key) {
      registered_hotkeys.erase(it);
      return ok();
    }
  }
  return fail("hot key not registered");
}

Result<std::vector<std::string>> FakeShell::current_deep_links() { return deep_links; }

Status FakeShell::open_url(const std::string& url) {
  opened_urls.push_back(url);
  return ok();
}

Status FakeShell::request_accessibility() {
  ++accessibility_requests;
  return ok();
}

}  // namespace wsp
