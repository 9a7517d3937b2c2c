#include "shell/fake/fake_shell.h"

#include <algorithm>
#include <future>

#include "config/app_context.h"

namespace wsp {

std::ostream& operator<<(std::ostream& os, const RecordedEvent& e) {
  return os << "{" << e.name << " -> " << e.target << ": " << e.payload << "}";
}

namespace {

class FakePointer : public PointerSource {
 public:
  explicit FakePointer(FakeShell& s) : s_(s) {}
  std::optional<PointerReading> read() override {
    std::lock_guard<std::mutex> l(s_.pointer_mutex);
    if (!s_.pointer) return std::nullopt;
    return PointerReading{*s_.pointer, s_.button_down};
  }
  std::uint32_t left_press_count() override {
    std::lock_guard<std::mutex> l(s_.pointer_mutex);
    return s_.press_count;
  }
  bool wait_for_activity(std::chrono::milliseconds limit) override {
    std::lock_guard<std::mutex> l(s_.pointer_mutex);
    if (!s_.pointer_hears_activity) return false;
    s_.activity_waits.push_back(limit);
    return true;
  }

 private:
  FakeShell& s_;
};

}  // namespace

// ---- windows: every call is recorded in window_ops ----

class FakeShell::FakeWindows : public Windows {
 public:
  explicit FakeWindows(FakeShell& s) : s_(s) {}

 private:
  void do_set_event_handler(WindowEventHandler handler) override { s_.window_event_handler_ = std::move(handler); }

  Status do_build(const std::string& label, const WindowOptions& options) override {
    std::lock_guard<std::mutex> l(s_.windows_mutex_);
    s_.window_ops.push_back("build " + label);
    if (s_.failing_builds.count(label)) return fail("window " + label + " refused by the fake");
    FakeWindow w;
    w.options = options;
    w.visible = options.visible;
    w.size = options.size;
    s_.window_records[label] = w;
    return ok();
  }

  bool do_exists(const std::string& label) override {
    std::lock_guard<std::mutex> l(s_.windows_mutex_);
    s_.window_ops.push_back("find " + label);
    return s_.window_records.count(label) > 0;
  }

  std::optional<WindowFacts> do_facts(const std::string& label) override {
    std::lock_guard<std::mutex> l(s_.windows_mutex_);
    auto it = s_.window_records.find(label);
    if (it == s_.window_records.end()) return std::nullopt;
    return WindowFacts{it->second.options.transparent, it->second.options.decorations, it->second.overlay};
  }

  // Records `op`, then changes the window with `change`.
  template <class F>
  Status change(const char* op, const std::string& label, F&& change) {
    std::lock_guard<std::mutex> l(s_.windows_mutex_);
    s_.window_ops.push_back(std::string(op) + " " + label);
    auto it = s_.window_records.find(label);
    if (it == s_.window_records.end()) return no_window(label);
    change(it->second);
    return ok();
  }

  Status do_set_position(const std::string& label, double x, double y) override {
    return change("position", label, [&](FakeWindow& w) { w.position = std::make_pair(x, y); });
  }
  Status do_set_size(const std::string& label, double w, double h) override {
    return change("size", label, [&](FakeWindow& fw) { fw.size = std::make_pair(w, h); });
  }
  Status do_set_ignore_cursor_events(const std::string& label, bool ignore) override {
    return change("ignore-cursor", label, [&](FakeWindow& w) { w.ignores_cursor = ignore; });
  }
  Status do_make_overlay(const std::string& label) override {
    return change("overlay", label, [](FakeWindow& w) { w.overlay = true; });
  }
  Status do_show(const std::string& label) override {
    return change("show", label, [](FakeWindow& w) { w.visible = true; });
  }
  Status do_hide(const std::string& label) override {
    return change("hide", label, [](FakeWindow& w) {
      w.visible = false;
      w.focused = false;
    });
  }
  Status do_focus(const std::string& label) override {
    return change("focus", label, [](FakeWindow& w) { w.focused = true; });
  }
  Status do_destroy(const std::string& label) override {
    std::lock_guard<std::mutex> l(s_.windows_mutex_);
    s_.window_ops.push_back("destroy " + label);
    if (!s_.window_records.erase(label)) return no_window(label);
    return ok();
  }

  FakeShell& s_;
};

// ---- desktop ----

class FakeShell::FakeDesktop : public Desktop {
 public:
  explicit FakeDesktop(FakeShell& s) : s_(s) {}

