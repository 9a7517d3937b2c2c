// A helper that writes the descriptors it was given, beyond the standard three, to "<argv0>.fds"
// (one number a line), then waits to be signalled.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int, char** argv) {
  std::string out;
  if (DIR* d = opendir("/proc/self/fd")) {
    int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      int fd = std::atoi(e->d_name);
      if (fd > 2 && fd != own) out += std::to_string(fd) + "\n";
    }
    closedir(d);
  }
  {
    std::string path = std::string(argv[0]) + ".fds";
    std::ofstream tmp(path + ".tmp");
    tmp << out;
    tmp.close();
    std::rename((path + ".tmp").c_str(), path.c_str());
  }
  for (;;) pause();
}
