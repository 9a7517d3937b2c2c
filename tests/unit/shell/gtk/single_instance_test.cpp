#include "shell/gtk/single_instance.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

#include "support/files.h"

namespace wsp::test {
namespace {

using namespace wsp::gtk;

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
  TempDir tmp;
  auto dir = tmp.path() / "inst";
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
  TempDir tmp;
  auto dir = tmp.path() / "inst";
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
}  // namespace wsp::test