 private:
  std::vector<DisplayInfo> do_displays() override { return s_.display_list; }
  std::optional<DisplayInfo> do_main_display() override { return s_.main_display_info; }
  std::unique_ptr<PointerSource> do_open_pointer_source() override {
    if (s_.pointer_source_fails) return nullptr;
    return std::make_unique<FakePointer>(s_);
  }
  bool do_walk_on_screen_windows(const WindowVisitor& visit) override {
    std::lock_guard<std::mutex> l(s_.pointer_mutex);
    if (!s_.window_list) return false;
    for (const Json& w : *s_.window_list) {
      ++s_.windows_described;
      if (!visit(w)) break;
    }
    return true;
  }
  std::optional<std::vector<Json>> do_window_by_number(std::uint32_t number) override {
    std::lock_guard<std::mutex> l(s_.pointer_mutex);
    if (!s_.window_list) return std::nullopt;
    // Like the window server asked for one window: that window while it is listed, else nothing.
    std::vector<Json> out;
    for (auto& w : *s_.window_list) {
      if (w.contains("number") && w["number"].is_number() && w["number"] == number) out.push_back(w);
    }
    return out;
  }
  std::optional<std::string> do_front_app_id() override {
    ++s_.front_app_queries;
    return s_.front_app;
  }

  FakeShell& s_;
};

// ---- tray ----

class FakeShell::FakeTray : public Tray {
 public:
  explicit FakeTray(FakeShell& s) : s_(s) {}

 private:
  Status do_create(TraySpec spec) override {
    if (s_.tray_fails) return fail("tray refused by the fake");
    std::lock_guard<std::mutex> l(s_.tray_mutex_);
    s_.trays_[spec.id] = std::move(spec);
    return ok();
  }
  bool do_exists(const std::string& id) override {
    std::lock_guard<std::mutex> l(s_.tray_mutex_);
    return s_.trays_.count(id) > 0;
  }
  Status do_set_menu(const std::string& id, const Menu& menu) override {
    std::lock_guard<std::mutex> l(s_.tray_mutex_);
    auto it = s_.trays_.find(id);
    if (it == s_.trays_.end()) return no_tray(id);
    it->second.menu = menu;
    ++s_.tray_menu_sets;
    return ok();
  }

  FakeShell& s_;
};

// ---- hot keys ----

class FakeShell::FakeHotKeys : public HotKeys {
 public:
  explicit FakeHotKeys(FakeShell& s) : s_(s) {}

 private:
  void do_set_handler(HotKeyHandler handler) override { s_.hotkey_handler_ = std::move(handler); }
  bool do_registered(const HotKey& key) override { return find(key) != s_.registered_hotkeys.end(); }
  Status do_register(const HotKey& key) override {
    if (s_.refused_hotkeys.count(key.key)) return fail("hot key refused by the fake");
    s_.registered_hotkeys.push_back(key);
    return ok();
  }
  Status do_unregister(const HotKey& key) override {
    if (s_.stuck_hotkeys.count(key.key)) return fail("hot key stuck in the fake");
    s_.registered_hotkeys.erase(find(key));
    return ok();
  }
  // The identity number is the caller's; the system knows a hot key by its combination.
  std::vector<HotKey>::iterator find(const HotKey& key) {
    return std::find_if(s_.registered_hotkeys.begin(), s_.registered_hotkeys.end(),
                        [&](const HotKey& k) { return k.mods == key.mods && k.key == key.key; });
  }

  FakeShell& s_;
};

// ---- system ----

class FakeShell::FakeSystem : public System {
 public:
  explicit FakeSystem(FakeShell& s) : s_(s) {}

 private:
  Result<bool> do_autostart_enabled() override {
    if (s_.autostart_query_fails) return fail("login item unreadable in the fake");
    return s_.autostart_now;
  }
  Status do_set_autostart(bool enabled) override {
    if (s_.autostart_set_fails) return fail("login item refused by the fake");
    s_.autostart_now = enabled;
    return ok();
  }
  void do_message_dialog(const DialogSpec& spec, std::function<void(bool ok)> on_answer) override {
    s_.dialogs.emplace_back(spec, std::move(on_answer));
  }
  Status do_open_url(const std::string& url) override {
    s_.opened_urls.push_back(url);
    return ok();
  }
  Result<std::vector<std::string>> do_current_deep_links() override { return s_.deep_links; }
  Status do_request_accessibility() override {
    ++s_.accessibility_requests;
    if (s_.accessibility) s_.accessibility = true;  // switched on where there is a bus to ask
    return ok();
  }
  Result<bool> do_accessibility_enabled() override {
    if (!s_.accessibility) return fail("no accessibility bus in the fake", ErrorKind::Unavailable);
    return *s_.accessibility;
  }
  Status do_set_accessibility_enabled(bool on) override {
    if (!s_.accessibility || s_.accessibility_set_fails) {
      return fail("the fake's accessibility bus refused", ErrorKind::Unavailable);
    }
    s_.accessibility_sets.push_back(on);
    s_.accessibility = on;
    return ok();
  }

