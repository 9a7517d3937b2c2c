// wsp_scout_polls: caretscout's polls, timed. It polls the front application through the same AT-SPI
// layer and locator as caretscout, a full period after each poll, for SECONDS seconds, and prints one
// line per poll: "poll MS LINE", the poll's wall time in milliseconds and the line caretscout would
// have for it.
// Usage: wsp_scout_polls SECONDS

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "caretscout/atspi_tree.h"

namespace {

constexpr guint kPollMs = 150;

struct Timer {
  caretscout::AtspiTree tree;
  caretscout::Locator locator{tree};
  GMainLoop* loop = nullptr;
  gint64 end_us = 0;
};

gboolean tick(gpointer data) {
  auto* t = static_cast<Timer*>(data);
  auto t0 = std::chrono::steady_clock::now();
  std::string line = t->tree.ensure_connected(t->locator) ? t->locator.poll() : caretscout::format_line(std::nullopt);
  std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - t0;
  std::printf("poll %.1f %s\n", took.count(), line.c_str());
  std::fflush(stdout);
  if (g_get_monotonic_time() >= t->end_us) {
    g_main_loop_quit(t->loop);
  } else {
    g_timeout_add(kPollMs, tick, t);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::atoi(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: wsp_scout_polls SECONDS\n");
    return 2;
  }
  Timer t;
  t.end_us = g_get_monotonic_time() + gint64(std::atoi(argv[1])) * 1000000;
  t.loop = g_main_loop_new(nullptr, FALSE);
  g_idle_add(tick, &t);
  g_main_loop_run(t.loop);
  return 0;
}
