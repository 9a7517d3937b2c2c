#include "shell/gtk/single_instance.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "support/files.h"

namespace wsp::test {
namespace {

using namespace wsp::gtk;
using namespace std::chrono_literals;

// A running instance whose reader turns on a context of the test's own.
struct Running {
  explicit Running(HandoverReader::Limits limits = {}) {
    dir = tmp.path() / "inst";
    EXPECT_TRUE(make_private_dir(dir).has_value());
    auto claimed = SingleInstance::claim(dir, {{}, "/"});
    EXPECT_TRUE(claimed.has_value() && !claimed->forwarded());
    if (claimed) first = std::move(*claimed);
    reader = std::make_unique<HandoverReader>(
        first.listen_fd(), [this](Handover h) { got.push_back(std::move(h)); }, ctx, limits);
  }
  ~Running() {
    reader.reset();
    g_main_context_unref(ctx);
  }

  // Turns the loop until `done` holds; false when it still does not after `limit`.
  template <class F>
  bool turn_until(F done, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!g_main_context_iteration(ctx, FALSE)) std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  void turn_for(std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    turn_until([&] { return std::chrono::steady_clock::now() > end; }, span + 1s);
  }

  // Connects `fd` (a new socket by default) as another local process would.
  int connect_to_it(int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0)) const {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (dir / "instance.sock").string();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    return fd;
  }

