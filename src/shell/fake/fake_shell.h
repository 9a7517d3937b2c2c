#pragma once
// In-memory shell for tests: records what the core does and lets a test play the platform's part.
// The thread that constructs it is the "main thread"; posted work runs when the test drains it. The
// seam's rules are the fronts' (src/shell/*.h), so this backend refuses what the real one refuses.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <thread>

#include "shell/shell.h"

namespace wsp {

struct RecordedEvent {
  std::string name;
  std::string target;   // "*" for all windows, else the label
  std::string payload;  // JSON text
  bool operator==(const RecordedEvent&) const = default;
};
std::ostream& operator<<(std::ostream& os, const RecordedEvent& e);

struct FakeWindow {
  WindowOptions options;
  std::optional<std::pair<double, double>> position;
  std::optional<std::pair<double, double>> size;
  bool visible = false;
  bool focused = false;
  bool ignores_cursor = false;
  bool overlay = false;
};

struct CommandAnswer {
  bool answered = false;
  bool ok = false;
  Json value;
};

// A worker that the core started through start_thread.
struct StartedThread {
  std::string name;
  std::function<void()> work;
};

class FakeShell : public Shell {
 public:
  FakeShell();
  ~FakeShell() override;

  // ---- what a test sets up ----
  std::filesystem::path config_path;  // returned by config_dir() unless config_error is set
  std::optional<std::string> config_error;
  std::optional<std::filesystem::path> resource_path;
  // One 1440 × 900 display by default, as a desktop has, so that setup finds its main overlay.
  std::vector<DisplayInfo> display_list = {DisplayInfo{0, 0, 1440, 900, 1.0}};
  std::optional<DisplayInfo> main_display_info = DisplayInfo{0, 0, 1440, 900, 1.0};
  std::set<std::string> failing_builds;  // labels whose build fails
  bool pointer_source_fails = false;
  bool thread_start_fails = false;
  // Names of the workers that start as real threads; the others are only recorded.
  std::set<std::string> real_threads;
  std::optional<std::vector<Json>> window_list = std::vector<Json>{};
  std::atomic<int> windows_described{0};  // entries of window_list handed to a walk
  std::optional<std::string> front_app;
  std::atomic<int> front_app_queries{0};  // how often the front application was asked for
  bool autostart_query_fails = false;
  bool autostart_set_fails = false;
  Result<std::vector<std::string>> deep_links = std::vector<std::string>{};
  // The desktop's accessibility support; none: there is no accessibility bus to ask.
  std::optional<bool> accessibility = false;
  bool accessibility_set_fails = false;
  bool tray_fails = false;
  std::set<std::string> refused_hotkeys;  // key names the "system" refuses to register
  std::set<std::string> stuck_hotkeys;    // key names that cannot be unregistered
  // What updater() gives: a test's own updater (a scripted one, or the real one on loopback); without
  // it, the failure of setting up an updater.
  std::function<Result<std::unique_ptr<Updater>>()> make_updater;

  // Pointer state read by every source.
  std::mutex pointer_mutex;
  std::optional<Point> pointer = Point{};
  bool button_down = false;
  std::uint32_t press_count = 0;
  bool pointer_hears_activity = false;  // sources wait for activity (returning at once) instead of refusing
  std::vector<std::chrono::milliseconds> activity_waits;  // the limit of every such wait
  void set_pointer(double x, double y);
  void set_button(bool down);
  void add_presses(std::uint32_t n);

  // ---- what a test drives ----
  void fire_event(const std::string& from_label, const std::string& name, const std::string& payload_json);
  CommandAnswer invoke(const std::string& from_label, const std::string& name, Json args);
  // Runs posted main-thread work (and what it posts in turn) until none is left.
  void drain();
  // Runs queued tasks of the asynchronous runtime (and drains after each).
  void run_tasks();
  // The workers recorded and not taken yet, oldest first; nothing runs them unless a test does.
  std::vector<StartedThread> take_started_threads();
  std::size_t started_thread_count();
  void deliver_hotkey(const HotKey& key, bool pressed);
  void deliver_window_event(WindowEvent& ev);
  void second_launch(std::vector<std::string> args, std::string cwd);
  // What SIGTERM does to the real program.
  void terminate();
  void click_tray_item(const std::string& id);

  // ---- what a test reads ----
  std::vector<RecordedEvent> events();
  std::vector<RecordedEvent> take_events();
  std::vector<RecordedEvent> events_named(const std::string& name);
  void clear_events();
  std::map<std::string, FakeWindow> window_records;  // lock with window_mutex() when other threads may run
  std::mutex& window_mutex() { return windows_mutex_; }
  std::vector<std::string> window_ops;  // "build overlay", "position overlay", "find overlay", ...
  std::optional<Menu> tray_menu(const std::string& id);
  int tray_menu_sets = 0;
  std::vector<HotKey> registered_hotkeys;
  std::vector<std::pair<DialogSpec, std::function<void(bool)>>> dialogs;
  std::vector<std::string> opened_urls;
  int accessibility_requests = 0;
  std::vector<bool> accessibility_sets;  // every value set through set_accessibility_enabled, in order
  std::optional<int> exit_code;
  int restarts = 0;
  Status restart_outcome;  // what restart() gives back
  bool autostart_now = false;

 private:
  class FakeWindows;
  class FakeDesktop;
  class FakeTray;
  class FakeHotKeys;
  class FakeSystem;

  Windows& do_windows() override;
  Desktop& do_desktop() override;
  Tray& do_tray() override;
  HotKeys& do_hotkeys() override;
  System& do_system() override;
  void do_set_command_handler(CommandHandler handler) override;
  void do_set_second_instance_handler(std::function<void(std::vector<std::string>, std::string)> handler) override;
  void do_set_termination_handler(std::function<void()> handler) override;
  Status do_run(const AppContext& context, std::function<Status()> setup) override;
  void do_exit(int code) override;
  Status do_restart() override;
  Result<std::unique_ptr<Updater>> do_updater() override;
  bool do_is_main_thread() const override;
  Status do_post(std::function<void()> work) override;
  Status do_run_on_main(std::function<void()> work) override;
  void do_spawn_task(std::function<void()> work) override;
  Status do_start_thread(const std::string& name, std::function<void()> work) override;
  Status do_emit(const EventTarget& target, const std::string& name, const Json& payload) override;
  ListenerId do_listen(const std::string& name, EventHandler handler) override;
  void do_unlisten(ListenerId id) override;
  Result<std::filesystem::path> do_config_dir() override;
  Result<std::filesystem::path> do_resource_dir() override;

  std::thread::id main_id_;
  std::unique_ptr<FakeWindows> windows_;
  std::unique_ptr<FakeDesktop> desktop_;
  std::unique_ptr<FakeTray> tray_;
  std::unique_ptr<FakeHotKeys> hotkeys_;
  std::unique_ptr<FakeSystem> system_;
  std::mutex events_mutex_;
  std::vector<RecordedEvent> events_;
  std::mutex listeners_mutex_;
  std::map<ListenerId, std::pair<std::string, EventHandler>> listeners_;
  ListenerId next_listener_ = 1;
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> main_queue_;
  std::deque<std::function<void()>> tasks_;
  std::vector<StartedThread> started_threads_;
  std::mutex windows_mutex_;
  std::mutex tray_mutex_;
  std::map<std::string, TraySpec> trays_;
  CommandHandler command_handler_;
  WindowEventHandler window_event_handler_;
  std::function<void(std::vector<std::string>, std::string)> second_instance_handler_;
  std::function<void()> termination_handler_;
  HotKeyHandler hotkey_handler_;
};

}  // namespace wsp
