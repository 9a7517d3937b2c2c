// wsp_subreaper: runs a command as a child subreaper, the way a session manager does, so that a process
// orphaned below it is adopted by this one rather than by process 1. Prints "exit PID STATUS" (or
// "signal PID N") for every process it reaps, and ends when none is left.
// Usage: wsp_subreaper COMMAND [ARG...]

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wsp_subreaper COMMAND [ARG...]\n");
    return 2;
  }
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::perror("wsp_subreaper: prctl");
    return 1;
  }
  pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  for (;;) {
    int status = 0;
    pid_t pid = wait(&status);
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0) break;
    if (WIFEXITED(status)) {
      std::printf("exit %d %d\n", pid, WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      std::printf("signal %d %d\n", pid, WTERMSIG(status));
    }
    std::fflush(stdout);
  }
  return 0;
}
