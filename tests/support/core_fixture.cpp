#include "support/core_fixture.h"

#include <thread>

#include "app/tray.h"

namespace wsp {
void PrintTo(const MenuItem& item, std::ostream* os) {
  const char* kinds[] = {"item", "check", "separator"};
  *os << "{" << kinds[static_cast<int>(item.kind)] << " " << item.id << " \"" << item.text << "\""
      << (item.checked ? " checked" : "") << (item.enabled ? "" : " disabled") << "}";
}
}  // namespace wsp

namespace wsp::test {

std::string describe(const RecordedEvent& e) {
  if (e.name == "wsp:state") return e.name;
  return e.name + " " + e.target + " " + e.payload;
}

std::vector<std::string> describe(const std::vector<RecordedEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(describe(e));
  return out;
}

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

CoreTest::CoreTest() : no_fallback_(t.tmp.path() / "no-fallback") {
  std::filesystem::create_directories(binaries());
  t.shell.resource_path = t.tmp.path() / "resources";
  // caretscout's reader runs for real: the helper tests feed it through a real pipe.
  t.shell.real_threads = {"selection-lines"};
  WindowOptions settings;
  settings.page = "settings.html";
  settings.visible = false;
  (void)t.shell.windows().build("settings", settings);
  t.app->overlays.rects.replace({OverlayRect{"overlay", 0, 0, 1920, 1080, 1}});
  EXPECT_TRUE(create_main_tray(*t.app));
  t.shell.window_ops.clear();
}

CoreTest::~CoreTest() {
  // Nothing of ours may outlive the fake shell: stop the helpers, then let the readers let go.
  set_selection_highlight(*t.app, false);
  set_hide_real(*t.app, false);
  if (handles_ >= 0) {
    EXPECT_TRUE(wait_until([&] { return reader_done(); })) << "a reader still holds the application";
  }
}

std::filesystem::path CoreTest::install_helper(const std::string& name, const std::filesystem::path& from) {
  auto to = binaries() / name;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms(0755));
  return to;
}

std::filesystem::path CoreTest::install_script(const std::string& name, const std::string& script) {
  return install_helper(name, std::filesystem::path(WSP_TEST_SOURCE_DIR) / "helpers" / script);
}

void CoreTest::add_skin(const std::string& pack_id, const Json& bundle, std::uint64_t revision) {
  skins::Entry e;
  e.version.id = pack_id.substr(5);
  e.version.revision = revision;
  e.bundle = bundle;
  t.app->skins.with([&](skins::Registry& r) { r[pack_id] = e; });
}

static Json last_state_of(FakeShell& shell) {
  auto states = shell.events_named("wsp:state");
  if (states.empty()) return nullptr;
  return Json::parse(states.back().payload);
}

Json CoreTest::last_state() { return last_state_of(t.shell); }

bool CoreTest::settings_visible() {
  std::lock_guard<std::mutex> l(t.shell.window_mutex());
  return t.shell.window_records.at("settings").visible;
}

}  // namespace wsp::test
