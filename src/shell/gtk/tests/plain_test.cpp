// The parts of the GTK shell that need no display.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "shell/gtk/desktop.h"
#include "shell/gtk/keys.h"
#include "shell/gtk/page_listeners.h"
#include "shell/gtk/single_instance.h"

namespace wsp::gtk {
namespace {

struct TempDir {
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "wsp-gtk-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(PageListeners, EventsReachListenersByTargetAndName) {
  PageListeners l;
  l.add(1, "wsp:cursor", std::string("overlay"));
  l.add(2, "wsp:cursor", std::nullopt);
  l.add(3, "wsp:cursor", std::string("overlay-1"));
  l.add(4, "wsp:pack", std::string("overlay"));
  struct Case {
    EventTarget to;
    const char* event;
    std::vector<std::uint64_t> ids;
  } cases[] = {
      {EventTarget::any(), "wsp:cursor", {1, 2, 3}},
      {EventTarget::to_label("overlay"), "wsp:cursor", {1, 2}},
      {EventTarget::to_label("overlay-1"), "wsp:cursor", {2, 3}},
      {EventTarget::to_label("settings"), "wsp:cursor", {2}},
      {EventTarget::to_label("overlay"), "wsp:pack", {4}},
      {EventTarget::to_label("overlay-1"), "wsp:pack", {}},
      {EventTarget::any(), "wsp:nothing", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(l.reached(c.to, c.event), c.ids) << c.event << " to " << (c.to.all ? "*" : c.to.label);
  }
  l.remove(2);
  EXPECT_EQ(l.reached(EventTarget::to_label("settings"), "wsp:cursor"), std::vector<std::uint64_t>{});
}

TEST(PageListeners, ReachedKeepsRegistrationOrderAndReplacesById) {
  PageListeners l;
  l.add(9, "e", std::nullopt);
  l.add(3, "e", std::nullopt);
  l.add(5, "e", std::nullopt);
  EXPECT_EQ(l.reached(EventTarget::any(), "e"), (std::vector<std::uint64_t>{9, 3, 5}));
  l.add(9, "other", std::nullopt);  // same id again: the old registration is gone
  EXPECT_EQ(l.reached(EventTarget::any(), "e"), (std::vector<std::uint64_t>{3, 5}));
  EXPECT_EQ(l.reached(EventTarget::any(), "other"), std::vector<std::uint64_t>{9});
}

TEST(DeliveryScript, QuotesTheNameAndCarriesPayloadAndIds) {
  EXPECT_EQ(delivery_script("wsp:pack", "\"gun\"", {1, 7}), "window.__wspBus&&__wspBus.d(\"wsp:pack\",\"gun\",[1,7]);\n");
  // Payload text from native JSON values: invalid UTF-8 cannot break out of the string.
  std::string bad = payload_text(Json(std::string("a\xff\")//")));
  EXPECT_EQ(Json::parse(bad).get<std::string>(), "a\xEF\xBF\xBD\")//");
  EXPECT_EQ(payload_text(Json{{"x", 1}, {"y", 2.5}}), "{\"x\":1,\"y\":2.5}");
}

TEST(Keys, CodeNamesMapToKeysyms) {
  struct Case {
    const char* code;
    std::optional<std::uint32_t> sym;
  } cases[] = {
      {"KeyA", XK_a},        {"KeyZ", XK_z},           {"Digit0", XK_0},     {"Digit9", XK_9},
      {"F1", XK_F1},         {"F12", XK_F12},          {"F24", XK_F24},      {"Space", XK_space},
      {"Enter", XK_Return},  {"ArrowLeft", XK_Left},   {"PageDown", XK_Next}, {"Numpad7", XK_KP_7},
      {"Quote", XK_apostrophe}, {"Backquote", XK_grave},
      {"F0", std::nullopt},  {"F25", std::nullopt},    {"F01", std::nullopt}, {"Keya", std::nullopt},
      {"KeyAB", std::nullopt}, {"Key", std::nullopt},  {"", std::nullopt},   {"space", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(keysym_for_code(c.code), c.sym) << c.code;
}

TEST(Keys, ModifierBitsBecomeXMasks) {
  EXPECT_EQ(x_modifiers(0), 0u);
  EXPECT_EQ(x_modifiers(kModAlt | kModSuper), (1u << 3) | (1u << 6));  // Mod1Mask | Mod4Mask
  EXPECT_EQ(x_modifiers(kModShift | kModControl), 1u | 4u);            // ShiftMask | ControlMask
}

TEST(Desktop, DeepLinksAreOurSchemeOnly) {
  std::vector<std::string> args = {"--autostart", "wisplet://skin/1", "WISPLET:x", "https://a", "wisplet", "xwisplet:y"};
  EXPECT_EQ(deep_links_in(args), (std::vector<std::string>{"wisplet://skin/1", "WISPLET:x"}));
}

TEST(Desktop, ExecQuotingEscapesReservedCharacters) {
  struct Case {
    const char* arg;
    const char* quoted;
  } cases[] = {
      {"/opt/wisplet/wisplet", "\"/opt/wisplet/wisplet\""},
      {"/a b/$HOME", "\"/a b/\\\\$HOME\""},
      {"/q\"`x", "\"/q\\\\\"\\\\`x\""},
      {"/back\\slash", "\"/back\\\\\\\\slash\""},
      {"/50%", "\"/50%%\""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_quote(c.arg), c.quoted) << c.arg;
}

TEST(Desktop, LoginItemIsWrittenQueriedAndRemoved) {
  TempDir tmp;
  auto file = autostart_file(tmp.path);
  EXPECT_EQ(file, tmp.path / "autostart" / "wisplet.desktop");
  ASSERT_TRUE(autostart_present(file).has_value());
  EXPECT_FALSE(*autostart_present(file));
  ASSERT_TRUE(write_autostart(file, "/opt/w p/wisplet").has_value());
  EXPECT_TRUE(*autostart_present(file));
  std::string text = slurp(file);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/w p/wisplet\" --autostart\n"), std::string::npos);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  ASSERT_TRUE(write_autostart(file, "/opt/wisplet").has_value());  // enabling twice replaces it
  EXPECT_NE(slurp(file).find("Exec=\"/opt/wisplet\" --autostart"), std::string::npos);
  EXPECT_TRUE(remove_autostart(file).has_value());
  EXPECT_FALSE(*autostart_present(file));
  EXPECT_TRUE(remove_autostart(file).has_value());  // disabling what is not there is fine
}

TEST(Desktop, ConfigHomeFollowsXdgThenHome) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  std::string keep_xdg = old_xdg ? old_xdg : "", keep_home = old_home ? old_home : "";
  ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  ::setenv("HOME", "/h", 1);
  EXPECT_EQ(*config_home(), std::filesystem::path("/x/cfg"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
  EXPECT_EQ(*config_home(), std::filesystem::path("/h/.config"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(*config_home(), std::filesystem::path("/h/.config"));
  ::unsetenv("HOME");
  EXPECT_FALSE(config_home().has_value());
  if (old_xdg) ::setenv("XDG_CONFIG_HOME", keep_xdg.c_str(), 1);
  if (old_home) ::setenv("HOME", keep_home.c_str(), 1);
}

TEST(SingleInstance, PrivateFolderIsMadeOrRefused) {
  TempDir tmp;
  auto dir = tmp.path / "run" / "com.wisplet.desktop";
  ASSERT_TRUE(make_private_dir(dir).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(dir.c_str(), 0755);  // ours but open: closed again
  ASSERT_TRUE(make_private_dir(dir).has_value());
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto link = tmp.path / "link";
  std::filesystem::create_directory_symlink(dir, link);
  EXPECT_FALSE(make_private_dir(link).has_value());  // a link could point anywhere
}

TEST(SingleInstance, SecondLaunchHandsOverArgumentsAndWorkingDirectory) {
  TempDir tmp;
  auto dir = tmp.path / "inst";
  ASSERT_TRUE(make_private_dir(dir).has_value());
  auto first = SingleInstance::claim(dir, {{}, "/"});
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_FALSE(first->forwarded());
  ASSERT_GE(first->listen_fd(), 0);

  Handover sent{{"--autostart", "wisplet://skin/abc", std::string("bad\xff")}, "/some/where"};
  auto second = std::async(std::launch::async, [&] { return SingleInstance::claim(dir, sent); });
  int conn = -1;
  for (int i = 0; i < 200 && conn < 0; ++i) {
    conn = first->accept_peer();
    if (conn < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(conn, 0);
  auto got = SingleInstance::receive(conn);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->args[0], "--autostart");
  EXPECT_EQ(got->args[1], "wisplet://skin/abc");
  EXPECT_EQ(got->args[2], "bad\xEF\xBF\xBD");  // not UTF-8: replaced, not dropped
  EXPECT_EQ(got->cwd, "/some/where");
  auto r = second.get();
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(r->forwarded());
  EXPECT_EQ(r->listen_fd(), -1);
}

TEST(SingleInstance, AStaleSocketDoesNotStopTheNextInstance) {
  TempDir tmp;
  auto dir = tmp.path / "inst";
  ASSERT_TRUE(make_private_dir(dir).has_value());
  // An instance that died left its socket behind; the lock went with it.
  pid_t child = ::fork();
  if (child == 0) {
    auto si = SingleInstance::claim(dir, {{}, "/"});
    ::_exit(si.has_value() && !si->forwarded() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(std::filesystem::exists(dir / "instance.sock"));
  auto next = SingleInstance::claim(dir, {{}, "/"});
  ASSERT_TRUE(next.has_value()) << next.error().message;
  EXPECT_FALSE(next->forwarded());
}

TEST(SingleInstance, GarbageOnTheSocketIsNoHandover) {
  TempDir tmp;
  auto dir = tmp.path / "inst";
  ASSERT_TRUE(make_private_dir(dir).has_value());
  auto first = SingleInstance::claim(dir, {{}, "/"});
  ASSERT_TRUE(first.has_value());
  for (const char* text : {"not json", "{\"args\":[1],\"cwd\":\"/\"}", "{\"args\":[]}", "[]"}) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string p = (dir / "instance.sock").string();
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_GT(::write(fd, text, std::strlen(text)), 0);
    ::shutdown(fd, SHUT_WR);
    int conn = -1;
    for (int i = 0; i < 200 && conn < 0; ++i) {
      conn = first->accept_peer();
      if (conn < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(conn, 0);
    EXPECT_FALSE(SingleInstance::receive(conn).has_value()) << text;
    char c;
    EXPECT_EQ(::read(fd, &c, 1), 0) << "no acknowledgement for " << text;
    ::close(fd);
  }
}

}  // namespace
}  // namespace wsp::gtk