  TempDir tmp;
  std::filesystem::path dir;
  SingleInstance first;
  GMainContext* ctx = g_main_context_new();
  std::vector<Handover> got;
  std::unique_ptr<HandoverReader> reader;
};

// The program's end of the connection is gone (the peer reads the end of the stream).
bool closed_by_program(int fd) {
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

TEST(SingleInstance, PrivateFolderIsMadeOrRefused) {
  TempDir tmp;
  auto dir = tmp.path() / "run" / "com.wisplet.desktop";
  ASSERT_TRUE(make_private_dir(dir).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(dir.c_str(), 0755);  // ours but open: closed again
  ASSERT_TRUE(make_private_dir(dir).has_value());
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto link = tmp.path() / "link";
  std::filesystem::create_directory_symlink(dir, link);
  EXPECT_FALSE(make_private_dir(link).has_value());  // a link could point anywhere
}

TEST(SingleInstance, SecondLaunchHandsOverArgumentsAndWorkingDirectory) {
  Running first;
  ASSERT_GE(first.first.listen_fd(), 0);

  Handover sent{{"--autostart", "wisplet://skin/abc", std::string("bad\xff")}, "/some/where"};
  auto second = std::async(std::launch::async, [&] { return SingleInstance::claim(first.dir, sent); });
  ASSERT_TRUE(first.turn_until([&] { return !first.got.empty(); }));
  ASSERT_EQ(first.got.size(), 1u);
  const Handover& got = first.got[0];
  EXPECT_EQ(got.args[0], "--autostart");
  EXPECT_EQ(got.args[1], "wisplet://skin/abc");
  EXPECT_EQ(got.args[2], "bad\xEF\xBF\xBD");  // not UTF-8: replaced, not dropped
  EXPECT_EQ(got.cwd, "/some/where");
  auto r = second.get();
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(r->forwarded());
  EXPECT_EQ(r->listen_fd(), -1);
  EXPECT_EQ(first.reader->reading(), 0u);
}

TEST(SingleInstance, AStaleSocketDoesNotStopTheNextInstance) {
  TempDir tmp;
  auto dir = tmp.path() / "inst";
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
  Running first;
  for (const char* text : {"not json", "{\"args\":[1],\"cwd\":\"/\"}", "{\"args\":[]}", "[]"}) {
    int fd = first.connect_to_it();
    ASSERT_GT(::write(fd, text, std::strlen(text)), 0);
    ::shutdown(fd, SHUT_WR);
    ASSERT_TRUE(first.turn_until([&] { return closed_by_program(fd); })) << text;
    EXPECT_TRUE(first.got.empty()) << text;
    ::close(fd);
  }
}

// Sends a byte every 50 ms for 3 s, or until the program closes the connection; how many it sent.
std::future<int> drip(int fd) {
  return std::async(std::launch::async, [fd] {
    int sent = 0;
    for (; sent < 60 && ::send(fd, " ", 1, MSG_NOSIGNAL) == 1; ++sent) std::this_thread::sleep_for(50ms);
    return sent;
  });
}

TEST(HandoverReader, PeersThatHoldOrDripCannotKeepALaunchOut) {
  Running first({.open = 4, .whole = 400ms, .kept = 20ms, .pause = 250ms});
  std::vector<int> silent;
  for (int i = 0; i < 6; ++i) silent.push_back(first.connect_to_it());
  std::vector<std::future<int>> drippers;
  for (int i = 0; i < 3; ++i) drippers.push_back(drip(first.connect_to_it()));
  first.turn_for(100ms);
  EXPECT_LE(first.reader->reading(), 4u) << "more connections read at once than the bound";

  auto second = std::async(std::launch::async, [&] { return SingleInstance::claim(first.dir, {{"--x"}, "/w"}); });
  ASSERT_TRUE(first.turn_until([&] { return !first.got.empty(); })) << "the launch was kept out";
  EXPECT_EQ(first.got[0].args, std::vector<std::string>{"--x"});
  auto r = second.get();
  ASSERT_TRUE(r.has_value()) << r.error().message;

  // A peer that keeps sending is cut off when its time for the whole message is up, not after a pause.
  for (auto& d : drippers) {
    ASSERT_TRUE(first.turn_until([&] { return d.wait_for(0s) == std::future_status::ready; }));
    EXPECT_LT(d.get(), 30);
  }
  for (int fd : silent) {
    EXPECT_TRUE(first.turn_until([&] { return closed_by_program(fd); }));
    ::close(fd);
  }
  EXPECT_EQ(first.reader->reading(), 0u);
}

// Descriptors run out with connections of other local processes held for reading (some go, so that the
// rest of the program can open its files), or with none held (nothing to give back).
TEST(HandoverReader, RunningOutOfDescriptorsRestsTheSocketAndGivesBackHalf) {
  for (int held_before : {4, 0}) {
    SCOPED_TRACE(held_before);
    Running first({.open = 8, .whole = 10s, .kept = 1ms, .pause = 200ms});
    std::vector<int> held;
    for (int i = 0; i < held_before; ++i) held.push_back(first.connect_to_it());
    ASSERT_TRUE(first.turn_until([&] { return first.reader->reading() == held.size(); }));
    std::vector<int> waiting;
    for (int i = 0; i < 4; ++i) waiting.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));

    testing::internal::CaptureStderr();
    // Every descriptor number from here on is past the limit.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    int lowest = ::dup(0);
    ::close(lowest);
    rlimit tight = before;
    tight.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    for (int fd : waiting) first.connect_to_it(fd);

    // While connections wait that cannot be taken, the loop sleeps between a few turns.
    bool over = false;
    GSource* timer = g_timeout_source_new(700);
    g_source_set_callback(
        timer, [](gpointer p) { return *static_cast<bool*>(p) = true, G_SOURCE_REMOVE; }, &over, nullptr);
    g_source_attach(timer, first.ctx);
    g_source_unref(timer);
    int turns = 0;
    while (!over) {
      g_main_context_iteration(first.ctx, TRUE);
      ++turns;
    }
    int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::setrlimit(RLIMIT_NOFILE, &before);
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_LT(turns, 40) << "the loop spun";
    if (held_before > 0) {
      EXPECT_GE(spare, 0) << "no descriptor was given back for the rest of the program";
      EXPECT_LE(first.reader->reading(), held.size() / 2);
    }
    if (spare >= 0) ::close(spare);
    std::size_t lines = 0;
    for (auto at = err.find("cannot take a later launch's connection"); at != std::string::npos;
         at = err.find("cannot take a later launch's connection", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 1u) << err;
    EXPECT_NE(err.find("Too many open files"), std::string::npos) << err;

    // With descriptors to spare again, a launch gets through.
    auto second = std::async(std::launch::async, [&] { return SingleInstance::claim(first.dir, {{"--x"}, "/w"}); });
    ASSERT_TRUE(first.turn_until([&] { return !first.got.empty(); }));
    ASSERT_TRUE(second.get().has_value());
    for (int fd : held) ::close(fd);
    for (int fd : waiting) ::close(fd);
  }
}

}  // namespace
}  // namespace wsp::test
