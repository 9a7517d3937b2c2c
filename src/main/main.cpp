// The wisplet program: the core on the GTK/WebKitGTK/X11 shell.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/startup.h"
#include "shell/gtk/gtk_shell.h"

int main(int argc, char** argv) {
  std::vector<std::string> all(argv, argv + argc);
  std::vector<std::string> args(all.begin() + (argc > 0 ? 1 : 0), all.end());
  int rc = wsp::run_app(args, WSP_PROGRAM_VERSION, [&]() -> wsp::Result<std::unique_ptr<wsp::Shell>> {
    return std::unique_ptr<wsp::Shell>(std::make_unique<wsp::GtkShell>(all));
  });
  // Web processes, detached threads and GTK's own state are left to the system: tearing them down at
  // exit only risks a crash that would change the exit status.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(rc);
}