  FakeShell& s_;
};

// ---- the shell ----

FakeShell::FakeShell()
    : main_id_(std::this_thread::get_id()),
      windows_(std::make_unique<FakeWindows>(*this)),
      desktop_(std::make_unique<FakeDesktop>(*this)),
      tray_(std::make_unique<FakeTray>(*this)),
      hotkeys_(std::make_unique<FakeHotKeys>(*this)),
      system_(std::make_unique<FakeSystem>(*this)) {}

FakeShell::~FakeShell() = default;

Windows& FakeShell::do_windows() { return *windows_; }
Desktop& FakeShell::do_desktop() { return *desktop_; }
Tray& FakeShell::do_tray() { return *tray_; }
HotKeys& FakeShell::do_hotkeys() { return *hotkeys_; }
System& FakeShell::do_system() { return *system_; }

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

std::vector<StartedThread> FakeShell::take_started_threads() {
  std::lock_guard<std::mutex> l(queue_mutex_);
  return std::exchange(started_threads_, {});
}

std::size_t FakeShell::started_thread_count() {
  std::lock_guard<std::mutex> l(queue_mutex_);
  return started_threads_.size();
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
void FakeShell::terminate() {
  if (termination_handler_) {
    termination_handler_();
  } else {
    exit_code = 0;
  }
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
  return std::exchange(events_, {});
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

void FakeShell::do_set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
void FakeShell::do_set_second_instance_handler(std::function<void(std::vector<std::string>, std::string)> handler) {
  second_instance_handler_ = std::move(handler);
}

void FakeShell::do_set_termination_handler(std::function<void()> handler) { termination_handler_ = std::move(handler); }

Status FakeShell::do_run(const AppContext& context, std::function<Status()> setup) {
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
    if (auto s = windows().build(w.label, o); !s) return s;
  }
  return setup();
}

void FakeShell::do_exit(int code) { exit_code = code; }
Status FakeShell::do_restart() {
  ++restarts;
  return restart_outcome;
}

Result<std::unique_ptr<Updater>> FakeShell::do_updater() {
  if (!make_updater) return fail("the fake has no updater", ErrorKind::Unavailable);
  return make_updater();
}

bool FakeShell::do_is_main_thread() const { return std::this_thread::get_id() == main_id_; }

Status FakeShell::do_post(std::function<void()> work) {
  std::lock_guard<std::mutex> l(queue_mutex_);
  main_queue_.push_back(std::move(work));
  return ok();
}

Status FakeShell::do_run_on_main(std::function<void()> work) {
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

void FakeShell::do_spawn_task(std::function<void()> work) {
  std::lock_guard<std::mutex> l(queue_mutex_);
  tasks_.push_back(std::move(work));
}

Status FakeShell::do_start_thread(const std::string& name, std::function<void()> work) {
  if (thread_start_fails) return fail("thread refused by the fake", ErrorKind::Unavailable);
  if (real_threads.count(name)) return Shell::do_start_thread(name, std::move(work));
  std::lock_guard<std::mutex> l(queue_mutex_);
  started_threads_.push_back({name, std::move(work)});
  return ok();
}

Status FakeShell::do_emit(const EventTarget& target, const std::string& name, const Json& payload) {
  std::lock_guard<std::mutex> l(events_mutex_);
  events_.push_back({name, target.all ? "*" : target.label, payload.dump()});
  return ok();
}

ListenerId FakeShell::do_listen(const std::string& name, EventHandler handler) {
  std::lock_guard<std::mutex> l(listeners_mutex_);
  ListenerId id = next_listener_++;
  listeners_[id] = {name, std::move(handler)};
  return id;
}

void FakeShell::do_unlisten(ListenerId id) {
  std::lock_guard<std::mutex> l(listeners_mutex_);
  listeners_.erase(id);
}

Result<std::filesystem::path> FakeShell::do_config_dir() {
  if (config_error) return fail(*config_error);
  return config_path;
}

Result<std::filesystem::path> FakeShell::do_resource_dir() {
  if (!resource_path) return fail("no resource directory", ErrorKind::NotFound);
  return *resource_path;
}

}  // namespace wsp
