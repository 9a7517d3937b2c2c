// caretscout: tells where the text selection of the front application is on the screen, one line of JSON
// on standard output per change, polled every 150 ms through AT-SPI. It takes no arguments, reads no
// input, writes nothing else, and ends by itself when the program that started it is gone.

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

#include "caretscout/atspi_tree.h"

namespace {

constexpr guint kPollMs = 150;

pid_t g_parent = 0;

extern "C" void end_now(int) { _exit(0); }

// An orphan is adopted by the nearest subreaper (a session manager, a container's init), not always by
// process 1, so the test is whether the parent is still the one we started with.
void exit_if_orphaned() {
  if (getppid() != g_parent) _exit(0);
}

struct Loop {
  caretscout::AtspiTree tree;
  caretscout::Locator locator{tree};
  caretscout::ChangePrinter out{stdout};

  void poll() {
    out.offer(tree.ensure_connected(locator) ? locator.poll() : caretscout::format_line(std::nullopt));
  }
};

gboolean tick(gpointer data) {
  exit_if_orphaned();
  auto* loop = static_cast<Loop*>(data);
  loop->poll();
  // The next poll comes a full period after this one ended, however long it took.
  g_timeout_add(kPollMs, tick, loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  // Libraries' warnings must not reach the program's standard error.
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull >= 0 && devnull != STDERR_FILENO) {
    dup2(devnull, STDERR_FILENO);
    close(devnull);
  }

  g_parent = getppid();
  // The kernel's word that the parent is gone also ends a poll that waits on a hung application. It
  // comes when the thread that started us ends: the main program starts its helpers on its main thread.
  struct sigaction sa {};
  sa.sa_handler = end_now;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (g_parent == 1) _exit(0);
  exit_if_orphaned();

  Loop loop;
  loop.poll();
  g_timeout_add(kPollMs, tick, &loop);
  GMainLoop* main_loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(main_loop);
  return 0;
}
