// pointerveil: hides the system pointer while it runs, ends on SIGTERM (or SIGINT, or when the display
// goes away, or when the program that started it is gone: a crashed or killed program must not leave
// the desktop without a pointer). The server shows the pointer again when our connection closes,
// whichever way we end.

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main() {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGHUP);
  if (sigprocmask(SIG_BLOCK, &mask, nullptr) != 0) return 1;
  int sfd = signalfd(-1, &mask, SFD_CLOEXEC);
  if (sfd < 0) return 1;
  // The kernel's word comes when the thread that started us ends: the main program starts its helpers
  // on its main thread. A parent gone before the word was asked for shows as another parent (an orphan
  // is adopted by the nearest subreaper, not always by process 1).
  pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent || parent == 1) return 0;

  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "pointerveil: cannot open the display\n");
    return 1;
  }
  int event_base = 0, error_base = 0, major = 4, minor = 0;
  if (!XFixesQueryExtension(dpy, &event_base, &error_base) || !XFixesQueryVersion(dpy, &major, &minor) || major < 4) {
    std::fprintf(stderr, "pointerveil: the X server has no XFixes 4\n");
    return 1;
  }
  Window root = DefaultRootWindow(dpy);
  XFixesHideCursor(dpy, root);
  XFlush(dpy);

  pollfd fds[2] = {{sfd, POLLIN, 0}, {ConnectionNumber(dpy), POLLIN, 0}};
  for (;;) {
    int r = poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (fds[0].revents & POLLIN) break;
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      // Nothing is asked of the server; reading tells whether it is still there.
      while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
      }
      if (fds[1].revents & (POLLHUP | POLLERR)) break;
    }
  }
  XFixesShowCursor(dpy, root);
  XCloseDisplay(dpy);
  return 0;
}
