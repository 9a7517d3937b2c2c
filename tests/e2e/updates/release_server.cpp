// The end-to-end tests' update host: serves the files of a folder on 127.0.0.1, writes the port it
// took to a file, and prints one line per request ("GET /latest.json 200").
// Usage: wsp_release_server FOLDER PORT_FILE

#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: wsp_release_server FOLDER PORT_FILE\n";
    return 2;
  }
  std::filesystem::path folder = argv[1];
  httplib::Server server;
  server.Get(R"(/([A-Za-z0-9._-]+))", [&](const httplib::Request& req, httplib::Response& res) {
    std::ifstream in(folder / req.matches[1].str(), std::ios::binary);
    if (in) {
      std::ostringstream body;
      body << in.rdbuf();
      res.set_content(body.str(), "application/octet-stream");
      res.status = 200;
    } else {
      res.status = 404;
    }
    std::cout << "GET " << req.path << " " << res.status << std::endl;
  });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::ofstream(argv[2]) << port << "\n";
  return server.listen_after_bind() ? 0 : 1;
}
